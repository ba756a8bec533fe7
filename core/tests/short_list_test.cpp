// Category lists of files: adding within 20 distinct ids, removing, the stored form, and the
// set checks of queries with and without the category tree.
#include "core/store/category_table.h"
#include "core/store/short_list.h"
#include "core/store/volume_store.h"
#include "core/tests/volume_test_support.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

// The result of add() is dropped here, so a repeated id, or one past the twentieth, is left out
// silently.
ShortList listOf(std::initializer_list<int> ids)
{
    ShortList l;
    for (int id : ids)
        l.add(static_cast<uint16_t>(id));
    return l;
}

TEST(ShortList, HoldsAtMostTwentyDistinctIdsInTheirOrder)
{
    ShortList l;
    for (int i = 0; i < ShortList::kMax; ++i)
        EXPECT_EQ(l.add(static_cast<uint16_t>(100 + i)), 1);
    const ShortList full = l;
    // Ids 100 to 119 fill the list. 7 is not among them, so the 0 comes from the limit, and the
    // refused add must leave the list as it was.
    EXPECT_EQ(l.add(7), 0);
    EXPECT_EQ(l, full);
    EXPECT_EQ(listOf({ 5, 5, 6 }).count(), 2);
    EXPECT_EQ(l.getAt(0), 100);
    EXPECT_EQ(l.getAt(20), -1);
    EXPECT_EQ(l.getAt(-1), -1);
    EXPECT_TRUE(l.remove(100));
    EXPECT_FALSE(l.remove(100));
    // Removal closes the gap, so 101 moves from index 1 to 0.
    EXPECT_EQ(l.getAt(0), 101);
    l.removeAt(50);
    EXPECT_EQ(l.count(), 19);
    l.reset();
    EXPECT_EQ(l.count(), 0);
}

TEST(ShortList, TheStoredFormNeverReadsPastTwentyIds)
{
    uint8_t stored[ShortList::kStoredSize];
    listOf({ 3, 9, 27 }).encode(stored);
    EXPECT_EQ(ShortList::decode(stored), listOf({ 3, 9, 27 }));
    // The first byte carries the count. Decoding must hold 250 down to the twenty slots, and the
    // seventeen unused zeros count as one id because ids are distinct.
    stored[0] = 250;
    EXPECT_EQ(ShortList::decode(stored).count(), 4); // 3, 9, 27 and the unused 0
}

TEST(ShortList, EmptyWantedSetsMatchEveryListForAllAndNoListForAny)
{
    const ShortList none;
    const ShortList some = listOf({ 1, 2 });
    EXPECT_TRUE(some.matchesAll(none));
    EXPECT_TRUE(none.matchesAll(none));
    EXPECT_FALSE(some.matchesAny(none));
    EXPECT_FALSE(none.matchesAny(none));
    EXPECT_TRUE(none.matchesExactly(none));
    EXPECT_FALSE(some.matchesExactly(none));
}

TEST(ShortList, SetChecksWithTheTreeCountACategoryBelowAWantedOne)
{
    VolumeStore store(testing_support::freshPath("short_list.vol"));
    ASSERT_TRUE(store.loaded());
    // Table calls need the volume lock. Declared after the store, the guard lets go before the
    // store is destroyed.
    RecursiveLockGuard hold(store.lock());
    CategoryTable& table = *store.categories();
    int created = 0;
    // The tree is Photos > Beach > Sand, with Music beside Photos; -1 as parent means the top
    // level.
    const int photos = table.findOrAdd("Photos", -1, created);
    const int beach = table.findOrAdd("Beach", photos, created);
    const int sand = table.findOrAdd("Sand", beach, created);
    const int music = table.findOrAdd("Music", -1, created);
    const ShortList file = listOf({ sand, music });

    struct Case {
        ShortList wanted;
        bool all, allTree, any, anyTree, exactly;
    };
    // For { beach, music } the plain check finds only music, so all fails and any holds; with the
    // tree, sand stands in for beach and both hold.
    const Case cases[] = {
        { listOf({ sand }), true, true, true, true, false },
        { listOf({ photos }), false, true, false, true, false },
        { listOf({ beach, music }), false, true, true, true, false },
        { listOf({ music, sand }), true, true, true, true, true },
        { listOf({ photos, 999 }), false, false, false, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wanted.getAt(0));
        EXPECT_EQ(file.matchesAll(c.wanted), c.all);
        EXPECT_EQ(file.matchesAll(c.wanted, &table), c.allTree);
        EXPECT_EQ(file.matchesAny(c.wanted), c.any);
        EXPECT_EQ(file.matchesAny(c.wanted, &table), c.anyTree);
        EXPECT_EQ(file.matchesExactly(c.wanted), c.exactly);
    }
    EXPECT_TRUE(file.containsUnder(photos, &table));
    // Without a table there is no tree to climb, and photos itself is not listed.
    EXPECT_FALSE(file.containsUnder(photos, nullptr));
    EXPECT_FALSE(file.containsUnder(-1, &table));
}

} // namespace
} // namespace quarn
