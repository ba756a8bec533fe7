// A catalogued file's colour adjustment: stored with the file, read back after the volume is
// opened again, changed in place, and applied to the file's pictures only when something is to
// be changed.
#include "media/colour/file_colour_values.h"

#include "catalogue/file_item.h"
#include "catalogue/tests/catalogue_test_files.h"
#include "catalogue/volume.h"
#include "media/file_pictures.h"
#include "media/readers/dib_image.h"
#include "media/settings/colour_settings.h"
#include "picture_test_support.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace quarn {
namespace {

namespace fs = std::filesystem;
using catalogue_testing::freshFolder;
using catalogue_testing::freshVolumePath;
using testing_support::dataPath;

TEST(FileColourValues, AreKeptWithTheFileChangedInPlaceAndReadAfterReopening)
{
    const std::string folder = freshFolder("colour-values");
    const std::string path = folder + "/harbour.png";
    fs::copy_file(dataPath("png_rgb8.png"), path);
    const std::string volumePath = freshVolumePath("colour-values.vol");
    AdjustValues first;
    first.redGamma = first.greenGamma = first.blueGamma = 102;
    AdjustValues second = first;
    second.brightness = -20;
    int id = -1;
    {
        Volume volume(volumePath);
        ASSERT_TRUE(volume.loaded());
        FileItem item;
        ASSERT_EQ(volume.addLinkByPath(item, path.c_str()), 1);
        id = item.fileId();
        AdjustValues none;
        EXPECT_FALSE(FileColourValues(item, none));
        EXPECT_TRUE(SetFileColourValues(item, first));
        AdjustValues got;
        ASSERT_TRUE(FileColourValues(item, got));
        EXPECT_EQ(got, first);
        // A second change reuses the file's record: one adjustment property only.
        EXPECT_TRUE(SetFileColourValues(item, second));
        EXPECT_TRUE(item.properties().property(FileItem::kAdjustment, 0).has_value());
        EXPECT_FALSE(item.properties().property(FileItem::kAdjustment, 1).has_value());
    }
    Volume volume(volumePath);
    ASSERT_TRUE(volume.loaded());
    FileItem item = volume.fileItem(id);
    AdjustValues got;
    ASSERT_TRUE(FileColourValues(item, got));
    EXPECT_EQ(got, second);
    // A file outside any volume has none and takes none.
    FileItem loose;
    EXPECT_FALSE(FileColourValues(loose, got));
    EXPECT_FALSE(SetFileColourValues(loose, first));
}

TEST(FileColourValues, APictureIsAdjustedOnlyWhenTheFileOrTheGlobalSettingsSaySo)
{
    ColourSettings::Reset();
    const std::string folder = freshFolder("colour-apply");
    const std::string path = folder + "/harbour.png";
    fs::copy_file(dataPath("png_rgb8.png"), path);
    Volume volume(freshVolumePath("colour-apply.vol"));
    ASSERT_TRUE(volume.loaded());
    FileItem item;
    ASSERT_EQ(volume.addLinkByPath(item, path.c_str()), 1);
    std::unique_ptr<DibImage> picture = readFilePicture(item, 24);
    ASSERT_NE(picture, nullptr);
    EXPECT_FALSE(FileNeedsColourAdjust(item));
    EXPECT_FALSE(AdjustFilePicture(item, *picture));

    ColourSettings::SetValue(ColourSettings::kBrightness, 60);
    ColourSettings::SetApply(ColourSettings::kBrightness, true);
    EXPECT_TRUE(FileNeedsColourAdjust(item));
    const std::vector<std::uint8_t> before(
        picture->rowPointer(0), picture->rowPointer(0) + picture->stride());
    EXPECT_TRUE(AdjustFilePicture(item, *picture));
    const std::vector<std::uint8_t> after(picture->rowPointer(0), picture->rowPointer(0) + picture->stride());
    EXPECT_NE(before, after);
    // The pixels as read are kept for a later change of the values.
    ASSERT_TRUE(picture->edits().restoreCopy());
    EXPECT_EQ(std::vector<std::uint8_t>(picture->rowPointer(0), picture->rowPointer(0) + picture->stride()),
        before);
    ColourSettings::Reset();
}

} // namespace
} // namespace quarn
