// After an import the category tree stays as the user left it: the refresh that follows the
// import (the volume's categories have changed) keeps the ticked categories, the caret and the
// total the list shows, and the first category the user clicks after the import is not undone.
#include "app/tests/browse_journey_support.h"

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

TEST(ImportKeepsTheTree, TheFirstCategoryClickedAfterAnImportStaysChosenWhenTheTreeIsRefreshed)
{
    StartedProgram program;
    ScriptedPanePrompts panePrompts;
    Volume* volume = program.volume();
    const int holiday = volume->addCategory("Holiday", program.subject());
    const int work = volume->addCategory("Work", program.subject());
    program.page()->RebuildTree(true);

    // Two pictures already filed under "Work".
    const fs::path home(std::getenv("HOME"));
    writePictures(home / "Pictures" / "work", 2);
    ASSERT_TRUE(importInto(program, home / "Pictures" / "work", work));

    // The user looks at "Holiday".
    program.clickLabel(program.page()->itemForCategory(holiday));
    ASSERT_TRUE(listShows(program, 0));
    // The tree has taken in the earlier changes (a user's pause).
    ASSERT_TRUE(settle(program.app()));
    // Then 40 pictures go into "Holiday", named and sized so that the volume gains many index
    // categories (first letters, sizes, dates), which the tree takes in once the import is over.
    const fs::path trip = home / "Pictures" / "trip";
    for (int i = 0; i < 40; ++i) {
        const char first = static_cast<char>(i < 26 ? 'A' + i : '0' + (i - 26) % 10);
        writeBmp(trip / (std::string(1, first) + "-view" + std::to_string(i) + ".bmp"), 20 + 37 * i,
            8 + i % 5, static_cast<uint32_t>(i));
    }
    ASSERT_TRUE(importInto(program, trip, holiday));

    // At once the user clicks "Work".
    QTreeWidgetItem* workItem = program.page()->itemForCategory(work);
    ASSERT_NE(workItem, nullptr);
    program.clickLabel(workItem);

    // The tree's refresh comes after the click.
    ASSERT_TRUE(settle(program.app()));
    ASSERT_TRUE(listShows(program, 2));
    workItem = program.page()->itemForCategory(work);
    ASSERT_NE(workItem, nullptr);
    EXPECT_TRUE(CheckTreeWidget::isChecked(workItem));
    EXPECT_FALSE(CheckTreeWidget::isChecked(program.page()->itemForCategory(holiday)));
    EXPECT_EQ(program.page()->tree()->currentItem(), workItem);
    EXPECT_TRUE(program.page()->itemForCategory(program.subject())->isExpanded());
    EXPECT_EQ(program.page()->progressBar()->format().toStdString(), "Total: 2 files");
    EXPECT_EQ(listedNames(program), (std::set<std::string> { "picture0.bmp", "picture1.bmp" }));

    // And the imported pictures are where the user put them.
    program.clickLabel(program.page()->itemForCategory(holiday));
    ASSERT_TRUE(listShows(program, 40));
    EXPECT_EQ(program.page()->progressBar()->format().toStdString(), "Total: 40 files");
}

} // namespace
} // namespace quarn
