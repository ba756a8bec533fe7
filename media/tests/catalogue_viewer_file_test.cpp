// The viewers' view of catalogued files: a picture stored inside a volume opens through the
// stream the file hands out (which keeps working after the file's view is gone), and window
// rectangles are kept in the file's record or, for a member of a picture collection, in its
// collection entry scaled to the area it is shown in.
#include "catalogue/file_item.h"
#include "catalogue/media_type.h"
#include "catalogue/tests/catalogue_test_files.h"
#include "catalogue/volume.h"
#include "core/files/data_stream.h"
#include "media/readers/dib_image.h"
#include "media/readers/picture_readers.h"
#include "media/show/catalogue_viewer_file.h"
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
    auto infoOf = [](const FileItem& file, const FileItem* collection, bool noStore) {
        PictureInfo info;
        info.file = std::make_shared<CatalogueViewerFile>(file, collection);
        info.noStore = noStore;
        return info;
    };

    // By itself with the no-store flag: closing leaves the file's record as it was.
    WinRect r;
    const PictureInfo kept = infoOf(a, nullptr, true);
    EXPECT_EQ(kept.FileId(), a.fileId());
    kept.StoreGeometry({ WinRect { 10, 20, 110, 220 }, Rect16(12, 22, 107, 217), 800, 600 });
    EXPECT_FALSE(kept.recordedRect(800, 600, r));
    EXPECT_EQ(kept.PictureRect(), Rect16());

    // By itself: the window and picture rectangles go to the file's own record, unscaled.
    const PictureInfo alone = infoOf(a, nullptr, false);
    alone.StoreGeometry({ WinRect { 10, 20, 110, 220 }, Rect16(12, 22, 107, 217), 800, 600 });
    ASSERT_TRUE(alone.recordedRect(1600, 1200, r));
    EXPECT_EQ(r, (WinRect { 10, 20, 110, 220 })) << "a file's own rectangle is not scaled";
    EXPECT_EQ(alone.PictureRect(), Rect16(12, 22, 107, 217));
    EXPECT_FALSE(alone.file->relatedForClosing(*alone.file));
    EXPECT_EQ(PictureInfo().FileId(), -1);

    FileItem collection;
    const std::vector<CollectionMember> members = {
        { a.fileId(), Rect16(0, 0, 99, 79), Rect16(5, 5, 94, 74) },
        { b.fileId(), Rect16(100, 0, 299, 149), Rect16(110, 10, 289, 139) },
    };
    ASSERT_EQ(volume.collections().storeCollection(collection, "Summer", members, 0), 1);
    // Members store even with the no-store flag: it is only for files shown by themselves.
    const PictureInfo first = infoOf(a, &collection, true), second = infoOf(b, &collection, true),
                      stranger = infoOf(outsider, &collection, true);

    // Taken in no known area: as stored.
    ASSERT_TRUE(second.recordedRect(2048, 1536, r));
    EXPECT_EQ(r, (WinRect { 100, 0, 300, 150 }));
    EXPECT_EQ(second.PictureRect(), Rect16(110, 10, 289, 139));
    // Taken in a 1024 x 768 area and shown in one twice as large.
    first.StoreGeometry({ WinRect { 100, 50, 300, 250 }, Rect16(110, 60, 289, 239), 1024, 768 });
    ASSERT_TRUE(first.recordedRect(2048, 1536, r));
    EXPECT_EQ(r, (WinRect { 200, 100, 600, 500 }));
    ASSERT_TRUE(first.recordedRect(1024, 768, r));
    EXPECT_EQ(r, (WinRect { 100, 50, 300, 250 }));
    EXPECT_EQ(first.PictureRect(), Rect16(110, 60, 289, 239));
    // The member's rectangles went to the collection, not to the file's record.
    ASSERT_TRUE(alone.recordedRect(800, 600, r));
    EXPECT_EQ(r, (WinRect { 10, 20, 110, 220 }));
    EXPECT_EQ(alone.PictureRect(), Rect16(12, 22, 107, 217));

    // A file that is not in the collection stores nothing.
    stranger.StoreGeometry({ WinRect { 1, 1, 50, 50 }, Rect16(1, 1, 49, 49), 1024, 768 });
    EXPECT_FALSE(stranger.recordedRect(1024, 768, r));
    EXPECT_FALSE(CatalogueViewerFile(outsider).recordedRect(1024, 768, r));

    // Members of one collection with the same flag are of the same collection.
    EXPECT_TRUE(first.SameCollection(second));
    EXPECT_FALSE(first.SameCollection(infoOf(b, &collection, false)));
    EXPECT_FALSE(first.SameCollection(alone));
    EXPECT_TRUE(first.file->relatedForClosing(*second.file));
    EXPECT_FALSE(first.file->relatedForClosing(*alone.file));
    EXPECT_FALSE(first.file->relatedForClosing(DiskViewerFile("/x/a.png")));
}

} // namespace
} // namespace quarn
