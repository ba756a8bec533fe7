// A browser's bookmarks brought in and written out again: the bookmarks of a Netscape bookmark
// file, imported from the File menu, keep the names they had in the browser, and the export that
// follows writes each of them once, in the user's own folders.
#include "app/tests/user/user_session.h"

#include "resources/resource_ids.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace quarn::user {
namespace {

// One bookmark of the test data. writeBookmarkFile turns the rows into the file to import, and the
// test later checks both the export and the volume against the same rows.
struct Link {
    const char* folder; // empty: at the top
    const char* address;
    const char* title;
};

// Addresses whose tails say nothing of their titles.
constexpr Link kLinks[] = {
    { "Art", "https://museum.example.org/gallery", "The Museum's Gallery" },
    { "Art", "https://photos.example.net/gallery", "Photos of the Week" },
    { "Art", "http://paint.example.com/index.html", "Painting & Drawing" },
    { "Tools", "https://tools.example.org/", "Tool Shed" },
    { "Tools", "https://calc.example.com/app", "A Calculator" },
    { "", "http://news.example.net/today", "Daily News" },
};

// Rows of one folder must stand together in kLinks, because a heading is written whenever the
// folder changes. The last row must lie at the top, as only a change of folder closes a folder's
// list. Here Art opens, Tools closes Art and opens its own, and the empty folder closes Tools.
void writeBookmarkFile(const fs::path& path)
{
    std::ostringstream html;
    html << "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n<DL><p>\n";
    std::string open;
    for (const Link& link : kLinks) {
        if (open != link.folder) {
            if (!open.empty())
                html << "</DL><p>\n";
            open = link.folder;
            if (!open.empty())
                html << "<DT><H3>" << open << "</H3>\n<DL><p>\n";
        }
        std::string title = link.title;
        // The search goes on one past the ampersand just written; from the same place it would
        // find that one again and never end. "Painting & Drawing" becomes "Painting &amp;
        // Drawing". No other character is escaped, so titles must not contain angle brackets.
        for (size_t at = title.find('&'); at != std::string::npos; at = title.find('&', at + 1))
            title.replace(at, 1, "&amp;");
        html << "<DT><A HREF=\"" << link.address << "\">" << title << "</A>\n";
    }
    html << "</DL><p>\n";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // program starts.
    std::ofstream(path, std::ios::binary) << html.str();
}

// A file that can't be opened gives an empty text, which then fails the counts that expect 1.
std::string textOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Counts matches that don't overlap. The part must not be empty, or the search would never move
// on.
size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

TEST(BookmarkExchangeUser, ImportedBookmarksKeepTheirTitlesAndAreExportedOnceEach)
{
    UserSession user;
    const fs::path from = user.home() / "browser bookmarks.htm";
    const fs::path to = user.home() / "exported" / "bookmarks.htm";
    writeBookmarkFile(from);
    user.markSetUp();
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));

    // Import: the file named in the file dialog.
    ASSERT_TRUE(user.chooseMenu({ QStringLiteral("File"), QStringLiteral("Import Favorites"),
        QStringLiteral("#") + QString::number(res::kImportNetscapeBookmarks) }));
    // Typing names no target, so the field must have the focus first.
    ASSERT_TRUE(user.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QLineEdit")) && e.focused;
        },
        "the file dialog's name field"));
    user.type(QString::fromStdString(from.string()));
    user.press(QStringLiteral("Return"));
    user.settle();

    // Export to a new Netscape file.
    ASSERT_TRUE(user.chooseMenu({ QStringLiteral("File"), QStringLiteral("Export Favorites"),
        QStringLiteral("#") + QString::number(res::kExportNetscapeBookmarks) }));
    std::optional<Element> path = user.waitFor(
        [](const Element& e) { return e.kind == QLatin1String("widget") && e.name == "control2106"; },
        "the export's path field");
    ASSERT_TRUE(path);
    user.click(*path);
    // Selects the path already in the field, so that typing replaces it.
    user.press(QStringLiteral("ctrl+a"));
    user.type(QString::fromStdString(to.string()));
    ASSERT_TRUE(
        user.clickButton(QStringLiteral("Export Bookmarks To Netscape Format"), QStringLiteral("OK")));
    const std::optional<QString> told = user.answer(QStringLiteral("Exported"), QStringLiteral("OK"));
    ASSERT_TRUE(told);
    // The 6 is the number of rows in kLinks and must change with them.
    EXPECT_TRUE(told->contains(QStringLiteral("Exported 6 bookmarks"))) << told->toStdString();

    const std::string html = textOf(to);
    // The closing quote is part of the search, so a longer address with the same beginning doesn't
    // count.
    for (const Link& link : kLinks)
        EXPECT_EQ(occurrences(html, std::string("HREF=\"") + link.address + "\""), 1u) << link.address;
    EXPECT_EQ(occurrences(html, "<H3>Domain</H3>"), 0u) << html;
    EXPECT_EQ(occurrences(html, "<H3>Art</H3>"), 1u) << html;
    EXPECT_EQ(occurrences(html, "<H3>Tools</H3>"), 1u) << html;

    ASSERT_TRUE(
        user.chooseMenu({ QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kAppExit) }));
    // An exit that never comes fails here too, since an empty optional doesn't equal 0.
    ASSERT_EQ(user.waitForExit(), 0);

    // In the volume each bookmark is named by its title.
    const VolumeContents volume = readVolume(user.defaultVolume());
    ASSERT_TRUE(volume.opened);
    // Keyed by address, so the addresses in kLinks must differ for the sizes to agree.
    std::map<std::string, std::string> names;
    for (const VolumeContents::File& file : volume.files)
        if (file.bookmark)
            names[file.address] = file.name;
    ASSERT_EQ(names.size(), std::size(kLinks));
    // Titles are compared unescaped, with a plain "&" in "Painting & Drawing". An address the
    // volume lacks yields an empty name and fails.
    for (const Link& link : kLinks)
        EXPECT_EQ(names[link.address], link.title) << link.address;
}

} // namespace
} // namespace quarn::user
