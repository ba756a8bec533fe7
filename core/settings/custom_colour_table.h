// The program's custom colour table: the 20 colours offered by the colour picker's grid with their
// most-recently-used ranks (1 = most recent, 20 = least). Kept in the profile section "ColorData" as
// the binary values "ColorTable" (20 COLORREF values, 4 bytes each, little-endian, in entry order)
// and "MRU" (20 rank bytes in entry order). The data side only; the picker controls live in the
// user interface.
//
// Threads: a plain value: no lock of its own. The program's one table (CustomColours(),
// shell/controls/colour_button.h) is the colour pickers', on the user-interface thread (checked
// there on entry).
#pragma once

#include "platform/registry.h"

#include <array>
#include <cstdint>

namespace quarn {

class CustomColourTable {
public:
    static constexpr int kEntries = 20;
    static constexpr const char* kSection = "ColorData";
    static constexpr const char* kColoursValue = "ColorTable";
    static constexpr const char* kRanksValue = "MRU";
    static constexpr size_t kColourBytes = kEntries * 4;
    static_assert(kColourBytes == 80);

    static constexpr std::array<uint32_t, kEntries> kDefaultColours = { 0x000000, 0x000080, 0x008000,
        0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0, 0xC0DCC0, 0xF0CAA6, 0xF0FBFF, 0xA4A0A0, 0x808080,
        0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF };
    static constexpr std::array<uint8_t, kEntries> kDefaultRanks
        = { 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2 };

    std::array<uint32_t, kEntries> colours = kDefaultColours;
    std::array<uint8_t, kEntries> ranks = kDefaultRanks;

    // Reads both values. When either is missing, installs the defaults and answers false. At most
    // 80 and 20 bytes are taken; shorter values fill the first entries and leave the rest at their
    // defaults. Ranks that are not each of 1..20 once (a damaged value) are replaced by the default
    // ranks, so that the least recent entry always exists.
    bool load(const Profile& profile = Profile::application());
    // Writes "ColorTable", then "MRU"; false when a write fails. The store is not flushed.
    bool save(Profile& profile = Profile::application()) const;

    // Makes entry i the most recent: entries more recent than it move one rank down. Indexes
    // outside 0..19 are ignored.
    void choose(int index);
    // A colour picked outside the grid: the entry holding it, or else the least recent entry
    // overwritten with it, is chosen. Answers the entry's index.
    int chooseColour(uint32_t colour);

    bool operator==(const CustomColourTable&) const = default;

private:
    bool ranksValid() const;
};

} // namespace quarn
