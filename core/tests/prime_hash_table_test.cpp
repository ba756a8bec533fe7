/*
 * Checks a hash table that gives each distinct pair of kind and text a stable index and counts
 * repeated adds. The tests build up from prime bucket counts and key hashing to counted removal, a
 * separate map from ids to indexes, and the release callbacks run at destruction. The folder tests
 * use an element's kind as the index of its parent, which lets the table rebuild a path by walking
 * upwards.
 */
#include "core/containers/prime_hash_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarn {
namespace {

TEST(FirstPrimeAbove, FindsTheNextPrime)
{
    // The result is strictly greater than the argument: 701 is itself prime, yet gives 709.
    const std::pair<int, int> cases[] = { { 0, 2 }, { 1, 2 }, { 2, 3 }, { 20, 23 }, { 700, 701 },
        { 701, 709 }, { 1100, 1103 }, { 2000, 2003 } };
    for (auto [n, prime] : cases)
        EXPECT_EQ(FirstPrimeAbove(n), prime) << n;
    EXPECT_EQ(PrimeHashTable().bucketCount(), 701);
}

TEST(HashKey, HashWeighsEachCharacterByItsPosition)
{
    EXPECT_EQ(HashKey(0, nullptr).hash(), 0);
    EXPECT_EQ(HashKey(0, "a").hash(), 0) << "the first character counts 0 times";
    EXPECT_EQ(HashKey(0, "b").hash(), 0);
    EXPECT_EQ(HashKey(0, "ab").hash(), 1274) << "98 x 1 x 13";
    EXPECT_EQ(HashKey(0, "abc").hash(), 3848) << "98 x 1 x 13 + 99 x 2 x 13";
    // The byte 0xFF reads as -1 at position 1, so the sum is -1 x 1 x 13.
    EXPECT_EQ(HashKey(0, "a\xff").hash(), -13) << "characters count as signed bytes";

    EXPECT_FALSE(HashKey(0, "a").equals(HashKey(0, "b")));
    EXPECT_FALSE(HashKey(0, "a").equals(HashKey(1, "a")));
    EXPECT_TRUE(HashKey(3, "a").equals(HashKey(3, "a")));
    EXPECT_FALSE(HashKey(0, nullptr).equals(HashKey(0, nullptr))) << "a key without text matches nothing";

    HashKey original(5, "text");
    original.setValue(42);
    HashKey copy(original);
    EXPECT_NE(copy.text(), original.text()) << "copies own their text";
    EXPECT_STREQ(copy.text(), "text");
    EXPECT_EQ(copy.value(), 42);
    EXPECT_EQ(HashKey(0, "x").tag(), -1);
    EXPECT_EQ(HashKey(0, "x").value(), -1);
    EXPECT_EQ(HashKey(0, "x").extra(), 0);
}

TEST(PrimeHashTable, KeysAreCountedAndDroppedWithTheirLastRemoval)
{
    PrimeHashTable table;
    std::vector<int> added, removed;
    // The hook runs for a new element only, when its count is 1; the seven adds below create four
    // elements.
    table.setAddHook([&](HashKey& element, int index) {
        EXPECT_EQ(element.refCount(), 1);
        added.push_back(index);
    });
    table.setRemoveHook([&](HashKey&, int index) { removed.push_back(index); });

    EXPECT_EQ(table.add(-1, "a"), 0);
    EXPECT_EQ(table.add(-1, "b"), 1) << "same hash as a, still another key";
    EXPECT_EQ(table.add(-1, "a"), 0);
    EXPECT_EQ(table.add(-1, "a"), 0);
    EXPECT_EQ(table.add(7, "a"), 2) << "another kind is another key";
    // The hash is -1 x 1 x 13 + -128 x 2 x 13 = -3341. A plain remainder by 701 would be -537,
    // which is no bucket index.
    EXPECT_EQ(table.add(-1, "a\xff\x80"), 3) << "a negative hash still finds a bucket";
    EXPECT_EQ(table.add(-1, "a\xff\x80"), 3);
    EXPECT_EQ(added, (std::vector<int> { 0, 1, 2, 3 }));
    EXPECT_EQ(table.at(0)->refCount(), 3);

    // remove() returns the count still left, here 3 - 1 = 2, and -1 for a key that isn't there.
    // The remove hook waits until the count reaches 0.
    EXPECT_EQ(table.remove(-1, "a"), 2);
    EXPECT_EQ(table.remove(-1, "a"), 1);
    EXPECT_TRUE(removed.empty());
    EXPECT_EQ(table.remove(-1, "a"), 0);
    EXPECT_EQ(removed, (std::vector<int> { 0 }));
    EXPECT_EQ(table.at(0), nullptr);
    EXPECT_EQ(table.find(-1, "a"), -1);
    EXPECT_EQ(table.remove(-1, "a"), -1);
    EXPECT_EQ(table.remove(-1, "never"), -1);
    EXPECT_EQ(table.find(-1, "b"), 1);

    EXPECT_EQ(table.add(-1, "a"), 4) << "indexes are never reused";
    // size() counts index slots, including the empty one at 0 that the dropped element left
    // behind.
    EXPECT_EQ(table.size(), 5);
    EXPECT_EQ(table.at(5), nullptr);
    EXPECT_EQ(table.at(-1), nullptr);
}

TEST(PrimeHashTable, IdMapLeadsToLiveElementsOnly)
{
    PrimeHashTable table;
    const int first = table.add(-1, "first");
    const int second = table.add(-1, "second");
    table.mapId(100, first);
    table.mapId(-801, second);
    // An id may be mapped to an index that holds no element; the lookup, not the mapping, deals
    // with that.
    table.mapId(5, 99);

    EXPECT_TRUE(table.contains(100));
    EXPECT_EQ(table.elementById(100), table.at(first));
    EXPECT_EQ(table.elementById(-801), table.at(second));
    EXPECT_TRUE(table.contains(5));
    EXPECT_EQ(table.elementById(5), nullptr) << "index outside the array";
    EXPECT_FALSE(table.contains(101));
    EXPECT_EQ(table.elementById(101), nullptr);

    table.remove(-1, "first");
    EXPECT_EQ(table.elementById(100), nullptr) << "the element is gone";
    // Removing the element left its id mapped, so the mapping has to be taken out separately.
    EXPECT_TRUE(table.unmapId(100));
    EXPECT_FALSE(table.contains(100));
    EXPECT_FALSE(table.unmapId(100));
}

TEST(PrimeHashTable, ReleasesRemainingNodesWhenDestroyed)
{
    // Declared outside the block because the callbacks still write to them while the table is
    // being destroyed.
    int keysReleased = 0, idsReleased = 0;
    {
        PrimeHashTable table;
        table.setKeyRelease([&](HashKey&) { ++keysReleased; });
        table.setIdRelease([&](int, int) { ++idsReleased; });
        table.add(-1, "x");
        table.add(-1, "y");
        table.add(-1, "y");
        table.remove(-1, "x");
        // Set after "x" was removed, so that removal cannot trigger it and any call must come from
        // the destructor.
        table.setRemoveHook([](HashKey&, int) { ADD_FAILURE() << "destruction drops no element"; });
        table.mapId(1, 1);
        EXPECT_EQ(keysReleased, 1);
    }
    // The second release is "y": its count of 2 doesn't make it release twice.
    EXPECT_EQ(keysReleased, 2);
    EXPECT_EQ(idsReleased, 1);
}

class FolderTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each folder's kind is its parent's index, with -1 at the top, so the parent must be
        // added first. The indexes come out as 0, 1 and 2.
        pics_ = table_.add(-1, "pics");
        year_ = table_.add(pics_, "2023");
        summer_ = table_.add(year_, "summer");
    }
    PrimeHashTable table_;
    int pics_ = -1, year_ = -1, summer_ = -1;
};

TEST_F(FolderTree, FullPathJoinsComponentsFromTheTop)
{
    EXPECT_EQ(table_.fullPath(table_.at(summer_)), "pics/2023/summer/");
    EXPECT_EQ(table_.fullPath(table_.at(pics_)), "pics/");
    EXPECT_EQ(table_.fullPath(nullptr), "");

    const int orphan = table_.add(500, "orphan");
    EXPECT_EQ(table_.fullPath(table_.at(orphan)), "orphan/") << "a parent index past the array ends the walk";
    EXPECT_EQ(table_.size(), 4);

    // Slot 0 becomes empty while "2023" still names it as its parent.
    table_.remove(-1, "pics");
    EXPECT_EQ(table_.fullPath(table_.at(summer_)), "2023/summer/") << "a dropped parent ends the walk";
}

TEST(PrimeHashTable, FullPathOfAParentLoopEnds)
{
    PrimeHashTable table;
    // The first element gets index 0, so a kind of 0 points back at itself. The assertion below
    // confirms that the loop really exists.
    const int self = table.add(0, "loop"); // its own parent
    ASSERT_EQ(self, 0);
    // Only the beginning is compared, which leaves open how often the name repeats before the walk
    // ends.
    EXPECT_EQ(table.fullPath(table.at(self)).substr(0, 5), "loop/");
    EXPECT_FALSE(table.isSelfOrChild(table.at(self), "elsewhere"));
}

TEST_F(FolderTree, SelfOrChildAcceptsTheFolderAndFoldersDirectlyBelow)
{
    // The folder tested is pics/2023. One further component is accepted even if the table doesn't
    // hold it, as with "winter", but two are not. Either slash separates, doubled slashes count as
    // one, and "20234" fails because a component must match whole and in the same case.
    const struct {
        const char* path;
        bool expected;
    } cases[] = {
        { "pics/2023", true },
        { "pics/2023/", true },
        { "pics\\2023\\", true },
        { "pics/2023/summer", true },
        { "pics/2023//summer/", true },
        { "pics\\2023\\winter", true },
        { "pics/2023/summer/beach", false },
        { "pics/2024", false },
        { "pics/20234", false },
        { "pics", false },
        { "", false },
        { "PICS/2023", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(table_.isSelfOrChild(table_.at(year_), c.path), c.expected) << c.path;
    EXPECT_FALSE(table_.isSelfOrChild(nullptr, "pics"));
    EXPECT_FALSE(table_.isSelfOrChild(table_.at(year_), nullptr));
}

TEST(IndexRange, SelectorChoosesTheBound)
{
    PrimeHashTable table;
    EXPECT_EQ(table.range().set(0, 10, 1), 10);
    EXPECT_EQ(table.range().set(1, 20, 2), 20);
    // A selector other than 0 or 1 returns the value but leaves both bounds alone, as the checks
    // below show.
    EXPECT_EQ(table.range().set(2, 30, 3), 30);
    EXPECT_EQ(table.range().first, 10);
    EXPECT_EQ(table.range().firstExtra, 1);
    EXPECT_EQ(table.range().last, 20);
    EXPECT_EQ(table.range().lastExtra, 2);
}

} // namespace
} // namespace quarn
