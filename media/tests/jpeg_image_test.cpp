#include "core/files/memory_data_stream.h"
#include "exif_test_support.h"
#include "media/readers/decode_hints.h"
#include "media/readers/jpeg_image.h"
#include "media/readers/palette.h"
#include "picture_test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

namespace quarn {
namespace {

using namespace testing_support;

// A smooth 24-bit picture (smooth so that JPEG keeps it close).
std::unique_ptr<DibImage> gradient(int width, int height)
{
    auto p = std::make_unique<DibImage>(nullptr, width, height, 24, nullptr);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* px = p->rowPointer(y) + 3 * x;
            px[0] = static_cast<std::uint8_t>(x * 255 / width);
            px[1] = static_cast<std::uint8_t>(y * 255 / height);
            px[2] = 128;
        }
    return p;
}

std::vector<std::uint8_t> encode(const DibImage& picture, int quality = 90)
{
    MemoryDataStream out;
    JpegImage writer;
    writer.SetQuality(quality);
    EXPECT_TRUE(writer.Save(&out, &picture));
    EXPECT_FALSE(out.isOpen());
    return out.bytes();
}

// The offset of the first start-of-frame marker's height field.
size_t frameSizeOffset(const std::vector<std::uint8_t>& jpeg)
{
    for (size_t i = 2; i + 8 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2))
            return i + 5;
    return 0;
}

TEST(JpegImage, ReductionFollowsTheTargetSize)
{
    auto bytes = encode(*gradient(1000, 800), 50);
    struct Case {
        int targetWidth, targetHeight, width, height, denominator;
    } cases[] = {
        { 100, 100, 125, 100, 8 }, // 1000 / 100 = 10
        { 300, 300, 500, 400, 2 }, // 1000 / 300 = 3
        { 200, 300, 250, 200, 4 }, // 1000 / 200 = 5
        { 600, 600, 1000, 800, 1 },
        { -1, 100, 1000, 800, 1 }, // one side not given: no reduction
        { 100, 0, 1000, 800, 1 },
    };
    for (const Case& c : cases) {
        DecodeHintsScope hints(0, c.targetWidth, c.targetHeight);
        MemoryDataStream in(bytes);
        JpegImage p(&in, 24, nullptr);
        ASSERT_TRUE(p.isValid());
        EXPECT_EQ(p.width(), c.width) << c.targetWidth << "x" << c.targetHeight;
        EXPECT_EQ(p.height(), c.height);
        EXPECT_EQ(p.reduction(), c.denominator);
    }
}

TEST(JpegImage, AReducedDecodeKnowsThePicturesOwnSize)
{
    // Sides that are no multiple of the reduction: the reduced sides times it pass them by.
    struct Case {
        std::uint32_t orientation; // 0: no orientation tag
        int storedWidth, storedHeight;
        int fullWidth, fullHeight; // upright
    } cases[] = {
        { 0, 1500, 997, 1500, 997 }, { 1, 997, 1500, 997, 1500 },
        { 6, 997, 1500, 1500, 997 }, // stored on its side
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
            << c.storedWidth << "x" << c.storedHeight << " orientation " << c.orientation);
        auto bytes = encode(*gradient(c.storedWidth, c.storedHeight), 50);
        if (c.orientation != 0) {
            ExifShape tag;
            tag.orientation = c.orientation;
            bytes = withApp1(bytes, exifBlock(tag));
        }
        for (int target : { 100, 0 }) {
            DecodeHintsScope hints(0, target, target);
            MemoryDataStream in(bytes);
            JpegImage p(&in, 24, nullptr);
            ASSERT_TRUE(p.isValid());
            EXPECT_EQ(p.reduction(), target > 0 ? 8 : 1);
            EXPECT_EQ(p.fullWidth(), c.fullWidth);
            EXPECT_EQ(p.fullHeight(), c.fullHeight);
        }
    }
}

// A picture of four coloured quarters, given as top-left, top-right, bottom-left, bottom-right.
std::unique_ptr<DibImage> quarters(int width, int height, const char* colours)
{
    auto p = std::make_unique<DibImage>(nullptr, width, height, 24, nullptr);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const char c = colours[(y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1)];
            std::uint8_t* px = p->rowPointer(height - 1 - y) + 3 * x;
            px[0] = c == 'B' || c == 'W' ? 255 : 0;
            px[1] = c == 'G' || c == 'W' ? 255 : 0;
            px[2] = c == 'R' || c == 'W' ? 255 : 0;
        }
    return p;
}

// The colour letter of the middle of each quarter, top-left first; '?' for a colour that is none
// of red, green, blue and white.
std::string quarterColours(const DibImage& picture)
{
    const Rgba rgba = toRgba(picture);
    std::string seen;
    for (int q = 0; q < 4; ++q) {
        const std::uint8_t* px
            = rgba.at(rgba.width / 4 + (q % 2) * rgba.width / 2, rgba.height / 4 + (q / 2) * rgba.height / 2);
        const bool r = px[0] > 180, g = px[1] > 180, b = px[2] > 180;
        const bool dark = px[0] < 75 || px[1] < 75 || px[2] < 75;
        seen += r && g && b         ? 'W'
            : r && !g && !b && dark ? 'R'
            : g && !r && !b         ? 'G'
            : b && !r && !g         ? 'B'
                                    : '?';
    }
    return seen;
}

TEST(JpegImage, AnOrientationTagTurnsThePictureUpright)
{
    // The upright picture is 48 x 32: red, green over blue, white. Each file stores it turned the
    // other way and says so in its orientation tag.
    struct Case {
        std::uint32_t orientation;
        const char* stored;
    } cases[] = {
        { 1, "RGBW" },
        { 2, "GRWB" },
        { 3, "WBGR" },
        { 4, "BWRG" },
        { 5, "RBGW" },
        { 6, "GWRB" },
        { 7, "WGBR" },
        { 8, "BRWG" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "orientation " << c.orientation);
        const bool onItsSide = c.orientation >= 5;
        ExifShape tag;
        tag.orientation = c.orientation;
        tag.bigEndian = c.orientation % 2 == 0;
        const auto bytes = withApp1(
            encode(*quarters(onItsSide ? 32 : 48, onItsSide ? 48 : 32, c.stored), 95), exifBlock(tag));
        {
            MemoryDataStream in(bytes);
            std::string comment;
            JpegImage p(&in, 24, &comment);
            ASSERT_TRUE(p.isValid());
            EXPECT_EQ(p.width(), 48);
            EXPECT_EQ(p.height(), 32);
            EXPECT_EQ(quarterColours(p), "RGBW");
            EXPECT_EQ(comment, "Exif\r\nJFIF\r\n") << "the markers' text as before";
        }
        for (int depth : { 8, 16, 32 }) {
            MemoryDataStream in(bytes);
            JpegImage p(&in, depth, nullptr);
            ASSERT_TRUE(p.isValid());
            EXPECT_EQ(p.bitCount(), depth);
            EXPECT_EQ(quarterColours(p), "RGBW") << depth << " bits";
        }
        // A reduced decode takes the target as the upright picture's size: 48 / 24 halves it,
        // where the stored width of a picture on its side (32 / 24) would not.
        DecodeHintsScope hints(0, 24, 32);
        MemoryDataStream in(bytes);
        JpegImage small(&in, 24, nullptr);
        ASSERT_TRUE(small.isValid());
        EXPECT_EQ(small.reduction(), 2);
        EXPECT_EQ(small.width(), 24);
        EXPECT_EQ(small.height(), 16);
        EXPECT_EQ(quarterColours(small), "RGBW");
    }
}

TEST(JpegImage, ABrokenExifBlockLeavesThePictureAsStored)
{
    ExifShape tag;
    tag.orientation = 6;
    std::vector<std::uint8_t> block = exifBlock(tag);
    block[13] = 0x7F; // the directory lies past the block's end
    const auto bytes = withApp1(encode(*quarters(48, 32, "RGBW"), 95), block);
    MemoryDataStream in(bytes);
    JpegImage p(&in, 24, nullptr);
    ASSERT_TRUE(p.isValid());
    EXPECT_EQ(p.width(), 48);
    EXPECT_EQ(quarterColours(p), "RGBW");

    // Only the first Exif block counts; a later one (here saying "upside down") is not read.
    ExifShape upright, upsideDown;
    upsideDown.orientation = 3;
    const auto twice = withApp1(
        withApp1(encode(*quarters(48, 32, "RGBW"), 95), exifBlock(upsideDown)), exifBlock(upright));
    MemoryDataStream again(twice);
    JpegImage q(&again, 24, nullptr);
    ASSERT_TRUE(q.isValid());
    EXPECT_EQ(quarterColours(q), "RGBW");
}

TEST(JpegImage, ReducedDecodesMatchTheLibrarysOwnScaling)
{
    for (int s : { 2, 4, 8 }) {
        Rgba reference = loadPam(dataPath("jpeg_baseline.jpg.scale" + std::to_string(s) + ".ref.pam"));
        DecodeHintsScope hints(2, reference.width, reference.height);
        FileDataStream in(dataPath("jpeg_baseline.jpg").string());
        JpegImage p(&in, 24, nullptr);
        ASSERT_TRUE(p.isValid());
        EXPECT_EQ(p.reduction(), s);
        std::string where;
        EXPECT_LE(maxDifference(toRgba(p), reference, &where), 1) << s << ": " << where;
    }
}

// A progressive picture reduced to 1/8 for a thumbnail is put out from its first (DC) scans:
// at full chroma within a few levels of the whole decode (the first scan leaves out the lowest
// bit of each DC, about half a level of each of Y, Cb and Cr), and the same from a file cut
// after those scans. Subsampled chroma comes from its DC too (its blocks cover two samples of
// the reduced picture each way): what the library makes of the first scan alone, read whole.
TEST(JpegImage, AProgressiveThumbnailComesFromItsFirstScans)
{
    auto decodeAt = [](const std::vector<std::uint8_t>& data, int quality) {
        DecodeHintsScope hints(quality, 8, 8);
        MemoryDataStream in(data);
        auto p = std::make_unique<JpegImage>(&in, 24, nullptr);
        EXPECT_FALSE(in.isOpen());
        return p;
    };
    // The file up to its second start-of-scan marker: the first (DC) scan only.
    auto firstScan = [](const std::vector<std::uint8_t>& bytes) {
        size_t second = 0;
        for (size_t i = 2, seen = 0; i + 1 < bytes.size() && second == 0; ++i)
            if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA && ++seen == 2)
                second = i;
        EXPECT_GT(second, 0u);
        return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(second));
    };

    const std::vector<std::uint8_t> full = readBytes(dataPath("jpeg_progressive_444.jpg"));
    auto whole = decodeAt(full, 2);
    auto quick = decodeAt(full, 0);
    ASSERT_TRUE(whole->isValid());
    ASSERT_TRUE(quick->isValid());
    EXPECT_EQ(quick->reduction(), 8);
    EXPECT_EQ(quick->width(), 12);
    EXPECT_LE(maxDifference(toRgba(*quick), toRgba(*whole)), 3);
    auto cut = decodeAt(firstScan(full), 0);
    ASSERT_TRUE(cut->isValid());
    EXPECT_EQ(maxDifference(toRgba(*cut), toRgba(*quick)), 0);

    const std::vector<std::uint8_t> subsampled = readBytes(dataPath("jpeg_progressive.jpg"));
    auto subsampledQuick = decodeAt(subsampled, 0);
    ASSERT_TRUE(subsampledQuick->isValid());
    EXPECT_EQ(subsampledQuick->reduction(), 8);
    EXPECT_EQ(maxDifference(toRgba(*decodeAt(firstScan(subsampled), 0)), toRgba(*subsampledQuick)), 0);
    EXPECT_EQ(maxDifference(toRgba(*decodeAt(firstScan(subsampled), 2)), toRgba(*subsampledQuick)), 0);
}

// A progressive JPEG written by the library's own simple progression (the first scan carries
// every component's DC): a busy picture of its own (colour edges and noise, so every block has
// coefficients of all kinds), in colour with the luma sampled hs x vs times the chroma, or grey;
// with a restart marker every `restart` rows of blocks when not 0.
std::vector<std::uint8_t> encodeProgressive(int width, int height, bool grey, int hs, int vs, int restart)
{
    jpeg_compress_struct c {};
    jpeg_error_mgr errors {};
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char* data = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &data, &size);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = grey ? 1 : 3;
    c.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    if (!grey) {
        c.comp_info[0].h_samp_factor = hs;
        c.comp_info[0].v_samp_factor = vs;
    }
    c.restart_in_rows = restart;
    jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(static_cast<size_t>(width) * static_cast<size_t>(c.input_components));
    std::uint32_t noise = 12345;
    while (c.next_scanline < c.image_height) {
        const int y = static_cast<int>(c.next_scanline);
        for (int x = 0; x < width; ++x) {
            noise = noise * 1103515245u + 12345u;
            const int n = static_cast<int>((noise >> 16) % 41) - 20;
            const int tile = ((x / 37) + (y / 23)) % 3;
            for (int k = 0; k < c.input_components; ++k) {
                const int base = tile == k ? 220 : (x * 255 / width + k * 60) % 256;
                row[static_cast<size_t>(x * c.input_components + k)]
                    = static_cast<JSAMPLE>(std::clamp(base + n, 0, 255));
            }
        }
        JSAMPROW rows[1] = { row.data() };
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<std::uint8_t> bytes(data, data + size);
    std::free(data);
    return bytes;
}

// The picture reduced by n each way, each pixel the mean of the n x n it stands for (as a
// thumbnail is made).
Rgba boxed(const Rgba& picture, int n)
{
    Rgba out;
    out.width = picture.width / n;
    out.height = picture.height / n;
    out.pixels.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 4, 0);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                for (int j = 0; j < n; ++j)
                    for (int i = 0; i < n; ++i)
                        sum += picture.at(x * n + i, y * n + j)[c];
                out.pixels[(static_cast<size_t>(y) * out.width + x) * 4 + c]
                    = static_cast<std::uint8_t>((sum + n * n / 2) / (n * n));
            }
    return out;
}

// The file up to its second start-of-scan marker: the first scan only.
std::vector<std::uint8_t> firstScanOf(const std::vector<std::uint8_t>& bytes)
{
    for (size_t i = 2, seen = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA && ++seen == 2)
            return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(i));
    ADD_FAILURE() << "no second scan";
    return bytes;
}

// A thumbnail of a progressive picture is put out row by row while its first scan is read: it is
// exactly what the library makes of that scan alone, read whole (the file cut after it, decoded
// at a quality that reads every scan), for every sampling, sizes that fill no whole row of
// blocks, restart markers, and a first scan whose data ends halfway (the rows past its end
// blank, as the library leaves them, not those of an earlier row).
TEST(JpegImage, AProgressiveThumbnailIsWhatItsFirstScanAloneGives)
{
    struct Case {
        const char* what;
        int width, height;
        bool grey;
        int hs, vs;
        int restart;
        bool cutHalfway;
    } cases[] = {
        { "4:2:0", 1001, 777, false, 2, 2, 0, false },
        { "4:2:2", 640, 487, false, 2, 1, 0, false },
        { "4:4:4", 523, 611, false, 1, 1, 0, false },
        { "grey", 800, 601, true, 1, 1, 0, false },
        { "4:2:0 with restarts", 1001, 777, false, 2, 2, 2, false },
        { "4:2:0, first scan cut halfway", 1001, 777, false, 2, 2, 0, true },
        { "4:4:4, first scan cut halfway", 523, 611, false, 1, 1, 0, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint8_t> whole
            = encodeProgressive(c.width, c.height, c.grey, c.hs, c.vs, c.restart);
        std::vector<std::uint8_t> first = firstScanOf(whole);
        std::vector<std::uint8_t> read = whole;
        if (c.cutHalfway) {
            first.resize(first.size() - (first.size() - 700) / 2);
            read = first;
        }
        auto decodeAt = [&](const std::vector<std::uint8_t>& bytes, int quality) {
            DecodeHintsScope hints(quality, c.width / 10, c.height / 10);
            MemoryDataStream in(bytes);
            return std::make_unique<JpegImage>(&in, 24, nullptr);
        };
        auto quick = decodeAt(read, 0);
        auto reference = decodeAt(first, 2);
        ASSERT_TRUE(quick->isValid());
        ASSERT_TRUE(reference->isValid());
        EXPECT_EQ(quick->reduction(), 8);
        EXPECT_EQ(quick->width(), (c.width + 7) / 8);
        EXPECT_EQ(quick->height(), (c.height + 7) / 8);
        std::string where;
        EXPECT_EQ(maxDifference(toRgba(*quick), toRgba(*reference), &where), 0) << where;
        if (!c.cutHalfway) {
            const Rgba all = toRgba(*decodeAt(whole, 2));
            EXPECT_LT(meanDifference(boxed(toRgba(*quick), 4), boxed(all, 4)), 2.0)
                << "as a thumbnail a quarter of its size, close to the whole picture";
        }
    }
}

// A progressive thumbnail holds a few rows of coefficients, not the whole picture's: a header
// claiming 65,000 rows (a buffer of 37 MB) over data for a few costs next to nothing.
TEST(JpegImage, AProgressiveThumbnailHoldsAFewRowsOfCoefficients)
{
    std::vector<std::uint8_t> bytes = readBytes(dataPath("jpeg_progressive_444.jpg"));
    const size_t sof = frameSizeOffset(bytes);
    ASSERT_GT(sof, 0u);
    bytes[sof] = 65000 >> 8;
    bytes[sof + 1] = 65000 & 0xFF;
    const double before = peakResidentMegabytes();
    DecodeHintsScope hints(0, 12, 8);
    MemoryDataStream in(bytes);
    JpegImage p(&in, 24, nullptr);
    ASSERT_TRUE(p.isValid());
    EXPECT_EQ(p.reduction(), 8);
    EXPECT_EQ(p.height(), 65000 / 8);
    EXPECT_LT(peakResidentMegabytes() - before, 12.0);
}

TEST(JpegImage, OutputDepths)
{
    MemoryDataStream in24(readBytes(dataPath("jpeg_baseline.jpg")));
    JpegImage full(&in24, 24, nullptr);
    ASSERT_TRUE(full.isValid());
    Rgba reference = toRgba(full);

    MemoryDataStream in32(readBytes(dataPath("jpeg_baseline.jpg")));
    JpegImage wide(&in32, 32, nullptr);
    ASSERT_EQ(wide.bitCount(), 32);
    EXPECT_EQ(maxDifference(toRgba(wide), reference), 0);
    EXPECT_EQ(wide.rowPointer(0)[3], 0) << "the fourth byte is 0";

    MemoryDataStream in16(readBytes(dataPath("jpeg_baseline.jpg")));
    JpegImage packed(&in16, 16, nullptr);
    ASSERT_EQ(packed.bitCount(), 16);
    EXPECT_LE(maxDifference(toRgba(packed), reference), 8) << "5 bits per colour";

    MemoryDataStream in8(readBytes(dataPath("jpeg_baseline.jpg")));
    JpegImage indexed(&in8, 8, nullptr);
    ASSERT_TRUE(indexed.isValid());
    ASSERT_EQ(indexed.bitCount(), 8);
    EXPECT_GE(indexed.colourCount(), 2);
    EXPECT_LE(indexed.colourCount(), 240);
    EXPECT_EQ(indexed.infoHeader().clrUsed, static_cast<std::uint32_t>(indexed.colourCount()));
    ASSERT_NE(indexed.palette(), nullptr);
    double mean = meanDifference(toRgba(indexed), reference);
    EXPECT_GE(mean, 0);
    EXPECT_LE(mean, 12) << "quantised and dithered, but the same picture";
}

TEST(JpegImage, GreyPictureExpandsToEqualComponents)
{
    MemoryDataStream in(readBytes(dataPath("jpeg_grey.jpg")));
    JpegImage p(&in, 24, nullptr);
    ASSERT_TRUE(p.isValid());
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x) {
            const std::uint8_t* px = p.rowPointer(y) + 3 * x;
            ASSERT_EQ(px[0], px[1]);
            ASSERT_EQ(px[1], px[2]);
        }
}

TEST(JpegImage, CommentTextCollectsPrintableMarkerText)
{
    std::string comment = "stale";
    FileDataStream in(dataPath("jpeg_comment.jpg").string());
    JpegImage p(&in, 24, &comment);
    ASSERT_TRUE(p.isValid());
    EXPECT_EQ(comment, "JFIF\r\nHarbour at dawn\r\n");

    // Without any printable marker text the comment is empty, not missing.
    auto bytes = readBytes(dataPath("jpeg_baseline.jpg"));
    ASSERT_EQ(bytes[2], 0xFF);
    ASSERT_EQ(bytes[3], 0xE0);
    size_t app0 = 4 + ((bytes[4] << 8) | bytes[5]);
    bytes.erase(bytes.begin() + 2, bytes.begin() + static_cast<long>(app0));
    MemoryDataStream bare(bytes);
    comment = "stale";
    JpegImage q(&bare, 24, &comment);
    ASSERT_TRUE(q.isValid());
    EXPECT_EQ(comment, "");
}

TEST(JpegImage, DataBehindAForeignHeaderIsFound)
{
    auto bytes = readBytes(dataPath("jpeg_baseline.jpg"));
    bytes.insert(bytes.begin(), 128, 'h');
    MemoryDataStream in(bytes);
    JpegImage p(&in, 24, nullptr);
    EXPECT_TRUE(p.isValid());
    EXPECT_EQ(p.width(), 96);
}

TEST(JpegImage, DataEndingEarlyStillGivesAPicture)
{
    auto bytes = readBytes(dataPath("jpeg_baseline.jpg"));
    bytes.resize(bytes.size() * 2 / 3);
    MemoryDataStream in(bytes);
    JpegImage p(&in, 24, nullptr);
    EXPECT_TRUE(p.isValid());
    EXPECT_EQ(p.width(), 96);
    EXPECT_EQ(p.height(), 64);
}

// A picture whose data ends before its last row is told apart from a whole one, at full size and
// reduced for a thumbnail alike.
TEST(JpegImage, APictureCutShortIsToldFromAWholeOne)
{
    const auto whole = readBytes(dataPath("jpeg_baseline.jpg"));
    const struct {
        const char* what;
        size_t keep; // bytes kept of the file
        bool cutShort;
    } cases[] = {
        { "whole", whole.size(), false },
        { "two thirds", whole.size() * 2 / 3, true },
        { "half", whole.size() / 2, true },
    };
    for (const auto& c : cases)
        for (int target : { -1, 16 }) {
            DecodeHintsScope hints(target < 0 ? 2 : 0, target, target);
            std::vector<std::uint8_t> bytes(
                whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.keep));
            MemoryDataStream in(bytes);
            JpegImage p(&in, 24, nullptr);
            ASSERT_TRUE(p.isValid()) << c.what;
            EXPECT_EQ(p.cutShort(), c.cutShort) << c.what << " target " << target;
        }
}

// A flat picture (a blank page, a white square) is whole although its entropy data is so short
// that the library reads up to the end marker while still decoding an early row of blocks: it is
// not told cut short (an import used to call such a file damaged), and every row keeps its colour.
TEST(JpegImage, AWholeFlatPictureIsNotToldCutShort)
{
    const struct {
        int width, height;
        int components;
        int value;
    } cases[] = {
        { 50, 50, 1, 255 }, // a white square, grey
        { 8, 80, 1, 255 }, // one block wide, ten rows of blocks
        { 64, 64, 1, 0 },
        { 50, 50, 3, 255 },
        { 16, 160, 3, 128 },
    };
    for (const auto& c : cases)
        for (const bool optimized : { false, true }) {
            jpeg_compress_struct compressor {};
            jpeg_error_mgr errors {};
            compressor.err = jpeg_std_error(&errors);
            jpeg_create_compress(&compressor);
            unsigned char* data = nullptr;
            unsigned long size = 0;
            jpeg_mem_dest(&compressor, &data, &size);
            compressor.image_width = static_cast<JDIMENSION>(c.width);
            compressor.image_height = static_cast<JDIMENSION>(c.height);
            compressor.input_components = c.components;
            compressor.in_color_space = c.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
            jpeg_set_defaults(&compressor);
            jpeg_set_quality(&compressor, 92, TRUE);
            compressor.optimize_coding = optimized ? TRUE : FALSE; // the tables of a picture editor
            jpeg_start_compress(&compressor, TRUE);
            std::vector<JSAMPLE> row(
                static_cast<size_t>(c.width * c.components), static_cast<JSAMPLE>(c.value));
            while (compressor.next_scanline < compressor.image_height) {
                JSAMPROW rows[] = { row.data() };
                jpeg_write_scanlines(&compressor, rows, 1);
            }
            jpeg_finish_compress(&compressor);
            jpeg_destroy_compress(&compressor);
            std::vector<std::uint8_t> bytes(data, data + size);
            std::free(data);
            const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " of "
                + std::to_string(c.components) + (optimized ? " optimised" : "") + " ("
                + std::to_string(bytes.size()) + " bytes)";
            for (int target : { -1, 16 }) {
                DecodeHintsScope hints(target < 0 ? 2 : 0, target, target);
                MemoryDataStream in(bytes);
                JpegImage p(&in, 24, nullptr);
                ASSERT_TRUE(p.isValid()) << what;
                EXPECT_FALSE(p.cutShort()) << what << " target " << target;
                if (target < 0) {
                    EXPECT_NEAR(p.rowPointer(0)[0], c.value, 2) << what << ": the last row keeps its colour";
                }
            }
        }
}

// A picture of one scan whose data ends long before its last row keeps the rows decoded and
// leaves the rest blank, instead of having the library make up every further row: a frame
// header claiming 16000 x 16000 pixels with a few hundred bytes of data costs little.
TEST(JpegImage, AFewBytesClaimingAHugePictureStopAtTheEndOfTheData)
{
    std::vector<std::uint8_t> bytes = readBytes(dataPath("jpeg_baseline.jpg"));
    const size_t sof = frameSizeOffset(bytes);
    ASSERT_GT(sof, 0u);
    for (size_t at : { sof, sof + 2 }) {
        bytes[at] = 16000 >> 8;
        bytes[at + 1] = 16000 & 0xFF;
    }
    bytes.resize(bytes.size() / 2);
    // Cut by the end of the file, and (found by fuzzing) by an end marker inside the scan with
    // bytes after it, so the file does not run out.
    auto marked = bytes;
    const std::uint8_t end[] = { 0xFF, 0xD9 };
    marked.insert(marked.end(), end, end + 2);
    marked.resize(marked.size() + 4000, 0);
    for (const auto* cut : { &bytes, &marked }) {
        const double before = peakResidentMegabytes();
        MemoryDataStream in(*cut);
        JpegImage p(&in, 24, nullptr);
        ASSERT_TRUE(p.isValid());
        EXPECT_EQ(p.width(), 16000);
        EXPECT_EQ(p.height(), 16000);
        EXPECT_EQ(p.rowPointer(0)[3 * 15999], 0) << "the last rows stay blank";
        EXPECT_EQ(p.rowPointer(16000 - 200)[3 * 100], 0) << "rows past the data stay blank";
        EXPECT_LT(peakResidentMegabytes() - before, 256.0);
    }
}

// Found by fuzzing: 3 KB claiming 65317 x 229 pixels in three scans, which the library would
// buffer and decode whole. Its data can reach only the first four rows of 16-pixel blocks of
// any scan (at least two bits a block): the picture keeps its size, the rows past one more row
// of blocks stay blank, and the rows the data reaches are those of the same data ended by an
// end marker and padding (long enough for every row, so nothing is cut).
TEST(JpegImage, AManyScanPictureLongerThanItsDataLeavesTheRestBlank)
{
    const auto bytes = readBytes(findingPath("jpeg_three_scans_of_65317x229_in_3kb.jpg"));
    auto padded = bytes;
    padded.push_back(0xFF);
    padded.push_back(0xD9);
    padded.resize(padded.size() + 20000, 0);
    const auto blank = [](const std::uint8_t* row, size_t n) {
        return std::all_of(row, row + n, [](std::uint8_t v) { return v == 0; });
    };
    for (int quality : { 0, 2 }) {
        DecodeHintsScope hints(quality, quality == 0 ? 64 : -1, quality == 0 ? 64 : -1);
        MemoryDataStream in(bytes), whole(padded);
        JpegImage p(&in, 24, nullptr);
        JpegImage full(&whole, 24, nullptr);
        ASSERT_TRUE(p.isValid()) << quality;
        ASSERT_TRUE(full.isValid()) << quality;
        const int scale = quality == 0 ? 8 : 1;
        ASSERT_EQ(p.width(), (65317 + scale - 1) / scale);
        ASSERT_EQ(p.height(), (229 + scale - 1) / scale);
        ASSERT_EQ(full.height(), p.height());
        const size_t rowBytes = static_cast<size_t>(p.stride());
        for (int y = 0; y < p.height(); ++y) {
            const std::uint8_t* row = p.rowPointer(p.height() - 1 - y);
            const std::uint8_t* reference = full.rowPointer(p.height() - 1 - y);
            if (y < 4 * 16 / scale) {
                ASSERT_EQ(0, std::memcmp(row, reference, rowBytes)) << "row " << y << " quality " << quality;
            } else if (y >= 5 * 16 / scale) {
                ASSERT_TRUE(blank(row, rowBytes)) << "row " << y << " quality " << quality;
                ASSERT_FALSE(blank(reference, rowBytes))
                    << "made up from nothing in the padded file: row " << y;
            }
        }
    }
}

TEST(JpegImage, BadInputGivesAnInvalidPicture)
{
    auto good = readBytes(dataPath("jpeg_baseline.jpg"));
    auto huge = good;
    size_t at = frameSizeOffset(huge);
    ASSERT_NE(at, 0u);
    huge[at] = huge[at + 1] = huge[at + 2] = huge[at + 3] = 0xEA; // 60138 x 60138
    auto zeroWidth = good;
    zeroWidth[at + 2] = zeroWidth[at + 3] = 0;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        { "empty", {} },
        { "only the start marker", { 0xFF, 0xD8 } },
        { "not a JPEG", std::vector<std::uint8_t>(500, 'x') },
        { "header only", std::vector<std::uint8_t>(good.begin(), good.begin() + 100) },
        { "pixels past the limit", huge },
        { "zero width", zeroWidth },
    };
    for (auto& c : cases) {
        MemoryDataStream in(c.bytes);
        std::string comment;
        JpegImage p(&in, 24, &comment);
        EXPECT_FALSE(p.isValid()) << c.what;
        EXPECT_FALSE(in.isOpen()) << c.what;
    }
    // Thumbnail hints make the same huge picture small enough.
    DecodeHintsScope hints(0, 64, 64);
    MemoryDataStream in(huge);
    JpegImage reduced(&in, 24, nullptr);
    EXPECT_EQ(reduced.reduction(), 8);
}

// A frame header claiming 65000 x 65000 pixels (12.7 GB at 24 bits) is refused before the
// library allocates anything, as too large and with its size.
TEST(JpegImage, APictureLargerThanTheLimitIsTooLarge)
{
    std::vector<std::uint8_t> bytes = readBytes(dataPath("jpeg_baseline.jpg"));
    size_t sof = 2;
    while (sof + 9 < bytes.size() && !(bytes[sof] == 0xFF && bytes[sof + 1] == 0xC0))
        ++sof;
    ASSERT_LT(sof + 9, bytes.size());
    for (size_t at : { sof + 5, sof + 7 }) {
        bytes[at] = 65000 >> 8;
        bytes[at + 1] = 65000 & 0xFF;
    }
    MemoryDataStream in(bytes);
    JpegImage p(&in, 24, nullptr);
    EXPECT_FALSE(p.isValid());
    EXPECT_EQ(p.failure().error, PictureError::kTooLarge);
    EXPECT_EQ(p.failure().width, 65000);
    EXPECT_EQ(p.failure().height, 65000);
}

TEST(JpegImage, SaveWritesEveryDepthThroughItsColours)
{
    auto source = gradient(40, 30);
    Rgba original = toRgba(*source);

    RgbQuad grey[256];
    for (int i = 0; i < 256; ++i)
        grey[i] = RgbQuad { static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i),
            static_cast<std::uint8_t>(i), 0 };
    DibImage indexed(nullptr, 40, 30, 8, grey);
    DibImage sixteen(nullptr, 40, 30, 16, nullptr);
    DibImage thirtyTwo(nullptr, 40, 30, 32, nullptr);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            indexed.rowPointer(y)[x] = static_cast<std::uint8_t>(x * 6);
            storeLe16(
                sixteen.rowPointer(y) + 2 * x, static_cast<std::uint16_t>((x / 2) << 10 | (y / 2) << 5 | 15));
            std::memcpy(thirtyTwo.rowPointer(y) + 4 * x, source->rowPointer(y) + 3 * x, 3);
        }
    const DibImage* pictures[] = { source.get(), &indexed, &sixteen, &thirtyTwo };
    for (const DibImage* picture : pictures) {
        MemoryDataStream in(encode(*picture, 95));
        JpegImage back(&in, 24, nullptr);
        ASSERT_TRUE(back.isValid()) << picture->bitCount();
        EXPECT_EQ(back.width(), 40);
        EXPECT_EQ(back.height(), 30);
        EXPECT_LE(maxDifference(toRgba(back), toRgba(*picture)), 24) << picture->bitCount();
    }
}

TEST(JpegImage, QualitySettingChangesTheSize)
{
    auto source = gradient(120, 90);
    EXPECT_LT(encode(*source, 10).size(), encode(*source, 95).size());
    JpegImage defaults;
    EXPECT_EQ(defaults.quality(), -1);
}

TEST(JpegImage, FailedWritesAreReported)
{
    class RefusingStream : public MemoryDataStream {
    public:
        std::int64_t write(const void*, std::int64_t) override { return 0; }
    } out;
    auto source = gradient(200, 200);
    JpegImage writer;
    EXPECT_FALSE(writer.Save(&out, source.get()));
    EXPECT_FALSE(out.isOpen());
    EXPECT_FALSE(writer.Save(&out, nullptr)) << "an empty picture has nothing to write";
}

} // namespace
} // namespace quarn
