#include "core/files/memory_data_stream.h"
#include "media/readers/bitmap_headers.h"
#include "media/readers/colour_table.h"
#include "media/readers/dib_image.h"
#include "media/readers/palette.h"
#include "picture_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace quarn {
namespace {

// Builds a BMP file: file header, an info header of headerSize bytes, colours, pixel bytes.
struct BmpShape {
    int width = 4;
    int height = 2;
    int bits = 8;
    std::uint32_t compression = 0;
    std::uint32_t clrUsed = 0;
    std::uint32_t headerSize = 40;
    int colourEntries = -1; // written entries; -1: what the reader expects
    std::int64_t pixelBytes = -1; // -1: stride x height
};

std::vector<std::uint8_t> makeBmp(const BmpShape& s)
{
    std::vector<std::uint8_t> b(14 + s.headerSize);
    b[0] = 'B';
    b[1] = 'M';
    storeLe32(&b[14], s.headerSize);
    if (s.headerSize >= 16) {
        storeLe32(&b[18], static_cast<std::uint32_t>(s.width));
        storeLe32(&b[22], static_cast<std::uint32_t>(s.height));
    }
    if (s.headerSize >= 40) {
        storeLe16(&b[26], 1);
        storeLe16(&b[28], static_cast<std::uint16_t>(s.bits));
        storeLe32(&b[30], s.compression);
        storeLe32(&b[46], s.clrUsed);
    }
    int entries = s.colourEntries >= 0
        ? s.colourEntries
        : (s.clrUsed ? static_cast<int>(s.clrUsed) : (s.bits < 9 ? 1 << s.bits : 0));
    for (int i = 0; i < entries; ++i) {
        const std::uint8_t quad[4]
            = { static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), 9, 0 };
        b.insert(b.end(), quad, quad + 4);
    }
    std::int64_t rows = s.height < 0 ? -static_cast<std::int64_t>(s.height) : s.height;
    std::int64_t n = s.pixelBytes >= 0 ? s.pixelBytes : dibImageBytes(s.width, rows, s.bits);
    for (std::int64_t i = 0; i < n; ++i)
        b.push_back(static_cast<std::uint8_t>(i * 3));
    storeLe32(&b[2], static_cast<std::uint32_t>(b.size()));
    return b;
}

// A large pixel buffer let go is kept for the next picture: one made in it is zero again (never
// the pixels of the picture before), two alive at once never share memory, a picture under a
// quarter of a kept buffer's size does not take it, and only the largest few are kept.
TEST(PixelBuffers, ALargeBufferLetGoIsMadeAgainZeroedAndNeverShared)
{
    releaseSparePixels();
    const std::int64_t size = kSparePixelsFrom + 12345;
    PixelBuffer first = allocatePixels(size);
    ASSERT_NE(first, nullptr);
    std::uint8_t* memory = first.get();
    std::memset(memory, 0xAB, static_cast<size_t>(size));
    first.reset();
    EXPECT_GE(sparePixelBytes(), size);

    PixelBuffer again = allocatePixels(size - 100);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again.get(), memory);
    EXPECT_EQ(sparePixelBytes(), 0);
    for (std::int64_t i = 0; i < size - 100; i += 997)
        ASSERT_EQ(again[static_cast<size_t>(i)], 0) << i;
    ASSERT_EQ(again[static_cast<size_t>(size - 101)], 0);
    // Another at the same time has memory of its own.
    PixelBuffer other = allocatePixels(size);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other.get(), again.get());
    again.reset();
    other.reset();

    // A picture under a quarter of a kept buffer's size is made in memory of its own; one of a
    // little more takes the kept buffer.
    releaseSparePixels();
    PixelBuffer large = allocatePixels(kSparePixelsFrom * 5);
    ASSERT_NE(large, nullptr);
    std::uint8_t* largeMemory = large.get();
    large.reset();
    PixelBuffer small = allocatePixels(kSparePixelsFrom * 5 / 4 - 1);
    ASSERT_NE(small, nullptr);
    EXPECT_NE(small.get(), largeMemory);
    PixelBuffer quarter = allocatePixels(kSparePixelsFrom * 5 / 4 + 4096);
    ASSERT_NE(quarter, nullptr);
    EXPECT_EQ(quarter.get(), largeMemory);
    small.reset();
    quarter.reset();

    // Past the most kept, the smallest go.
    releaseSparePixels();
    std::vector<PixelBuffer> buffers;
    std::int64_t largest = 0; // all but the first and smallest
    for (int i = 1; i <= kMostSpareBlocks + 1; ++i) {
        buffers.push_back(allocatePixels(kSparePixelsFrom * i));
        largest += i > 1 ? kSparePixelsFrom * i : 0;
    }
    buffers.clear();
    // The memory's own bookkeeping may round each up by a page.
    EXPECT_GE(sparePixelBytes(), largest);
    EXPECT_LT(sparePixelBytes(), largest + kSparePixelsFrom);
    // A picture's own buffer goes the same way when the picture goes.
    releaseSparePixels();
    {
        DibImage picture(nullptr, 2000, 1000, 24, nullptr);
        ASSERT_TRUE(picture.isValid());
    }
    EXPECT_GE(sparePixelBytes(), dibImageBytes(2000, 1000, 24));
    releaseSparePixels();
    EXPECT_EQ(sparePixelBytes(), 0);
}

// A buffer made ready before any picture is kept once, its size whatever was asked again, and the
// next picture of that size is made in it, zeroed.
TEST(PixelBuffers, APreparedBufferIsKeptOnceAndTakenByTheNextPicture)
{
    releaseSparePixels();
    const std::int64_t size = kSparePixelsFrom * 3;
    prepareSparePixels(size);
    prepareSparePixels(size);
    EXPECT_GE(sparePixelBytes(), size);
    EXPECT_LT(sparePixelBytes(), 2 * size);
    PixelBuffer picture = allocatePixels(size);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(sparePixelBytes(), 0);
    for (std::int64_t i = 0; i < size; i += 4093)
        ASSERT_EQ(picture[static_cast<size_t>(i)], 0) << i;
    picture.reset();
    // Below the kept size, or above all that is kept, nothing is made.
    releaseSparePixels();
    prepareSparePixels(kSparePixelsFrom - 1);
    prepareSparePixels(kMostSpareBytes + 1);
    EXPECT_EQ(sparePixelBytes(), 0);
}

TEST(DibImage, EmptyPictureDefaults)
{
    DibImage p;
    EXPECT_FALSE(p.isValid());
    EXPECT_EQ(p.fileHeader().type, kBitmapType);
    EXPECT_EQ(p.fileHeader().offBits, 54u);
    EXPECT_EQ(p.infoHeader().size, 40u);
    EXPECT_EQ(p.infoHeader().planes, 1);
    EXPECT_DOUBLE_EQ(p.aspect(), 1.0);
    EXPECT_EQ(p.frameDelay(), -1);
    EXPECT_EQ(p.frameCount(), 1);
    EXPECT_EQ(p.frame(0), &p);
    EXPECT_EQ(p.frame(1), nullptr);
    EXPECT_EQ(p.frame(-1), nullptr);
    EXPECT_EQ(p.rowPointer(0), nullptr);
    EXPECT_EQ(p.stride(), 0);
}

TEST(DibImage, IndexedBitmapsWithoutColourCountReadTheFullTable)
{
    for (int bits : { 1, 4, 8 }) {
        MemoryDataStream stream(makeBmp({ .width = 5, .height = 3, .bits = bits }));
        DibImage p(&stream);
        ASSERT_TRUE(p.isValid()) << bits;
        EXPECT_EQ(p.colourCount(), 1 << bits);
        EXPECT_EQ(p.colours()[1].blue, 1);
        EXPECT_EQ(p.colours()[1].green, 254);
        EXPECT_FALSE(stream.isOpen());
        ASSERT_NE(p.palette(), nullptr);
        EXPECT_EQ(p.palette()->ColourAt(1), 0x09FE01u);
    }
}

TEST(DibImage, StrideCountsFifteenBitsAsSixteen)
{
    DibImage fifteen(nullptr, 3, 2, 15, nullptr);
    EXPECT_EQ(fifteen.stride(), 8);
    DibImage narrow(nullptr, 1, 2, 24, nullptr);
    EXPECT_EQ(narrow.stride(), 4);
    EXPECT_EQ(narrow.rowPointer(1) - narrow.rowPointer(0), 4);
    EXPECT_EQ(narrow.rowPointer(2), nullptr);
}

TEST(DibImage, NegativeHeightReadsTopDown)
{
    MemoryDataStream stream(makeBmp({ .width = 4, .height = -3, .bits = 24 }));
    DibImage p(&stream);
    ASSERT_TRUE(p.isValid());
    EXPECT_EQ(p.height(), 3);
    EXPECT_EQ(p.orientation(), -1);
}

TEST(DibImage, FiveSixFiveBitFieldsAreRecognised)
{
    // A 40-byte header followed by the three masks.
    auto bytes = makeBmp({ .width = 2, .height = 2, .bits = 16, .compression = 3, .colourEntries = 0 });
    const std::uint8_t masks[12] = { 0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0 };
    bytes.insert(bytes.begin() + 54, masks, masks + 12);
    MemoryDataStream stream(bytes);
    DibImage p(&stream);
    ASSERT_TRUE(p.isValid());
    EXPECT_TRUE(p.is565());
    EXPECT_EQ(p.pixels()[0], 0) << "the pixels start after the masks";
    EXPECT_EQ(p.pixels()[1], 3);
}

// One GiB: every picture up to 100 megapixels at 32 bits (and 16384 x 16384) opens; one more
// row is refused as too large, with the size it claims.
TEST(DibImage, PixelLimitIsOneGibibyte)
{
    DibImage hundredMegapixels(nullptr, 12000, 8334, 32, nullptr);
    EXPECT_TRUE(hundredMegapixels.isValid());
    DibImage atLimit(nullptr, 16384, 16384, 32, nullptr);
    EXPECT_TRUE(atLimit.isValid());
    EXPECT_NE(atLimit.pixels(), nullptr);
    DibImage past(nullptr, 16384, 16385, 32, nullptr);
    EXPECT_FALSE(past.isValid());
    EXPECT_EQ(past.pixels(), nullptr);
    EXPECT_EQ(past.failure().error, PictureError::kTooLarge);
    EXPECT_EQ(past.failure().pixelBytes, 16384LL * 16385 * 4);

    MemoryDataStream stream(makeBmp({ .width = 16384, .height = 16385, .bits = 32, .pixelBytes = 16 }));
    DibImage read(&stream);
    EXPECT_FALSE(read.isValid());
    EXPECT_EQ(read.pixels(), nullptr);
    EXPECT_EQ(read.failure().error, PictureError::kTooLarge);
    EXPECT_EQ(read.failure().width, 16384);
    EXPECT_EQ(read.failure().height, 16385);
}

TEST(DibImage, BadBitmapsAreRefused)
{
    struct Case {
        const char* what;
        BmpShape shape;
    } cases[] = {
        { "old 12-byte header", { .headerSize = 12 } },
        { "header past the colour table", { .headerSize = 2000 } },
        { "more than 256 colours", { .bits = 8, .clrUsed = 300 } },
        { "zero width", { .width = 0 } },
        { "negative width", { .width = -5 } },
        { "zero height", { .height = 0 } },
        { "three bits per pixel", { .bits = 3 } },
        { "run-length coded", { .bits = 8, .compression = 1 } },
        { "short pixel data", { .width = 8, .height = 8, .bits = 24, .pixelBytes = 100 } },
        { "short colour table", { .bits = 8, .colourEntries = 10, .pixelBytes = 0 } },
        { "huge width", { .width = 0x7FFFFFFF, .height = 1, .bits = 32, .pixelBytes = 4 } },
        // Row bytes x height passes 2^63: the product is checked before it is made.
        { "huge width and height",
            { .width = 0x7FFFFFFF, .height = 0x7FFFFFFF, .bits = 32, .pixelBytes = 4 } },
        { "huge top-down picture",
            { .width = 0x7FFFFFFF, .height = -0x7FFFFFFF, .bits = 32, .pixelBytes = 4 } },
    };
    for (const Case& c : cases) {
        MemoryDataStream stream(makeBmp(c.shape));
        DibImage p(&stream);
        EXPECT_FALSE(p.isValid()) << c.what;
        EXPECT_FALSE(stream.isOpen()) << c.what;
    }
    MemoryDataStream tiny(std::vector<std::uint8_t> { 'B', 'M', 1 });
    EXPECT_FALSE(DibImage(&tiny).isValid());
}

TEST(DibImage, SizesNearTwoToTheThirtyOneAreTooLargeNotWrapped)
{
    EXPECT_EQ(dibImageBytes(0x7FFFFFFF, 0x7FFFFFFF, 32), INT64_MAX);
    EXPECT_EQ(dibImageBytes(0x7FFFFFFF, 0x7FFFFFFF, 1), 268435456LL * 0x7FFFFFFF);
    MemoryDataStream stream(
        makeBmp({ .width = 0x7FFFFFFF, .height = 0x7FFFFFFF, .bits = 32, .pixelBytes = 4 }));
    DibImage p(&stream);
    EXPECT_FALSE(p.isValid());
    EXPECT_EQ(p.failure().error, PictureError::kTooLarge);
    EXPECT_EQ(p.failure().pixelBytes, INT64_MAX);
}

// Found by fuzzing: 759 bytes whose header claims 9502757 x 21 pixels at 32 bits (800 MB of
// rows). The data cannot hold them: refused before anything is allocated.
TEST(DibImage, RowsTheDataCannotHoldAreRefusedBeforeAllocating)
{
    const double before = testing_support::peakResidentMegabytes();
    MemoryDataStream stream(
        testing_support::readBytes(testing_support::findingPath("bmp_rows_of_800mb_in_759_bytes.bmp")));
    DibImage p(&stream);
    EXPECT_FALSE(p.isValid());
    EXPECT_EQ(p.failure().error, PictureError::kUnreadable);
    EXPECT_EQ(p.pixels(), nullptr);
    EXPECT_LT(testing_support::peakResidentMegabytes() - before, 64.0);
}

TEST(DibImage, NotABitmapIsRefusedAndItsStreamClosed)
{
    MemoryDataStream stream(std::vector<std::uint8_t>(64, 'Q'));
    DibImage p(&stream);
    EXPECT_FALSE(p.isValid());
    EXPECT_EQ(p.failure().error, PictureError::kUnreadable);
    EXPECT_FALSE(stream.isOpen());
}

TEST(DibImage, CreateMakesAnEmptyPictureWithColours)
{
    RgbQuad colours[300] = {};
    colours[7] = { 1, 2, 3, 0 };
    DibImage p;
    p.create(10, 4, 8, colours, 300);
    ASSERT_TRUE(p.isValid());
    EXPECT_EQ(p.colourCount(), 256);
    EXPECT_EQ(p.infoHeader().clrUsed, 256u);
    EXPECT_EQ(p.fileHeader().offBits, 54u + 1024);
    EXPECT_EQ(p.colours()[7].red, 3);
    EXPECT_DOUBLE_EQ(p.aspect(), 2.5);
    ASSERT_NE(p.palette(), nullptr);
    EXPECT_EQ(p.rowPointer(3)[9], 0) << "pixels start zeroed";

    p.create(0, 4, 8, colours, 2);
    EXPECT_FALSE(p.isValid());
    EXPECT_FALSE(p.ownsPixels());
    EXPECT_DOUBLE_EQ(p.aspect(), 0.0);
    EXPECT_EQ(p.pixels(), nullptr);
}

TEST(DibImage, FramesBelongToTheFirstPicture)
{
    DibImage p(nullptr, 2, 2, 8, nullptr);
    auto* second = new DibImage(nullptr, 2, 2, 8, nullptr);
    second->setFrameDelay(70);
    p.addFrame(second);
    p.addFrame(new DibImage());
    EXPECT_EQ(p.frameCount(), 3);
    EXPECT_EQ(p.frame(1), second);
    EXPECT_EQ(p.frame(1)->frameDelay(), 70);
    EXPECT_EQ(p.frame(3), nullptr);
    p.clear();
    EXPECT_EQ(p.frameCount(), 1);
}

TEST(DibImage, SavedCopyRestoresPixelsAndColours)
{
    RgbQuad colours[256] = {};
    colours[1] = { 10, 20, 30, 0 };
    DibImage p(nullptr, 4, 1, 8, colours);
    EXPECT_FALSE(p.edits().restoreCopy()) << "no copy yet";
    p.pixels()[0] = 1;
    ASSERT_TRUE(p.edits().saveCopy());
    EXPECT_FALSE(p.edits().saveCopy()) << "a copy is already held";
    p.pixels()[0] = 2;
    p.colours()[1].red = 99;
    ASSERT_TRUE(p.edits().restoreCopy());
    EXPECT_EQ(p.pixels()[0], 1);
    EXPECT_EQ(p.colours()[1].red, 30);
}

TEST(DibImage, ResizeAndAttach)
{
    DibImage p(nullptr, 4, 4, 24, nullptr);
    std::uint8_t* before = p.pixels();
    ASSERT_TRUE(p.resize(nullptr, 2, 2, 0));
    EXPECT_EQ(p.pixels(), before) << "a smaller size keeps the buffer";
    EXPECT_EQ(p.width(), 2);
    EXPECT_EQ(p.bitCount(), 24);
    std::vector<std::uint8_t> data(dibImageBytes(8, 8, 32), 5);
    ASSERT_TRUE(p.resize(data.data(), 8, 8, 32));
    EXPECT_EQ(p.rowPointer(7)[31], 5);
    EXPECT_FALSE(p.resize(nullptr, 16384, 16385, 32)) << "past the pixel limit";

    std::vector<std::uint8_t> foreign(dibImageBytes(3, 3, 8), 1);
    ASSERT_TRUE(p.attachPixels(foreign.data(), 3, 3, 8));
    EXPECT_FALSE(p.ownsPixels());
    EXPECT_EQ(p.pixels(), foreign.data());
    EXPECT_DOUBLE_EQ(p.aspect(), 1.0);
}

TEST(DibImage, RemapColoursMovesPixelsToTheSharedTable)
{
    // Picture: three colours; the shared table knows only blue and red.
    RgbQuad colours[256] = {};
    colours[0] = { 0, 0, 250, 0 }; // red
    colours[1] = { 250, 0, 0, 0 }; // blue
    colours[2] = { 0, 0, 200, 0 }; // dark red
    DibImage picture(nullptr, 3, 1, 8, colours);
    picture.pixels()[0] = 0;
    picture.pixels()[1] = 1;
    picture.pixels()[2] = 2;

    RgbQuad shared[256] = {};
    shared[0] = { 255, 0, 0, 0 }; // blue
    shared[1] = { 0, 0, 255, 0 }; // red
    DibImage other(nullptr, 2, 1, 8, shared);
    other.create(2, 1, 8, shared, 2);
    other.pixels()[0] = 0;
    other.pixels()[1] = 1;
    ColourTable table(other);
    ASSERT_EQ(table.entryCount(), 2);
    int red = table.entry(0).red == 255 ? 0 : 1;

    picture.edits().remapColours(table);
    EXPECT_EQ(picture.pixels()[0], red);
    EXPECT_EQ(picture.pixels()[1], 1 - red);
    EXPECT_EQ(picture.pixels()[2], red);
    EXPECT_EQ(picture.colourCount(), 2);
    EXPECT_EQ(picture.colours()[red].red, 255);
    EXPECT_NE(picture.edits().colourUsage(), nullptr);
}

TEST(DibImage, TurnsStandThePictureUpright)
{
    // The stored picture, top row first:  a b c
    //                                      d e f
    // and what each turn makes of it, top row first.
    struct Case {
        UprightTurn turn;
        int width, height;
        const char* rows;
    } cases[] = {
        { UprightTurn::kNone, 3, 2, "abcdef" },
        { UprightTurn::kMirror, 3, 2, "cbafed" },
        { UprightTurn::kHalfTurn, 3, 2, "fedcba" },
        { UprightTurn::kFlip, 3, 2, "defabc" },
        { UprightTurn::kTranspose, 2, 3, "adbecf" },
        { UprightTurn::kQuarterRight, 2, 3, "daebfc" },
        { UprightTurn::kTransverse, 2, 3, "fcebda" },
        { UprightTurn::kQuarterLeft, 2, 3, "cfbead" },
    };
    RgbQuad colours[256] = {};
    // The palette entry of the letter 'a', the first pixel's value.
    constexpr unsigned kLetterA = 'a';
    colours[kLetterA] = { 1, 2, 3, 0 };
    for (int bits : { 8, 16, 24, 32 })
        for (bool topDown : { false, true })
            for (const Case& c : cases) {
                SCOPED_TRACE(::testing::Message() << bits << " bits, " << (topDown ? "top-down" : "bottom-up")
                                                  << ", turn " << static_cast<int>(c.turn));
                const int bytes = bits / 8;
                // Every byte of a pixel says which letter it is (and which byte of the pixel).
                auto pixel = [&](const std::uint8_t* p) {
                    for (int i = 1; i < bytes; ++i)
                        EXPECT_EQ(p[i], p[0] + i);
                    return static_cast<char>(p[0]);
                };
                DibImage picture(nullptr, 3, topDown ? -2 : 2, bits, bits == 8 ? colours : nullptr);
                ASSERT_TRUE(picture.isValid());
                const char* stored = "abcdef";
                for (int y = 0; y < 2; ++y)
                    for (int x = 0; x < 3; ++x)
                        for (int i = 0; i < bytes; ++i)
                            picture.rowPointer(topDown ? y : 1 - y)[x * bytes + i]
                                = static_cast<std::uint8_t>(stored[y * 3 + x] + i);
                ASSERT_TRUE(picture.edits().turn(c.turn));
                EXPECT_EQ(picture.width(), c.width);
                EXPECT_EQ(picture.height(), c.height);
                EXPECT_EQ(picture.bitCount(), bits);
                EXPECT_EQ(picture.orientation(), topDown ? -1 : 1) << "rows keep their memory order";
                EXPECT_DOUBLE_EQ(picture.aspect(), static_cast<double>(c.width) / c.height);
                EXPECT_EQ(picture.infoHeader().sizeImage, dibImageBytes(c.width, c.height, bits));
                std::string shown;
                for (int y = 0; y < c.height; ++y)
                    for (int x = 0; x < c.width; ++x)
                        shown += pixel(picture.rowPointer(topDown ? y : c.height - 1 - y) + x * bytes);
                EXPECT_EQ(shown, c.rows);
                if (bits == 8) {
                    EXPECT_EQ(picture.colours()[kLetterA].red, 3) << "the colours stay";
                }
            }
}

TEST(DibImage, ATurnThatCannotBeMadeLeavesThePictureAsItWas)
{
    DibImage fourBits(nullptr, 3, 2, 4, nullptr);
    fourBits.pixels()[0] = 0x12;
    EXPECT_FALSE(fourBits.edits().turn(UprightTurn::kQuarterRight));
    EXPECT_EQ(fourBits.width(), 3);
    EXPECT_EQ(fourBits.pixels()[0], 0x12);

    DibImage empty;
    EXPECT_FALSE(empty.edits().turn(UprightTurn::kHalfTurn));
    DibImage picture(nullptr, 3, 2, 24, nullptr);
    EXPECT_FALSE(picture.edits().turn(static_cast<UprightTurn>(9)));
    EXPECT_EQ(picture.width(), 3);

    // A picture showing a foreign buffer gets one of its own; the foreign one is left alone.
    std::vector<std::uint8_t> foreign(dibImageBytes(2, 1, 8), 7);
    foreign[1] = 9;
    DibImage shown;
    ASSERT_TRUE(shown.attachPixels(foreign.data(), 2, 1, 8));
    ASSERT_TRUE(shown.edits().turn(UprightTurn::kMirror));
    EXPECT_TRUE(shown.ownsPixels());
    EXPECT_EQ(shown.pixels()[0], 9);
    EXPECT_EQ(foreign[0], 7);

    // A copy saved before the turn holds the stored layout: it is dropped.
    ASSERT_TRUE(picture.edits().saveCopy());
    ASSERT_TRUE(picture.edits().turn(UprightTurn::kQuarterLeft));
    EXPECT_FALSE(picture.edits().restoreCopy());
}

} // namespace
} // namespace quarn
