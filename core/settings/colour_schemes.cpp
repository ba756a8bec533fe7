/*
 * Holds a table of named colour records and one working record, and moves both between memory and
 * a profile section as text. Load fills the table and the working record; the editing methods then
 * set changed flags in memory, and SaveCurrent writes the flagged entries, the working record and
 * the selected index before flushing. Colour lookups read the working record, not the table, and
 * pass slots marked as system colours to a process-wide function pointer. That pointer is the one
 * piece of mutable state shared between objects, hence its atomic type.
 */
#include "core/settings/colour_schemes.h"

#include "core/debug_printf.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <vector>

namespace quarn {

// Stops the build if a member that needs a real copy constructor, such as a std::string, is added
// to the record.
static_assert(std::is_trivially_copyable_v<ColorScheme>);

namespace {

constexpr uint32_t S = ColorScheme::kSystem;

// Builds a table row at compile time. The name's remaining bytes stay zero from the member
// initialiser, so it is terminated, and the changed flag keeps its default of 1, so the first save
// after InitBuiltIn writes every row.
constexpr ColorScheme scheme(const char* name, std::array<uint32_t, ColorScheme::kColourCount> colours)
{
    ColorScheme s;
    for (size_t i = 0; name[i] != '\0' && i < ColorScheme::kMaxName; ++i)
        s.name[i] = name[i];
    s.colours = colours;
    return s;
}

// Order matters: kBuiltInCurrent is an index into this table, so a row inserted before entry 6
// would change the default scheme. Values are 0x00BBGGRR, so 0x000080 is a dark red and 0x800000 a
// dark blue. The tenth number of a row is the thumbnail preset, not a colour.
constexpr std::array<ColorScheme, ColorSchemes::kBuiltInCount> kBuiltIns = {
    scheme("<Windows Default>", { S, S, S, S, S, S, S, S, S, S, S }),
    scheme("pure-white",
        { 0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF, 0xFFFFFF, 0x000000, 0xFFFFFF, 0xFFFFFF, 0x808080, 0, S }),
    scheme("off-white",
        { 0x000000, 0xF0FBFF, 0x000000, 0xF0FBFF, 0xF0FBFF, 0x000000, 0xF0FBFF, 0xFFFFFF, 0x808080, 0, S }),
    scheme("paper",
        { 0x4D4D4D, 0xEDFAFE, 0x000000, 0xEDFAFE, 0xEDFAFE, 0x000000, 0xEDFAFE, 0xFFFFFF, 0x808080, 0, S }),
    scheme("monochrome",
        { 0x4D4D4D, 0xEDFAFE, 0x4D4D4D, 0xEDFAFE, 0x808080, 0x000000, 0xA4A0A0, 0xFFFFFF, 0x808080, 0, S }),
    scheme("monochrome-2",
        { 0x4D4D4D, 0xEDFAFE, 0x000080, 0xEDFAFE, 0x808080, 0x84EFF4, 0x646464, 0xFFFFFF, 0x808080, 1, S }),
    scheme("monochrome-3",
        { 0x000000, 0xEDFAFE, 0x000080, 0xEDFAFE, 0x808080, 0xF0FBFF, 0x808080, 0xFFFFFF, 0x808080, 1, S }),
    scheme("light-gray",
        { 0x000000, 0xEEEEEE, 0x000080, 0xEEEEEE, 0xA4A0A0, 0x000000, 0xA4A0A0, 0xFFFFFF, 0x808080, 0, S }),
    scheme("medium-gray",
        { 0x800000, 0xD4D4D4, 0x000000, 0xA4A0A0, 0x808080, 0xF0FBFF, 0xA4A0A0, 0xFFFFFF, 0x808080, 1, S }),
    scheme("dark-gray",
        { 0xDDF4F7, 0x646464, 0xEDFAFE, 0x646464, 0x646464, 0xF0FBFF, 0x646464, 0xFFFFFF, 0x808080, 1, S }),
    scheme("dark-gray-2",
        { 0x800000, 0xEDFAFE, 0x000000, 0xEDFAFE, 0x646464, 0xF0FBFF, 0x646464, 0xFFFFFF, 0x808080, 1, S }),
    scheme("wheat",
        { 0x4D4D4D, 0xD6EAED, 0x000000, 0xD6EAED, 0x808080, 0x000000, 0xD6EAED, 0xFFFFFF, 0x808080, 0, S }),
    scheme("cream",
        { 0x000080, 0xD6FBFE, 0x000080, 0xD6FBFE, 0x646464, 0x000000, 0xD6FBFE, 0xFFFFFF, 0x808080, 0, S }),
    scheme("deep-cream",
        { 0x910000, 0xB1F4F8, 0x910000, 0xB1F4F8, 0x808080, 0x000000, 0xB1F4F8, 0xFFFFFF, 0x808080, 0, S }),
};

// The system colour each of the slots 0..8 stands for.
constexpr SystemColour kSlotSystemColours[9] = {
    SystemColour::WindowText,
    SystemColour::Window,
    SystemColour::WindowText,
    SystemColour::Window,
    SystemColour::AppWorkspace,
    SystemColour::ButtonText,
    SystemColour::Window,
    SystemColour::ButtonHighlight,
    SystemColour::ButtonShadow,
};

// Fallback while no system colour function is installed. The switch has no default case; the final
// return covers values outside the enumeration.
uint32_t classicColour(SystemColour which)
{
    switch (which) {
    case SystemColour::WindowText:
    case SystemColour::ButtonText:
        return 0x000000;
    case SystemColour::Window:
    case SystemColour::ButtonHighlight:
        return 0xFFFFFF;
    case SystemColour::AppWorkspace:
    case SystemColour::ButtonShadow:
        return 0x808080;
    }
    return 0;
}

std::atomic<SystemColourFunction> g_systemColour { nullptr };

bool isSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\b';
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One piece read as an unsigned hexadecimal number the way the C library's strtoul does: an
// optional sign and "0x", digits up to the first other character, nothing readable gives 0, too
// large gives all ones, and a minus sign negates.
uint32_t parseHex(std::string_view piece)
{
    // Examples: "ff" gives 255, "12g4" stops at g and gives 0x12, "-1" gives 0xFFFFFFFF.
    size_t i = 0;
    bool negative = false;
    if (i < piece.size() && (piece[i] == '+' || piece[i] == '-')) {
        negative = piece[i] == '-';
        ++i;
    }
    // The prefix is skipped only when a hexadecimal digit follows it. Otherwise, as in "0x" or
    // "0xg", the 0 is read as the number and the x ends it.
    if (i + 2 < piece.size() && piece[i] == '0' && (piece[i + 1] == 'x' || piece[i + 1] == 'X')
        && hexDigit(piece[i + 2]) >= 0)
        i += 2;
    uint64_t value = 0;
    bool any = false;
    bool overflow = false;
    for (; i < piece.size(); ++i) {
        int d = hexDigit(piece[i]);
        if (d < 0)
            break;
        any = true;
        // Accumulation stops at the first value above 32 bits, so the 64-bit value cannot wrap
        // however long the piece is; the remaining digits are only stepped over.
        if (!overflow) {
            value = value * 16 + static_cast<uint64_t>(d);
            if (value > 0xFFFFFFFFu)
                overflow = true;
        }
    }
    if (!any)
        return 0;
    // Checked before the sign, so an oversized negative number gives all ones too.
    if (overflow)
        return 0xFFFFFFFFu;
    auto v = static_cast<uint32_t>(value);
    return negative ? 0u - v : v;
}

bool validSlot(int slot)
{
    return slot >= 0 && slot < ColorScheme::kColourCount;
}

} // namespace

// The text must not point into this record's own name, because that buffer is cleared before the
// copy. Example of the cut: with 35 ASCII bytes followed by a two-byte character, byte 36 is a
// continuation byte, so the length steps back to 35 and the whole character is dropped.
void ColorScheme::setName(std::string_view text)
{
    size_t length = text.size();
    if (length > kMaxName) {
        length = kMaxName;
        // Step back over continuation bytes so that no character is cut in half.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            --length;
    }
    // A name ends at its first NUL, as the stored names do.
    size_t nul = text.substr(0, length).find('\0');
    if (nul != std::string_view::npos)
        length = nul;
    // Clearing all 37 bytes supplies the terminator nameView() relies on, since at most 36 are
    // copied in.
    std::memset(name, 0, sizeof name);
    std::memcpy(name, text.data(), length);
    changed = 1;
}

void ColorScheme::CopyColours(const ColorScheme& other)
{
    colours = other.colours;
    changed = 1;
}

// No leading zeros are written: 0x000080 becomes "80 " and a system slot "ffffffff ". The longest
// piece is nine characters, well within the buffer.
std::string ColorScheme::toText() const
{
    std::string text;
    for (uint32_t colour : colours) {
        char piece[16];
        std::snprintf(piece, sizeof piece, "%x ", static_cast<unsigned>(colour));
        text += piece;
    }
    return text;
}

// Runs of separators count as one, so an empty piece never uses up a slot: "80  ffffff" fills
// slots 0 and 1. An unreadable piece still takes its slot, with the value 0. The changed flag is
// left alone; Load clears it itself.
void ColorScheme::parseText(std::string_view text)
{
    size_t slot = 0;
    size_t i = 0;
    while (slot < colours.size() && i < text.size()) {
        while (i < text.size() && isSeparator(text[i]))
            ++i;
        size_t start = i;
        while (i < text.size() && !isSeparator(text[i]))
            ++i;
        if (i > start)
            colours[slot++] = parseHex(text.substr(start, i - start));
    }
}

const std::array<ColorScheme, ColorSchemes::kBuiltInCount>& ColorSchemes::builtIns()
{
    return kBuiltIns;
}

void ColorSchemes::InitBuiltIn()
{
    // Also replaces the selection and the working record, so whatever Load had read for those is
    // discarded when it falls back to this.
    schemes_.clear();
    for (const ColorScheme& s : kBuiltIns)
        schemes_.append(s);
    currentIndex_ = kBuiltInCurrent;
    current_ = kBuiltIns[kBuiltInCurrent];
}

// Loading: every value of the section but the working scheme becomes an entry (a value named
// "<Windows Default>" always gives the system-colour record, whatever its text), in the saved
// table order; then the selected index. An empty table, or one holding nothing but the Windows
// default, is replaced by the built-in schemes; a table without the Windows default gets it at the
// end. Empty texts, empty names and names longer than kMaxValueName are skipped.
void ColorSchemes::Load(const Profile& profile)
{
    ColorScheme windowsDefault;
    windowsDefault.setName(kWindowsDefaultName);
    windowsDefault.colours.fill(ColorScheme::kSystem);

    schemes_.clear();
    // A fresh record, so slots missing from a short stored text get the new-record colours rather
    // than those of an earlier load.
    current_ = ColorScheme {};
    bool sawWindowsDefault = false;

    const std::string sectionPath = profile.sectionPath(kSection);
    std::vector<ColorScheme> loaded;
    for (const std::string& name : profile.store().valueNames(sectionPath)) {
        if (name.empty() || name.size() > kMaxValueName)
            continue;
        std::string text = profile.GetProfileString(kSection, name, "");
        if (text.empty())
            continue;
        if (name == kCurrentName) {
            current_.parseText(text);
            // setName marks the record changed, so the flag has to be cleared after it.
            current_.setName(kCurrentName);
            current_.changed = 0;
        } else if (name == kWindowsDefaultName) {
            ColorScheme record = windowsDefault;
            record.changed = 0;
            loaded.push_back(record);
            sawWindowsDefault = true;
        } else {
            ColorScheme record;
            record.setName(name);
            record.parseText(text);
            record.changed = 0;
            loaded.push_back(record);
        }
    }

    // The store lists values in the order they were first written, which is the table's order.
    for (const ColorScheme& record : loaded)
        schemes_.append(record);

    currentIndex_ = profile.GetProfileInt(kSettingsSection, kCurrentIndexValue, -1);

    if (count() == 0 || (count() == 1 && sawWindowsDefault)) {
        InitBuiltIn();
    } else if (!sawWindowsDefault) {
        // This entry has no stored value yet, so it must count as changed for the next save to
        // write it.
        windowsDefault.changed = 1;
        schemes_.append(windowsDefault);
    }
    // Checked last because the appended Windows default counts: with three loaded entries plus
    // that one, index 3 is valid.
    if (currentIndex_ < -1 || currentIndex_ >= count()) {
        DebugPrintf("colour schemes: stored index %d is outside the table of %d\n", currentIndex_, count());
        currentIndex_ = -1;
    }
}

bool ColorSchemes::SaveCurrent(Profile& profile)
{
    bool ok = true;
    for (int i = 0; i < count(); ++i) {
        ColorScheme& entry = schemes_.ref(i);
        // An entry under the reserved name would share its stored value with the working scheme.
        if (entry.nameView().empty() || entry.nameView() == kCurrentName)
            continue;
        if (entry.changed) {
            // The call stands before "&& ok" so that an earlier failure does not keep later
            // entries from being written.
            ok = profile.WriteProfileString(kSection, entry.nameView(), entry.toText()) && ok;
            entry.changed = 0;
        }
    }
    ok = profile.WriteProfileString(kSection, kCurrentName, current_.toText()) && ok;
    current_.changed = 0;
    ok = profile.WriteProfileInt(kSettingsSection, kCurrentIndexValue, currentIndex_) && ok;
    RegistryStatus status = profile.store().flush();
    if (status != RegistryStatus::Ok) {
        DebugPrintf("colour schemes: not written: %s\n", registryStatusText(status));
        ok = false;
    }
    return ok;
}

// The working scheme's value lies in the same section and goes too. It needs no flag here, because
// SaveCurrent writes it every time.
bool ColorSchemes::DeleteAll(Profile& profile)
{
    bool ok = true;
    const std::string sectionPath = profile.sectionPath(kSection);
    for (const std::string& name : profile.store().valueNames(sectionPath))
        ok = profile.store().deleteValue(sectionPath, name) == RegistryStatus::Ok && ok;
    for (int i = 0; i < count(); ++i)
        schemes_.ref(i).changed = 1;
    return ok;
}

uint32_t ColorSchemes::GetColor(int slot) const
{
    if (!validSlot(slot))
        return 0;
    uint32_t colour = current_.colours[static_cast<size_t>(slot)];
    // Slots 9 and 10 are not colours, so 0xFFFFFFFF is returned there unchanged.
    if (colour == ColorScheme::kSystem && slot < 9)
        return systemColour(systemColourOfSlot(slot));
    return colour;
}

void ColorSchemes::SetCurrentColour(int slot, uint32_t colour)
{
    if (!validSlot(slot))
        return;
    uint32_t& stored = current_.colours[static_cast<size_t>(slot)];
    if (stored != colour) {
        stored = colour;
        current_.changed = 1;
    }
}

void ColorSchemes::SetCurrent(const ColorScheme* record)
{
    if (record == nullptr)
        return;
    current_ = *record;
    current_.changed = 1;
}

const ColorScheme* ColorSchemes::Find(std::string_view name, int* index) const
{
    if (index != nullptr)
        *index = -1;
    if (name.empty())
        return nullptr;
    for (int i = 0; i < count(); ++i) {
        const ColorScheme* entry = schemes_.data() + i;
        if (entry->nameView() == name) {
            if (index != nullptr)
                *index = i;
            return entry;
        }
    }
    return nullptr;
}

// Saving only writes values, so a removed scheme's value would come back at the next Load; that is
// why the section is emptied first. Call SaveCurrent afterwards to write the remaining entries
// back. The lookup comes first, so an unknown name leaves the store untouched. With entry 5
// selected, removing entry 2 moves the selection to 4.
bool ColorSchemes::Remove(std::string_view name, Profile& profile)
{
    int index = -1;
    if (Find(name, &index) == nullptr)
        return false;
    DeleteAll(profile);
    schemes_.removeAt(index);
    // Keep the selection on the same scheme.
    if (currentIndex_ == index)
        currentIndex_ = -1;
    else if (currentIndex_ > index)
        --currentIndex_;
    return true;
}

bool ColorSchemes::StoreCurrentAs(std::string_view name)
{
    ColorScheme record;
    // The name is cut before the lookup, so a 40-byte name finds the entry stored earlier under
    // its shortened form instead of adding a duplicate.
    record.setName(name);
    if (record.nameView().empty() || record.nameView() == kCurrentName)
        return false;
    int index = -1;
    if (Find(record.nameView(), &index) != nullptr) {
        schemes_.ref(index).CopyColours(current_);
        currentIndex_ = index;
        return true;
    }
    record.CopyColours(current_);
    // Appending changes the table, so pointers obtained from Find or GetEntry must not be used
    // after this.
    currentIndex_ = schemes_.append(record);
    return true;
}

const ColorScheme* ColorSchemes::GetEntry(int n) const
{
    if (n < 0)
        return &current_;
    if (n >= count())
        return nullptr;
    return schemes_.data() + n;
}

int ColorSchemes::thumbnailPreset() const
{
    // Read as signed, so the marker 0xFFFFFFFF becomes -1 and gives preset 1; a stored 7 gives 3.
    auto preset = static_cast<int32_t>(current_.colours[ColorScheme::kPresetSlot]);
    if (preset < 0)
        return 1;
    return preset > 3 ? 3 : preset;
}

void ColorSchemes::setSystemColourFunction(SystemColourFunction function)
{
    g_systemColour.store(function);
}

uint32_t ColorSchemes::systemColour(SystemColour which)
{
    // The pointer is loaded once, so the null test and the call see the same function even if
    // another thread replaces it in between.
    if (SystemColourFunction function = g_systemColour.load())
        return function(which);
    return classicColour(which);
}

SystemColour ColorSchemes::systemColourOfSlot(int slot)
{
    return slot >= 0 && slot < 9 ? kSlotSystemColours[slot] : SystemColour::Window;
}

} // namespace quarn
