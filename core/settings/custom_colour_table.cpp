/*
 * Keeps a fixed grid of colours with a recency rank for each, and converts both to and from
 * profile bytes. The ranks form a permutation of 1 to 20: load checks this and choose preserves
 * it, which lets chooseColour find an entry to replace by taking the highest rank.
 */
#include "core/settings/custom_colour_table.h"

#include "core/debug_printf.h"

#include <algorithm>
#include <vector>

namespace quarn {

// Twenty ranks, all within 1 to 20 and none repeated, must use each number once. The range test
// comes before the array lookup it protects.
bool CustomColourTable::ranksValid() const
{
    std::array<bool, kEntries + 1> seen {};
    for (uint8_t rank : ranks) {
        if (rank < 1 || rank > kEntries || seen[rank])
            return false;
        seen[rank] = true;
    }
    return true;
}

bool CustomColourTable::load(const Profile& profile)
{
    std::vector<uint8_t> colourBytes;
    std::vector<uint8_t> rankBytes;
    // Defaults go in first, so an early return or a short value leaves usable entries.
    colours = kDefaultColours;
    ranks = kDefaultRanks;
    if (!profile.GetProfileBinary(kSection, kColoursValue, colourBytes)
        || !profile.GetProfileBinary(kSection, kRanksValue, rankBytes))
        return false;

    // Incomplete trailing colours are dropped: 10 bytes give two.
    size_t whole = std::min(colourBytes.size(), kColourBytes) / 4;
    for (size_t i = 0; i < whole; ++i) {
        const uint8_t* p = colourBytes.data() + 4 * i;
        colours[i] = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8
            | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    }
    std::copy_n(rankBytes.begin(), std::min<size_t>(rankBytes.size(), kEntries), ranks.begin());
    if (!ranksValid()) {
        DebugPrintf("custom colours: damaged ranks replaced by the default order\n");
        ranks = kDefaultRanks;
    }
    return true;
}

bool CustomColourTable::save(Profile& profile) const
{
    uint8_t bytes[kColourBytes];
    for (size_t i = 0; i < colours.size(); ++i) {
        // Shifts fix the byte order on any machine: 0xF0CAA6 is stored as A6 CA F0 00.
        bytes[4 * i] = static_cast<uint8_t>(colours[i]);
        bytes[4 * i + 1] = static_cast<uint8_t>(colours[i] >> 8);
        bytes[4 * i + 2] = static_cast<uint8_t>(colours[i] >> 16);
        bytes[4 * i + 3] = static_cast<uint8_t>(colours[i] >> 24);
    }
    if (!profile.WriteProfileBinary(kSection, kColoursValue, bytes, sizeof bytes))
        return false;
    return profile.WriteProfileBinary(kSection, kRanksValue, ranks.data(), ranks.size());
}

void CustomColourTable::choose(int index)
{
    if (index < 0 || index >= kEntries)
        return;
    uint8_t chosen = ranks[static_cast<size_t>(index)];
    for (uint8_t& rank : ranks) {
        // Only ranks below the chosen one move, closing the gap it leaves. Choosing rank 5 turns 1
        // to 4 into 2 to 5.
        if (rank < chosen)
            ++rank;
    }
    ranks[static_cast<size_t>(index)] = 1;
}

int CustomColourTable::chooseColour(uint32_t colour)
{
    auto found = std::find(colours.begin(), colours.end(), colour);
    int index;
    if (found != colours.end()) {
        index = static_cast<int>(found - colours.begin());
    } else {
        // The least recent entry: the highest rank (20 while the ranks are intact).
        index = static_cast<int>(std::max_element(ranks.begin(), ranks.end()) - ranks.begin());
        // With the default table, a new colour replaces entry 10, which has rank 20.
        colours[static_cast<size_t>(index)] = colour;
    }
    choose(index);
    return index;
}

} // namespace quarn
