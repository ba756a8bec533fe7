/*
 * Checks how CustomColourTable, a grid of 20 colours with a recency rank for each, is stored and
 * how choosing a colour reorders it. The storage tests write the two binary values "ColorTable"
 * and "MRU" through a Profile on a fresh store, then load them into a table. The ranks are a
 * permutation of 1 to 20 in which 1 is the most recent, and both loading and choosing must keep it
 * so. The choice tests work on a default table in memory.
 */
#include "core/settings/custom_colour_table.h"

#include <gtest/gtest.h>

#include <memory>

namespace quarn {
namespace {

namespace fs = std::filesystem;

class CustomColourTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        fs::path dir = Registry::settingsFolder() / "custom-colours" / info->name();
        fs::remove_all(dir);
        store_ = std::make_unique<Registry>(dir / "user.ini");
        profile_ = std::make_unique<Profile>(*store_);
    }

    // The profile refers to the store, so it is declared second and destroyed first.
    std::unique_ptr<Registry> store_;
    std::unique_ptr<Profile> profile_;
};

TEST_F(CustomColourTableTest, DefaultsAreStoredByteForByte)
{
    CustomColourTable table;
    EXPECT_FALSE(table.load(*profile_));
    ASSERT_TRUE(table.save(*profile_));
    std::vector<uint8_t> colours;
    std::vector<uint8_t> ranks;
    ASSERT_TRUE(profile_->GetProfileBinary("ColorData", "ColorTable", colours));
    ASSERT_TRUE(profile_->GetProfileBinary("ColorData", "MRU", ranks));
    // 20 entries of four bytes each, lowest byte first, so entry n starts at byte 4 * n.
    ASSERT_EQ(colours.size(), 80u);
    // Entry 1 is 0x000080, entry 9 0xF0CAA6, entry 19 0xFFFFFF.
    EXPECT_EQ(std::vector<uint8_t>(colours.begin() + 4, colours.begin() + 8),
        (std::vector<uint8_t> { 0x80, 0, 0, 0 }));
    EXPECT_EQ(std::vector<uint8_t>(colours.begin() + 36, colours.begin() + 40),
        (std::vector<uint8_t> { 0xA6, 0xCA, 0xF0, 0 }));
    EXPECT_EQ(std::vector<uint8_t>(colours.end() - 4, colours.end()),
        (std::vector<uint8_t> { 0xFF, 0xFF, 0xFF, 0 }));
    // One byte per entry: entry 0 is the most recent and entry 10, with rank 20, the least.
    EXPECT_EQ(ranks,
        (std::vector<uint8_t> { 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2 }));

    CustomColourTable again;
    // Spoils one entry so that the comparison shows load really replaced it.
    again.colours[0] = 5;
    EXPECT_TRUE(again.load(*profile_));
    EXPECT_EQ(again, CustomColourTable {});
}

TEST_F(CustomColourTableTest, MissingRanksGiveTheDefaultTable)
{
    CustomColourTable changed;
    changed.colours[3] = 0x123456;
    ASSERT_TRUE(changed.save(*profile_));
    profile_->DeleteProfileEntry("ColorData", "MRU");
    CustomColourTable table;
    // Both values are needed. With the ranks gone the stored colours are dropped too, so entry 3
    // is back at its default.
    EXPECT_FALSE(table.load(*profile_));
    EXPECT_EQ(table, CustomColourTable {});
}

TEST_F(CustomColourTableTest, ShortOrDamagedValuesAreReadSafely)
{
    // Two whole colours and one stray byte, which is too short for a third and is ignored.
    const uint8_t twoColours[] = { 1, 0, 0, 0, 2, 0, 0, 0, 9 };
    profile_->WriteProfileBinary("ColorData", "ColorTable", twoColours, sizeof twoColours);
    // Zeros are not a permutation of 1 to 20, so the default ranks are used while the colours
    // still load.
    const uint8_t badRanks[] = { 0, 0, 0 };
    profile_->WriteProfileBinary("ColorData", "MRU", badRanks, sizeof badRanks);
    CustomColourTable table;
    EXPECT_TRUE(table.load(*profile_));
    EXPECT_EQ(table.colours[0], 1u);
    EXPECT_EQ(table.colours[1], 2u);
    EXPECT_EQ(table.colours[2], CustomColourTable::kDefaultColours[2]);
    EXPECT_EQ(table.ranks, CustomColourTable::kDefaultRanks);

    // Only the first 20 bytes count. They hold 20 down to 1, and the five zeros behind them don't
    // spoil the ranks.
    std::vector<uint8_t> longRanks(25, 0);
    for (int i = 0; i < 20; ++i)
        longRanks[static_cast<size_t>(i)] = static_cast<uint8_t>(20 - i);
    profile_->WriteProfileBinary("ColorData", "MRU", longRanks.data(), longRanks.size());
    EXPECT_TRUE(table.load(*profile_));
    EXPECT_EQ(table.ranks[0], 20);
    EXPECT_EQ(table.ranks[19], 1);
}

TEST(CustomColourChoice, ChoosingMovesMoreRecentEntriesDown)
{
    CustomColourTable table;
    // Entry 10 goes from rank 20 to 1 and the other 19 entries each move down one, for instance
    // entry 11 from 18 to 19.
    table.choose(10); // rank 20
    EXPECT_EQ(table.ranks[10], 1);
    EXPECT_EQ(table.ranks[0], 2);
    EXPECT_EQ(table.ranks[9], 20);
    EXPECT_EQ(table.ranks[11], 19); // every rank below the chosen one moved down by one
    table.choose(-1);
    table.choose(20);

    // A colour already in the grid is chosen without overwriting anything.
    CustomColourTable other;
    EXPECT_EQ(other.chooseColour(0xFF0000), 16);
    EXPECT_EQ(other.colours, CustomColourTable::kDefaultColours);
    EXPECT_EQ(other.ranks[16], 1);
    // A new colour replaces the least recent entry.
    int index = other.chooseColour(0x010203);
    // Choosing entry 16, which had rank 8, shifted only ranks 1 to 7. Entry 10 therefore still had
    // rank 20 and is the one replaced.
    EXPECT_EQ(index, 10);
    EXPECT_EQ(other.colours[10], 0x010203u);
    EXPECT_EQ(other.ranks[10], 1);
}

} // namespace
} // namespace quarn
