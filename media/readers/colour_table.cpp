/*
 * Counts the pixels of an 8-bit picture by palette index, then keeps the entries in falling order
 * of use, so that Merge can take the most used colours off the front of two tables. After sorting,
 * an entry's position no longer equals its palette index, which the index field preserves. The
 * cursor is a bare position that sorting leaves alone, so it may stand on another colour
 * afterwards.
 */
#include "media/readers/colour_table.h"

#include "core/debug_printf.h"
#include "media/readers/dib_image.h"
#include "media/readers/palette.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

long squaredDistance(const ColourEntry& a, const ColourEntry& b)
{
    long dr = a.red - b.red, dg = a.green - b.green, db = a.blue - b.blue;
    return dr * dr + dg * dg + db * db;
}

int nearestIn(const std::vector<ColourEntry>& entries, const ColourEntry& colour)
{
    int best = 0;
    // A negative best distance means nothing was compared yet; the strict comparison below keeps
    // the lower index on a tie.
    long bestDistance = -1;
    for (size_t i = 0; i < entries.size(); ++i) {
        long d = squaredDistance(entries[i], colour);
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

std::uint8_t blend(int kept, int folded, double weight)
{
    // Adding 0.5 before the floor rounds to nearest: kept 200, folded 100 and weight 0.75 give
    // 175.5, hence 175.
    double v = std::floor((kept - folded) * weight + folded + 0.5);
    return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
}

} // namespace

ColourTable::ColourTable(const DibImage& picture)
{
    const Palette* palette = picture.palette();
    if (picture.bitCount() != 8 || picture.pixels() == nullptr || palette == nullptr)
        return;
    palette_ = palette;
    reserved_ = palette->ReservedCount();
    depth_ = 8;
    colourCount_ = picture.colourCount();
    // Serves as a gate for Count(); entries are made for the reserved colours as well.
    usable_ = colourCount_ - reserved_;
    entries_.resize(static_cast<size_t>(std::max(colourCount_, 0)));
    Count(picture.pixels(), picture.width(), picture.height());
}

int ColourTable::Count(const std::uint8_t* pixels, int width, int height)
{
    if (usable_ < 1 || depth_ != 8 || pixels == nullptr)
        return 0;
    // Entries go back to palette order with zero counts, since the loop below uses the pixel value
    // as a position. Counts therefore do not add up over several calls.
    for (size_t i = 0; i < entries_.size(); ++i) {
        std::uint32_t colour = palette_ != nullptr ? palette_->ColourAt(static_cast<int>(i)) : 0;
        entries_[i] = ColourEntry { 0, static_cast<std::uint16_t>(i), static_cast<std::uint8_t>(colour),
            static_cast<std::uint8_t>(colour >> 8), static_cast<std::uint8_t>(colour >> 16) };
    }
    std::int64_t stride = dibRowBytes(width, 8);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = pixels + stride * y;
        for (int x = 0; x < width; ++x) {
            size_t index = row[x];
            // Pixel values past the end of the table are left uncounted.
            if (index < entries_.size())
                ++entries_[index].count;
        }
    }
    sort();
    return 1;
}

const ColourEntry* ColourTable::Move(int where)
{
    int n = entryCount();
    // Every refused move returns before cursor_ changes, so the caller keeps its place.
    switch (where) {
    case kColourFirst:
        if (n == 0)
            return nullptr;
        cursor_ = 0;
        break;
    case kColourPrevious:
        if (cursor_ < 1 || cursor_ > n)
            return nullptr;
        --cursor_;
        break;
    case kColourCurrent:
        if (cursor_ < 0 || cursor_ >= n)
            return nullptr;
        break;
    case kColourNext:
        if (cursor_ + 1 >= n)
            return nullptr;
        ++cursor_;
        break;
    case kColourLast:
        if (n == 0)
            return nullptr;
        cursor_ = n - 1;
        break;
    default:
        if (where < 0 || where >= n)
            return nullptr;
        cursor_ = where;
        break;
    }
    return &entries_[static_cast<size_t>(cursor_)];
}

int ColourTable::Nearest(const ColourEntry& colour) const
{
    return nearestIn(entries_, colour);
}

void ColourTable::Remap(const int* order, const RgbQuad* colours, const Palette* palette)
{
    DebugPrintf("*** colsize=%d\n", colourCount_);
    if (order != nullptr && colours != nullptr) {
        // The copy is needed because order may name an entry that an earlier turn of the loop has
        // already overwritten.
        std::vector<ColourEntry> old = entries_;
        for (size_t k = 0; k < entries_.size(); ++k) {
            int from = order[k];
            // A source outside the table gives count 0 and index 0, but the new colour is still
            // taken.
            bool known = from >= 0 && static_cast<size_t>(from) < old.size();
            entries_[k] = ColourEntry { known ? old[static_cast<size_t>(from)].count : 0,
                static_cast<std::uint16_t>(known ? from : 0), colours[k].blue, colours[k].green,
                colours[k].red };
        }
    }
    palette_ = palette;
    sort();
}

void ColourTable::Merge(const ColourTable& other)
{
    // An empty table has no size of its own to keep, so it takes over the other's size, palette
    // and cursor too.
    if (entries_.empty()) {
        *this = other;
        return;
    }
    size_t size = static_cast<size_t>(std::max(colourCount_, 0));
    std::vector<ColourEntry> merged;
    merged.reserve(size);
    size_t a = 0, b = 0;
    const auto& mine = entries_;
    const auto& theirs = other.entries_;
    while (merged.size() < size && (a < mine.size() || b < theirs.size())) {
        // Relies on both tables being sorted; on equal counts the other table's entry goes first.
        if (b >= theirs.size() || (a < mine.size() && mine[a].count > theirs[b].count))
            merged.push_back(mine[a++]);
        else
            merged.push_back(theirs[b++]);
    }
    auto fold = [&merged](const ColourEntry& e) {
        if (merged.empty())
            return;
        ColourEntry& kept = merged[static_cast<size_t>(nearestIn(merged, e))];
        double total = static_cast<double>(kept.count) + e.count;
        // Weights by use: counts 30 and 10 give 0.75, and the kept entry then counts 40. Two
        // unused colours would divide by zero, so the kept one stays as it is.
        double weight = total == 0 ? 1.0 : kept.count / total;
        kept.red = blend(kept.red, e.red, weight);
        kept.green = blend(kept.green, e.green, weight);
        kept.blue = blend(kept.blue, e.blue, weight);
        kept.count += e.count;
    };
    for (; a < mine.size(); ++a)
        fold(mine[a]);
    for (; b < theirs.size(); ++b)
        fold(theirs[b]);
    entries_ = std::move(merged);
}

void ColourTable::sort()
{
    // Stable, so colours used equally often keep their earlier order.
    std::stable_sort(entries_.begin(), entries_.end(),
        [](const ColourEntry& x, const ColourEntry& y) { return x.count > y.count; });
}

} // namespace quarn
