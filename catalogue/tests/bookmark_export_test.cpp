// The volume's bookmarks written for web browsers: the Netscape file's exact bytes and its
// reading by Python's HTML parser, the favourites folder with one shortcut per bookmark, names
// from outside text kept inside the folder, a shortcut that cannot be saved, and cancel.
#include "catalogue/bookmark_export.h"
#include "catalogue/bookmark_file.h"
#include "catalogue/capture_store.h"
#include "catalogue/catman.h"
#include "catalogue/download_dirs.h"
#include "catalogue/exchange_text.h"
#include "catalogue/tests/exchange_test_support.h"
#include "catalogue/url_shortcut_file.h"
#include "catalogue/volume.h"
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>

namespace quarn {
namespace {

using namespace catalogue_testing;
namespace fs = std::filesystem;

std::string fileText(const std::string& path)
{
    const Bytes b = readFile(path);
    return std::string(b.begin(), b.end());
}

std::string withCarriageReturns(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\n')
            out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

class BookmarkExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = freshFolder("bookmark_export");
        fs::remove_all(DownloadDirs::downloadRoot());
        volume_ = std::make_unique<Volume>(freshVolumePath("bookmarks.vol"));
        ASSERT_TRUE(volume_->loaded());
    }
    // A bookmark filed in the folder path ("" for "Unassigned").
    void add(const std::string& name, const std::string& address, const std::string& folderPath)
    {
        bool added = false;
        FileItem item
            = CaptureStore::addItem(*volume_, name.c_str(), address, nullptr, CaptureOptions(), &added);
        ASSERT_TRUE(added) << address;
        auto* manager = dynamic_cast<CATMAN*>(volume_->categoryManager());
        ShortList list;
        manager->filing().bookmarkFolderCategories(list, folderPath.c_str());
        item.addCategories(list);
    }
    std::string folder_;
    std::unique_ptr<Volume> volume_;
};

TEST_F(BookmarkExportTest, TheNetscapeFileIsExact)
{
    add("Plain page", "www.example.org/page", "");
    add("Tom & Jerry <cartoons>", "https://example.com/?a=1&b=2", "Fun/Cartoons/");
    std::vector<std::string> progress;
    const BookmarkExportResult result = exportNetscapeBookmarks(
        *volume_, folder_ + "/out/bookmarks.html", [&](const std::string& name, int done, int total) {
            progress.push_back(name + " " + std::to_string(done) + "/" + std::to_string(total));
            return true;
        });
    ASSERT_TRUE(result.opened);
    // Each bookmark once, in the user's folders: the automatic "Domain" grouping is no folder.
    EXPECT_EQ(result.written, 2);
    EXPECT_EQ(result.total, 2);
    EXPECT_EQ(bookmarkExportMessage(result), "Exported 2 bookmarks to '" + folder_ + "/out/bookmarks.html'.");
    const std::string user = htmlEscape(NetscapeBookmarkWriter::currentUserName());
    const std::string golden = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
                               "<!-- This is an automatically generated file.\n"
                               "It will be read and overwritten.\n"
                               "Do Not Edit! -->\n"
                               "<TITLE>Bookmars for "
        + user + "</TITLE>\n<H1>Bookmarks for " + user
        + "</H1>\n\n"
          "<DL><p>\n"
          "    <DT><H3>Fun</H3>\n"
          "    <DL><p>\n"
          "        <DT><H3>Cartoons</H3>\n"
          "        <DL><p>\n"
          "            <DT><A HREF=\"https://example.com/?a=1&amp;b=2\">Tom &amp; Jerry "
          "&lt;cartoons&gt;</A>\n"
          "        </DL><p>\n"
          "    </DL><p>\n"
          "    <DT><A HREF=\"http://www.example.org/page\">Plain page</A>\n"
          "</DL><p>\n";
    EXPECT_EQ(fileText(folder_ + "/out/bookmarks.html"), withCarriageReturns(golden));
    EXPECT_EQ(progress, (std::vector<std::string> { "Tom & Jerry <cartoons> 1/2", "Plain page 2/2" }));

    // A path without an extension is a folder that gets "bookmark.htm".
    const BookmarkExportResult inFolder = exportNetscapeBookmarks(*volume_, folder_ + "/netscape", {});
    EXPECT_EQ(inFolder.path, folder_ + "/netscape/bookmark.htm");
    EXPECT_EQ(fileText(inFolder.path), withCarriageReturns(golden));
}

TEST_F(BookmarkExportTest, PythonsHtmlParserReadsTheSameTitlesAndAddresses)
{
    QUARN_REQUIRE_PYTHON();
    struct Link {
        std::string name;
        std::string address;
    };
    const std::vector<Link> links = {
        { "Caf\xC3\xA9 \xE2\x80\x94 \xE6\x97\xA5\xE6\x9C\xAC", "https://example.org/caf%C3%A9" },
        { "</A><H3>not a folder</H3>", "http://a.example.org/?q=\"x\"&r='y'" },
        { "quotes \" and ' and <>", "http://b.example.org/path#frag" },
        { "ampersands && &amp; &#65;", "ftp://files.example.org/pub" },
        { "no scheme", "c.example.org/x" },
    };
    for (const Link& link : links)
        add(link.name, link.address, "");
    const BookmarkExportResult result = exportNetscapeBookmarks(*volume_, folder_ + "/bookmarks.html", {});
    ASSERT_TRUE(result.opened);
    const auto output = runPython(R"(
import sys
from html.parser import HTMLParser
class Links(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.links = []
        self.current = None
    def handle_starttag(self, tag, attrs):
        if tag == 'a':
            self.current = [dict(attrs).get('href'), '']
    def handle_data(self, data):
        if self.current is not None:
            self.current[1] += data
    def handle_endtag(self, tag):
        if tag == 'a' and self.current is not None:
            self.links.append(self.current)
            self.current = None
parser = Links()
parser.feed(open(sys.argv[1], encoding='utf-8', newline='').read())
for href, text in parser.links:
    sys.stdout.buffer.write((href + '\x1f' + text + '\x1e').encode('utf-8'))
)",
        { result.path });
    ASSERT_TRUE(output);
    std::vector<std::string> read;
    size_t start = 0;
    for (size_t end = output->find('\x1e'); end != std::string::npos; end = output->find('\x1e', start)) {
        read.push_back(output->substr(start, end - start));
        start = end + 1;
    }
    // Each link once, under "Unassigned" (written without a folder).
    std::multiset<std::string> expected, got(read.begin(), read.end());
    for (const Link& link : links) {
        const std::string address = link.name == "no scheme" ? "http://" + link.address : link.address;
        expected.insert(address + "\x1f" + link.name);
    }
    EXPECT_EQ(got, expected);
}

TEST_F(BookmarkExportTest, AnEmptyVolumeAndAPathThatCannotBeMadeAreReported)
{
    const BookmarkExportResult empty = exportNetscapeBookmarks(*volume_, folder_ + "/empty.htm", {});
    EXPECT_EQ(bookmarkExportMessage(empty), "No bookmarks were found to export.");
    writeFile(folder_ + "/afile", { 'x' });
    const BookmarkExportResult blocked = exportNetscapeBookmarks(*volume_, folder_ + "/afile/sub/b.htm", {});
    EXPECT_FALSE(blocked.opened);
    EXPECT_EQ(bookmarkExportMessage(blocked), "Could not create file \"" + folder_ + "/afile/sub/b.htm\".");
}

TEST_F(BookmarkExportTest, CancelLeavesTheNetscapeFileAsItWas)
{
    add("One", "http://one.example.org/", "");
    add("Two", "http://two.example.org/", "");
    writeFile(folder_ + "/old.htm", { 'o', 'l', 'd' });
    int calls = 0;
    const BookmarkExportResult result = exportNetscapeBookmarks(
        *volume_, folder_ + "/old.htm", [&](const std::string&, int, int) { return ++calls < 2; });
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(fileText(folder_ + "/old.htm"), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST_F(BookmarkExportTest, FavouritesGetOneShortcutPerBookmarkUnderPlainNames)
{
    add("News of the day\r\nSecond line\r\nkey words", "news.example.org/today", "News/");
    add("../../escape", "https://evil.example.org/", "");
    add("Same name", "http://first.example.org/", "");
    add("Same name", "http://second.example.org/", "");
    add("https already", "https://secure.example.org/", "");
    const std::string target = folder_ + "/Favorites";
    const BookmarkExportResult result = exportFavourites(*volume_, target, "", FavouritesExportOptions(), {});
    // Every bookmark once, in its own folder; nothing under the automatic "Domain".
    EXPECT_EQ(result.total, 5);
    EXPECT_EQ(result.written, 5);
    EXPECT_EQ(result.failed, 0);
    UrlShortcutFile news((target + "/News/News of the day.url").c_str());
    EXPECT_EQ(news.url(), "http://news.example.org/today");
    EXPECT_EQ(news.title(), "news.example.org");
    EXPECT_EQ(news.description(), "Second line");
    EXPECT_EQ(news.keywords(), "key words");
    EXPECT_FALSE(fs::exists(target + "/Domain"));
    EXPECT_EQ(UrlShortcutFile((target + "/.._.._escape.url").c_str()).url(), "https://evil.example.org/");
    EXPECT_EQ(UrlShortcutFile((target + "/https already.url").c_str()).url(), "https://secure.example.org/");
    EXPECT_EQ(UrlShortcutFile((target + "/Same name.url").c_str()).url(), "http://first.example.org/");
    EXPECT_EQ(UrlShortcutFile((target + "/Same name2.url").c_str()).url(), "http://second.example.org/");
    // Nothing was written outside the folder.
    EXPECT_FALSE(fs::exists(folder_ + "/escape.url"));
    for (const auto& entry : fs::recursive_directory_iterator(folder_))
        EXPECT_EQ(entry.path().string().rfind(target, 0), 0u) << entry.path();

    // A second export without merging moves the first one aside, named with today's date.
    const BookmarkExportResult again = exportFavourites(*volume_, target, "", FavouritesExportOptions(), {});
    EXPECT_EQ(again.written, 5);
    int aside = 0;
    for (const auto& entry : fs::directory_iterator(folder_))
        if (entry.path().filename().string().rfind("Favorites-", 0) == 0)
            ++aside;
    EXPECT_EQ(aside, 1);
    // Merging into it writes over its own shortcuts (same address) and numbers nothing new.
    FavouritesExportOptions merge;
    merge.merge = true;
    EXPECT_EQ(exportFavourites(*volume_, target, "", merge, {}).written, 5);
    EXPECT_FALSE(fs::exists(target + "/Same name3.url"));
    EXPECT_FALSE(fs::exists(target + "/News/News of the day2.url"));
}

TEST_F(BookmarkExportTest, AShortcutThatCannotBeSavedIsNotCountedAndCancelStops)
{
    add("One", "http://one.example.org/", "");
    add("Two", "http://two.example.org/", "");
    add("Three", "http://three.example.org/", "Later/");
    add("Four", "http://four.example.org/", "Later/");
    const std::string target = folder_ + "/Favorites";
    fs::create_directories(target);
    // No byte may be written: every save fails.
    struct rlimit old { };
    getrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit none = old;
    none.rlim_cur = 0;
    setrlimit(RLIMIT_FSIZE, &none);
    FavouritesExportOptions merge;
    merge.merge = true;
    const BookmarkExportResult failed = exportFavourites(*volume_, target, "", merge, {});
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(failed.written, 0);
    EXPECT_EQ(failed.failed, 4);
    EXPECT_EQ(bookmarkExportMessage(failed), "Could not export any bookmarks to '" + target + "'.");

    int calls = 0;
    const BookmarkExportResult stopped = exportFavourites(
        *volume_, target, "", merge, [&](const std::string&, int, int) { return ++calls < 3; });
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_EQ(stopped.written, 3);
}

TEST_F(BookmarkExportTest, WhereTheBrowsersFilesAreFound)
{
    const std::string settings = freshFolder("bookmark_registry");
    Registry machine(settings + "/machine.ini");
    EXPECT_EQ(findNetscapeBookmarkFile(machine, true), "");
    EXPECT_EQ(siblingThumbnailFolder(machine), "");
    const std::string profile = freshFolder("netscape_profile");
    machine.writeString("SOFTWARE\\Netscape\\Netscape Navigator\\Users\\default", "DirRoot", profile);
    EXPECT_EQ(findNetscapeBookmarkFile(machine, true), profile + "/");
    EXPECT_EQ(findNetscapeBookmarkFile(machine, false), "");
    writeFile(profile + "/bookmarks.htm", { 'x' });
    EXPECT_EQ(findNetscapeBookmarkFile(machine, false), profile + "/bookmarks.htm");
    writeFile(profile + "/bookmark.htm", { 'x' });
    EXPECT_EQ(findNetscapeBookmarkFile(machine, false), profile + "/bookmark.htm");

    Registry user(settings + "/user.ini");
    Profile application(user);
    const std::string data = std::getenv("XDG_DATA_HOME");
    EXPECT_EQ(favouritesFolder(application), data + "/quarn/Favorites");
    EXPECT_FALSE(hasFavouritesFolder(application));
    application.WriteProfileString("Settings", kFavouritesFolderKey, profile);
    EXPECT_EQ(favouritesFolder(application), profile);
    EXPECT_TRUE(hasFavouritesFolder(application));
}

} // namespace
} // namespace quarn
