// Pictures of catalogued files: every fixture read through its FileItemStream from a copy
// stored inside a volume (plain and password-protected) and from a linked disk file gives the
// same picture as the disk file itself; its thumbnail is made at the volume's stored size
// keeping the proportions, stored with the record, and read back identical, also after the
// volume is reopened. Colour values and stale thumbnails of catalogued files.
#include "catalogue/catman.h"
#include "catalogue/file_action_settings.h"
#include "catalogue/file_item.h"
#include "catalogue/media_type.h"
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/tests/catalogue_test_files.h"
#include "catalogue/tests/catman_test_support.h"
#include "catalogue/volume.h"
#include "core/files/file_data_stream.h"
#include "core/store/volume_store_password.h"
#include "media/file_pictures.h"
#include "media/readers/dib_image.h"
#include "media/readers/picture_failure.h"
#include "media/readers/picture_readers.h"
#include "media/thumbnails/display_thumbnail.h"
#include "media/thumbnails/thumbnail.h"
#include "media/thumbnails/thumbnail_maker.h"
#include "picture_test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace quarn {
namespace {

namespace fs = std::filesystem;
using catalogue_testing::freshFolder;
using catalogue_testing::freshVolumePath;
using testing_support::dataPath;
using testing_support::maxDifference;
using testing_support::toRgba;

using Bytes = std::vector<std::uint8_t>;

// The fixture pictures (those with a reference picture beside them), copied into a folder.
std::vector<std::string> copyFixtures(const std::string& folder)
{
    std::vector<std::string> paths;
    for (const auto& entry : fs::directory_iterator(dataPath(""))) {
        const std::string name = entry.path().filename().string();
        // Files without a reference picture, the reference pictures themselves among them, are not
        // fixtures.
        if (!fs::exists(entry.path().string() + ".ref.pam"))
            continue;
        const std::string to = folder + "/" + name;
        fs::copy_file(entry.path(), to, fs::copy_options::overwrite_existing);
        paths.push_back(to);
    }
    // A directory is listed in no fixed order; sorting makes each run go through the pictures
    // alike.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Gives the expected picture without any catalogue code: the reader is chosen by the file's
// extension and asked for 24 bits, as readFilePicture is in the tests.
std::unique_ptr<DibImage> readFromDisk(const std::string& path)
{
    FileDataStream stream(path);
    return readPictureOfType(&stream, fileTypeFromExtension(path.c_str()), 24, nullptr);
}

// The thumbnail the engine makes from the disk file: its info words and bytes.
struct Made {
    // Empty bits mean that no thumbnail could be made or read, so callers that need one check for
    // that before comparing.
    PackedSize size;
    Bytes bits;
};

// Takes the steps of thumbnail making directly on the disk file, decoding for a square box and
// then making the stored form, so that its result can be held against what a volume kept.
Made thumbnailFromDisk(const std::string& path, int side)
{
    FileDataStream stream(path);
    std::unique_ptr<DibImage> picture
        = decodeForThumbnail(&stream, fileTypeFromExtension(path.c_str()), side, side);
    Made made;
    Thumbnail t;
    if (picture == nullptr || !makeStoredThumbnail(*picture, side, side, t))
        return made;
    made.size = storedThumbnailInfo(t);
    made.bits.assign(t.bits(), t.bits() + t.byteSize());
    return made;
}

// Reads the record in two steps: a call without a buffer fetches the two info words, whose byte
// size then sets the buffer for the second call.
Made storedThumbnail(FileItem& item)
{
    Made made;
    // Zeros stand for no thumbnail, should the first call leave the words untouched.
    std::uint32_t info[2] = { 0, 0 };
    item.values().readStoredThumbnail(nullptr, 0, info);
    made.size = PackedSize { info[0], info[1] };
    made.bits.resize(storedByteSize(made.size));
    // A failed read drops the buffer, which would otherwise hold zeros that look like a black
    // thumbnail.
    if (!made.bits.empty()
        && !item.values().readStoredThumbnail(made.bits.data(), static_cast<std::uint32_t>(made.bits.size())))
        made.bits.clear();
    return made;
}

// The null check leaves only this helper; the calling test goes on to its thumbnail checks.
void expectSamePicture(const DibImage* got, const DibImage& expected)
{
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->width(), expected.width());
    EXPECT_EQ(got->height(), expected.height());
    EXPECT_EQ(got->bitCount(), expected.bitCount());
    EXPECT_EQ(got->frameCount(), expected.frameCount());
    // Both pictures go through the same conversion to RGBA, and a largest difference of 0 means
    // that every pixel is equal.
    EXPECT_EQ(maxDifference(toRgba(*got), toRgba(expected)), 0);
}

// The parameter says whether the volume gets a password, so one test body covers both kinds of
// volume.
class FilePicturesTest : public testing::TestWithParam<bool> {
protected:
    bool protectedVolume() const { return GetParam(); }
};

TEST_P(FilePicturesTest, PicturesAndThumbnailsOfStoredAndLinkedFiles)
{
    const std::string name = protectedVolume() ? "protected" : "plain";
    // Stored and linked copies live in separate folders, so a path's beginning later tells which
    // kind a file is.
    const std::string stored = freshFolder(name + "-stored");
    const std::string linked = freshFolder(name + "-linked");
    const std::vector<std::string> storedPaths = copyFixtures(stored);
    const std::vector<std::string> linkedPaths = copyFixtures(linked);
    // Guards against a fixture folder that is missing or nearly empty, with which the loops below
    // would pass without checking much.
    ASSERT_GT(storedPaths.size(), 50u);
    const std::string volumePath = freshVolumePath(name + "-pictures.vol");

    // Declared outside the block because the expected thumbnails are needed again once the first
    // volume is gone.
    std::vector<std::pair<std::string, Made>> thumbnails;
    {
        // The block ends the volume's life before its file is read raw and opened a second time.
        Volume volume(volumePath);
        ASSERT_TRUE(volume.loaded());
        if (protectedVolume()) {
            // The password is set before any file is added, so the copies and their thumbnails all
            // go into a volume that is already protected.
            ASSERT_TRUE(volume.password().SetPassword("secret", 0, nullptr));
        }
        int side = 0, sideY = 0;
        volume.options().thumbnailSize(&side, &sideY);
        // Later calls pass 64 as a plain number, and they match the stored thumbnails only while
        // this is the volume's size.
        ASSERT_EQ(side, 64);
        // The count returned must equal the number of fixtures, so a picture that was skipped on
        // adding shows up here.
        ASSERT_EQ(
            volume.addFolderTree(stored.c_str(), Volume::kAddCopy), static_cast<int>(storedPaths.size()));
        std::vector<std::string> all = storedPaths;
        // Linked files have no key of their own, so their thumbnails are not enciphered; the
        // protected volume holds stored copies only, whose thumbnails must not show in clear.
        if (!protectedVolume()) {
            ASSERT_EQ(
                volume.addFolderTree(linked.c_str(), Volume::kAddLink), static_cast<int>(linkedPaths.size()));
            all.insert(all.end(), linkedPaths.begin(), linkedPaths.end());
        }
        for (const std::string& path : all) {
            SCOPED_TRACE(path);
            FileItem item(&volume, path.c_str());
            ASSERT_EQ(item.resolve(), 1);
            // Finding the folder name at position 0 means that the path starts with it.
            EXPECT_EQ(item.isLinked(), path.rfind(linked, 0) == 0);
            std::unique_ptr<DibImage> disk = readFromDisk(path);
            ASSERT_NE(disk, nullptr);
            std::unique_ptr<DibImage> catalogued = readFilePicture(item, 24);
            expectSamePicture(catalogued.get(), *disk);

            // The preset text shows that a successful call empties the message instead of leaving
            // it as it was.
            std::string error = "unset";
            ASSERT_EQ(getImage(item, side, sideY, &error), 1);
            EXPECT_TRUE(error.empty());
            const Made expected = thumbnailFromDisk(path, side);
            ASSERT_FALSE(expected.bits.empty());
            const Made got = storedThumbnail(item);
            EXPECT_EQ(got.size.packed, expected.size.packed);
            EXPECT_EQ(got.size.second, expected.size.second);
            EXPECT_TRUE(got.bits == expected.bits);
            // The picture's real size and depth went into the record.
            FileItem again(&volume, path.c_str());
            // A second item is looked up by path, so the values come from the volume and not from
            // what the first item holds in memory.
            ASSERT_EQ(again.resolve(), 1);
            EXPECT_EQ(again.values().pixelWidth(), disk->width());
            // The record keeps the size in 16 bits: taller pictures (66,000 rows) stop at 65,535.
            EXPECT_EQ(again.values().pixelHeight(), std::min(disk->height(), 65535));
            EXPECT_EQ(again.values().bitsPerPixel(), disk->bitCount());
            // Keeps the thumbnail made from the disk file, so the check after reopening does not
            // rest on what the volume returned earlier.
            thumbnails.emplace_back(path, expected);
        }
    }

    if (protectedVolume()) {
        // Stored thumbnails are enciphered with their file's key.
        const Bytes raw = catalogue_testing::readFile(volumePath);
        int inClear = 0;
        for (const auto& [path, made] : thumbnails) {
            // Thumbnails shorter than the searched piece are left out, since the piece could not
            // be taken from them. At 64 pixels of two bytes a row has 128 bytes, so 1016 bytes are
            // nearly eight rows.
            if (made.bits.size() < 1016)
                continue;
            // Looks for the thumbnail's first bytes anywhere in the raw volume file; each find
            // adds 1, and none may turn up.
            inClear += std::search(raw.begin(), raw.end(), made.bits.begin(), made.bits.begin() + 1016)
                != raw.end();
        }
        EXPECT_EQ(inClear, 0);
    }

    Volume reopened(volumePath);
    if (protectedVolume()) {
        // Without its password the protected volume opens but does not load; the password check is
        // what makes it usable, so it has to come before the first lookup.
        EXPECT_FALSE(reopened.loaded());
        ASSERT_TRUE(reopened.password().CheckPassword("secret"));
    }
    ASSERT_TRUE(reopened.loaded());
    for (const auto& [path, made] : thumbnails) {
        SCOPED_TRACE(path);
        FileItem item(&reopened, path.c_str());
        ASSERT_EQ(item.resolve(), 1);
        const Made got = storedThumbnail(item);
        EXPECT_EQ(got.size.packed, made.size.packed);
        EXPECT_TRUE(got.bits == made.bits);

        Thumbnail t;
        // Reads through the general entry point this time; at the stored size it must give the
        // stored bytes unchanged.
        ASSERT_TRUE(getThumbnail(item, 64, 64, t));
        ASSERT_EQ(t.byteSize(), made.bits.size());
        EXPECT_EQ(std::memcmp(t.bits(), made.bits.data(), made.bits.size()), 0);

        // The browser's thumbnail at the stored size is the stored one, even-width aside.
        DisplayThumbnail shown;
        makeThumbnail(item, shown, 16, 64, 64);
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.bitsPerPixel, 16);
        EXPECT_EQ(shown.height, made.size.high());
        // An odd width goes up by one, so 43 becomes 44, while an even one stays.
        EXPECT_EQ(shown.width, made.size.low() + (made.size.low() & 1));
        // A widened record has been scaled and has other bytes, so the byte comparison holds only
        // where the width was even already.
        if (shown.width == made.size.low()) {
            EXPECT_EQ(std::memcmp(shown.pixels.get(), made.bits.data(), made.bits.size()), 0);
        }
    }
}

// The name function puts Plain or Protected at the end of the test's name, so a failure shows
// which kind of volume it came from.
INSTANTIATE_TEST_SUITE_P(Volumes, FilePicturesTest, testing::Values(false, true),
    [](const testing::TestParamInfo<bool>& info) { return info.param ? "Protected" : "Plain"; });

TEST(FilePictures, FilesWithoutRecordGetAThumbnailInMemoryOnly)
{
    const std::string path = dataPath("png_rgb8.png").string();
    // An item without a volume has no record to keep a thumbnail in, so the picture is decoded
    // from disk for the call.
    FileItem item(nullptr, path.c_str());
    Thumbnail t;
    ASSERT_TRUE(getThumbnail(item, 64, 64, t));
    const Made expected = thumbnailFromDisk(path, 64);
    ASSERT_EQ(t.byteSize(), expected.bits.size());
    EXPECT_EQ(std::memcmp(t.bits(), expected.bits.data(), expected.bits.size()), 0);
    // Even without a volume the call succeeds and leaves the picture's size, 37 x 23, in the
    // item's own values.
    EXPECT_EQ(getImage(item, 64, 64), 1);
    EXPECT_EQ(item.values().pixelWidth(), 37);
    EXPECT_EQ(item.values().pixelHeight(), 23);

    FileItem missing(nullptr, "/nonexistent/picture.png");
    std::string error;
    EXPECT_EQ(getImage(missing, 64, 64, &error), 0);
    EXPECT_NE(error.find("/nonexistent/picture.png"), std::string::npos);
    // t still holds the thumbnail from above, so this also shows that a failed call empties it.
    EXPECT_FALSE(getThumbnail(missing, 64, 64, t));
    EXPECT_EQ(t.bits(), nullptr);
    DisplayThumbnail shown;
    makeThumbnail(missing, shown, 16, 64, 64);
    EXPECT_TRUE(shown.empty());
}

// What the viewer and the preview learn when a picture cannot be shown: a linked file that
// vanished, a damaged picture and one larger than a picture in memory may be each fail with
// their own reason (and its words); a good picture with none.
TEST(FilePictures, AFailedReadSaysWhy)
{
    const std::string folder = freshFolder("failures");
    const std::string linked = folder + "/vanishing.png";
    fs::copy_file(dataPath("png_rgb8.png"), linked);
    const std::string damaged = folder + "/damaged.png";
    Bytes png = testing_support::readBytes(dataPath("png_rgb8.png"));
    png.resize(40); // the signature and part of the header
    testing_support::writeBytes(damaged, png);
    // A bitmap header of 20000 x 15000 pixels at 32 bits (1.2 GB) with a few pixel bytes.
    const std::string huge = folder + "/huge.bmp";
    // The 54 bytes are the 14-byte file header and the 40-byte info header; 16 pixel bytes follow.
    // The size must be refused from the header alone, as the file holds next to none of the pixels
    // it claims.
    Bytes bmp(54 + 16, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    // Bytes 14 to 29 hold the info header's own size, then width, height, planes and bits per
    // pixel, lowest byte first. The fields left at zero include the compression, which makes the
    // bitmap uncompressed.
    storeLe32(&bmp[14], 40);
    storeLe32(&bmp[18], 20000);
    storeLe32(&bmp[22], 15000);
    storeLe16(&bmp[26], 1);
    storeLe16(&bmp[28], 32);
    testing_support::writeBytes(huge, bmp);

    Volume volume(freshVolumePath("failures.vol"));
    ASSERT_TRUE(volume.loaded());
    FileItem item;
    ASSERT_EQ(volume.addLinkByPath(item, linked.c_str()), 1);
    // Starts out as a failure, so the check for kNone shows that a good read resets it.
    PictureFailure failure = PictureFailure::Of(PictureError::kUnreadable);
    EXPECT_NE(readFilePicture(item, 24, &failure), nullptr);
    EXPECT_EQ(failure.error, PictureError::kNone);
    EXPECT_EQ(describePictureFailure(failure), "");

    // The file goes after it was linked, so the catalogue still knows it while the read finds
    // nothing on disk.
    fs::remove(linked);
    EXPECT_EQ(readFilePicture(item, 24, &failure), nullptr);
    EXPECT_EQ(failure.error, PictureError::kMissing);
    EXPECT_EQ(describePictureFailure(failure), "The picture's file is missing or cannot be opened.");

    FileItem broken(nullptr, damaged.c_str());
    EXPECT_EQ(readFilePicture(broken, 24, &failure), nullptr);
    EXPECT_EQ(failure.error, PictureError::kUnreadable);

    FileItem large(nullptr, huge.c_str());
    EXPECT_EQ(readFilePicture(large, 24, &failure), nullptr);
    EXPECT_EQ(failure.error, PictureError::kTooLarge);
    EXPECT_EQ(failure.width, 20000);
    EXPECT_EQ(failure.height, 15000);
    // 20000 x 15000 pixels of 4 bytes make 1,200,000,000 bytes, which the message gives as 1200
    // MB, counting a million bytes to the MB.
    EXPECT_EQ(failure.pixelBytes, 1200000000);
    EXPECT_EQ(describePictureFailure(failure),
        "The picture is too large to show: 20000 x 15000 pixels need 1200 MB (at most 1073 MB).");

    // This file is never written, so the expected reason has to come from its name before any
    // attempt to open it; otherwise it would count as missing.
    FileItem noReader(nullptr, (folder + "/notes.txt").c_str());
    EXPECT_EQ(readFilePicture(noReader, 24, &failure), nullptr);
    EXPECT_EQ(failure.error, PictureError::kNoReader);
}

TEST(FilePictures, ColourValuesAreKeptWithTheFile)
{
    const std::string folder = freshFolder("colour-values");
    const std::string volumePath = freshVolumePath("colour-values.vol");
    const std::string path = folder + "/p.png";
    fs::copy_file(dataPath("png_rgb8.png"), path);
    AdjustValues values;
    values.contrast = -20;
    values.redGamma = 102;
    values.flags = AdjustValues::kUseValues;
    {
        Volume volume(volumePath);
        ASSERT_TRUE(volume.loaded());
        FileItem item;
        ASSERT_EQ(volume.addFileByPath(item, path.c_str()), 1);
        // A newly added file has no values at all, which is not the same as having values that
        // change nothing.
        EXPECT_FALSE(colourValues(item).has_value());
        // The first values set answer 1, even when they are the defaults, and they are kept: the
        // next read returns them instead of nothing.
        EXPECT_EQ(setColourValues(item, AdjustValues()), 1);
        EXPECT_EQ(colourValues(item), AdjustValues());
        // Replacing values that are already there answers 0, so 0 does not mean that the change
        // was lost; the read after it shows the new ones.
        EXPECT_EQ(setColourValues(item, values), 0);
        EXPECT_EQ(colourValues(item), values);
        volume.flush(-1);
    }
    Volume reopened(volumePath);
    // Looked up by path in the reopened volume, so the values can come only from what was written
    // to the file.
    FileItem item(&reopened, path.c_str());
    ASSERT_EQ(item.resolve(), 1);
    EXPECT_EQ(colourValues(item), values);

    FileItem loose(nullptr, path.c_str());
    EXPECT_FALSE(colourValues(loose).has_value());
    // Here 0 goes with nothing kept, as there is no volume. The answer alone does not tell this
    // from a replacement.
    EXPECT_EQ(setColourValues(loose, values), 0);
}

TEST(FilePictures, ThumbnailIsMadeAnewWhenTheLinkedFileChanges)
{
    const std::string folder = freshFolder("stale");
    const std::string path = folder + "/changing.jpg";
    fs::copy_file(dataPath("jpeg_444_odd_size.jpg"), path);
    Volume volume(freshVolumePath("stale.vol"));
    ASSERT_TRUE(volume.loaded());
    FileItem item;
    ASSERT_EQ(volume.addLinkByPath(item, path.c_str()), 1);
    ASSERT_EQ(getImage(item, 64, 64), 1);
    // Right after the thumbnail was made the file still matches its record, so there is nothing to
    // refresh.
    EXPECT_FALSE(refreshStaleThumbnail(item));

    // Another picture of other proportions takes the file's place, with a new time.
    fs::copy_file(dataPath("jpeg_baseline.jpg"), path, fs::copy_options::overwrite_existing);
    // The two entries are the access and the modification time. A fixed second makes the change
    // certain, however quickly the test runs, and gives an exact value to look for in the record.
    const timespec times[2] = { { 1500000000, 0 }, { 1500000000, 0 } };
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    // The stored thumbnail is only checked when the file actions ask for it.
    FileActionSettings::shared().setActions(0);
    DisplayThumbnail before;
    makeThumbnail(item, before, 16, 64, 64);
    // 40 rows belong to the first picture: with the action off the old thumbnail is shown although
    // the file has changed.
    EXPECT_EQ(before.height, 40);
    FileActionSettings::shared().setActions(FileActionSettings::kUpdateThumbnails);
    DisplayThumbnail after;
    makeThumbnail(item, after, 16, 64, 64);
    // The settings are shared by the process, so they are put back before the checks that follow.
    FileActionSettings::shared().setActions(0);
    EXPECT_EQ(after.height, 43);
    EXPECT_EQ(item.values().modifiedTime(), 1500000000u);
    // Refreshing took over the file's new time, so a second check finds the record up to date.
    EXPECT_FALSE(refreshStaleThumbnail(item));
    const Made expected = thumbnailFromDisk(path, 64);
    // The new thumbnail must be in the record as well, not just in what was shown.
    EXPECT_TRUE(storedThumbnail(item).bits == expected.bits);
}

TEST(FilePictures, BookmarkWithoutThumbnailShowsItsPlaceholder)
{
    const std::string folder = freshFolder("bookmark");
    const std::string path = folder + "/page.txt";
    // A text file gives no thumbnail, which leaves the bookmark mark as the only thing that can
    // bring up a picture.
    catalogue_testing::writeFile(path, catalogue_testing::textBytes(100, 1));
    Volume volume(freshVolumePath("bookmark.vol"));
    ASSERT_TRUE(volume.loaded());
    FileItem item;
    ASSERT_EQ(volume.addFileByPath(item, path.c_str()), 1);
    DisplayThumbnail none;
    makeThumbnail(item, none, 16, 63, 48);
    EXPECT_TRUE(none.empty());
    item.values().setBookmark(true);
    // The part after the separator is the text for the placeholder. The literal is split because
    // the D of the second word would otherwise be read as part of the hex escape.
    ASSERT_TRUE(item.properties().setAnnotation("Title\x01"
                                                "Described"));
    DisplayThumbnail shown;
    makeThumbnail(item, shown, 16, 63, 48);
    ASSERT_FALSE(shown.empty());
    // The placeholder's width is made even as well, 63 becoming 64, while the height stays as
    // requested.
    EXPECT_EQ(shown.width, 64);
    EXPECT_EQ(shown.height, 48);
    EXPECT_EQ(shown.bitsPerPixel, 16);
}

TEST(FilePictures, MakingTheThumbnailFilesThePictureUnderItsPixelSize)
{
    testing_support::resetVolumeSettings();
    const std::string folder = freshFolder("pixel-bins");
    const std::string path = folder + "/harbour.jpg";
    fs::copy_file(dataPath("jpeg_baseline.jpg"), path);
    const std::unique_ptr<DibImage> disk = readFromDisk(path);
    ASSERT_NE(disk, nullptr);
    Volume volume(freshVolumePath("pixel-bins.vol"));
    ASSERT_TRUE(volume.loaded());
    // The file counts are asked of the concrete manager, so the test stops here if the volume uses
    // another kind.
    auto* manager = dynamic_cast<CATMAN*>(volume.categoryManager());
    ASSERT_NE(manager, nullptr);
    FileItem item;
    ASSERT_EQ(volume.addFileByPath(item, path.c_str()), 1);
    ASSERT_EQ(item.values().pixelWidth(), 0); // adding reads no pixels

    const int index = manager->kindRoot(CategoryKind::kIndex);
    // Walks down from the index root through Size and the kind to the bin, holding the store's
    // lock for the whole walk. A level that does not exist yet counts as 0 files, so the same
    // helper works before and after the bins are made.
    const auto count = [&](const char* kindName, const std::string& bin) {
        RecursiveLockGuard hold(storeOf(volume).lock());
        const int size = categoryTableOf(volume)->findExact("Size", index);
        const int kind = size < 0 ? -1 : categoryTableOf(volume)->findExact(kindName, size);
        const int id = kind < 0 ? -1 : categoryTableOf(volume)->findExact(bin.c_str(), kind);
        return id < 0 ? 0 : manager->fileCount(id);
    };
    char width[64], depth[32];
    // Whole division cuts the width down to its hundred: 640 would give 600 and the name "0600 -
    // 0699 pixels (W)".
    const int w = disk->width() / 100 * 100;
    std::snprintf(width, sizeof width, "%04d - %04d pixels (W)", w, w + 99);
    std::snprintf(depth, sizeof depth, "%02d Bits/Pixel", disk->bitCount());
    // Nothing may be filed before the picture is read; otherwise the counts of 1 below would prove
    // little.
    EXPECT_EQ(count("Pixel Width", width), 0);
    EXPECT_EQ(count("Pixel Depth", depth), 0);

    ASSERT_EQ(getImage(item, 64, 64), 1);
    // Making the thumbnail reads the picture, and its size and depth then place the file in both
    // bins.
    EXPECT_EQ(count("Pixel Width", width), 1);
    EXPECT_EQ(count("Pixel Depth", depth), 1);
}

TEST(FilePictures, MakingTheThumbnailKeepsWhyThePictureCouldNotBeReadWhole)
{
    const std::string folder = freshFolder("picture-state");
    const Bytes jpeg = testing_support::readBytes(dataPath("jpeg_baseline.jpg"));
    // The half file shows that the answer and the mark are separate: a thumbnail still comes from
    // the part that could be decoded, so getImage answers 1, yet the file is marked as damaged.
    // The others give no thumbnail, each with its own reason.
    const struct {
        const char* name;
        Bytes bytes;
        int made; // what getImage answers
        AddProblem state;
    } cases[] = {
        { "whole.jpg", jpeg, 1, AddProblem::kNone },
        { "half.jpg", Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2)), 1,
            AddProblem::kDamaged },
        { "empty.jpg", {}, 0, AddProblem::kEmpty },
        { "notes.jpg", Bytes { 'b', 'r', 'e', 'a', 'd', '\n' }, 0, AddProblem::kNotAPicture },
        // A WebP named as a JPEG: marked with its kind, as the import names it.
        { "disguised.jpg",
            Bytes { 'R', 'I', 'F', 'F', 0x40, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' ' }, 0,
            AddProblem::kWebP },
    };
    Volume volume(freshVolumePath("picture-state.vol"));
    ASSERT_TRUE(volume.loaded());
    for (const auto& c : cases) {
        const std::string path = folder + "/" + c.name;
        testing_support::writeBytes(path, c.bytes);
        FileItem item;
        ASSERT_EQ(volume.addLinkByPath(item, path.c_str()), 1) << c.name;
        // Linking alone does not judge the content, so even the broken files start without a mark.
        EXPECT_EQ(item.values().pictureState(), AddProblem::kNone) << c.name << ": not read yet";
        EXPECT_EQ(getImage(item, 64, 64), c.made) << c.name;
        EXPECT_EQ(item.values().pictureState(), c.state) << c.name;
        // Mended on disk, the picture's next thumbnail clears the mark.
        testing_support::writeBytes(path, jpeg);
        // The same item is used without being added again, so the mark must follow the latest read
        // and not the first.
        EXPECT_EQ(getImage(item, 64, 64), 1) << c.name;
        EXPECT_EQ(item.values().pictureState(), AddProblem::kNone) << c.name;
    }
}

// The bytes a volume keeps for a thumbnail are read by every later session, so they must not
// move when the making changes hands: the info words and a digest of the stored bits of pictures
// of each kind (a JPEG decoded at a reduced size, a big picture averaged, a palette picture, a
// picture with see-through parts laid on the default backdrop) are pinned.
TEST(FilePictures, StoredThumbnailBytesStayAsTheyWereMade)
{
    const auto digest = [](const Bytes& bytes) {
        // The digest is the 64-bit FNV-1a hash: each byte is mixed in by XOR before the
        // multiplication, which wraps at 64 bits. The order of bytes counts, so moved pixels
        // change it too.
        std::uint64_t h = 0xCBF29CE484222325ull;
        for (std::uint8_t b : bytes)
            h = (h ^ b) * 0x100000001B3ull;
        return h;
    };
    // The words can be read by hand: 0x10040060 is 16 bits deep, 0x040 = 64 high and 0x060 = 96
    // wide. The second word is the byte count shifted left by 8, and 0x3000 = 12288 = 96 x 2 x 64.
    const struct {
        const char* name;
        std::uint32_t words[2];
        std::uint64_t digest;
    } cases[] = {
        { "jpeg_baseline.jpg", { 0x10040060u, 0x00300000u }, 0x33C0863FB0A2961Dull },
        { "png_rgba8.png", { 0x1003C060u, 0x002D0000u }, 0x961F46582A43CE2Dull },
        { "png_palette_transparent.png", { 0x1003C060u, 0x002D0000u }, 0x52E904B547E91816ull },
        { "bmp_8bit.bmp", { 0x1003C060u, 0x002D0000u }, 0xBF6707066BAC03D1ull },
        { "gif_animated.gif", { 0x1003C060u, 0x002D0000u }, 0x43A69D69F1C5281Cull },
    };
    const std::string folder = freshFolder("pinned");
    Volume volume(freshVolumePath("pinned.vol"));
    ASSERT_TRUE(volume.loaded());
    for (const auto& c : cases) {
        const std::string path = folder + "/" + c.name;
        fs::copy_file(dataPath(c.name), path, fs::copy_options::overwrite_existing);
        FileItem item;
        ASSERT_EQ(volume.addFileByPath(item, path.c_str()), 1) << c.name;
        // The box is given here as 96 x 72 instead of being taken from the volume's options, so
        // the pinned values do not depend on that setting.
        ASSERT_EQ(getImage(item, 96, 72), 1) << c.name;
        const Made stored = storedThumbnail(item);
        // The words are compared before the digest, so a changed size or depth shows as such and
        // not merely as a different hash.
        EXPECT_EQ(stored.size.packed, c.words[0]) << c.name;
        EXPECT_EQ(stored.size.second, c.words[1]) << c.name;
        EXPECT_EQ(digest(stored.bits), c.digest) << c.name;
    }
}

} // namespace
} // namespace quarn
