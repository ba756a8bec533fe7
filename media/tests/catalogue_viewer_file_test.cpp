// The viewers' view of catalogued files: a picture stored inside a volume opens through the
// stream the file hands out (which keeps working after the file's view is gone), and window
// rectangles are kept in the file's record or, for a member of a picture collection, in its
// collection entry scaled to the area it is shown in.
#include "catalogue/file_item.h"
#include "catalogue/media_type.h"
#include "catalogue/tests/catalogue_test_files.h"
#include "catalogue/volume.h"
#include "core/data_stream.h"
#include "media/catalogue_viewer_file.h"
#include "media/dib_image.h"
#include "media/picture_readers.h"
#include "picture_test_support.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace quarn {
namespace {

namespace fs = std::filesystem;
using catalogue_testing::freshFolder;
using catalogue_testing::freshVolumePath;
using testing_support::dataPath;
using testing_support::maxDifference;
using testing_support::toRgba;

TEST(CatalogueViewerFile, APictureStoredInsideTheVolumeOpensThroughItsStream)
{
    const std::string folder = freshFolder("viewer-stored");
    const std::string path = folder + "/harbour.png";
    fs::copy_file(dataPath("png_rgb8.png"), path);
    std::unique_ptr<DibImage> expected;
    {
        DiskViewerFile disk(path);
        std::unique_ptr<DataStream> stream = disk.openStream();
        expected = readPictureOfType(stream.get(), MediaType::kPng, 24, nullptr);
    }
    ASSERT_NE(expected, nullptr);

    Volume volume(freshVolumePath("viewer-stored.vol"));
    ASSERT_TRUE(volume.loaded());
    FileItem item;
    ASSERT_EQ(volume.addFileByPath(item, path.c_str()), 1);
    ASSERT_FALSE(item.isLinked());
    fs::remove(path); // only the volume's copy is left

    std::unique_ptr<DataStream> stream;
    {
        CatalogueViewerFile file(item);
        EXPECT_EQ(file.name(), item.name());
        EXPECT_EQ(file.fullPath(), path);
        EXPECT_EQ(file.recordId(), item.fileId());
        EXPECT_GE(file.recordId(), 0);
        EXPECT_EQ(file.mediaType(), MediaType::kPng);
        stream = file.openStream();
    }
    ASSERT_NE(stream, nullptr);
    std::unique_ptr<DibImage> got = readPictureOfType(stream.get(), MediaType::kPng, 24, nullptr);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->width(), expected->width());
    EXPECT_EQ(got->height(), expected->height());
    EXPECT_EQ(maxDifference(toRgba(*got), toRgba(*expected)), 0);
}

TEST(CatalogueViewerFile, WindowRectanglesOfAFileAndOfCollectionMembers)
{
    const std::string folder = freshFolder("viewer-rects");
    Volume volume(freshVolumePath("viewer-rects.vol"));
    ASSERT_TRUE(volume.loaded());
    FileItem a, b, outsider;
    for (auto [item, name] : { std::pair { &a, "a.png" }, { &b, "b.png" }, { &outsider, "c.png" } }) {
        const std::string path = folder + "/" + name;
        fs::copy_file(dataPath("png_rgb8.png"), path);
        ASSERT_EQ(volume.addFileByPath(*item, path.c_str()), 1);
    }

    // By itself: nothing until a rectangle is recorded in the file's own record.
    CatalogueViewerFile alone(a);
    WinRect r;
    EXPECT_FALSE(alone.recordedRect(800, 600, r));
    alone.recordRect(800, 600, WinRect { 10, 20, 110, 220 });
    ASSERT_TRUE(alone.recordedRect(1600, 1200, r));
    EXPECT_EQ(r, (WinRect { 10, 20, 110, 220 })) << "a file's own rectangle is not scaled";
    EXPECT_FALSE(alone.relatedForClosing(alone));

    FileItem collection;
    const std::vector<CollectionMember> members = {
        { a.fileId(), Rect16(0, 0, 99, 79), Rect16(5, 5, 94, 74) },
        { b.fileId(), Rect16(100, 0, 299, 149), Rect16(110, 10, 289, 139) },
    };
    ASSERT_EQ(volume.storeCollection(collection, "Summer", members, 0), 1);
    CatalogueViewerFile first(a, &collection), second(b, &collection), stranger(outsider, &collection);

    // Taken in no known area: as stored.
    ASSERT_TRUE(second.recordedRect(2048, 1536, r));
    EXPECT_EQ(r, (WinRect { 100, 0, 300, 150 }));
    // Taken in a 1024 x 768 area and shown in one twice as large.
    first.recordRect(1024, 768, WinRect { 100, 50, 300, 250 });
    ASSERT_TRUE(first.recordedRect(2048, 1536, r));
    EXPECT_EQ(r, (WinRect { 200, 100, 600, 500 }));
    ASSERT_TRUE(first.recordedRect(1024, 768, r));
    EXPECT_EQ(r, (WinRect { 100, 50, 300, 250 }));
    // The member's rectangle went to the collection, not to the file's record.
    ASSERT_TRUE(alone.recordedRect(800, 600, r));
    EXPECT_EQ(r, (WinRect { 10, 20, 110, 220 }));

    // A file that is not in the collection records nothing.
    stranger.recordRect(1024, 768, WinRect { 1, 1, 50, 50 });
    EXPECT_FALSE(stranger.recordedRect(1024, 768, r));
    EXPECT_FALSE(CatalogueViewerFile(outsider).recordedRect(1024, 768, r));

    EXPECT_TRUE(first.relatedForClosing(second));
    EXPECT_FALSE(first.relatedForClosing(alone));
    EXPECT_FALSE(first.relatedForClosing(DiskViewerFile("/x/a.png")));
}

} // namespace
} // namespace quarn
