// Series stems of file names and of titles.
#include "catalogue/series_text.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

TEST(SeriesText, NameStemIsTheNameWithoutItsTrailingNumber)
{
    const struct {
        const char* name;
        int minChars;
        const char* stem;
    } cases[] = {
        { "Holiday 001.jpg", 1, "Holiday" }, { "Holiday-002.jpg", 1, "Holiday" },
        { "Holiday.003.jpg", 1, "Holiday" }, { "Beach (4).png", 1, "Beach" }, { "img_0042", 1, "img" },
        { "readme.txt", 1, "" }, // no number: no series
        { "2004.jpg", 1, "" }, // nothing but the number
        { "ab12.gif", 3, "" }, // shorter than asked
        { "abc12.gif", 3, "abc" }, { "x7", 0, "x" }, // at least one character
    };
    for (const auto& c : cases)
        EXPECT_EQ(seriesNameOf(c.name, c.minChars), c.stem) << c.name;
}

TEST(SeriesText, TitleStemDropsReplyMarksCountersAndSizes)
{
    const struct {
        const char* title;
        const char* stem;
    } cases[] = {
        { "Harbour at night (1/3)", "Harbour at night" },
        { "Re: Harbour at night (2/3)", "Harbour at night" },
        { "RE: new: Re : Harbour at night [3/3]", "Harbour at night" },
        { "ATTN: Harbour at night - 3 of 10", "Harbour at night" },
        { "attn Harbour at night", "Harbour at night" },
        { "[Group] Harbour at night part 2", "Harbour at night" },
        { "Harbour at night 12345 bytes", "Harbour at night" },
        { "Harbour at night www.example.com", "Harbour at night" },
        { "Harbour at night... more", "Harbour at night" },
        { "Harbour at night\tsecond line", "Harbour at night" }, { "(Only brackets)", "" },
        { "Of mice and men", "Of mice and men" }, // "of" between words is no counter
        { "The Party (remix)", "The Party (remix)" }, // a bracket without digits stays
    };
    for (const auto& c : cases)
        EXPECT_EQ(seriesTitleOf(c.title, 1), c.stem) << c.title;
    EXPECT_EQ(seriesTitleOf("Re: ab (1/2)", 3), "");
}

} // namespace
} // namespace quarn
