/*
 * Checks how ColourAdjust turns an AdjustValues record and the global ColourSettings into one
 * 256-entry table per channel, and how a picture's pixels change when those tables are applied.
 * The first tests cover the record's byte layout and the arithmetic of contrast, brightness, tints
 * and gamma. The middle ones cover how the record's flags and the per-setting apply and enable
 * switches decide which numbers count. The last ones run adjustments over pictures of 8, 16, 24
 * and 32 bits. The settings are shared by the whole process, so a test sets them before it builds
 * the ColourAdjust that should see them.
 */
#include "media/colour/colour_adjust.h"
#include "media/readers/dib_image.h"
#include "media/readers/palette.h"
#include "media/settings/colour_settings.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

namespace quarn {
namespace {

using Table = std::array<std::uint8_t, 256>;

struct Tables {
    Table red {}, green {}, blue {};
};

// Copies the three tables out, so a test may pass a temporary ColourAdjust and still compare them
// afterwards. The check is an EXPECT because a fatal ASSERT cannot be used in a function that
// returns a value; after a failure the caller goes on with the tables as they are.
Tables tablesOf(const ColourAdjust& adjust)
{
    Tables t;
    EXPECT_TRUE(adjust.copyTables(t.red.data(), t.green.data(), t.blue.data()));
    return t;
}

Table identity()
{
    Table t;
    // The counter is an int because a byte would wrap from 255 to 0 and the loop would not end.
    for (int i = 0; i < 256; ++i)
        t[i] = static_cast<std::uint8_t>(i);
    return t;
}

// Every test starts and ends with the global colour settings at their defaults.
class ColourAdjustTest : public testing::Test {
protected:
    void SetUp() override { ColourSettings::Reset(); }
    void TearDown() override { ColourSettings::Reset(); }
};

TEST_F(ColourAdjustTest, AdjustValuesKeepTheirTenByteLayout)
{
    AdjustValues v;
    EXPECT_EQ(v.flags, 3);
    // The values are picked to expose the layout: 0x0105 has two different bytes, so the low byte
    // must come first (05 01), and the negative numbers must appear in two's complement, -127 as
    // 0x81 and -3 as 0xFD. The three gammas are unsigned, so 255 stays 255.
    v.flags = 0x0105;
    v.contrast = -127;
    v.brightness = 127;
    v.redTint = -1;
    v.greenTint = 2;
    v.blueTint = -3;
    v.redGamma = 51;
    v.greenGamma = 102;
    v.blueGamma = 255;
    std::uint8_t bytes[AdjustValues::kSize] = {};
    v.encode(bytes);
    const std::uint8_t expected[] = { 0x05, 0x01, 0x81, 0x7F, 0xFF, 0x02, 0xFD, 51, 102, 255 };
    EXPECT_TRUE(std::equal(std::begin(bytes), std::end(bytes), std::begin(expected)));
    EXPECT_EQ(AdjustValues::decode(bytes), v);
    EXPECT_EQ(AdjustValues::fromRecord(v.toRecord()), v);
    EXPECT_EQ(AdjustValues().toRecord(), AdjustmentRecord::newValue());
    // init() has to undo every field set above, since the whole record is compared with a fresh
    // one.
    v.init();
    EXPECT_EQ(v, AdjustValues());
}

TEST_F(ColourAdjustTest, DefaultValuesWithoutGlobalSettingsGiveIdentityTables)
{
    ColourAdjust empty;
    EXPECT_FALSE(empty.hasTables());
    Table t {};
    // Without tables copyTables reports false, and the green and blue targets may be null in that
    // case.
    EXPECT_FALSE(empty.copyTables(t.data(), nullptr, nullptr));

    ColourAdjust adjust { AdjustValues() };
    Tables tables = tablesOf(adjust);
    EXPECT_EQ(tables.red, identity());
    EXPECT_EQ(tables.green, identity());
    EXPECT_EQ(tables.blue, identity());
    adjust.freeTables();
    EXPECT_FALSE(adjust.hasTables());
}

TEST_F(ColourAdjustTest, ContrastScalesEveryEntry)
{
    // Contrast -127 gives k = 0.492, 127 gives k = 2.27.
    AdjustValues v;
    // The products are cut off, not rounded: 200 x 0.492 = 98.4 gives 98 and 255 x 0.492 = 125.46
    // gives 125. At the other end 200 x 2.27 = 454 is held at 255, while 100 gives 227. Entry 0
    // stays 0 because contrast multiplies and adds nothing.
    v.contrast = -127;
    Tables low = tablesOf(ColourAdjust(v));
    EXPECT_EQ(low.red[200], static_cast<int>(200 * 0.492));
    EXPECT_EQ(low.green[255], 125);
    v.contrast = 127;
    Tables high = tablesOf(ColourAdjust(v));
    EXPECT_EQ(high.red[200], 255);
    EXPECT_EQ(high.blue[100], 227);
    EXPECT_EQ(high.blue[0], 0);
}

TEST_F(ColourAdjustTest, BrightnessAndTintsShiftTheTables)
{
    AdjustValues v;
    // A brightness step is worth 0.8 of a table step, so 10 adds 8 and -10 takes 8 away. Both ends
    // clamp instead of wrapping: 250 + 8 gives 255 and 5 - 8 gives 0.
    v.brightness = 10;
    Tables up = tablesOf(ColourAdjust(v));
    EXPECT_EQ(up.red[0], 8);
    EXPECT_EQ(up.red[100], 108);
    EXPECT_EQ(up.red[250], 255);
    v.brightness = -10;
    Tables down = tablesOf(ColourAdjust(v));
    EXPECT_EQ(down.green[100], 92);
    EXPECT_EQ(down.green[5], 0);

    v.brightness = 0;
    // Tints move their own channel one for one, unlike brightness: 20 turns 100 into 120, and
    // green, with no tint, keeps 100.
    v.redTint = 20;
    v.blueTint = -20;
    Tables tinted = tablesOf(ColourAdjust(v));
    EXPECT_EQ(tinted.red[100], 120);
    EXPECT_EQ(tinted.green[100], 100);
    EXPECT_EQ(tinted.blue[100], 80);
}

TEST_F(ColourAdjustTest, GammaCurvesFollowTheirOwnByte)
{
    AdjustValues v;
    // A gamma byte counts in steps of 1/51, so 51 is 1.0 and 102 is 2.0. The curve raises the
    // entry's share of 255 to 1/gamma: for 64 that is 255 x sqrt(64/255) = 127.75, rounded to 128.
    // Blue keeps its default byte of 0, which means no curve and gives the same table as 51.
    v.redGamma = 102; // 2.0
    v.greenGamma = 51; // 1.0
    Tables t = tablesOf(ColourAdjust(v));
    EXPECT_EQ(t.red[64], 128);
    EXPECT_EQ(t.red[0], 0);
    EXPECT_EQ(t.red[255], 255);
    EXPECT_EQ(t.green, identity());
    EXPECT_EQ(t.blue, identity());
    // The gamma curve is combined with the shift of the tints.
    v.redTint = 10;
    Tables shifted = tablesOf(ColourAdjust(v));
    // The tint comes on top of the curve's result: 128 + 10 = 138.
    EXPECT_EQ(shifted.red[64], 138);
}

TEST_F(ColourAdjustTest, RecordValuesAreIgnoredWithoutTheUseFlag)
{
    AdjustValues v;
    // With only the global flag set, the record's contrast and gamma read back as 0 from values(),
    // although the flags themselves are kept. The tables stay identity because no global setting
    // is switched on here.
    v.flags = AdjustValues::kApplyGlobal;
    v.contrast = 100;
    v.redGamma = 102;
    ColourAdjust adjust(v);
    EXPECT_EQ(adjust.values().contrast, 0);
    EXPECT_EQ(adjust.values().redGamma, 0);
    EXPECT_EQ(adjust.values().flags, AdjustValues::kApplyGlobal);
    EXPECT_EQ(tablesOf(adjust).red, identity());
}

TEST_F(ColourAdjustTest, GlobalGammaCombinesWithTheRecordsGamma)
{
    ColourSettings::SetValue(ColourSettings::kGamma, 1.0);
    ColourSettings::SetApply(ColourSettings::kGamma, true);
    AdjustValues v;
    v.greenGamma = 102;
    ColourAdjust adjust(v);
    // The record leaves red at 0, so the global 1.0 alone sets it to 51. Green has its own 102,
    // and a global gamma of 1.0 leaves that alone.
    EXPECT_EQ(adjust.values().redGamma, 51);
    EXPECT_EQ(adjust.values().greenGamma, 102);
    EXPECT_EQ(tablesOf(adjust).red, identity());

    ColourSettings::SetValue(ColourSettings::kGamma, 2.0);
    // A new object is built after the change so that it picks up the new setting. The gammas
    // combine by adding what exceeds 1.0, not by multiplying: green is 102 + 102 - 51 = 153, which
    // is 3.0, where a product would be 4.0.
    ColourAdjust doubled(v);
    EXPECT_EQ(doubled.values().redGamma, 102);
    EXPECT_EQ(doubled.values().greenGamma, 153);
    // Large settings stay within a byte.
    ColourSettings::SetValue(ColourSettings::kGamma, 9.0);
    v.greenGamma = 200;
    ColourAdjust big(v);
    // 9.0 x 51 = 459 does not fit the byte, so both channels stop at 255.
    EXPECT_EQ(big.values().redGamma, 255);
    EXPECT_EQ(big.values().greenGamma, 255);
}

TEST_F(ColourAdjustTest, GlobalSettingsNeedTheirApplyFlagAndEnableByte)
{
    ColourSettings::SetValue(ColourSettings::kBrightness, 30);
    ColourSettings::SetValue(ColourSettings::kContrast, -200);
    ColourSettings::SetValue(ColourSettings::kRedTint, 5.9);
    // Green gets a value but no apply flag, which shows that a setting does nothing until it is
    // switched on.
    ColourSettings::SetValue(ColourSettings::kGreenTint, 7);
    ColourSettings::SetApply(ColourSettings::kBrightness, true);
    ColourSettings::SetApply(ColourSettings::kContrast, true);
    ColourSettings::SetApply(ColourSettings::kRedTint, true);

    AdjustValues v;
    v.brightness = 110;
    ColourAdjust adjust(v);
    EXPECT_EQ(adjust.values().brightness, 127); // 110 + 30 clamped
    EXPECT_EQ(adjust.values().contrast, -127); // -200 clamped
    EXPECT_EQ(adjust.values().redTint, 5); // truncated
    EXPECT_EQ(adjust.values().greenTint, 0); // apply flag off

    // Without bit 1 (and bit 2 clear) every enable byte goes off.
    v.flags = AdjustValues::kUseValues;
    ColourAdjust local(v);
    EXPECT_FALSE(local.enabled(ColourSettings::kBrightness));
    EXPECT_EQ(local.values().brightness, 110);
    EXPECT_EQ(local.values().redTint, 0);

    // With bit 2 the enable bytes stay as set, one by one.
    ColourAdjust kept;
    // Only brightness is disabled before build(), so the record's 110 comes through without the
    // global 30. Contrast and red tint are still enabled and take their global values even though
    // the flags leave out kApplyGlobal.
    kept.setEnable(ColourSettings::kBrightness, false);
    v.flags = AdjustValues::kUseValues | AdjustValues::kKeepEnables;
    kept.build(v);
    EXPECT_EQ(kept.values().brightness, 110);
    EXPECT_EQ(kept.values().contrast, -127);
    EXPECT_EQ(kept.values().redTint, 5);
}

// A picture of every depth the adjustment touches, its pixels after the adjustment.
TEST_F(ColourAdjustTest, PicturesOfEveryDepthGoThroughTheTables)
{
    AdjustValues v;
    v.redTint = 16;
    v.greenTint = -16;
    ColourAdjust adjust(v);

    // 24 bits: blue, green, red; the row padding stays.
    DibImage rgb(nullptr, 3, 2, 24, nullptr);
    for (int y = 0; y < 2; ++y) {
        std::uint8_t* row = rgb.rowPointer(y);
        for (int i = 0; i < rgb.stride(); ++i)
            row[i] = 100;
    }
    rgb.edits().applyColourAdjust(adjust);
    const std::uint8_t* row = rgb.rowPointer(1);
    // Bytes 6 to 8 are the last pixel of the second row: blue has no tint, green is 100 - 16 and
    // red is 100 + 16.
    EXPECT_EQ(row[6], 100);
    EXPECT_EQ(row[7], 84);
    EXPECT_EQ(row[8], 116);
    EXPECT_EQ(row[9], 100); // padding
    EXPECT_EQ(row[11], 100);

    // 32 bits: the fourth byte stays.
    const std::uint8_t px32[] = { 10, 20, 30, 40 };
    DibImage quad(px32, 1, 1, 32, nullptr);
    quad.edits().applyColourAdjust(adjust);
    EXPECT_EQ(quad.pixels()[0], 10);
    EXPECT_EQ(quad.pixels()[1], 4);
    EXPECT_EQ(quad.pixels()[2], 46);
    EXPECT_EQ(quad.pixels()[3], 40);

    // 16 bits, 5-5-5: red 10, green 10, blue 10 (in 5-bit units).
    const std::uint8_t px16[] = { static_cast<std::uint8_t>((10 << 5 | 10) & 0xFF),
        static_cast<std::uint8_t>((10 << 10 | 10 << 5) >> 8), 0, 0 };
    DibImage hi(px16, 1, 1, 16, nullptr);
    hi.edits().applyColourAdjust(adjust);
    unsigned p = loadLe16(hi.pixels());
    // A 5-bit unit is worth 8 table steps, so a tint of 16 moves red two units up, from 10 to 12,
    // and green two down to 8.
    EXPECT_EQ((p >> 10) & 31, 12u);
    EXPECT_EQ((p >> 5) & 31, 8u);
    EXPECT_EQ(p & 31, 10u);

    // 8 bits: the colour table changes, the indexes stay.
    RgbQuad colours[256] = {};
    colours[1] = RgbQuad { 50, 60, 70, 9 };
    const std::uint8_t px8[] = { 1, 0, 0, 0 };
    DibImage indexed(px8, 1, 1, 8, colours);
    indexed.edits().applyColourAdjust(adjust);
    EXPECT_EQ(indexed.pixels()[0], 1);
    // Entry 1 is stored blue, green, red: green goes from 60 to 44 and red from 70 to 86. The
    // reserved byte 9 is cleared to 0, and the picture's palette has to show the same new colour
    // as the table.
    EXPECT_EQ(indexed.colours()[1].blue, 50);
    EXPECT_EQ(indexed.colours()[1].green, 44);
    EXPECT_EQ(indexed.colours()[1].red, 86);
    EXPECT_EQ(indexed.colours()[1].reserved, 0);
    ASSERT_NE(indexed.palette(), nullptr);
    EXPECT_EQ(indexed.palette()->ColourAt(1), (86u << 16) | (44u << 8) | 50u);
}

TEST_F(ColourAdjustTest, FiveSixFivePixelsKeepTheirWiderGreen)
{
    AdjustValues v;
    v.greenTint = 8; // two steps of a 6-bit green, one of a 5-bit red
    v.redTint = 8;
    ColourAdjust adjust(v);
    BitmapInfoHeader header;
    header.width = 1;
    header.height = 1;
    header.bitCount = 16;
    // Compression 3 is the bitfields value of the Windows bitmap header: the three colour-table
    // words are then channel masks, which is what makes this picture 5-6-5 instead of 5-5-5.
    header.compression = 3;
    // The masks 0xF800, 0x07E0 and 0x001F as little-endian colour-table words.
    const RgbQuad masks[3] = { { 0x00, 0xF8, 0, 0 }, { 0xE0, 0x07, 0, 0 }, { 0x1F, 0x00, 0, 0 } };
    DibImage picture(nullptr, 1, 1, 16, nullptr);
    picture.setHeader(header, masks);
    ASSERT_TRUE(picture.is565());
    storeLe16(picture.pixels(), static_cast<std::uint16_t>((10u << 11) | (20u << 5) | 3u));
    picture.edits().applyColourAdjust(adjust);
    unsigned p = loadLe16(picture.pixels());
    // Red has units of 8, so 10 becomes 11. Green has units of 4, so the same tint of 8 takes 20
    // to 22. Read as 5-5-5, the bits would fall in the wrong channels.
    EXPECT_EQ(p >> 11, 11u);
    EXPECT_EQ((p >> 5) & 63, 22u);
    EXPECT_EQ(p & 31, 3u);
}

TEST_F(ColourAdjustTest, EveryFrameIsAdjustedAndEmptyPicturesAreLeftAlone)
{
    AdjustValues v;
    v.brightness = 50; // +40
    ColourAdjust adjust(v);
    const std::uint8_t px[] = { 1, 2, 3, 0 };
    DibImage first(px, 1, 1, 24, nullptr);
    first.addFrame(new DibImage(px, 1, 1, 24, nullptr));
    first.edits().applyColourAdjust(adjust);
    // Brightness 50 adds 50 x 0.8 = 40 to the picture itself (1 to 41) and to the frame added to
    // it (3 to 43).
    EXPECT_EQ(first.pixels()[0], 41);
    EXPECT_EQ(first.frame(1)->pixels()[2], 43);

    DibImage empty;
    empty.edits().applyColourAdjust(adjust);
    // A picture without pixels must pass through without being read or given a buffer.
    EXPECT_EQ(empty.pixels(), nullptr);

    // An adjustment without tables changes nothing.
    DibImage untouched(px, 1, 1, 24, nullptr);
    untouched.edits().applyColourAdjust(ColourAdjust());
    EXPECT_EQ(untouched.pixels()[0], 1);
}

} // namespace
} // namespace quarn
