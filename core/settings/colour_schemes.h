// Named colour schemes for the main window's trees, lists, preview and thumbnails: the data side.
// `ColorSchemes` is the table of named schemes plus the working scheme that is applied; the
// application owns one, the colour options page edits a copy and hands it back. Applying the colours
// to windows is the user interface's business; this side keeps, loads and saves them.
//
// Stored form: profile section "ColorSchemes", one text value per scheme named by the scheme's
// name, holding the eleven colours as "%x " pieces (lower-case hexadecimal, each followed by a
// blank); the working scheme under "_QuarnDefaultScheme_"; the index of the selected scheme as
// "CurColorScheme" (DWORD) in "Settings". The store lists value names in the order they were
// first written, so the table keeps its order (and the saved index its scheme) across restarts.
//
// Colours are COLORREF values 0x00BBGGRR. In slots 0 to 8, 0xFFFFFFFF stands for a system colour,
// which GetColor() resolves through the process-wide system colour function (the user interface
// installs one that reads its palette; the default gives the classic desktop colours).
//
// Threads: a ColorSchemes object is a plain value: no lock of its own (the program's is its host's,
// FrameHost::colourSchemes(), whose rule is the user-interface thread's). setSystemColourFunction()
// and systemColour() may be called from any thread.
#pragma once

#include "core/containers/ptr_array.h"
#include "platform/registry.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quarn {

// The system colours that a scheme's 0xFFFFFFFF slots stand for.
enum class SystemColour {
    WindowText,
    Window,
    AppWorkspace,
    ButtonText,
    ButtonHighlight,
    ButtonShadow,
};

// Answers a COLORREF for a system colour. Must be callable from any thread.
using SystemColourFunction = uint32_t (*)(SystemColour which);

// One scheme: a name of at most 36 bytes and eleven colours. Trivially copyable, so the table
// holds records by value.
struct ColorScheme {
    static constexpr int kColourCount = 11;
    static constexpr size_t kMaxName = 36;
    static constexpr uint32_t kSystem = 0xFFFFFFFF;
    // Slots 0..8 colours; slot 9 the thumbnail painter's preset 0..3 (-1 stands for 1); slot 10 kept.
    static constexpr int kTreeText = 0;
    static constexpr int kTreeBackground = 1;
    static constexpr int kListText = 2;
    static constexpr int kListBackground = 3;
    static constexpr int kPreviewBackground = 4;
    static constexpr int kThumbnailText = 5;
    static constexpr int kThumbnailBackground = 6;
    static constexpr int kHighlight = 7;
    static constexpr int kShadow = 8;
    static constexpr int kPresetSlot = 9;
    static constexpr std::array<uint32_t, kColourCount> kNewColours = { 0xFFFFFF, 0x808080, 0xFFFFFF,
        0x808080, 0x808080, 0x000000, 0xC0C0C0, 0xFFFFFF, 0x808080, kSystem, kSystem };

    // Set when the record is created, named or given a different colour; cleared when it is read
    // from or written to the store. Only changed records are written.
    uint8_t changed = 1;
    char name[kMaxName + 1] = {};
    std::array<uint32_t, kColourCount> colours = kNewColours;

    std::string_view nameView() const { return std::string_view(name); }
    // Stores the name, cut to 36 bytes without splitting a UTF-8 character; marks the record changed.
    void setName(std::string_view text);
    // Copies the eleven colours of another record and marks this one changed.
    void CopyColours(const ColorScheme& other);
    // The stored text: each colour as "%x ".
    std::string toText() const;
    // Fills the slots from a stored text in order; pieces after the eleventh are ignored and
    // missing ones leave their slots as they are.
    void parseText(std::string_view text);
};

class ColorSchemes {
public:
    static constexpr std::string_view kSection = "ColorSchemes";
    static constexpr std::string_view kCurrentName = "_QuarnDefaultScheme_";
    static constexpr std::string_view kWindowsDefaultName = "<Windows Default>";
    static constexpr std::string_view kSettingsSection = "Settings";
    static constexpr std::string_view kCurrentIndexValue = "CurColorScheme";
    static constexpr int kBuiltInCount = 14;
    static constexpr int kBuiltInCurrent = 6; // "monochrome-3"
    // Value names longer than this are not scheme names and are skipped when loading.
    static constexpr size_t kMaxValueName = 128;

    // The built-in schemes in table order (entry 0 is "<Windows Default>"), each marked changed.
    static const std::array<ColorScheme, kBuiltInCount>& builtIns();

    // Empty table, no selected scheme, a new working record.
    ColorSchemes() = default;
    ColorSchemes(const ColorSchemes&) = default;
    ColorSchemes& operator=(const ColorSchemes&) = default;

    // Fills the table from the profile, falling back to the built-in schemes (see the .cpp).
    void Load(const Profile& profile = Profile::application());
    // Replaces the table by the built-in schemes and selects "monochrome-3" as the working scheme.
    void InitBuiltIn();
    // Writes every changed entry, the working scheme, the selected index and the table order, then
    // flushes the store. False when a write or the flush failed.
    bool SaveCurrent(Profile& profile = Profile::application());
    // Removes every value of the "ColorSchemes" section and marks every entry changed, so that the
    // next SaveCurrent writes the whole table back.
    bool DeleteAll(Profile& profile = Profile::application());

    // The working scheme's colour of a slot; 0xFFFFFFFF in slots 0..8 gives the system colour.
    // Slots outside 0..10 answer 0.
    uint32_t GetColor(int slot) const;
    // Sets a slot of the working scheme, marking it changed when the value differs.
    void SetCurrentColour(int slot, uint32_t colour);
    // Copies a whole record into the working scheme and marks it changed; null does nothing.
    void SetCurrent(const ColorScheme* record);
    bool IsCurrentDefined() const { return current_.changed != 0; }
    // The first entry with exactly this name (case-sensitive), with its index; null and -1 when
    // none or the name is empty.
    const ColorScheme* Find(std::string_view name, int* index = nullptr) const;
    // Empties the stored section (DeleteAll) and removes the entry; whether it was found.
    bool Remove(std::string_view name, Profile& profile = Profile::application());
    // Stores the working colours under a name (an existing entry or a new one) and selects it.
    // False for an empty name or the working scheme's reserved name.
    bool StoreCurrentAs(std::string_view name);
    // n below 0: the working scheme; n at or beyond the count: null; else entry n. The pointer
    // lives until the table changes.
    const ColorScheme* GetEntry(int n) const;

    int count() const { return schemes_.count(); }
    int currentIndex() const { return currentIndex_; }
    void setCurrentIndex(int index) { currentIndex_ = index >= -1 && index < count() ? index : -1; }
    const ColorScheme& current() const { return current_; }
    // The thumbnail painter's preset of the working scheme: slot 9, 1 when negative, at most 3.
    int thumbnailPreset() const;

    // Installs the system colour function (null restores the classic colours).
    static void setSystemColourFunction(SystemColourFunction function);
    static uint32_t systemColour(SystemColour which);
    // The system colour a slot 0..8 stands for.
    static SystemColour systemColourOfSlot(int slot);

private:
    int currentIndex_ = -1;
    GrowArray<ColorScheme> schemes_ { 5 };
    ColorScheme current_;
};

} // namespace quarn
