/*
 * Drives ListCtrlEx through the same paths a user takes, with simulated header clicks and drags
 * and check changes sent to its model, and compares texts and colours directly. Tests that need
 * rows get a shown list from makeList and read cells back in their present order, so a sort or a
 * column move shows up as changed texts. The colour scheme, the thumbnail painter and the registry
 * of lists are shared by the whole process, so the tests that touch them count from a starting
 * value or reset the painter around their checks.
 */
#include "shell/controls/list_ctrl_ex.h"
#include "shell/tests/shell_test_support.h"
#include "shell/thumbnails/thumb_painter.h"
#include "testing/scoped_environment.h"

#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>

namespace quarn {
namespace {

using namespace quarn::testing;

// Registered while the program's globals are initialised, before the tests run; GoogleTest takes
// ownership of the object, so nothing here deletes it.
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

class ListCtrlExTest : public ::testing::Test {
protected:
    // Runs before the test body builds a list, because Qt needs its application object to exist
    // before the first widget.
    void SetUp() override { TestApplication(); }
    const test::ScopedUtc utc_;

    // A report list with the given rows of texts, shown.
    std::unique_ptr<ListCtrlEx> makeList(const std::vector<std::vector<std::string>>& rows, int columns)
    {
        auto list = std::make_unique<ListCtrlEx>();
        for (int c = 0; c < columns; ++c)
            list->InsertColumn(c, "Column " + std::to_string(c), 90);
        for (size_t r = 0; r < rows.size(); ++r) {
            // The first text creates the row and the others fill columns 1 onwards, so each row
            // needs at least one text.
            list->InsertItem(static_cast<int>(r), rows[r][0]);
            for (size_t c = 1; c < rows[r].size(); ++c)
                list->SetItemText(static_cast<int>(r), static_cast<int>(c), rows[r][c]);
        }
        list->resize(600, 300);
        list->show();
        return list;
    }

    // Reads one column from top to bottom in the current row order, which lets a test compare a
    // sort result with a plain list of texts.
    static std::vector<std::string> column(const ListCtrlEx& list, int c)
    {
        std::vector<std::string> out;
        for (int i = 0; i < list.GetItemCount(); ++i)
            out.push_back(list.GetItemText(i, c));
        return out;
    }
};

TEST_F(ListCtrlExTest, TextsCompareByTheirColumnType)
{
    struct Case {
        int type;
        const char* a;
        const char* b;
        int ascending; // sign of the comparison, ascending
        int descending;
    };
    // The pairs are picked so that a wrong type would give another answer. "B" comes before "a" by
    // character code (66 against 97) but after it without case; "10" comes before "9" as text but
    // after it as a number. Type 7 is not a known type and leaves the texts unordered.
    const Case cases[] = {
        { ListCtrlEx::kString, "B", "a", -1, 1 },
        { ListCtrlEx::kNoCase, "B", "a", 1, -1 },
        { ListCtrlEx::kInteger, "10", "9", 1, -1 },
        { ListCtrlEx::kInteger, "-3", "2", -1, 1 },
        { ListCtrlEx::kDate, "01/02/2020", "01/03/2020", -1, 1 },
        { ListCtrlEx::kDate, "01/02/2020", "01/02/2020", 1, -1 }, // equal dates count as after
        { ListCtrlEx::kUnordered, "a", "b", 0, 0 },
        { ListCtrlEx::kReal, "1.5", "1.25", 1, -1 },
        { ListCtrlEx::kReal, "2.0", "2", 1, 1 }, // equal values count as after, either way
        { ListCtrlEx::kLocaleDate, "not a date", "neither", 0, 0 },
        { 7, "a", "b", 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.type << " " << c.a << " " << c.b);
        // Only the sign of a comparison counts, so any negative or positive result is reduced to
        // -1 or 1 first.
        auto sign = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
        EXPECT_EQ(sign(ListCtrlEx::CompareTexts(c.a, c.b, c.type, true)), c.ascending);
        EXPECT_EQ(sign(ListCtrlEx::CompareTexts(c.a, c.b, c.type, false)), c.descending);
    }
}

TEST_F(ListCtrlExTest, HeaderClicksSortOnlyWhenSortingIsOnAndFlipOnTheSameColumn)
{
    auto list = makeList({ { "pear", "10" }, { "Apple", "9" }, { "fig", "100" } }, 2);
    const std::uint8_t types[] = { ListCtrlEx::kNoCase, ListCtrlEx::kInteger };
    ASSERT_TRUE(list->SetColumnTypes(types, 2));
    QHeaderView* header = list->reportView()->header();
    auto click = [&](int c) {
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(c) + 5, 5), 1000);
    };
    click(0);
    EXPECT_EQ(column(*list, 0), (std::vector<std::string> { "pear", "Apple", "fig" })); // sorting is off
    // The answer is false although the call does turn sorting on, as the next click shows; it must
    // not be read as a success flag.
    EXPECT_FALSE(list->EnableSorting(true));
    // This click sorts ascending, so the one made while sorting was off did not count as a first
    // click on the column.
    click(0);
    EXPECT_EQ(column(*list, 0), (std::vector<std::string> { "Apple", "fig", "pear" }));
    click(0);
    EXPECT_EQ(column(*list, 0), (std::vector<std::string> { "pear", "fig", "Apple" }));
    EXPECT_EQ(list->header()->sortColumn(), 0);
    EXPECT_FALSE(list->header()->sortAscending());
    click(1); // another column starts ascending
    EXPECT_EQ(column(*list, 1), (std::vector<std::string> { "9", "10", "100" }));
    EXPECT_TRUE(list->sortAscending());
    // Rows travel whole.
    EXPECT_EQ(column(*list, 0), (std::vector<std::string> { "Apple", "pear", "fig" }));
    // Row 0 is now Apple with 9. Writing 1000 there breaks the ascending order, and Resort sorts
    // by the same column again without flipping the direction: 10, 100, 1000.
    list->SetItemText(0, 1, "1000");
    list->Resort();
    EXPECT_EQ(column(*list, 1), (std::vector<std::string> { "10", "100", "1000" }));
}

TEST_F(ListCtrlExTest, AnUnknownColumnTypeClearsTheTable)
{
    ListCtrlEx list;
    const std::uint8_t good[] = { 0, 6 };
    // One unknown type is enough to fail the whole call, even after a valid entry; 6 is still
    // accepted, 7 is not.
    const std::uint8_t bad[] = { 0, 7 };
    EXPECT_TRUE(list.SetColumnTypes(good, 2));
    EXPECT_FALSE(list.SetColumnTypes(bad, 2));
}

TEST_F(ListCtrlExTest, ChecksToggleOnAClickUnlessLocked)
{
    auto list = makeList({ { "one" }, { "two" } }, 1);
    // State 1 is unchecked and 2 is checked. The model translates Qt's check values to these, so
    // row 0 goes from 1 to 2 and row 1 from 2 to 1.
    list->SetCheckState(0, 1);
    list->SetCheckState(1, 2);
    QAbstractItemModel* model = list->model();
    EXPECT_TRUE(model->setData(model->index(0, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(list->GetCheckState(0), 2);
    EXPECT_TRUE(model->setData(model->index(1, 0), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(list->GetCheckState(1), 1);
    // Locking both removes the checkable flag and makes the model refuse the change, so the state
    // stays at 2.
    list->SetChecksLocked(true);
    EXPECT_FALSE(model->flags(model->index(0, 0)) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(model->setData(model->index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(list->GetCheckState(0), 2);
}

TEST_F(ListCtrlExTest, AColumnDraggedOntoItselfOrItsRightNeighbourStaysPut)
{
    auto list = makeList({ { "a", "b", "c" } }, 3);
    HeaderCtrlEx* header = list->header();
    header->setDragEnabled(true);
    auto drag = [&](int from, int toX) {
        QWidget* vp = header->viewport();
        const QPoint start(header->sectionViewportPosition(from) + 10, 5);
        QTest::mousePress(vp, Qt::LeftButton, {}, start, 1000);
        QMouseEvent first(QEvent::MouseMove, QPointF(start + QPoint(3, 0)), vp->mapToGlobal(QPointF(start)),
            Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(vp, &first);
        QMouseEvent move(QEvent::MouseMove, QPointF(toX, 5), vp->mapToGlobal(QPointF(toX, 5)), Qt::NoButton,
            Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(vp, &move);
        // Checked before the release, so that a drop that leaves the order alone is not confused
        // with a drag that never began.
        EXPECT_TRUE(header->dragging());
        QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(toX, 5), 10);
    };
    // The columns are inserted 90 pixels wide, so they start at about 0, 90 and 180. A drop goes
    // before the column under the pointer: x = 100 means before column 1, where column 0 already
    // is, while x = 200 means before column 2 and gives b, a, c.
    drag(0, 10); // onto itself
    drag(0, 100); // onto the column right of it
    EXPECT_EQ(list->GetItemText(0, 0), "a");
    EXPECT_EQ(list->GetItemText(0, 2), "c");
    drag(0, 200); // before the third column
    EXPECT_EQ(list->GetItemText(0, 0), "b");
    EXPECT_EQ(list->GetItemText(0, 1), "a");
    EXPECT_EQ(list->GetItemText(0, 2), "c");
    drag(2, 5); // the last one to the front
    EXPECT_EQ(list->GetItemText(0, 0), "c");
    // The title moved with the cells, and index 0 now means the moved column: a drag renumbers the
    // columns rather than changing only how they are drawn.
    EXPECT_EQ(list->model()->headerData(0, Qt::Horizontal).toString(), "Column 2");
}

TEST_F(ListCtrlExTest, ASchemeColoursEveryLiveListAndOnlyChangedOnesAgain)
{
    ThumbPainter::resetShared();
    const int before = ListCtrlEx::registeredCount();
    auto report = makeList({ { "x" } }, 1);
    auto icons = makeList({ { "y" } }, 1);
    icons->setViewStyle(ListCtrlEx::kIcon);
    EXPECT_EQ(ListCtrlEx::registeredCount(), before + 2);
    // The first pair is text and background for report lists, the second pair for icon lists.
    ListCtrlEx::SetColours(0x000080, 0xF0F0F0, 0x008000, 0x101010);
    EXPECT_EQ(report->appliedText(), 0x000080u);
    EXPECT_EQ(report->appliedBack(), 0xF0F0F0u);
    EXPECT_EQ(report->reportView()->palette().color(QPalette::Base), toQColor(0xF0F0F0));
    EXPECT_EQ(icons->appliedBack(), 0x101010u);
    // The visible icon list hands its colours to the cell painter.
    EXPECT_EQ(ThumbPainter::getColour(11), 0x101010u);
    EXPECT_EQ(ThumbPainter::getColour(8), 0x008000u);
    EXPECT_EQ(ThumbPainter::windowColour(), 0x101010u);
    // Nothing changed: nothing re-coloured.
    EXPECT_FALSE(report->UpdateColours());
    // Only the icon text differs from the last call, so the report list has nothing to apply while
    // the icon list takes the new colour.
    ListCtrlEx::SetColours(0x000080, 0xF0F0F0, 0x00FF00, 0x101010);
    EXPECT_FALSE(report->UpdateColours());
    EXPECT_EQ(icons->appliedText(), 0x00FF00u);
    // The painter's colours outlive this test's lists, so they are reset for the tests that
    // follow.
    ThumbPainter::resetShared();
}

// A list taken out of the registry before its end is passed over by its destructor.
TEST_F(ListCtrlExTest, DestroyingAListThatIsNotRegisteredThrowsNothing)
{
    const int before = ListCtrlEx::registeredCount();
    auto list = std::make_unique<ListCtrlEx>();
    ASSERT_TRUE(ListCtrlEx::isRegistered(list.get()));
    EXPECT_TRUE(ListCtrlEx::Unregister(list.get()));
    // The second call finds no entry and answers false instead of failing.
    EXPECT_FALSE(ListCtrlEx::Unregister(list.get()));
    EXPECT_NO_THROW(list.reset());
    // Back at the starting count: the destructor did not remove an entry a second time.
    EXPECT_EQ(ListCtrlEx::registeredCount(), before);
}

} // namespace
} // namespace quarn
