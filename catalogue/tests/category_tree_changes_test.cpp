// What a window showing the category tree asks of the category manager: the changes of the tree
// as copies that drain the log, the kind of a category, the fixed roots, the import flag; and the
// "nothing" a volume without a manager answers.
#include "catalogue/category_kind.h"
#include "catalogue/category_tree_changes.h"
#include "catalogue/catman.h"
#include "catalogue/tests/catalogue_test_files.h"
#include "catalogue/volume.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quarn {
namespace {

using namespace catalogue_testing;
using Kind = CategoryTreeChange::Kind;

// Runs the functions a tree window calls against a volume file made for each test: taking the
// logged changes, asking for a category's kind or fixedness, and setting the import flag. Setup
// opens the volume and throws away what has been logged so far, so a test sees the changes it
// caused itself. The last test detaches the manager and expects empty answers in place of
// failures.
struct CategoryTreeChangesTest : ::testing::Test {
    void SetUp() override
    {
        // The running test's name is part of the file name, which keeps the tests from sharing a
        // volume.
        path = freshVolumePath(std::string("tree-changes-")
            + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".vol");
        volume = std::make_unique<Volume>(path);
        ASSERT_TRUE(volume->loaded());
        ASSERT_NE(volume->categoryManager(), nullptr);
        (void)TakeCategoryTreeChanges(*volume);
    }

    std::string path;
    std::unique_ptr<Volume> volume;
};

TEST_F(CategoryTreeChangesTest, TheChangesComeOnceInTheirOrderAndTooManyBecomeOneRebuild)
{
    const int holiday = volume->addCategory("Holiday", -1);
    const int beach = volume->addCategory("Beach", holiday);
    ASSERT_GE(beach, 0);
    std::vector<CategoryTreeChange> taken = TakeCategoryTreeChanges(*volume);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].kind, Kind::kAdded);
    EXPECT_EQ(taken[0].categoryId, holiday);
    EXPECT_EQ(taken[1].kind, Kind::kAdded);
    EXPECT_EQ(taken[1].categoryId, beach);
    // Taking the changes empties the log, so a second call at once finds nothing.
    EXPECT_TRUE(TakeCategoryTreeChanges(*volume).empty());

    ASSERT_TRUE(volume->deleteCategory(beach));
    taken = TakeCategoryTreeChanges(*volume);
    ASSERT_FALSE(taken.empty());
    // Looking at the last entry alone leaves room for others logged by the same deletion.
    EXPECT_EQ(taken.back().kind, Kind::kDeleted);
    EXPECT_EQ(taken.back().categoryId, beach);

    // The loop runs kMaxChanges + 1 times, one addition more than the log holds.
    for (int i = 0; i <= CATMAN::kMaxChanges; ++i)
        ASSERT_GE(volume->addCategory(("Day " + std::to_string(i)).c_str(), holiday), 0);
    taken = TakeCategoryTreeChanges(*volume);
    ASSERT_FALSE(taken.empty());
    bool rebuild = false;
    // The rebuild entry may stand anywhere in the list, so the whole list is searched.
    for (const CategoryTreeChange& change : taken)
        rebuild = rebuild || change.kind == Kind::kRebuildAll;
    EXPECT_TRUE(rebuild);
    EXPECT_LE(taken.size(), static_cast<size_t>(CATMAN::kMaxChanges) + 1);
}

TEST_F(CategoryTreeChangesTest, TheRootIsFixedAndOfItsKindWhileAUserCategoryIsNeither)
{
    const int root = volume->idArrayAt(CategoryKind::kRoot);
    ASSERT_GE(root, 0);
    const int holiday = volume->addCategory("Holiday", -1);
    EXPECT_EQ(CategoryKindOf(*volume, root), CategoryKind::kRoot);
    EXPECT_TRUE(IsFixedCategory(*volume, root));
    // An empty answer would pass here too: an optional without a value differs from every kind.
    EXPECT_NE(CategoryKindOf(*volume, holiday), CategoryKind::kRoot);
    EXPECT_FALSE(IsFixedCategory(*volume, holiday));
}

TEST_F(CategoryTreeChangesTest, TheImportFlagReachesTheManager)
{
    // The volume hands out its manager as a base type; the settings are reached through CATMAN
    // itself.
    auto* manager = dynamic_cast<CATMAN*>(volume->categoryManager());
    ASSERT_NE(manager, nullptr);
    for (bool on : { true, false, true }) {
        SetCategoryImportFlag(*volume, on);
        // The flag is read by exchanging it for the value it should already have, which leaves it
        // unchanged.
        const int was = manager->settings().exchangeImportFlag(on ? 1 : 0);
        EXPECT_EQ(was != 0, on);
    }
    // An exchange answers the setting it replaced, so an import can put it back.
    SetCategoryImportFlag(*volume, false);
    // The flag goes from off to on, to off and to off again, so the answers are false, true and
    // false.
    EXPECT_FALSE(ExchangeCategoryImportFlag(*volume, true));
    EXPECT_TRUE(ExchangeCategoryImportFlag(*volume, false));
    EXPECT_FALSE(ExchangeCategoryImportFlag(*volume, false));
}

TEST_F(CategoryTreeChangesTest, AVolumeWithoutAManagerAnswersNothing)
{
    const int holiday = volume->addCategory("Holiday", -1);
    volume->setCategoryManager(nullptr);
    // Adding still works without a manager, and gives the log something it would otherwise have
    // reported.
    ASSERT_GE(volume->addCategory("Town", holiday), 0);
    EXPECT_TRUE(TakeCategoryTreeChanges(*volume).empty());
    EXPECT_EQ(CategoryKindOf(*volume, holiday), std::nullopt);
    EXPECT_FALSE(IsFixedCategory(*volume, holiday));
    SetCategoryImportFlag(*volume, true);
    // The answer is false although true was set just before: with no manager the setting is kept
    // nowhere.
    EXPECT_FALSE(ExchangeCategoryImportFlag(*volume, true));
}

} // namespace
} // namespace quarn
