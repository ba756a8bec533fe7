// What a window showing the category tree reads and changes: a snapshot of the categories taken
// in one go, a rename the name lookup finds, and the open branches remembered across a reopen.
#include "catalogue/category_tree_edits.h"
#include "catalogue/category_tree_snapshot.h"
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/tests/catalogue_test_files.h"
#include "catalogue/volume.h"
#include "core/store/category_table.h"
#include "core/store/volume_store_flags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace quarn {
namespace {

using namespace catalogue_testing;

struct CategoryTreeEditsTest : ::testing::Test {
    void SetUp() override
    {
        path = freshVolumePath(std::string("tree-edits-")
            + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".vol");
        volume = std::make_unique<Volume>(path);
        ASSERT_TRUE(volume->loaded());
        holiday = volume->addCategory("Holiday", -1);
        beach = volume->addCategory("Beach", holiday);
        town = volume->addCategory("Town", holiday);
        ASSERT_GE(holiday, 0);
        ASSERT_GE(beach, 0);
        ASSERT_GE(town, 0);
    }

    void reopen()
    {
        ASSERT_TRUE(volume->flush(-1));
        volume.reset();
        volume = std::make_unique<Volume>(path);
        ASSERT_TRUE(volume->loaded());
    }

    // The name lookup and a category's name, read with the volume lock held as the program
    // reads them.
    int find(const char* name, int parent)
    {
        RecursiveLockGuard hold(storeOf(*volume).lock());
        return categoryTableOf(*volume)->find(name, parent);
    }
    std::string nameOf(int id)
    {
        RecursiveLockGuard hold(storeOf(*volume).lock());
        const CategoryRecord* record = categoryTableOf(*volume)->get(id);
        return record ? record->name : "";
    }

    const CategoryRow* rowOf(const std::vector<CategoryRow>& rows, int id) const
    {
        const auto at
            = std::find_if(rows.begin(), rows.end(), [id](const CategoryRow& r) { return r.id == id; });
        return at != rows.end() ? &*at : nullptr;
    }

    std::string path;
    std::unique_ptr<Volume> volume;
    int holiday = -1;
    int beach = -1;
    int town = -1;
};

TEST_F(CategoryTreeEditsTest, ASnapshotListsEveryCategoryAfterItsParentAndStaysAsTakenAfterAChange)
{
    const std::vector<CategoryRow> tree = CategoryRowsInTreeOrder(*volume);
    const std::vector<CategoryRow> slots = CategoryRowsInSlotOrder(*volume);
    EXPECT_EQ(tree.size(), slots.size());
    for (const std::vector<CategoryRow>* rows : { &tree, &slots })
        for (int id : { holiday, beach, town })
            ASSERT_NE(rowOf(*rows, id), nullptr) << id;
    for (size_t i = 0; i < tree.size(); ++i)
        if (tree[i].parent >= 0) {
            const auto parent = std::find_if(
                tree.begin(), tree.end(), [&](const CategoryRow& r) { return r.id == tree[i].parent; });
            EXPECT_LT(parent - tree.begin(), static_cast<std::ptrdiff_t>(i)) << tree[i].name;
        }
    EXPECT_EQ(rowOf(tree, beach)->parent, holiday);
    EXPECT_EQ(rowOf(tree, beach)->name, "Beach");

    // The rows are copies: a later rename or delete leaves them as they were.
    ASSERT_TRUE(RenameCategory(*volume, beach, "Coast"));
    ASSERT_TRUE(volume->deleteCategory(town));
    EXPECT_EQ(rowOf(tree, beach)->name, "Beach");
    EXPECT_NE(rowOf(tree, town), nullptr);

    // Rows by id leave out what is no longer a category, in the order asked.
    const std::vector<CategoryRow> some = CategoryRowsOf(*volume, { beach, town, -1, 32000, holiday });
    ASSERT_EQ(some.size(), 2U);
    EXPECT_EQ(some[0].name, "Coast");
    EXPECT_EQ(some[1].id, holiday);
}

TEST_F(CategoryTreeEditsTest, TakingTheWholeTreeTakesTheTreeChangedMarkWithIt)
{
    (void)volume->flags().setTreeChanged(1);
    const std::vector<CategoryRow> rows = TakeWholeCategoryTree(*volume);
    EXPECT_NE(rowOf(rows, town), nullptr);
    EXPECT_EQ(volume->flags().takeTreeChanged(), 0);
    // A change after the copy is still to be shown.
    ASSERT_GE(volume->addCategory("Mountains", holiday), 0);
    EXPECT_NE(volume->flags().takeTreeChanged(), 0);
}

TEST_F(CategoryTreeEditsTest, ARenameIsFoundByItsNewNameAndKeptAcrossAReopen)
{
    ASSERT_TRUE(RenameCategory(*volume, beach, "Coast"));
    EXPECT_EQ(find("coast", holiday), beach);
    EXPECT_EQ(find("Beach", holiday), -1);
    // A category that is not there: nothing renamed.
    EXPECT_FALSE(RenameCategory(*volume, 32000, "Nowhere"));
    EXPECT_FALSE(RenameCategory(*volume, -1, "Nowhere"));
    ASSERT_TRUE(volume->deleteCategory(town));
    EXPECT_FALSE(RenameCategory(*volume, town, "Village"));
    EXPECT_EQ(find("Village", holiday), -1);
    // No name is no rename: the category is not freed in place.
    EXPECT_FALSE(RenameCategory(*volume, beach, ""));
    EXPECT_FALSE(RenameCategory(*volume, beach, nullptr));
    EXPECT_EQ(find("Coast", holiday), beach);

    reopen();
    EXPECT_EQ(find("Coast", holiday), beach);
    EXPECT_EQ(rowOf(CategoryRowsInTreeOrder(*volume), beach)->name, "Coast");
}

// Lookups by name ignore letter case, so a sibling's name in any case is refused: the two would
// be one category to every lookup. Elsewhere in the tree, or the category's own name in another
// case, is a rename like any other.
TEST_F(CategoryTreeEditsTest, ARenameToASiblingsNameInAnyLetterCaseIsRefused)
{
    const int elsewhere = volume->addCategory("Elsewhere", -1);
    ASSERT_GE(elsewhere, 0);
    const struct {
        int id;
        const char* name;
        bool renamed;
    } cases[] = {
        { town, "Beach", false },
        { town, "beach", false },
        { town, "BEACH", false },
        { elsewhere, "holiday", false }, // at the top level
        { town, "Holiday", true }, // the parent's name: not a sibling
        { elsewhere, "Beach", true }, // beside Holiday, not beside Beach
        { beach, "BEACH", true }, // its own name in another case
        { town, "Town centre", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = nameOf(c.id);
        EXPECT_EQ(RenameCategory(*volume, c.id, c.name), c.renamed);
        EXPECT_EQ(nameOf(c.id), c.renamed ? c.name : before);
    }
    EXPECT_EQ(SiblingCategoryNamed(*volume, holiday, "beach"), beach);
    EXPECT_EQ(SiblingCategoryNamed(*volume, holiday, "Holiday"), -1);
    EXPECT_EQ(SiblingCategoryNamed(*volume, holiday, ""), -1);
    EXPECT_EQ(SiblingCategoryNamed(*volume, holiday, nullptr), -1);
}

TEST_F(CategoryTreeEditsTest, OpenBranchesAreRememberedAcrossAReopenAndOnlyChangesCount)
{
    EXPECT_EQ(RememberCategoriesExpanded(*volume, { beach, holiday, 32000, -1 }, true), 2);
    // Already open: nothing changes.
    EXPECT_EQ(RememberCategoriesExpanded(*volume, { beach }, true), 0);
    reopen();
    std::vector<CategoryRow> rows = CategoryRowsInTreeOrder(*volume);
    EXPECT_TRUE(rowOf(rows, holiday)->expanded);
    EXPECT_TRUE(rowOf(rows, beach)->expanded);
    EXPECT_FALSE(rowOf(rows, town)->expanded);

    EXPECT_EQ(RememberCategoriesExpanded(*volume, { beach, town }, false), 1);
    reopen();
    rows = CategoryRowsInTreeOrder(*volume);
    EXPECT_TRUE(rowOf(rows, holiday)->expanded);
    EXPECT_FALSE(rowOf(rows, beach)->expanded);
    EXPECT_FALSE(rowOf(rows, town)->expanded);
}

} // namespace
} // namespace quarn
