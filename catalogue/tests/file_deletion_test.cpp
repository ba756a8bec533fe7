// Deleting catalogued files as the user's Delete does: a linked file's disk file stays when the
// volume removes links only, is overwritten and deleted when it does not, and a disk file that
// cannot be wiped keeps its entry in the volume.
#include "catalogue/file_deletion.h"
#include "catalogue/file_item.h"
#include "catalogue/tests/catalogue_test_files.h"
#include "catalogue/volume.h"
#include "security/security_options.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace quarn {
namespace {

using namespace catalogue_testing;
namespace fs = std::filesystem;

// Deletes catalogued files under a table of volume options and checks three things afterwards: the
// reported outcome, the entry in the volume and the bytes on disk. Each case links a file in a
// fresh folder to a fresh volume with the options already set, then calls DeleteCataloguedFile.
// Two further tests cover a linked file that is already gone and the words DeletionOnDisk gives
// for the question to the user.
constexpr size_t kSize = 9000; // more than two overwrite buffers

// The first five fields set up a case and the last three say what it must leave behind. The name
// goes into the folder, the volume and the test's own name, so it must be unique and made of
// letters, digits or underscores.
struct DeletionCase {
    const char* name;
    int deletionOption; // 0 remove the link only
    int wipeLevel;
    // In the rows below, 1 leaves every byte 0xFF and 2 leaves contents that differ from the old
    // ones.
    int fillPattern;
    bool otherHardLink;
    bool removed; // the record leaves the volume
    bool diskFileGone;
    // 256 lies outside the range of a byte and means that the contents must merely differ from the
    // original.
    int fill; // every byte of the old contents afterwards; -1 the original bytes
};

class FileDeletionTest : public ::testing::TestWithParam<DeletionCase> { };

TEST_P(FileDeletionTest, TheDiskFileGoesOnlyWhenTheVolumeSaysAndCanWipeIt)
{
    const DeletionCase& c = GetParam();
    const std::string folder = freshFolder(std::string("deletion_") + c.name);
    const std::string path = folder + "/linked.txt";
    const Bytes original = textBytes(kSize, 7);
    writeFile(path, original);
    if (c.otherHardLink)
        fs::create_hard_link(path, folder + "/second.txt");

    Volume volume(freshVolumePath(std::string("deletion_") + c.name + ".vol"));
    ASSERT_TRUE(volume.loaded());
    volume.options().setDeletionOption(c.deletionOption);
    volume.options().setWipeLevel(c.wipeLevel);
    volume.options().setSecurityOption(kFillPattern, c.fillPattern);
    FileItem item;
    ASSERT_EQ(volume.addLinkByPath(item, path.c_str()), 1);
    ASSERT_TRUE(item.isLinked());
    const int id = item.fileId();

    // The old contents stay readable through a descriptor opened before the deletion.
    const int held = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    const FileDeletion outcome = DeleteCataloguedFile(item);
    Bytes after(kSize);
    // An unlinked file lives on while a descriptor is open, so this reads what the overwriting
    // left in the old file. All 9000 bytes must come back, so the file may not have been shortened
    // either.
    ASSERT_EQ(::pread(held, after.data(), kSize, 0), ssize_t(kSize));
    ::close(held);

    EXPECT_EQ(outcome.removed, c.removed) << outcome.failure;
    EXPECT_EQ(outcome.failure.empty(), c.removed) << outcome.failure;
    if (!c.removed) {
        EXPECT_NE(outcome.failure.find(path), std::string::npos) << outcome.failure; // names it
    }
    EXPECT_EQ(!fs::exists(path), c.diskFileGone);
    if (c.fill < 0)
        EXPECT_EQ(after, original);
    else if (c.fill < 256)
        EXPECT_EQ(after, Bytes(kSize, uint8_t(c.fill)));
    else
        EXPECT_NE(after, original); // random fill
    // A new handle looks the path up in the volume, so the answer does not depend on what item
    // still holds.
    EXPECT_EQ(FileItem(&volume, path.c_str()).resolve() == 1, !c.removed) << "record " << id;
    // Both names share one set of bytes, so overwriting through the first would have destroyed the
    // second.
    if (c.otherHardLink) {
        EXPECT_EQ(readFile(folder + "/second.txt"), original);
    }
}

// With deletion option 1 a second hard link stops the deletion: entry, file and bytes all stay.
// With option 0 the same file leaves the volume normally, because nothing on disk has to be wiped.
INSTANTIATE_TEST_SUITE_P(Cases, FileDeletionTest,
    ::testing::Values(DeletionCase { "LinkOnly", 0, 2, 2, false, true, false, -1 },
        DeletionCase { "RandomThreeTimes", 1, 2, 2, false, true, true, 256 },
        DeletionCase { "SetFillOnce", 1, 1, 1, false, true, true, 0xFF },
        DeletionCase { "NormalDelete", 1, 0, 0, false, true, true, -1 },
        DeletionCase { "OtherHardLink", 1, 2, 2, true, false, false, -1 },
        DeletionCase { "OtherHardLinkLinkOnly", 0, 2, 2, true, true, false, -1 }),
    [](const ::testing::TestParamInfo<DeletionCase>& info) { return std::string(info.param.name); });

TEST(FileDeletion, ALinkedFileAlreadyGoneFromDiskStillLeavesTheVolume)
{
    const std::string folder = freshFolder("deletion_gone");
    const std::string path = folder + "/gone.txt";
    writeFile(path, textBytes(100, 3));
    Volume volume(freshVolumePath("deletion_gone.vol"));
    ASSERT_TRUE(volume.loaded());
    volume.options().setDeletionOption(1);
    volume.options().setWipeLevel(2);
    FileItem item;
    ASSERT_EQ(volume.addLinkByPath(item, path.c_str()), 1);
    // The file vanishes without the volume being told. Having nothing left to wipe must not count
    // as a failure, or the entry could not be deleted.
    fs::remove(path);
    const FileDeletion outcome = DeleteCataloguedFile(item);
    EXPECT_TRUE(outcome.removed) << outcome.failure;
}

TEST(FileDeletion, TheQuestionSaysWhatBecomesOfEachFileOnDisk)
{
    const std::string folder = freshFolder("deletion_words");
    Volume volume(freshVolumePath("deletion_words.vol"));
    ASSERT_TRUE(volume.loaded());
    // The lambda uses EXPECT because a failing ASSERT returns without a value, which a function
    // returning a FileItem cannot do.
    auto add = [&](const std::string& name, bool linked) {
        const std::string path = folder + "/" + name;
        writeFile(path, textBytes(100, 3));
        FileItem item;
        EXPECT_EQ(
            linked ? volume.addLinkByPath(item, path.c_str()) : volume.addFileByPath(item, path.c_str()), 1);
        return item;
    };
    const FileItem copied = add("copied.txt", false);
    const FileItem copied2 = add("copied2.txt", false);
    const FileItem linked = add("linked.txt", true);
    const FileItem linked2 = add("linked2.txt", true);

    volume.options().setDeletionOption(0); // remove the link only
    EXPECT_EQ(DeletionOnDisk({ copied }),
        "The copy kept inside the volume goes with it; no file on disk is touched.");
    EXPECT_EQ(DeletionOnDisk({ linked }),
        "Only its entry leaves the volume; the file on disk stays:\n" + folder + "/linked.txt");
    // The stored files are counted first and the linked ones after them, whatever the order of the
    // list, and the wording follows each count: "their copies go" for two, "links to a file" for
    // one.
    EXPECT_EQ(DeletionOnDisk({ copied, linked, copied2 }),
        "2 of them are kept inside the volume: their copies go too.\n"
        "1 of them links to a file on disk, which stays.");
    EXPECT_EQ(DeletionOnDisk({}), "");

    volume.options().setDeletionOption(1); // linked files go from the disk too
    // The same handles now give the other answer, so the option is read when the question is asked
    // and not when the file was linked.
    EXPECT_EQ(DeletionOnDisk({ linked }), "The file on disk is deleted too:\n" + folder + "/linked.txt");
    EXPECT_EQ(DeletionOnDisk({ linked, copied, linked2 }),
        "1 of them is kept inside the volume: its copy goes too.\n"
        "2 of them link to files on disk, which are deleted too.");
}

} // namespace
} // namespace quarn
