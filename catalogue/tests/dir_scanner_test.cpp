/*
 * Runs DirScanner over small trees built on disk and compares what it reports, in order, with
 * fixed lists. A fixture makes a fresh temporary folder per test and turns each walk into paths
 * relative to it, so the expected lists don't depend on where the folder lies. A scanner stands on
 * its first entry as soon as it is constructed; after a change of option, first() starts the walk
 * again, and the walk helper then goes on from the current entry to the end. Besides the entries,
 * the tests check two separate lists: errors for what could not be read, and passed-over entries
 * that are no regular files.
 */
#include "catalogue/dir_scanner.h"
#include "testing/other_user.h"
#include "testing/scoped_environment.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quarn {
namespace {

namespace fs = std::filesystem;

// A tree in a folder that the unprivileged user can reach too.
class DirScannerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder_.valid());
        root_ = folder_.path();
    }

    std::string at(const std::string& relative) const { return (root_ / relative).string(); }
    void file(const std::string& relative)
    {
        // Folders created here get default permissions; a test that depends on them calls folder()
        // first.
        fs::create_directories((root_ / relative).parent_path());
        std::ofstream(at(relative)) << "x";
        // Set explicitly so that the umask of the running process has no say in who can read the
        // file.
        fs::permissions(at(relative),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    }
    void folder(const std::string& relative)
    {
        fs::create_directories(at(relative));
        fs::permissions(at(relative),
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
                | fs::perms::others_exec);
    }

    // A tree with links that loop, a dangling link, a link to a file, a pipe and a folder
    // that nobody may read.
    void makeTree()
    {
        file(".hidden.jpg");
        file("a.jpg");
        file("b.GIF");
        file("c.png");
        file("noext");
        folder("sub");
        folder("sub/deeper");
        file("sub/x.jpg");
        file("sub/deeper/y.gif");
        // Link targets are relative to the folder holding the link: "loop" leads back to the root,
        // and so does "sub/parentloop". A walk that followed either would see the same files
        // again.
        fs::create_symlink(".", root_ / "loop");
        fs::create_symlink("..", root_ / "sub" / "parentloop");
        fs::create_symlink("self", root_ / "self");
        fs::create_symlink("nowhere", root_ / "dangling");
        fs::create_symlink("a.jpg", root_ / "filelink.jpg");
        fs::create_symlink("sub", root_ / "sublink");
        // The name ends in .jpg so that it passes a "jpg" filter, which leaves the entry's type as
        // the only reason to leave it out.
        ASSERT_EQ(mkfifo(at("fifo.jpg").c_str(), 0644), 0);
        // The file goes in before the permissions are taken away, since afterwards an ordinary
        // user could not create it.
        folder("locked");
        file("locked/inside.jpg");
        fs::permissions(root_ / "locked", fs::perms::none);
    }

    // Every entry of a walk as a path relative to the root, folders marked with "/".
    std::vector<std::string> walk(DirScanner& scanner)
    {
        std::vector<std::string> seen;
        const std::string prefix = root_.string() + "/";
        // Starts at the current entry without calling first(), so entries already stepped past are
        // not in the result. The scanner is at its end afterwards.
        for (const char* name = scanner.currentName(); name != nullptr; name = scanner.next()) {
            std::string path = scanner.currentPath();
            EXPECT_EQ(path, std::string(scanner.currentFolder()) + "/" + name);
            EXPECT_EQ(path.rfind(prefix, 0), 0u) << path;
            path.erase(0, prefix.size());
            seen.push_back(scanner.currentIsFolder() ? path + "/" : path);
        }
        return seen;
    }

    test::TempFolder folder_ { "quarn-scan",
        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
            | fs::perms::others_exec };
    fs::path root_;
};

using Names = std::vector<std::string>;

TEST_F(DirScannerTest, WalksTheTreeWithoutFollowingLinksAndReportsWhatItCannotRead)
{
    makeTree();
    // In a recursive walk a folder comes after its contents, as "sub/deeper/y.gif", then
    // "sub/deeper/". The filter ignores case ("gif" takes b.GIF) and does not apply to folders,
    // which is why "*" still lists them beside "noext".
    const struct {
        const char* label;
        int kind;
        bool recursive;
        const char* filter;
        Names expected;
    } cases[] = {
        { "recursive files", DirScanner::kFilesOnly, true, nullptr,
            { ".hidden.jpg", "a.jpg", "b.GIF", "c.png", "filelink.jpg", "noext", "sub/deeper/y.gif",
                "sub/x.jpg" } },
        { "folders after their contents", DirScanner::kFilesAndDirectories, true, nullptr,
            { ".hidden.jpg", "a.jpg", "b.GIF", "c.png", "filelink.jpg", "locked/", "noext",
                "sub/deeper/y.gif", "sub/deeper/", "sub/x.jpg", "sub/" } },
        { "filtered", DirScanner::kFilesOnly, true, "jpg gif",
            { ".hidden.jpg", "a.jpg", "b.GIF", "filelink.jpg", "sub/deeper/y.gif", "sub/x.jpg" } },
        { "star passes names without extension", DirScanner::kFilesAndDirectories, true, "*",
            { "locked/", "noext", "sub/deeper/", "sub/" } },
        { "folders in place", DirScanner::kDirectoriesOnly, false, nullptr, { "locked/", "sub/" } },
        { "one level", DirScanner::kFilesOnly, false, nullptr,
            { ".hidden.jpg", "a.jpg", "b.GIF", "c.png", "filelink.jpg", "noext" } },
    };
    for (const auto& c : cases) {
        Names seen;
        std::vector<DirScanner::ScanError> errors;
        // Root may read a folder whatever its permissions, so the walk runs as a user for whom
        // "locked" is really closed. The results come back through the captured variables and are
        // checked outside.
        ASSERT_TRUE(test::runAsOtherUser([&] {
            DirScanner scanner(root_.c_str(), c.filter, c.recursive);
            scanner.setOption(c.kind);
            scanner.first();
            seen = walk(scanner);
            errors = scanner.errors();
        }));
        EXPECT_EQ(seen, c.expected) << c.label;
        // Only a recursive walk tries to open "locked". One level deep it is merely listed by
        // name, which needs no right to read it.
        if (c.recursive) {
            ASSERT_EQ(errors.size(), 1u) << c.label;
            EXPECT_EQ(errors[0].path, at("locked"));
            EXPECT_EQ(errors[0].error, EACCES);
            EXPECT_FALSE(errors[0].text().empty());
        } else {
            EXPECT_TRUE(errors.empty()) << c.label;
        }
    }
}

TEST_F(DirScannerTest, EntriesThatAreNoRegularFilesArePassedOverAndKept)
{
    makeTree();
    struct Passed {
        std::string name;
        int error;
        bool operator==(const Passed&) const = default;
    };
    using PassedList = std::vector<Passed>;
    // The error tells why an entry is no file: a link without a target gives ENOENT, one pointing
    // at itself ELOOP, and the pipe 0 because looking at it succeeds. The filter comes first, so
    // with "jpg" the two links without that extension are not recorded.
    const struct {
        const char* label;
        int kind;
        const char* filter;
        PassedList expected;
    } cases[] = {
        // Links to folders ("loop", "sublink", "sub/parentloop") are folders, not passed over.
        { "files", DirScanner::kFilesOnly, nullptr,
            { { "dangling", ENOENT }, { "fifo.jpg", 0 }, { "self", ELOOP } } },
        { "filtered", DirScanner::kFilesOnly, "jpg", { { "fifo.jpg", 0 } } },
        { "folders", DirScanner::kDirectoriesOnly, nullptr, {} },
    };
    for (const auto& c : cases) {
        // It doesn't matter here whether "locked" can be read: its one file is a regular one, and
        // errors() is not checked.
        DirScanner scanner(root_.c_str(), c.filter, true);
        scanner.setOption(c.kind);
        scanner.first();
        walk(scanner);
        PassedList seen;
        for (const DirScanner::ScanError& e : scanner.passedOver())
            seen.push_back({ fs::path(e.path).lexically_relative(root_).string(), e.error });
        EXPECT_EQ(seen, c.expected) << c.label;
        // A new walk starts with none.
        scanner.setOption(DirScanner::kDirectoriesOnly);
        // The same scanner is used again, so for the first two cases this shows that the earlier
        // list is emptied.
        scanner.first();
        walk(scanner);
        EXPECT_TRUE(scanner.passedOver().empty()) << c.label;
    }
}

TEST_F(DirScannerTest, SkipsEntriesThatVanishDuringTheWalk)
{
    file("a/1.txt");
    file("a/2.txt");
    file("b/1.txt");
    file("c/1.txt");
    DirScanner scanner(root_.c_str(), nullptr, true);
    // To stand on this file the scanner has already listed the root and "a", so the names removed
    // next are known to it and are found missing only when their turn comes.
    ASSERT_STREQ(scanner.currentPath(), at("a/1.txt").c_str());
    fs::remove(at("a/2.txt"));
    fs::remove_all(at("c"));
    EXPECT_EQ(walk(scanner), (Names { "a/1.txt", "b/1.txt" }));
    ASSERT_EQ(scanner.errors().size(), 2u);
    EXPECT_EQ(scanner.errors()[0].path, at("a/2.txt"));
    EXPECT_EQ(scanner.errors()[0].error, ENOENT);
    EXPECT_EQ(scanner.errors()[1].path, at("c"));
    EXPECT_FALSE(scanner.hasCurrent());
    EXPECT_EQ(scanner.currentName(), nullptr);
    EXPECT_EQ(scanner.currentPath(), nullptr);

    // A folder that vanished after it was listed is not reported either.
    file("d/1.txt");
    file("e/1.txt");
    scanner.setOption(DirScanner::kDirectoriesOnly);
    // The root now holds a, b, d and e, and is listed before "e" is removed.
    ASSERT_STREQ(scanner.first(), "a");
    fs::remove_all(at("e"));
    EXPECT_EQ(walk(scanner), (Names { "a/", "b/", "d/" }));
}

TEST_F(DirScannerTest, AMissingStartFolderEndsAtOnceWithItsError)
{
    DirScanner scanner(at("missing").c_str(), nullptr, true);
    EXPECT_FALSE(scanner.hasCurrent());
    ASSERT_EQ(scanner.errors().size(), 1u);
    EXPECT_EQ(scanner.errors()[0].error, ENOENT);
    // Stepping on from the end is allowed and stays at the end.
    EXPECT_EQ(scanner.next(), nullptr);
}

TEST_F(DirScannerTest, StopsDescendingAtTheDepthLimit)
{
    std::string deep;
    // The bound is inclusive, giving kMaxDepth + 1 nested folders with the leaf in the innermost,
    // just out of reach.
    for (int i = 0; i <= DirScanner::kMaxDepth; ++i)
        deep += "d/";
    file(deep + "leaf.txt");
    DirScanner scanner(root_.c_str(), nullptr, true);
    EXPECT_EQ(scanner.currentName(), nullptr);
    ASSERT_EQ(scanner.errors().size(), 1u);
    EXPECT_EQ(scanner.errors()[0].error, ELOOP);
}

TEST_F(DirScannerTest, StartFolderIsTakenFromTheCurrentFolder)
{
    file("sub/one.txt");
    test::ScopedCurrentFolder inside(root_);
    ASSERT_TRUE(inside.ok());
    DirScanner dot(".", nullptr, false);
    DirScanner relative("sub/", nullptr, false);
    // Going back before the checks shows that both scanners resolved their start folder when
    // constructed. The expected paths are canonical, as the temporary path may itself contain
    // links, and "sub/" loses its final slash.
    inside.restore();
    EXPECT_EQ(dot.startFolder(), fs::canonical(root_).string());
    EXPECT_EQ(relative.startFolder(), fs::canonical(root_).string() + "/sub");
    EXPECT_STREQ(relative.currentName(), "one.txt");
}

TEST(DirScannerOptions, CodesAndFilterParsing)
{
    DirScanner scanner("/nonexistent-quarn-folder", nullptr, false);
    // Codes 0 to 6 are accepted and return 1; the values on either side, -1 and 7, return 0. The
    // missing start folder does not affect this.
    for (int code = 0; code <= 6; ++code)
        EXPECT_EQ(scanner.setOption(code, "jpg"), 1) << code;
    EXPECT_EQ(scanner.setOption(7, "jpg"), 0);
    EXPECT_EQ(scanner.setOption(-1), 0);

    EXPECT_EQ(DirScanner::parseFilter("jpg gif"), (Names { "jpg", "gif" }));
    // Only what follows the last dot of each part is kept, so "x.tar.gz" gives "gz", while a "*"
    // standing alone stays as it is.
    EXPECT_EQ(DirScanner::parseFilter("*.jpg;*.jpeg,x.tar.gz"), (Names { "jpg", "jpeg", "gz" }));
    EXPECT_EQ(DirScanner::parseFilter("a-b_c|d+e&f'g\\h/i:j\tk\nl"),
        (Names { "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l" }));
    EXPECT_EQ(DirScanner::parseFilter("*"), (Names { "*" }));
    EXPECT_TRUE(DirScanner::parseFilter(nullptr).empty());
    EXPECT_EQ(DirScanner::parseFilter(std::string(300, 'x').c_str())[0].size(), DirScanner::kMaxFilterText);
}

} // namespace
} // namespace quarn
