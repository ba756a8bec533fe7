/*
 * Checks how a download gets its name, its folder and its final place on disk. NewsNames decides
 * which group and attachment names may become path parts; DownloadPlace joins them to a base
 * folder or to the levels of a DownloadDirs record. A file reaches its folder in one of two ways:
 * open creates it there directly, or it is written in a staging folder and publish moves it over,
 * and both settle a taken name by the clash action. The tests that touch the disk work in a
 * TempFolder, but the clash setting of FileActionSettings is shared by the whole program and has
 * to be put back after use.
 */
#include "catalogue/download_dirs.h"
#include "catalogue/file_action_settings.h"
#include "news/download_place.h"
#include "news/news_names.h"
#include "news/tests/news_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace quarn {
namespace {

using newstest::readFile;
using newstest::TempFolder;
using newstest::writeFile;

// A group name becomes a folder name, so it has to be a single path component: its dot-separated
// parts may not be empty, and slashes, backslashes and white space are refused. Signs such as the
// plus, the underscore and the hyphen are allowed inside a part.
TEST(NewsNames, GroupNames)
{
    for (const char* good : { "alt.binaries.pictures", "comp.lang.c++", "a", "x_y-z.1" })
        EXPECT_TRUE(NewsNames::isValidGroupName(good)) << good;
    for (const char* bad : { "", ".", "..", "a..b", ".a", "a.", "a/b", "../etc", "a b", "a\tb", "a\\b" })
        EXPECT_FALSE(NewsNames::isValidGroupName(bad)) << bad;
    // The length limit is tested on both sides: 99 characters still pass, 100 do not.
    EXPECT_FALSE(NewsNames::isValidGroupName(std::string(100, 'a')));
    EXPECT_TRUE(NewsNames::isValidGroupName(std::string(99, 'a')));
}

// Unlike a group name, an attachment name is repaired where possible: what follows the last slash
// or backslash is kept and its leading dots are dropped. An empty answer means that no usable name
// is left, and a control character anywhere in these names gives that answer too.
TEST(NewsNames, AttachmentNames)
{
    struct Case {
        const char* requested;
        const char* expected;
    };
    // Two steps can apply to one name: "dir/.bashrc" is first cut to ".bashrc" and then stripped
    // to "bashrc". "a/" has nothing after its slash and "..." is nothing but leading dots, so both
    // end empty. Spaces inside a name and a dot at its end stay, as in "a.b.".
    const Case cases[] = { { "pic.jpg", "pic.jpg" }, { "C:\\temp\\pic.jpg", "pic.jpg" }, { "../../x", "x" },
        { "a/", "" }, { "..", "" }, { ".", "" }, { "", "" }, { "a\nb", "" }, { "tab\t", "" },
        { "my pic.jpg", "my pic.jpg" }, { ".hidden", "hidden" }, { "..profile.txt", "profile.txt" },
        { "dir/.bashrc", "bashrc" }, { "...", "" }, { "a.b.", "a.b." } };
    for (const auto& c : cases)
        EXPECT_EQ(NewsNames::attachmentName(c.requested), c.expected) << c.requested;
}

// No clash action is set before the first three calls, so the numbered name comes from the action
// in force without one. The folder "dl" is not made beforehand either; open has to create it
// together with the group's folder.
TEST(DownloadPlace, CreatesNewFilesOnlyAndRenamesOnClash)
{
    TempFolder temp;
    const auto dir = temp.path();
    DownloadPlace place((dir / "dl").string());
    std::string first, second, third;
    std::FILE* f = place.open("alt.test", "a.tar.gz", "wb", &first);
    ASSERT_NE(f, nullptr);
    std::fputs("1", f);
    std::fclose(f);
    // The name is now taken by the first file. The number goes before the last extension only and
    // starts at 2, so "a.tar.gz" becomes "a.tar2.gz" and not "a2.tar.gz".
    f = place.open("alt.test", "a.tar.gz", "wb", &second);
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    f = place.open("alt.test", "noext", "w", &third);
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(first, (dir / "dl" / "alt.test" / "a.tar.gz").string());
    EXPECT_EQ(second, (dir / "dl" / "alt.test" / "a.tar2.gz").string());
    EXPECT_EQ(readFile(first), "1");
    // Under skip a taken name yields no file at all, so a caller has to be ready for null. The
    // path argument may be null when the caller does not need the name.
    place.setClashAction(DownloadPlace::kSkip);
    EXPECT_EQ(place.open("alt.test", "a.tar.gz", "wb", nullptr), nullptr);
}

// The year as the date level names it in its year-only form.
std::string thisYear()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    // tm_year counts from 1900, so the year 2026 is held as 126. Local time is used, and
    // localtime_r fills the caller's own struct instead of a shared one.
    localtime_r(&now, &local);
    return std::to_string(local.tm_year + 1900);
}

// With the news record's levels, files go where the record's target path says, below its
// base: a file opened and a staged file published alike, and the path answered is the file's.
TEST(DownloadPlace, FilesGoWhereTheRecordsLevelsSay)
{
    // The separator flag tells whether the level ends a folder. With true the next level starts a
    // subfolder; with false the next level is joined to the same folder name by a hyphen, as in
    // "alt.pictures-2026".
    struct Level {
        int level;
        bool separator;
    };
    struct Case {
        const char* what;
        std::vector<Level> levels;
        std::string folder; // below the base; "" for the base itself
    };
    const std::string year = thisYear();
    // The folders expected here follow from the group "alt.pictures" and the file "harbour.jpg":
    // the extension gives the type folder "Images", and the first letter is used in upper case,
    // "H".
    const Case cases[] = {
        { "the group", { { DownloadDirs::kSourceLevel, true } }, "alt.pictures" },
        { "no level", {}, "" },
        { "group and type", { { DownloadDirs::kSourceLevel, true }, { DownloadDirs::kClassLevel, true } },
            "alt.pictures/Images" },
        { "group joined to the year",
            { { DownloadDirs::kSourceLevel, false }, { DownloadDirs::kDateLevel, true } },
            "alt.pictures-" + year },
        { "group and first letter",
            { { DownloadDirs::kSourceLevel, true }, { DownloadDirs::kLetterLevel, true } },
            "alt.pictures/H" },
        { "type alone", { { DownloadDirs::kClassLevel, true } }, "Images" },
    };
    TempFolder temp;
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a base of its own, so the numbering starts afresh and the clash further
        // down gives "harbour2.jpg" in each round.
        const std::filesystem::path base = temp.path() / std::to_string(++round);
        DownloadDirs record;
        record.setBase(base.c_str());
        // With this format the date level gives the bare year, which the joined case compares with
        // thisYear().
        record.setDateFormat(2);
        // All levels are switched off first, the last argument being the switch, so that levels a
        // new record may have on by default cannot add folders to the expected path.
        for (int level = 0; level < DownloadDirs::kLevels; ++level)
            record.setKindFlags(level, true, false);
        for (const Level& level : c.levels)
            record.setKindFlags(level.level, level.separator, true);
        // This place is built without a folder: its base comes from the record through setLevels.
        // The record is completed before it is handed over, so nothing here depends on whether
        // later changes to it would be seen.
        DownloadPlace place;
        place.setLevels(record);
        EXPECT_EQ(place.base(), base.string());
        const std::filesystem::path folder = c.folder.empty() ? base : base / c.folder;
        EXPECT_EQ(place.folderFor("alt.pictures", "harbour.jpg"), folder.string());

        std::string opened;
        // folderFor has only named the folder; the base and the level folders do not have to exist
        // yet when open is called.
        std::FILE* f = place.open("alt.pictures", "harbour.jpg", "wb", &opened);
        ASSERT_NE(f, nullptr);
        std::fputs("opened", f);
        std::fclose(f);
        EXPECT_EQ(opened, (folder / "harbour.jpg").string());
        EXPECT_EQ(readFile(folder / "harbour.jpg"), "opened");

        // Published through staging: a clash takes a new name in the same folder, and the same
        // bytes again are the file already there.
        const std::string stagingFolder = place.makeStagingFolder();
        // An empty string is how makeStagingFolder reports failure; going on with it would build a
        // staging place on no folder.
        ASSERT_FALSE(stagingFolder.empty());
        const DownloadPlace staging = DownloadPlace::staging(stagingFolder);
        std::string staged;
        f = staging.open("alt.pictures", "harbour.jpg", "wb", &staged);
        ASSERT_NE(f, nullptr);
        std::fputs("published", f);
        std::fclose(f);
        std::string published;
        // Setting the action here keeps the result independent of the program-wide setting.
        // "harbour.jpg" already holds "opened", so the staged bytes "published" have to go to
        // "harbour2.jpg".
        place.setClashAction(DownloadPlace::kRename);
        EXPECT_EQ(place.publish("alt.pictures", staged, &published), DownloadPlace::Published::kMoved);
        EXPECT_EQ(published, (folder / "harbour2.jpg").string());
        EXPECT_EQ(readFile(published), "published");
        // The first publish moved the staged file away, so its name is free in the staging folder
        // again. This time publish passes over "harbour.jpg", whose bytes differ, finds the same
        // bytes in "harbour2.jpg" and answers that path instead of making a "harbour3.jpg".
        f = staging.open("alt.pictures", "harbour.jpg", "wb", &staged);
        ASSERT_NE(f, nullptr);
        std::fputs("published", f);
        std::fclose(f);
        EXPECT_EQ(place.publish("alt.pictures", staged, &published), DownloadPlace::Published::kSame);
        EXPECT_EQ(published, (folder / "harbour2.jpg").string());
        std::filesystem::remove_all(stagingFolder);
    }
}

// The numbered level counts the files already there: a full folder sends the next file to the
// next range, as the record's own target path does.
TEST(DownloadPlace, NumberedFoldersFollowTheRecord)
{
    TempFolder temp;
    DownloadDirs record;
    record.setBase((temp.path() / "dl").c_str());
    for (int level = 0; level < DownloadDirs::kLevels; ++level)
        record.setKindFlags(level, true, false);
    record.setKindFlags(DownloadDirs::kSourceLevel, true, true);
    record.setKindFlags(DownloadDirs::kNumberLevel, true, true);
    // With a limit of two, files 0 and 1 share the first folder, 2 and 3 the second, and file 4
    // opens a third.
    record.setFileLimit(2);
    DownloadPlace place;
    place.setLevels(record);
    std::vector<std::string> folders;
    for (int i = 0; i < 5; ++i) {
        const std::string name = "file" + std::to_string(i) + ".bin";
        std::string expected;
        // The record has to be asked before open creates the file, because the answer depends on
        // how many files are there. Asked after file 1 was made, it would see a full folder and
        // name the next range. The string it fills is the whole path with the file name, as the
        // comparison with open's path shows.
        ASSERT_TRUE(record.targetFolder("alt.numbers", name.c_str(), expected));
        std::string path;
        std::FILE* f = place.open("alt.numbers", name.c_str(), "wb", &path);
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        EXPECT_EQ(path, expected);
        folders.push_back(std::filesystem::path(path).parent_path().string());
    }
    // Two files a folder: three folders for five files, all below the group's.
    EXPECT_EQ(std::set<std::string>(folders.begin(), folders.end()).size(), 3u);
    // The set above only counts distinct folders; this check shows that the ranges are made below
    // the group's folder and not beside it.
    for (const std::string& folder : folders)
        EXPECT_TRUE(DownloadDirs::liesInside((temp.path() / "dl" / "alt.numbers").string(), folder))
            << folder;
}

// A link where a level's folder would be is refused, never followed, and nothing is written
// where it points; a group name that is no newsgroup makes no folder.
TEST(DownloadPlace, LevelFoldersAreNeverReachedThroughALink)
{
    TempFolder temp;
    const auto dir = temp.path();
    std::filesystem::create_directories(dir / "outside");
    DownloadDirs record;
    record.setBase((dir / "dl").c_str());
    for (int level = 0; level < DownloadDirs::kLevels; ++level)
        record.setKindFlags(level, true, false);
    record.setKindFlags(DownloadDirs::kSourceLevel, true, true);
    // With the type level on, "a.jpg" belongs in the group's "Images" folder, which gives two
    // depths at which a link can stand: the group folder itself and the type folder inside a real
    // group folder.
    record.setKindFlags(DownloadDirs::kClassLevel, true, true);
    DownloadPlace place;
    place.setLevels(record);
    std::filesystem::create_directories(dir / "dl");
    std::filesystem::create_directory_symlink(dir / "outside", dir / "dl" / "alt.linked");
    std::filesystem::create_directories(dir / "dl" / "alt.inner");
    std::filesystem::create_directory_symlink(dir / "outside", dir / "dl" / "alt.inner" / "Images");
    EXPECT_EQ(place.open("alt.linked", "a.jpg", "wb", nullptr), nullptr);
    EXPECT_EQ(place.open("alt.inner", "a.jpg", "wb", nullptr), nullptr);
    // This name fails the group name rules because of its slash and empty parts; used as a path it
    // would lead from "dl" straight into the outside folder.
    EXPECT_EQ(place.open("../outside", "a.jpg", "wb", nullptr), nullptr);
    EXPECT_TRUE(std::filesystem::is_empty(dir / "outside"));
}

// The same protection for a place without a record, where files go into a folder named after the
// group. A link at the file's own name is treated differently from a link in place of the folder:
// the first counts as a taken name and is stepped around, the second makes open fail.
TEST(DownloadPlace, NeverWritesThroughLinksOrOutsideItsFolder)
{
    TempFolder temp;
    const auto dir = temp.path();
    writeFile(dir / "outside" / "target", "keep");
    DownloadPlace place((dir / "dl").string());
    std::filesystem::create_directories(dir / "dl" / "alt.test");
    std::filesystem::create_symlink(dir / "outside" / "target", dir / "dl" / "alt.test" / "x.bin");
    std::filesystem::create_directory_symlink(dir / "outside", dir / "dl" / "alt.linked");
    std::string path;
    std::FILE* f = place.open("alt.test", "x.bin", "wb", &path);
    ASSERT_NE(f, nullptr); // a new name beside the link
    std::fputs("new", f);
    std::fclose(f);
    EXPECT_EQ(path, (dir / "dl" / "alt.test" / "x2.bin").string());
    EXPECT_EQ(readFile(dir / "outside" / "target"), "keep");
    EXPECT_EQ(place.open("alt.linked", "y.bin", "wb", nullptr), nullptr);
    EXPECT_EQ(place.open("../outside", "y.bin", "wb", nullptr), nullptr);
    EXPECT_FALSE(std::filesystem::exists(dir / "outside" / "y.bin"));
    // The attachment name ".." is reduced to an empty name, and without a name there is nothing to
    // create, so open answers null.
    EXPECT_EQ(place.open("alt.test", "..", "wb", nullptr), nullptr);
}

// A staged file published over a name that is taken, under each clash action, fixed or the
// program-wide one the user chose; a folder of that name is never replaced.
TEST(DownloadPlace, PublishFollowsTheClashAction)
{
    struct Case {
        const char* what;
        DownloadPlace::ClashAction fixed; // kFollowSettings: the program-wide setting below
        int setting;
        const char* inTheWay; // "file", "folder" or "link"
        DownloadPlace::Published result;
        const char* finalName; // "" when nothing was moved
        const char* oldContent; // what the name holds afterwards ("" for a folder)
    };
    // The fixed cases run with the setting at 0, which means replace, so the rename and skip rows
    // also show that a fixed action wins over the setting. Followed settings are 0 for replace, 1
    // for skip and 2 for rename; an unknown value such as 7 acts as skip, the choice that leaves
    // existing files alone. Replace falls back to a numbered name when a folder is in the way.
    const Case cases[] = {
        { "replace", DownloadPlace::kReplace, 0, "file", DownloadPlace::Published::kMoved, "p.jpg", "new" },
        { "rename", DownloadPlace::kRename, 0, "file", DownloadPlace::Published::kMoved, "p2.jpg", "old" },
        { "skip", DownloadPlace::kSkip, 0, "file", DownloadPlace::Published::kKept, "", "old" },
        { "setting replace", DownloadPlace::kFollowSettings, 0, "file", DownloadPlace::Published::kMoved,
            "p.jpg", "new" },
        { "setting skip", DownloadPlace::kFollowSettings, 1, "file", DownloadPlace::Published::kKept, "",
            "old" },
        { "setting other", DownloadPlace::kFollowSettings, 7, "file", DownloadPlace::Published::kKept, "",
            "old" },
        { "setting rename", DownloadPlace::kFollowSettings, 2, "file", DownloadPlace::Published::kMoved,
            "p2.jpg", "old" },
        { "replace a folder", DownloadPlace::kReplace, 0, "folder", DownloadPlace::Published::kMoved,
            "p2.jpg", "" },
        { "replace a link", DownloadPlace::kReplace, 0, "link", DownloadPlace::Published::kMoved, "p.jpg",
            "new" },
    };
    // The setting outlives this test, so its value is remembered for the end. The checks in the
    // loop are EXPECTs, which do not leave the function on failure, so the line that restores it
    // is still reached.
    const int kept = FileActionSettings::shared().clashAction();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder temp;
        const auto dir = temp.path();
        const auto group = dir / "dl" / "alt.test";
        writeFile(dir / "outside", "outside");
        if (std::string(c.inTheWay) == "file")
            writeFile(group / "p.jpg", "old");
        else if (std::string(c.inTheWay) == "folder")
            std::filesystem::create_directories(group / "p.jpg");
        else {
            std::filesystem::create_directories(group);
            // In this test "outside" is a plain file. Replacing has to exchange the link itself;
            // writing through it would change that file, which the last check of the loop would
            // notice.
            std::filesystem::create_symlink(dir / "outside", group / "p.jpg");
        }
        writeFile(dir / "staged" / "p.jpg", "new");
        FileActionSettings::shared().setClashAction(c.setting);
        DownloadPlace place((dir / "dl").string());
        place.setClashAction(c.fixed);
        std::string final;
        EXPECT_EQ(place.publish("alt.test", (dir / "staged" / "p.jpg").string(), &final), c.result);
        // An empty final name stands for a publish that moved nothing. When the file was moved, it
        // must be gone from the staging folder; when it was kept back, it must still be there for
        // the caller to deal with.
        if (*c.finalName) {
            EXPECT_EQ(final, (group / c.finalName).string());
            EXPECT_EQ(readFile(group / c.finalName), "new");
            EXPECT_FALSE(std::filesystem::exists(dir / "staged" / "p.jpg"));
        } else {
            EXPECT_EQ(readFile(dir / "staged" / "p.jpg"), "new") << "the staged file stays where it was";
        }
        if (std::string(c.inTheWay) == "folder") {
            EXPECT_TRUE(std::filesystem::is_directory(group / "p.jpg"));
        } else if (std::string(c.finalName) != "p.jpg") {
            // Skipped when the result is "p.jpg" itself, since its new content has been compared
            // above. In the other cases the file that was in the way must keep its old bytes.
            EXPECT_EQ(readFile(group / "p.jpg"), c.oldContent);
        }
        EXPECT_EQ(readFile(dir / "outside"), "outside") << "written through a link";
    }
    FileActionSettings::shared().setClashAction(kept);
}

// A file already in the folder with the very bytes of the one published is the same file saved
// before (a download asked again after a kill): it is the result, and no numbered copy is made.
// Equal sizes alone, or a link to a file with those bytes, do not make it the same.
TEST(DownloadPlace, PublishTakesAFileSavedBeforeWithTheSameBytes)
{
    // The fill is overwritten by a pattern that runs through all 256 byte values before it
    // repeats, since 7919 is odd: it starts 0, 239, 222. The size makes the comparison read more
    // than one block.
    std::string big(200000, 'x');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>((i * 7919) & 0xff);
    std::string bigOtherTail = big;
    // One flipped bit keeps the size equal, so only a comparison that reads on to offset 150000
    // can tell the two files apart.
    bigOtherTail[150000] ^= 1; // past the first block read
    struct Case {
        const char* what;
        DownloadPlace::ClashAction action;
        std::string staged;
        std::vector<std::pair<std::string, std::string>> before; // name, bytes ("@link": a link)
        DownloadPlace::Published result;
        const char* finalName;
        std::vector<std::string> after; // every name the folder holds afterwards
    };
    // Same bytes are answered with kSame even under skip, where other content would give kKept.
    // "neW" has the three bytes' length of "new" but not its content, so it counts as a clash. In
    // the link rows the staged bytes equal those of the link's target, and still the link is only
    // a taken name: rename goes to "p2.jpg" and skip keeps the file back.
    const Case cases[] = {
        { "rename, same bytes", DownloadPlace::kRename, "new", { { "p.jpg", "new" } },
            DownloadPlace::Published::kSame, "p.jpg", { "p.jpg" } },
        { "skip, same bytes", DownloadPlace::kSkip, "new", { { "p.jpg", "new" } },
            DownloadPlace::Published::kSame, "p.jpg", { "p.jpg" } },
        { "a numbered copy of an earlier run holds them", DownloadPlace::kRename, "new",
            { { "p.jpg", "old" }, { "p2.jpg", "new" } }, DownloadPlace::Published::kSame, "p2.jpg",
            { "p.jpg", "p2.jpg" } },
        { "same size, other bytes", DownloadPlace::kRename, "new", { { "p.jpg", "neW" } },
            DownloadPlace::Published::kMoved, "p2.jpg", { "p.jpg", "p2.jpg" } },
        { "large, same bytes", DownloadPlace::kRename, big, { { "p.jpg", big } },
            DownloadPlace::Published::kSame, "p.jpg", { "p.jpg" } },
        { "large, other bytes late in the file", DownloadPlace::kRename, big, { { "p.jpg", bigOtherTail } },
            DownloadPlace::Published::kMoved, "p2.jpg", { "p.jpg", "p2.jpg" } },
        { "a link to the same bytes", DownloadPlace::kRename, "outside", { { "p.jpg", "@link" } },
            DownloadPlace::Published::kMoved, "p2.jpg", { "p.jpg", "p2.jpg" } },
        { "skip, a link to the same bytes", DownloadPlace::kSkip, "outside", { { "p.jpg", "@link" } },
            DownloadPlace::Published::kKept, "", { "p.jpg" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder temp;
        const auto dir = temp.path();
        const auto group = dir / "dl" / "alt.test";
        std::filesystem::create_directories(group);
        writeFile(dir / "outside", "outside");
        for (const auto& [name, bytes] : c.before) {
            if (bytes == "@link")
                std::filesystem::create_symlink(dir / "outside", group / name);
            else
                writeFile(group / name, bytes);
        }
        writeFile(dir / "staged" / "p.jpg", c.staged);
        DownloadPlace place((dir / "dl").string());
        place.setClashAction(c.action);
        std::string final;
        EXPECT_EQ(place.publish("alt.test", (dir / "staged" / "p.jpg").string(), &final), c.result);
        // This covers kSame as well as kMoved: when the file was already there, publish still
        // removes the staged copy, so the caller has nothing left to clear.
        if (*c.finalName) {
            EXPECT_EQ(final, (group / c.finalName).string());
            EXPECT_EQ(readFile(group / c.finalName), c.staged);
            EXPECT_FALSE(std::filesystem::exists(dir / "staged" / "p.jpg"));
        }
        // Listing the whole folder catches a surplus numbered copy that the checks on the final
        // name would miss. The names are sorted because a directory iterator gives them in no
        // fixed order.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(group))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.after);
        EXPECT_EQ(readFile(dir / "outside"), "outside");
    }
}

// Opening a taken name to write replaces the file there only with the replace action.
TEST(DownloadPlace, OpenReplacesOnlyWhenAsked)
{
    TempFolder temp;
    const auto dir = temp.path();
    writeFile(dir / "dl" / "alt.test" / "q.bin", "old");
    DownloadPlace place((dir / "dl").string());
    place.setClashAction(DownloadPlace::kReplace);
    std::string path;
    // Mode "wb" alone does not decide this: under rename the same call would leave "q.bin" as it
    // is and open a numbered name.
    std::FILE* f = place.open("alt.test", "q.bin", "wb", &path);
    ASSERT_NE(f, nullptr);
    std::fputs("new", f);
    std::fclose(f);
    EXPECT_EQ(path, (dir / "dl" / "alt.test" / "q.bin").string());
    EXPECT_EQ(readFile(path), "new");
    // The number goes before the last dot, or at the end when the name has no extension, and it is
    // not limited to four digits.
    EXPECT_EQ(DownloadPlace::numberedName("a.tar.gz", 2), "a.tar2.gz");
    EXPECT_EQ(DownloadPlace::numberedName("noext", 10000), "noext10000");
}

// The pid of a process that has ended and been reaped: no process has it now.
int goneProcessId()
{
    // The child leaves by _exit, so it does not run the exit handlers of the test program or flush
    // output buffers copied from the parent.
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    int status = 0;
    // An ended child keeps its pid until it is waited for; without this call the process would
    // still count as existing and its staging folder as in use.
    waitpid(child, &status, 0);
    return child;
}

// A staging folder name is the fixed prefix, a process id with a hyphen after it, and six letters
// or digits. The id may be left out, and then 0 is reported. The match has to be strict because
// folders with such names can be deleted.
TEST(DownloadPlace, StagingFolderNames)
{
    struct Case {
        const char* name;
        bool staging;
        int pid;
    };
    // Among the refused names, "0123" has a leading zero, 99999999999 does not fit an int, and the
    // suffixes have five or seven characters or contain a dot.
    const Case cases[] = { { ".quarn-decoding-1234-aB3xYz", true, 1234 },
        { ".quarn-decoding-aB3xYz", true, 0 }, { ".quarn-decoding-1234-aB3xY", false, 0 },
        { ".quarn-decoding-1234-aB3xYzz", false, 0 }, { ".quarn-decoding-0123-aB3xYz", false, 0 },
        { ".quarn-decoding-12a4-aB3xYz", false, 0 }, { ".quarn-decoding-1234aB3xYz", false, 0 },
        { ".quarn-decoding--aB3xYz", false, 0 }, { ".quarn-decoding-99999999999-aB3xYz", false, 0 },
        { ".quarn-decoding-1234-aB3x.z", false, 0 }, { "quarn-decoding-1234-aB3xYz", false, 0 },
        { ".quarn-decodingX1234-aB3xYz", false, 0 }, { ".quarn-decoding-", false, 0 }, { "", false, 0 } };
    for (const auto& c : cases) {
        // Starting from -1 shows that the function itself stores the 0 for a name without a pid.
        int pid = -1;
        EXPECT_EQ(DownloadPlace::isStagingFolderName(c.name, &pid), c.staging) << c.name;
        if (c.staging) {
            EXPECT_EQ(pid, c.pid) << c.name;
        }
    }
}

// Removal needs three things together: a real folder, a name of the staging form, and proof that
// its owner is gone, either by the dead pid or, without a pid, by age. The folders set up here
// each miss one of these, apart from the two that must go.
TEST(DownloadPlace, ClearsOnlyStagingFoldersOfGoneProcessesAndNeverFollowsLinks)
{
    namespace fs = std::filesystem;
    TempFolder temp;
    const fs::path base = temp.path() / "dl";
    const fs::path outside = temp.path() / "outside";
    fs::create_directories(base);
    fs::create_directories(outside);
    writeFile(outside / "keep.jpg", "precious");
    const std::string gone = std::to_string(goneProcessId());

    // A dead run's folder with a piece of a picture, a numbered subfolder and links out.
    const fs::path dead = base / (".quarn-decoding-" + gone + "-aB3xYz");
    fs::create_directories(dead / "1");
    writeFile(dead / "1" / "pic.jpg", "half a pic");
    fs::create_directory_symlink(outside, dead / "1" / "out");
    fs::create_symlink(outside / "keep.jpg", dead / "link.jpg");
    // Folders of live processes: this one and its parent (a second copy of the program).
    const fs::path mine = base / (".quarn-decoding-" + std::to_string(getpid()) + "-Q1w2E3");
    // The parent process is certainly another one and still running while the test runs, so its
    // pid stands in for a second copy of the program.
    const fs::path parents = base / (".quarn-decoding-" + std::to_string(getppid()) + "-R4t5Y6");
    fs::create_directories(mine / "1");
    writeFile(mine / "1" / "pic.jpg", "being decoded");
    fs::create_directories(parents);
    // Not staging folders of a gone process: a link of that name, a file of that name, near names.
    const fs::path linkNamed = base / (".quarn-decoding-" + gone + "-LnK000");
    fs::create_directory_symlink(outside, linkNamed);
    const fs::path fileNamed = base / (".quarn-decoding-" + gone + "-FiLe00");
    writeFile(fileNamed, "a user's file");
    // A dead pid alone is not enough: the suffix has three characters instead of six, so the name
    // is not of the staging form.
    const fs::path shortName = base / (".quarn-decoding-" + gone + "-abc");
    const fs::path userFolder = base / "quarn-decoding-photos";
    fs::create_directories(shortName);
    fs::create_directories(userFolder);
    // The form without a pid: kept while recent, cleared once an hour old.
    const fs::path oldRecent = base / ".quarn-decoding-OlD111";
    const fs::path oldStale = base / ".quarn-decoding-OlD222";
    fs::create_directories(oldRecent);
    fs::create_directories(oldStale / "1");
    writeFile(oldStale / "1" / "x.gif", "gif");
    // The time is set last, because creating the subfolder "1" renews the folder's own
    // modification time. Two hours back is well past the one-hour limit, while oldRecent keeps the
    // time of its creation.
    fs::last_write_time(oldStale, fs::file_time_type::clock::now() - std::chrono::hours(2));

    // The two counted are dead and oldStale; the files, subfolders and links inside them are not
    // counted separately.
    EXPECT_EQ(DownloadPlace::removeStaleStagingFolders(base.string()), 2);

    // symlink_status looks at the name itself, so a link left behind would be noticed even if it
    // pointed nowhere.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dead)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(oldStale)));
    for (const fs::path& kept :
        { mine / "1" / "pic.jpg", parents, fileNamed, shortName, userFolder, oldRecent })
        EXPECT_TRUE(fs::exists(fs::symlink_status(kept))) << kept;
    EXPECT_TRUE(fs::is_symlink(linkNamed));
    // Links inside the dead folder led to this file and its folder; clearing has to remove the
    // links and leave their targets alone.
    EXPECT_EQ(readFile(outside / "keep.jpg"), "precious");
    EXPECT_EQ(readFile(fileNamed), "a user's file");
    // A base folder that does not exist is no error: there is nothing to clear, so the count is 0.
    EXPECT_EQ(DownloadPlace::removeStaleStagingFolders((temp.path() / "missing").string()), 0);
}

// Clearing leftovers is no separate step for the caller: it happens within makeStagingFolder. The
// new folder carries this process's pid, which is what keeps later clearing, by this or another
// running copy, away from it.
TEST(DownloadPlace, StagingFolderIsNamedAfterTheProcessAndTheFirstClearsLeftovers)
{
    namespace fs = std::filesystem;
    TempFolder temp;
    const fs::path base = temp.path() / "dl";
    fs::create_directories(base);
    const fs::path dead = base / (".quarn-decoding-" + std::to_string(goneProcessId()) + "-zZ9yY8");
    fs::create_directories(dead / "1");
    writeFile(dead / "1" / "part.jpg", "part");

    const DownloadPlace place(base.string());
    const std::string first = place.makeStagingFolder();
    ASSERT_FALSE(first.empty());
    int pid = 0;
    // The name check takes a bare folder name, so the path answered by makeStagingFolder is cut to
    // its last part first.
    EXPECT_TRUE(DownloadPlace::isStagingFolderName(fs::path(first).filename().string(), &pid));
    EXPECT_EQ(pid, getpid());
    EXPECT_TRUE(fs::is_directory(first));
    EXPECT_FALSE(fs::exists(dead));
    // A second decode beside the first (another thread of this run) leaves the first alone.
    const std::string second = place.makeStagingFolder();
    ASSERT_FALSE(second.empty());
    // Both names hold the same pid, so the difference lies in the six characters at the end.
    EXPECT_NE(first, second);
    EXPECT_TRUE(fs::is_directory(first));
}

} // namespace
} // namespace quarn
