// What "Web Tree Properties" says of a node of the site tree: the site at the root of its folder
// tree is a directory, scanned once the scan went through it; a page and a file say what they are
// and whether they were fetched.
#include "web/ui/web_dialogs.h"

#include "web/scan_media_types.h"
#include "web/site_scanner.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace quarn {
namespace {

std::map<std::string, std::string> shown(const SiteNode& node)
{
    std::map<std::string, std::string> fields;
    for (const auto& [label, value] : TreeProperties(node))
        fields[label] = value;
    return fields;
}

WebEntry entryAt(const std::string& address, int type, bool done)
{
    WebEntry entry;
    entry.url = Url::of(address);
    entry.name = WebEntry::NameOf(address);
    entry.type = type;
    entry.done = done ? 1 : 0;
    return entry;
}

// Links child below parent, as the scanner's trees hold them.
void link(SiteNode& parent, SiteNode& child)
{
    child.parent = &parent;
    child.depth = parent.depth + 1;
    child.nextSibling = parent.firstChild;
    parent.firstChild = &child;
}

TEST(WebTreeProperties, TheSiteAtTheRootIsADirectoryScannedOnceAPageBelowItWasFetched)
{
    WebEntry siteEntry = entryAt("http://127.0.0.1:8080", 0, false);
    WebEntry folderEntry = entryAt("http://127.0.0.1:8080/album/", 0, false);
    WebEntry pageEntry = entryAt("http://127.0.0.1:8080/album/index.html", ScanMediaTypes::kPageType, false);
    WebEntry fileEntry = entryAt("http://127.0.0.1:8080/album/sea.jpg", 2, false);
    SiteNode site, folder, page, file;
    site.entry = &siteEntry;
    folder.entry = &folderEntry;
    folder.isFolder = 1;
    page.entry = &pageEntry;
    file.entry = &fileEntry;
    link(site, folder);
    link(folder, page);
    link(folder, file);

    // Before the scan fetched anything.
    EXPECT_EQ(shown(site)["Directory"], "Yes");
    EXPECT_EQ(shown(site)["Scanned"], "No");
    EXPECT_EQ(shown(site)["Page URL"], "none");
    EXPECT_EQ(shown(folder)["Scanned"], "No");
    EXPECT_EQ(shown(page)["Directory"], "No, a HTML file");
    EXPECT_EQ(shown(file)["Directory"], "No, a URL");

    // The page below the site fetched.
    pageEntry.done = 1;
    EXPECT_EQ(shown(site)["Scanned"], "Yes");
    EXPECT_EQ(shown(folder)["Scanned"], "Yes");
    EXPECT_EQ(shown(page)["Scanned"], "Yes");
    EXPECT_EQ(shown(file)["Scanned"], "No");
    EXPECT_EQ(shown(folder)["Page URL"], "http://127.0.0.1:8080/");
}

TEST(WebTreeProperties, AStartPageAtTheRootOfTheLinkTreeIsAPage)
{
    WebEntry start = entryAt("http://127.0.0.1:8080/index.html", ScanMediaTypes::kPageType, true);
    SiteNode root;
    root.entry = &start;
    EXPECT_EQ(shown(root)["Directory"], "No, a HTML file");
    EXPECT_EQ(shown(root)["Scanned"], "Yes");
    EXPECT_EQ(shown(root)["Name"], "index.html");
}

std::map<std::string, std::string> shownFile(const WebEntry& entry)
{
    std::map<std::string, std::string> fields;
    for (const auto& [label, value] : FileProperties(entry, nullptr))
        fields[label] = value;
    return fields;
}

// "Web File Properties" names a file as the list and the disk do: the address's escapes decoded.
TEST(WebFileProperties, TheNameIsTheFilesOwnNotTheAddresssEscapedForm)
{
    const std::string name = "\xc3\xa9t\xc3\xa9 photo.png";
    WebEntry entry = entryAt("http://127.0.0.1:8080/album/%C3%A9t%C3%A9%20photo.png", 6, false);
    EXPECT_EQ(shownFile(entry)["Name"], name);
    entry.done = 1;
    entry.localPath = "/downloads/127.0.0.1/" + name;
    EXPECT_EQ(shownFile(entry)["Name"], name);
    EXPECT_EQ(shownFile(entry)["File Path"], entry.localPath);
}

// "Web Downloader" keeps its two lists above its buttons and each button's text whole, in a small
// font and in a large one, at the window's first size and at a narrow one.
TEST(WebDownloader, ButtonsShowTheirWholeTextBelowTheListsAtEverySize)
{
    static int argc = 1;
    static char name[] = "web_dialogs_test";
    static char* argv[] = { name, nullptr };
    if (QApplication::instance() == nullptr)
        new QApplication(argc, argv);
    for (const int pointSize : { 8, 20 }) {
        for (const QSize size : { QSize(360, 300), QSize(120, 200) }) {
            WebDownloaderDlg dialog(nullptr);
            QFont font = dialog.font();
            font.setPointSize(pointSize);
            dialog.setFont(font);
            dialog.resize(size);
            dialog.show();
            SCOPED_TRACE(testing::Message()
                << "font " << pointSize << " pt, size " << size.width() << "x" << size.height());
            for (QPushButton* button : { dialog.startButton(), dialog.hideButton() }) {
                const QFontMetrics metrics(button->font());
                EXPECT_GT(button->width(), metrics.horizontalAdvance(button->text()))
                    << button->text().toStdString();
                EXPECT_GE(button->height(), metrics.height());
                EXPECT_LE(button->geometry().right(), dialog.width());
                EXPECT_GE(button->y(), dialog.downloadedList()->geometry().bottom());
            }
            EXPECT_LT(dialog.startButton()->geometry().right(), dialog.hideButton()->x());
            EXPECT_LT(dialog.waitingList()->geometry().bottom(), dialog.downloadedList()->y());
        }
    }
}

} // namespace
} // namespace quarn
