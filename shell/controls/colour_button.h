// Choosing a colour on option pages.
//
// ColourButton: a push button that shows its colour in a swatch with a drop-down part beside it.
// A click drops ColourGridDlg below it: 20 colours of the program's custom colour table (four
// columns by five rows) and "Other...", which opens the colour dialog. Choosing a colour of the
// grid makes it the table's most recent one; a colour from the dialog that is not in the table
// takes the place of the least recent entry. The button's clicked signal reaches its owner only
// when the colour changed.
//
// The custom colour table is one for the program (CustomColourTable, profile section
// "ColorData"); the page that hosts the buttons loads and saves it. Colours are COLORREF values
// (0x00BBGGRR).
//
// Ownership: the button owns its grid. Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "core/settings/custom_colour_table.h"
#include "platform/qt/ui_thread.h"
#include "shell/controls/colour_ref.h"

#include <QDialog>
#include <QPushButton>

#include <array>
#include <cstdint>

class QKeyEvent;
class QMouseEvent;

namespace quarn {

class Profile;

// The program's custom colour table, as the grids show it. User-interface thread (asserted).
CustomColourTable& CustomColours();

class ColourButton;

// The grid: a frameless window placed below its button that takes every mouse click while it is
// up: a click outside ends it with 2 (nothing chosen), a click on a swatch ends it with 1.
class ColourGridDlg : public QDialog {
    UiThreadOnly uiThread_;

public:
    static constexpr int kTemplate = 5100;
    static constexpr int kFirstSwatch = 5101; // 5101..5120
    static constexpr int kOther = 5121;
    static constexpr int kColumns = 4;
    static constexpr int kRows = 5;
    static constexpr int kChosen = 1;
    static constexpr int kCancelled = 2;

    explicit ColourGridDlg(ColourButton* button);

    void setInitialColour(uint32_t colour) { initial_ = colour; }
    uint32_t initialColour() const { return initial_; }
    int chosenIndex() const { return chosen_; }
    QPushButton* swatch(int index) const;
    QPushButton* otherButton() const { return other_; }

    // Chooses entry i (0..19): the rank update and the end with 1.
    void ChooseEntry(int index);
    // "Other...": the colour dialog; a colour taken from it is chosen as the table says.
    void OnOther();

    int exec() override;

protected:
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void done(int result) override;
    bool event(QEvent* event) override;

private:
    void place();

    ColourButton* button_;
    uint32_t initial_ = 0xFF0000;
    int chosen_ = 0;
    std::array<QPushButton*, CustomColourTable::kEntries> swatches_ {};
    QPushButton* other_ = nullptr;
    // The pointer is taken again once the grid is on the screen: a grab asked for before the
    // window manager has shown it fails, and the clicks would then pass the grid by.
    bool grabOnScreen_ = false;
};

class ColourButton : public QPushButton {
    UiThreadOnly uiThread_;

public:
    explicit ColourButton(QWidget* parent = nullptr);

    // Stores the colour and repaints.
    void SetColour(uint32_t colour);
    uint32_t colour() const { return colour_; }

    // The program's custom colour table from and to the profile (section "ColorData"). Loading
    // installs the defaults and answers false when a value is missing.
    static bool LoadCustomColours(const Profile& profile);
    static bool SaveCustomColours(Profile& profile);

    ColourGridDlg& grid() { return grid_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // A click (mouse or space bar) runs the grid; the owner's clicked signal follows only when the
    // colour changed.
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

public:
    // Runs the grid for the current colour; true when the colour changed.
    bool runGrid();

private:
    uint32_t colour_ = 0xFFFFFF;
    ColourGridDlg grid_;
};

} // namespace quarn
