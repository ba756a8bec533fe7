// The main road of putting pictures into a category: import pictures, select some thumbnails,
// drag them onto a category of the tree, then look at that category and find exactly them.
#include "app/tests/browse_journey_support.h"

#include "catalogue/file_item.h"

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

TEST(DragOntoCategory, DraggedThumbnailsAreFiledUnderTheCategoryTheyAreDroppedOn)
{
    StartedProgram program;
    ScriptedPanePrompts panePrompts;
    Volume* volume = program.volume();
    const int holiday = volume->addCategory("Holiday", program.subject());
    program.page()->RebuildTree(true);

    const fs::path folder = fs::path(std::getenv("HOME")) / "Pictures" / "camera";
    writePictures(folder, 6);
    ASSERT_TRUE(importInto(program, folder, program.newAddition()));
    program.clickLabel(program.page()->itemForCategory(program.newAddition()));
    ASSERT_TRUE(listShows(program, 6));
    ThumbnailListCtrl& list = volumeList(program);

    // Three thumbnails chosen with Ctrl held.
    QWidget* cells = list.iconView()->viewport();
    std::set<std::string> chosen;
    for (int item : { 1, 3, 4 }) {
        QTest::mouseClick(cells, Qt::LeftButton, Qt::ControlModifier, list.itemRect(item).center());
        chosen.insert(list.GetEntry(item)->file().pathFileName());
    }
    ASSERT_EQ(list.selectedItems(), (std::vector<int> { 1, 3, 4 }));

    // Dragged from one of them onto "Holiday".
    CheckTreeWidget* tree = program.page()->tree();
    QTreeWidgetItem* holidayItem = program.page()->itemForCategory(holiday);
    tree->scrollToItem(holidayItem);
    DragCarrier carrier;
    carrier.aimAt(tree->viewport(), tree->visualItemRect(holidayItem).center());
    dragItem(list, 3);
    ASSERT_TRUE(PumpUntil([&] { return carrier.drags() == 1; }));
    EXPECT_TRUE(carrier.lastFormats().contains(QStringLiteral("QUARN")));

    // Moved: they left "New Addition", which the list shows, so they left the list too.
    ASSERT_TRUE(listShows(program, 3));
    std::set<std::string> rest = listedNames(program);
    for (const std::string& name : chosen)
        EXPECT_EQ(rest.count(name), 0u) << name;

    // Looking at "Holiday" shows exactly them.
    program.clickLabel(program.page()->itemForCategory(holiday));
    ASSERT_TRUE(listShows(program, 3));
    EXPECT_EQ(listedNames(program), chosen);

    // With Ctrl held a drag copies: the picture joins "New Addition" and stays under "Holiday".
    const std::string copied = list.GetEntry(0)->file().pathFileName();
    QTest::mouseClick(cells, Qt::LeftButton, Qt::ControlModifier, list.itemRect(0).center());
    QTreeWidgetItem* newAdditionItem = program.page()->itemForCategory(program.newAddition());
    tree->scrollToItem(newAdditionItem);
    carrier.aimAt(tree->viewport(), tree->visualItemRect(newAdditionItem).center(), Qt::ControlModifier);
    dragItem(list, 0);
    ASSERT_TRUE(PumpUntil([&] { return carrier.drags() == 2; }));
    ASSERT_TRUE(listShows(program, 3));
    EXPECT_EQ(listedNames(program), chosen);
    program.clickLabel(program.page()->itemForCategory(program.newAddition()));
    ASSERT_TRUE(listShows(program, 4));
    EXPECT_EQ(listedNames(program).count(copied), 1u);
    EXPECT_TRUE(panePrompts.messages.empty());
}

} // namespace
} // namespace quarn
