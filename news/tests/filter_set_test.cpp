/*
 * Checks which subject, author and size combinations a FilterSet lets through, how it splits word
 * texts into lists, and how it writes them to a file and reads them back. The word rules run from
 * a table, one FilterSet per row. The file tests pin the saved text byte for byte, then load both
 * good and damaged files.
 */
#include "news/filter_set.h"
#include "news/tests/news_test_support.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

using newstest::readFile;
using newstest::TempFolder;
using newstest::writeFile;

TEST(FilterSet, EmptyListsPassEverythingInsideTheSizeWindow)
{
    FilterSet f;
    EXPECT_TRUE(f.matches("anything", "anyone", 5));
    f.setMinSize(10);
    f.setMaxSize(20);
    // Both limits belong to the window: 10 and 20 pass, 9 and 21 do not.
    EXPECT_FALSE(f.matches("a", "b", 9));
    EXPECT_TRUE(f.matches("a", "b", 10));
    EXPECT_TRUE(f.matches("a", "b", 20));
    EXPECT_FALSE(f.matches("a", "b", 21));
}

// The first four fields are blank-separated word texts, and an empty one leaves its list without
// words.
struct MatchCase {
    const char* subjectInclude;
    const char* subjectExclude;
    const char* authorInclude;
    const char* authorExclude;
    const char* subject;
    const char* author;
    bool expected;
};

// gtest prints a failing row through this; the last row's null subject must become "", as
// streaming a null char pointer is undefined.
void PrintTo(const MatchCase& c, std::ostream* os)
{
    *os << '"' << (c.subject ? c.subject : "") << '"';
}

class FilterMatching : public ::testing::TestWithParam<MatchCase> { };

TEST_P(FilterMatching, AppliesExcludesFirstThenIncludes)
{
    const MatchCase& c = GetParam();
    FilterSet f;
    f.setSubjectWords(c.subjectInclude, FilterSet::kInclude);
    f.setSubjectWords(c.subjectExclude, FilterSet::kExclude);
    f.setAuthorWords(c.authorInclude, FilterSet::kInclude);
    f.setAuthorWords(c.authorExclude, FilterSet::kExclude);
    EXPECT_EQ(f.matches(c.subject, c.author, 1), c.expected) << c.subject << " / " << c.author;
}

// One include hit in either text is enough: "alice" in the author passes "notes.txt" although
// "jpg" is not in the subject.
INSTANTIATE_TEST_SUITE_P(Words, FilterMatching,
    ::testing::Values(MatchCase { "jpg", "", "", "", "holiday.jpg", "me", true },
        MatchCase { "jpg", "", "", "", "holiday.png", "me", false },
        MatchCase { "jpg", "holiday", "", "", "holiday.jpg", "me", false }, // exclude beats include
        MatchCase { "jpg", "", "alice", "", "notes.txt", "Alice <a@b>", true }, // include in author
        MatchCase { "JPG", "", "", "", "photo.jpg", "me", true }, // case ignored
        MatchCase { "", "", "", "spam", "photo.jpg", "SpamBot", false },
        MatchCase { "photo", "", "", "", "", "me", false }, // empty text holds nothing
        MatchCase { "", "", "", "", nullptr, nullptr, true }));

TEST(FilterSet, WordTextsSplitAtBlanks)
{
    FilterSet f;
    f.setSubjectWords("  one two   three ", FilterSet::kInclude);
    EXPECT_EQ(f.subjectInclude(), (std::vector<std::string> { "one", "two", "three" }));
    // A blank follows the last word too, which the counts in the saved file include.
    EXPECT_EQ(f.getSubjectWords(FilterSet::kInclude), "one two three ");
    EXPECT_EQ(f.getAuthorWords(FilterSet::kExclude), "");
}

TEST(FilterSet, FileFormatIsExactAndReadsBack)
{
    TempFolder temp;
    const auto dir = temp.path();
    FilterSet f;
    f.setEnabled(true);
    f.setMinSize(100);
    f.setMaxSize(0);
    f.setSubjectWords("jpg", FilterSet::kInclude);
    f.setAuthorWords("spam bot", FilterSet::kExclude);
    const auto path = dir / "news" / "host" / "S_Filter.dat";
    ASSERT_TRUE(f.save(path.c_str()));
    // The first line is enabled, minimum and maximum; then come four pairs of count and text,
    // subject includes first and author excludes last. "jpg " counts 4 and "spam bot " counts 9.
    EXPECT_EQ(readFile(path), "1 100 0\n4\njpg \n0\n\n0\n\n9\nspam bot \n");

    FilterSet g;
    ASSERT_TRUE(g.load(path.c_str()));
    EXPECT_TRUE(g.enabled());
    EXPECT_EQ(g.minSize(), 100);
    EXPECT_EQ(g.subjectInclude(), (std::vector<std::string> { "jpg" }));
    EXPECT_TRUE(g.subjectExclude().empty());
    EXPECT_TRUE(g.authorInclude().empty());
    EXPECT_EQ(g.authorExclude(), (std::vector<std::string> { "spam", "bot" }));
}

TEST(FilterSet, DamagedFilesLoadWithoutHarm)
{
    TempFolder temp;
    const auto dir = temp.path();
    FilterSet f;
    EXPECT_FALSE(f.load((dir / "missing").c_str()));
    const char* texts[]
        = { "", "x y z", "1 2 3\n999999999\nshort\n", "7 -1 -5\n-3\n\n4\n", "1 0 0\n4\nabcdefghij\n" };
    for (const char* text : texts) {
        writeFile(dir / "f.dat", text);
        // Only a file that cannot be opened makes load fail; empty text, letters for numbers, and
        // huge or negative counts still return true.
        EXPECT_TRUE(f.load((dir / "f.dat").c_str())) << text;
    }
    // The last text: a line longer than its count is cut at the count.
    EXPECT_EQ(f.subjectInclude(), (std::vector<std::string> { "abc" }));
}

} // namespace
} // namespace quarn
