#include "platform/atomic_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quarn {
namespace {

namespace fs = std::filesystem;

std::string fileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

unsigned modeOf(const fs::path& path)
{
    struct stat st { };
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// The names in a folder, so that a temporary file left behind shows.
std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A pid that no process has: a child that has ended and been reaped.
pid_t goneProcess()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// A second process, alive until it is ended: another copy of the program at work.
class LiveProcess {
public:
    LiveProcess()
        : pid_(::fork())
    {
        if (pid_ == 0) {
            for (;;)
                ::pause();
        }
    }
    ~LiveProcess() { end(); }
    LiveProcess(const LiveProcess&) = delete;
    LiveProcess& operator=(const LiveProcess&) = delete;
    pid_t pid() const { return pid_; }
    void end()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_;
};

void makeFile(const fs::path& path, const std::string& text = "temp")
{
    std::ofstream(path, std::ios::binary) << text;
}

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_
            = fs::path(std::getenv("HOME")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(folder_);
        target_ = folder_ / "list.txt";
        std::ofstream(target_) << "old";
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path folder_;
    fs::path target_;
};

TEST_F(AtomicFileTest, TheTargetIsReplacedOnlyByACommitAndNoTemporaryFileStays)
{
    {
        AtomicFile file;
        ASSERT_TRUE(file.open(target_));
        ASSERT_TRUE(file.write("new "));
        std::fprintf(file.stream(), "%d", 42);
        EXPECT_EQ(fileText(target_), "old") << "replaced before the commit";
        ASSERT_TRUE(file.commit()) << file.error();
        EXPECT_TRUE(file.error().empty());
    }
    EXPECT_EQ(fileText(target_), "new 42");
    EXPECT_EQ(namesIn(folder_), std::vector<std::string> { "list.txt" });

    // Let go without a commit, or discarded: the target stays as it was.
    {
        AtomicFile file;
        ASSERT_TRUE(file.open(target_));
        ASSERT_TRUE(file.write("half"));
    }
    AtomicFile discarded;
    ASSERT_TRUE(discarded.open(target_));
    ASSERT_TRUE(discarded.write("half"));
    discarded.discard();
    EXPECT_FALSE(discarded.commit());
    EXPECT_EQ(fileText(target_), "new 42");
    EXPECT_EQ(namesIn(folder_), std::vector<std::string> { "list.txt" });
}

TEST_F(AtomicFileTest, EachFailureLeavesTheTargetAndSaysWhy)
{
    // The target's place holds a folder: everything is written, the rename cannot be made.
    const fs::path folderInPlace = folder_ / "taken";
    fs::create_directories(folderInPlace / "inside");
    AtomicFile file;
    ASSERT_TRUE(file.open(folderInPlace));
    ASSERT_TRUE(file.write("bytes"));
    EXPECT_FALSE(file.commit());
    EXPECT_EQ(file.errorNumber(), EISDIR);
    EXPECT_FALSE(file.error().empty());
    EXPECT_TRUE(fs::is_directory(folderInPlace / "inside"));

    // A folder that does not exist is not made unless asked for.
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(folder_ / "missing" / "a.txt", "x", {}, &error));
    EXPECT_EQ(error, std::strerror(ENOENT));
    AtomicFile::Options make;
    make.createFolders = true;
    ASSERT_TRUE(WriteFileAtomically(folder_ / "made" / "deeper" / "a.txt", "x", make, &error)) << error;
    EXPECT_EQ(fileText(folder_ / "made" / "deeper" / "a.txt"), "x");
    EXPECT_EQ(modeOf(folder_ / "made" / "deeper"), 0700u);

    // A file where a folder should be.
    EXPECT_FALSE(WriteFileAtomically(target_ / "a.txt", "x", make, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(fileText(target_), "old");
    EXPECT_EQ(namesIn(folder_), (std::vector<std::string> { "list.txt", "made", "taken" }));
}

TEST_F(AtomicFileTest, TheNewFileIsOwnerOnlyOrSharedAsTheUmaskSays)
{
    const mode_t before = ::umask(027);
    AtomicFile::Options shared;
    shared.access = AtomicFile::Access::Shared;
    const struct {
        const char* name;
        AtomicFile::Options options;
        unsigned mode;
    } cases[] = {
        { "settings.ini", {}, 0600u },
        { "export.csv", shared, 0640u },
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteFileAtomically(folder_ / c.name, "x", c.options)) << c.name;
        EXPECT_EQ(modeOf(folder_ / c.name), c.mode) << c.name;
    }
    ::umask(before);
}

TEST_F(AtomicFileTest, KeepingTheOldBytesAppendsToThem)
{
    AtomicFile::Options keep;
    keep.keepOld = true;
    AtomicFile file;
    ASSERT_TRUE(file.open(target_, keep));
    ASSERT_TRUE(file.write(" and more"));
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(fileText(target_), "old and more");
    // A target not there yet starts empty.
    ASSERT_TRUE(file.open(folder_ / "fresh.txt", keep));
    ASSERT_TRUE(file.write("first"));
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(fileText(folder_ / "fresh.txt"), "first");
}

TEST_F(AtomicFileTest, ALongNameStillGetsATemporaryFileBesideIt)
{
    const fs::path longName = folder_ / (std::string(250, 'n') + ".txt");
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(longName, "long", {}, &error)) << error;
    EXPECT_EQ(fileText(longName), "long");
    EXPECT_EQ(namesIn(folder_).size(), 2u);
}

// A link in the target's place is replaced by the file, never written through.
TEST_F(AtomicFileTest, ALinkInTheTargetsPlaceIsReplacedNotFollowed)
{
    const fs::path elsewhere = folder_ / "elsewhere.txt";
    std::ofstream(elsewhere) << "keep me";
    const fs::path link = folder_ / "link.txt";
    fs::create_symlink(elsewhere, link);
    ASSERT_TRUE(WriteFileAtomically(link, "new", {}));
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(fileText(link), "new");
    EXPECT_EQ(fileText(elsewhere), "keep me");
}

// The temporary file is hidden beside the target and names the process writing it.
TEST_F(AtomicFileTest, TheTemporaryFileNamesTheWritingProcess)
{
    AtomicFile file;
    ASSERT_TRUE(file.open(target_));
    const std::vector<std::string> names = namesIn(folder_);
    ASSERT_EQ(names.size(), 2u);
    const std::string prefix = ".list.txt.tmp-" + std::to_string(::getpid()) + "-";
    EXPECT_EQ(names[0].rfind(prefix, 0), 0u) << names[0];
    EXPECT_EQ(names[0].size(), prefix.size() + 6) << names[0];
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(namesIn(folder_), std::vector<std::string> { "list.txt" });
}

// What a writer killed before its commit left goes; a file that another writer still fills, or
// that only looks like a temporary file, stays.
TEST_F(AtomicFileTest, OnlyTheTemporaryFilesOfGoneWritersAreRemoved)
{
    LiveProcess other;
    ASSERT_GT(other.pid(), 0);
    const std::string gone = std::to_string(goneProcess());
    const std::string live = std::to_string(other.pid());
    const std::string self = std::to_string(::getpid());
    enum Kind { File, OldFile, Folder, Link };
    struct Case {
        std::string name;
        Kind kind;
        bool gone; // removed by the first write into the folder, and by a clearing of it
    };
    const std::vector<Case> cases {
        { ".list.txt.tmp-" + gone + "-Ab3xYz", File, true },
        { ".list.txt.tmp-" + live + "-Ab3xYz", File, false },
        { ".list.txt.tmp-" + self + "-Ab3xYz", File, false },
        { ".other.txt.tmp-" + gone + "-Ab3xYz", File, true },
        { ".list.txt.bak.tmp-" + gone + "-Ab3xYz", File, true },
        { ".list.txt.tmp-Ab3xYz", File, false }, // earlier form, fresh: maybe in use
        { ".list.txt.tmp-Qr5tUv", OldFile, true }, // earlier form, untouched for hours
        // Look-alikes: not of this writer's making.
        { "list.txt.tmp-" + gone + "-Ab3xYz", File, false },
        { ".list.txt.tmp-" + gone + "-Ab3xY", File, false },
        { ".list.txt.tmp-" + gone + "-Ab3xYz7", File, false },
        { ".list.txt.tmp-" + gone + "-Ab3x.z", File, false },
        { ".list.txt.tmp-" + gone + "Ab3xYz", File, false },
        { ".list.txt.tmp-0" + gone + "-Ab3xYz", File, false },
        { ".list.txt.tmp-0-Ab3xYz", File, false },
        { ".list.txt.tmp-99999999999-Ab3xYz", File, false },
        { ".list.txt.tmp-" + gone + "-Ab3xYz.bak", File, false },
        { ".list.txt.tmp--Ab3xYz", File, false },
        { ".list.txt.tmp-Qr5tU", OldFile, false },
        { ".tmp-" + gone + "-Ab3xYz", File, false },
        // Named as a gone writer's, but not a file it could have left.
        { ".list.txt.tmp-" + gone + "-Dir123", Folder, false },
        { ".list.txt.tmp-" + gone + "-Lnk123", Link, false },
    };
    const auto lay = [&] {
        for (const Case& c : cases) {
            const fs::path path = folder_ / c.name;
            if (fs::exists(fs::symlink_status(path)))
                continue;
            if (c.kind == Folder)
                fs::create_directories(path);
            else if (c.kind == Link)
                fs::create_symlink(target_, path);
            else
                makeFile(path);
            if (c.kind == OldFile)
                fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(2));
        }
    };
    lay();
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(target_, "new", {}, &error)) << error;
    EXPECT_EQ(fileText(target_), "new");
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(fs::symlink_status(folder_ / c.name)), !c.gone) << c.name;

    lay();
    const int expected
        = static_cast<int>(std::count_if(cases.begin(), cases.end(), [](const Case& c) { return c.gone; }));
    EXPECT_EQ(RemoveStaleTemporaries(folder_), expected);
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(fs::symlink_status(folder_ / c.name)), !c.gone) << c.name;
    EXPECT_EQ(fileText(target_), "new");

    // Once the other process has ended, what it left is a leftover too; a clearing for one file
    // leaves the others' leftovers.
    other.end();
    const std::string others = ".other.txt.tmp-" + gone + "-Ab3xYz";
    makeFile(folder_ / others);
    EXPECT_EQ(RemoveStaleTemporaries(folder_, "list.txt"), 1);
    EXPECT_FALSE(fs::exists(folder_ / (".list.txt.tmp-" + live + "-Ab3xYz")));
    EXPECT_TRUE(fs::exists(folder_ / others));
}

// Two writes of one file at once in one process: the second one's clearing leaves the first
// one's temporary file, and both commits land.
TEST_F(AtomicFileTest, AWriteUnderWayKeepsItsTemporaryFileWhileAnotherBegins)
{
    AtomicFile first;
    ASSERT_TRUE(first.open(target_));
    ASSERT_TRUE(first.write("first"));
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(target_, "second", {}, &error)) << error;
    EXPECT_EQ(fileText(target_), "second");
    ASSERT_TRUE(first.commit()) << first.error();
    EXPECT_EQ(fileText(target_), "first");
    EXPECT_EQ(namesIn(folder_), std::vector<std::string> { "list.txt" });
}

// A name too long to be part of its temporary file's: the leftovers under the program's own
// mark go with its next write.
TEST_F(AtomicFileTest, ALongNamesLeftoversGoWithItsNextWrite)
{
    const fs::path longName = folder_ / (std::string(250, 'n') + ".txt");
    const std::string left = ".quarn.tmp-" + std::to_string(goneProcess()) + "-Ab3xYz";
    makeFile(folder_ / left);
    ASSERT_TRUE(WriteFileAtomically(longName, "long", {}));
    EXPECT_FALSE(fs::exists(folder_ / left));
    EXPECT_EQ(fileText(longName), "long");
}

} // namespace
} // namespace quarn
