// Index categories follow the files: a file that leaves the volume, by hand or because its
// linked disk file is gone, drops out of its index categories at once (the last one out
// deletes the category), and a file whose pixel size is learnt after it was indexed moves into
// the pixel bins of that size.
#include "catalogue/file_item.h"
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/tests/catalogue_test_files.h"
#include "catalogue/tests/catman_test_support.h"
#include "core/store/volume_store_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quarn {
namespace {

using testing_support::FileSpec;
using Path = std::vector<std::string>;

class IndexUpkeepTest : public testing_support::CatalogueTest {
protected:
    int category(const Path& names)
    {
        RecursiveLockGuard hold(volume->lock());
        int id = manager().kindRoot(CategoryKind::kIndex);
        for (const std::string& name : names)
            id = id < 0 ? -1 : volume->categories->findExact(name.c_str(), id);
        return id;
    }
    // The file count of an index category; 0 when it no longer exists.
    int count(const Path& names)
    {
        const int id = category(names);
        return id < 0 ? 0 : manager().fileCount(id);
    }
};

const Path kLetter { "First Letter", "'H' files" };
const Path kWidth { "Size", "Pixel Width", "0600 - 0699 pixels (W)" };
const Path kDepth { "Size", "Pixel Depth", "24 Bits/Pixel" };

TEST_F(IndexUpkeepTest, ARemovedFileLeavesItsIndexCategoriesAtOnce)
{
    FileRecord* first = volume->add({ .path = "/p/Harbour.jpg", .width = 640, .height = 480, .depth = 24 });
    FileRecord* second = volume->add({ .path = "/p/Hill.jpg", .width = 650, .height = 480, .depth = 24 });
    ASSERT_TRUE(first && second);
    ASSERT_EQ(count(kLetter), 2);
    ASSERT_EQ(count(kWidth), 2);

    FileItem one(volume->store.get(), first);
    ASSERT_TRUE(one.removeFromVolume());
    EXPECT_EQ(count(kLetter), 1);
    EXPECT_EQ(count(kWidth), 1);
    EXPECT_EQ(count(kDepth), 1);

    // Removed through the store itself: the last file out deletes the categories.
    const int secondId = second->id();
    ASSERT_TRUE(storeOf(*volume->store).files().removeFile(secondId));
    EXPECT_EQ(category(kLetter), -1);
    EXPECT_EQ(category(kWidth), -1);
    EXPECT_EQ(category(kDepth), -1);
    // Removing an id that is no longer there changes nothing.
    EXPECT_FALSE(storeOf(*volume->store).files().removeFile(secondId));
}

TEST_F(IndexUpkeepTest, LinksToVanishedFilesLeaveTheirIndexCategories)
{
    const std::string folder = catalogue_testing::freshFolder("upkeep-links");
    const std::string kept = folder + "/Hold.gif";
    const std::string gone = folder + "/Hand.gif";
    for (const std::string& path : { kept, gone })
        catalogue_testing::writeFile(
            path, catalogue_testing::withHeader(catalogue_testing::kGifHeader, 400, 1));
    Volume& store = *volume->store;
    for (const std::string& path : { kept, gone }) {
        FileItem item;
        ASSERT_EQ(store.addByMethod(item, path.c_str(), Volume::kAddLink), 1) << path;
    }
    ASSERT_EQ(count(kLetter), 2);

    std::filesystem::remove(gone);
    EXPECT_EQ(store.links().removeMissingLinks(), 1);
    EXPECT_EQ(count(kLetter), 1);
}

TEST_F(IndexUpkeepTest, APixelSizeLearntLaterMovesTheFileIntoThePixelBins)
{
    FileRecord* record = volume->add({ .path = "/p/Harbour.jpg" });
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(category(kWidth), -1);
    EXPECT_EQ(category(kDepth), -1);

    FileItem item(volume->store.get(), record);
    item.values().setImageInfo(640, 480, 24);
    EXPECT_EQ(count(kWidth), 1);
    EXPECT_EQ(count(kDepth), 1);
    EXPECT_EQ(count({ "Size", "Pixel Height", "0400 - 0499 pixels (H)" }), 1);
    EXPECT_EQ(count(kLetter), 1);

    // Told the same size again: nothing moves; a new size leaves the old bins.
    item.values().setImageInfo(640, 480, 24);
    EXPECT_EQ(count(kWidth), 1);
    item.values().setImageInfo(1024, 480, 8);
    EXPECT_EQ(category(kWidth), -1);
    EXPECT_EQ(category(kDepth), -1);
    EXPECT_EQ(count({ "Size", "Pixel Width", "1000 - 1099 pixels (W)" }), 1);
    EXPECT_EQ(count({ "Size", "Pixel Depth", "08 Bits/Pixel" }), 1);
    EXPECT_EQ(count(kLetter), 1);
}

} // namespace
} // namespace quarn
