// ColourTable: counts how often each palette colour of an 8-bit picture is used, keeps the
// colours sorted by use (most used first), and merges the tables of several pictures into
// one of a fixed size, so that pictures shown together on a palette display can share one
// palette (a Palette is built from the table).
//
// The table keeps a pointer to a Palette it does not own (the picture's, or one given with
// Remap or SetPalette); that palette must outlive the table's use of it.
// One thread at a time.
#pragma once

#include "media/readers/bitmap_headers.h"

#include <cstdint>
#include <vector>

namespace quarn {

class DibImage;
class Palette;

// One colour of the table: its use count, its index in the picture's palette and the colour.
struct ColourEntry {
    std::uint32_t count = 0;
    std::uint16_t index = 0;
    std::uint8_t blue = 0;
    std::uint8_t green = 0;
    std::uint8_t red = 0;
};

// Cursor moves of ColourTable::Move; 0 or more moves to that entry.
enum ColourTableMove : int {
    kColourFirst = -5,
    kColourPrevious = -4,
    kColourCurrent = -3,
    kColourNext = -2,
    kColourLast = -1,
};

class ColourTable {
public:
    // An empty table.
    ColourTable() = default;
    // The usage table of an 8-bit picture with pixels and a palette: one entry per colour,
    // counted and sorted. Any other picture gives an empty table.
    explicit ColourTable(const DibImage& picture);

    // Counts the use of each colour in 8-bit pixel rows (padded to 4 bytes); refused (0)
    // unless the table has usable colours and is of 8-bit depth. Answers 1.
    int Count(const std::uint8_t* pixels, int width, int height);
    // Moves the cursor (see ColourTableMove) and answers the entry there, or none.
    const ColourEntry* Move(int where);
    // Index of the entry nearest to the colour by squared distance; lower index on a tie;
    // 0 for an empty table.
    int Nearest(const ColourEntry& colour) const;
    // Reorders the table: entry k takes the count of old entry order[k], index order[k] and
    // colour k of colours (entryCount() of each); the palette is remembered; then sorted.
    void Remap(const int* order, const RgbQuad* colours, const Palette* palette);
    // Merges another table into this one, keeping this table's size: the most used colours
    // of both are kept and every other colour is folded into its nearest kept colour.
    void Merge(const ColourTable& other);
    void SetPalette(const Palette* palette) { palette_ = palette; }

    int entryCount() const { return static_cast<int>(entries_.size()); }
    const ColourEntry& entry(int i) const { return entries_.at(static_cast<size_t>(i)); }
    // The reserved count of the palette the table was made against (its first-index word).
    int reservedCount() const { return reserved_; }
    int colourCount() const { return colourCount_; }
    int usableCount() const { return usable_; }
    int depth() const { return depth_; }
    int cursor() const { return cursor_; }
    const Palette* palette() const { return palette_; }

private:
    void sort();

    int reserved_ = 0;
    int cursor_ = 0;
    int depth_ = 0;
    int usable_ = 0;
    int colourCount_ = 0;
    std::vector<ColourEntry> entries_;
    const Palette* palette_ = nullptr;
};

} // namespace quarn
