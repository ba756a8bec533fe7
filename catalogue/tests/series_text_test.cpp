// Series stems of file names.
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

} // namespace
} // namespace quarn
