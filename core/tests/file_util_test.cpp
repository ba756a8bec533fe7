/*
 * Runs the file helpers against real files: the fixture tests build a small tree of files, folders
 * and links under a fresh root, call the helpers and then look at what is left on disk. Paths
 * reach the helpers as C strings made by at(), and write() sets the sizes and ages that the size
 * and deletion checks count on. Cases that need no disk, such as splitting names or reading a key,
 * are plain tests, often driven by a table. TearDown removes the root, so no fixture test sees
 * files of the one before.
 */
#include "core/files/file_path.h"
#include "core/files/file_util.h"
#include "testing/scoped_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace quarn {
namespace {

namespace fs = std::filesystem;

// A fresh folder under the test's private home for each test.
class FileUtilTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // HOME must be set and name an existing folder: a null pointer cannot become a
        // std::string, and mkdtemp makes only the last part of the path.
        std::string pattern = std::string(std::getenv("HOME")) + "/files-XXXXXX";
        // mkdtemp writes the chosen name over the six X's in place, so it needs a writable buffer,
        // and root_ can be taken from it only afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override
    {
        // The error_code forms keep a failed cleanup from throwing. Only the root itself gets its
        // rights back here; a test that locks a subfolder has to unlock it.
        std::error_code ec;
        fs::permissions(root_, fs::perms::owner_all, ec);
        fs::remove_all(root_, ec);
    }

    // Pass relative paths only, since an absolute one would replace root_ in the join. A trailing
    // or doubled slash survives, and several checks below depend on that.
    std::string at(const std::string& relative) const { return (root_ / relative).string(); }

    // Writes a file of the given size, making its folders, aged by the given seconds.
    void write(const std::string& relative, size_t size = 1, long long ageSeconds = 0)
    {
        fs::create_directories((root_ / relative).parent_path());
        // The unnamed stream is closed at the end of this statement, so no late flush can touch
        // the file's time after it is set back below.
        std::ofstream(at(relative), std::ios::binary) << std::string(size, 'x');
        if (ageSeconds != 0) {
            struct timespec times[2];
            times[0].tv_sec = times[1].tv_sec = std::time(nullptr) - ageSeconds;
            times[0].tv_nsec = times[1].tv_nsec = 0;
            ASSERT_EQ(utimensat(AT_FDCWD, at(relative).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
        }
    }
    // Looks at the entry itself and not through a link, so a dangling link counts as present.
    bool has(const std::string& relative) const { return fs::exists(fs::symlink_status(root_ / relative)); }

    fs::path root_;
};

constexpr long long kDay = 86400;

TEST_F(FileUtilTest, CreatePathMakesEveryFolderButTheLastPart)
{
    // The text after the last separator is taken as a file name and not created. With a trailing
    // slash, as in the next call, nothing follows it and every part becomes a folder.
    EXPECT_TRUE(FileUtil::createPath(at("a/b/c/file.txt").c_str()));
    EXPECT_TRUE(fs::is_directory(at("a/b/c")));
    EXPECT_FALSE(has("a/b/c/file.txt"));

    EXPECT_TRUE(FileUtil::createPath(at("x//y/").c_str()));
    EXPECT_TRUE(fs::is_directory(at("x/y")));

    write("plain");
    EXPECT_FALSE(FileUtil::createPath(at("plain/sub/file").c_str())) << "a part exists as a file";
    EXPECT_FALSE(has("plain/sub"));

    // No path means nothing to make, which counts as success. makeDir below is stricter: it makes
    // one level and fails if the folder is already there or its parent is not.
    EXPECT_TRUE(FileUtil::createPath(nullptr));
    EXPECT_TRUE(FileUtil::createPath(""));
    EXPECT_TRUE(FileUtil::makeDir(at("single").c_str()));
    EXPECT_FALSE(FileUtil::makeDir(at("single").c_str()));
    EXPECT_FALSE(FileUtil::makeDir(at("none/deeper").c_str()));
}

TEST_F(FileUtilTest, DeleteTreeByAgeSparesTheNamedFile)
{
    write("new.txt");
    // Age counts in whole days: 7 * 86400 + 3600 = 608400 seconds is still 7 days, not more than
    // the limit of 7, while exactly 8 days is over it.
    write("week.txt", 1, 7 * kDay + 3600);
    write("old.txt", 1, 8 * kDay);
    write("sub/old.txt", 1, 8 * kDay);
    write("sub/keep.idx", 1, 30 * kDay);
    write("gone/old.txt", 1, 9 * kDay);

    // With the last argument false the name is an exception: keep.idx stays despite its 30 days,
    // and so does the folder around it. With true, as in the next test, only files of that name
    // may go.
    EXPECT_TRUE(FileUtil::deleteTree(root_.c_str(), true, 7, "keep.idx", false));
    EXPECT_TRUE(has("new.txt"));
    EXPECT_TRUE(has("week.txt")) << "7 whole days is not more than 7";
    EXPECT_FALSE(has("old.txt"));
    EXPECT_FALSE(has("sub/old.txt"));
    EXPECT_TRUE(has("sub/keep.idx"));
    EXPECT_TRUE(has("sub")) << "a folder holding a spared file stays, and that is no failure";
    EXPECT_FALSE(has("gone"));
    EXPECT_TRUE(fs::exists(root_)) << "the folder itself stays";
}

TEST_F(FileUtilTest, DeleteTreeOnlyThatName)
{
    write("x.dat");
    write("other.dat", 1, 100 * kDay);
    write("sub/x.dat");
    write("sub/X.DAT");
    fs::create_directories(at("empty/inner"));

    EXPECT_TRUE(FileUtil::deleteTree(root_.c_str(), true, 0, nullptr, true));
    EXPECT_TRUE(has("x.dat") && has("other.dat") && has("sub/x.dat")) << "no name: no file goes";
    EXPECT_FALSE(has("empty")) << "subfolders are still emptied and removed";

    // x.dat was written a moment ago and still goes, so a limit of 0 does not hold back files that
    // are 0 days old.
    EXPECT_TRUE(FileUtil::deleteTree(root_.c_str(), false, 0, "x.dat", true));
    EXPECT_FALSE(has("x.dat"));
    EXPECT_FALSE(has("sub/x.dat"));
    EXPECT_TRUE(has("sub/X.DAT")) << "names compare case-sensitively";
    EXPECT_TRUE(has("other.dat"));
}

TEST_F(FileUtilTest, DeleteTreeRemovesLinksNotWhatTheyPointAt)
{
    write("outside/precious.txt");
    write("tree/file.txt");
    // A walk that followed this link would empty "outside", so the link itself must be removed as
    // an entry.
    fs::create_directory_symlink(at("outside"), at("tree/link"));

    EXPECT_TRUE(DeleteDirectoryTree(at("tree").c_str(), true));
    EXPECT_FALSE(has("tree/link"));
    EXPECT_FALSE(has("tree/file.txt"));
    EXPECT_TRUE(has("outside/precious.txt"));
}

TEST_F(FileUtilTest, DeleteTreeReportsAFailedStepEvenWhenLaterStepsSucceed)
{
    EXPECT_FALSE(DeleteDirectoryTree(at("missing").c_str(), true));
    EXPECT_FALSE(DeleteDirectoryTree(nullptr, true));

    // A tree deeper than any walk goes cannot be emptied; the rest still is.
    std::string deep = "deep";
    // The path stays short, about 4 + 300 * 2 = 604 characters below the root, far under the usual
    // Linux limit of 4096. It is the depth that stops the walk, not the length.
    for (int level = 0; level < 300; ++level)
        deep += "/d";
    write(deep + "/bottom.txt");
    write("zzz.txt");
    // The two names sort on either side of "deep", so even a walk in name order would meet one
    // file before the failure and one after it.
    write("aaa.txt");
    EXPECT_FALSE(DeleteDirectoryTree(root_.c_str(), true));
    EXPECT_FALSE(has("zzz.txt"));
    EXPECT_FALSE(has("aaa.txt"));
    EXPECT_TRUE(has("deep")) << "a folder that could not be emptied is not removed";
}

TEST_F(FileUtilTest, DeleteTreeReportsAnUnreadableSubfolder)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    write("locked/inside.txt");
    write("free.txt");
    fs::permissions(at("locked"), fs::perms::none);
    // An EXPECT, so that a failure still reaches the next line. Without the rights given back, the
    // check inside "locked" would throw and the cleanup could not empty the folder.
    EXPECT_FALSE(DeleteDirectoryTree(root_.c_str(), true));
    fs::permissions(at("locked"), fs::perms::owner_all);
    EXPECT_TRUE(has("locked/inside.txt"));
    EXPECT_FALSE(has("free.txt"));
}

TEST_F(FileUtilTest, ExistenceChecks)
{
    write("file");
    fs::create_directory(at("folder"));
    fs::create_symlink(at("nowhere"), at("dangling"));
    // The two expected columns differ in one row only: a plain file with a slash after it does not
    // exist for FileUtil::exists and FileExistsAt, but does for FilePath.
    const struct {
        std::string path;
        bool exists;
        bool filePathExists;
    } cases[] = {
        { "", false, false },
        { at("file"), true, true },
        { at("folder"), true, true },
        { at("folder") + "/", true, true },
        { at("dangling"), true, true },
        { at("absent"), false, false },
        { at("file") + "/", false, true },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileUtil::exists(c.path.c_str()), c.exists) << c.path;
        EXPECT_EQ(FileExistsAt(c.path.c_str()), c.exists) << c.path;
        EXPECT_EQ(FilePath(c.path.c_str()).Exists(), c.filePathExists) << c.path;
    }
    EXPECT_FALSE(FileUtil::exists(nullptr));
}

TEST(FileUtil, FileNamePartIsTheTextAfterTheLastSeparator)
{
    // Both slash kinds separate, and whichever comes last wins: in "a/b\\c" that is the backslash,
    // leaving "c". No separator, or nothing after the last one, gives null and not an empty text.
    const std::pair<const char*, const char*> cases[] = {
        { nullptr, nullptr },
        { "", nullptr },
        { "plain", nullptr },
        { "a/b/", nullptr },
        { "a\\b\\", nullptr },
        { "c:/a/b.txt", "b.txt" },
        { "a\\b\\c.txt", "c.txt" },
        { "a/b\\c", "c" },
        { "a\\b/c", "c" },
        { "/x", "x" },
    };
    for (auto [path, part] : cases) {
        const char* got = FileUtil::fileNamePart(path);
        if (part)
            EXPECT_STREQ(got, part) << path;
        else
            EXPECT_EQ(got, nullptr) << (path ? path : "(null)");
    }
}

TEST(FileUtil, ContainsNoCase)
{
    // A null text contains nothing, not even a null part. A null or empty part is found in any
    // other text, the empty one included.
    const struct {
        const char* text;
        const char* part;
        bool expected;
    } cases[] = {
        { "Hello World", "WORLD", true },
        { "Hello", "lo w", false },
        { "abc", nullptr, true },
        { "abc", "", true },
        { "", "", true },
        { nullptr, "", false },
        { nullptr, nullptr, false },
        { "", "a", false },
        { nullptr, "a", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileUtil::containsNoCase(c.text, c.part), c.expected)
            << (c.text ? c.text : "(null)") << " / " << (c.part ? c.part : "(null)");
}

TEST_F(FileUtilTest, FreeSpaceIsSixtyFourBitAndStrictlyGreater)
{
    const uint64_t free = FileUtil::freeDiskSpace(root_.c_str());
    ASSERT_GT(free, 0u);
    EXPECT_GT(FileUtil::freeDiskSpace(at("not/yet/made.txt").c_str()), 0u)
        << "measured on the nearest folder";
    EXPECT_TRUE(FileUtil::hasFreeSpace(root_.c_str(), 0, FileUtil::kBytes));
    // One gigabyte above the rounded-down figure is already more than is free; the second is slack
    // for space released meanwhile. With 10.5 GB free, 12 GB are asked for.
    EXPECT_FALSE(
        FileUtil::hasFreeSpace(root_.c_str(), static_cast<uint32_t>((free >> 30) + 2), FileUtil::kGigabytes));
    // Shifted in 32 bits, this amount would shrink to 0xFFF00000, just under 4 GB, and a large
    // disk would pass.
    EXPECT_FALSE(FileUtil::hasFreeSpace(root_.c_str(), 0xFFFFFFFFu, FileUtil::kMegabytes))
        << "the amount is shifted in 64 bits";
    // 4 GB is 2^32, which a free count cut to 32 bits could never exceed. Asking for 5 GB first
    // leaves room for other programs writing during the test.
    if (free >= (uint64_t { 5 } << 30)) {
        EXPECT_TRUE(FileUtil::hasFreeSpace(root_.c_str(), 4, FileUtil::kGigabytes)) << "no wrap at 4 GB";
    }
}

TEST_F(FileUtilTest, FolderSizeTexts)
{
    EXPECT_STREQ(FormatFolderSize(root_.c_str()), "0 bytes");
    write("one", 1);
    EXPECT_STREQ(FormatFolderSize(root_.c_str()), "1 byte");
    write("sub/more", 1);
    EXPECT_STREQ(FormatFolderSize(root_.c_str()), "2 bytes");
    // 1 + 1 + 1534 = 1536 bytes, or 1.5 KB, which is shown as a whole number: "2 KB".
    write("sub/deeper/rest", 1534);
    EXPECT_EQ(FolderSize(root_.c_str()), 1536u);
    EXPECT_STREQ(FormatFolderSize(root_.c_str()), "2 KB");
    // With the two single-byte files the total is 3 * 1048576 + 10486, and 10486 is just over a
    // hundredth of a megabyte, hence "3.01 MB".
    fs::resize_file(at("sub/deeper/rest"), 3 * 1048576 - 2 + 10486);
    EXPECT_STREQ(FormatFolderSize(root_.c_str()), "3.01 MB");
    // Followed, this link would count everything in "sub" twice. The link's own length is not
    // added either.
    fs::create_symlink(at("sub"), at("link"));
    EXPECT_EQ(FolderSize(root_.c_str()), 3u * 1048576 + 10486) << "links are not followed";
    // A missing folder gives 0 like an empty one, so the size alone cannot tell them apart.
    EXPECT_EQ(FolderSize(at("missing").c_str()), 0u);
}

TEST(FileUtil, ReadKeyValueTakesTheRestOfTheLine)
{
    // The first matching line wins, and its value ends before the carriage return. A key with
    // nothing after it gives an empty text, a key not found gives null.
    EXPECT_STREQ(ReadKeyValue("Name=", "Size=3\r\nName=pic.jpg\r\nName=second").get(), "pic.jpg");
    EXPECT_STREQ(ReadKeyValue("Name=", "Name=last").get(), "last");
    EXPECT_STREQ(ReadKeyValue("Name=", "Name=").get(), "");
    EXPECT_EQ(ReadKeyValue("Size=", "Name=x"), nullptr);
    EXPECT_EQ(ReadKeyValue(nullptr, "x"), nullptr);
    EXPECT_EQ(ReadKeyValue("x", nullptr), nullptr);
    // The value is cut at 999 characters, so 501 of the 1500 are dropped without an error.
    const std::string long_ = "K" + std::string(1500, 'v');
    EXPECT_EQ(std::string(ReadKeyValue("K", long_.c_str()).get()), std::string(999, 'v'));
}

TEST(FileUtil, HeapTextSlots)
{
    HeapText slot;
    SetStringCopy(slot, "first");
    EXPECT_STREQ(slot.get(), "first");
    // Copying null empties the slot to null, and appending to it then gives the bare text, with no
    // separator in front.
    SetStringCopy(slot, nullptr);
    EXPECT_EQ(slot, nullptr);
    AppendWithSeparator(slot, "a", ", ");
    EXPECT_STREQ(slot.get(), "a");
    AppendWithSeparator(slot, "b", ", ");
    EXPECT_STREQ(slot.get(), "a, b");
    SetStringCopy(slot, "");
    AppendWithSeparator(slot, "c", ";");
    EXPECT_STREQ(slot.get(), "c") << "no separator after an empty text";
}

TEST(FilePath, SplitLikeTheRuntime)
{
    // Only the last dot of the last part starts the extension: "pic.tar.gz" keeps "pic.tar" as its
    // name, ".profile" is all extension, and the dot in "a.dir/file" does not count. The folder
    // keeps its trailing slash.
    const struct {
        const char* path;
        const char* folder;
        const char* name;
        const char* ext;
    } cases[] = {
        { "/home/u/pic.tar.gz", "/home/u/", "pic.tar", ".gz" },
        { "name", "", "name", "" },
        { "/a/.profile", "/a/", "", ".profile" },
        { "/a/b/", "/a/b/", "", "" },
        { "a.dir/file", "a.dir/", "file", "" },
        { "/", "/", "", "" },
        { "", "", "", "" },
    };
    for (const auto& c : cases) {
        FilePath path(c.path);
        EXPECT_EQ(path.Split(), c.folder) << c.path;
        EXPECT_EQ(path.drive(), "");
        EXPECT_EQ(path.dir(), c.folder) << c.path;
        EXPECT_EQ(path.fileName(), c.name) << c.path;
        EXPECT_EQ(path.ext(), c.ext) << c.path;
    }
}

TEST_F(FileUtilTest, RenameNeverReplaces)
{
    // The different sizes tell the files apart: 5 bytes prove the target was left alone, 3 prove
    // that the right file moved.
    write("from.txt", 3);
    write("taken.txt", 5);
    EXPECT_FALSE(RenameFile(at("from.txt").c_str(), at("taken.txt").c_str()));
    EXPECT_EQ(fs::file_size(at("taken.txt")), 5u);
    EXPECT_TRUE(RenameFile(at("from.txt").c_str(), at("moved.txt").c_str()));
    EXPECT_FALSE(has("from.txt"));
    EXPECT_EQ(fs::file_size(at("moved.txt")), 3u);
    EXPECT_FALSE(RenameFile(at("from.txt").c_str(), at("again.txt").c_str()));
}

TEST_F(FileUtilTest, RenameToAnotherFileSystemCopiesThenDeletes)
{
    // mkdtemp runs only if /dev/shm is there. That folder is usually a file system in memory, but
    // the sameDrive check below has the last word.
    std::string other = "/dev/shm/quarn-move-XXXXXX";
    if (!fs::is_directory("/dev/shm") || !mkdtemp(other.data()))
        GTEST_SKIP() << "no second file system to move to";
    write("big.bin", 200000);
    if (FileUtil::sameDrive(other.c_str(), root_.c_str())) {
        // This folder lies outside root_, so TearDown would not remove it and each way out after
        // this point has to.
        fs::remove_all(other);
        GTEST_SKIP() << "the second folder is on the same file system";
    }
    const std::string target = other + "/big.bin";
    // The system's rename call refuses to cross file systems, so the file must arrive as a copy
    // and the source go afterwards.
    EXPECT_TRUE(RenameFile(at("big.bin").c_str(), target.c_str()));
    EXPECT_FALSE(has("big.bin"));
    EXPECT_EQ(fs::file_size(target), 200000u);
    write("big.bin", 7);
    EXPECT_FALSE(RenameFile(at("big.bin").c_str(), target.c_str()))
        << "no replacing across file systems either";
    EXPECT_TRUE(has("big.bin"));
    fs::remove_all(other);
}

TEST_F(FileUtilTest, DataFilesAndFolderRemoval)
{
    EXPECT_EQ(OpenDataFile(at("new/dir/data.txt").c_str(), "w", false), nullptr);
    std::FILE* stream = OpenDataFile(at("new/dir/data.txt").c_str(), "w", true);
    ASSERT_NE(stream, nullptr);
    std::fputs("hello", stream);
    // The text may sit in the stream's buffer until it is closed, so the size is checked only
    // after this.
    EXPECT_TRUE(CloseDataFile(stream));
    EXPECT_EQ(fs::file_size(at("new/dir/data.txt")), 5u);
    EXPECT_FALSE(CloseDataFile(nullptr));

    // The folder is passed with its trailing slash. With a null name, as further below, the first
    // argument is the whole path.
    EXPECT_FALSE(DeleteFileIn(at("new/").c_str(), "dir")) << "folders are not files";
    EXPECT_TRUE(DeleteFileIn(at("new/dir/").c_str(), "data.txt"));
    EXPECT_FALSE(has("new/dir/data.txt"));
    write("whole");
    EXPECT_TRUE(DeleteFileIn(at("whole").c_str(), nullptr));

    // The test steps into the folder it is about to remove; RemoveDirectoryUp must leave the
    // process in the parent, not in a folder that is gone.
    test::ScopedCurrentFolder inside(at("new/dir"));
    ASSERT_TRUE(inside.ok());
    EXPECT_TRUE(RemoveDirectoryUp(at("new/dir").c_str()));
    EXPECT_EQ(fs::current_path(), fs::path(at("new")));
    inside.restore();
    EXPECT_FALSE(has("new/dir"));
    EXPECT_FALSE(RemoveDirectoryUp(at("new/dir").c_str()));
}

TEST_F(FileUtilTest, DiskLabelComesFromTheMountTable)
{
    write("file");
    struct stat st;
    ASSERT_EQ(stat(at("file").c_str(), &st), 0);
    write("dev/sdz1");
    write("dev/sdz2");
    fs::create_directories(at("disk/by-label"));
    fs::create_directories(at("disk/by-uuid"));
    // A decoy: this label belongs to sdz2, so it must not be reported for sdz1. The targets are
    // relative to the link's own folder, two levels below the root.
    fs::create_symlink("../../dev/sdz2", at("disk/by-label/Other"));
    fs::create_symlink("../../dev/sdz1", at("disk/by-uuid/1234-ABCD"));

    const std::string mountInfo = at("mountinfo");
    // The first line has another device number and must be passed over. The second carries the
    // file's real one, plus the optional "shared:1" field, so what follows the " - " is not at a
    // fixed column.
    std::ofstream(mountInfo) << "22 1 0:99 / /elsewhere rw - ext4 /dev/sdz9 rw\n"
                             << "23 1 " << major(st.st_dev) << ":" << minor(st.st_dev)
                             << " / /mnt/my\\040disk rw,relatime shared:1 - ext4 " << at("dev/sdz1")
                             << " rw\n";
    const std::string links = at("disk");
    EXPECT_EQ(FileUtil::diskLabel(at("file").c_str(), mountInfo.c_str(), links.c_str()), "1234-ABCD")
        << "no label: the UUID";
    // Once a label link leads to the same device it wins over the UUID, and its \x20 is turned
    // back into a space.
    fs::create_symlink("../../dev/sdz1", at("disk/by-label/Holiday\\x20Pictures"));
    EXPECT_EQ(FileUtil::diskLabel(at("file").c_str(), mountInfo.c_str(), links.c_str()), "Holiday Pictures");
    EXPECT_EQ(FileUtil::diskLabel(at("absent").c_str(), mountInfo.c_str(), links.c_str()), "");

    // Opening the stream again empties the table first, so this line is the only one left.
    std::ofstream(mountInfo) << "23 1 " << major(st.st_dev) << ":" << minor(st.st_dev)
                             << " / /run rw - tmpfs tmpfs rw\n";
    EXPECT_EQ(FileUtil::diskLabel(at("file").c_str(), mountInfo.c_str(), links.c_str()), "")
        << "a file system without a device has no label";
    FileUtil::diskLabel("/"); // the real tables answer without failing
}

TEST_F(FileUtilTest, SameDriveIsTheSameFileSystem)
{
    write("a/one");
    write("b/two");
    EXPECT_TRUE(FileUtil::sameDrive(at("a/one").c_str(), at("b/two").c_str()));
    EXPECT_FALSE(FileUtil::sameDrive(at("a/one").c_str(), at("absent").c_str()));
    if (fs::is_directory("/proc/self")) {
        // /proc is a file system of its own, so its device differs from that of the test's folder.
        EXPECT_FALSE(FileUtil::sameDrive(at("a/one").c_str(), "/proc/self"));
    }
}

TEST(FileUtil, TimeSecondsFollowsTheCalendar)
{
    // std::time drops the fraction and is read separately, so the two may differ by about a
    // second; the tolerance covers that.
    EXPECT_NEAR(GetTimeSeconds(), static_cast<double>(std::time(nullptr)), 2.0);
}

} // namespace
} // namespace quarn
