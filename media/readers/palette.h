// Palette: the logical palette that goes with every picture of up to 256 colours and with a
// colour-usage table. On palette displays (8 to 12 bits per pixel) it keeps the display's
// static colours at both ends so that showing a picture never disturbs the desktop's
// reserved colours; it also builds a colour-cube palette for showing true-colour pictures on
// such displays, and answers colour lookups and nearest-colour searches.
//
// Linux desktops are true-colour displays: there the palette reserves nothing and is a
// plain list of the picture's colours. How the display stands is described process-wide by
// PaletteDisplay (set by the user interface at start-up, or by tests).
// A Palette is used by one thread at a time; the display description may be read by any.
#pragma once

#include "media/readers/bitmap_headers.h"

#include <array>
#include <cstdint>
#include <vector>

namespace quarn {

class ColourTable;

// Flag of an entry that must not be merged with an equal colour of another palette.
constexpr std::uint8_t kPcNoCollapse = 4;
// Version word of a palette record.
constexpr std::uint16_t kPaletteVersion = 0x300;

struct PaletteEntry {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t flags = 0;
};

// How the display shows colours.
struct PaletteDisplay {
    int bitsPerPixel = 24; // 8 to 12: a palette display
    int staticColours = 20; // the display's static colours on a palette display
    bool noStatic = false; // the system palette runs without static colours
    std::array<PaletteEntry, 256> system {}; // the system palette of a palette display

    bool isPaletteDisplay() const { return bitsPerPixel >= 8 && bitsPerPixel <= 12; }
};

void setPaletteDisplay(const PaletteDisplay& display);
PaletteDisplay paletteDisplay();

class Palette {
public:
    // From a colour table of count entries (blue, green, red, reserved); keepSystem keeps the
    // display's static colours. A count below 1 or above 4096 gives a fixed 256-entry
    // palette of 8 reds x 8 greens x 4 blues.
    Palette(const RgbQuad* colours, int count, bool keepSystem);
    // A colour cube of 2^bits entries (256 when that exceeds 4096): 6 x 6 x 6 colours, then
    // a grey ramp.
    explicit Palette(int bits);
    // The colours of a colour-usage table behind the display's first static colours.
    explicit Palette(const ColourTable& table);

    // The display's static colours: 0 on a true-colour display; on a palette display its
    // static colour count, or 2 without static colours. Computed once per palette.
    int ReservedCount() const;
    // Colour of picture colour i (entry firstIndex + i) as 0x00RRGGBB; 0 when none.
    std::uint32_t ColourAt(int i) const;
    // Adds the red, green and blue of picture colour i to the sums; an entry index above
    // 255 sets all three sums to 0.
    void AddColour(int i, int& red, int& green, int& blue) const;
    // Palette index of the picture colour nearest to (red, green, blue) by squared distance,
    // lower index on a tie; 0 when the palette holds no picture colours.
    int Nearest(int red, int green, int blue) const;

    int firstIndex() const { return firstIndex_; }
    int count() const { return static_cast<int>(entries_.size()); }
    const PaletteEntry& entry(int i) const { return entries_.at(static_cast<size_t>(i)); }
    std::uint16_t version() const { return kPaletteVersion; }

private:
    void keepSystemColours();

    int firstIndex_ = 0;
    mutable int reserved_ = -1;
    std::vector<PaletteEntry> entries_;
};

} // namespace quarn
