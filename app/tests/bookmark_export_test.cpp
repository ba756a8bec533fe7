// Capturing bookmarks and writing them out for browsers, as a user does it: "Add Bookmark from
// Clipboard" takes the web address a browser put on the clipboard (a Mozilla URL with its title,
// a URL list) and refuses anything that is not a web page; "Export Favorites, As Netscape
// Bookmarks" and "As Explorer Favorites" with their dialogs then write both bookmarks.
#include "app/tests/journey_support.h"

#include "catalogue/capture_store.h"
#include "shell/exchange/exchange_commands.h"
#include "shell/exchange/exchange_dialogs.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QMimeData>
#include <QRadioButton>
#include <QUrl>

#include <fstream>

namespace quarn {
namespace {

using namespace quarn::testing;

// Runs during static initialisation, so Google Test knows the environment before the first test
// starts. Google Test takes ownership of the object; it must not be deleted here.
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// Reads in binary mode so that carriage returns arrive unchanged, which the search for the end of
// a URL below relies on. A file that cannot be opened gives an empty string, and the checks on its
// content then fail.
std::string textOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Address and title are parted by one line feed. The caller passes the result to the clipboard,
// which takes ownership of it.
QMimeData* mozUrl(const QString& address, const QString& title)
{
    auto* data = new QMimeData;
    const QString text = address + QLatin1Char('\n') + title;
    // The format carries UTF-16, which is how QString holds its text, so the units are copied as
    // they lie in memory. The size is in bytes: an address of 10 units, the line feed and a title
    // of 5 make 16 units, hence 32 bytes.
    data->setData(QStringLiteral("text/x-moz-url"),
        QByteArray(reinterpret_cast<const char*>(text.utf16()), static_cast<qsizetype>(text.size() * 2)));
    return data;
}

// This form has no room for a title, so a bookmark taken from it has just its address to go by.
QMimeData* uriList(const QString& address)
{
    auto* data = new QMimeData;
    data->setUrls({ QUrl(address) });
    return data;
}

// Presses the real button instead of calling accept(), so that whatever the dialog has connected
// to OK runs as well. The dialog must have a button box with an OK button.
void clickOk(QDialog* dialog)
{
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
}

TEST(BookmarkExportJourney, BookmarksTakenFromTheClipboardAreWrittenForBrowsers)
{
    StartedProgram program;
    ScriptedPanePrompts panePrompts;
    Volume* volume = program.volume();
    // The cast reaches the list of recorded messages behind the prompts interface; with other
    // prompts installed it gives null and the test stops.
    auto* prompts = dynamic_cast<ScriptedPrompts*>(&program.app().prompts());
    ASSERT_NE(prompts, nullptr);
    QAction* fromClipboard = menuAction(program.frame(), res::kBookmarkFromClipboard);
    ASSERT_NE(fromClipboard, nullptr);
    ASSERT_TRUE(fromClipboard->isEnabled());

    // Two web pages from the clipboard, one of them twice; a local file is no web page.
    const std::string gallery = "https://www.example.org/gallery/";
    const std::string news = "http://news.example.net/today";
    QGuiApplication::clipboard()->setMimeData(
        mozUrl(QString::fromStdString(gallery), QStringLiteral("Gallery & more")));
    fromClipboard->trigger();
    QGuiApplication::clipboard()->setMimeData(uriList(QString::fromStdString(news)));
    fromClipboard->trigger();
    // The clipboard still holds the news address, so this run must report an update and leave two
    // bookmarks, the number both exports report later.
    fromClipboard->trigger();
    QGuiApplication::clipboard()->setMimeData(uriList(QStringLiteral("file:///etc/passwd")));
    fromClipboard->trigger();
    EXPECT_EQ(prompts->messages,
        (std::vector<std::string> { "Adding web site \"" + gallery + "\"\n\rto Bookmarks category in volume.",
            "Adding web site \"" + news + "\"\n\rto Bookmarks category in volume.",
            "Updating web site \"" + news + "\"\n\rto Bookmarks category in volume.",
            ExchangeCommands::kNoClipboardAddress }));
    // Looks in the volume itself, since a message alone would not prove that a bookmark was stored
    // or that the local file was kept out.
    EXPECT_NE(CaptureStore::findBookmark(*volume, gallery), CaptureStore::kNoBookmark);
    EXPECT_NE(CaptureStore::findBookmark(*volume, news), CaptureStore::kNoBookmark);
    EXPECT_EQ(CaptureStore::findBookmark(*volume, "file:///etc/passwd"), CaptureStore::kNoBookmark);
    // Emptied so that the next comparison sees the export's message alone.
    prompts->messages.clear();

    // As a Netscape bookmark file.
    const fs::path home = std::getenv("HOME");
    const fs::path file = home / "export" / "bookmarks.htm";
    QAction* netscape = menuAction(program.frame(), res::kExportNetscapeBookmarks);
    ASSERT_NE(netscape, nullptr);
    ASSERT_TRUE(netscape->isEnabled());
    // Has to be in place before the command is triggered, because the modal dialog holds trigger()
    // until something closes it.
    WhenModal<ExportNetscapeDlg> netscapeDialog([&](ExportNetscapeDlg* dialog) {
        dialog->pathEdit()->setText(QString::fromStdString(file.string()));
        clickOk(dialog);
    });
    netscape->trigger();
    ASSERT_TRUE(netscapeDialog.done());
    EXPECT_EQ(
        prompts->messages, std::vector<std::string> { "Exported 2 bookmarks to '" + file.string() + "'." });
    const std::string html = textOf(file);
    // The title's ampersand must be written as an HTML entity. The news page came without a title,
    // so the check after this one looks for its address alone.
    EXPECT_NE(html.find("<DT><A HREF=\"" + gallery + "\">Gallery &amp; more</A>"), std::string::npos) << html;
    EXPECT_NE(html.find("HREF=\"" + news + "\""), std::string::npos) << html;
    prompts->messages.clear();

    // As a folder of favourites: one shortcut per bookmark.
    const fs::path favourites = home / "Favs";
    QAction* explorer = menuAction(program.frame(), res::kExportExplorerFavorites);
    ASSERT_NE(explorer, nullptr);
    ASSERT_TRUE(explorer->isEnabled());
    WhenModal<ExportIEFavoritesDlg> favouritesDialog([&](ExportIEFavoritesDlg* dialog) {
        EXPECT_TRUE(dialog->replaceButton()->isChecked());
        dialog->folderEdit()->setText(QString::fromStdString(favourites.string()));
        clickOk(dialog);
    });
    explorer->trigger();
    ASSERT_TRUE(favouritesDialog.done());
    EXPECT_EQ(prompts->messages,
        std::vector<std::string> { "Exported 2 bookmarks to '" + favourites.string() + "'." });
    // A set, because directory iteration has no fixed order.
    std::set<std::string> urls;
    for (const auto& entry : fs::recursive_directory_iterator(favourites))
        if (entry.path().extension() == ".url") {
            const std::string text = textOf(entry.path());
            const size_t at = text.find("URL=");
            if (at != std::string::npos)
                urls.insert(text.substr(at + 4, text.find('\r', at) - at - 4));
        }
    EXPECT_EQ(urls, (std::set<std::string> { gallery, news }));
}

} // namespace
} // namespace quarn
