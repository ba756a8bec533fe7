/*
 * Checks the two page formats of the record tables on plain byte buffers, without a volume.
 * Slotted pages hold records of one size behind a free count and a bit map of used slots; text
 * pages keep 16-bit offsets into a heap of zero-terminated texts. Both hand out slot numbers,
 * answer -1 when there is no room, and use freed slots again. The damage tests overwrite header
 * fields by hand and expect the functions to stay inside the page.
 */
#include "core/little_endian.h"
#include "core/store/record_pages.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

namespace quarn {
namespace {

// Pairs a layout with a name for the failure trace, so one test body covers the record formats
// listed below.
struct PageCase {
    const char* name;
    SlottedLayout layout;
};

const PageCase kLayouts[] = {
    { "file entries", kEntryPageLayout },
    { "data records", kDataPageLayout },
    { "keys", kKeyPageLayout },
    { "adjustments", kAdjustmentPageLayout },
    { "collections", kCollectionPageLayout },
};

TEST(SlottedPage, FillsEverySlotInOrderAndReusesTheLowestFreed)
{
    for (const PageCase& c : kLayouts) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> page(kPageBodyBytes);
        // A fill that is easy to recognise, so a released record can be seen to have been reset.
        std::vector<uint8_t> fresh(c.layout.recordSize, 0xA5);
        SlottedPage::init(page.data(), c.layout, fresh.data());
        EXPECT_EQ(SlottedPage::freeCount(page.data()), c.layout.slots);
        for (uint32_t i = 0; i < c.layout.slots; ++i)
            ASSERT_EQ(SlottedPage::take(page.data(), c.layout), static_cast<int>(i));
        EXPECT_EQ(SlottedPage::hasRoom(page.data()), 0u);
        EXPECT_EQ(SlottedPage::take(page.data(), c.layout), -1);

        // Points into the page itself, so the check after the release sees the reset without
        // another lookup.
        uint8_t* five = SlottedPage::recordAt(page.data(), c.layout, 5);
        five[0] = 0x11;
        EXPECT_TRUE(SlottedPage::release(page.data(), c.layout, 5, fresh.data()));
        EXPECT_EQ(five[0], 0xA5) << "a released record holds the new value again";
        EXPECT_FALSE(SlottedPage::release(page.data(), c.layout, 5, fresh.data())) << "already free";
        EXPECT_TRUE(
            SlottedPage::release(page.data(), c.layout, static_cast<int>(c.layout.slots) - 1, fresh.data()));
        EXPECT_EQ(SlottedPage::freeCount(page.data()), 2u);
        // Slot 5 and the last slot are free, and the lower number must come first.
        EXPECT_EQ(SlottedPage::take(page.data(), c.layout), 5);
        EXPECT_EQ(SlottedPage::take(page.data(), c.layout), static_cast<int>(c.layout.slots) - 1);

        EXPECT_EQ(SlottedPage::recordAt(page.data(), c.layout, -1), nullptr);
        EXPECT_EQ(SlottedPage::recordAt(page.data(), c.layout, static_cast<int>(c.layout.slots)), nullptr);
        EXPECT_FALSE(
            SlottedPage::release(page.data(), c.layout, static_cast<int>(c.layout.slots), fresh.data()));
    }
}

TEST(SlottedPage, ADamagedFreeCountNeverLeadsOutsideThePage)
{
    std::vector<uint8_t> page(kPageBodyBytes);
    FileEntry fresh;
    uint8_t bytes[16];
    fresh.encode(bytes);
    SlottedPage::init(page.data(), kEntryPageLayout, bytes);
    // Four words hold 128 bits but an entry page has 126 slots, so bits 126 and 127 name no slot.
    for (int w = 0; w < 4; ++w)
        putU32(page.data() + 4 + 4 * w, 0xFFFFFFFFu); // every bit set, even past slot 125
    putU32(page.data(), 7); // but the count says 7 are free
    // The count promises room, yet the map has no clear bit among the real slots, so the search
    // must give up.
    EXPECT_EQ(SlottedPage::take(page.data(), kEntryPageLayout), -1);
    EXPECT_FALSE(SlottedPage::inUse(page.data(), kEntryPageLayout, 126));
    // The count is already at its top while slot 3 is marked used; counting its release would give
    // 127.
    putU32(page.data(), 126);
    EXPECT_TRUE(SlottedPage::release(page.data(), kEntryPageLayout, 3, bytes));
    EXPECT_EQ(SlottedPage::freeCount(page.data()), 126u) << "never more free than slots";
}

TEST(TextPage, RemovingATextKeepsTheOtherSlotNumbersAndPacksTheHeap)
{
    std::vector<uint8_t> page(kPageBodyBytes);
    TextPage::init(page.data());
    const std::vector<std::string> texts = { "alpha", "/home/user/pictures", "", "gamma ray", "delta" };
    for (size_t i = 0; i < texts.size(); ++i)
        ASSERT_EQ(TextPage::add(page.data(), texts[i]), static_cast<int>(i));
    // Each text costs its length plus a terminator: 6 + 20 + 1 + 10 + 6 = 43 bytes.
    uint32_t used = 0;
    for (const auto& t : texts)
        used += static_cast<uint32_t>(t.size()) + 1;
    EXPECT_EQ(TextPage::freeBytes(page.data()), TextPage::kHeapBytes - used);

    ASSERT_TRUE(TextPage::remove(page.data(), 1));
    EXPECT_FALSE(TextPage::remove(page.data(), 1));
    EXPECT_EQ(TextPage::textCount(page.data()), 4);
    EXPECT_EQ(TextPage::freeBytes(page.data()), TextPage::kHeapBytes - used + texts[1].size() + 1);
    // Slot 2 holds the empty text, which must stay distinct from slot 1, which is free.
    for (size_t i : { 0u, 2u, 3u, 4u }) {
        EXPECT_EQ(TextPage::find(page.data(), texts[i], 0), static_cast<int>(i)) << texts[i];
        EXPECT_EQ(TextPage::textAt(page.data(), static_cast<int>(i)), texts[i]);
    }
    EXPECT_EQ(TextPage::find(page.data(), texts[1], 0), -1);
    // The packed heap starts with the texts in slot order.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(page.data() + TextPage::kHeapAt)), "alpha");
    EXPECT_EQ(TextPage::add(page.data(), "new"), 1) << "the freed slot is reused";
    // Skipping 2 characters of "alpha" leaves "pha", so slot 0 matches.
    EXPECT_EQ(TextPage::find(page.data(), "pha", 2), 0) << "find can skip a prefix";
}

TEST(TextPage, RoomEndsAtAHundredTextsOrAFullHeap)
{
    std::vector<uint8_t> page(kPageBodyBytes);
    TextPage::init(page.data());
    // These texts take at most 4 bytes each, so the slots run out long before the heap does.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(TextPage::add(page.data(), "t" + std::to_string(i)), i);
    EXPECT_EQ(TextPage::hasRoom(page.data()), 0u);
    EXPECT_EQ(TextPage::add(page.data(), "x"), -1);

    TextPage::init(page.data());
    // With its terminator this text fills the heap exactly. Even an empty text needs one byte, so
    // nothing fits after it.
    const std::string big(TextPage::kHeapBytes - 1, 'b');
    EXPECT_EQ(TextPage::add(page.data(), big + "b"), -1) << "one byte too long";
    EXPECT_EQ(TextPage::add(page.data(), big), 0);
    EXPECT_EQ(TextPage::hasRoom(page.data()), 0u);
    EXPECT_EQ(TextPage::add(page.data(), ""), -1);
}

TEST(TextPage, DamagedOffsetsAndCountsStayInsideThePage)
{
    std::vector<uint8_t> page(kPageBodyBytes);
    TextPage::init(page.data());
    TextPage::add(page.data(), "kept");
    // The offset of slot i is stored at 4 + 2 * i.
    putI16(page.data() + 4 + 2 * 1, 5000); // past the heap
    putI16(page.data() + 4 + 2 * 2, static_cast<int16_t>(TextPage::kHeapBytes - 3));
    std::memset(page.data() + TextPage::kHeapAt + TextPage::kHeapBytes - 3, 'z', 3); // no terminator
    putU16(page.data(), 60000); // a free count larger than the heap
    EXPECT_EQ(TextPage::textAt(page.data(), 1), "");
    // Without a terminator, reading has to stop at the end of the heap, after 3 bytes.
    EXPECT_EQ(TextPage::textAt(page.data(), 2), "zzz");
    EXPECT_LE(TextPage::hasRoom(page.data()), TextPage::kHeapBytes);
    ASSERT_TRUE(TextPage::remove(page.data(), 2));
    EXPECT_EQ(TextPage::textAt(page.data(), 0), "kept");
    // Only "kept" and its terminator remain, 5 bytes; adding to the false count of 60000 would
    // have kept the error.
    EXPECT_EQ(TextPage::freeBytes(page.data()), TextPage::kHeapBytes - 5) << "recounted from the heap";
}

} // namespace
} // namespace quarn
