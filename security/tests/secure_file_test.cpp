/*
 * Runs SecureFile against real files to check wiping, refusals to wipe, the renaming done by
 * setHidden() and the restoring of timestamps. The fixture gives a test its own directory, where
 * make() plants files and read() and entries() show what is left, so results are judged from disk
 * as well as from return values. Overwritten contents are gone once a wipe succeeds, so tests that
 * care about them install a pass hook before wipe() and read the file from inside it. The reason
 * for a failure is then asked of the same object.
 */
#include "security/secure_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace quarn {
namespace {

namespace fs = std::filesystem;

class SecureFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The directory is named after the running test, so tests do not see each other's files.
        // It is emptied here rather than after the test, so files left by an earlier run cannot
        // upset the entries() counts.
        dir_ = fs::path(std::getenv("HOME")) / testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }

    std::string make(const std::string& name, size_t size, char fill = 'x')
    {
        const fs::path p = dir_ / name;
        // The temporary stream is closed at the end of this statement, so the bytes have been
        // handed to the system before the path is returned. A size of 0 still creates the file.
        std::ofstream(p, std::ios::binary) << std::string(size, fill);
        return p.string();
    }

    static std::string read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Counts whatever the directory holds under any name, so a file that was renamed but not
    // deleted still shows up.
    size_t entries() const
    {
        return size_t(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }

    fs::path dir_;
};

struct WipeCase {
    int level;
    int pattern;
    int passes;
    char byte; // every byte after each pass
};

TEST_F(SecureFileTest, OverwritesAsTheLevelAndPatternSayThenDeletes)
{
    const WipeCase cases[] = {
        { 0, 0, 0, 0 },
        { 1, 0, 1, '\x00' },
        { 2, 1, 3, '\xFF' },
        { 3, 3, 5, '\xFF' }, // unknown patterns fill with 0xFF
        { 4, 0, 35, '\x00' },
        { 5, 0, 0, 0 }, // unknown levels only delete
        { -1, 1, 0, 0 },
    };
    for (const WipeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " pattern " << c.pattern);
        // 10003 is odd, so the file cannot be a whole number of even-sized blocks, and the
        // comparison in the hook also covers a partial last write.
        const std::string path = make("holiday.jpg", 10003);
        SecureFile file(path, WipeSettings { c.level, c.pattern });
        int passes = 0;
        // The hook runs after a pass, with pass numbers counting up from 0. It reads through the
        // original path, so the file must keep its name until the passes are over.
        file.setPassHook([&](int pass) {
            EXPECT_EQ(pass, passes);
            ++passes;
            EXPECT_EQ(read(path), std::string(10003, c.byte));
        });
        EXPECT_TRUE(file.wipe());
        EXPECT_EQ(passes, c.passes);
        EXPECT_EQ(file.wipeFailure(), SecureFile::WipeFailure::None);
        EXPECT_EQ(entries(), 0u);
    }
}

TEST_F(SecureFileTest, RandomFillDiffersFromPassToPass)
{
    // The 3 extra bytes leave a short tail after sixteen full buffers.
    const size_t size = 16 * SecureFile::kBufferBytes + 3;
    const std::string path = make("movie.avi", size, 'M');
    SecureFile file(path, WipeSettings { 4, 2 });
    std::set<std::string> seen;
    file.setPassHook([&](int) {
        const std::string contents = read(path);
        EXPECT_EQ(contents.size(), size);
        // Eight original bytes in a row would mean a stretch was skipped; random data produces
        // that run by chance about once in 2^64 positions.
        EXPECT_EQ(contents.find("MMMMMMMM"), std::string::npos);
        seen.insert(contents);
    });
    EXPECT_TRUE(file.wipe());
    // The set merges equal contents, so 35 entries need 35 passes that all differ.
    EXPECT_EQ(seen.size(), 35u);
    EXPECT_EQ(entries(), 0u);
}

TEST_F(SecureFileTest, WithoutVolumeOnlyDeletes)
{
    const std::string path = make("plain.txt", 100);
    SecureFile file(path);
    int passes = 0;
    file.setPassHook([&](int) { ++passes; });
    EXPECT_TRUE(file.wipe());
    EXPECT_EQ(passes, 0);
    EXPECT_FALSE(fs::exists(path));
}

// Write permission is absent in the first case and there is nothing to overwrite in the second;
// neither may stop the deletion.
TEST_F(SecureFileTest, ReadOnlyAndEmptyFilesAreWipedToo)
{
    const std::string readOnly = make("locked.doc", 5000);
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    SecureFile locked(readOnly, WipeSettings { 1, 0 });
    int passes = 0;
    locked.setPassHook([&](int) {
        ++passes;
        EXPECT_EQ(read(readOnly), std::string(5000, '\0'));
    });
    EXPECT_TRUE(locked.wipe());
    EXPECT_EQ(passes, 1);

    const std::string empty = make("empty", 0);
    SecureFile nothing(empty, WipeSettings { 2, 2 });
    EXPECT_TRUE(nothing.wipe());
    EXPECT_EQ(entries(), 0u);
}

// Letters become underscores one for one and the dot stays, so "holiday.jpg" gives seven, a dot
// and three. A dot in a folder name is not touched, and a backslash counts as a separator too.
TEST(SecureFileNames, ScrubbedPathHidesOnlyTheLastComponent)
{
    EXPECT_EQ(SecureFile::ScrubbedPath("/d/holiday.jpg"), "/d/_______.___");
    EXPECT_EQ(SecureFile::ScrubbedPath("/d/noext"), "/d/_____");
    EXPECT_EQ(SecureFile::ScrubbedPath("/a.b/c"), "/a.b/_");
    EXPECT_EQ(SecureFile::ScrubbedPath("d\\x.y"), "d\\_._");
}

TEST_F(SecureFileTest, ATakenScrubbedNameIsLeftAlone)
{
    // This is exactly the scrubbed form of "holiday.jpg", so the name the wipe would want is
    // already in use.
    const std::string other = make("_______.___", 4, 'o');
    const std::string path = make("holiday.jpg", 4, 'h');
    SecureFile file(path, WipeSettings { 1, 1 });
    EXPECT_TRUE(file.wipe());
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(read(other), "oooo");
}

TEST_F(SecureFileTest, WhatCannotBeOverwrittenIsNotDeleted)
{
    const std::string target = make("target", 64, 't');
    const std::string link = (dir_ / "link").string();
    fs::create_symlink(target, link);
    SecureFile viaLink(link, WipeSettings { 1, 0 });
    EXPECT_FALSE(viaLink.wipe());
    EXPECT_EQ(viaLink.wipeFailure(), SecureFile::WipeFailure::NotOverwritten);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read(target), std::string(64, 't'));

    const std::string fifo = (dir_ / "fifo").string();
    // Opening a FIFO for writing normally blocks until a reader appears, so a wipe that did not
    // avoid this would hang here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    SecureFile pipe(fifo, WipeSettings { 2, 0 });
    EXPECT_FALSE(pipe.wipe());
    EXPECT_EQ(pipe.wipeFailure(), SecureFile::WipeFailure::NotOverwritten);
    EXPECT_TRUE(fs::exists(fifo));

    // Level 0 skips overwriting, so the failure comes from the deletion itself: this is a
    // directory, and it still holds the target, the link and the FIFO.
    SecureFile folder(dir_.string(), WipeSettings { 0, 0 });
    EXPECT_FALSE(folder.wipe());
    EXPECT_EQ(folder.wipeFailure(), SecureFile::WipeFailure::NotDeleted);

    SecureFile missing((dir_ / "missing").string(), WipeSettings { 1, 0 });
    EXPECT_FALSE(missing.wipe());
    EXPECT_EQ(missing.lastError(), ENOENT);

    SecureFile none("", WipeSettings { 1, 0 });
    EXPECT_FALSE(none.wipe());
    EXPECT_EQ(none.wipeFailure(), SecureFile::WipeFailure::NoPath);

    // Deleting without overwriting removes the link itself, never its target.
    SecureFile plainDelete(link, WipeSettings { 0, 0 });
    EXPECT_TRUE(plainDelete.wipe());
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(read(target), std::string(64, 't'));
}

// Hard links share one set of contents, so overwriting through one name would destroy the file
// seen through the other.
TEST_F(SecureFileTest, ContentsWithAnotherNameAreNeitherOverwrittenNorUnlinked)
{
    const std::string shared = make("shared", 64, 's');
    const std::string other = (dir_ / "other").string();
    fs::create_hard_link(shared, other);
    SecureFile wiped(shared, WipeSettings { 2, 1 });
    EXPECT_FALSE(wiped.wipe());
    EXPECT_EQ(wiped.wipeFailure(), SecureFile::WipeFailure::OtherLinks);
    EXPECT_NE(wiped.failureText().find("hard link"), std::string::npos);
    EXPECT_EQ(read(shared), std::string(64, 's'));
    EXPECT_EQ(read(other), std::string(64, 's'));

    // A plain delete only takes away this name: the other keeps the contents.
    SecureFile plain(shared, WipeSettings { 0, 0 });
    EXPECT_TRUE(plain.wipe());
    EXPECT_FALSE(fs::exists(shared));
    EXPECT_EQ(read(other), std::string(64, 's'));
}

TEST_F(SecureFileTest, AFailedWriteKeepsTheFileAndReportsIt)
{
    const std::string path = make("big.bin", 20000, 'b');
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Writing past the size limit raises SIGXFSZ, which kills the process by default. Once
    // ignored, the write fails with EFBIG instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // The limit falls inside the 20000-byte file, so the overwrite starts normally and fails part
    // of the way through.
    small.rlim_cur = 8192;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

    SecureFile file(path, WipeSettings { 3, 0 });
    // The result is kept and checked later, because the limit and the signal handler belong to the
    // whole process and must be put back first.
    const bool wiped = file.wipe();

    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(wiped);
    EXPECT_EQ(file.wipeFailure(), SecureFile::WipeFailure::NotOverwritten);
    EXPECT_EQ(file.lastError(), EFBIG);
    ASSERT_TRUE(fs::exists(path));
    // Only the size is checked, not the bytes: the first 8192 may already be overwritten when the
    // failure comes.
    EXPECT_EQ(fs::file_size(path), 20000u);
    struct stat st { };
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The file was read-only, so any permission added in order to write must be taken away again
    // on failure.
    EXPECT_EQ(st.st_mode & 07777, 0444u);
}

// One setHidden() call: the starting name, the state asked for and the name expected afterwards.
struct MarkCase {
    const char* name;
    bool marked;
    const char* renamed; // nullptr: the name stays
};

// Plain names gain or lose ".se!", matched in either case, while names ending in ".sm!" and ".sx!"
// swap one letter. Asking for the state a name already has succeeds without renaming.
TEST_F(SecureFileTest, SetHiddenSwitchesTheMark)
{
    const MarkCase cases[] = {
        { "a.jpg", true, "a.jpg.se!" },
        { "a.jpg.se!", false, "a.jpg" },
        { "a.jpg.SE!", false, "a.jpg" },
        { "Xyz.sm!", true, "Xyz.sx!" },
        { "Xyz.sx!", false, "Xyz.sm!" },
        { "Xyz.sx!", true, nullptr },
        { "Xyz.sm!", false, nullptr },
        { "a.jpg", false, nullptr },
        { "a.jpg.se!", true, nullptr },
        { "noext", true, "noext.se!" },
    };
    for (const MarkCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " marked " << c.marked);
        // Cases reuse names such as "a.jpg", so leftovers from the previous one would block a
        // rename or spoil the count.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        const std::string path = make(c.name, 3);
        SecureFile file(path);
        // Starts non-empty to prove that setHidden() clears it when nothing is renamed.
        std::string renamed = "stale";
        EXPECT_TRUE(file.setHidden(c.marked, &renamed));
        if (c.renamed == nullptr) {
            EXPECT_TRUE(renamed.empty());
            EXPECT_TRUE(fs::exists(path));
        } else {
            EXPECT_EQ(renamed, (dir_ / c.renamed).string());
            EXPECT_TRUE(fs::exists(renamed));
            EXPECT_EQ(entries(), 1u);
        }
    }
}

// A plain POSIX rename silently replaces an existing target, so both files' contents are checked
// as well as the refusal.
TEST_F(SecureFileTest, SetHiddenNeverReplacesAnotherFile)
{
    const std::string path = make("a.jpg", 3, 'p');
    const std::string taken = make("a.jpg.se!", 3, 'e');
    SecureFile file(path);
    std::string renamed;
    EXPECT_FALSE(file.setHidden(true, &renamed));
    EXPECT_TRUE(renamed.empty());
    EXPECT_EQ(read(path), "ppp");
    EXPECT_EQ(read(taken), "eee");
}

TEST_F(SecureFileTest, TimesComeBackAfterAChange)
{
    const std::string path = make("dated.txt", 10);
    // utimensat takes the access time first and the modification time second. The 500 nanoseconds
    // show whether restoring keeps more than whole seconds.
    const timespec past[2] = { { 1000000000, 0 }, { 1100000000, 500 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), past, 0), 0);
    SecureFile file(path);
    ASSERT_TRUE(file.readTimes());
    EXPECT_EQ(file.modificationTime().tv_sec, 1100000000);

    // Appending moves the modification time to now, so the old value can only return through
    // restoreTimes().
    std::ofstream(path, std::ios::binary | std::ios::app) << "more";
    ASSERT_TRUE(file.restoreTimes());
    struct stat st { };
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1100000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 500);
    EXPECT_EQ(st.st_atim.tv_sec, 1000000000);

    SecureFile missing((dir_ / "missing").string());
    EXPECT_FALSE(missing.readTimes());
    EXPECT_FALSE(missing.restoreTimes());
}

} // namespace
} // namespace quarn
