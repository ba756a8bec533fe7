// Directory categories follow the files: each folder a file lies in has its category below
// "Directories" (nested like the folders), holding exactly the files directly in it; the
// categories are kept across a reload, follow a file that moves, and go with the last file of
// their folder. Changing a value an index category reads (name, dates, annotation title)
// files the file again.
#include "catalogue/file_item.h"
#include "catalogue/file_query.h"
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/tests/catman_test_support.h"
#include "core/store/volume_store_files.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace quarn {
namespace {

using Path = std::vector<std::string>;
using Names = std::set<std::string>;

class DirectoryCategoriesTest : public testing_support::CatalogueTest {
protected:
    int directory(const Path& names)
    {
        RecursiveLockGuard hold(volume->lock());
        int id = manager().kindRoot(CategoryKind::kDirectories);
        for (const std::string& name : names)
            id = id < 0 ? -1 : volume->categories->findExact(name.c_str(), id);
        return id;
    }
    int indexed(const Path& names)
    {
        RecursiveLockGuard hold(volume->lock());
        int id = manager().kindRoot(CategoryKind::kIndex);
        for (const std::string& name : names)
            id = id < 0 ? -1 : volume->categories->findExact(name.c_str(), id);
        return id;
    }
    // The paths of the files the category holds.
    Names filesIn(int category)
    {
        Names names;
        int position = 0;
        RecursiveLockGuard held(storeOf(*volume->store).lock());
        for (FileQuery query(storeOf(*volume->store), &manager()); FileRecord* record = query.record();
             query.next())
            if (manager().fileInIndexCategory(category, *record, position++))
                names.insert(record->storedPath(storeOf(*volume->store)));
        return names;
    }
};

TEST_F(DirectoryCategoriesTest, EachFolderHoldsExactlyItsFilesAlsoAfterAReload)
{
    volume->add({ .path = "/photos/summer/Beach.jpg" });
    volume->add({ .path = "/photos/summer/Boat.jpg" });
    volume->add({ .path = "/photos/winter/Snow.jpg" });

    const int summer = directory({ "photos", "summer" });
    const int winter = directory({ "photos", "winter" });
    ASSERT_GE(summer, 0);
    ASSERT_GE(winter, 0);
    EXPECT_EQ(filesIn(summer), (Names { "/photos/summer/Beach.jpg", "/photos/summer/Boat.jpg" }));
    EXPECT_EQ(filesIn(winter), (Names { "/photos/winter/Snow.jpg" }));
    EXPECT_EQ(filesIn(directory({ "photos" })), Names {});
    EXPECT_EQ(manager().fileCount(summer), 2);
    EXPECT_TRUE(manager().isAutomatic(summer));

    volume->reopen();
    EXPECT_EQ(directory({ "photos", "summer" }), summer);
    EXPECT_EQ(directory({ "photos", "winter" }), winter);
    EXPECT_EQ(filesIn(summer), (Names { "/photos/summer/Beach.jpg", "/photos/summer/Boat.jpg" }));
    EXPECT_EQ(filesIn(winter), (Names { "/photos/winter/Snow.jpg" }));
    EXPECT_EQ(manager().fileCount(winter), 1);
}

TEST_F(DirectoryCategoriesTest, FoldersFollowMovedAndRemovedFiles)
{
    FileRecord* snow = volume->add({ .path = "/photos/winter/Snow.jpg" });
    FileRecord* beach = volume->add({ .path = "/photos/summer/Beach.jpg" });
    ASSERT_TRUE(snow && beach);
    const int winter = directory({ "photos", "winter" });
    ASSERT_GE(winter, 0);

    // The last file of a folder moves away: the folder's category goes, the new one holds it.
    FileItem item(volume->store.get(), snow);
    ASSERT_TRUE(item.setPath("/photos/spring/Snow.jpg"));
    EXPECT_EQ(directory({ "photos", "winter" }), -1);
    const int spring = directory({ "photos", "spring" });
    ASSERT_GE(spring, 0);
    EXPECT_EQ(filesIn(spring), (Names { "/photos/spring/Snow.jpg" }));

    // A whole folder moved by the volume.
    EXPECT_EQ(volume->store->links().repairLinkPaths("/photos/summer", "/archive/1999"), 1);
    EXPECT_EQ(directory({ "photos", "summer" }), -1);
    EXPECT_EQ(filesIn(directory({ "archive", "1999" })), (Names { "/archive/1999/Beach.jpg" }));

    // The last file leaves the volume: its folders go, up to "Directories" itself.
    ASSERT_TRUE(storeOf(*volume->store).files().removeFile(beach->id()));
    EXPECT_EQ(directory({ "archive" }), -1);
    EXPECT_GE(manager().kindRoot(CategoryKind::kDirectories), 0);
    EXPECT_GE(directory({ "photos", "spring" }), 0);

    // Nothing of the old folders comes back with a reload.
    volume->reopen();
    EXPECT_EQ(directory({ "archive" }), -1);
    EXPECT_EQ(directory({ "photos", "winter" }), -1);
    EXPECT_EQ(filesIn(directory({ "photos", "spring" })), (Names { "/photos/spring/Snow.jpg" }));
}

TEST_F(DirectoryCategoriesTest, RenamingAndRedatingFileTheFileAgain)
{
    FileRecord* record
        = volume->add({ .path = "/p/Harbour.jpg", .created = testing_support::utcNoon(2000, 3, 21) });
    ASSERT_NE(record, nullptr);
    const Path letterH { "First Letter", "'H' files" };
    const Path letterM { "First Letter", "'M' files" };
    const Path year2000 { "Date - Create", "year", "2000" };
    const Path year2005 { "Date - Create", "year", "2005" };
    ASSERT_GE(indexed(letterH), 0);
    ASSERT_GE(indexed(year2000), 0);

    FileItem item(volume->store.get(), record);
    ASSERT_TRUE(item.rename("Mill.jpg"));
    EXPECT_EQ(indexed(letterH), -1);
    ASSERT_GE(indexed(letterM), 0);
    EXPECT_EQ(manager().fileCount(indexed(letterM)), 1);

    item.values().setCreatedTime(testing_support::utcNoon(2005, 6, 1));
    EXPECT_EQ(indexed(year2000), -1);
    ASSERT_GE(indexed(year2005), 0);
    EXPECT_EQ(manager().fileCount(indexed(year2005)), 1);
    // Setting the same date again changes nothing.
    item.values().setCreatedTime(testing_support::utcNoon(2005, 6, 1));
    EXPECT_EQ(manager().fileCount(indexed(year2005)), 1);

    volume->reopen();
    EXPECT_EQ(indexed(letterH), -1);
    EXPECT_GE(indexed(letterM), 0);
    EXPECT_GE(indexed(year2005), 0);
}

TEST_F(DirectoryCategoriesTest, CountsMatchTheFilesOfEachFolderWhateverTheOrderAndSeparators)
{
    // Files of a folder in a row and apart, "\\" as a separator, doubled separators, a drive
    // part (left out), and a folder path longer than 256 characters (cut at 256).
    const std::string deep = "/deep/" + std::string(300, 'x');
    const std::vector<std::string> paths
        = { "/a/b/1.jpg", "/a/b/2.jpg", "/a/c/3.jpg", "/a/b/4.jpg", "\\a\\b\\5.jpg", "/a//b/6.jpg",
              "C:/a/b/7.jpg", "/a/8.jpg", "/a/c/9.jpg", deep + "/10.jpg", deep + "/11.jpg", "/top.jpg" };
    std::vector<FileRecord*> records;
    for (const std::string& path : paths)
        records.push_back(volume->add({ .path = path }));
    const Path cut { "deep", std::string(256 - 6, 'x') };
    auto expectCounts = [&](int ab, int ac, int a, int deepCount) {
        EXPECT_EQ(manager().fileCount(directory({ "a", "b" })), ab);
        EXPECT_EQ(manager().fileCount(directory({ "a", "c" })), ac);
        EXPECT_EQ(manager().fileCount(directory({ "a" })), a);
        EXPECT_EQ(manager().fileCount(directory(cut)), deepCount);
    };
    expectCounts(6, 2, 1, 2);
    EXPECT_EQ(filesIn(directory({ "a", "c" })), (Names { "/a/c/3.jpg", "/a/c/9.jpg" }));

    volume->reopen();
    expectCounts(6, 2, 1, 2);
    EXPECT_EQ(filesIn(directory({ "a", "c" })), (Names { "/a/c/3.jpg", "/a/c/9.jpg" }));

    // Files leave one by one after the reload: the counts follow, and a folder goes with its
    // last file (the folder above stays while it holds a file).
    RecursiveLockGuard hold(storeOf(*volume->store).lock());
    for (size_t i : { 2u, 8u })
        ASSERT_TRUE(storeOf(*volume->store)
                        .files()
                        .removeFile(storeOf(*volume->store).fileTable()->findByPath(paths[i])->id()));
    EXPECT_EQ(directory({ "a", "c" }), -1);
    EXPECT_EQ(manager().fileCount(directory({ "a", "b" })), 6);
    for (size_t i : { 0u, 1u, 3u, 4u, 5u, 6u })
        ASSERT_TRUE(storeOf(*volume->store)
                        .files()
                        .removeFile(storeOf(*volume->store).fileTable()->findByPath(paths[i])->id()));
    EXPECT_EQ(directory({ "a", "b" }), -1);
    EXPECT_EQ(manager().fileCount(directory({ "a" })), 1);
    EXPECT_EQ(manager().fileCount(directory(cut)), 2);
}

} // namespace
} // namespace quarn
