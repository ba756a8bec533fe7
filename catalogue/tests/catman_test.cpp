// The category manager: fixed categories, counts, the change log, downloads, path, sequence,
// alias, bookmark and directory categories, and rebuilding on settings changes and reloads.
#include "catalogue/category_file.h"
#include "catalogue/category_tree_edits.h"
#include "catalogue/catman.h"
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/tests/catman_test_support.h"
#include "core/store/volume_store_files.h"
#include "core/text/pattern_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace quarn {
namespace {

using testing_support::CatalogueVolume;
using testing_support::FileSpec;

// Drives CATMAN through a test volume: categories are made by name, files are added or given
// categories, and the resulting ids, counts and table entries are compared. Reopening the volume
// shows what is stored and what has to be worked out again from the files. A reopen with false
// leaves the file scan pending, and the tests then advance it with scanFor or let a change finish
// it. Category ids are compared across a reopen, while file records are fetched anew.
class CatmanTest : public testing_support::CatalogueTest {
protected:
    // The result is a temporary, so whatever it holds lasts until the end of the full expression
    // that asked for it. Asking each time also gives the current table after a reopen.
    HeldCategories table() { return volume->heldCategories(); }
    // The text of the root depends on the volume version, so paths start from this lookup and not
    // from a literal.
    const char* rootName() { return indexKindName(CategoryKind::kRoot, volume->store->versionNumber()); }

    // The names of a category's children in id order.
    std::vector<std::string> childNames(int parent)
    {
        std::vector<std::string> names;
        // A category's id is its slot number, and a free slot gives null, so walking the slots
        // yields id order and skips deleted categories. The names are copied, so the list stays
        // valid when the table changes.
        for (int i = 0; i < table()->slotCount(); ++i)
            if (const CategoryRecord* r = table()->get(i); r && r->parent == parent)
                names.emplace_back(r->name);
        return names;
    }
};

TEST_F(CatmanTest, NewVolumeGetsTheFixedCategoriesOnce)
{
    const int root = volume->idOf({ rootName() });
    ASSERT_GE(root, 0);
    const std::vector<std::string> expected { "Uncategorized", indexKindName(CategoryKind::kBookmarks, 1),
        "Downloads", "Welcome", "Directories", "Subject", "Index" };
    // Comparing whole lists also catches a root too many, a missing one or a changed order.
    EXPECT_EQ(childNames(root), expected);
    EXPECT_EQ(childNames(volume->idOf({ rootName(), "Welcome" })), std::vector<std::string> { "Display" });
    // The index root starts empty; the categories below it come with the files.
    EXPECT_FALSE(table()->hasChildren(manager().kindRoot(CategoryKind::kIndex)));
    EXPECT_EQ(manager().kindRoot(CategoryKind::kRoot), root);
    EXPECT_EQ(manager().categoryKind(volume->idOf({ rootName(), "Downloads" })), CategoryKind::kDownloads);
    EXPECT_TRUE(manager().isKindRoot(volume->idOf({ rootName(), "Welcome", "Display" })));

    const int used = table()->usedCount();
    volume->reopen();
    // The reopen has to find the fixed categories by what is stored. An equal used count shows
    // that no second set was made at any level.
    EXPECT_EQ(table()->usedCount(), used);
    EXPECT_EQ(childNames(root), expected);
}

TEST_F(CatmanTest, TheFiftyFirstChangeLeavesOneRebuildEntry)
{
    EXPECT_EQ(manager().changes().changeLogHead(), nullptr); // setup itself is not logged
    const int subject = manager().kindRoot(CategoryKind::kUser);
    int first = -1;
    // Exactly kMaxChanges additions fill the log to its limit without passing it, so the first
    // addition is still at the head.
    for (int i = 0; i < CATMAN::kMaxChanges; ++i) {
        const int id = manager().findOrAddCategory(("c" + std::to_string(i)).c_str(), subject);
        if (i == 0)
            first = id;
    }
    ASSERT_EQ(manager().changes().changeCount(), CATMAN::kMaxChanges);
    EXPECT_EQ(manager().changes().changeLogHead()->code, CATMAN::kCategoryAdded);
    EXPECT_EQ(manager().changes().changeLogHead()->categoryId, first);

    // This is the one change too many: the whole log gives way to a single rebuild entry, and the
    // deletion itself is not listed.
    manager().deleteCategory(first);
    ASSERT_EQ(manager().changes().changeCount(), 1);
    EXPECT_EQ(manager().changes().changeLogHead()->code, CATMAN::kRebuildAll);
    manager().findOrAddCategory("more", subject);
    // While the rebuild entry stands, a further addition is not logged, as a rebuild will show it
    // anyway.
    EXPECT_EQ(manager().changes().changeCount(), 1);
    // popChange drops the head and returns the entry after it. Here the rebuild entry was the last
    // one, so the result is null and the log starts afresh.
    EXPECT_EQ(manager().changes().popChange(), nullptr);

    const int id = manager().findOrAddCategory("again", subject);
    manager().deleteCategory(id);
    ASSERT_EQ(manager().changes().changeCount(), 2);
    // The log holds the addition and then the deletion; popping drops the addition and returns the
    // deletion.
    const CATMAN::Change* next = manager().changes().popChange();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->code, CATMAN::kCategoryDeleted);
    EXPECT_EQ(next->categoryId, id);
}

TEST_F(CatmanTest, CountsNeverGoBelowZeroAndTheLastFileDeletes)
{
    const int subject = manager().kindRoot(CategoryKind::kUser);
    const int id = manager().findOrAddCategory("Cats", subject);
    EXPECT_EQ(manager().fileCount(id), 0);
    // The count is held at zero, not taken to -1; otherwise the next line would give 1.
    EXPECT_EQ(manager().adjustCount(id, -1), 0);
    EXPECT_EQ(manager().adjustCount(id, 2), 2);
    // An id that cannot be a category gives 0 and changes nothing.
    EXPECT_EQ(manager().adjustCount(-3, 5), 0);
    // From 2 the first call leaves 1 and keeps the category; the second reaches 0 and deletes it.
    EXPECT_EQ(manager().decrementOrDelete(id), 1);
    EXPECT_NE(manager().findCategory(id), nullptr);
    EXPECT_EQ(manager().decrementOrDelete(id), 0);
    EXPECT_EQ(manager().findCategory(id), nullptr);

    // A new category in the freed slot starts from nothing.
    const int reused = manager().findOrAddCategory("Dogs", subject);
    // The freed slot is handed out again, so a count left behind by the old category would show up
    // in the new one.
    EXPECT_EQ(reused, id);
    EXPECT_EQ(manager().fileCount(reused), 0);
}

TEST_F(CatmanTest, CategoryDiffCountsOnlyWhatChanged)
{
    const int subject = manager().kindRoot(CategoryKind::kUser);
    const int a = manager().findOrAddCategory("a", subject);
    const int b = manager().findOrAddCategory("b", subject);
    const int c = manager().findOrAddCategory("c", subject);
    FileRecord* f = volume->add({ .path = "/data/one.jpg" });
    volume->setCategories(*f, { a, b });
    // Going from a, b to b, c takes one from a and adds one to c. The shared b stays at 1, where
    // removing and adding without a comparison could pass through zero.
    volume->setCategories(*f, { b, c });
    EXPECT_EQ(manager().fileCount(a), 0);
    EXPECT_EQ(manager().fileCount(b), 1);
    EXPECT_EQ(manager().fileCount(c), 1);
}

TEST_F(CatmanTest, DownloadCategoriesLiveWhileTheyHoldFiles)
{
    const int downloads = manager().kindRoot(CategoryKind::kDownloads);
    const int site = manager().findOrAddCategory("example.org", downloads);
    const int kept = manager().findOrAddCategory("pictures", site);
    const int empty = manager().findOrAddCategory("nothing", downloads);
    FileRecord* f = volume->add({ .path = "/dl/a.jpg" });
    FileRecord* g = volume->add({ .path = "/dl/b.jpg" });
    // Both files go into the inner category, so "example.org" holds none itself and stays on
    // account of its child.
    volume->setCategories(*f, { kept });
    volume->setCategories(*g, { kept });

    // Loading the volume again counts each file's own categories: the download categories that
    // hold files stay, the empty one goes.
    volume->reopen();
    // The same id as before the reopen: the stored category was kept, not deleted and made again.
    EXPECT_EQ(volume->idOf({ rootName(), "Downloads", "example.org", "pictures" }), kept);
    EXPECT_EQ(volume->manager->fileCount(kept), 2);
    EXPECT_EQ(volume->idOf({ rootName(), "Downloads", "nothing" }), -1);
    (void)empty;

    // The last file leaving takes the category and its emptied parent with it.
    RecursiveLockGuard hold(storeOf(*volume->store).lock());
    // The records obtained before the reopen belong to the volume as it was then, so both files
    // are looked up again by path.
    FileRecord* f2 = storeOf(*volume->store).fileTable()->findByPath("/dl/a.jpg");
    FileRecord* g2 = storeOf(*volume->store).fileTable()->findByPath("/dl/b.jpg");
    volume->setCategories(*f2, {});
    // One of the two files is left, so the count is 1 and the category stays.
    EXPECT_NE(volume->manager->findCategory(kept), nullptr);
    volume->setCategories(*g2, {});
    EXPECT_EQ(volume->manager->findCategory(kept), nullptr);
    // Losing its last child empties the site category, which goes too. The cleanup stops at the
    // downloads root, which is fixed.
    EXPECT_EQ(volume->manager->findCategory(site), nullptr);
    EXPECT_NE(volume->manager->findCategory(downloads), nullptr);
}

TEST_F(CatmanTest, PathCategoriesTakeTheLastFoldersWhileImporting)
{
    const int subject = manager().kindRoot(CategoryKind::kUser);
    FileRecord* outside = volume->add({ .path = "/a/b/c/outside.jpg" });
    EXPECT_EQ(outside->categories().count(), 0); // no import running

    manager().settings().exchangeImportFlag(1);
    // The last two folders count, so /a/b/c gives b and c but not a. A single folder gives one
    // category and a bare file name none. Backslashes separate folders as slashes do.
    const struct {
        const char* path;
        std::vector<std::string> expected; // categories from "Subject" down
    } cases[] = {
        { "/a/b/c/f.jpg", { "b", "c" } },
        { "C:\\a\\b\\c\\g.jpg", { "b", "c" } },
        { "/a/h.jpg", { "a" } },
        { "i.jpg", {} },
    };
    for (const auto& c : cases) {
        FileRecord* f = volume->add({ .path = c.path });
        ASSERT_EQ(f->categories().count(), static_cast<int>(c.expected.size())) << c.path;
        // Each expected category must be a child of the one before, starting at "Subject". The
        // file lists them in the same order, outermost first.
        int parent = subject;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            const int id = table()->findExact(c.expected[i].c_str(), parent);
            ASSERT_GE(id, 0) << c.path << " " << c.expected[i];
            EXPECT_EQ(f->categories().getAt(static_cast<int>(i)), id) << c.path;
            parent = id;
        }
    }
    // "b" and "c" were made once and hold both files.
    EXPECT_EQ(manager().fileCount(volume->idOf({ rootName(), "Subject", "b", "c" })), 2);
    manager().settings().exchangeImportFlag(0);
}

TEST_F(CatmanTest, SequenceCategoriesCutTheTrailingNumber)
{
    // The call answers the option it replaced, 0 here and 2 at the end of the test.
    EXPECT_EQ(manager().exchangeSourceOption(1, 1), 0);
    manager().settings().exchangeImportFlag(1);
    // The sequence category goes below the file's last path category ("s").
    const struct {
        const char* path;
        const char* category; // null: none
    } cases[] = {
        { "/s/holiday-12.jpg", "holiday" },
        { "/s/holiday_13.jpg", "holiday" },
        { "/s/pic7a.jpg", "pic" },
        { "/s/12abc3.jpg", "abc" },
        { "/s/x1.jpg", nullptr },
        { "/s/plain.jpg", nullptr },
    };
    // "holiday-12" and "holiday_13" lose number and separator, "pic7a" also the letter after its
    // number, and "12abc3" the digits at both ends. "x1" would leave a single letter and gets no
    // category, and "plain" has no number to cut.
    for (const auto& c : cases) {
        FileRecord* f = volume->add({ .path = c.path });
        // The folder category is looked up after the add, because the first file of the loop is
        // what makes it.
        const int folder = volume->idOf({ rootName(), "Subject", "s" });
        ASSERT_GE(folder, 0);
        EXPECT_EQ(f->categories().getAt(0), folder) << c.path;
        if (!c.category) {
            EXPECT_EQ(f->categories().count(), 1) << c.path;
            continue;
        }
        const int id = table()->findExact(c.category, folder);
        ASSERT_GE(id, 0) << c.path;
        // The folder category comes first in the file's list and the sequence category second.
        EXPECT_EQ(f->categories().getAt(1), id) << c.path;
    }
    // The two separators lead to the same name, so both files share one category.
    EXPECT_EQ(manager().fileCount(volume->idOf({ rootName(), "Subject", "s", "holiday" })), 2);

    // With no folder levels in use (as captures set it) there are neither.
    EXPECT_EQ(manager().exchangeSourceOption(0, 0), 2);
    EXPECT_EQ(volume->add({ .path = "/s/holiday-14.jpg" })->categories().count(), 0);
}

TEST_F(CatmanTest, AliasesPutNewFilesIntoTheirCategories)
{
    const int subject = manager().kindRoot(CategoryKind::kUser);
    const int beach = manager().findOrAddCategory("Beach", subject);
    const int trips = manager().findOrAddCategory("Trips", subject);
    volume->heldAliases()->add(CategoryAlias("beach", beach));
    volume->heldAliases()->add(CategoryAlias("holidays", trips));
    // The manager matches files against patterns built from the alias table, so aliases added to
    // the table need this call before the next file is added.
    manager().rebuildAliasPatterns();

    // The alias is found inside the file name and in another letter case.
    FileRecord* byName = volume->add({ .path = "/photos/Beach 1.jpg" });
    // Here the match lies in a folder name; the file name "x.jpg" plays no part.
    FileRecord* byFolder = volume->add({ .path = "/data/Holidays/x.jpg" });
    FileRecord* none = volume->add({ .path = "/data/other/y.jpg" });
    EXPECT_EQ(byName->categories().getAt(0), beach);
    EXPECT_EQ(byFolder->categories().getAt(0), trips);
    EXPECT_EQ(none->categories().count(), 0);
    EXPECT_EQ(manager().fileCount(beach), 1);

    // Changing one field in a copy of the current settings leaves the other rules as they were.
    AutoCatSettings off = manager().settings().autoCatSettings();
    off.alias = 0;
    manager().settings().applyAutoCatSettings(off);
    EXPECT_EQ(volume->add({ .path = "/photos/beach 2.jpg" })->categories().count(), 0);
}

TEST_F(CatmanTest, DeletingACategoryForgetsItsSubtree)
{
    const int root = manager().kindRoot(CategoryKind::kRoot);
    volume->add({ .path = "/p/Apple.jpg" });
    const int index = manager().kindRoot(CategoryKind::kIndex);
    // The file "Apple.jpg" is what brings "First Letter" and the category for A into being.
    const int letter = volume->indexCategory({ "First Letter", "'A' files" });
    ASSERT_GE(letter, 0);
    ASSERT_NE(manager().kindEntry(letter), nullptr);
    EXPECT_TRUE(manager().isAutomatic(letter));
    // The index root is a fixed category, not an automatic one, though the categories made below
    // it are.
    EXPECT_FALSE(manager().isAutomatic(index));
    // A category below a kind's root reports the kind of that root.
    EXPECT_EQ(manager().categoryKind(letter), CategoryKind::kLetter);

    EXPECT_TRUE(manager().deleteCategory(index));
    // Deleting the index root must clear what the manager remembers about the whole subtree: the
    // kind roots, the kind entries and the counts. Anything left would later be taken for
    // whichever category reuses the id.
    EXPECT_EQ(manager().kindRoot(CategoryKind::kIndex), -1);
    EXPECT_EQ(manager().kindRoot(CategoryKind::kLetter), -1);
    EXPECT_EQ(manager().kindEntry(letter), nullptr);
    EXPECT_EQ(manager().fileCount(letter), 0);
    // The id no longer names a category, so a second deletion reports false.
    EXPECT_FALSE(manager().deleteCategory(index));

    // The next file makes the roots again, and the freed ids start afresh.
    volume->add({ .path = "/p/Avocado.jpg" });
    // Found by name and not by the old id, since the new category may have any free slot.
    const int again = volume->indexCategory({ "First Letter", "'A' files" });
    ASSERT_GE(again, 0);
    // "Apple.jpg" begins with A as well, yet the count is 1: making the roots again counts the new
    // file and does not go back over earlier ones.
    EXPECT_EQ(manager().fileCount(again), 1);
    EXPECT_EQ(table()->get(manager().kindRoot(CategoryKind::kIndex))->parent, root);
}

TEST_F(CatmanTest, SwitchingAnIndexOffAndOnRebuildsItFromTheFiles)
{
    volume->add({ .path = "/p/Apple.jpg" });
    volume->add({ .path = "/p/Banana.jpg" });
    ASSERT_GE(volume->indexCategory({ "First Letter" }), 0);

    IndexSettings settings = manager().settings().indexSettings();
    settings.letter = 0;
    manager().settings().applyIndexSettings(settings);
    EXPECT_EQ(volume->indexCategory({ "First Letter" }), -1);
    // Switching one index off leaves the others standing.
    EXPECT_GE(volume->indexCategory({ "File Type" }), 0);

    settings.letter = 1;
    // No file is added here, so the categories can come from the files already in the volume
    // alone.
    manager().settings().applyIndexSettings(settings);
    const int a = volume->indexCategory({ "First Letter", "'A' files" });
    const int b = volume->indexCategory({ "First Letter", "'B' files" });
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    // One file each; a rebuild that added to old counts would give 2.
    EXPECT_EQ(manager().fileCount(a), 1);
    EXPECT_EQ(manager().fileCount(b), 1);
}

TEST_F(CatmanTest, BookmarkFoldersAndDomains)
{
    const int bookmarks = manager().kindRoot(CategoryKind::kBookmarks);
    ShortList list;
    // The drive is left out and both kinds of separator split the path, giving Favorites, News and
    // Tech, one below the other. The call returns the deepest.
    const int tech = manager().filing().bookmarkFolderCategories(list, "C:\\Favorites\\News/Tech");
    EXPECT_EQ(volume->idOf({ rootName(), indexKindName(3, volume->store->versionNumber()), "Favorites",
                  "News", "Tech" }),
        tech);
    // The list receives the deepest folder alone, not the folders above it.
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.getAt(0), tech);

    ShortList none;
    // An empty folder path is not an error: such bookmarks go to a category of their own.
    const int unassigned = manager().filing().bookmarkFolderCategories(none, "");
    EXPECT_EQ(table()->findExact("Unassigned", bookmarks), unassigned);

    FileRecord* org = volume->add({ .path = "/b/one.url", .source = "http://www.example.org:8080/page" });
    // A numeric address has no such ending and is filed under "other".
    FileRecord* numeric = volume->add({ .path = "/b/two.url", .source = "http://10.0.0.1/" });
    const int orgId = manager().filing().bookmarkDomainCategory(*org);
    const int otherId = manager().filing().bookmarkDomainCategory(*numeric);
    const int domain = table()->findExact("Domain", bookmarks);
    EXPECT_EQ(orgId, table()->findExact("org", domain));
    EXPECT_EQ(otherId, table()->findExact("other", domain));
    EXPECT_EQ(org->categories().getAt(0), table()->findExact("org", domain));
    EXPECT_EQ(manager().categoryKind(unassigned), CategoryKind::kBookmarks);
}

TEST_F(CatmanTest, DirectoriesGetCategoriesWhileEntered)
{
    const int directories = manager().kindRoot(CategoryKind::kDirectories);
    // Every folder of the path gets a category, and the id returned is that of the last one.
    const int summer = manager().folders().addDirectory("/data/pics/summer");
    const int winter = manager().folders().addDirectory("/data/pics/winter");
    ASSERT_GE(summer, 0);
    EXPECT_EQ(volume->idOf({ rootName(), "Directories", "data", "pics", "summer" }), summer);
    EXPECT_EQ(manager().folders().directoryCategory("/data/pics/winter"), winter);
    EXPECT_TRUE(manager().isAutomatic(summer));

    EXPECT_TRUE(manager().folders().removeDirectory("/data/pics/summer"));
    EXPECT_EQ(manager().findCategory(summer), nullptr);
    // "winter" shares the parents "data" and "pics" with the removed folder, so these must stay as
    // well.
    EXPECT_NE(manager().findCategory(winter), nullptr);
    EXPECT_FALSE(manager().folders().removeDirectory("/not/entered"));

    // The directory table is not stored: a reload drops the directory categories.
    volume->reopen();
    EXPECT_FALSE(table()->hasChildren(directories));
}

// The open leaves the scan of the files for later: every category is there at once, and the
// scan, taken on in steps, counts as a scan finished at the open does and then drops the
// categories it leaves empty.
TEST_F(CatmanTest, TheScanTheOpenLeavesForLaterCountsInStepsAsAtOnce)
{
    const int subject = manager().kindRoot(CategoryKind::kUser);
    const int trips = manager().findOrAddCategory("Trips", subject);
    constexpr int kFiles = 650; // three steps' worth at least
    // Folders, first letters and sizes vary with i, which spreads the files over many index
    // categories and gives the comparison below more than one count to check.
    for (int i = 0; i < kFiles; ++i) {
        FileRecord* r = volume->add({ .path = "/trips/" + std::to_string(i % 7) + "/" + char('a' + i % 26)
                + "photo" + std::to_string(i) + ".jpg",
            .size = static_cast<uint32_t>(1000 * (i % 50)) });
        if (i % 3 == 0)
            volume->setCategories(*r, { trips });
    }
    volume->reopen();
    std::vector<int> counted;
    // The counts after a scan finished at the open serve as the reference, stored by category id.
    for (int id = 0; id < table()->slotCount(); ++id)
        counted.push_back(manager().fileCount(id));
    // Every third file from 0 to 648 is in "Trips": (650 + 2) / 3 = 217.
    ASSERT_EQ(counted[static_cast<size_t>(trips)], (kFiles + 2) / 3);
    // Made after the reference counts were taken. It holds no file, so the end of the scan should
    // delete it, but not the open itself.
    const int empty = manager().findOrAddCategory("nothing", manager().kindRoot(CategoryKind::kDownloads));

    volume->reopen(false);
    EXPECT_TRUE(manager().scanPending());
    EXPECT_NE(manager().findCategory(empty), nullptr);
    // Starts at 1 because the call that ends the loop is a step too.
    int steps = 1;
    // Even with no time allowed each call has to do some work, or this loop would not end.
    while (!manager().scanFor(std::chrono::microseconds(0)))
        ++steps;
    EXPECT_GE(steps, 3);
    EXPECT_FALSE(manager().scanPending());
    for (int id = 0; id < table()->slotCount(); ++id) {
        // Deleted categories are skipped. This also keeps the index within the reference list,
        // which may be shorter than the table now that "nothing" has had a slot.
        if (manager().findCategory(id) == nullptr)
            continue;
        EXPECT_EQ(manager().fileCount(id), counted[static_cast<size_t>(id)]) << table()->get(id)->name;
    }
    EXPECT_EQ(manager().findCategory(empty), nullptr);
}

// The scan left for later finds categories by name through an index kept from its first step to
// its end: a category renamed between its steps is found by its new name and no longer by its
// old one.
TEST_F(CatmanTest, ACategoryRenamedBetweenTheScansStepsIsFoundByItsNewName)
{
    const int subject = manager().kindRoot(CategoryKind::kUser);
    const int trips = manager().findOrAddCategory("Trips", subject);
    // Enough files that one step cannot finish the scan, so the rename falls between two steps.
    for (int i = 0; i < 650; ++i)
        volume->add({ .path = "/p/photo" + std::to_string(i) + ".jpg" });
    volume->reopen(false);
    ASSERT_FALSE(manager().scanFor(std::chrono::microseconds(0)));
    EXPECT_TRUE(table()->hasNameIndex());
    // The rename has to update the name index as well as the record, as lookups go through the
    // index while it exists.
    ASSERT_TRUE(RenameCategory(*volume->store, trips, "Journeys"));
    EXPECT_EQ(table()->find("Journeys", subject), trips);
    EXPECT_LT(table()->find("Trips", subject), 0);
    while (!manager().scanFor(std::chrono::microseconds(0))) { }
    EXPECT_FALSE(table()->hasNameIndex());
    // With the index gone the lookup goes through the table and must agree.
    EXPECT_EQ(table()->find("Journeys", subject), trips);
}

// Whatever changes a file while the scan is left for later finishes it first, so each file is
// counted once.
TEST_F(CatmanTest, FilesChangedWhileTheScanIsLeftAreCountedOnce)
{
    const int subject = manager().kindRoot(CategoryKind::kUser);
    const int red = manager().findOrAddCategory("Red", subject);
    const int blue = manager().findOrAddCategory("Blue", subject);
    constexpr int kFiles = 400;
    std::vector<int> ids;
    for (int i = 0; i < kFiles; ++i) {
        FileRecord* r = volume->add({ .path = "/p/photo" + std::to_string(i) + ".jpg" });
        volume->setCategories(*r, { red });
        // Ids are kept because they can be looked up again after a reopen.
        ids.push_back(r->id());
    }

    // One file recategorised, one removed, both past the first step.
    volume->reopen(false);
    ASSERT_FALSE(manager().scanFor(std::chrono::microseconds(0)));
    ASSERT_TRUE(manager().scanPending());
    FileTable* files = storeOf(*volume->store).fileTable();
    // The scan has not reached this file yet. Moving it first and scanning it later would count it
    // in "Blue" twice, so the change finishes the scan and then moves one count from red to blue.
    volume->setCategories(*files->usedRecord(ids[350]), { blue });
    EXPECT_FALSE(manager().scanPending());
    EXPECT_EQ(manager().fileCount(red), kFiles - 1);
    EXPECT_EQ(manager().fileCount(blue), 1);
    // This time no step is taken before the change, so the removal finds the whole scan still to
    // do.
    volume->reopen(false);
    ASSERT_TRUE(storeOf(*volume->store).files().removeFile(ids[300]));
    // One file went to "Blue" and one was removed: 400 - 2 = 398.
    EXPECT_EQ(manager().fileCount(red), kFiles - 2);
}

// A download category made while the scan is left for later keeps the file put into it: the scan
// ends before the category is made, so its end does not find it empty and delete it.
TEST_F(CatmanTest, ADownloadCategoryMadeWhileTheScanIsLeftKeepsItsFile)
{
    for (int i = 0; i < 300; ++i)
        volume->add({ .path = "/p/photo" + std::to_string(i) + ".jpg" });
    volume->reopen(false);
    ASSERT_TRUE(manager().scanPending());
    const int host = manager().findOrAddCategory("example.org", manager().kindRoot(CategoryKind::kDownloads));
    FileRecord* fetched = volume->add({ .path = "/fetched/one.jpg" });
    // The file is counted here and not again by a later scan, which is why the count below is 1.
    volume->setCategories(*fetched, { host });
    EXPECT_FALSE(manager().scanPending());
    ASSERT_NE(manager().findCategory(host), nullptr);
    EXPECT_EQ(manager().fileCount(host), 1);
}

TEST_F(CatmanTest, AStoreThatIsNotOpenHasNoCategories)
{
    // The folder does not exist, so the store cannot open. The manager built on it must still be
    // usable and answer each call with nothing.
    VolumeStore closed("/nonexistent-folder/closed.vol");
    ASSERT_FALSE(closed.isOpen());
    CATMAN bare(closed);
    EXPECT_EQ(bare.kindRoot(CategoryKind::kRoot), -1);
    EXPECT_EQ(bare.findOrAddCategory("x", -1), -1);
    FileRecord loose(MediaType::kJpeg);
    // The record belongs to no table; with no categories to choose from it must come back
    // unchanged.
    bare.fileAdded(loose, "/bare/one.jpg");
    EXPECT_EQ(loose.categories().count(), 0);
    EXPECT_EQ(bare.changes().changeLogHead(), nullptr);
    EXPECT_EQ(importCategoryFile(bare, "/nonexistent-folder/x.cat"), -1);
}

} // namespace
} // namespace quarn
