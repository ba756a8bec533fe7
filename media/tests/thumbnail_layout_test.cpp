/*
 * Checks the list of open viewers that show catalogued files, the 32-byte record each entry is
 * stored as, and the memory the list keeps. Build refills a list from viewer placements,
 * optionally for one window; an entry encodes and decodes itself.
 */
#include "media/thumbnails/thumbnail_layout.h"

#include <cstring>
#include <gtest/gtest.h>

namespace quarn {
namespace {

TEST(ThumbnailLayout, RecordsTheViewersShowingCataloguedFiles)
{
    ViewerPlacement first { .window = 11,
        .fileId = 7,
        .clientWidth = 300,
        .clientHeight = 200,
        .clientLeft = 104,
        .clientTop = 130,
        .windowLeft = 100,
        .windowTop = 110,
        .picture = { 0, 10, 300, 190 } };
    // A file id of -1 marks a viewer without a catalogued file, which Build leaves out.
    ViewerPlacement onDisk { .window = 12, .fileId = -1 };
    ViewerPlacement second { .window = 13, .fileId = 9, .clientWidth = 50, .clientHeight = 40 };
    ThumbnailLayout list(2);
    EXPECT_EQ(ThumbnailLayout::Build(list, { first, onDisk, second }, 0), 2);
    const ThumbnailLayoutEntry& e = list.entry(0);
    EXPECT_EQ(e.fileId, 7);
    EXPECT_EQ(e.reserved1, -1);
    EXPECT_EQ(e.reserved2, 0);
    EXPECT_EQ(e.clientWidth, 300);
    // Window edges count from the client area: 100 - 104 = -4 and 110 - 130 = -20.
    EXPECT_EQ(e.window[0], -4);
    EXPECT_EQ(e.window[1], -20);
    EXPECT_EQ(e.window[2], -4 + 301);
    EXPECT_EQ(e.window[3], -20 + 201);
    EXPECT_EQ(e.picture[3], 190);
    // With 13 instead of 0 only that window is taken, and the earlier entries are replaced.
    EXPECT_EQ(ThumbnailLayout::Build(list, { first, onDisk, second }, 13), 1);
    EXPECT_EQ(list.entry(0).fileId, 9);
}

TEST(ThumbnailLayout, RecordLayoutIsLittleEndianThirtyTwoBytes)
{
    ThumbnailLayoutEntry e;
    e.fileId = 0x01020304;
    e.clientWidth = 0x0506;
    e.window[0] = -2;
    e.picture[3] = 0x0708;
    std::uint8_t bytes[ThumbnailLayoutEntry::kSize] = {};
    e.encode(bytes);
    // Three 32-bit values come first, then 16-bit ones: the client width at byte 12, the window at
    // 16, the last picture edge at 30.
    const std::uint8_t expected[32] = { 4, 3, 2, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 6, 5, 0, 0, 0xFE,
        0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 7 };
    EXPECT_EQ(std::memcmp(bytes, expected, 32), 0);
    ThumbnailLayoutEntry back;
    back.decode(bytes);
    EXPECT_EQ(back.fileId, e.fileId);
    EXPECT_EQ(back.window[0], -2);
    EXPECT_EQ(back.picture[3], 0x0708);
}

TEST(ThumbnailLayout, ClearingKeepsMemoryUpToFiveSteps)
{
    ThumbnailLayout list(2);
    for (int i = 0; i < 8; ++i)
        list.append(ThumbnailLayoutEntry {});
    EXPECT_EQ(list.capacity(), 8u);
    list.clear();
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.capacity(), 8u);
    for (int i = 0; i < 12; ++i)
        list.append(ThumbnailLayoutEntry {});
    list.clear();
    // Twelve entries in steps of 2 make six steps, one too many, so clearing frees them; the eight
    // before made four.
    EXPECT_EQ(list.capacity(), 0u);
}

} // namespace
} // namespace quarn
