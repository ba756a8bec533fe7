// ColourCombo: a drop-down list of 16 named colours, each shown as a swatch of its colour in a
// frame beside its name; the item data is the colour (COLORREF, 0x00BBGGRR). It fills itself once
// when made and selects its first entry, "Default".
//
// Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "platform/qt/ui_thread.h"

#include <QComboBox>

#include <array>
#include <cstdint>
#include <string_view>

namespace quarn {

class ColourCombo : public QComboBox {
    UiThreadOnly uiThread_;

public:
    struct Entry {
        std::string_view name; // at most 15 characters
        uint32_t colour;
    };
    static constexpr std::array<Entry, 16> kEntries { {
        { "Default", 0x000000 },
        { "Black", 0x000000 },
        { "Maroon", 0x000080 },
        { "Green", 0x008000 },
        { "Olive", 0x008080 },
        { "Navy", 0x800000 },
        { "Purple", 0x800080 },
        { "Teal", 0x808000 },
        { "Grey", 0x808080 },
        { "Silver", 0xC0C0C0 },
        { "Lime", 0x00FF00 },
        { "Yellow", 0x00FFFF },
        { "Blue", 0xFF0000 },
        { "Fushcia", 0xFF00FF },
        { "Aqua", 0xFFFF00 },
        { "White", 0xFFFFFF },
    } };

    explicit ColourCombo(QWidget* parent = nullptr);

    // The colour of the selection, 0 when none.
    uint32_t GetSelectedColour() const;
    // The name of the selection, "" when none.
    QString GetSelectedName() const;
    // Selects the entry of that name (exactly as listed); false, leaving the selection, when none.
    bool SelectByName(const QString& name);

private:
    void fill();

    bool filled_ = false;
};

} // namespace quarn
