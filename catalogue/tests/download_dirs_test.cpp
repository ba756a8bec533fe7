/*
 * These tests drive DownloadDirs, which turns a source name, a file name and a time into a path
 * below a base folder and then opens or moves a file there. The fixture gives each test a fresh
 * base with all levels switched off, so a test turns on just the levels it needs and compares
 * paths relative to that base. What happens when a name is taken depends on the clash action in
 * the shared FileActionSettings, which a test sets before it stores and the fixture puts back
 * afterwards. The last tests need no fixture: they check name cleaning, loading and saving through
 * a Profile, and the records shared by kind.
 */
#include "catalogue/download_dirs.h"
#include "catalogue/file_action_settings.h"
#include "core/containers/ptr_array.h"
#include "platform/registry.h"
#include "testing/other_user.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing file shows up as a content
// mismatch and not as an error of its own.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An existing file is cut to nothing first, so a test can use one source path again and again with
// new content.
void writeFile(const fs::path& path, const std::string& content)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// The status is taken without following links, so a link whose target is gone still counts as
// present, where a plain exists() would deny it.
bool present(const fs::path& path)
{
    return fs::exists(fs::symlink_status(path));
}

// A base folder (and room beside it) in a tree that the unprivileged user can use too.
class DownloadDirsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder_.valid());
        root_ = folder_.path();
        base_ = root_ / "base";
        fs::create_directories(base_);
        // The permissions are set explicitly because the umask may have narrowed those of the new
        // folder, and the other user has to create folders in it.
        fs::permissions(base_, fs::perms::all);
        dirs_.setBase(base_.c_str());
        for (int level = 0; level < DownloadDirs::kLevels; ++level)
            dirs_.setKindFlags(level, true, false);
        // The clash action is shared by the whole process, so it is kept here and restored in
        // TearDown; otherwise one test's choice would steer the next.
        savedClash_ = FileActionSettings::shared().clashAction();
    }
    void TearDown() override { FileActionSettings::shared().setClashAction(savedClash_); }

    // With the separator a level ends its own folder; without it the level is joined to the next
    // one by a dash.
    void useLevel(int level, bool separator = true) { dirs_.setKindFlags(level, separator, true); }
    std::string target(const char* source, const char* name, std::time_t when = std::time(nullptr))
    {
        std::string out;
        EXPECT_TRUE(dirs_.targetFolderAt(source, name, when, out)) << (name ? name : "(null)");
        return out;
    }
    // The rfind from position 0 is a "starts with" test. The prefix ends in a slash, so with base
    // /t/base the path /t/base/Images/a.jpg gives Images/a.jpg, while /t/base2/a.jpg comes back
    // marked OUTSIDE and fails the comparison with its full path showing.
    std::string relative(const std::string& path) const
    {
        const std::string prefix = base_.string() + "/";
        return path.rfind(prefix, 0) == 0 ? path.substr(prefix.size()) : "OUTSIDE:" + path;
    }

    test::TempFolder folder_ { "quarn-downloads", fs::perms::all };
    fs::path root_;
    fs::path base_;
    DownloadDirs dirs_;
    // This first value only matters if SetUp stops at its assertion before reading the real one,
    // since TearDown runs even then.
    int savedClash_ = 2;
};

// 2023-12-25 12:00:00 UTC.
constexpr std::time_t kChristmas = 1703505600;

// Holds the process in UTC while it lives, so that date folders do not depend on the machine. Noon
// UTC on 25 December is already the 26th in zones twelve or more hours ahead, which would change
// "25-12-2023".
class UtcZone {
public:
    UtcZone()
    {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        // The text is copied before setenv, which may invalidate the pointer from getenv. An unset
        // TZ is remembered apart from an empty one because the two can mean different zones, so
        // the destructor must unset it and not write an empty value.
        if (had_)
            old_ = old;
        setenv("TZ", "UTC", 1);
        // The C library may go on using the zone it read earlier until tzset is called, here and
        // again after the old value is restored.
        tzset();
    }
    ~UtcZone()
    {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};

// The extension is matched without regard to case, yet the name keeps its own: clip.AVI goes to
// Movies as clip.AVI. An unlisted extension and no extension at all both end in Other.
TEST_F(DownloadDirsTest, ClassLevelSortsByTheTypeOfTheName)
{
    useLevel(DownloadDirs::kClassLevel);
    EXPECT_EQ(relative(target("host", "photo.jpg")), "Images/photo.jpg");
    EXPECT_EQ(relative(target("host", "song.mp3")), "Sounds/song.mp3");
    EXPECT_EQ(relative(target("host", "clip.AVI")), "Movies/clip.AVI");
    EXPECT_EQ(relative(target("host", "page.htm")), "Text/page.htm");
    EXPECT_EQ(relative(target("host", "data.bin")), "Other/data.bin");
    EXPECT_EQ(relative(target("host", "README")), "Other/README");
}

TEST_F(DownloadDirsTest, LevelsComeInTheirOrderJoinedBySeparatorsOrDashes)
{
    UtcZone utc;
    for (int level = 0; level < DownloadDirs::kLevels; ++level)
        useLevel(level);
    dirs_.setFileLimit(200);
    // The levels come out as source, type of file, date, first letter in upper case, and number
    // range. The range is 0001-0200 because the limit is 200 and the base holds no numbered folder
    // yet.
    EXPECT_EQ(relative(target("example.com", "photo.jpg", kChristmas)),
        "example.com/Images/12-2023/P/0001-0200/photo.jpg");
    for (int level = 0; level < DownloadDirs::kLevels; ++level)
        useLevel(level, false);
    // With no separators the five levels collapse into one folder name, but a slash still comes
    // before the file name.
    EXPECT_EQ(relative(target("example.com", "photo.jpg", kChristmas)),
        "example.com-Images-12-2023-P-0001-0200/photo.jpg");

    // Date forms: whole date, month and year, year.
    for (int level = 0; level < DownloadDirs::kLevels; ++level)
        dirs_.setKindFlags(level, true, level == DownloadDirs::kDateLevel);
    dirs_.setDateFormat(0);
    EXPECT_EQ(relative(target("x", "a.jpg", kChristmas)), "25-12-2023/a.jpg");
    dirs_.setDateFormat(2);
    EXPECT_EQ(relative(target("x", "a.jpg", kChristmas)), "2023/a.jpg");

    // Letter level with a suffix.
    dirs_.setKindFlags(DownloadDirs::kDateLevel, true, false);
    useLevel(DownloadDirs::kLetterLevel);
    dirs_.setSuffix("-files");
    // The letter is raised to upper case and the suffix follows it. Digits stand for themselves;
    // any other first byte, such as the underscore or the first byte of a UTF-8 letter below, is
    // filed under "#".
    EXPECT_EQ(relative(target("x", "zebra.jpg")), "Z-files/zebra.jpg");
    EXPECT_EQ(relative(target("x", "7up.jpg")), "7-files/7up.jpg");
    EXPECT_EQ(relative(target("x", "_x.jpg")), "#-files/_x.jpg");
    EXPECT_EQ(relative(target("x", "\xC3\xA9lan.jpg")), "#-files/\xC3\xA9lan.jpg");
    // The slashes of a suffix become underscores, so "/../evil" adds "_.._evil" to the letter and
    // the result stays a single folder name that climbs nowhere.
    dirs_.setSuffix("/../evil");
    EXPECT_EQ(relative(target("x", "a.jpg")), "A_.._evil/a.jpg");
}

TEST_F(DownloadDirsTest, NumberedFoldersMoveOnWhenFull)
{
    useLevel(DownloadDirs::kNumberLevel);
    dirs_.setFileLimit(2);
    EXPECT_EQ(relative(target("x", "a.jpg")), "0001-0002/a.jpg");
    writeFile(base_ / "0001-0002" / "a.jpg", "a");
    EXPECT_EQ(relative(target("x", "b.jpg")), "0001-0002/b.jpg");
    writeFile(base_ / "0001-0002" / "b.jpg", "b");
    // Two files fill 0001-0002 at a limit of 2, so the next range starts at 3. The folder need not
    // exist for its name to be chosen, and once it exists with room left it is used again.
    EXPECT_EQ(relative(target("x", "c.jpg")), "0003-0004/c.jpg");
    fs::create_directories(base_ / "0003-0004");
    EXPECT_EQ(relative(target("x", "c.jpg")), "0003-0004/c.jpg");
    // Names that only look like ranges are ignored; so are absurdly long numbers.
    fs::create_directories(base_ / "0009-0010x");
    fs::create_directories(base_ / "99999999999-1");
    EXPECT_EQ(relative(target("x", "d.jpg")), "0003-0004/d.jpg");
    // A limit below 1 counts as 1.
    dirs_.setFileLimit(0);
    // One file fills 0003-0004 now that the limit counts as 1. The new range starts after the end
    // of the last range, 4, and not after the three files stored, which gives 0005-0005.
    writeFile(base_ / "0003-0004" / "c.jpg", "c");
    EXPECT_EQ(relative(target("x", "e.jpg")), "0005-0005/e.jpg");
}

TEST_F(DownloadDirsTest, HostileNamesStayInsideTheBase)
{
    UtcZone utc;
    // The letter level alone has no separator, so letter and number share one folder, as in
    // A-0001-0500. The 0500 comes from the limit the record starts with, as this test sets none.
    for (int level = 0; level < DownloadDirs::kLevels; ++level)
        useLevel(level, level != DownloadDirs::kLetterLevel);
    const std::string longName(1000, 'n');
    // Each row passes a source and a name through all five levels. Slashes, backslashes and
    // control characters turn into underscores one for one, so five bytes of "a\nb\x01\x7f" give
    // "a_b__". Dots are replaced only when they are the whole name: ".." becomes "__", but "../x"
    // becomes ".._x", which is harmless as one component. The name with control characters is
    // split into two literals because the "e" would otherwise be read as part of the \x01 escape.
    const struct {
        const char* label;
        std::string source;
        std::string name;
        std::string expected; // relative to the base
    } cases[] = {
        { "parent in the source", "../x", "a.jpg", ".._x/Images/12-2023/A-0001-0500/a.jpg" },
        { "separator in the source", "a/b", "a.jpg", "a_b/Images/12-2023/A-0001-0500/a.jpg" },
        { "source is ..", "..", "a.jpg", "__/Images/12-2023/A-0001-0500/a.jpg" },
        { "source is .", ".", "a.jpg", "_/Images/12-2023/A-0001-0500/a.jpg" },
        { "backslashes", "..\\..\\x", "..\\b.gif", ".._.._x/Images/12-2023/#-0001-0500/.._b.gif" },
        { "control characters", std::string("a\nb\x01\x7f", 5),
            "c\td\x01"
            "e.png",
            "a_b__/Images/12-2023/C-0001-0500/c_d_e.png" },
        { "name is ..", "host", "..", "host/Other/12-2023/#-0001-0500/__" },
        { "name climbs", "host", "../../../../etc/passwd",
            "host/Other/12-2023/#-0001-0500/.._.._.._.._etc_passwd" },
        { "empty source skips its level", "", "a.txt", "Text/12-2023/A-0001-0500/a.txt" },
        { "long source", longName, "a.jpg",
            std::string(DownloadDirs::kMaxSourceName, 'n') + "/Images/12-2023/A-0001-0500/a.jpg" },
        { "long name keeps its extension", "host", longName + ".jpg",
            "host/Images/12-2023/N-0001-0500/" + std::string(DownloadDirs::kMaxFileName - 4, 'n') + ".jpg" },
    };
    for (const auto& c : cases) {
        const std::string path = target(c.source.c_str(), c.name.c_str(), kChristmas);
        EXPECT_EQ(relative(path), c.expected) << c.label;
        EXPECT_TRUE(DownloadDirs::liesInside(base_.string(), path)) << c.label;
        // 255 bytes is the longest single name that common Linux file systems accept, so a longer
        // component would make the path impossible to create.
        for (const auto& part : fs::path(path))
            EXPECT_LE(part.string().size(), 255u) << c.label;
    }
    // The stale text proves that a refusal empties the output, so a caller that overlooks the
    // result does not go on with an old path.
    std::string out = "stale";
    EXPECT_FALSE(dirs_.targetFolder("host", "", out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(dirs_.targetFolder("host", nullptr, out));
    DownloadDirs noBase;
    noBase.setBase("");
    EXPECT_FALSE(noBase.targetFolder("host", "a.jpg", out));
}

TEST(DownloadDirsNames, PlainNamesAndTheInsideCheck)
{
    EXPECT_EQ(DownloadDirs::plainName("a/b\\c"), "a_b_c");
    EXPECT_EQ(DownloadDirs::plainName(".."), "__");
    EXPECT_EQ(DownloadDirs::plainName("."), "_");
    // Only "." and ".." have a meaning to the file system, so three dots are left as they are.
    EXPECT_EQ(DownloadDirs::plainName("..."), "...");
    EXPECT_EQ(DownloadDirs::plainName(""), "");
    // Cut at a character boundary: the two-byte letter does not fit in 2 bytes after "a".
    EXPECT_EQ(DownloadDirs::plainName("a\xC3\xA9", 2), "a");
    EXPECT_EQ(DownloadDirs::plainName("x.", 1), "x");
    // Cutting "..x" to 2 bytes leaves "..", so the check for dot names has to come after the cut;
    // done before it, the cut would produce a parent reference.
    EXPECT_EQ(DownloadDirs::plainName("..x", 2), "__");

    // A path is inside only if something follows the base after a slash. The base itself is not
    // inside, /bx/y merely shares its first letters, and any "." or ".." or empty component is
    // refused even where it would resolve to a place inside, as /b/x/./y would. An empty base
    // contains nothing.
    EXPECT_TRUE(DownloadDirs::liesInside("/b", "/b/x"));
    EXPECT_TRUE(DownloadDirs::liesInside("/b/", "/b/x/y"));
    EXPECT_FALSE(DownloadDirs::liesInside("/b", "/b"));
    EXPECT_FALSE(DownloadDirs::liesInside("/b", "/b/"));
    EXPECT_FALSE(DownloadDirs::liesInside("/b", "/bx/y"));
    EXPECT_FALSE(DownloadDirs::liesInside("/b", "/b/../y"));
    EXPECT_FALSE(DownloadDirs::liesInside("/b", "/b/x/./y"));
    EXPECT_FALSE(DownloadDirs::liesInside("/b", "/b//y"));
    EXPECT_FALSE(DownloadDirs::liesInside("", "/y"));

    // The number goes before the extension, and the extension is looked for in the last component
    // only: the dot of dir.v2 must not count, so README gets its 2 at the end. The given name is
    // replaced although nothing exists there, so it is for the caller to decide that a new name is
    // needed.
    std::string path = "/nonexistent-quarn/dir.v2/README";
    EXPECT_TRUE(DownloadDirs::makeUniqueName(path));
    EXPECT_EQ(path, "/nonexistent-quarn/dir.v2/README2");
    EXPECT_EQ(joinProfileKey("Web", "DownloadBase"), "WebDownloadBase");
}

TEST_F(DownloadDirsTest, ClashNamingCountsFromTwo)
{
    FileActionSettings::shared().setClashAction(FileActionSettings::kNewName);
    useLevel(DownloadDirs::kClassLevel);
    // The same name is asked for three times, and each call meets the files left by the calls
    // before it. Every file receives its expected name as content, so reading it back shows which
    // call wrote it.
    for (const char* expected : { "photo.jpg", "photo2.jpg", "photo3.jpg" }) {
        std::string name;
        // The returned stream belongs to the caller, who must close it; the name chosen comes back
        // through the third argument.
        std::FILE* file = dirs_.uniqueTarget("host", "photo.jpg", name, "wb");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(name, expected);
        std::fputs(expected, file);
        std::fclose(file);
    }
    EXPECT_EQ(readFile(base_ / "Images" / "photo.jpg"), "photo.jpg");
    EXPECT_EQ(readFile(base_ / "Images" / "photo3.jpg"), "photo3.jpg");

    // Replace: the one file gets the new content.
    FileActionSettings::shared().setClashAction(FileActionSettings::kReplace);
    std::string name;
    std::FILE* file = dirs_.uniqueTarget("host", "photo.jpg", name, "w+b");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(name, "photo.jpg");
    std::fputs("new", file);
    std::fclose(file);
    EXPECT_EQ(readFile(base_ / "Images" / "photo.jpg"), "new");

    // Keep: nothing is stored and the existing file stays.
    FileActionSettings::shared().setClashAction(FileActionSettings::kKeepExisting);
    EXPECT_EQ(dirs_.uniqueTarget("host", "photo.jpg", name, "wb"), nullptr);
    EXPECT_TRUE(name.empty());
    EXPECT_EQ(readFile(base_ / "Images" / "photo.jpg"), "new");

    // A reading mode makes nothing.
    FileActionSettings::shared().setClashAction(FileActionSettings::kNewName);
    EXPECT_EQ(dirs_.uniqueTarget("host", "other.jpg", name, "rb"), nullptr);
    EXPECT_FALSE(present(base_ / "Images" / "other.jpg"));
}

TEST_F(DownloadDirsTest, AClashNeverTouchesAnythingOutsideTheBase)
{
    const fs::path victim = root_ / "victim.txt";
    writeFile(victim, "precious");
    // Replacing is the action that removes files, so it is the one under which a path outside the
    // base would do the most harm.
    FileActionSettings::shared().setClashAction(FileActionSettings::kReplace);

    // Paths outside the base are refused before anything happens to them.
    for (const std::string& path : { victim.string(), (base_ / ".." / "victim.txt").string(),
             (base_ / "sub" / ".." / ".." / "victim.txt").string() }) {
        // The argument is both input and output, so a copy is passed and the original text is kept
        // for the failure message. Two of the three paths begin with the text of the base and
        // leave it only through "..", so comparing prefixes alone would let them pass.
        std::string inOut = path;
        EXPECT_EQ(dirs_.prepareTarget(inOut), nullptr) << path;
    }
    EXPECT_EQ(readFile(victim), "precious");

    // A link inside the base that leads out is replaced itself, never written through.
    fs::create_symlink(victim, base_ / "photo.jpg");
    std::string path = (base_ / "photo.jpg").string();
    std::FILE* file = dirs_.prepareTarget(path);
    ASSERT_NE(file, nullptr);
    std::fputs("download", file);
    std::fclose(file);
    EXPECT_EQ(readFile(victim), "precious");
    // The link has to go before the new file is opened: opening the path with the link in place
    // would follow it and empty the victim.
    EXPECT_FALSE(fs::is_symlink(base_ / "photo.jpg"));
    EXPECT_EQ(readFile(base_ / "photo.jpg"), "download");

    // With new names the link stays and the file gets a name of its own.
    FileActionSettings::shared().setClashAction(FileActionSettings::kNewName);
    // A link counts as a name that is taken, whatever it points to, so the download moves on to
    // page2.htm.
    fs::create_symlink(victim, base_ / "page.htm");
    path = (base_ / "page.htm").string();
    file = dirs_.prepareTarget(path);
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_EQ(path, (base_ / "page2.htm").string());
    EXPECT_EQ(readFile(victim), "precious");

    // A folder in the way is not removed by a replace; a new name is made instead.
    FileActionSettings::shared().setClashAction(FileActionSettings::kReplace);
    // The inner folder makes clip.avi a folder with content, and the check at the end shows that
    // this content survived.
    fs::create_directories(base_ / "clip.avi" / "inside");
    path = (base_ / "clip.avi").string();
    file = dirs_.prepareTarget(path);
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_EQ(path, (base_ / "clip2.avi").string());
    EXPECT_TRUE(fs::is_directory(base_ / "clip.avi" / "inside"));
}

TEST_F(DownloadDirsTest, StoreFileMovesIntoTheCategoryFolder)
{
    useLevel(DownloadDirs::kSourceLevel);
    FileActionSettings::shared().setClashAction(FileActionSettings::kNewName);
    const fs::path source = root_ / "incoming" / "photo.jpg";
    writeFile(source, "one");
    std::string stored;
    // The category fills the source level and the file name is taken from the source path, so
    // Holidays and photo.jpg give Holidays/photo.jpg.
    ASSERT_TRUE(dirs_.storeFile("Holidays", source.c_str(), stored));
    EXPECT_EQ(relative(stored), "Holidays/photo.jpg");
    EXPECT_FALSE(present(source));
    EXPECT_EQ(readFile(stored), "one");

    writeFile(source, "two");
    ASSERT_TRUE(dirs_.storeFile("Holidays", source.c_str(), stored));
    EXPECT_EQ(relative(stored), "Holidays/photo2.jpg");
    EXPECT_EQ(readFile(base_ / "Holidays" / "photo.jpg"), "one");

    // A hostile category name still lands inside the base.
    writeFile(source, "three");
    ASSERT_TRUE(dirs_.storeFile("../../outside", source.c_str(), stored));
    EXPECT_EQ(relative(stored), ".._.._outside/photo.jpg");

    // Keep the existing file: nothing moves.
    FileActionSettings::shared().setClashAction(FileActionSettings::kKeepExisting);
    writeFile(source, "four");
    // A refused store returns false, clears the stored path left by the call before, and leaves
    // both the source and the file in its way untouched.
    EXPECT_FALSE(dirs_.storeFile("Holidays", source.c_str(), stored));
    EXPECT_TRUE(stored.empty());
    EXPECT_EQ(readFile(source), "four");
    EXPECT_EQ(readFile(base_ / "Holidays" / "photo.jpg"), "one");

    // A file already at its target stays there, even when clashes replace.
    FileActionSettings::shared().setClashAction(FileActionSettings::kReplace);
    const fs::path inPlace = base_ / "Holidays" / "photo.jpg";
    // Source and target are the same file here. Under the replace action, clearing the target
    // first would delete the very file being stored, so this case must be recognised before any
    // clash handling.
    ASSERT_TRUE(dirs_.storeFile("Holidays", inPlace.c_str(), stored));
    EXPECT_EQ(stored, inPlace.string());
    EXPECT_EQ(readFile(inPlace), "one");

    // Only regular files are stored.
    fs::create_symlink(source, root_ / "link.jpg");
    // The link leads to a regular file that does exist, so the refusal shows that the link itself
    // is judged and not what it points to.
    EXPECT_FALSE(dirs_.storeFile("Holidays", (root_ / "link.jpg").c_str(), stored));
    EXPECT_FALSE(dirs_.storeFile("Holidays", (root_ / "incoming").c_str(), stored));
    EXPECT_FALSE(dirs_.storeFile("Holidays", (root_ / "missing.jpg").c_str(), stored));
    EXPECT_FALSE(dirs_.storeFile("Holidays", nullptr, stored));
    EXPECT_EQ(readFile(source), "four");
}

// A file that cannot simply be renamed into the base (its folder may not be changed) is
// copied; the source must survive any copy that fails and may only go after a whole copy.
TEST_F(DownloadDirsTest, StoreFileKeepsTheSourceUnlessTheCopyIsWhole)
{
    useLevel(DownloadDirs::kSourceLevel);
    FileActionSettings::shared().setClashAction(FileActionSettings::kNewName);
    const fs::path folder = root_ / "readonly";
    const fs::path source = folder / "movie.avi";
    // 200000 bytes is well above the 50000 allowed further down, so the copy has to fail in the
    // middle and not at its start.
    const std::string content(200000, 'm');
    writeFile(source, content);
    fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    // Renaming a file out of a folder needs write permission on that folder. Taking it away, after
    // the source has been written, forces storeFile to copy. The file and the folder stay readable
    // to others so that the other user can read the source.
    fs::permissions(folder,
        fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec);

    // The copy breaks off part way: the file size limit stops the writes.
    bool stored = true;
    std::string newPath = "stale";
    // The work is done as an unprivileged user because root is not held back by permission bits,
    // and the rename would then succeed without a copy.
    ASSERT_TRUE(test::runAsOtherUser([&] {
        struct rlimit saved { };
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        struct rlimit small = saved;
        // Only the soft limit is lowered. An unprivileged process may raise it again up to the
        // hard limit, but could not raise a lowered hard limit.
        small.rlim_cur = 50000;
        // By default SIGXFSZ ends the process. Once ignored, the write that crosses the limit
        // fails with an error instead, which is the failure storeFile has to handle, so this must
        // come before the limit is set.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        stored = dirs_.storeFile("Films", source.c_str(), newPath);
        // The limit covers every file the process writes, so it is lifted right after the call and
        // the signal handler is put back after it.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
    }));
    EXPECT_FALSE(stored);
    EXPECT_TRUE(newPath.empty());
    EXPECT_EQ(readFile(source), content);
    EXPECT_FALSE(present(base_ / "Films" / "movie.avi")) << "a partial copy is left behind";

    // The copy cannot even start: the target folder may not be written.
    fs::create_directories(base_ / "Locked");
    fs::permissions(base_ / "Locked",
        fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec);
    ASSERT_TRUE(test::runAsOtherUser([&] { stored = dirs_.storeFile("Locked", source.c_str(), newPath); }));
    EXPECT_FALSE(stored);
    EXPECT_EQ(readFile(source), content);

    // A whole copy is stored; the source that may not be removed stays as well.
    ASSERT_TRUE(test::runAsOtherUser([&] { stored = dirs_.storeFile("Films", source.c_str(), newPath); }));
    EXPECT_TRUE(stored);
    EXPECT_EQ(relative(newPath), "Films/movie.avi");
    EXPECT_EQ(readFile(newPath), content);
    EXPECT_EQ(readFile(source), content);
}

TEST(DownloadDirsSettings, LoadDefaultsByPrefixAndSaveBack)
{
    // HOME and XDG_DATA_HOME must both be set for this test, since paths are built straight from
    // them. A store left by an earlier run is removed because its saved values would hide the
    // defaults.
    const fs::path storeFile = fs::path(std::getenv("HOME")) / "downloads-profile.ini";
    fs::remove(storeFile);
    Registry store(storeFile);
    Profile profile(store);
    const std::string root = DownloadDirs::downloadRoot();
    EXPECT_EQ(root, std::string(std::getenv("XDG_DATA_HOME")) + "/quarn/Downloads");

    // The five flags follow the order of the levels: source, type, date, letter, number. The
    // prefix Export has its base in Other, and the limit of 0 for NewsCache is loaded as it
    // stands.
    const struct {
        const char* prefix;
        std::string base;
        bool used[5];
        int dateFormat;
        int limit;
    } cases[] = {
        { "Web", root + "/Web", { false, false, false, false, true }, 1, 200 },
        { "News", root + "/News", { true, false, false, false, false }, 1, 200 },
        { "NewsCache", root + "/NewsCache", { true, false, false, false, false }, 2, 0 },
        { "Screendumps", root + "/Screendumps", { false, false, false, false, false }, 1, 200 },
        { "Export", root + "/Other", { false, false, false, false, true }, 1, 200 },
    };
    for (const auto& c : cases) {
        DownloadDirs dirs;
        // A suffix is set beforehand to show that load replaces it even when the profile has no
        // entry for it.
        dirs.setSuffix("old");
        dirs.load(profile, c.prefix);
        EXPECT_EQ(dirs.base(), c.base) << c.prefix;
        for (int level = 0; level < DownloadDirs::kLevels; ++level) {
            EXPECT_EQ(dirs.kindFlag2(level), c.used[level]) << c.prefix << level;
            EXPECT_TRUE(dirs.kindFlag1(level)) << c.prefix << level;
        }
        EXPECT_EQ(dirs.dateFormat(), c.dateFormat) << c.prefix;
        EXPECT_EQ(dirs.fileLimit(), c.limit) << c.prefix;
        EXPECT_EQ(dirs.suffix(), "") << c.prefix;
    }

    // Flags are read from the letters at 0, 2, 4, 6 and 8.
    profile.WriteProfileString("Settings", "WebDownloadOrder", "T x T FFT");
    // In "T x T FFT" the places 0, 2, 4, 6 and 8 hold T, x, T, F and T; the F at 7 is skipped and
    // x counts as false. "F F F F" has only seven characters, so its fifth flag is missing and
    // reads as false.
    profile.WriteProfileString("Settings", "WebDownloadDirs", "F F F F");
    DownloadDirs web;
    // The keys were written with "Web" and are read with "web", so the lookup must ignore case.
    web.load(profile, "web");
    EXPECT_TRUE(web.kindFlag2(0));
    EXPECT_FALSE(web.kindFlag2(1));
    EXPECT_TRUE(web.kindFlag2(2));
    EXPECT_FALSE(web.kindFlag2(3));
    EXPECT_TRUE(web.kindFlag2(4));
    for (int level = 0; level < DownloadDirs::kLevels; ++level)
        EXPECT_FALSE(web.kindFlag1(level));
    // A level outside 0 to 4 answers false and does not fail, above the range as well as below it.
    EXPECT_FALSE(web.kindFlag1(5));
    EXPECT_FALSE(web.kindFlag2(-1));

    // Save and load give the same record; flags are written "T"/"F" with blanks.
    web.setBase("/data/downloads/");
    web.setSuffix("s");
    web.setDateFormat(2);
    web.setFileLimit(77);
    web.setKindFlags(3, true, true);
    ASSERT_TRUE(web.save(profile, "Mirror"));
    // The used flags loaded as T F T F T, and setting level 3 turns the fourth to T. The separator
    // flags were all false, so there only the fourth is T. The trailing slash of the base is
    // dropped before it is saved.
    EXPECT_EQ(profile.GetProfileString("Settings", "MirrorDownloadOrder"), "T F T T T");
    EXPECT_EQ(profile.GetProfileString("Settings", "MirrorDownloadDirs"), "F F F T F");
    EXPECT_EQ(profile.GetProfileString("Settings", "MirrorDownloadBase"), "/data/downloads");
    DownloadDirs mirror;
    mirror.load(profile, "Mirror");
    EXPECT_EQ(mirror.base(), "/data/downloads");
    EXPECT_EQ(mirror.suffix(), "s");
    EXPECT_EQ(mirror.dateFormat(), 2);
    EXPECT_EQ(mirror.fileLimit(), 77);
    for (int level = 0; level < DownloadDirs::kLevels; ++level) {
        EXPECT_EQ(mirror.kindFlag1(level), web.kindFlag1(level));
        EXPECT_EQ(mirror.kindFlag2(level), web.kindFlag2(level));
    }
    DownloadDirs copy(mirror);
    EXPECT_EQ(copy.fileLimit(), 77);

    // Limits of the texts.
    web.setSuffix(std::string(300, 's').c_str());
    EXPECT_EQ(web.suffix().size(), DownloadDirs::kMaxSuffix);
    web.setSuffix(nullptr);
    EXPECT_EQ(web.suffix(), "");
    web.setBase(std::string(600, 'b').c_str());
    EXPECT_EQ(web.base().size(), DownloadDirs::kMaxBase);
    web.setBase(nullptr);
    EXPECT_EQ(web.base(), "");
}

TEST(DownloadDirsShared, RecordsByKind)
{
    const std::string root = DownloadDirs::downloadRoot();
    // The two ends differ: a negative kind throws, while a kind one past the last gives a null
    // pointer.
    EXPECT_THROW(DownloadDirs::get(-1), ArrayIndexError);
    EXPECT_EQ(DownloadDirs::get(DownloadDirs::kKinds), nullptr);
    // The third folder is Cache although its prefix is NewsCache. These are the bases before any
    // profile is loaded; loading turns the third into NewsCache, as the end of this test shows.
    const char* folders[]
        = { "Web", "News", "Cache", "Bookmarks", "Screendumps", "DragDrop", "Target", "Export" };
    for (int kind = 0; kind < DownloadDirs::kKinds; ++kind) {
        ASSERT_NE(DownloadDirs::get(kind), nullptr);
        EXPECT_EQ(DownloadDirs::get(kind)->base(), root + "/" + folders[kind]);
    }
    EXPECT_STREQ(DownloadDirs::kindPrefix(2), "NewsCache");
    EXPECT_EQ(DownloadDirs::kindPrefix(8), nullptr);

    const fs::path storeFile = fs::path(std::getenv("HOME")) / "shared-profile.ini";
    Registry store(storeFile);
    Profile profile(store);
    profile.WriteProfileInt("Settings", "NewsDownloadLimit", 42);
    // This changes the shared records for the rest of the process, so the checks on their first
    // bases have to come before it.
    DownloadDirs::loadAll(profile);
    EXPECT_EQ(DownloadDirs::get(DownloadDirs::kNews)->fileLimit(), 42);
    EXPECT_EQ(DownloadDirs::get(DownloadDirs::kNewsCache)->base(), root + "/NewsCache");
}

TEST(FileActionSettingsTest, LoadsDefaultsAndSavesBoth)
{
    const fs::path storeFile = fs::path(std::getenv("HOME")) / "actions-profile.ini";
    Registry store(storeFile);
    Profile profile(store);
    FileActionSettings settings;
    // Values other than the defaults are set first, so the load from a store without entries must
    // be seen to reset them.
    settings.setClashAction(0);
    settings.setActions(5);
    settings.load(profile);
    EXPECT_EQ(settings.clashAction(), FileActionSettings::kNewName);
    EXPECT_EQ(settings.actions(), 0u);
    EXPECT_FALSE(settings.hasAction(FileActionSettings::kUpdateThumbnails));

    settings.setClashAction(FileActionSettings::kReplace);
    // The highest and the lowest bit are set together: the value does not fit a signed 32-bit
    // number, so this shows that the actions survive the round trip without losing the top bit.
    settings.setActions(0x80000001u);
    ASSERT_TRUE(settings.save(profile));
    // The fallback of -1 differs from the expected 0, so the check passes only if a 0 was really
    // written.
    EXPECT_EQ(profile.GetProfileInt("Settings", "FileClashAction", -1), 0);
    FileActionSettings again;
    again.load(profile);
    EXPECT_EQ(again.clashAction(), FileActionSettings::kReplace);
    EXPECT_EQ(again.actions(), 0x80000001u);
    EXPECT_TRUE(again.hasAction(1));
    EXPECT_TRUE(again.hasAction(0x80000000u));
    EXPECT_FALSE(again.hasAction(2));
}

} // namespace
} // namespace quarn
