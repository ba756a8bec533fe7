/*
 * Checks how thumbnails are made from decoded pictures: their size and packed header,
 * nearest-pixel and averaged scaling, the source and target depths, the backdrop behind
 * transparent parts, and the bitmap files written from them. The usual path is Allocate, which
 * works out the size and gets the buffer, then Make, which clears and fills it, then WriteBmp; a
 * backdrop has to be set before the pixels are made. Many tests use a made-up picture whose
 * colours are its coordinates, so a thumbnail pixel tells which source pixels it came from. The
 * last test takes fixture files through their readers and back.
 */
#include "core/files/file_data_stream.h"
#include "media/readers/gif_image.h"
#include "media/readers/jpeg_image.h"
#include "media/readers/palette.h"
#include "media/readers/pcx_image.h"
#include "media/readers/png_image.h"
#include "media/readers/tga_image.h"
#include "media/readers/tiff_image.h"
#include "media/thumbnails/thumbnail.h"
#include "picture_test_support.h"

#include <array>
#include <cstdio>
#include <gtest/gtest.h>

namespace quarn {
namespace {

using namespace testing_support;

// A 24-bit picture whose pixel (x, y) from the bottom has blue x, green y, red 7.
std::unique_ptr<DibImage> pattern(int width, int height, int bits = 24)
{
    auto p = std::make_unique<DibImage>(nullptr, width, height, bits, nullptr);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* px = p->rowPointer(y) + (bits / 8) * x;
            // Coordinates are cut to a byte, so column 300 has blue 44; a test that samples past
            // 255 has to allow for the wrap.
            px[0] = static_cast<std::uint8_t>(x);
            px[1] = static_cast<std::uint8_t>(y);
            px[2] = 7;
        }
    return p;
}

// Reads a pixel of a 16-bit thumbnail, with blue in bits 0 to 4, green in 5 to 9 and red in 10 to
// 14. The row offset is worked out in 64 bits, and y counts from the start of the buffer.
std::uint16_t pixel16(const Thumbnail& t, int x, int y)
{
    return loadLe16(t.bits() + static_cast<std::int64_t>(t.rowBytes()) * y + 2 * x);
}

TEST(Thumbnail, HeaderWordPacksSizeDepthAndOwnership)
{
    Thumbnail t;
    auto p = pattern(640, 480);
    // The longer side takes the full 64 and the other follows: 64 x 480 / 640 = 48.
    ASSERT_TRUE(t.Allocate(*p, 64, 64, 16));
    EXPECT_EQ(t.width(), 64);
    EXPECT_EQ(t.height(), 48);
    EXPECT_EQ(t.depth(), 16);
    EXPECT_EQ(t.bytesPerPixel(), 2);
    EXPECT_TRUE(t.ownsBits());
    // The width sits in the low 12 bits, the height from bit 12, the depth from bit 24, and bit 30
    // says that the thumbnail owns its buffer.
    EXPECT_EQ(t.header(), (1u << 30) | (16u << 24) | (48u << 12) | 64u);
    EXPECT_EQ(t.byteSize(), 128u * 48);
    // From here the buffer belongs to the caller, which has to free it with delete[]; the
    // thumbnail forgets the pointer.
    std::uint8_t* bits = t.DetachBits();
    EXPECT_FALSE(t.ownsBits());
    EXPECT_EQ(t.bits(), nullptr);
    delete[] bits;

    auto tall = pattern(480, 640);
    Thumbnail u;
    ASSERT_TRUE(u.Allocate(*tall, 64, 64, 24));
    EXPECT_EQ(u.width(), 48);
    EXPECT_EQ(u.height(), 64);
    // Rows are padded to 4 bytes: 33 x 3 = 99 becomes 100, and three 15-bit pixels of 2 bytes
    // each, 6, become 8.
    EXPECT_EQ(Thumbnail::sizeFor(33, 1, 24), 100u);
    EXPECT_EQ(Thumbnail::sizeFor(3, 1, 15), 8u);
}

TEST(Thumbnail, FittingKeepsTheAspectRatioCentred)
{
    auto p = pattern(640, 480);
    // The 0xAA filling shows that Make itself clears the margins. The thumbnail only borrows this
    // buffer, so the vector must outlive it.
    std::vector<std::uint8_t> bits(Thumbnail::sizeFor(64, 64, 24), 0xAA);
    Thumbnail t(bits.data(), 64, 64, 24);
    EXPECT_FALSE(t.ownsBits());
    t.Make(*p, true, nullptr);
    // w = 64, h = 48, y0 = 8: rows 0-7 and 56-63 stay cleared.
    for (int y : { 0, 7, 56, 63 })
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(t.bits()[t.rowBytes() * y + 3 * x], 0) << y;
    // Red is 7 in every source pixel, so it marks drawn content even where blue and green are 0.
    EXPECT_EQ(t.bits()[t.rowBytes() * 8 + 2], 7) << "content starts at row 8";
    EXPECT_EQ(t.bits()[t.rowBytes() * 55 + 3 * 63 + 2], 7);
    // Nearest pixel: target (i, j) takes source (i x 640 / 64, j x 480 / 48).
    EXPECT_EQ(t.bits()[t.rowBytes() * (8 + 3) + 3 * 5], 50 % 256);
    // Row 11 is row 3 of the content, which takes source row 3 x 480 / 48 = 30; column 5 takes 5 x
    // 640 / 64 = 50.
    EXPECT_EQ(t.bits()[t.rowBytes() * (8 + 3) + 3 * 5 + 1], 30);
}

TEST(Thumbnail, BoxAveragingForLargePicturesIntoSixteenBits)
{
    // 200 x 200 into 64 x 64: r = 3, boxes of 2 x 2.
    auto p = pattern(200, 200);
    Thumbnail t;
    ASSERT_TRUE(t.Allocate(*p, 64, 64, 16));
    t.Make(*p, true, nullptr);
    // Target (10, 10) averages source x 31..32, y 31..32: blue 31.5 -> 31, green 31.
    EXPECT_EQ(pixel16(t, 10, 10), (7 / 8) << 10 | (31 / 8) << 5 | (31 / 8));

    // 1000 x 800 into 64 x 64 (r = 15): boxes of 6 x 6.
    auto big = pattern(1000, 800);
    Thumbnail u;
    ASSERT_TRUE(u.Allocate(*big, 64, 64, 16));
    // 64 x 800 / 1000 = 51.2, cut to 51.
    EXPECT_EQ(u.height(), 51);
    u.Make(*big, true, nullptr);
    // Target (1, 0): x = 15, boxes 15..20 -> blue mean 17; y 0..5 -> green mean 2.
    EXPECT_EQ(pixel16(u, 1, 0), (17 / 8) | (2 / 8) << 5);
}

TEST(Thumbnail, SmallPicturesUseTheNearestPixel)
{
    auto p = pattern(100, 100);
    Thumbnail t;
    ASSERT_TRUE(t.Allocate(*p, 64, 64, 16));
    t.Make(*p, true, nullptr);
    // (9, 9) takes source (14, 14).
    EXPECT_EQ(pixel16(t, 9, 9), (14 / 8) << 5 | (14 / 8));
}

TEST(Thumbnail, FifteenBitThumbnailsAreLeftCleared)
{
    auto p = pattern(200, 200);
    Thumbnail t;
    ASSERT_TRUE(t.Allocate(*p, 32, 32, 15));
    // No drawing is done at this depth, so the filling is needed to show that Make still clears
    // the buffer.
    std::fill(t.bits(), t.bits() + t.byteSize(), 0x55);
    t.Make(*p, true, nullptr);
    for (std::uint32_t i = 0; i < t.byteSize(); ++i)
        ASSERT_EQ(t.bits()[i], 0);
}

TEST(Thumbnail, EightBitThumbnailsUseTheCallersPalette)
{
    // Entries are given as blue, green, red, so entry 1 is the blue one and entry 2 the green one;
    // both carry the pattern's red of 7.
    RgbQuad colours[3] = { { 0, 0, 0, 0 }, { 60, 0, 7, 0 }, { 0, 60, 7, 0 } };
    Palette palette(colours, 3, false);
    auto p = pattern(64, 64);
    Thumbnail t;
    ASSERT_TRUE(t.Allocate(*p, 64, 64, 8));
    t.Make(*p, true, &palette);
    // This pixel is blue 2, green 60, red 7: only 2 away from entry 2, but 58 in blue and 60 in
    // green away from entry 1.
    EXPECT_EQ(t.bits()[t.rowBytes() * 60 + 2], 2) << "green 60: nearer to the green entry";
    EXPECT_EQ(t.bits()[60], 1) << "blue 60: nearer to the blue entry";

    // All 256 colours are the same black, so matching by colour could not single out 42; it can
    // only arrive as a copied index.
    RgbQuad grey[256] = {};
    DibImage indexed(nullptr, 4, 4, 8, grey);
    indexed.pixels()[0] = 42;
    Thumbnail u;
    ASSERT_TRUE(u.Allocate(indexed, 4, 4, 8));
    u.Make(indexed, true, nullptr);
    EXPECT_EQ(u.bits()[0], 42) << "indexes are copied";
}

TEST(Thumbnail, IndexedSourcesIntoSixteenBits)
{
    RgbQuad colours[16] = {};
    colours[1] = { 248, 0, 0, 0 };
    colours[9] = { 0, 0, 248, 0 };
    DibImage mono(nullptr, 8, 1, 1, colours);
    mono.pixels()[0] = 0x40; // pixel 1 set
    Thumbnail t;
    ASSERT_TRUE(t.Allocate(mono, 8, 1, 16));
    t.Make(mono, false, nullptr);
    EXPECT_EQ(pixel16(t, 0, 0), 0);
    // The leftmost pixel is the highest bit of the byte, so 0x40 sets the second one; its blue of
    // 248 / 8 gives 31 in the lowest bits.
    EXPECT_EQ(pixel16(t, 1, 0), 31);

    DibImage nibbles(nullptr, 2, 1, 4, colours);
    nibbles.pixels()[0] = 0x19;
    Thumbnail u;
    ASSERT_TRUE(u.Allocate(nibbles, 2, 1, 16));
    u.Make(nibbles, false, nullptr);
    EXPECT_EQ(pixel16(u, 0, 0), 31) << "high nibble first";
    // The low nibble is index 9, whose red of 248 becomes 31 in bits 10 to 14.
    EXPECT_EQ(pixel16(u, 1, 0), 31 << 10);
}

TEST(Thumbnail, TopDownSourcesStayUpright)
{
    auto bottomUp = pattern(4, 4);
    // The negative height asks for a picture stored from the top row down.
    DibImage topDown(nullptr, 4, -4, 24, nullptr);
    // The rows go over in reverse, so both pictures show the same image. Twelve bytes are a whole
    // row: 4 pixels of 3 bytes, with no padding.
    for (int y = 0; y < 4; ++y)
        std::memcpy(topDown.rowPointer(y), bottomUp->rowPointer(3 - y), 12);
    Thumbnail a, b;
    ASSERT_TRUE(a.Allocate(*bottomUp, 4, 4, 24));
    ASSERT_TRUE(b.Allocate(topDown, 4, 4, 24));
    a.Make(*bottomUp, true, nullptr);
    b.Make(topDown, true, nullptr);
    EXPECT_EQ(std::memcmp(a.bits(), b.bits(), a.byteSize()), 0);
}

TEST(Thumbnail, SeeThroughPartsAreLaidOnTheBackdrop)
{
    // Red pixels of four opacities: solid, half, clear (hiding magenta), and again solid.
    const std::uint8_t alphas[4] = { 255, 128, 0, 255 };
    auto withAlpha = std::make_unique<DibImage>(nullptr, 4, 1, 32, nullptr);
    for (int x = 0; x < 4; ++x) {
        std::uint8_t* px = withAlpha->rowPointer(0) + 4 * x;
        // The clear pixel gets blue 255 on top of its red, so a hidden colour that leaked into the
        // thumbnail would differ from the backdrop.
        px[0] = alphas[x] == 0 ? 255 : 0;
        px[1] = 0;
        px[2] = 255;
        px[3] = alphas[x];
    }
    // The fourth byte counts as opacity only once this flag is set.
    withAlpha->transparency().setHasAlpha(true);
    // An 8-bit picture whose index 2 (hiding magenta) is transparent.
    RgbQuad colours[256] = {};
    colours[1] = { 0, 0, 255, 0 };
    colours[2] = { 255, 0, 255, 0 };
    auto indexed = std::make_unique<DibImage>(nullptr, 4, 1, 8, colours);
    const std::uint8_t indexes[4] = { 1, 1, 2, 1 };
    std::copy(indexes, indexes + 4, indexed->rowPointer(0));
    indexed->transparency().setTransparentIndex(2);

    // Each channel is a multiple of 8, so it survives the cut to five bits: 192 / 8 = 24, and 24 x
    // 8 is 192 again.
    constexpr std::uint32_t kBackdrop = 0x4080C0; // red 64, green 128, blue 192
    // Spreads a 16-bit pixel back to red, green, blue in steps of 8, so a full 255 comes back as
    // 248.
    auto rgbOf = [](std::uint16_t v) {
        return std::array<int, 3> { static_cast<int>((v >> 10) & 31) * 8, static_cast<int>((v >> 5) & 31) * 8,
            static_cast<int>(v & 31) * 8 };
    };
    for (const DibImage* picture : { withAlpha.get(), indexed.get() }) {
        Thumbnail t;
        t.setBackdrop(kBackdrop);
        ASSERT_TRUE(t.Allocate(*picture, 4, 1, 16));
        t.Make(*picture, false, nullptr);
        EXPECT_EQ(rgbOf(pixel16(t, 0, 0)), (std::array<int, 3> { 248, 0, 0 }));
        EXPECT_EQ(rgbOf(pixel16(t, 2, 0)), (std::array<int, 3> { 64, 128, 192 })) << "clear: the backdrop";
        if (picture->transparency().hasAlpha()) {
            // Opacity 128 of 255 gives red 255 x 128 / 255 + 64 x 127 / 255 = 159.9. It has to be
            // rounded to 160 before the cut to five bits, since 159 would come back as 152.
            EXPECT_EQ(rgbOf(pixel16(t, 1, 0)), (std::array<int, 3> { 160, 64, 96 })) << "half: between";
        }
        // 24-bit thumbnails take the backdrop as well.
        Thumbnail wide;
        wide.setBackdrop(kBackdrop);
        ASSERT_TRUE(wide.Allocate(*picture, 4, 1, 24));
        wide.Scale(*picture, false, nullptr);
        // The third pixel starts at byte 2 x 3 = 6, in the order blue, green, red.
        EXPECT_EQ(wide.bits()[6], 192);
        EXPECT_EQ(wide.bits()[7], 128);
        EXPECT_EQ(wide.bits()[8], 64);
    }

    // Averaging a large picture lays each pixel on the backdrop before it is counted: a picture
    // all clear gives the backdrop, whatever colour it hides.
    auto clear = std::make_unique<DibImage>(nullptr, 64, 64, 32, nullptr);
    // Every pixel hides white, and the loop then sets just its opacity to 0, so white in the
    // result would mean that the hidden colour was averaged in.
    std::fill(clear->pixels(), clear->pixels() + clear->stride() * 64, std::uint8_t { 0xFF });
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            clear->rowPointer(y)[4 * x + 3] = 0;
    clear->transparency().setHasAlpha(true);
    Thumbnail small;
    small.setBackdrop(kBackdrop);
    ASSERT_TRUE(small.Allocate(*clear, 8, 8, 16));
    small.Make(*clear, true, nullptr);
    EXPECT_EQ(rgbOf(pixel16(small, 3, 3)), (std::array<int, 3> { 64, 128, 192 }));

    // Without transparency the fourth byte of 32-bit pixels is no opacity.
    clear->transparency().setHasAlpha(false);
    small.Make(*clear, true, nullptr);
    EXPECT_EQ(rgbOf(pixel16(small, 3, 3)), (std::array<int, 3> { 248, 248, 248 }));
}

TEST(Thumbnail, WriteBmpGivesAFileOthersOpen)
{
    auto p = pattern(640, 480);
    Thumbnail t;
    ASSERT_TRUE(t.Allocate(*p, 64, 64, 16));
    t.Make(*p, true, nullptr);
    auto path = scratchPath("thumb.bmp");
    ASSERT_TRUE(t.WriteBmp(path.string()));
    // The headers take 54 bytes, 16-bit pixels need no palette, and the pixels take 64 x 2 x 48 =
    // 6144.
    EXPECT_EQ(std::filesystem::file_size(path), 54u + 6144);

    FileDataStream in(path.string());
    DibImage back(&in);
    ASSERT_TRUE(back.isValid());
    EXPECT_EQ(back.bitCount(), 16);
    // The bytes can be compared without turning rows over, because the thumbnail holds its rows in
    // the order and padding of the file.
    EXPECT_EQ(std::memcmp(back.pixels(), t.bits(), t.byteSize()), 0);

    // netpbm's reader opens it and sees the same picture.
    std::string command = "bmptopnm " + path.string() + " 2>/dev/null | pamtopam";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::uint8_t> pam;
    // An int, because fgetc returns EOF outside the range of a byte; in a char, a pixel byte of
    // 0xFF could pass for the end.
    int c;
    while ((c = fgetc(pipe)) != EOF)
        pam.push_back(static_cast<std::uint8_t>(c));
    EXPECT_EQ(pclose(pipe), 0);
    auto pamPath = scratchPath("thumb.pam");
    writeBytes(pamPath, pam);
    Rgba independent = loadPam(pamPath);
    // The two readers may widen five bits differently: 31 can become 248 or 255, which is 7 apart
    // and within the limit.
    EXPECT_LE(maxDifference(independent, toRgba(back)), 8);

    Thumbnail indexed;
    ASSERT_TRUE(indexed.Allocate(*p, 8, 8, 8));
    // An 8-bit thumbnail holds indexes but not the colours they stand for, so it cannot be saved
    // by itself.
    EXPECT_FALSE(indexed.WriteBmp(scratchPath("indexed.bmp").string())) << "no palette to write";
    Thumbnail empty;
    EXPECT_FALSE(empty.WriteBmp(path.string()));
}

TEST(Thumbnail, EveryFixtureMakesAThumbnailThatReadsBackIdentical)
{
    const char* fixtures[] = { "png_rgb8.png", "png_palette4.png", "png_grey1.png", "jpeg_baseline.jpg",
        "gif_colours8.gif", "pcx_4bit_planes.pcx", "pcx_1bit.pcx", "tga_rgba32_rle.tga", "tiff_rgb_tiled.tif",
        "tiff_bw_miniswhite.tif", "bmp_16bit_565.bmp" };
    for (const char* name : fixtures) {
        FileDataStream in(dataPath(name).string());
        std::string ext = std::string(name).substr(std::string(name).rfind('.') + 1);
        std::unique_ptr<DibImage> picture;
        if (ext == "png")
            picture = std::make_unique<PngImage>(&in);
        else if (ext == "jpg")
            picture = std::make_unique<JpegImage>(&in, 24, nullptr);
        else if (ext == "gif")
            picture = std::make_unique<GifImage>(&in);
        else if (ext == "pcx")
            picture = std::make_unique<PcxImage>(&in);
        else if (ext == "tga")
            picture = std::make_unique<TgaImage>(&in);
        else if (ext == "tif")
            picture = std::make_unique<TiffImage>(&in);
        else
            picture = std::make_unique<DibImage>(&in);
        ASSERT_TRUE(picture->isValid()) << name;
        Thumbnail t;
        ASSERT_TRUE(t.Allocate(*picture, 24, 24, 16)) << name;
        // The sides are whole pixels of at most 24, so the proportions can only come close to
        // those of the picture.
        EXPECT_NEAR(static_cast<double>(t.width()) / t.height(), picture->aspect(), 0.1) << name;
        t.Make(*picture, true, nullptr);
        // A thumbnail left all zero would pass the round trip below as well, so some byte must
        // differ from 0 for that comparison to mean anything.
        int coloured = 0;
        for (std::uint32_t i = 0; i < t.byteSize(); ++i)
            coloured += t.bits()[i] != 0;
        EXPECT_GT(coloured, 0) << name;
        auto path = scratchPath(std::string(name) + ".bmp");
        ASSERT_TRUE(t.WriteBmp(path.string())) << name;
        FileDataStream back(path.string());
        DibImage read(&back);
        ASSERT_TRUE(read.isValid()) << name;
        EXPECT_EQ(read.width(), t.width());
        EXPECT_EQ(read.height(), t.height());
        EXPECT_EQ(std::memcmp(read.pixels(), t.bits(), t.byteSize()), 0) << name;
    }
}

} // namespace
} // namespace quarn
