#include "catalogue/id_set.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

TEST(IdSet, KeepsEachIdOnceInAddingOrder)
{
    int owner = 0;
    IdSet set(&owner);
    EXPECT_EQ(set.owner(), &owner);
    EXPECT_TRUE(set.add(7));
    EXPECT_TRUE(set.add(3));
    EXPECT_FALSE(set.add(7));
    EXPECT_EQ(set.count(), 2);
    EXPECT_EQ(set.at(0), 7);
    EXPECT_EQ(set.at(1), 3);
    // Past the end the index itself comes back; below 0 is the array's error.
    EXPECT_EQ(set.at(5), 5);
    EXPECT_THROW(set.at(-1), ArrayIndexError);
    EXPECT_THROW(set.removeAt(-1), ArrayIndexError);
    EXPECT_EQ(set.indexOf(3), 1);
    EXPECT_EQ(set.indexOf(9), -1);
}

TEST(IdSet, GrowsInStepsOfFive)
{
    IdSet set;
    for (std::uint16_t id = 1; id <= 6; ++id)
        set.add(id);
    EXPECT_EQ(set.capacity(), 10);
    set.clear();
    EXPECT_EQ(set.count(), 0);
    EXPECT_EQ(set.capacity(), 10);
}

TEST(IdSet, RemovesByValueOrByIndex)
{
    IdSet set;
    const std::uint16_t ids[] = { 4, 0, 2, 4, 1 };
    set.assignFrom(ids, 5);
    ASSERT_EQ(set.count(), 4); // the second 4 is dropped
    // Removing the id 2 by value must not remove the entry at index 2.
    EXPECT_TRUE(set.remove(2));
    EXPECT_EQ(set.count(), 3);
    EXPECT_EQ(set.at(0), 4);
    EXPECT_EQ(set.at(1), 0);
    EXPECT_EQ(set.at(2), 1);
    EXPECT_FALSE(set.remove(2));
    set.removeAt(0);
    EXPECT_EQ(set.at(0), 0);
    set.removeAt(10); // past the end: nothing
    EXPECT_EQ(set.count(), 2);

    IdSet copy;
    copy.assignFrom(set);
    EXPECT_EQ(copy.count(), 2);
    EXPECT_TRUE(copy.contains(1));
}

TEST(PackedSize, ClearKeepsTheTopByteAndRatioGuardsZero)
{
    PackedSize size;
    size.packed = 0xAB000000u;
    size.setLow(640);
    size.setHigh(480);
    size.second = 1234;
    EXPECT_EQ(size.low(), 640);
    EXPECT_EQ(size.high(), 480);
    EXPECT_EQ(size.top(), 0xAB);
    EXPECT_DOUBLE_EQ(size.aspectRatio(), 640.0 / 480.0);
    size.setLow(5000); // wider than 12 bits: only the field changes
    EXPECT_EQ(size.high(), 480);
    EXPECT_EQ(size.top(), 0xAB);
    size.clear();
    EXPECT_EQ(size.packed, 0xAB000000u);
    EXPECT_EQ(size.second, 0u);
    EXPECT_EQ(size.aspectRatio(), 0.0);
}

} // namespace
} // namespace quarn
