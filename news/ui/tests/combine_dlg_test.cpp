// The combine dialog hands back each line's own article number: parts with equal subjects (a
// poster who sent the same part twice) keep apart, in the order the user chose.
#include "news/ui/combine_dlg.h"
#include "shell/tests/shell_test_support.h"

#include <QListWidget>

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

// The lines show the subjects alone, the numbers staying with them whatever the subject reads
// (one that starts with digits too); the first line does not move up, nor the last down.
TEST(CombineDlg, LinesShowTheSubjectsAndKeepTheirNumbersAtTheEnds)
{
    quarn::testing::TestApplication();
    CombineDlg dialog;
    dialog.addLine(7, "12 of 20 pics.jpg (1/2)");
    dialog.addLine(9, "pic.jpg");
    ASSERT_EQ(dialog.list()->count(), 2);
    EXPECT_EQ(dialog.list()->item(0)->text(), QStringLiteral("12 of 20 pics.jpg (1/2)"));
    EXPECT_EQ(dialog.list()->item(1)->text(), QStringLiteral("pic.jpg"));
    dialog.moveLine(0, -1);
    dialog.moveLine(1, 1);
    EXPECT_EQ(dialog.numbers(), (std::vector<int32_t> { 7, 9 }));
    dialog.moveLine(1, -1);
    EXPECT_EQ(dialog.numbers(), (std::vector<int32_t> { 9, 7 }));
    EXPECT_EQ(dialog.list()->currentRow(), 0);
}

} // namespace
} // namespace quarn
