// Two folders imported: below "Directories" each folder has its category, and choosing it lists
// exactly the files of that folder; after quitting and starting again the categories and what
// they hold are the same.
#include "app/tests/journey_support.h"

#include "catalogue/category_kind.h"
#include "catalogue/catman.h"
#include "shell/thumbnails/thumbnail_list_ctrl.h"

#include <QProgressBar>

#include <set>

namespace quarn {
namespace {

using namespace quarn::testing;
using Names = std::set<std::string>;

// A first start imports two picture folders and notes the id of each one's category; a second
// start, sharing the same home, looks the ids up again and must get equal numbers. In both starts
// the helpers find the category by folder path, click its item in the tree and read the names back
// from the thumbnail list, so lookup, tree and list are checked together. The names are read after
// a wait for the page's worker, and the first program exits before the second begins.
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

CMainFrame* shownFrame(Start& start)
{
    CMainFrame* frame = start.app().mainFrame();
    frame->resize(1000, 640);
    frame->show();
    return frame;
}

// Gives -1 when the volume's manager is not a CATMAN, which the test rules out before it uses the
// ids.
int folderCategory(Volume* volume, const fs::path& folder)
{
    auto* manager = dynamic_cast<CATMAN*>(volume->categoryManager());
    return manager ? manager->folders().directoryCategory(folder.c_str()) : -1;
}

// Opens the tree down to the folder's category, chooses it alone and waits for the list.
Names filesListedFor(CMainFrame* frame, Volume* volume, const fs::path& folder, int count)
{
    const int id = folderCategory(volume, folder);
    LeftCat* page = frame->categoryPage();
    QTreeWidgetItem* item = page->itemForCategory(id);
    // The ASSERT macros need a function returning void, so the failure is recorded here and the
    // return below keeps a null item from being used.
    EXPECT_NE(item, nullptr) << folder;
    if (item == nullptr)
        return {};
    // Opens each ancestor up to the root, so that the item is not hidden in a collapsed branch
    // when it is clicked.
    for (QTreeWidgetItem* up = item->parent(); up != nullptr; up = up->parent())
        up->setExpanded(true);
    clickCategory(frame, item);
    // Compared whole with the progress bar's format, so one file needs the singular: a count of 3
    // gives "Total: 3 files".
    const QString total
        = count == 1 ? QStringLiteral("Total: 1 file") : QStringLiteral("Total: %1 files").arg(count);
    ThumbnailListCtrl* list = frame->fileView()->volumeList();
    EXPECT_TRUE(PumpUntil([&] {
        return page->worker().idle() && page->searchState() == 2 && page->progressBar()->format() == total
            && listPageShown(*list, count);
    })) << folder;
    // A set compares without regard to the list's order, but a name listed twice counts once.
    Names names;
    for (int i = 0; i < list->entryCount(); ++i)
        names.insert(list->entryAt(i)->file().pathFileName());
    return names;
}

TEST(DirectoryCategoriesJourney, EachImportedFolderHasItsCategoryWithExactlyItsFilesAlsoAfterARestart)
{
    EnvironmentKeeper environment;
    FreshHome home;
    ScriptedPrompts prompts;
    ScriptedPanePrompts panePrompts;
    const fs::path pictures = fs::path(std::getenv("HOME")) / "Pictures";
    const fs::path beach = pictures / "beach";
    const fs::path hills = pictures / "hills";
    writePictures(beach, 3);
    writeBmp(hills / "Summit.bmp", 40, 30, 1);
    writeBmp(hills / "Valley.bmp", 42, 30, 2);
    const Names beachNames { "picture0.bmp", "picture1.bmp", "picture2.bmp" };
    const Names hillNames { "Summit.bmp", "Valley.bmp" };
    int beachId = -1, hillsId = -1;

    {
        Start first(prompts);
        ASSERT_TRUE(first.init());
        CMainFrame* frame = shownFrame(first);
        Volume* volume = first.app().volume().get();
        const int subject = volume->idArrayAt(CategoryKind::kUser);
        ASSERT_TRUE(importFolder(frame, beach, "Keep original", subject));
        ASSERT_TRUE(importFolder(frame, hills, "Keep original", subject));
        ASSERT_TRUE(settle(first.app()));
        frame->categoryPage()->RebuildTree(true);
        beachId = folderCategory(volume, beach);
        hillsId = folderCategory(volume, hills);
        // Two failed lookups would both give -1 and pass the comparison after the restart, so the
        // ids must be real ones first.
        ASSERT_GE(beachId, 0);
        ASSERT_GE(hillsId, 0);
        EXPECT_EQ(filesListedFor(frame, volume, beach, 3), beachNames);
        EXPECT_EQ(filesListedFor(frame, volume, hills, 2), hillNames);
        first.exit();
    }
    {
        Start second(prompts);
        ASSERT_TRUE(second.init());
        CMainFrame* frame = shownFrame(second);
        Volume* volume = second.app().volume().get();
        // Equal ids show that the restart kept the categories instead of making new ones for the
        // same folders.
        EXPECT_EQ(folderCategory(volume, beach), beachId);
        EXPECT_EQ(folderCategory(volume, hills), hillsId);
        EXPECT_EQ(filesListedFor(frame, volume, beach, 3), beachNames);
        EXPECT_EQ(filesListedFor(frame, volume, hills, 2), hillNames);
        second.exit();
    }
}

} // namespace
} // namespace quarn
