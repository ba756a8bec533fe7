#include "core/files/memory_data_stream.h"
#include "media/readers/decode_hints.h"
#include "media/readers/decode_room.h"
#include "media/readers/jpeg_image.h"
#include "picture_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace quarn {
namespace {

using namespace testing_support;

struct Read {
    bool valid = false;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    PictureError error = PictureError::kNone;
};

Read decode(const std::vector<std::uint8_t>& bytes, int quality, int side)
{
    DecodeHintsScope hints(quality, side, side);
    MemoryDataStream in(bytes);
    JpegImage p(&in, 24, nullptr);
    Read r;
    r.valid = p.isValid();
    r.error = p.failure().error;
    if (r.valid) {
        r.width = p.width();
        r.height = p.height();
        const std::uint8_t* first = p.pixels();
        r.pixels.assign(first, first + static_cast<size_t>(p.stride()) * static_cast<size_t>(p.height()));
    }
    return r;
}

// The pictures of several scans whose coefficients the room holds: subsampled and full chroma,
// whole and reduced for a thumbnail, and (found by fuzzing) a picture claiming more rows than its
// data reaches, whose rows past the data must stay blank. Each is read with a room that an
// earlier picture has left full of its own coefficients, and must come out exactly as read
// without a room; a damaged one fails as it does without.
TEST(DecodeRoom, PicturesReadInARoomAreThoseReadWithout)
{
    const auto subsampled = readBytes(dataPath("jpeg_progressive.jpg"));
    const auto full = readBytes(dataPath("jpeg_progressive_444.jpg"));
    const auto longer = readBytes(findingPath("jpeg_three_scans_of_65317x229_in_3kb.jpg"));
    auto headerOnly = subsampled;
    headerOnly.resize(200);
    struct Case {
        const char* what;
        const std::vector<std::uint8_t>& bytes;
        int quality;
        int side; // the target size (-1: none)
    } cases[] = {
        { "subsampled, whole", subsampled, 2, -1 },
        { "subsampled, thumbnail", subsampled, 0, 8 },
        { "full chroma, whole", full, 2, -1 },
        { "full chroma, thumbnail", full, 0, 8 },
        { "longer than its data, whole", longer, 2, -1 },
        { "longer than its data, thumbnail", longer, 0, 64 },
        { "header only", headerOnly, 0, 8 },
    };
    std::vector<Read> without;
    for (const Case& c : cases)
        without.push_back(decode(c.bytes, c.quality, c.side));
    ASSERT_TRUE(without[0].valid);
    ASSERT_FALSE(without.back().valid);

    DecodeRoomScope room;
    // Every order in which one picture follows another, so each meets what another left.
    for (const Case& earlier : cases)
        for (size_t i = 0; i < std::size(cases); ++i) {
            (void)decode(earlier.bytes, earlier.quality, earlier.side);
            const Read r = decode(cases[i].bytes, cases[i].quality, cases[i].side);
            ASSERT_EQ(r.valid, without[i].valid) << cases[i].what << " after " << earlier.what;
            EXPECT_EQ(r.error, without[i].error) << cases[i].what << " after " << earlier.what;
            EXPECT_EQ(r.width, without[i].width) << cases[i].what;
            EXPECT_EQ(r.height, without[i].height) << cases[i].what;
            EXPECT_TRUE(r.pixels == without[i].pixels) << cases[i].what << " after " << earlier.what;
        }
    EXPECT_GT(DecodeRoomScope::HeldBytes(), 0u) << "the pictures were read in the room";
}

// The room is lent once at a time and only on its own thread; it holds what it was asked for
// (and no more than kMostBytes), and goes with its scope.
TEST(DecodeRoom, TheRoomIsLentOnceAndOnlyOnItsThread)
{
    EXPECT_FALSE(DecodeRoomScope::Active());
    EXPECT_EQ(DecodeRoomScope::Lend(100), nullptr) << "no scope";
    {
        DecodeRoomScope room;
        EXPECT_TRUE(DecodeRoomScope::Active());
        EXPECT_EQ(DecodeRoomScope::Lend(DecodeRoomScope::kMostBytes + 1), nullptr);
        EXPECT_EQ(DecodeRoomScope::Lend(0), nullptr);
        std::uint8_t* lent = DecodeRoomScope::Lend(1000);
        ASSERT_NE(lent, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(lent) % 64, 0u);
        std::memset(lent, 7, 1000);
        EXPECT_EQ(DecodeRoomScope::Lend(10), nullptr) << "lent already";
        bool otherThreadGot = true;
        std::thread other([&] { otherThreadGot = DecodeRoomScope::Lend(10) != nullptr; });
        other.join();
        EXPECT_FALSE(otherThreadGot);
        DecodeRoomScope::Return();
        EXPECT_EQ(DecodeRoomScope::Lend(500), lent) << "a smaller picture keeps the room";
        DecodeRoomScope::Return();
        EXPECT_EQ(DecodeRoomScope::HeldBytes(), 1000u);
        ASSERT_NE(DecodeRoomScope::Lend(5000), nullptr);
        DecodeRoomScope::Return();
        EXPECT_EQ(DecodeRoomScope::HeldBytes(), 5000u);
    }
    EXPECT_FALSE(DecodeRoomScope::Active());
    EXPECT_EQ(DecodeRoomScope::HeldBytes(), 0u);
}

} // namespace
} // namespace quarn
