// The combine dialog hands back each line's own article number: parts with equal subjects (a
// poster who sent the same part twice) keep apart, in the order the user chose.
#include "news/ui/combine_dlg.h"
#include "shell/tests/shell_test_support.h"

namespace quarn {
namespace {

const auto* const kQtEnvironment
    = ::testing::AddGlobalTestEnvironment(new quarn::testing::QtApplicationEnvironment);

TEST(CombineDlg, EqualSubjectsKeepTheirOwnNumbersInTheChosenOrder)
{
    quarn::testing::TestApplication();
    CombineDlg dialog;
    dialog.addLine(41, "pic.jpg (1/2)");
    dialog.addLine(42, "pic.jpg (1/2)");
    dialog.addLine(43, "pic.jpg (2/2)");
    EXPECT_EQ(dialog.numbers(), (std::vector<int32_t> { 41, 42, 43 }));
    dialog.moveLine(2, -1);
    dialog.moveLine(0, 5); // out of range: nothing moves
    EXPECT_EQ(dialog.numbers(), (std::vector<int32_t> { 41, 43, 42 }));
}

TEST(CombineDlg, LinesWithoutANumberAreNotArticles)
{
    EXPECT_EQ(NumberOfCombineLine("12 subject"), 12);
    EXPECT_EQ(NumberOfCombineLine("12"), 12);
    EXPECT_EQ(NumberOfCombineLine("x12 subject"), 0);
    EXPECT_EQ(NumberOfCombineLine("12x subject"), 0);
    EXPECT_EQ(NumberOfCombineLine("-3 subject"), 0);
    EXPECT_EQ(NumberOfCombineLine("99999999999 subject"), 0);
}

} // namespace
} // namespace quarn
