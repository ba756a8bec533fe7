/*
 * Lays out palettes with the display's reserved colours at the two ends and the picture's colours
 * between them, starting at firstIndex_. The constructors place the picture's colours first and
 * let keepSystemColours write over the ends last. ColourAt and AddColour take picture colour
 * numbers and add firstIndex_, while Nearest returns an index into the whole palette. The display
 * description is copied in and out under a mutex, and each palette remembers the reserve it first
 * worked out.
 */
#include "media/readers/palette.h"

#include "core/threads/thread_annotations.h"
#include "media/readers/colour_table.h"

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

Mutex displayMutex;
PaletteDisplay currentDisplay GUARDED_BY(displayMutex);

std::uint8_t roundLevel(double v)
{
    long r = std::lround(v); // halves away from zero
    // The top of a long grey ramp needs the clamp: step 3879 of 3880 gives 255.93, which rounds to
    // 256 and would wrap to 0 as a byte.
    return static_cast<std::uint8_t>(r > 255 ? 255 : (r < 0 ? 0 : r));
}

} // namespace

void setPaletteDisplay(const PaletteDisplay& display)
{
    MutexLock guard(displayMutex);
    currentDisplay = display;
}

PaletteDisplay paletteDisplay()
{
    MutexLock guard(displayMutex);
    return currentDisplay;
}

Palette::Palette(const RgbQuad* colours, int count, bool keepSystem)
{
    if (count < 1 || count > 4096) {
        entries_.resize(256);
        for (int i = 0; i < 256; ++i) {
            // Red changes fastest, then green, then blue: entry 75 is red 32 * 3 = 96, green 32 *
            // 1 = 32, blue 64 * 1 = 64.
            entries_[static_cast<size_t>(i)] = PaletteEntry { static_cast<std::uint8_t>(32 * (i % 8)),
                static_cast<std::uint8_t>(32 * ((i / 8) % 8)), static_cast<std::uint8_t>(64 * (i / 64)), 0 };
        }
        return;
    }
    entries_.resize(static_cast<size_t>(count));
    if (colours == nullptr)
        return;
    if (keepSystem) {
        // The palette keeps its size, so picture colours give way to reserved ones: with 256
        // entries and 20 reserved, picture colours 0 to 235 land in entries 10 to 245, and the
        // rest are lost.
        firstIndex_ = ReservedCount() / 2;
        for (int i = firstIndex_, k = 0; i < count; ++i, ++k)
            entries_[static_cast<size_t>(i)]
                = PaletteEntry { colours[k].red, colours[k].green, colours[k].blue, kPcNoCollapse };
        keepSystemColours();
    } else {
        // Set outright, so that ReservedCount does not ask the display later and Nearest searches
        // all the entries.
        reserved_ = 0;
        for (int i = 0; i < count; ++i)
            entries_[static_cast<size_t>(i)]
                = PaletteEntry { colours[i].red, colours[i].green, colours[i].blue, kPcNoCollapse };
    }
}

Palette::Palette(int bits)
{
    int count = (bits < 0 || bits > 12) ? 256 : (1 << bits);
    entries_.resize(static_cast<size_t>(count));
    firstIndex_ = ReservedCount() / 2;
    int limit = count - ReservedCount() / 2;
    static const std::uint8_t kLevels[6] = { 0, 43, 85, 128, 171, 213 };
    int index = firstIndex_;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6 && index < limit; ++b)
                entries_[static_cast<size_t>(index++)]
                    = PaletteEntry { kLevels[r], kLevels[g], kLevels[b], kPcNoCollapse };
    // What the cube leaves becomes the grey ramp. With 256 entries and 20 reserved, the cube fills
    // 10 to 225 and 20 greys follow, from 0 to 243. A small palette cuts the cube short at limit,
    // leaving nothing here and so no division by zero.
    int left = limit - index;
    for (int k = 0; k < left; ++k) {
        std::uint8_t grey = roundLevel(256.0 * k / left);
        entries_[static_cast<size_t>(index++)] = PaletteEntry { grey, grey, grey, kPcNoCollapse };
    }
    keepSystemColours();
}

Palette::Palette(const ColourTable& table)
{
    int reserved = ReservedCount();
    firstIndex_ = reserved / 2;
    // Here the palette grows by the reserve, so no colour of the table is overwritten.
    entries_.resize(static_cast<size_t>(reserved + table.entryCount()));
    for (int k = 0; k < table.entryCount(); ++k) {
        const ColourEntry& e = table.entry(k);
        entries_[static_cast<size_t>(firstIndex_ + k)]
            = PaletteEntry { e.red, e.green, e.blue, kPcNoCollapse };
    }
    keepSystemColours();
}

int Palette::ReservedCount() const
{
    // A negative value means not yet worked out. Keeping the first answer holds the layout steady
    // if the display description changes later.
    if (reserved_ < 0) {
        PaletteDisplay display = paletteDisplay();
        if (!display.isPaletteDisplay())
            reserved_ = 0;
        else
            reserved_ = display.noStatic ? 2 : std::max(0, display.staticColours);
    }
    return reserved_;
}

std::uint32_t Palette::ColourAt(int i) const
{
    int index = firstIndex_ + i;
    if (i < 0 || index >= count())
        return 0;
    const PaletteEntry& e = entries_[static_cast<size_t>(index)];
    return (static_cast<std::uint32_t>(e.red) << 16) | (static_cast<std::uint32_t>(e.green) << 8) | e.blue;
}

void Palette::AddColour(int i, int& red, int& green, int& blue) const
{
    int index = firstIndex_ + i;
    // Tested before the palette's own length: with 16 entries and firstIndex_ 0, colour 20 leaves
    // the sums alone but colour 300 clears them.
    if (index > 255) {
        red = green = blue = 0;
        return;
    }
    if (i < 0 || index >= count())
        return;
    const PaletteEntry& e = entries_[static_cast<size_t>(index)];
    red += e.red;
    green += e.green;
    blue += e.blue;
}

int Palette::Nearest(int red, int green, int blue) const
{
    int end = count() - ReservedCount() / 2;
    int best = 0;
    long bestDistance = -1;
    // Skips the reserved entries at both ends. Subtract firstIndex_ from the result before giving
    // it to ColourAt.
    for (int i = firstIndex_; i < end; ++i) {
        const PaletteEntry& e = entries_[static_cast<size_t>(i)];
        long dr = e.red - red, dg = e.green - green, db = e.blue - blue;
        long d = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

void Palette::keepSystemColours()
{
    PaletteDisplay display = paletteDisplay();
    if (!display.isPaletteDisplay() || entries_.empty())
        return;
    int n = count();
    if (display.noStatic) {
        entries_.front() = PaletteEntry { 0, 0, 0, kPcNoCollapse };
        entries_.back() = PaletteEntry { 255, 255, 255, kPcNoCollapse };
        return;
    }
    int half = ReservedCount() / 2;
    int systemSize = static_cast<int>(display.system.size());
    // The system table holds 256 entries, so a 10-bit display's 1024 is cut to that.
    int systemEnd = std::min(1 << display.bitsPerPixel, systemSize);
    for (int k = 0; k < half && k < n; ++k)
        entries_[static_cast<size_t>(k)] = display.system[static_cast<size_t>(k)];
    // The upper half is aligned to the ends of both tables: with half 10, systemEnd 256 and 120
    // entries, system colours 246 to 255 go to entries 110 to 119. The range test skips places
    // that a short palette does not have.
    for (int k = 0; k < half; ++k) {
        int from = systemEnd - half + k;
        int to = n - half + k;
        if (from >= 0 && from < systemSize && to >= 0 && to < n)
            entries_[static_cast<size_t>(to)] = display.system[static_cast<size_t>(from)];
    }
}

} // namespace quarn
