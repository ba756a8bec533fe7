// Where a volume's tables lie: a stretch meets a place when they share a byte, whatever order the
// places were added in, also where places overlap one another (a damaged file) and after pages are
// inserted into the sorted set.
#include "core/store/structure_places.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace quarn {
namespace {

// The set used below: a long block with a page inside it (as a bent directory entry leaves
// them), and two pages apart, added out of order.
StructurePlaces damagedSet()
{
    StructurePlaces places;
    places.add(10000, 2048, places.owner("page % of the texts"), 4);
    places.add(0, 476, places.owner("header"), -1);
    places.add(1000, 13228, places.owner("file-record block %"), 0);
    places.add(3000, 2048, places.owner("page % of the file entries"), 1);
    places.add(20000, 2048, places.owner("page % of the texts"), 5);
    places.sort();
    return places;
}

TEST(StructurePlaces, AStretchMeetsAPlaceItSharesAByteWith)
{
    const StructurePlaces places = damagedSet();
    const struct {
        uint32_t from;
        uint32_t bytes;
        const char* met; // null: none
    } cases[] = {
        { 476, 524, nullptr }, // between the header and the block, touching both
        { 470, 10, "header" }, { 999, 2, "file-record block 0" },
        { 14000, 100, "file-record block 0" }, // past the inner page, inside the long block
        { 14228, 5772, nullptr }, // from the long block's end to the last page's start
        { 12047, 1, "file-record block 0" }, // the inner page's last byte lies in the block too
        { 22047, 1, "page 5 of the texts" }, { 22048, 4096, nullptr },
        { 0xFFFFF000u, 0x1000, nullptr }, // up to the last offset there is
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " +" + std::to_string(c.bytes));
        const StructurePlace* met = places.meets(c.from, c.bytes);
        if (c.met == nullptr) {
            EXPECT_EQ(met, nullptr) << places.describe(*met);
        } else {
            ASSERT_NE(met, nullptr);
            EXPECT_TRUE(met->from < c.from + c.bytes && c.from < met->to) << places.describe(*met);
        }
    }
}

TEST(StructurePlaces, EveryPlaceThatMeetsAnEarlierOneIsNamed)
{
    const StructurePlaces places = damagedSet();
    std::vector<std::pair<std::string, std::string>> met;
    places.forEachOverlap([&](const StructurePlace& earlier, const StructurePlace& later) {
        met.emplace_back(places.describe(earlier), places.describe(later));
    });
    const std::vector<std::pair<std::string, std::string>> expected
        = { { "file-record block 0", "page 1 of the file entries" },
              { "file-record block 0", "page 4 of the texts" } };
    EXPECT_EQ(met, expected);
}

TEST(StructurePlaces, PagesInsertedLaterAreMetWhereverTheyLand)
{
    StructurePlaces places = damagedSet();
    const uint16_t texts = places.owner("page % of the texts");
    places.insert(16000, 2048, texts, 9); // between others
    places.insert(30000, 2048, texts, 10); // at the end, as most are
    places.insert(600, 100, texts, 11); // near the start, before the long block
    const struct {
        uint32_t from;
        const char* met;
    } cases[] = {
        { 16500, "page 9 of the texts" },
        { 31000, "page 10 of the texts" },
        { 650, "page 11 of the texts" },
        { 14000, "file-record block 0" },
        { 18500, nullptr },
        { 25000, nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        const StructurePlace* met = places.meets(c.from, 1);
        if (c.met == nullptr)
            EXPECT_EQ(met, nullptr) << places.describe(*met);
        else if (met == nullptr)
            ADD_FAILURE() << "met nothing";
        else
            EXPECT_EQ(places.describe(*met), c.met);
    }
}

} // namespace
} // namespace quarn
