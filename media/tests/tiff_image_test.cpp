#include "core/files/memory_data_stream.h"
#include "media/readers/tiff_image.h"
#include "picture_test_support.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <tiffio.h>

namespace quarn {
namespace {

using namespace testing_support;

std::unique_ptr<TiffImage> decode(const std::vector<std::uint8_t>& bytes)
{
    MemoryDataStream in(bytes);
    auto p = std::make_unique<TiffImage>(&in);
    EXPECT_FALSE(in.isOpen());
    return p;
}

// A little-endian TIFF of one-sample grey pixels: header, directory, then the strips.
struct TiffShape {
    std::uint32_t width = 3;
    std::uint32_t height = 4;
    int bits = 8;
    int photometric = 1;
    std::uint32_t rowsPerStrip = 0; // 0: no RowsPerStrip tag (one strip)
    std::int64_t dataBytes = -1; // -1: all rows
    bool packBits = false; // rows as PackBits literal runs (not re-stripped by the library)
};

std::vector<std::uint8_t> makeTiff(const TiffShape& s)
{
    const std::uint32_t pixelRowBytes = (s.width * static_cast<std::uint32_t>(s.bits) + 7) / 8;
    const std::uint32_t rowBytes = pixelRowBytes + (s.packBits ? 1 : 0);
    const std::uint32_t rps = s.rowsPerStrip ? s.rowsPerStrip : s.height;
    const std::uint32_t strips = s.height ? (s.height + rps - 1) / rps : 1;
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    };
    std::vector<Entry> entries = { { 256, 4, 1, s.width }, { 257, 4, 1, s.height },
        { 258, 3, 1, static_cast<std::uint32_t>(s.bits) }, { 259, 3, 1, s.packBits ? 32773u : 1u },
        { 262, 3, 1, static_cast<std::uint32_t>(s.photometric) }, { 273, 4, strips, 0 }, { 277, 3, 1, 1 } };
    if (s.rowsPerStrip)
        entries.push_back({ 278, 4, 1, s.rowsPerStrip });
    entries.push_back({ 279, 4, strips, 0 });
    const std::uint32_t directoryEnd = 8 + 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
    const std::uint32_t offsetsAt = directoryEnd, countsAt = directoryEnd + 4 * strips;
    const std::uint32_t dataAt = countsAt + 4 * strips;
    std::vector<std::uint8_t> b(dataAt);
    b[0] = b[1] = 'I';
    b[2] = 42;
    storeLe32(&b[4], 8);
    storeLe16(&b[8], static_cast<std::uint16_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        std::uint8_t* e = &b[10 + 12 * i];
        Entry en = entries[i];
        if (en.tag == 273)
            en.value = strips == 1 ? dataAt : offsetsAt;
        if (en.tag == 279)
            en.value = strips == 1 ? rowBytes * s.height : countsAt;
        storeLe16(e, en.tag);
        storeLe16(e + 2, en.type);
        storeLe32(e + 4, en.count);
        if (en.type == 3)
            storeLe16(e + 8, static_cast<std::uint16_t>(en.value));
        else
            storeLe32(e + 8, en.value);
    }
    for (std::uint32_t k = 0; k < strips; ++k) {
        std::uint32_t rows = std::min(rps, s.height - k * rps);
        storeLe32(&b[offsetsAt + 4 * k], dataAt + k * rps * rowBytes);
        storeLe32(&b[countsAt + 4 * k], rows * rowBytes);
    }
    std::int64_t total = s.dataBytes >= 0 ? s.dataBytes : static_cast<std::int64_t>(rowBytes) * s.height;
    for (std::int64_t i = 0, value = 10; i < total; ++i) {
        if (s.packBits && i % rowBytes == 0)
            b.push_back(static_cast<std::uint8_t>(pixelRowBytes - 1));
        else
            b.push_back(static_cast<std::uint8_t>(value++));
    }
    return b;
}

TEST(TiffImage, CheapestMethodThatCanReadTheFile)
{
    struct Case {
        const char* file;
        int method;
    } cases[] = {
        { "tiff_rgb_none.tif", 1 },
        { "tiff_rgb_strips_predictor.tif", 1 },
        { "tiff_rgb_planar.tif", 1 },
        { "tiff_palette8.tif", 1 },
        { "tiff_bw_miniswhite.tif", 1 },
        { "tiff_rgb_tiled.tif", 3 },
        { "tiff_rgb16.tif", 3 },
        { "tiff_rgb_jpeg.tif", 1 },
        { "tiff_rgba.tif", 1 },
    };
    for (const Case& c : cases) {
        auto p = decode(readBytes(dataPath(c.file)));
        ASSERT_TRUE(p->isValid()) << c.file;
        EXPECT_EQ(p->method(), c.method) << c.file;
    }
}

TEST(TiffImage, WithoutRowsPerStripTheOneStripHoldsEveryRow)
{
    // A single compressed strip without RowsPerStrip: the library's default (all 32 bits set)
    // means the whole picture.
    auto p = decode(makeTiff({ .packBits = true }));
    ASSERT_TRUE(p->isValid());
    EXPECT_EQ(p->method(), 1);
    EXPECT_EQ(p->rowPointer(3)[0], 10) << "first file row at the top";
    EXPECT_EQ(p->rowPointer(0)[2], 10 + 11);
}

TEST(TiffImage, WhiteIsZeroGetsTheInvertedRamp)
{
    auto p = decode(readBytes(dataPath("tiff_bw_miniswhite.tif")));
    ASSERT_TRUE(p->isValid());
    ASSERT_EQ(p->bitCount(), 1);
    EXPECT_EQ(p->colours()[0].red, 255);
    EXPECT_EQ(p->colours()[1].red, 0);
}

TEST(TiffImage, OneBitRowsAreWholeBytes)
{
    // 9 pixels wide: two bytes per file row, one strip per row.
    TiffShape shape { .width = 9, .height = 3, .bits = 1, .rowsPerStrip = 1 };
    auto p = decode(makeTiff(shape));
    ASSERT_TRUE(p->isValid());
    EXPECT_EQ(p->method(), 1);
    EXPECT_EQ(p->rowPointer(2)[0], 10);
    EXPECT_EQ(p->rowPointer(2)[1], 11);
    EXPECT_EQ(p->rowPointer(1)[0], 12) << "the second row starts two bytes on";
    EXPECT_EQ(p->rowPointer(0)[1], 15);
}

TEST(TiffImage, UnreadableStripsLeaveBlackRows)
{
    TiffShape shape { .width = 4, .height = 4, .rowsPerStrip = 1, .dataBytes = 6 };
    auto p = decode(makeTiff(shape));
    ASSERT_TRUE(p->isValid());
    EXPECT_EQ(p->rowPointer(3)[3], 13);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(p->rowPointer(y)[x], 0) << x << "," << y;
}

// Strips that cannot be read stay black, but a picture none of whose rows can be read (its
// strips, its scan lines and the library's conversion all fail) is no picture at all.
TEST(TiffImage, APictureWithoutAnyReadableRowIsInvalidNotBlack)
{
    for (const TiffShape& shape : { TiffShape { .width = 4, .height = 4, .rowsPerStrip = 1, .dataBytes = 0 },
             TiffShape { .width = 4, .height = 4, .dataBytes = 0, .packBits = true } }) {
        auto p = decode(makeTiff(shape));
        EXPECT_FALSE(p->isValid());
        EXPECT_EQ(p->failure().error, PictureError::kUnreadable);
        EXPECT_EQ(p->pixels(), nullptr);
    }
}

// Found by fuzzing: 1,600 bytes stating a 65317 x 5887 picture in one strip of 385 MB that is
// not there. The strip is not held whole (the scan lines are read instead), none can be read,
// and the library's conversion would need 24 bits: too large.
TEST(TiffImage, OneHugeStripWithoutDataIsRefusedWithoutHoldingTheStrip)
{
    auto p = decode(readBytes(findingPath("tiff_one_strip_of_385mb_without_data.tif")));
    EXPECT_FALSE(p->isValid());
    EXPECT_EQ(p->failure().error, PictureError::kTooLarge);
    EXPECT_EQ(p->failure().width, 65317);
    EXPECT_EQ(p->method(), 0);
}

// Found by fuzzing: 2.9 KB stating 1125 x 63510 pixels in three separate planes of one strip
// each, the second and third starting past the end of the file. Every method fails, as
// before, but the library's conversion is no longer set up (a 285 MB raster and three 71 MB
// strip buffers, zeroed) for a band whose planes are not there.
TEST(TiffImage, PlanesPastTheEndOfTheFileAreNotConverted)
{
    auto p = decode(readBytes(findingPath("tiff_planes_past_the_end_of_1125x63510.tif")));
    EXPECT_FALSE(p->isValid());
    EXPECT_EQ(p->failure().error, PictureError::kUnreadable);
    EXPECT_EQ(p->pixels(), nullptr);
    EXPECT_EQ(p->method(), 0);
}

// Found by fuzzing: 977 bytes claiming 12837 x 15127 RGB pixels in one LZW strip of 582 MB
// with 152 bytes of data. The strip is too large to read whole, its first scan line cannot be
// decoded, and the library's conversion could not hold the strip: the picture is refused,
// without its 582 MB of pixels or a raster of 776 MB set up and cleared on the way.
TEST(TiffImage, AHugeStripWithTooLittleDataIsRefusedWithoutTakingThePixels)
{
    auto p = decode(readBytes(findingPath("tiff_lzw_strip_of_12837x15127_in_977_bytes.tif")));
    EXPECT_FALSE(p->isValid());
    EXPECT_EQ(p->failure().error, PictureError::kUnreadable);
    EXPECT_EQ(p->pixels(), nullptr);
    EXPECT_EQ(p->method(), 0);
}

// 16-bit grey goes through the library's conversion, a band of a few strips at a time: once
// the data ends the bands past it stay blank, and the rows before are what the whole file gives.
TEST(TiffImage, BandsPastTheEndOfTheDataStayBlank)
{
    const TiffShape whole { .width = 20000, .height = 40, .bits = 16, .rowsPerStrip = 1 };
    TiffShape cut = whole;
    cut.dataBytes = 2 * 20000 * 7; // seven rows
    auto full = decode(makeTiff(whole));
    auto p = decode(makeTiff(cut));
    ASSERT_TRUE(full->isValid());
    ASSERT_TRUE(p->isValid());
    EXPECT_EQ(p->method(), 3);
    const size_t rowBytes = static_cast<size_t>(p->stride());
    // Rows count from the bottom; the file's first row is the last in memory. The conversion
    // takes three rows a band: the first two bands are whole.
    for (int y = 0; y < 40; ++y) {
        const std::uint8_t* row = p->rowPointer(39 - y);
        if (y < 6) {
            EXPECT_EQ(0, std::memcmp(row, full->rowPointer(39 - y), rowBytes)) << "row " << y;
        } else {
            const bool blank = std::all_of(row, row + rowBytes, [](std::uint8_t v) { return v == 0; });
            EXPECT_TRUE(blank) << "row " << y;
        }
    }
}

TEST(TiffImage, AlphaIsPremultipliedByTheLibrarysConversion)
{
    auto p = decode(readBytes(dataPath("tiff_rgba.tif")));
    ASSERT_TRUE(p->isValid());
    ASSERT_EQ(p->bitCount(), 24);
    Rgba reference = loadPam(dataPath("tiff_rgba.tif.ref.pam"));
    Rgba decoded = toRgba(*p);
    // The strip method keeps the colour as stored.
    for (int y = 0; y < reference.height; ++y)
        for (int x = 0; x < reference.width; ++x)
            ASSERT_EQ(std::memcmp(decoded.at(x, y), reference.at(x, y), 3), 0) << x << "," << y;
}

TEST(TiffImage, CmykIsConvertedByTheLibrary)
{
    auto path = scratchPath("cmyk.tif");
    TIFF* out = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(out, nullptr);
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, 2);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, 1);
    std::uint8_t row[8] = { 0, 0, 0, 0, 255, 0, 0, 0 };
    ASSERT_EQ(TIFFWriteScanline(out, row, 0, 0), 1);
    TIFFClose(out);

    auto p = decode(readBytes(path));
    ASSERT_TRUE(p->isValid());
    EXPECT_EQ(p->method(), 3);
    const std::uint8_t* px = p->rowPointer(0);
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[2], 255) << "no ink: white";
    EXPECT_EQ(px[3], 255) << "cyan: full blue";
    EXPECT_EQ(px[5], 0) << "cyan: no red";
}

TEST(TiffImage, YCbCrJpegIsConvertedByTheLibrary)
{
    auto path = scratchPath("ycbcr.tif");
    TIFF* out = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(out, nullptr);
    const int w = 32, h = 16;
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(out, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, 16);
    std::vector<std::uint8_t> row(3 * w);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            row[3 * x] = 200;
            row[3 * x + 1] = static_cast<std::uint8_t>(x * 4);
            row[3 * x + 2] = 40;
        }
        ASSERT_EQ(TIFFWriteScanline(out, row.data(), static_cast<std::uint32_t>(y), 0), 1);
    }
    TIFFClose(out);

    auto p = decode(readBytes(path));
    ASSERT_TRUE(p->isValid());
    EXPECT_EQ(p->method(), 3);
    const std::uint8_t* px = p->rowPointer(8) + 3 * 16;
    EXPECT_NEAR(px[2], 200, 8);
    EXPECT_NEAR(px[1], 64, 8);
    EXPECT_NEAR(px[0], 40, 8);
}

TEST(TiffImage, BadFilesAreInvalid)
{
    auto good = readBytes(dataPath("tiff_rgb_none.tif"));
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        { "empty", {} },
        { "header only", { 'I', 'I', 42, 0, 8, 0, 0, 0 } },
        { "directory past the end", { 'I', 'I', 42, 0, 0xFF, 0xFF, 0, 0 } },
        { "not a TIFF", std::vector<std::uint8_t>(300, 'x') },
        { "zero width", makeTiff({ .width = 0 }) },
        { "pixels past the limit", makeTiff({ .width = 100000, .height = 100000, .dataBytes = 16 }) },
    };
    for (auto& c : cases)
        EXPECT_FALSE(decode(c.bytes)->isValid()) << c.what;
}

} // namespace
} // namespace quarn
