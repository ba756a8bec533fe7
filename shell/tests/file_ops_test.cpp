// The program's own file operations: copies and moves that report each file and go on, refused
// names and paths never shortened, nothing lost when a copy cannot finish, deletes to the trash.
#include "shell/files/file_ops.h"
#include "shell/leftpane/mount_points.h"
#include "shell/tests/shell_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quarn {
namespace {

using namespace quarn::testing;

// Runs FileOps on real files below a fresh home, and ParseMountInfo on made-up mount tables.
// Batches are filled with AddToBatch and carried out by FlushBatch, which reports one outcome for
// each file in the order of adding; MoveFile, RenameFile and DeleteFile give their single outcome
// directly. The tests then read the folders back to see what was really done. Some of them lower
// the file-size limit of the process or fork and kill a child, to see what a copy leaves when it
// is cut short.
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

void writeFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    // The stream is a temporary, closed at the end of this statement, so the whole text is in the
    // file before the function returns.
    std::ofstream(path, std::ios::binary) << text;
}

// A missing file reads as an empty string, so comparing with a text that is not empty also proves
// that the file exists.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test's home lies beside the one the program was started with, which is restored after.
class SavedHome {
public:
    SavedHome()
    {
        for (const char* variable : kVariables) {
            const char* value = std::getenv(variable);
            // An unset variable is kept as nullopt and not as an empty string, so that the
            // destructor can unset it again instead of setting it to nothing.
            saved_.emplace_back(
                variable, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    ~SavedHome()
    {
        for (const auto& [variable, value] : saved_) {
            if (value)
                setenv(variable, value->c_str(), 1);
            else
                unsetenv(variable);
        }
    }

private:
    // The saved pairs hold pointers to these names, which are string literals and so stay valid.
    static constexpr const char* kVariables[]
        = { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME" };
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

class FileOpsTest : public ::testing::Test {
protected:
    // The order of these members matters. The old values are saved before FreshHome is built and
    // restored after it is destroyed, and root is worked out from home, so it has to follow it.
    SavedHome saved;
    FreshHome home;
    fs::path root = home.root() / "home" / "work";
    FileOps ops;
};

TEST_F(FileOpsTest, ABatchReportsEveryFileAndGoesOnPastTheOnesItCannotHandle)
{
    writeFile(root / "a" / "one.jpg", "one");
    writeFile(root / "a" / "two.jpg", "two");
    writeFile(root / "b" / "two.jpg", "already there");
    fs::create_directories(root / "b");
    // False asks for a move. The three files meet three cases in turn: one that can be moved, one
    // that does not exist, and one whose name is taken in the target folder.
    for (const char* name : { "one.jpg", "gone.jpg", "two.jpg" })
        ops.AddToBatch((root / "a" / name).string(), (root / "b").string(), false);
    const FileReport report = ops.FlushBatch(false);

    ASSERT_EQ(report.outcomes.size(), 3u);
    EXPECT_TRUE(report.outcomes[0].ok);
    EXPECT_FALSE(report.outcomes[1].ok);
    EXPECT_NE(report.outcomes[1].message.find("gone.jpg"), std::string::npos);
    EXPECT_FALSE(report.outcomes[2].ok); // never over another file
    EXPECT_NE(report.outcomes[2].message.find("already exists"), std::string::npos);
    EXPECT_EQ(report.failures(), 2);
    EXPECT_EQ(readFile(root / "b" / "one.jpg"), "one");
    // The moved file has left its old folder, while the refused one is still there with its own
    // content, and so is the file that stood in its way.
    EXPECT_FALSE(fs::exists(root / "a" / "one.jpg"));
    EXPECT_EQ(readFile(root / "a" / "two.jpg"), "two");
    EXPECT_EQ(readFile(root / "b" / "two.jpg"), "already there");
    // Flushing closes the batch even when some of its files failed.
    EXPECT_FALSE(ops.batchOpen());
}

TEST_F(FileOpsTest, CopyingIntoTheFilesOwnFolderGivesTheCopyAFreeName)
{
    writeFile(root / "pic.jpg", "p");
    writeFile(root / "pic (2).jpg", "older copy");
    ops.AddToBatch((root / "pic.jpg").string(), root.string(), true);
    const FileReport report = ops.FlushBatch(true);
    ASSERT_EQ(report.outcomes.size(), 1u);
    ASSERT_TRUE(report.outcomes[0].ok) << report.outcomes[0].message;
    // The plain name and number 2 are both taken, so the copy gets the first free number, 3;
    // neither existing file is touched.
    EXPECT_EQ(report.outcomes[0].newPath, (root / "pic (3).jpg").string());
    EXPECT_EQ(readFile(root / "pic (3).jpg"), "p");
    EXPECT_EQ(readFile(root / "pic.jpg"), "p");
    EXPECT_EQ(readFile(root / "pic (2).jpg"), "older copy");
}

TEST_F(FileOpsTest, AFolderCopiesWithEverythingBelowIt)
{
    writeFile(root / "src" / "album" / "x.png", "x");
    writeFile(root / "src" / "album" / "deep" / "y.png", "y");
    fs::create_directories(root / "dst");
    // MoveFile takes the full target path, name included, where AddToBatch takes the target
    // folder. True makes it a copy.
    const FileOutcome outcome
        = ops.MoveFile((root / "src" / "album").string(), (root / "dst" / "album").string(), true);
    ASSERT_TRUE(outcome.ok) << outcome.message;
    EXPECT_EQ(readFile(root / "dst" / "album" / "deep" / "y.png"), "y");
    // Only files are counted, at any depth: the two pictures make 2, and the folders "album" and
    // "deep" add nothing. A folder that does not exist gives -1.
    EXPECT_EQ(FileOps::CountFiles((root / "src").string()), 2);
    EXPECT_EQ(FileOps::CountFiles((root / "nowhere").string()), -1);
}

// A disk that fills during a copy: the write fails part way (a file-size limit stands in for the
// full disk). The copy is reported with the file's name, what was written of it goes, the
// original stays, and the next file is still copied.
TEST_F(FileOpsTest, ACopyThatCannotFinishLeavesNoPartialFileAndTheNextStillCopies)
{
    // 256 KiB is four times the limit set below, so the write fails after some of the file has
    // been written; the second file, of one byte, fits.
    writeFile(root / "src" / "big.bin", std::string(256 * 1024, 'b'));
    writeFile(root / "src" / "small.bin", "s");
    fs::create_directories(root / "dst");
    ops.AddToBatch((root / "src" / "big.bin").string(), (root / "dst").string(), true);
    // No folder is given for this file, yet its copy is expected in "dst": it goes to the folder
    // of the entry before it.
    ops.AddToBatch((root / "src" / "small.bin").string(), {}, true);

    struct rlimit old { };
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going over the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write fails with an error instead, and the copy can report it.
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = old;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again without special rights.
    limit.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const FileReport report = ops.FlushBatch(true);
    // The limit holds for every file the process writes, so it is lifted before the checks, which
    // may write output of their own.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_EQ(report.outcomes.size(), 2u);
    EXPECT_FALSE(report.outcomes[0].ok);
    EXPECT_NE(report.outcomes[0].message.find("big.bin"), std::string::npos) << report.outcomes[0].message;
    EXPECT_FALSE(fs::exists(root / "dst" / "big.bin"));
    // The source must still have its full size: a failed copy may not touch it.
    EXPECT_EQ(fs::file_size(root / "src" / "big.bin"), 256u * 1024u);
    EXPECT_TRUE(report.outcomes[1].ok);
    EXPECT_EQ(readFile(root / "dst" / "small.bin"), "s");
}

// A copy is written under a hidden name and takes its own name only when whole: what a copy cut
// short by the program's end left behind does not stand in the way of the next copy, which leaves
// nothing of it; a file already under the name is left as it is.
TEST_F(FileOpsTest, ACopyTakesItsNameOnlyWhenWholeAndReplacesNoFile)
{
    writeFile(root / "src" / "boats.bmp", "whole picture");
    writeFile(root / "src" / "gulls.bmp", "new gulls");
    // The leftover is shorter than the source and differs from it, so a copy that kept or
    // continued it would show in the comparison below.
    writeFile(root / "dst" / ".boats.bmp.quarn-part", "half a pic");
    writeFile(root / "dst" / "gulls.bmp", "old gulls");
    const FileOutcome copied
        = ops.MoveFile((root / "src" / "boats.bmp").string(), (root / "dst" / "boats.bmp").string(), true);
    ASSERT_TRUE(copied.ok) << copied.message;
    EXPECT_EQ(readFile(root / "dst" / "boats.bmp"), "whole picture");
    EXPECT_FALSE(fs::exists(root / "dst" / ".boats.bmp.quarn-part"));
    const FileOutcome refused
        = ops.MoveFile((root / "src" / "gulls.bmp").string(), (root / "dst" / "gulls.bmp").string(), true);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(readFile(root / "dst" / "gulls.bmp"), "old gulls");
    // A refused copy must leave no hidden file behind either.
    EXPECT_FALSE(fs::exists(root / "dst" / ".gulls.bmp.quarn-part"));
    EXPECT_EQ(readFile(root / "src" / "gulls.bmp"), "new gulls");
}

// What a copy killed before its end left under its hidden name goes with the next copy to that
// name; the hidden file of a copy still running in another process (a second copy of the
// program) stays, and the copy is whole.
TEST_F(FileOpsTest, ACopyClearsTheHiddenFilesOfGoneCopiesButNotOfRunningOnes)
{
    // The child ends at once, which yields the number of a process that is known to be gone. It
    // uses _exit so that it runs none of the exit handlers and flushes none of the buffers it
    // inherited from the test.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    // The wait is needed for more than order: until it is reaped, an ended child still exists as a
    // zombie, and its number would still look like that of a process.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string gone = ".boats.bmp.tmp-" + std::to_string(child) + "-Ab3xYz";
    // The number in a hidden name tells whose copy it is. The parent of the test process stands
    // for another program that is still running.
    const std::string running = ".boats.bmp.tmp-" + std::to_string(::getppid()) + "-Cd4eFg";
    writeFile(root / "src" / "boats.bmp", "whole picture");
    writeFile(root / "dst" / gone, "half a pic");
    writeFile(root / "dst" / running, "half of another");
    const FileOutcome copied
        = ops.MoveFile((root / "src" / "boats.bmp").string(), (root / "dst" / "boats.bmp").string(), true);
    ASSERT_TRUE(copied.ok) << copied.message;
    EXPECT_EQ(readFile(root / "dst" / "boats.bmp"), "whole picture");
    EXPECT_FALSE(fs::exists(root / "dst" / gone));
    EXPECT_EQ(readFile(root / "dst" / running), "half of another");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root / "dst"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // A dot sorts before the letter b, so the hidden name comes first. The exact list also shows
    // that the copy left no hidden file of its own.
    EXPECT_EQ(names, (std::vector<std::string> { running, "boats.bmp" }));
}

// A copy killed (SIGKILL) at random instants: the target is never there in part, and what each
// killed copy left under its hidden name goes with the next copy to that name.
TEST_F(FileOpsTest, ACopyKilledAtAnyInstantLeavesNoPartUnderTheNameAndItsHiddenFileGoesNextTime)
{
    // Eight MiB make the copy long enough to be hit part way. The bytes come from a generator with
    // a fixed seed, so the content is the same in each run, and a part of it cannot pass for the
    // whole.
    std::string bytes(8 << 20, '\0');
    std::mt19937 random(20261217);
    for (char& c : bytes)
        c = static_cast<char>(random());
    writeFile(root / "src" / "film.bin", bytes);
    fs::create_directories(root / "dst");
    const std::string source = (root / "src" / "film.bin").string();
    const std::string target = (root / "dst" / "film.bin").string();
    // The copy in a process of its own, as the program makes it; killed `after` in, when given.
    const auto copyInChild = [&](std::optional<std::chrono::microseconds> after) {
        // The child does nothing but the copy and reports through its exit code: 0 when the copy
        // succeeded and 1 when not.
        const pid_t child = ::fork();
        if (child == 0) {
            FileOps own;
            ::_exit(own.MoveFile(source, target, true).ok ? 0 : 1);
        }
        if (after) {
            std::this_thread::sleep_for(*after);
            ::kill(child, SIGKILL);
        }
        // Waiting also after the kill makes sure that the child has stopped writing before the
        // folder is looked at.
        int status = 0;
        ::waitpid(child, &status, 0);
        // This is the raw status of waitpid, which is 0 only for a child that exited by itself
        // with code 0; a killed child gives another value.
        return status;
    };
    const auto began = std::chrono::steady_clock::now();
    // The first copy runs undisturbed; it shows that the copy works and measures how long it
    // takes.
    ASSERT_EQ(copyInChild(std::nullopt), 0);
    const auto took
        = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began);
    ASSERT_EQ(readFile(target), bytes);
    // Instants go up to one and a half times the measured duration. If a copy takes 10000 us, they
    // lie between 0 and 15000, so about a third come after the usual end and the rest before it.
    std::uniform_int_distribution<long> instant(0, took.count() * 3 / 2);
    int partsLeft = 0;
    for (int k = 0; k < 24; ++k) {
        // A file already under the name would make the next copy refuse, so it is taken away
        // first; removing one that is not there is no error.
        fs::remove(target);
        const std::chrono::microseconds at(instant(random));
        copyInChild(at);
        SCOPED_TRACE("killed " + std::to_string(at.count()) + " us in (a copy takes "
            + std::to_string(took.count()) + " us)");
        if (fs::exists(target)) {
            // Compared with == inside EXPECT_TRUE, so that a failure does not print two strings of
            // 8 MiB.
            EXPECT_TRUE(readFile(target) == bytes) << "a part of the file under its name";
        }
        int hidden = 0;
        // Calling rfind with position 0 tests for a prefix: it can match at the start of the name
        // and nowhere else.
        for (const auto& entry : fs::directory_iterator(root / "dst"))
            hidden += entry.path().filename().string().rfind(".film.bin.tmp-", 0) == 0 ? 1 : 0;
        // One file may be left by the copy just killed. Two would mean that leftovers add up from
        // round to round.
        EXPECT_LE(hidden, 1) << "an earlier killed copy's hidden file is still there";
        // Only counted for the line printed below and not checked, since chance and timing decide
        // how many kills hit a copy half done.
        partsLeft += hidden;
    }
    std::printf("killed 24 copies, %d left their hidden file\n", partsLeft);
    fs::remove(target);
    const FileOutcome last = ops.MoveFile(source, target, true);
    ASSERT_TRUE(last.ok) << last.message;
    EXPECT_EQ(readFile(target), bytes);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root / "dst"))
        names.push_back(entry.path().filename().string());
    // After one undisturbed copy, the finished file is the only entry, so the last round's
    // leftover has gone too.
    EXPECT_EQ(names, std::vector<std::string> { "film.bin" });
}

TEST_F(FileOpsTest, RenameRefusesWhatTheFileSystemWouldRefuseAndNeverShortensIt)
{
    writeFile(root / "old.jpg", "o");
    writeFile(root / "taken.jpg", "t");
    struct Case {
        std::string name;
        const char* why;
    };
    // Each name comes with a word that its refusal must contain. The long one has 300 + 4 = 304
    // characters, more than the 255 bytes that common Linux file systems allow in a name.
    for (const Case& c : { Case { "a/b.jpg", "character" }, Case { std::string(300, 'n') + ".jpg", "longer" },
             Case { "", "not a file name" }, Case { "..", "not a file name" },
             Case { "taken.jpg", "already exists" } }) {
        const FileOutcome outcome = ops.RenameFile((root / "old.jpg").string(), c.name);
        EXPECT_FALSE(outcome.ok) << c.name;
        EXPECT_NE(outcome.message.find(c.why), std::string::npos) << outcome.message;
        EXPECT_NE(outcome.message.find("old.jpg"), std::string::npos) << outcome.message;
    }
    EXPECT_EQ(readFile(root / "old.jpg"), "o");
    EXPECT_EQ(readFile(root / "taken.jpg"), "t");
    // Still exactly two entries: no refused rename has made a file under a shortened or altered
    // name.
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 2);

    const FileOutcome renamed = ops.RenameFile((root / "old.jpg").string(), "new name.jpg");
    ASSERT_TRUE(renamed.ok) << renamed.message;
    EXPECT_EQ(readFile(root / "new name.jpg"), "o");
    EXPECT_FALSE(ops.RenameFile((root / "old.jpg").string(), "again.jpg").ok); // vanished
}

TEST_F(FileOpsTest, DeleteGoesToTheTrashUnlessAskedToDeleteForGood)
{
    writeFile(root / "keep-in-trash.jpg", "k");
    writeFile(root / "gone" / "inner.jpg", "g");
    const FileOutcome trashed = ops.DeleteFile((root / "keep-in-trash.jpg").string(), false);
    ASSERT_TRUE(trashed.ok) << trashed.message;
    EXPECT_FALSE(fs::exists(root / "keep-in-trash.jpg"));
    // A trashed file keeps its name and content under Trash/files in the data folder, the layout
    // of the freedesktop.org trash.
    const fs::path trash = home.root() / "data" / "Trash" / "files" / "keep-in-trash.jpg";
    EXPECT_EQ(readFile(trash), "k");

    const FileOutcome forGood = ops.DeleteFile((root / "gone").string(), true);
    ASSERT_TRUE(forGood.ok) << forGood.message;
    EXPECT_FALSE(fs::exists(root / "gone"));
    // Deleting for good takes the folder with its content and leaves nothing of it in the trash.
    EXPECT_FALSE(fs::exists(home.root() / "data" / "Trash" / "files" / "gone"));

    const FileOutcome missing = ops.DeleteFile((root / "never.jpg").string(), false);
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.message.find("never.jpg"), std::string::npos);
}

TEST(SameFolder, ComparesTheFolderPartsCaseSensitively)
{
    // The two flags say whether the first and the second path are themselves folders. A file
    // counts by the folder it lies in, so "/a/b/x.jpg" is compared as "/a/b", and a slash at the
    // end makes no difference.
    EXPECT_TRUE(FileOps::SameFolder("/a/b/x.jpg", "/a/b/", false, true));
    EXPECT_TRUE(FileOps::SameFolder("/a/b/x.jpg", "/a/b/y.jpg", false, false));
    EXPECT_FALSE(FileOps::SameFolder("/a/b/x.jpg", "/a/B", false, true));
    // Both are folders here, and one inside the other is not the same folder.
    EXPECT_FALSE(FileOps::SameFolder("/a/b", "/a/b/c", true, true));
}

TEST(MountPoints, TheUsersDrivesWithTheirLabelsAndEscapedPaths)
{
    // In this table the fifth field is the mount point, and the type and the device follow the
    // lone dash. The kernel writes a space in a path as \040, which has to be turned back into a
    // space.
    const std::string info = "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
                             "25 1 8:1 / / rw,relatime shared:1 - ext4 /dev/nonexistent-sda1 rw\n"
                             "30 25 8:17 / /media/my\\040disk rw - vfat /dev/nonexistent-sdb1 rw\n"
                             "31 25 0:40 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
                             "33 25 0:42 / /run/user/0 rw - tmpfs tmpfs rw\n"
                             "34 25 8:33 / /run/media/me/CARD rw - vfat /dev/nonexistent-sdc1 rw\n"
                             "broken line\n"
                             "32 25 0:41 / /media/my\\040disk rw - vfat /dev/nonexistent-sdb1 rw\n";
    // The folder named here does not exist, so no label can be found in it and the result does not
    // depend on the disks of the machine running the test.
    const std::vector<MountPoint> mounts = ParseMountInfo(info, "/nonexistent-disk-folder");
    // Three of the eight lines are left. The proc, cgroup2 and tmpfs mounts go, as do the line
    // that cannot be parsed and the second mount on "/media/my disk". A card under /run/media
    // counts, though /run/user does not.
    ASSERT_EQ(mounts.size(), 3u);
    EXPECT_EQ(mounts[2].path, "/run/media/me/CARD");
    EXPECT_EQ(mounts[0].path, "/");
    EXPECT_EQ(mounts[0].type, "ext4");
    EXPECT_EQ(mounts[1].path, "/media/my disk");
    EXPECT_EQ(mounts[1].label, "/media/my disk"); // no label or UUID link: the mount point
}

// What a file browser shows as drives: file systems a user keeps files on, not the machine's own
// mounts, nor a folder or a device mounted a second time.
TEST(MountPoints, TheMachinesOwnMountsAndSecondMountsAreNoDrives)
{
    const struct {
        const char* line;
        bool shown;
    } cases[] = {
        { "25 1 8:1 / / rw - ext4 /dev/nonexistent-sda1 rw", true },
        { "40 25 8:49 / /data rw - ext4 /dev/nonexistent-sdd1 rw", true },
        { "41 25 0:60 / /mnt/share rw - nfs4 server:/export rw", true },
        { "42 25 8:65 / /mnt/dvd ro - iso9660 /dev/nonexistent-sr0 ro", true },
        { "43 25 8:81 / /home/me/photos rw - ext4 /dev/nonexistent-sdf1 rw", true },
        { "50 25 0:70 / /mnt/sandbox/python ro - tmpfs tools ro,size=4k", false }, // memory
        { "51 25 0:71 / /tmp rw - tmpfs tmpfs rw", false },
        { "52 25 8:1 /home/me/photos /srv/photos rw - ext4 /dev/nonexistent-sda1 rw", false }, // bind
        { "53 25 8:1 / /mnt/again rw - ext4 /dev/nonexistent-sda1 rw", false }, // the root again
        { "54 25 8:2 / /boot/efi rw - vfat /dev/nonexistent-sda2 rw", false },
        { "55 25 8:3 / /boot rw - ext4 /dev/nonexistent-sda3 rw", false },
        { "56 25 7:0 / /snap/core/17 ro - squashfs /dev/loop0 ro", false },
        { "57 25 0:72 / /var/lib/docker/overlay2/x/merged rw - overlay overlay rw", false },
        { "58 25 0:73 / /run/user/1000/doc rw - fuse.portal portal rw", false },
        { "59 25 0:74 / /home/me/.cache/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw", false },
        { "60 25 0:75 / /dev/shm rw - tmpfs tmpfs rw", false },
        { "61 25 0:76 / /sysroot rw - ext4 /dev/nonexistent-sdg1 rw", true }, // "/sys" is no prefix
    };
    std::string info;
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        // The lines are joined into one table and parsed together, because a second mount can only
        // be told from the first when both are there.
        info += std::string(c.line) + "\n";
        if (c.shown) {
            std::istringstream fields(c.line);
            std::string word;
            // Reads as far as the fifth word, the mount point. None of these paths has an escaped
            // character, so the word can be compared as it stands.
            for (int i = 0; i < 5; ++i)
                fields >> word;
            expected.push_back(word);
        }
    }
    std::vector<std::string> shown;
    for (const MountPoint& mount : ParseMountInfo(info, "/nonexistent-disk-folder"))
        shown.push_back(mount.path);
    // Comparing the whole lists also checks that the drives keep the order of the table.
    EXPECT_EQ(shown, expected);

    // A container's root is an overlay, and is still the root.
    const std::vector<MountPoint> container
        = ParseMountInfo("1 0 0:30 / / rw - overlay overlay rw\n", "/nonexistent-disk-folder");
    // The overlay type alone does not rule a mount out: the one under /var/lib/docker is dropped
    // above, while this one is kept because it is mounted on "/".
    ASSERT_EQ(container.size(), 1u);
    EXPECT_EQ(container[0].path, "/");
}

} // namespace
} // namespace quarn
