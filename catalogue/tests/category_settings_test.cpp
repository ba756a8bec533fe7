// New index and auto-category settings handed to the volume as the option sheet does: the index
// categories are rebuilt from the files, and the next file added follows the new auto-category
// rules.
#include "catalogue/category_settings.h"
#include "catalogue/tests/catman_test_support.h"

#include <gtest/gtest.h>

#include <thread>

namespace quarn {
namespace {

class CategorySettingsTest : public testing_support::CatalogueTest { };

TEST_F(CategorySettingsTest, NewIndexSettingsRebuildTheIndexCategoriesFromTheFiles)
{
    volume->add({ .path = "/p/Apple.jpg" });
    volume->add({ .path = "/p/Banana.jpg" });
    ASSERT_GE(volume->indexCategory({ "First Letter" }), 0);

    IndexSettings settings = manager().settings().indexSettings();
    settings.letter = 0;
    EXPECT_TRUE(ApplyIndexSettings(*volume->store, settings));
    EXPECT_EQ(volume->indexCategory({ "First Letter" }), -1);

    settings.letter = 1;
    EXPECT_TRUE(ApplyIndexSettings(*volume->store, settings));
    const int a = volume->indexCategory({ "First Letter", "'A' files" });
    ASSERT_GE(a, 0);
    EXPECT_EQ(manager().fileCount(a), 1);

    // Kept in the volume: read again after a reopen.
    volume->reopen();
    EXPECT_GE(volume->indexCategory({ "First Letter", "'B' files" }), 0);
}

TEST_F(CategorySettingsTest, NewAutoCategorySettingsRuleTheNextFileAdded)
{
    const int beach = manager().findOrAddCategory("Beach", manager().kindRoot(CategoryKind::kUser));
    volume->heldAliases()->add(CategoryAlias("beach", beach));
    manager().rebuildAliasPatterns();
    EXPECT_EQ(volume->add({ .path = "/photos/beach 1.jpg" })->categories().getAt(0), beach);

    AutoCatSettings off = manager().settings().autoCatSettings();
    off.alias = 0;
    EXPECT_TRUE(ApplyAutoCatSettings(*volume->store, off));
    EXPECT_EQ(volume->add({ .path = "/photos/beach 2.jpg" })->categories().count(), 0);
}

// A volume may load on a worker (a repair opens its copy there): its manager reads the profile into
// copies of its own and leaves the program-wide records, which the user-interface thread owns, as
// they were.
TEST_F(CategorySettingsTest, AVolumeLoadedOnAWorkerFollowsTheProfileAndLeavesTheSharedRecordsAlone)
{
    IndexSettings saved = manager().settings().indexSettings();
    saved.letter = 0;
    ASSERT_TRUE(saved.save());
    AutoCatSettings savedAuto = manager().settings().autoCatSettings();
    savedAuto.alias = 0;
    ASSERT_TRUE(savedAuto.save());
    IndexSettings::get().binSize = 777;
    AutoCatSettings::get().dirSuffixUse = 7;
    const IndexSettings shared = IndexSettings::get();
    const AutoCatSettings sharedAuto = AutoCatSettings::get();

    std::thread([&] { volume->reopen(); }).join();

    EXPECT_EQ(IndexSettings::get(), shared);
    EXPECT_EQ(AutoCatSettings::get(), sharedAuto);
    EXPECT_EQ(manager().settings().indexSettings().letter, 0);
    EXPECT_EQ(manager().settings().autoCatSettings().alias, 0);

    ASSERT_TRUE(IndexSettings().save());
    ASSERT_TRUE(AutoCatSettings().save());
    IndexSettings::get() = IndexSettings();
    AutoCatSettings::get() = AutoCatSettings();
}

} // namespace
} // namespace quarn
