// Category kinds: root texts by version, lookups by text, and the date keys of the date index
// categories written as names and read back.
#include "catalogue/category_kind.h"
#include "testing/scoped_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace quarn {
namespace {

// Pins the fixed tables that give a category kind its text, its parent and its index title, and
// the arithmetic that turns a time into a date key, the key into a category name and the name back
// into a key. The first three tests call the lookups directly and need no volume. The date tests
// share a fixture that holds the time zone for the length of each test, since their expected days
// are those of UTC.
TEST(CategoryKind, RootTextsFollowTheVolumeVersion)
{
    EXPECT_STREQ(indexKindName(CategoryKind::kRoot, 1), "My Categories");
    EXPECT_STREQ(indexKindName(CategoryKind::kRoot, 0), "Categories");
    EXPECT_STREQ(indexKindName(CategoryKind::kBookmarks, 100), "Web Favorites");
    EXPECT_STREQ(indexKindName(CategoryKind::kBookmarks, 0), "Bookmarks");
    EXPECT_STREQ(indexKindName(CategoryKind::kBookmarkIndex, 0), "Bookmarks");
    EXPECT_STREQ(indexKindName(CategoryKind::kScreenDumpIndex, 1), "Screen Dumps");
    EXPECT_STREQ(indexKindName(21, 1), "week");
    // Numbers without a text give null, so a caller has to test the result before using it as a
    // string.
    EXPECT_EQ(indexKindName(41, 1), nullptr);
    EXPECT_EQ(indexKindName(0, 1), nullptr);
    EXPECT_EQ(indexKindName(50, 1), nullptr);
}

TEST(CategoryKind, TextLookupTakesTheFirstKindOfThatText)
{
    EXPECT_EQ(indexKindFromName("year", 1), 19);
    // kScreenDumpIndex carries this same text at version 1; the lookup answers with kScreenDumps,
    // so a text does not always lead back to the kind it came from.
    EXPECT_EQ(indexKindFromName("Screen Dumps", 1), CategoryKind::kScreenDumps);
    EXPECT_EQ(indexKindFromName("Web Favorites", 1), CategoryKind::kBookmarks);
    // At version 0 the text of kBookmarks is "Bookmarks", so this one matches nothing, and 0
    // stands for no kind.
    EXPECT_EQ(indexKindFromName("Web Favorites", 0), 0);
    EXPECT_EQ(indexKindFromName("index", 1), 0); // exact text only
    EXPECT_EQ(indexKindFromName(nullptr, 1), 0);
}

TEST(CategoryKind, RootsHangUnderTheirParentKinds)
{
    EXPECT_EQ(CategoryKind::parentKind(CategoryKind::kRoot), 0);
    EXPECT_EQ(CategoryKind::parentKind(CategoryKind::kPixelWidth), CategoryKind::kSizes);
    EXPECT_EQ(CategoryKind::parentKind(CategoryKind::kScreenDumpIndex), CategoryKind::kTypeGroup);
    EXPECT_EQ(CategoryKind::parentKind(CategoryKind::kAuthor), CategoryKind::kIndex); // not under "Source"
    EXPECT_EQ(CategoryKind::parentKind(CategoryKind::kTitleSeries), CategoryKind::kSeries);
    EXPECT_TRUE(CategoryKind::isIndexKind(34));
    EXPECT_FALSE(CategoryKind::isIndexKind(35));
    EXPECT_FALSE(CategoryKind::isIndexKind(CategoryKind::kDirectories));
    EXPECT_STREQ(CategoryKind::title(15), "Index: Pixel Width x Height (Area)");
}

class DateKeys : public ::testing::Test {
protected:
    const test::ScopedUtc utc_;
};

TEST_F(DateKeys, TheTwentyFirstOfMarch2000)
{
    // Day 80 of the year counted from 0: week 11.
    const std::time_t t = 953640000; // 2000-03-21 12:00 UTC
    // The values pack their parts in decimal: 2000 * 100 + 3 is the month, 2000 * 100 + 11 the
    // week. Months and weeks share a range (200003 could be either), so a value means nothing
    // without its kind.
    const struct {
        int kind;
        int32_t value;
        const char* text;
    } cases[] = {
        { DateCategoryKey::kYear, 2000, "2000" },
        { DateCategoryKey::kMonth, 200003, "March, 2000" },
        { DateCategoryKey::kWeek, 200011, "Week 11, 2000" },
        { DateCategoryKey::kDay, 20000321, "21th March, 2000" },
    };
    for (const auto& c : cases) {
        const DateCategoryKey key = DateCategoryKey::fromTime(c.kind, t);
        EXPECT_EQ(key.value, c.value) << c.text;
        EXPECT_EQ(key.format(), c.text);
        // The parser is given the text alone and has to tell the kind from its form.
        const DateCategoryKey back = DateCategoryKey::parse(c.text);
        EXPECT_EQ(back.kind, c.kind) << c.text;
        EXPECT_EQ(back.value, c.value) << c.text;
    }
}

// For the last check, 2000-12-31 is day 365 counted from 0 in a leap year, and 365 / 7 gives week
// 52.
TEST_F(DateKeys, DaySuffixesAndMonthNames)
{
    EXPECT_EQ((DateCategoryKey { DateCategoryKey::kDay, 20010201 }).format(), "01st Febuary, 2001");
    EXPECT_EQ((DateCategoryKey { DateCategoryKey::kDay, 20010202 }).format(), "02nd Febuary, 2001");
    EXPECT_EQ((DateCategoryKey { DateCategoryKey::kDay, 20010203 }).format(), "03rd Febuary, 2001");
    EXPECT_EQ((DateCategoryKey { DateCategoryKey::kDay, 20011231 }).format(), "31th December, 2001");
    EXPECT_EQ((DateCategoryKey { 7, 1 }).format(), "???");
    EXPECT_EQ(DateCategoryKey::parse("Febuary, 2001").value, 200102);
    EXPECT_EQ(DateCategoryKey::parse("31th December, 2001").value, 20011231);
    // The last week of a year is week 52.
    EXPECT_EQ(DateCategoryKey::fromTime(DateCategoryKey::kWeek, 978264000).value, 200052); // 2000-12-31
}

TEST_F(DateKeys, DamagedNamesGiveNoKindAndNeverOverflow)
{
    EXPECT_EQ(DateCategoryKey::parse("").kind, -1);
    EXPECT_EQ(DateCategoryKey::parse("a b c d").kind, -1);
    // Each number is too large for 32 bits, the first even for 64. Three parts still read as a
    // day; the value is left unchecked.
    const DateCategoryKey huge = DateCategoryKey::parse("99999999999999999999 99999999999999999 9999999999");
    EXPECT_EQ(huge.kind, DateCategoryKey::kDay);
}

} // namespace
} // namespace quarn
