/*
 * Checks three pieces of plumbing against data held in memory: static functions that pass C-style
 * read, write, seek, size, close and lock calls on to a stream object, the step that turns a
 * decoder's pixel buffer into a picture with bitmap headers, and the search for a picture type by
 * its first bytes. The stream calls go through a subclass that counts locks and fails on close, so
 * the tests see both what reached the stream and what was reported back. The picture tests go
 * through a subclass that hands a buffer straight to the adopting step, with no file involved.
 */
#include "catalogue/media_type.h"
#include "core/files/memory_data_stream.h"
#include "media/readers/dib_image.h"
#include "media/readers/picture_type_seek.h"
#include "media/readers/stream_thunk.h"

#include <gtest/gtest.h>
#include <vector>

namespace quarn {
namespace {

// A memory stream that counts the lock calls and whose close reports failure.
class CountingStream : public MemoryDataStream {
public:
    using MemoryDataStream::MemoryDataStream;
    // The base close still runs, so isOpen turns false; the 0 is there to show whether a caller
    // passes this result on or gives its own.
    int close() override
    {
        MemoryDataStream::close();
        return 0;
    }
    void lock() override { ++locks; }
    void unlock() override { ++unlocks; }
    int locks = 0;
    int unlocks = 0;
};

TEST(StreamThunk, SeekByOrigin)
{
    CountingStream stream(std::vector<std::uint8_t>(100, 7));
    ASSERT_TRUE(stream.open());
    // The cases share this stream and run in order, so each starts where the one before it
    // stopped: 40, then 40 + 5 = 45.
    ASSERT_EQ(stream.seek(40), 40);
    struct Case {
        std::int64_t offset;
        int origin;
        std::int64_t result;
        std::int64_t position;
    } cases[] = {
        { 0, 1, 40, 40 }, // origin 1, offset 0: unchanged
        { 5, 1, 45, 45 }, // from the current position
        { 10, 0, 10, 10 }, // absolute
        { 0, 2, 100, 100 }, // origin 2, offset 0: the end
        { -30, 2, 70, 70 }, // back from the end
        { 5, 3, -1, 70 }, // unknown origin: -1, no move
        { -1, 0, -1, 70 }, // the stream refuses a negative position
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StreamThunk::SeekProc(&stream, c.offset, c.origin), c.result)
            << c.offset << "/" << c.origin;
        // A refused seek has to leave the position alone as well as answer -1; both refusals must
        // still find the 70 set by the case before them.
        EXPECT_EQ(stream.tell(), c.position) << c.offset << "/" << c.origin;
    }
}

TEST(StreamThunk, BothArgumentOrdersReachTheSameStream)
{
    CountingStream stream;
    ASSERT_TRUE(stream.open("w+b"));
    // Write and Read take the buffer first and the stream last; WriteProc and ReadProc take the
    // stream first. The mixed calls must carry on from one shared position.
    EXPECT_EQ(StreamThunk::Write("abc", 3, &stream), 3);
    EXPECT_EQ(StreamThunk::WriteProc(&stream, "def", 3), 3);
    EXPECT_EQ(StreamThunk::SizeProc(&stream), 6);
    ASSERT_EQ(StreamThunk::Seek(0, 0, &stream), 0);
    char buf[6] = {};
    EXPECT_EQ(StreamThunk::Read(buf, 2, &stream), 2);
    // Ten bytes are asked for but 4 are left before the end, so 4 is the answer, and buf has room
    // for exactly those after the first 2.
    EXPECT_EQ(StreamThunk::ReadProc(&stream, buf + 2, 10), 4);
    EXPECT_EQ(std::string(buf, 6), "abcdef");
    StreamThunk::Lock(&stream);
    StreamThunk::Unlock(&stream);
    EXPECT_EQ(stream.locks, 1);
    EXPECT_EQ(stream.unlocks, 1);
    EXPECT_EQ(StreamThunk::CloseProc(&stream), 1)
        << "the close procedure reports success whatever close says";
    EXPECT_FALSE(stream.isOpen());
}

TEST(StreamThunk, NoStreamMovesNothing)
{
    char buf[4];
    EXPECT_EQ(StreamThunk::Read(buf, 4, nullptr), 0);
    EXPECT_EQ(StreamThunk::WriteProc(nullptr, buf, 4), 0);
    EXPECT_EQ(StreamThunk::SeekProc(nullptr, 0, 0), -1);
    EXPECT_EQ(StreamThunk::SizeProc(nullptr), 0);
    EXPECT_EQ(StreamThunk::CloseProc(nullptr), 1);
}

// A reader of the common frame whose decoder reports success but has no pixel buffer.
class FrameProbe : public DibImage {
public:
    bool adopt(PixelBuffer pixels, int width, int height, int bits)
    {
        RgbQuad colours[2] = { { 0, 0, 0, 0 }, { 255, 255, 255, 0 } };
        return adoptDecoded(std::move(pixels), width, height, bits, colours, bits == 1 ? 2 : 0);
    }
};

TEST(ReadersCommonFrame, SuccessWithoutPixelsGivesAnInvalidPicture)
{
    FrameProbe picture;
    EXPECT_FALSE(picture.adopt(nullptr, 10, 10, 24));
    EXPECT_FALSE(picture.isValid());
    EXPECT_EQ(picture.pixels(), nullptr);
}

TEST(ReadersCommonFrame, FillsHeadersFromTheDecoder)
{
    FrameProbe picture;
    // 33 pixels of 1 bit need 5 bytes, padded to 8 because rows end on a 4-byte boundary, so the
    // buffer is 8 x 7 = 56 bytes.
    ASSERT_TRUE(picture.adopt(allocatePixels(dibImageBytes(33, 7, 1)), 33, 7, 1));
    EXPECT_TRUE(picture.isValid());
    EXPECT_EQ(picture.fileHeader().type, kBitmapType);
    EXPECT_EQ(picture.infoHeader().size, 40u);
    EXPECT_EQ(picture.infoHeader().planes, 1);
    EXPECT_EQ(picture.infoHeader().compression, 0u);
    EXPECT_EQ(picture.infoHeader().clrUsed, 2u);
    // The file header takes 14 bytes and the info header 40; two palette entries of 4 bytes
    // follow, which puts the pixels at 62.
    EXPECT_EQ(picture.fileHeader().offBits, 54u + 4 * 2);
    EXPECT_EQ(picture.stride(), 8);
    EXPECT_EQ(picture.infoHeader().sizeImage, 8u * 7);
    EXPECT_EQ(picture.fileHeader().size, 54u + 8 + 56);
    EXPECT_DOUBLE_EQ(picture.aspect(), 33.0 / 7);
    ASSERT_NE(picture.palette(), nullptr);
    EXPECT_EQ(picture.colourCount(), 2);
}

TEST(PictureTypeSeek, FindsPictureDataBehindAForeignHeader)
{
    std::vector<std::uint8_t> bytes(128, 'x');
    for (std::uint8_t b : { 0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 4, 5, 6, 7, 8 })
        bytes.push_back(b);
    MemoryDataStream stream(bytes);
    ASSERT_TRUE(stream.open());
    EXPECT_TRUE(seekToPictureType(MediaType::kJpeg, &stream));
    EXPECT_EQ(stream.tell(), 128);
    // Position 3 is neither the start nor the 128 found above, so a search that rewinds or stays
    // at its last match would be noticed.
    ASSERT_EQ(stream.seek(3), 3);
    EXPECT_FALSE(seekToPictureType(MediaType::kGif, &stream));
    EXPECT_EQ(stream.tell(), 3) << "not found: the stream stays where it was";
}

TEST(PictureTypeSeek, SniffsTheKnownHeaders)
{
    struct Case {
        std::vector<std::uint8_t> bytes;
        // The raw type number, with 0 for bytes that match no known header.
        int type;
    } cases[] = {
        { { 0xFF, 0xD8, 0xFF, 0xE0 }, 2 },
        { { 0xFF, 0xD8, 0xFF }, 0 }, // a JPEG needs 4 bytes
        { { 'G', 'I', 'F', '8', '9', 'a' }, 4 },
        { { 'G', 'I', 'F', '8', '8', 'a' }, 0 },
        { { 'I', 'I', 42, 0 }, 5 },
        { { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A }, 6 },
        { { 'B', 'M', 0, 0 }, 3 },
        { { 0x0A, 5, 1, 8 }, 8 },
        { { 0x0A, 1, 1, 8 }, 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(MediaType::SniffHeader(c.bytes.data(), c.bytes.size()), c.type);
}

} // namespace
} // namespace quarn
