/*
 * Checks how a Palette is built and searched: from a colour table, from a picture's colour usage,
 * and as a computed cube. The result depends on a process-wide display setting, so tests that need
 * a 256-colour display hold a DisplayScope while they build, and the others count on the
 * true-colour display being in place. The helpers give colours that carry their own index, so an
 * expected value shows which source entry landed in a slot.
 */
#include "media/readers/colour_table.h"
#include "media/readers/dib_image.h"
#include "media/readers/palette.h"

#include <gtest/gtest.h>
#include <vector>

namespace quarn {
namespace {

// Sets the process-wide display for one test and puts the true-colour display back after.
class DisplayScope {
public:
    explicit DisplayScope(const PaletteDisplay& display) { setPaletteDisplay(display); }
    ~DisplayScope() { setPaletteDisplay(PaletteDisplay {}); }
};

PaletteDisplay eightBitDisplay(bool noStatic = false)
{
    PaletteDisplay d;
    d.bitsPerPixel = 8;
    d.staticColours = 20;
    d.noStatic = noStatic;
    // Red equals the index, so a palette entry with red 246 can be traced to system colour 246.
    for (int i = 0; i < 256; ++i)
        d.system[static_cast<size_t>(i)] = PaletteEntry { static_cast<std::uint8_t>(i), 1, 2, 0 };
    return d;
}

std::vector<RgbQuad> ramp(int n)
{
    std::vector<RgbQuad> t(static_cast<size_t>(n));
    // RgbQuad lists blue first: entry 3 is blue 3, green 1, red 7, which ColourAt gives as
    // 0x070103.
    for (int i = 0; i < n; ++i)
        t[static_cast<size_t>(i)]
            = RgbQuad { static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i / 2), 7, 0 };
    return t;
}

TEST(Palette, CountOutsideOneTo4096GivesTheFixedPalette)
{
    for (int count : { 0, -3, 4097 }) {
        Palette p(nullptr, count, true);
        ASSERT_EQ(p.count(), 256);
        EXPECT_EQ(p.firstIndex(), 0);
        // Index 137 is 1 + 8 * 1 + 64 * 2: red and green step by 32, blue by 64, giving 32, 32,
        // 128.
        const PaletteEntry& e = p.entry(9 + 64 * 2);
        EXPECT_EQ(e.red, 32);
        EXPECT_EQ(e.green, 32);
        EXPECT_EQ(e.blue, 128);
        EXPECT_EQ(e.flags, 0);
    }
}

TEST(Palette, TrueColourDisplayKeepsThePictureColours)
{
    auto table = ramp(16);
    Palette p(table.data(), 16, true);
    EXPECT_EQ(p.ReservedCount(), 0);
    EXPECT_EQ(p.firstIndex(), 0);
    ASSERT_EQ(p.count(), 16);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(p.entry(i).red, 7);
        EXPECT_EQ(p.entry(i).blue, i);
        EXPECT_EQ(p.entry(i).flags, kPcNoCollapse);
    }
    EXPECT_EQ(p.version(), 0x300);
}

TEST(Palette, PaletteDisplayKeepsStaticColoursAtBothEnds)
{
    DisplayScope scope(eightBitDisplay());
    std::vector<std::uint8_t> pixels(dibImageBytes(216, 1, 8));
    std::vector<RgbQuad> colours(216);
    // Each of the 216 colours is used by exactly one pixel, so all must be kept: 216 + 20 reserved
    // = 236 entries, with the picture's at 10 to 225.
    for (int i = 0; i < 216; ++i) {
        pixels[static_cast<size_t>(i)] = static_cast<std::uint8_t>(i);
        colours[static_cast<size_t>(i)] = RgbQuad { static_cast<std::uint8_t>(i), 100, 200, 0 };
    }
    DibImage picture;
    picture.create(216, 1, 8, colours.data(), 216);
    std::copy(pixels.begin(), pixels.end(), picture.pixels());
    ColourTable usage(picture);
    Palette p(usage);
    EXPECT_EQ(p.ReservedCount(), 20);
    EXPECT_EQ(p.count(), 236);
    EXPECT_EQ(p.firstIndex(), 10);
    EXPECT_EQ(p.entry(0).red, 0) << "system colour 0";
    EXPECT_EQ(p.entry(9).red, 9) << "system colour 9";
    EXPECT_EQ(p.entry(10).green, 100) << "picture colours begin at 10";
    EXPECT_EQ(p.entry(226).red, 246) << "system colour 246 (256 - 10)";
    EXPECT_EQ(p.entry(235).red, 255);
}

TEST(Palette, NoStaticModeKeepsBlackAndWhite)
{
    DisplayScope scope(eightBitDisplay(true));
    auto table = ramp(40);
    Palette p(table.data(), 40, true);
    EXPECT_EQ(p.ReservedCount(), 2);
    EXPECT_EQ(p.firstIndex(), 1);
    EXPECT_EQ(p.entry(0).red, 0);
    // White takes the last of the 40 slots; its blue of 255 shows it is not copied from system
    // colour 255, whose blue is 2.
    EXPECT_EQ(p.entry(39).red, 255);
    EXPECT_EQ(p.entry(39).blue, 255);
    EXPECT_EQ(p.entry(1).blue, 0) << "table entry 0 at the first index";
}

TEST(Palette, ColourLookups)
{
    auto table = ramp(4);
    Palette p(table.data(), 4, false);
    EXPECT_EQ(p.ColourAt(3), 0x070103u);
    EXPECT_EQ(p.ColourAt(4), 0u);
    EXPECT_EQ(p.ColourAt(-1), 0u);
    // Starting at 1 shows that AddColour adds to the sums: 1 + 7, 1 + 1 and 1 + 3.
    int r = 1, g = 1, b = 1;
    p.AddColour(3, r, g, b);
    EXPECT_EQ(r, 8);
    EXPECT_EQ(g, 2);
    EXPECT_EQ(b, 4);
    p.AddColour(300, r, g, b);
    EXPECT_EQ(r + g + b, 0) << "an index above 255 clears the sums";
}

TEST(Palette, NearestTakesTheLowerIndexOnATie)
{
    RgbQuad table[3] = { { 0, 0, 10, 0 }, { 0, 0, 30, 0 }, { 0, 0, 10, 0 } };
    Palette p(table, 3, false);
    // Red 20 is 10 away from all three entries, so the first wins.
    EXPECT_EQ(p.Nearest(20, 0, 0), 0);
    EXPECT_EQ(p.Nearest(29, 0, 0), 1);
    EXPECT_EQ(p.Nearest(9, 0, 0), 0);
}

TEST(Palette, ColourCube)
{
    Palette p(8);
    ASSERT_EQ(p.count(), 256);
    EXPECT_EQ(p.entry(0).red, 0);
    // Six levels per channel, 256 k / 6 rounded, with blue changing fastest: 216 cube entries, the
    // last at level 5, or 213.
    EXPECT_EQ(p.entry(1).blue, 43);
    EXPECT_EQ(p.entry(6).green, 43);
    EXPECT_EQ(p.entry(215).red, 213);
    EXPECT_EQ(p.entry(215).blue, 213);
    // 40 greys follow: round(256 k / 40).
    EXPECT_EQ(p.entry(216).red, 0);
    EXPECT_EQ(p.entry(217).red, 6);
    EXPECT_EQ(p.entry(255).green, 250);
    EXPECT_EQ(Palette(13).count(), 256);
    EXPECT_EQ(Palette(12).count(), 4096);
}

} // namespace
} // namespace quarn
