#include "news/cache_move.h"
#include "news/config_access/news_config.h"
#include "news/tests/news_test_support.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quarn {
namespace {

using newstest::readFile;
using newstest::TempFolder;
using newstest::writeFile;
namespace fs = std::filesystem;

// Every regular file below the folder, by its path below it, with its bytes.
std::map<std::string, std::string> filesBelow(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    std::error_code ec;
    if (!fs::exists(folder, ec))
        return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && !entry.is_symlink())
            files[fs::relative(entry.path(), folder).string()] = readFile(entry.path());
    return files;
}

// A cache as the engine leaves it: two servers, lists and bodies, and a file of the user's
// beside them that is not the cache's.
std::map<std::string, std::string> makeCache(const fs::path& root, size_t bodyBytes = 64)
{
    std::map<std::string, std::string> files;
    const char* names[]
        = { "news.example.org/alt.pictures/article.list", "news.example.org/alt.pictures/decoded.list",
              "news.example.org/alt.pictures/17", "news.example.org/alt.pictures/18",
              "news.example.org/comp.lang.c/article.list", "news.example.org/comp.lang.c/3",
              "other.example.net@563/alt.binaries/article.list", "other.example.net@563/alt.binaries/99" };
    int seed = 0;
    for (const char* name : names) {
        std::string bytes(bodyBytes, '\0');
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>('a' + (i * 7 + static_cast<size_t>(seed)) % 26);
        bytes += name;
        writeFile(root / name, bytes);
        files[name] = bytes;
        ++seed;
    }
    return files;
}

// A folder on another file system than the test's temporary folder (the move copies there),
// removed when the object goes; and, since it lies outside the test program's private folder,
// also when the program is cut short (an abort, a crash, the kill at a time-out), so that no test
// leaves memory of the machine taken. Its path is empty when there is no other file system.
class OtherFileSystemFolder {
public:
    explicit OtherFileSystemFolder(const fs::path& than)
    {
        struct stat a { };
        struct stat b { };
        if (stat("/dev/shm", &b) != 0 || stat(than.c_str(), &a) != 0 || a.st_dev == b.st_dev
            || access("/dev/shm", W_OK) != 0)
            return;
        std::string folder = "/dev/shm/quarn-cache-move-XXXXXX";
        if (mkdtemp(folder.data()) == nullptr)
            return;
        path = folder;
        test::removeAtEnd(path);
    }
    ~OtherFileSystemFolder()
    {
        if (!path.empty())
            test::removeLockedTree(path);
    }
    OtherFileSystemFolder(const OtherFileSystemFolder&) = delete;
    OtherFileSystemFolder& operator=(const OtherFileSystemFolder&) = delete;

    fs::path path;
};

// Within one file system (renames) and across two (copies): every file arrives whole, the
// files of the user beside the cache stay, and the emptied old root goes only when nothing
// else is left in it.
TEST(CacheMove, MovesEveryServerFolderWhole)
{
    TempFolder temp;
    const OtherFileSystemFolder other(temp.path());
    struct Case {
        std::string what;
        fs::path to;
        bool userFile;
    };
    std::vector<Case> cases = {
        { "same file system", temp.path() / "new" / "Cache", false },
        { "same file system, a file of the user stays", temp.path() / "new2", true },
    };
    if (!other.path.empty())
        cases.push_back({ "across file systems", other.path / "Cache", true });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path from = temp.path() / "old" / c.what;
        const auto files = makeCache(from, 3 << 20);
        if (c.userFile)
            writeFile(from / "notes.txt", "mine");
        const CacheMoveResult result = moveCacheRoot(from.string(), c.to.string());
        EXPECT_TRUE(result.ok) << result.errorText;
        EXPECT_EQ(filesBelow(c.to), files);
        EXPECT_EQ(fs::exists(from), c.userFile);
        if (c.userFile) {
            EXPECT_EQ(filesBelow(from), (std::map<std::string, std::string> { { "notes.txt", "mine" } }));
        }
    }
    if (other.path.empty())
        GTEST_SKIP() << "no second file system to copy across";
}

// A new root that already holds the same server's cache (the user went back to a folder used
// before): the folders are merged and the moving file, the newer, takes the name.
TEST(CacheMove, MergesIntoACacheAlreadyThere)
{
    TempFolder temp;
    const OtherFileSystemFolder other(temp.path());
    std::vector<fs::path> targets { temp.path() / "to" };
    if (!other.path.empty())
        targets.push_back(other.path / "to");
    for (const fs::path& to : targets) {
        SCOPED_TRACE(to.string());
        const fs::path from = temp.path() / ("from" + std::to_string(to.string().size()));
        auto files = makeCache(from);
        writeFile(to / "news.example.org/alt.pictures/article.list", "older list");
        writeFile(to / "news.example.org/alt.pictures/5", "a body only there");
        const CacheMoveResult result = moveCacheRoot(from.string(), to.string());
        EXPECT_TRUE(result.ok) << result.errorText;
        files["news.example.org/alt.pictures/5"] = "a body only there";
        EXPECT_EQ(filesBelow(to), files);
        EXPECT_FALSE(fs::exists(from));
    }
}

// What cannot be moved is refused before anything moves, and says why.
TEST(CacheMove, RefusesRootsThatCannotHoldTheCache)
{
    TempFolder temp;
    const fs::path from = temp.path() / "cache";
    const auto files = makeCache(from);
    writeFile(temp.path() / "file", "a file, not a folder");
    struct Case {
        const char* what;
        std::string to;
    };
    const Case cases[] = {
        { "inside the old root", (from / "inner").string() },
        { "around the old root", temp.path().string() },
        { "relative", "Cache" },
        { "with a dot-dot", (temp.path() / "a" / ".." / "b").string() },
        { "empty", "" },
        { "below a file", (temp.path() / "file" / "Cache").string() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CacheMoveResult result = moveCacheRoot(from.string(), c.to);
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.errorText.empty());
        EXPECT_EQ(filesBelow(from), files);
    }
    // Nothing to move: a root that is not there, or the same root.
    EXPECT_TRUE(moveCacheRoot((temp.path() / "none").string(), (temp.path() / "x").string()).ok);
    EXPECT_TRUE(moveCacheRoot(from.string(), from.string()).ok);
    EXPECT_EQ(filesBelow(from), files);
}

// A link in the old root is never followed: what it points to is neither moved nor removed.
TEST(CacheMove, NeverFollowsALink)
{
    TempFolder temp;
    const fs::path from = temp.path() / "cache";
    makeCache(from);
    writeFile(temp.path() / "outside" / "keep", "outside");
    fs::create_directory_symlink(temp.path() / "outside", from / "evil.example");
    fs::create_symlink(temp.path() / "outside" / "keep", from / "news.example.org" / "alt.pictures" / "20");
    const fs::path to = temp.path() / "to";
    const CacheMoveResult result = moveCacheRoot(from.string(), to.string());
    EXPECT_TRUE(result.ok) << result.errorText;
    EXPECT_EQ(readFile(temp.path() / "outside" / "keep"), "outside");
    EXPECT_FALSE(fs::exists(fs::symlink_status(to / "evil.example")));
    EXPECT_TRUE(fs::is_symlink(from / "evil.example"));
    EXPECT_TRUE(fs::is_symlink(to / "news.example.org" / "alt.pictures" / "20"));
}

// The program killed at any instant of a move loses nothing: each file is whole in the old
// root or the new one, and the next move takes up the rest. Across file systems (copies, the
// slow case) when there is a second one, else within one.
TEST(CacheMove, KilledAtAnyInstantLosesNothing)
{
    TempFolder temp;
    const OtherFileSystemFolder other(temp.path());
    std::mt19937 random(20261217);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const fs::path from = temp.path() / ("old" + std::to_string(round));
        const fs::path to = (other.path.empty() ? temp.path() : other.path) / ("new" + std::to_string(round));
        const auto files = makeCache(from, 2 << 20);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const CacheMoveResult result = moveCacheRoot(from.string(), to.string());
            _exit(result.ok ? 0 : 1);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 60000));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        // Whatever was cut off: every file whole in one place or the other.
        const auto moved = filesBelow(to);
        const auto left = filesBelow(from);
        for (const auto& [name, bytes] : files) {
            const auto there = moved.find(name);
            const auto here = left.find(name);
            EXPECT_TRUE(there != moved.end() || here != left.end()) << name << " is gone";
            if (there != moved.end()) {
                EXPECT_EQ(there->second, bytes) << name << " is cut in the new root";
            }
            if (here != left.end()) {
                EXPECT_EQ(here->second, bytes) << name << " is cut in the old root";
            }
        }
        const CacheMoveResult again = moveCacheRoot(from.string(), to.string());
        EXPECT_TRUE(again.ok) << again.errorText;
        EXPECT_EQ(filesBelow(to), files);
        EXPECT_FALSE(fs::exists(from));
        // Each round's copies go with it: twenty rounds would otherwise hold hundreds of MiB of
        // the machine's memory (the other file system is /dev/shm) until the test's end.
        std::error_code ec;
        fs::remove_all(from, ec);
        fs::remove_all(to, ec);
    }
}

} // namespace
} // namespace quarn
