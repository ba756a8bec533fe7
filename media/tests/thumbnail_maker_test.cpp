// Stored thumbnails made from every fixture, as the thumbnail engine makes them: decoded with
// the thumbnail hints, reduced to the stored size at 16 bits keeping the proportions; their
// pixels are those of the independent decoder's picture, sampled.
#include "catalogue/media_type.h"
#include "catalogue/picture_reader_factory.h"
#include "core/files/file_data_stream.h"
#include "core/files/memory_data_stream.h"
#include "media/readers/dib_image.h"
#include "media/readers/picture_readers.h"
#include "media/thumbnails/thumbnail.h"
#include "media/thumbnails/thumbnail_maker.h"
#include "picture_test_support.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>

namespace quarn {
namespace {

using namespace testing_support;

std::vector<std::string> fixtureNames()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dataPath("")))
        if (std::filesystem::exists(entry.path().string() + ".ref.pam"))
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

int typeOf(const std::string& name)
{
    return fileTypeFromExtension(name.c_str());
}

// The thumbnail size of a picture of width x height within side x side.
void expectedSize(int width, int height, int side, int& w, int& h)
{
    const double r = static_cast<double>(width) / height;
    w = side;
    h = side;
    if (r > 1.0)
        h = static_cast<int>(std::lround(side / r));
    else if (r < 1.0)
        w = static_cast<int>(std::lround(side * r));
}

TEST(ThumbnailMaker, EveryFixtureGivesAThumbnailOfTheStoredSizeWithItsProportions)
{
    const std::vector<std::string> names = fixtureNames();
    ASSERT_GT(names.size(), 50u);
    for (const std::string& name : names) {
        for (int side : { 64, 24 }) {
            SCOPED_TRACE(name + " at " + std::to_string(side));
            const Rgba reference = loadPam(dataPath(name + ".ref.pam"));
            ASSERT_GT(reference.width, 0);
            FileDataStream file(dataPath(name).string());
            std::unique_ptr<DibImage> picture = decodeForThumbnail(&file, typeOf(name), side, side);
            ASSERT_NE(picture, nullptr);
            Thumbnail thumbnail;
            ASSERT_TRUE(makeStoredThumbnail(*picture, side, side, thumbnail));
            int w = 0, h = 0;
            expectedSize(reference.width, reference.height, side, w, h);
            // A picture too narrow for a pixel of the box (1 x 66000) has no content to compare.
            if (w < 1 || h < 1)
                continue;
            const bool jpeg = typeOf(name) == MediaType::kJpeg;
            // A JPEG decoded at a reduced size keeps its proportions within a pixel's rounding.
            EXPECT_NEAR(thumbnail.width(), w, jpeg ? 1 : 0);
            EXPECT_NEAR(thumbnail.height(), h, jpeg ? 1 : 0);
            EXPECT_EQ(thumbnail.depth(), 16);

            const PackedSize info = storedThumbnailInfo(thumbnail);
            EXPECT_EQ(info.low(), thumbnail.width());
            EXPECT_EQ(info.high(), thumbnail.height());
            EXPECT_EQ(storedDepth(info), 16);
            EXPECT_EQ(info.packed & Thumbnail::kOwnsBits, 0u);
            EXPECT_EQ(storedByteSize(info), thumbnail.byteSize());

            // The same thumbnail from the same bytes in memory.
            MemoryDataStream memory(readBytes(dataPath(name)));
            std::unique_ptr<DibImage> again = decodeForThumbnail(&memory, typeOf(name), side, side);
            ASSERT_NE(again, nullptr);
            Thumbnail second;
            ASSERT_TRUE(makeStoredThumbnail(*again, side, side, second));
            ASSERT_EQ(second.byteSize(), thumbnail.byteSize());
            EXPECT_EQ(std::memcmp(second.bits(), thumbnail.bits(), thumbnail.byteSize()), 0);

            // Pictures not reduced by the decoder and not averaged: each thumbnail pixel is the
            // reference pixel it samples (alpha pictures depend on the background; skipped).
            if (reference.hasAlpha || picture->width() != reference.width
                || thumbnail.width() * 2 <= reference.width)
                continue;
            int worst = 0;
            for (int j = 0; j < thumbnail.height(); ++j)
                for (int i = 0; i < thumbnail.width(); ++i) {
                    const int sy = reference.height - 1 - j * reference.height / thumbnail.height();
                    const int sx = i * reference.width / thumbnail.width();
                    const std::uint8_t* ref = reference.at(sx, sy);
                    const unsigned v = loadLe16(thumbnail.bits() + thumbnail.rowBytes() * j + 2 * i);
                    const int got[3] = { static_cast<int>((v >> 10) & 31), static_cast<int>((v >> 5) & 31),
                        static_cast<int>(v & 31) };
                    for (int c = 0; c < 3; ++c)
                        worst = std::max(worst, std::abs(got[c] - ref[c] / 8));
                }
            // Lossless formats exactly; 16-bit BMP references are widened from 5 bits by
            // another rounding; JPEG within its fast decode's rounding.
            EXPECT_LE(worst, jpeg ? 2 : (name.find("16bit") != std::string::npos ? 1 : 0));
        }
    }
}

TEST(ThumbnailMaker, LargePicturesAreDecodedSmallAndAveraged)
{
    // A 96 x 64 JPEG for a 24-pixel thumbnail is decoded at a quarter of its size.
    FileDataStream file(dataPath("jpeg_baseline.jpg").string());
    std::unique_ptr<DibImage> picture = decodeForThumbnail(&file, MediaType::kJpeg, 24, 24);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->reduction(), 4);
    EXPECT_EQ(picture->width(), 24);
    // Pictures without pixels or thumbnails too large to store give nothing.
    Thumbnail t;
    EXPECT_FALSE(makeStoredThumbnail(DibImage(), 64, 64, t));
    EXPECT_EQ(t.bits(), nullptr);
    EXPECT_FALSE(makeStoredThumbnail(*picture, 4095, 4095, t));
    EXPECT_EQ(t.bits(), nullptr);
}

TEST(ThumbnailMaker, UnreadablePicturesGiveNothing)
{
    MemoryDataStream junk(std::vector<std::uint8_t>(300, 0x5A));
    for (int type : { MediaType::kJpeg, MediaType::kPng, MediaType::kGif, MediaType::kTiff, MediaType::kDib,
             MediaType::kPcx, MediaType::kTga, MediaType::kMpeg, 0 })
        EXPECT_EQ(decodeForThumbnail(&junk, type, 64, 64), nullptr) << type;
    EXPECT_EQ(decodeForThumbnail(nullptr, MediaType::kJpeg, 64, 64), nullptr);
}

TEST(PictureReaders, TheFactoryReadsThroughTheRegisteredTable)
{
    const PictureReaderTable* before = registerPictureReaders(nullptr);
    FileDataStream png(dataPath("png_rgb8.png").string());
    EXPECT_EQ(createPictureReader(&png, MediaType::kPng, 0, nullptr), nullptr);
    registerMediaPictureReaders();
    EXPECT_EQ(pictureReaders(), &mediaPictureReaders());
    for (const std::string& name : { std::string("png_rgb8.png"), std::string("jpeg_comment.jpg"),
             std::string("bmp_8bit.bmp"), std::string("tiff_rgb_lzw.tif"), std::string("gif_colours8.gif"),
             std::string("pcx_8bit.pcx"), std::string("tga_rgb24.tga") }) {
        SCOPED_TRACE(name);
        FileDataStream stream(dataPath(name).string());
        std::string text;
        DibImage* picture = createPictureReader(&stream, typeOf(name), 24, &text);
        ASSERT_NE(picture, nullptr);
        EXPECT_TRUE(picture->isValid());
        EXPECT_EQ(picture->width(), 37);
        if (name == "jpeg_comment.jpg") {
            EXPECT_FALSE(text.empty());
        }
        destroyPicture(picture);
    }
    MemoryDataStream junk(std::vector<std::uint8_t>(100, 1));
    EXPECT_EQ(createPictureReader(&junk, MediaType::kPng, 0, nullptr), nullptr);
    registerPictureReaders(before);
}

} // namespace
} // namespace quarn
