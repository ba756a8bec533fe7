// Every reader decodes the fixtures made by independent encoders, and its pixels equal the
// independent decoder's (exactly for lossless formats, within the codec's rounding for JPEG).
// Each fixture is read from a disk file and from memory through the same stream callbacks.
#include "catalogue/media_type.h"
#include "core/files/file_data_stream.h"
#include "core/files/memory_data_stream.h"
#include "media/readers/decode_budget.h"
#include "media/readers/decode_hints.h"
#include "media/readers/gif_image.h"
#include "media/readers/jpeg_image.h"
#include "media/readers/pcx_image.h"
#include "media/readers/picture_readers.h"
#include "media/readers/png_image.h"
#include "media/readers/tga_image.h"
#include "media/readers/tiff_image.h"
#include "picture_test_support.h"

#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>

namespace quarn {
namespace {

using namespace testing_support;

std::unique_ptr<DibImage> readPicture(const std::string& name, DataStream* stream)
{
    std::string ext = name.substr(name.rfind('.') + 1);
    if (ext == "png")
        return std::make_unique<PngImage>(stream);
    if (ext == "jpg")
        return std::make_unique<JpegImage>(stream, 24, nullptr);
    if (ext == "gif")
        return std::make_unique<GifImage>(stream);
    if (ext == "pcx")
        return std::make_unique<PcxImage>(stream);
    if (ext == "tga")
        return std::make_unique<TgaImage>(stream);
    if (ext == "tif")
        return std::make_unique<TiffImage>(stream);
    return std::make_unique<DibImage>(stream);
}

struct Fixture {
    const char* file;
    int bits; // depth of the decoded picture
    int tolerance; // largest difference of a sample from the reference
    bool alpha; // compare the fourth byte of 32-bit pixels as alpha
};

void PrintTo(const Fixture& f, std::ostream* os)
{
    *os << f.file;
}

class ReaderMatchesIndependentDecoder : public ::testing::TestWithParam<Fixture> { };

TEST_P(ReaderMatchesIndependentDecoder, FromFileAndFromMemory)
{
    const Fixture& f = GetParam();
    Rgba reference = loadPam(dataPath(std::string(f.file) + ".ref.pam"));
    ASSERT_GT(reference.width, 0) << "reference missing; run media/tests/data/make_fixtures.sh";

    FileDataStream file(dataPath(f.file).string());
    auto fromFile = readPicture(f.file, &file);
    ASSERT_TRUE(fromFile->isValid());
    EXPECT_FALSE(file.isOpen()) << "the reader closes its stream";
    EXPECT_EQ(fromFile->bitCount(), f.bits);
    EXPECT_EQ(fromFile->width(), reference.width);
    EXPECT_EQ(fromFile->height(), reference.height);
    EXPECT_DOUBLE_EQ(fromFile->aspect(), static_cast<double>(reference.width) / reference.height);
    EXPECT_EQ(fromFile->stride() % 4, 0);
    EXPECT_EQ(fromFile->infoHeader().sizeImage,
        static_cast<std::uint32_t>(fromFile->stride()) * static_cast<std::uint32_t>(fromFile->height()));

    EXPECT_EQ(fromFile->transparency().hasAlpha(), f.alpha) << "the fourth byte is the picture's alpha";
    Rgba decoded = toRgba(*fromFile, f.alpha);
    std::string where;
    int difference = maxDifference(decoded, reference, &where);
    EXPECT_GE(difference, 0) << "sizes differ";
    EXPECT_LE(difference, f.tolerance) << where;

    MemoryDataStream memory(readBytes(dataPath(f.file)));
    auto fromMemory = readPicture(f.file, &memory);
    ASSERT_TRUE(fromMemory->isValid());
    EXPECT_EQ(memory.openCount() > 0, true);
    EXPECT_FALSE(memory.isOpen());
    EXPECT_EQ(maxDifference(toRgba(*fromMemory, f.alpha), decoded), 0) << "memory and file streams agree";
}

const Fixture kFixtures[] = {
    // PNG: every bit depth and colour type.
    { "png_grey1.png", 1, 0, false },
    { "png_grey2.png", 8, 0, false },
    { "png_grey4.png", 4, 0, false },
    { "png_grey8.png", 8, 0, false },
    { "png_grey16.png", 8, 0, false },
    { "png_palette1.png", 1, 0, false },
    { "png_palette2.png", 8, 0, false },
    { "png_palette4.png", 4, 0, false },
    { "png_palette8.png", 8, 0, false },
    { "png_rgb8.png", 24, 0, false },
    { "png_rgb16.png", 24, 0, false },
    { "png_rgb8_interlaced.png", 24, 0, false },
    { "png_rgba8.png", 32, 0, true },
    { "png_rgba16.png", 32, 0, true },
    { "png_grey_alpha8.png", 32, 0, true },
    { "png_palette_transparent.png", 32, 0, true },
    // JPEG: baseline, progressive, grey, 4:4:4 with an odd size, with a comment.
    { "jpeg_baseline.jpg", 24, 1, false },
    { "jpeg_progressive.jpg", 24, 1, false },
    { "jpeg_progressive_444.jpg", 24, 1, false },
    { "jpeg_grey.jpg", 24, 1, false },
    { "jpeg_444_odd_size.jpg", 24, 1, false },
    { "jpeg_comment.jpg", 24, 1, false },
    // GIF: code sizes 2 to 8, interlaced by two encoders, an animation's first image.
    { "gif_colours1.gif", 8, 0, false },
    { "gif_colours4.gif", 8, 0, false },
    { "gif_colours8.gif", 8, 0, false },
    { "gif_interlaced.gif", 8, 0, false },
    { "gif_interlaced_magick.gif", 8, 0, false },
    { "gif_animated.gif", 8, 0, false },
    // Without compression: a clear code every few codes.
    { "gif_clears_often.gif", 8, 0, false },
    // PCX: 1, 4 (packed and in planes), 8 and 24 bits.
    { "pcx_1bit.pcx", 1, 0, false },
    { "pcx_4bit_packed.pcx", 4, 0, false },
    { "pcx_4bit_planes.pcx", 4, 0, false },
    { "pcx_8bit.pcx", 8, 0, false },
    { "pcx_24bit.pcx", 24, 0, false },
    // Runs that go on from one line into the next.
    { "pcx_run_across_rows.pcx", 8, 0, false },
    // TGA: true colour, colour-mapped, grey and with alpha; plain and run-length coded.
    { "tga_rgb24.tga", 24, 0, false },
    { "tga_rgb24_rle.tga", 24, 0, false },
    { "tga_colourmap.tga", 8, 0, false },
    { "tga_colourmap_rle.tga", 8, 0, false },
    { "tga_grey.tga", 8, 0, false },
    { "tga_grey_rle.tga", 8, 0, false },
    { "tga_rgba32.tga", 32, 0, true },
    { "tga_rgba32_rle.tga", 32, 0, true },
    // Packets that go on from one row into the next.
    { "tga_run_across_rows.tga", 24, 0, false },
    // TIFF: strips and tiles, planes, uncompressed, LZW, Deflate and JPEG, 1 to 16 bits.
    { "tiff_rgb_none.tif", 24, 0, false },
    { "tiff_rgb_lzw.tif", 24, 0, false },
    { "tiff_rgb_deflate.tif", 24, 0, false },
    { "tiff_rgb_strips_predictor.tif", 24, 0, false },
    { "tiff_rgb_jpeg.tif", 24, 3, false },
    { "tiff_rgb_tiled.tif", 24, 0, false },
    { "tiff_rgb_planar.tif", 24, 0, false },
    { "tiff_rgb16.tif", 24, 1, false },
    { "tiff_grey8.tif", 8, 0, false },
    { "tiff_bw_miniswhite.tif", 1, 0, false },
    { "tiff_bw_minisblack.tif", 1, 0, false },
    { "tiff_palette4.tif", 4, 0, false },
    { "tiff_palette8.tif", 8, 0, false },
    // One compressed strip of 66,000 rows; a tile larger than the picture, uncompressed.
    { "tiff_tall_strip.tif", 8, 0, false },
    { "tiff_tile_larger_than_picture.tif", 24, 0, false },
    // BMP: 1, 4, 8, 24 bits and 16-bit bit fields (5-6-5 and 5-5-5) as they stand; other bit
    // fields taken apart by their masks; pixels after a gap that the file header's offset skips.
    { "bmp_1bit.bmp", 1, 0, false },
    { "bmp_4bit.bmp", 4, 0, false },
    { "bmp_8bit.bmp", 8, 0, false },
    { "bmp_24bit.bmp", 24, 0, false },
    { "bmp_16bit_565.bmp", 16, 0, false },
    { "bmp_16bit_555.bmp", 16, 0, false },
    { "bmp_16bit_argb4444.bmp", 24, 0, false },
    { "bmp_16bit_argb1555.bmp", 24, 0, false },
    { "bmp_32bit_rgb_masks.bmp", 32, 0, false },
    { "bmp_pixel_offset.bmp", 24, 0, false },
};

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ReaderMatchesIndependentDecoder, ::testing::ValuesIn(kFixtures), [](const auto& info) {
        std::string name = info.param.file;
        for (char& c : name)
            if (c == '.')
                c = '_';
        return name;
    });

// Every reader looks at the thread's decode budget as it goes (between rows, strips, bands,
// frames, or while the JPEG library reads a progressive file's scans) and gives up with a
// failure when it is stopped: no picture, and the reason kStopped. With the budget not
// stopped the same files read.
TEST(PictureReaders, EveryReaderGivesUpWhenItsDecodeIsStopped)
{
    const char* files[] = { "bmp_24bit.bmp", "jpeg_baseline.jpg", "jpeg_progressive.jpg", "png_rgb8.png",
        "png_rgb8_interlaced.png", "gif_animated.gif", "pcx_8bit.pcx", "tga_rgb24_rle.tga",
        "tiff_rgb_lzw.tif", "tiff_rgb_planar.tif", "tiff_rgb_tiled.tif", "tiff_rgb16.tif" };
    DecodeHintsScope viewer(2, -1, -1);
    for (const char* name : files) {
        SCOPED_TRACE(name);
        const int type = fileTypeFromExtension(name);
        std::atomic<bool> stop { false };
        {
            DecodeBudgetScope budget(std::chrono::milliseconds(0), &stop);
            FileDataStream in(dataPath(name).string());
            PictureFailure failure = PictureFailure::Of(PictureError::kUnreadable);
            EXPECT_NE(readPictureOfType(&in, type, 24, nullptr, &failure), nullptr);
            EXPECT_EQ(failure.error, PictureError::kNone);
        }
        stop = true;
        DecodeBudgetScope budget(std::chrono::milliseconds(0), &stop);
        FileDataStream in(dataPath(name).string());
        PictureFailure failure;
        EXPECT_EQ(readPictureOfType(&in, type, 24, nullptr, &failure), nullptr);
        EXPECT_EQ(failure.error, PictureError::kStopped);
        EXPECT_FALSE(in.isOpen());
    }
}

} // namespace
} // namespace quarn
