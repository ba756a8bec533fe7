// The "Web" tab as a user drives it: an address typed into the address box and sent with Enter,
// an address picked from the box's history, the toolbar's scan of a new address and its Scan Web
// Site drop-down (scan alone, download alone), the properties of the scanned site's root, and the
// web file list's downloads, resets and the failures of a server that stops mid-download. The sites
// are served by nginx on 127.0.0.1; what the program kept is read from its files after it ended.
#include "app/tests/user/user_session.h"
#include "app/tests/user/wizard_user_steps.h"

#include "platform/registry.h"
#include "resources/resource_ids.h"
#include "shell/fileview/thumbnail_view.h"
#include "testing/temp_folder.h"
#include "web/ui/scan_tab.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace quarn::user {
namespace {

// The shared private nginx of the web tests: its port and its document folder.
struct Peer {
    int port = 0;
    fs::path html;
};

Peer sharedPeer()
{
    Peer peer;
    const char* env = std::getenv("QUARN_TEST_PEERS");
    if (env == nullptr)
        return peer;
    const QStringList parts = QString::fromLocal8Bit(env).split(QLatin1Char(','));
    if (parts.size() >= 5) {
        peer.port = parts[0].toInt();
        peer.html = parts[4].toStdString();
    }
    return peer;
}

std::string bytesOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void readableByAll(const fs::path& path)
{
    fs::permissions(path,
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read
            | (fs::is_directory(path) ? fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec
                                      : fs::perms::none));
}

// A 24-bit BMP picture of a pattern that the seed varies.
std::string bmpBytes(int width, int height, uint32_t seed)
{
    const uint32_t rowBytes = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    const uint32_t pixelBytes = rowBytes * static_cast<uint32_t>(height);
    std::string bytes(54 + pixelBytes, '\0');
    const auto put = [&](size_t at, uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes[at + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put(2, 54 + pixelBytes, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, static_cast<uint32_t>(width), 4);
    put(22, static_cast<uint32_t>(height), 4);
    put(26, 1, 2);
    put(28, 24, 2);
    put(34, pixelBytes, 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 3; ++x)
            bytes[54 + static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x)]
                = static_cast<char>((static_cast<uint32_t>(x * 7 + y * 13) + seed * 37) & 0xff);
    return bytes;
}

// A small site in a folder of an nginx document folder: pages and BMP pictures.
class Site {
public:
    Site(const fs::path& html, int port, const std::string& folder)
        : folder_(folder)
        , root_(html / folder)
        , base_("http://127.0.0.1:" + std::to_string(port) + "/" + folder + "/")
    {
        fs::create_directories(root_);
        readableByAll(root_);
    }
    ~Site()
    {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    Site(const Site&) = delete;
    Site& operator=(const Site&) = delete;

    void page(const std::string& name, const std::string& body) const
    {
        write(name, "<html><body>" + body + "</body></html>");
    }
    // A picture of the given size; its bytes.
    std::string picture(const std::string& name, int width, int height, uint32_t seed)
    {
        std::string bytes = bmpBytes(width, height, seed);
        write(name, bytes);
        pictures_[name] = bytes;
        return bytes;
    }
    void write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(root_ / name, std::ios::binary) << bytes;
        readableByAll(root_ / name);
    }
    std::string address(const std::string& name) const { return base_ + name; }
    const std::string& folder() const { return folder_; }
    const std::map<std::string, std::string>& pictures() const { return pictures_; }

private:
    std::string folder_;
    fs::path root_;
    std::string base_;
    std::map<std::string, std::string> pictures_;
};

int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// An nginx of the test's own, which the test may stop and start again.
class OwnServer {
public:
    OwnServer()
    {
        char pattern[] = "/tmp/quarn-user-nginx-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        folder_ = pattern;
        test::removeAtEnd(folder_);
        readableByAll(folder_);
        port_ = freePort();
    }
    ~OwnServer()
    {
        stop();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    OwnServer(const OwnServer&) = delete;
    OwnServer& operator=(const OwnServer&) = delete;

    bool start() const
    {
        const std::string command = std::string(QUARN_SOURCE_DIR) + "/scripts/nginx-start.sh '"
            + (folder_ / "nginx").string() + "' " + std::to_string(port_) + " >/dev/null 2>&1";
        return !folder_.empty() && std::system(command.c_str()) == 0;
    }
    void stop() const
    {
        if (folder_.empty())
            return;
        const std::string command
            = std::string(QUARN_SOURCE_DIR) + "/scripts/nginx-stop.sh '" + (folder_ / "nginx").string() + "'";
        (void)std::system(command.c_str());
    }
    fs::path html() const { return folder_ / "nginx" / "html"; }
    int port() const { return port_; }

private:
    fs::path folder_;
    int port_ = 0;
};

// The files below a folder whose names begin with a stem ("a" for a.bmp, a2.bmp, ...).
std::set<std::string> filesNamed(const fs::path& folder, const std::string& stem)
{
    std::set<std::string> names;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file() && it->path().filename().string().rfind(stem, 0) == 0)
            names.insert(it->path().filename().string());
    return names;
}

// Where a downloaded file lies below the program's data folder; empty when nowhere.
fs::path downloadedFile(const fs::path& folder, const std::string& name)
{
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file() && it->path().filename() == name)
            return it->path();
    return {};
}

class WebTabUser : public ::testing::Test {
protected:
    void SetUp() override
    {
        peer_ = sharedPeer();
        if (peer_.port == 0)
            GTEST_SKIP() << "no test peers";
    }

    void startProgram()
    {
        user_.markSetUp();
        ASSERT_TRUE(user_.start());
        ASSERT_TRUE(user_.waitForWindow(QStringLiteral("default.vol"), 60s));
        openWebTab();
    }

    void openWebTab()
    {
        const std::optional<Element> tab = user_.waitFor(
            [](const Element& e) {
                return e.kind == QLatin1String("tab") && e.text.trimmed() == QLatin1String("Web");
            },
            "the Web tab");
        ASSERT_TRUE(tab);
        user_.click(*tab);
        ASSERT_TRUE(user_.waitFor(
            [](const Element& e) { return e.name == QLatin1String("ScanTab"); }, "the web page"));
    }

    // A widget of the web page itself, by its class.
    static const Element* pageChild(const Screen& screen, const QString& className)
    {
        const Element* page
            = screen.find([](const Element& e) { return e.name == QLatin1String("ScanTab"); });
        if (page == nullptr)
            return nullptr;
        return screen.find([&](const Element& e) {
            return e.kind == QLatin1String("widget") && e.parent == page->id && e.is(className);
        });
    }

    // Types an address into the address box (replacing what it holds).
    void typeAddress(const std::string& address)
    {
        const std::optional<Screen> screen = user_.waitUntil(
            [](const Screen& s) { return pageChild(s, QStringLiteral("QComboBox")) != nullptr; },
            "the address box");
        ASSERT_TRUE(screen);
        const Element box = *pageChild(*screen, QStringLiteral("QComboBox"));
        // The edit part, left of the drop-down arrow.
        user_.click(QPoint(box.rect.left() + box.rect.width() / 3, box.rect.center().y()));
        user_.press(QStringLiteral("ctrl+a"));
        user_.type(QString::fromStdString(address));
    }

    // Answers the "Scan" dialog with "scan only".
    bool scanOnly()
    {
        const std::optional<Element> dialog = user_.waitFor(
            [](const Element& e) {
                return e.kind == QLatin1String("window") && e.text == QLatin1String("Scan");
            },
            "the Scan dialog");
        if (!dialog)
            return false;
        return user_.clickButton(QStringLiteral("Scan"), QStringLiteral("OK"));
    }

    // Waits until the site tree shows the site's folder with the sub-folder that the scan found
    // in it, and no work runs.
    bool waitForScanOf(const std::string& folder)
    {
        return user_
            .waitUntil(
                [&](const Screen& s) {
                    const Element* tree = pageChild(s, QStringLiteral("QTreeWidget"));
                    if (tree == nullptr || !tree->enabled)
                        return false;
                    return s.find([&](const Element& e) {
                        return e.kind == QLatin1String("item") && e.parent == tree->id
                            && e.text == QString::fromStdString(folder) && e.hasChildren;
                    }) != nullptr;
                },
                "the scan of " + folder + " to end", 60s)
            .has_value();
    }

    // The rows of the web file list (File, Size, State, Type, URL): name -> (size, state).
    static std::map<QString, std::pair<QString, QString>> listRows(const Screen& screen)
    {
        std::map<QString, std::pair<QString, QString>> rows;
        for (const Element* item : screen.all([](const Element& e) {
                 return e.kind == QLatin1String("item") && e.columns.size() == 4
                     && e.columns[3].startsWith(QLatin1String("http://"));
             }))
            rows[item->text] = { item->columns[0], item->columns[1] };
        return rows;
    }

    // A pop-up command of the web list, opened on the row.
    bool listCommand(const QString& rowName, int command)
    {
        const std::optional<Element> row = user_.waitFor(
            [&](const Element& e) {
                return e.kind == QLatin1String("item") && e.text == rowName && e.columns.size() == 4
                    && e.enabled;
            },
            "the row " + rowName.toStdString());
        if (!row)
            return false;
        user_.rightClick(*row);
        return clickMenuEntry(command);
    }

    bool clickMenuEntry(int command)
    {
        const std::optional<Element> entry = user_.waitFor(
            [&](const Element& e) {
                return e.kind == QLatin1String("action") && e.data == command && e.enabled;
            },
            "the menu entry " + std::to_string(command));
        if (!entry)
            return false;
        user_.click(*entry);
        return true;
    }

    // An item of the site tree, by its text.
    std::optional<Element> treeItem(const std::string& text)
    {
        std::optional<Element> found;
        user_.waitUntil(
            [&](const Screen& s) {
                const Element* tree = pageChild(s, QStringLiteral("QTreeWidget"));
                const Element* item = tree == nullptr ? nullptr : s.find([&](const Element& e) {
                    return e.kind == QLatin1String("item") && e.parent == tree->id
                        && e.text == QString::fromStdString(text);
                });
                if (item != nullptr)
                    found = *item;
                return item != nullptr;
            },
            "the site tree's " + text);
        return found;
    }

    // Marks every node of the site tree, so that the web list lists every file found.
    bool markAllTree(const std::string& folder)
    {
        const std::optional<Element> item = treeItem(folder);
        if (!item)
            return false;
        user_.rightClick(*item);
        return clickMenuEntry(ScanTab::kCmdMarkAllTree);
    }

    // Sites scanned in an earlier session: the address history, newest first; and settings of
    // the web scan (by name) the user made then.
    void writeHistory(
        const std::vector<std::string>& addresses, const std::map<std::string, int>& numbers = {})
    {
        Registry store(user_.configFolder() / "quarn" / Registry::fileName(RegistryRoot::CurrentUser));
        Profile profile(store);
        for (size_t i = 0; i < addresses.size(); ++i)
            ASSERT_TRUE(
                profile.WriteProfileString("Settings", "WebScanURL0" + std::to_string(i), addresses[i]));
        for (const auto& [name, value] : numbers)
            ASSERT_TRUE(profile.WriteProfileInt("Settings", name, value));
        ASSERT_EQ(store.flush(), RegistryStatus::Ok);
    }

    // An entry of the Scan Web Site button's drop-down ("Scan", "Download"), by its command id.
    bool scanDropDown(int entry)
    {
        const std::optional<Element> button = user_.waitFor(
            [](const Element& e) {
                return e.kind == QLatin1String("widget") && e.data == ScanTab::kCmdScanWebSite && e.enabled
                    && !e.arrow.isEmpty();
            },
            "the drop-down arrow of Scan Web Site");
        if (!button)
            return false;
        user_.click(button->arrow.center());
        return clickMenuEntry(entry);
    }

    // The Scan Web Site button's "Download", answered with "download selected only".
    bool downloadSelectedOnly()
    {
        if (!scanDropDown(res::kWebDownloadOnly) || !user_.waitForWindow(QStringLiteral("Downloading")))
            return false;
        const std::optional<Element> selected = user_.waitFor(
            [](const Element& e) { return e.text == QLatin1String("download selected only"); },
            "download selected only");
        if (!selected)
            return false;
        user_.click(*selected);
        return user_.clickButton(QStringLiteral("Downloading"), QStringLiteral("OK"));
    }

    // The Scan Web Site button's "Download", answered with "download all (apply filter)".
    bool downloadAllFiltered()
    {
        if (!scanDropDown(res::kWebDownloadOnly) || !user_.waitForWindow(QStringLiteral("Downloading")))
            return false;
        const std::optional<Element> all = user_.waitFor(
            [](const Element& e) { return e.text == QLatin1String("download all (apply filter)"); },
            "download all (apply filter)");
        if (!all)
            return false;
        user_.click(*all);
        return user_.clickButton(QStringLiteral("Downloading"), QStringLiteral("OK"));
    }

    // The page's line that tells failures, and the one that tells the work going on.
    static const Element* failureLine(const Screen& s)
    {
        return s.find([](const Element& e) { return e.name == QLatin1String("WebFailureLine"); });
    }
    static const Element* activityLine(const Screen& s)
    {
        return s.find([](const Element& e) { return e.name == QLatin1String("WebActivityLine"); });
    }
    // Waits until the failure line says something holding the part; the screen then.
    std::optional<Screen> waitForFailure(const QString& part, std::chrono::milliseconds timeout = 60s)
    {
        return user_.waitUntil(
            [&](const Screen& s) {
                const Element* line = failureLine(s);
                return line != nullptr && line->text.contains(part);
            },
            "the failure line to say " + part.toStdString(), timeout);
    }

    // Every picture of the site shows as downloaded in the web list.
    std::optional<Screen> waitForAllDownloaded(const Site& site, std::chrono::milliseconds timeout = 90s)
    {
        return user_.waitUntil(
            [&](const Screen& s) {
                const auto rows = listRows(s);
                return std::all_of(site.pictures().begin(), site.pictures().end(), [&](const auto& picture) {
                    const auto row = rows.find(QString::fromStdString(picture.first));
                    return row != rows.end() && row->second.second == QLatin1String("downloaded");
                });
            },
            "every picture downloaded", timeout);
    }

    // The items at the top of the site tree.
    static std::vector<const Element*> treeRoots(const Screen& s)
    {
        const Element* tree = pageChild(s, QStringLiteral("QTreeWidget"));
        if (tree == nullptr)
            return {};
        return s.all([&](const Element& e) {
            return e.kind == QLatin1String("item") && e.parent == tree->id && e.depth == 0;
        });
    }

    // "Properties" of a site tree item: its fields.
    std::map<QString, QString> treeItemProperties(const Element& item)
    {
        user_.click(item);
        user_.rightClick(item);
        if (!clickMenuEntry(ScanTab::kCmdTreeProperties))
            return {};
        std::map<QString, QString> fields = user_.formFields(QStringLiteral("Web Tree Properties"), 6);
        if (!user_.clickButton(QStringLiteral("Web Tree Properties"), QStringLiteral("OK")))
            return {};
        user_.waitUntil(
            [](const Screen& s) { return s.window(QStringLiteral("Web Tree Properties")) == nullptr; },
            "the properties to close");
        return fields;
    }

    // Waits until no work runs and the site tree shows the item.
    bool waitForIdleTreeWith(const std::string& text)
    {
        return user_
            .waitUntil(
                [&](const Screen& s) {
                    const Element* tree = pageChild(s, QStringLiteral("QTreeWidget"));
                    return tree != nullptr && tree->enabled && s.find([&](const Element& e) {
                        return e.kind == QLatin1String("item") && e.parent == tree->id
                            && e.text == QString::fromStdString(text);
                    }) != nullptr;
                },
                "the site tree at rest with " + text, 60s)
            .has_value();
    }

    // A site of the history, fetched again from its folder in the site tree ("Scan Item") with
    // every node marked, until the web list shows its pictures and the work has ended.
    bool scanItemFromHistory(const Site& site)
    {
        if (!markAllTree(site.folder()))
            return false;
        const std::optional<Element> item = treeItem(site.folder());
        if (!item)
            return false;
        user_.rightClick(*item);
        if (!clickMenuEntry(ScanTab::kCmdScanItem))
            return false;
        return user_
            .waitUntil(
                [&](const Screen& s) {
                    const Element* tree = pageChild(s, QStringLiteral("QTreeWidget"));
                    const auto rows = listRows(s);
                    return tree != nullptr && tree->enabled
                        && std::all_of(
                            site.pictures().begin(), site.pictures().end(), [&](const auto& picture) {
                                return rows.count(QString::fromStdString(picture.first)) > 0;
                            });
                },
                "the pictures of " + site.folder() + " listed", 60s)
            .has_value();
    }

    void exitProgram()
    {
        ASSERT_TRUE(user_.chooseMenu(
            { QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kAppExit) }));
        EXPECT_EQ(user_.waitForExit(), 0);
    }

    Peer peer_;
    UserSession user_;
};

TEST_F(WebTabUser, EnterInTheAddressBoxScansTheSiteAndKeepsTheAddressInTheHistory)
{
    Site first(peer_.html, peer_.port, "enter-main-" + std::to_string(getpid()));
    first.page("index.html", "<a href=\"gallery/one.html\">one</a>");
    fs::create_directories(peer_.html / first.folder() / "gallery");
    readableByAll(peer_.html / first.folder() / "gallery");
    first.page("gallery/one.html", "<img src=\"a.bmp\">");
    first.picture("gallery/a.bmp", 20, 10, 1);
    Site second(peer_.html, peer_.port, "enter-keypad-" + std::to_string(getpid()));
    second.page("index.html", "<a href=\"album/two.html\">two</a>");
    fs::create_directories(peer_.html / second.folder() / "album");
    readableByAll(peer_.html / second.folder() / "album");
    second.page("album/two.html", "<img src=\"b.bmp\">");
    startProgram();

    // The main keyboard's Enter, then the keypad's: each starts its scan.
    typeAddress(first.address("index.html"));
    user_.press(QStringLiteral("Return"));
    ASSERT_TRUE(scanOnly());
    ASSERT_TRUE(waitForScanOf(first.folder()));

    typeAddress(second.address("index.html"));
    user_.press(QStringLiteral("KP_Enter"));
    ASSERT_TRUE(scanOnly());
    ASSERT_TRUE(waitForScanOf(second.folder()));

    exitProgram();
    // Both addresses joined the history, the newest first.
    EXPECT_EQ(user_.setting("Settings", "WebScanURL00"), second.address("index.html"));
    EXPECT_EQ(user_.setting("Settings", "WebScanURL01"), first.address("index.html"));
}

TEST_F(WebTabUser, AnAddressPickedFromTheHistoryIsScannedAndScanTakesANewAddressAfterAScan)
{
    Site picked(peer_.html, peer_.port, "history-" + std::to_string(getpid()));
    picked.page("index.html", "<a href=\"shelf/one.html\">one</a>");
    fs::create_directories(peer_.html / picked.folder() / "shelf");
    readableByAll(peer_.html / picked.folder() / "shelf");
    picked.page("shelf/one.html", "<img src=\"a.bmp\">");
    Site other(peer_.html, peer_.port, "history-other-" + std::to_string(getpid()));
    other.page("index.html", "nothing here");
    Site next(peer_.html, peer_.port, "typed-next-" + std::to_string(getpid()));
    next.page("index.html", "<a href=\"cellar/two.html\">two</a>");
    fs::create_directories(peer_.html / next.folder() / "cellar");
    readableByAll(peer_.html / next.folder() / "cellar");
    next.page("cellar/two.html", "<img src=\"b.bmp\">");
    writeHistory({ other.address("index.html"), picked.address("index.html") });
    startProgram();

    // The drop-down of the address box, and the older site picked from it.
    std::optional<Screen> screen = user_.waitUntil(
        [](const Screen& s) { return pageChild(s, QStringLiteral("QComboBox")) != nullptr; },
        "the address box");
    ASSERT_TRUE(screen);
    const Element box = *pageChild(*screen, QStringLiteral("QComboBox"));
    user_.click(QPoint(box.rect.right() - 6, box.rect.center().y()));
    const std::optional<Element> entry = user_.waitFor(
        [&](const Element& e) {
            return e.kind == QLatin1String("item")
                && e.text == QString::fromStdString(picked.address("index.html"));
        },
        "the history entry");
    ASSERT_TRUE(entry);
    user_.click(*entry);
    ASSERT_TRUE(scanOnly());
    ASSERT_TRUE(waitForScanOf(picked.folder()));

    // A new address in the box after that scan: the toolbar's Scan scans it.
    typeAddress(next.address("index.html"));
    const std::optional<Element> scan = user_.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("widget") && e.data == ScanTab::kCmdScanWebSite && e.enabled;
        },
        "the toolbar's Scan Web Site");
    ASSERT_TRUE(scan);
    user_.click(*scan);
    ASSERT_TRUE(scanOnly());
    ASSERT_TRUE(waitForScanOf(next.folder()));
    exitProgram();
}

TEST_F(WebTabUser, DownloadedFilesShowTheirSizeAndAResetDeletesThemAndADownloadReplacesThem)
{
    Site site(peer_.html, peer_.port, "downloads-" + std::to_string(getpid()));
    site.page("index.html", "<img src=\"alpha.bmp\"><img src=\"beta.bmp\"><img src=\"gamma.bmp\">");
    site.picture("alpha.bmp", 40, 30, 1);
    site.picture("beta.bmp", 60, 30, 2);
    site.picture("gamma.bmp", 80, 30, 3);
    writeHistory({ site.address("index.html") });
    startProgram();
    ASSERT_TRUE(scanItemFromHistory(site));

    const auto allDownloaded = [&](const Screen& s) {
        const auto rows = listRows(s);
        for (const auto& [name, bytes] : site.pictures()) {
            const auto row = rows.find(QString::fromStdString(name));
            if (row == rows.end() || row->second.second != QLatin1String("downloaded"))
                return false;
        }
        return true;
    };
    ASSERT_TRUE(listCommand(QStringLiteral("alpha.bmp"), ThumbnailView::kWebDownloadAll));
    std::optional<Screen> shown = user_.waitUntil(allDownloaded, "every picture downloaded", 60s);
    ASSERT_TRUE(shown);
    // Each row shows the size of the file it made.
    for (const auto& [name, bytes] : site.pictures())
        EXPECT_EQ(listRows(*shown)[QString::fromStdString(name)].first, QString::number(bytes.size()))
            << name;
    const fs::path alpha = downloadedFile(user_.dataFolder(), "alpha.bmp");
    ASSERT_FALSE(alpha.empty());
    const fs::path folder = alpha.parent_path();

    // Reset all: the files go; downloaded again, each is there once, under its own name.
    ASSERT_TRUE(listCommand(QStringLiteral("alpha.bmp"), ThumbnailView::kWebResetAllDownloads));
    ASSERT_TRUE(user_.answer(
        QStringLiteral("Confirm reset and deletion of all listed files"), QStringLiteral("Yes")));
    ASSERT_TRUE(user_.waitUntil(
        [&](const Screen& s) {
            return listRows(s)[QStringLiteral("alpha.bmp")].second == QLatin1String("-");
        },
        "the rows reset"));
    EXPECT_TRUE(filesNamed(folder, "alpha").empty());
    ASSERT_TRUE(listCommand(QStringLiteral("alpha.bmp"), ThumbnailView::kWebDownloadAll));
    ASSERT_TRUE(user_.waitUntil(allDownloaded, "every picture downloaded again", 60s));
    for (const auto& [name, bytes] : site.pictures()) {
        const std::string stem = name.substr(0, name.find('.'));
        EXPECT_EQ(filesNamed(folder, stem), std::set<std::string> { name });
        EXPECT_EQ(bytesOf(folder / name), bytes) << name;
    }

    // "Reset Download" on one row (the right click selects it) deletes its file, as its question
    // says.
    ASSERT_TRUE(listCommand(QStringLiteral("beta.bmp"), ThumbnailView::kWebResetDownload));
    ASSERT_TRUE(
        user_.answer(QStringLiteral("Confirm reset and deletion of selected file"), QStringLiteral("Yes")));
    ASSERT_TRUE(user_.waitUntil(
        [&](const Screen& s) { return listRows(s)[QStringLiteral("beta.bmp")].second == QLatin1String("-"); },
        "the row reset"));
    EXPECT_FALSE(fs::exists(folder / "beta.bmp"));
    EXPECT_TRUE(fs::exists(folder / "alpha.bmp"));
    exitProgram();

    const VolumeContents volume = readVolume(user_.defaultVolume());
    ASSERT_TRUE(volume.opened);
    std::multiset<std::string> catalogued;
    for (const VolumeContents::File& file : volume.files)
        if (!file.address.empty())
            catalogued.insert(file.address);
    EXPECT_EQ(
        catalogued, (std::multiset<std::string> { site.address("alpha.bmp"), site.address("gamma.bmp") }));
}

TEST_F(WebTabUser, AServerThatStopsMidDownloadLeavesFailedRowsThatSayWhyAndAreFetchedAgain)
{
    OwnServer server;
    ASSERT_TRUE(server.start());
    // Paths below /slow- are sent at 100 KB/s: the larger pictures are still on their way
    // when the server stops.
    Site site(server.html(), server.port(), "slow-" + std::to_string(getpid()));
    std::string body;
    const int widths[] = { 20, 30, 40, 600, 610, 620, 630, 640 };
    for (int i = 0; i < 8; ++i) {
        const std::string name = "pic" + std::to_string(i) + ".bmp";
        site.picture(name, widths[i], widths[i] > 100 ? 200 : 10, static_cast<uint32_t>(i + 1));
        body += "<img src=\"" + name + "\">";
    }
    site.page("index.html", body);
    writeHistory({ site.address("index.html") });
    startProgram();
    ASSERT_TRUE(scanItemFromHistory(site));
    ASSERT_TRUE(listCommand(QStringLiteral("pic0.bmp"), ThumbnailView::kWebDownloadAll));
    ASSERT_TRUE(user_.waitUntil(
        [](const Screen& s) {
            return listRows(s)[QStringLiteral("pic0.bmp")].second == QLatin1String("downloaded");
        },
        "the first picture", 60s));
    server.stop();

    // The end of the run says how many failed and why.
    const std::optional<QString> told
        = user_.answer(QStringLiteral("could not be downloaded"), QStringLiteral("OK"), 90s);
    ASSERT_TRUE(told);
    const std::optional<Screen> after = user_.waitUntil(
        [](const Screen& s) {
            return pageChild(s, QStringLiteral("QTreeWidget")) != nullptr
                && pageChild(s, QStringLiteral("QTreeWidget"))->enabled;
        },
        "the run to end");
    ASSERT_TRUE(after);
    int failed = 0;
    for (const auto& [name, row] : listRows(*after)) {
        if (!name.startsWith(QStringLiteral("pic")))
            continue;
        const fs::path file = downloadedFile(user_.dataFolder(), name.toStdString());
        if (row.second == QLatin1String("downloaded")) {
            EXPECT_EQ(bytesOf(file), site.pictures().at(name.toStdString())) << name.toStdString();
        } else {
            ++failed;
            EXPECT_EQ(row.second, QStringLiteral("failed")) << name.toStdString();
            EXPECT_TRUE(file.empty()) << name.toStdString();
        }
    }
    EXPECT_GT(failed, 0);
    EXPECT_TRUE(told->contains(QString::number(failed) + QStringLiteral(" files could not be downloaded")))
        << told->toStdString();
    EXPECT_TRUE(told->contains(QString::fromStdString(site.address("pic7.bmp").substr(0, 20))))
        << told->toStdString();

    // With the server back, the failed rows are fetched again.
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(listCommand(QStringLiteral("pic0.bmp"), ThumbnailView::kWebDownloadAll));
    ASSERT_TRUE(user_.waitUntil(
        [&](const Screen& s) {
            const auto rows = listRows(s);
            return std::all_of(site.pictures().begin(), site.pictures().end(), [&](const auto& picture) {
                const auto row = rows.find(QString::fromStdString(picture.first));
                return row != rows.end() && row->second.second == QLatin1String("downloaded");
            });
        },
        "every picture downloaded", 90s));
    for (const auto& [name, bytes] : site.pictures())
        EXPECT_EQ(bytesOf(downloadedFile(user_.dataFolder(), name)), bytes) << name;
    exitProgram();
}

// A private tinyproxy of the test's own that asks for no login, and its log of requests.
class OwnProxy {
public:
    OwnProxy()
    {
        char pattern[] = "/tmp/quarn-user-proxy-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        folder_ = pattern;
        test::removeAtEnd(folder_);
        readableByAll(folder_);
        port_ = freePort();
        const std::string command = std::string(QUARN_SOURCE_DIR) + "/scripts/tinyproxy-start.sh '"
            + folder_.string() + "' " + std::to_string(port_) + " - - >/dev/null 2>&1";
        started_ = std::system(command.c_str()) == 0;
    }
    ~OwnProxy()
    {
        if (!folder_.empty()) {
            (void)std::system(
                (std::string(QUARN_SOURCE_DIR) + "/scripts/tinyproxy-stop.sh '" + folder_.string() + "'")
                    .c_str());
            std::error_code ignored;
            fs::remove_all(folder_, ignored);
        }
    }
    OwnProxy(const OwnProxy&) = delete;
    OwnProxy& operator=(const OwnProxy&) = delete;

    bool started() const { return started_; }
    int port() const { return port_; }
    std::string log() const { return bytesOf(folder_ / "tinyproxy.log"); }

private:
    fs::path folder_;
    int port_ = 0;
    bool started_ = false;
};

// The proxy chosen in the first start's setup wizard carries every request of a scan and of the
// downloads that follow, as the proxy's own log shows; the download folder chosen there receives
// the downloads in the same run.
TEST_F(WebTabUser, TheProxyAndTheFolderChosenInTheSetupWizardCarryTheScanAndTheDownloads)
{
    OwnProxy proxy;
    ASSERT_TRUE(proxy.started());
    Site site(peer_.html, peer_.port, "proxied-" + std::to_string(getpid()));
    site.page("index.html", "<img src=\"near.bmp\"><img src=\"far.bmp\">");
    site.picture("near.bmp", 20, 10, 1);
    site.picture("far.bmp", 30, 10, 2);

    const QString wizard = kWizardTitle;
    const auto onPage = onWizardPage;
    const auto next = [&](const QString& heading) { wizardNext(user_, heading); };
    const auto typeInto = [&](int index, const QString& text) {
        const std::optional<Screen> page = user_.waitUntil(
            [&](const Screen& s) {
                const Element* window = s.window(wizard);
                return window != nullptr
                    && s.all([&](const Element& e) {
                            return e.is(QStringLiteral("QLineEdit")) && e.window == window->id && e.enabled
                                && e.visible.width() > 0;
                        }).size()
                    == 2;
            },
            "the proxy's fields");
        ASSERT_TRUE(page);
        const Element* window = page->window(wizard);
        const auto edits = page->all([&](const Element& e) {
            return e.is(QStringLiteral("QLineEdit")) && e.window == window->id && e.enabled
                && e.visible.width() > 0;
        });
        const Element edit = *edits[static_cast<size_t>(index)];
        user_.click(edit);
        user_.press(QStringLiteral("ctrl+a"));
        user_.type(text);
        ASSERT_TRUE(user_.waitFor(
            [&](const Element& e) { return e.id == edit.id && e.text == text; }, "the typed text"));
    };
    ASSERT_TRUE(user_.start());
    ASSERT_TRUE(user_.waitForWindow(wizard, 60s));
    ASSERT_TRUE(user_.waitUntil(
        [&](const Screen& s) { return onPage(s, QStringLiteral("Welcome to the Quarn Setup Wizard")); },
        "the welcome page"));
    user_.press(QStringLiteral("Return"));
    ASSERT_TRUE(user_.waitUntil(
        [&](const Screen& s) { return onPage(s, QStringLiteral("Volume Settings")); }, "the volume page"));
    // A download folder of the user's own choosing, not there yet: the wizard makes it.
    const fs::path chosenRoot = user_.home() / "Chosen downloads";
    typeInto(1, QString::fromStdString(chosenRoot.string()));
    next(QStringLiteral("Security Settings"));
    next(QStringLiteral("News Settings"));
    next(QStringLiteral("Web Settings"));
    // The radio's own mark, at its left end (a click beside its text does not reach it).
    const std::optional<Element> useProxy = user_.waitFor(
        [](const Element& e) {
            return e.is(QStringLiteral("QRadioButton")) && e.text == QLatin1String("Use a Proxy Server");
        },
        "Use a Proxy Server");
    ASSERT_TRUE(useProxy);
    user_.click(QPoint(useProxy->rect.left() + 8, useProxy->rect.center().y()));
    typeInto(0, QStringLiteral("127.0.0.1"));
    typeInto(1, QString::number(proxy.port()));
    next(QStringLiteral("Congratulations!"));
    const std::optional<Element> save = user_.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QCheckBox"))
                && e.text == QLatin1String("To save your settings and continue, click here!");
        },
        "the box that saves the settings");
    ASSERT_TRUE(save);
    user_.click(QPoint(save->rect.left() + 8, save->rect.center().y()));
    ASSERT_TRUE(user_.clickButton(wizard, QStringLiteral("Finish")));
    ASSERT_TRUE(
        user_.waitUntil([&](const Screen& s) { return s.window(wizard) == nullptr; }, "the wizard to close"));

    openWebTab();
    typeAddress(site.address("index.html"));
    user_.press(QStringLiteral("Return"));
    ASSERT_TRUE(scanOnly());
    // The scan's end, then every node ticked so that the list shows the pictures.
    ASSERT_TRUE(user_.waitUntil(
        [&](const Screen& s) {
            const Element* tree = pageChild(s, QStringLiteral("QTreeWidget"));
            return tree != nullptr && tree->enabled && s.find([&](const Element& e) {
                return e.kind == QLatin1String("item") && e.parent == tree->id
                    && e.text == QString::fromStdString(site.folder());
            }) != nullptr;
        },
        "the scan to end", 60s))
        << proxy.log();
    ASSERT_TRUE(markAllTree(site.folder()));
    ASSERT_TRUE(listCommand(QStringLiteral("near.bmp"), ThumbnailView::kWebDownloadAll));
    ASSERT_TRUE(user_.waitUntil(
        [&](const Screen& s) {
            const auto rows = listRows(s);
            return rows.count(QStringLiteral("far.bmp")) > 0
                && rows.at(QStringLiteral("far.bmp")).second == QLatin1String("downloaded")
                && rows.at(QStringLiteral("near.bmp")).second == QLatin1String("downloaded");
        },
        "both pictures downloaded", 60s));
    exitProgram();
    const std::string log = proxy.log();
    for (const char* name : { "index.html", "near.bmp", "far.bmp" })
        EXPECT_NE(log.find("GET " + site.address(name)), std::string::npos)
            << name << " did not go through the proxy; its log:\n"
            << log;

    // The pictures went below the folder chosen in the wizard at once (not only after the next
    // start), and none into the folder that was the default before.
    const auto foundBelow = [](const fs::path& folder, const std::string& name) {
        std::error_code error;
        for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error))
            if (it->path().filename() == name)
                return true;
        return false;
    };
    for (const char* name : { "near.bmp", "far.bmp" }) {
        EXPECT_TRUE(foundBelow(chosenRoot / "Web", name)) << name << " is not below " << chosenRoot / "Web";
        EXPECT_FALSE(foundBelow(user_.dataFolder() / "Downloads", name))
            << name << " went into the default download folder";
    }
}

// Pictures whose names hold blanks and accents show those names in the web list as they are
// saved on disk, and the catalogue keeps the page each came from and its host with its port.
TEST_F(WebTabUser, WebFilesShowTheirNamesAsOnDiskAndKeepTheirPageAndTheirHostWithItsPort)
{
    Site site(peer_.html, peer_.port, "names-" + std::to_string(getpid()));
    const std::string spaced = "my picture 1.bmp";
    const std::string accented = "caf\xc3\xa9 au lait.bmp";
    site.page("index.html", "<img src=\"my%20picture%201.bmp\"><img src=\"caf%C3%A9%20au%20lait.bmp\">");
    site.picture(spaced, 20, 10, 1);
    site.picture(accented, 30, 10, 2);
    writeHistory({ site.address("index.html") });
    startProgram();
    ASSERT_TRUE(scanItemFromHistory(site));
    ASSERT_TRUE(listCommand(QString::fromStdString(spaced), ThumbnailView::kWebDownloadAll));
    ASSERT_TRUE(user_.waitUntil(
        [&](const Screen& s) {
            const auto rows = listRows(s);
            return std::all_of(site.pictures().begin(), site.pictures().end(), [&](const auto& picture) {
                const auto row = rows.find(QString::fromStdString(picture.first));
                return row != rows.end() && row->second.second == QLatin1String("downloaded");
            });
        },
        "both pictures downloaded under their names", 60s));
    exitProgram();
    for (const auto& [name, bytes] : site.pictures())
        EXPECT_EQ(bytesOf(downloadedFile(user_.dataFolder(), name)), bytes) << name;
    const VolumeContents volume = readVolume(user_.defaultVolume());
    ASSERT_TRUE(volume.opened);
    int found = 0;
    for (const VolumeContents::File& file : volume.files) {
        if (file.address.find(site.folder()) == std::string::npos
            || file.address.find(".bmp") == std::string::npos)
            continue;
        ++found;
        // The page that listed it: the site's folder as it was scanned, which nginx serves
        // from its index.html.
        EXPECT_EQ(file.page.rfind(site.address("").substr(0, site.address("").size() - 1), 0), 0u)
            << file.name << ": " << file.page;
        EXPECT_EQ(file.host, "http://127.0.0.1:" + std::to_string(peer_.port) + "/") << file.name;
    }
    EXPECT_EQ(found, 2);
}

// After a deep scan the site root that stayed ticked lists every picture the scan found, in every
// folder below it, without being ticked again.
TEST_F(WebTabUser, ATickedSiteRootListsEveryPictureADeepScanFinds)
{
    Site site(peer_.html, peer_.port, "deep-" + std::to_string(getpid()));
    std::string index;
    int pictures = 0;
    for (const char* shelf : { "one", "two", "three" }) {
        fs::create_directories(peer_.html / site.folder() / shelf / "inner");
        readableByAll(peer_.html / site.folder() / shelf);
        readableByAll(peer_.html / site.folder() / shelf / "inner");
        index += "<a href=\"" + std::string(shelf) + "/page.html\">" + shelf + "</a>";
        std::string page = "<a href=\"inner/page.html\">inner</a>";
        std::string inner;
        for (int i = 0; i < 4; ++i) {
            const std::string name = std::string(shelf) + std::to_string(i) + ".bmp";
            site.picture(std::string(shelf) + "/" + name, 8, 8, static_cast<uint32_t>(++pictures));
            page += "<img src=\"" + name + "\">";
            const std::string deeper = std::string(shelf) + "_in" + std::to_string(i) + ".bmp";
            site.picture(std::string(shelf) + "/inner/" + deeper, 8, 8, static_cast<uint32_t>(++pictures));
            inner += "<img src=\"" + deeper + "\">";
        }
        site.page(std::string(shelf) + "/page.html", page);
        site.page(std::string(shelf) + "/inner/page.html", inner);
    }
    site.page("index.html", index);
    writeHistory({ site.address("index.html") });
    startProgram();
    // The site root from the history, ticked with its subtree, then scanned afresh.
    ASSERT_TRUE(markAllTree(site.folder()));
    typeAddress(site.address("index.html"));
    user_.press(QStringLiteral("Return"));
    ASSERT_TRUE(scanOnly());
    const std::optional<Screen> listed = user_.waitUntil(
        [&](const Screen& s) {
            const Element* tree = pageChild(s, QStringLiteral("QTreeWidget"));
            int bmp = 0;
            for (const auto& [name, row] : listRows(s))
                bmp += name.endsWith(QLatin1String(".bmp")) ? 1 : 0;
            return tree != nullptr && tree->enabled && bmp == pictures;
        },
        "every one of the " + std::to_string(pictures) + " pictures listed", 60s);
    ASSERT_TRUE(listed);
    // Each row's type: the pictures as pictures, the pages as pages, and the site's folders as
    // the addresses they are, never as "other".
    user_.keepScreen("deep-scan-list");
    std::set<QString> folders;
    for (const Element* item : listed->all([](const Element& e) {
             return e.kind == QLatin1String("item") && e.columns.size() == 4
                 && e.columns[3].startsWith(QLatin1String("http://"));
         })) {
        const QString& name = item->text;
        const std::string type = item->columns[2].toStdString();
        SCOPED_TRACE(name.toStdString() + " at " + item->columns[3].toStdString());
        if (name.endsWith(QLatin1String(".bmp")))
            EXPECT_EQ(type, "DIB");
        else if (name.endsWith(QLatin1String(".html")))
            EXPECT_EQ(type, "HTML");
        else
            EXPECT_EQ(type, "URL");
        if (!name.contains(QLatin1Char('.')))
            folders.insert(name);
    }
    for (const char* folder : { "one", "two", "three", "inner" })
        EXPECT_EQ(folders.count(QString::fromLatin1(folder)), 1u) << folder << " has no row of its own";
    exitProgram();
}

// The Scan Web Site button's drop-down: "Scan" scans the address alone (also after a scan, when the
// button itself would download), "Download" downloads alone; and "Properties" of the scanned
// site's root says what it is and that it was scanned.
TEST_F(WebTabUser, TheScanButtonsDropDownScansOrDownloadsAloneAndTheScannedRootSaysSo)
{
    Site site(peer_.html, peer_.port, "dropdown-" + std::to_string(getpid()));
    site.page("index.html", "<a href=\"shelf/one.html\">one</a>");
    fs::create_directories(peer_.html / site.folder() / "shelf");
    readableByAll(peer_.html / site.folder() / "shelf");
    site.page("shelf/one.html", "<img src=\"drop1.bmp\"><img src=\"drop2.bmp\">");
    site.picture("shelf/drop1.bmp", 30, 20, 4);
    site.picture("shelf/drop2.bmp", 50, 20, 5);
    startProgram();
    typeAddress(site.address("index.html"));

    ASSERT_TRUE(scanDropDown(res::kWebScanOnly));
    ASSERT_TRUE(scanOnly());
    ASSERT_TRUE(waitForScanOf(site.folder()));
    // After a scan the button would download; its "Scan" entry scans again.
    ASSERT_TRUE(scanDropDown(res::kWebScanOnly));
    ASSERT_TRUE(scanOnly());
    ASSERT_TRUE(waitForScanOf(site.folder()));

    // The root of the site's folder tree: the site itself, its top folder, scanned.
    std::optional<Element> root;
    ASSERT_TRUE(user_.waitUntil(
        [&](const Screen& s) {
            const std::vector<const Element*> roots = treeRoots(s);
            if (!roots.empty())
                root = *roots.front();
            return !roots.empty();
        },
        "the root of the site tree"));
    std::map<QString, QString> fields = treeItemProperties(*root);
    ASSERT_EQ(fields.size(), 6u);
    const std::string address = site.address("");
    EXPECT_EQ(fields[QStringLiteral("URL")].toStdString(),
        address.substr(0, address.find('/', address.find("//") + 2) + 1));
    EXPECT_EQ(fields[QStringLiteral("Directory")].toStdString(), "Yes");
    EXPECT_EQ(fields[QStringLiteral("Scanned")].toStdString(), "Yes");
    EXPECT_EQ(fields[QStringLiteral("Page URL")].toStdString(), "none");

    // "Download": the download alone, of the files marked in the list (a scan alone learns no
    // sizes, which the filters of "download all" ask for).
    ASSERT_TRUE(markAllTree(site.folder()));
    ASSERT_TRUE(listCommand(QStringLiteral("drop1.bmp"), ThumbnailView::kWebMarkAllFiles));
    ASSERT_TRUE(downloadSelectedOnly());
    ASSERT_TRUE(user_.waitUntil(
        [&](const Screen&) {
            return filesNamed(user_.dataFolder(), "drop")
                == std::set<std::string> { "drop1.bmp", "drop2.bmp" };
        },
        "both pictures downloaded", 60s));
    exitProgram();
    for (const auto& [name, bytes] : site.pictures())
        EXPECT_EQ(bytesOf(downloadedFile(user_.dataFolder(), fs::path(name).filename().string())), bytes)
            << name;
}

// "Web File Properties" of a downloaded picture whose name holds accents and a blank names it as
// the list and the disk do, not in the address's escaped form.
TEST_F(WebTabUser, WebFilePropertiesNameAFileAsTheListAndTheDiskDo)
{
    Site site(peer_.html, peer_.port, "props-" + std::to_string(getpid()));
    const std::string name = "\xc3\xa9t\xc3\xa9 photo.bmp";
    site.page("index.html", "<img src=\"%C3%A9t%C3%A9%20photo.bmp\">");
    site.picture(name, 20, 10, 6);
    writeHistory({ site.address("index.html") });
    startProgram();
    ASSERT_TRUE(scanItemFromHistory(site));
    const QString shown = QString::fromStdString(name);
    ASSERT_TRUE(listCommand(shown, ThumbnailView::kWebDownloadAll));
    ASSERT_TRUE(user_.waitUntil(
        [&](const Screen& s) {
            const auto rows = listRows(s);
            return rows.count(shown) > 0 && rows.at(shown).second == QLatin1String("downloaded");
        },
        "the picture downloaded", 60s));
    ASSERT_TRUE(listCommand(shown, ThumbnailView::kWebFileProperties));
    const std::map<QString, QString> fields = user_.formFields(QStringLiteral("Web File Properties"), 7);
    ASSERT_EQ(fields.size(), 7u);
    EXPECT_EQ(fields.at(QStringLiteral("Name")), shown);
    EXPECT_EQ(QString::fromStdString(
                  fs::path(fields.at(QStringLiteral("File Path")).toStdString()).filename().string()),
        shown);
    ASSERT_TRUE(user_.clickButton(QStringLiteral("Web File Properties"), QStringLiteral("OK")));
    exitProgram();
    EXPECT_FALSE(downloadedFile(user_.dataFolder(), name).empty());
}

// "Download", "download selected only", with no file marked says that none is marked and downloads
// nothing; the status bar does not say that files are downloading.
TEST_F(WebTabUser, DownloadingTheSelectedFilesWithNoneMarkedSaysSo)
{
    Site site(peer_.html, peer_.port, "unmarked-" + std::to_string(getpid()));
    site.page("index.html", "<img src=\"lonely.bmp\">");
    site.picture("lonely.bmp", 20, 10, 8);
    writeHistory({ site.address("index.html") });
    startProgram();
    ASSERT_TRUE(scanItemFromHistory(site));
    ASSERT_TRUE(downloadSelectedOnly());
    EXPECT_TRUE(
        user_.answer(QStringLiteral("No files have been marked for download."), QStringLiteral("OK")));
    user_.settle();
    EXPECT_EQ(user_.look().find(
                  [](const Element& e) { return e.text == QLatin1String("Downloading selected files ..."); }),
        nullptr)
        << "the status bar says that files are downloading";
    exitProgram();
    EXPECT_TRUE(downloadedFile(user_.dataFolder(), "lonely.bmp").empty());
}

// The web settings sheet, opened from the web toolbar: a proxy port it cannot use (above 65535,
// then 0) is refused with the reason, the sheet stays open and nothing is stored; the port mended,
// OK stores the proxy and closes the sheet.
TEST_F(WebTabUser, TheSettingsSheetRefusesAProxyPortItCannotUseAndStoresItOnceMended)
{
    writeHistory({}, { { "httpUseProxy", 0 }, { "httpProxyPort", 8080 } });
    startProgram();
    const QString sheet = QStringLiteral("WEB-Scan Settings");
    const std::optional<Element> settings = user_.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("widget") && e.data == ScanTab::kCmdSettings && e.enabled;
        },
        "the web toolbar's Settings");
    ASSERT_TRUE(settings);
    user_.click(*settings);
    ASSERT_TRUE(user_.waitForWindow(sheet));
    const std::optional<Element> network = user_.waitFor(
        [](const Element& e) { return e.kind == QLatin1String("tab") && e.text == QLatin1String("Network"); },
        "the Network tab");
    ASSERT_TRUE(network);
    user_.click(*network);
    const std::optional<Element> useProxy = user_.waitFor(
        [](const Element& e) {
            return e.is(QStringLiteral("QRadioButton")) && e.text == QLatin1String("Use a Proxy")
                && e.rect.width() > 0;
        },
        "Use a Proxy");
    ASSERT_TRUE(useProxy);
    user_.click(QPoint(useProxy->rect.left() + 8, useProxy->rect.center().y()));
    // The line edit beside a label of the sheet, once it takes typing.
    const auto typeBeside = [&](const QString& label, const QString& text) {
        const std::optional<Screen> screen = user_.waitUntil(
            [&](const Screen& s) {
                const Element* window = s.window(sheet);
                const Element* name
                    = window == nullptr ? nullptr : s.widget(QStringLiteral("QLabel"), label, window);
                return name != nullptr && s.find([&](const Element& e) {
                    return e.is(QStringLiteral("QLineEdit")) && e.window == window->id && e.enabled
                        && e.rect.left() > name->rect.right() && e.rect.top() <= name->rect.center().y()
                        && e.rect.bottom() >= name->rect.center().y();
                }) != nullptr;
            },
            "the field beside " + label.toStdString());
        ASSERT_TRUE(screen);
        const Element* window = screen->window(sheet);
        const Element* name = screen->widget(QStringLiteral("QLabel"), label, window);
        const Element edit = *screen->find([&](const Element& e) {
            return e.is(QStringLiteral("QLineEdit")) && e.window == window->id
                && e.rect.left() > name->rect.right() && e.rect.top() <= name->rect.center().y()
                && e.rect.bottom() >= name->rect.center().y();
        });
        user_.click(edit);
        user_.press(QStringLiteral("ctrl+a"));
        if (text.isEmpty())
            user_.press(QStringLiteral("BackSpace"));
        else
            user_.type(text);
        ASSERT_TRUE(user_.waitFor(
            [&](const Element& e) { return e.id == edit.id && e.text == text; }, "the typed text"));
    };
    typeBeside(QStringLiteral("Proxy server:"), QStringLiteral("127.0.0.1"));
    for (const QString& port : { QStringLiteral("70000"), QStringLiteral("0") }) {
        typeBeside(QStringLiteral("Proxy port:"), port);
        ASSERT_TRUE(user_.clickButton(sheet, QStringLiteral("OK")));
        EXPECT_TRUE(user_.answer(
            QStringLiteral("The proxy port must be a number from 1 to 65535."), QStringLiteral("OK")))
            << "port " << port.toStdString();
        ASSERT_TRUE(user_.waitForWindow(sheet)) << "the sheet closed on port " << port.toStdString();
    }
    typeBeside(QStringLiteral("Proxy port:"), QStringLiteral("3128"));
    ASSERT_TRUE(user_.clickButton(sheet, QStringLiteral("OK")));
    ASSERT_TRUE(
        user_.waitUntil([&](const Screen& s) { return s.window(sheet) == nullptr; }, "the sheet to close"));
    exitProgram();
    EXPECT_EQ(user_.settingNumber("Settings", "httpUseProxy"), 1);
    EXPECT_EQ(user_.setting("Settings", "httpProxyName"), "127.0.0.1");
    EXPECT_EQ(user_.settingNumber("Settings", "httpProxyPort"), 3128);
}

// Stopping a scan of a slow site says that the scan stopped and what this scan found so far (not
// what a scan before it found), and keeps saying so; the site tree keeps what was found.
TEST_F(WebTabUser, StoppingAScanSaysItStoppedAndWhatItFoundSoFar)
{
    // A quick site scanned whole first: a page with a dozen pictures.
    constexpr int kEarlierFiles = 12;
    Site earlier(peer_.html, peer_.port, "found-before-" + std::to_string(getpid()));
    std::string earlierIndex;
    for (int i = 0; i < kEarlierFiles; ++i) {
        earlierIndex += "<img src=\"old" + std::to_string(i) + ".bmp\">";
        earlier.picture("old" + std::to_string(i) + ".bmp", 20, 10, static_cast<uint32_t>(40 + i));
    }
    earlier.page("index.html", earlierIndex);
    // Below /slow- the server sends 100 KB a second: each page takes seconds.
    Site site(peer_.html, peer_.port, "slow-stop-" + std::to_string(getpid()));
    std::string index;
    const std::string padding(300 * 1024, 'x');
    for (int i = 0; i < 24; ++i) {
        const std::string page = "page" + std::to_string(i) + ".html";
        index += "<a href=\"" + page + "\">" + page + "</a>";
        site.page(page, "<img src=\"pic" + std::to_string(i) + ".bmp\"><p>" + padding + "</p>");
    }
    site.page("index.html", index);
    startProgram();
    typeAddress(earlier.address("index.html"));
    user_.press(QStringLiteral("Return"));
    ASSERT_TRUE(scanOnly());
    ASSERT_TRUE(waitForIdleTreeWith(earlier.folder()));
    ASSERT_TRUE(user_.waitUntil(
        [](const Screen& s) {
            const Element* stop = s.command(ScanTab::kCmdStopWebScan);
            return stop != nullptr && !stop->enabled;
        },
        "the quick scan to end", 60s));
    typeAddress(site.address("index.html"));
    user_.press(QStringLiteral("Return"));
    ASSERT_TRUE(scanOnly());
    // The scan under way, with something found.
    const std::optional<Element> stop = user_.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("widget") && e.data == ScanTab::kCmdStopWebScan && e.enabled;
        },
        "Stop Web Scan while the scan runs", 60s);
    ASSERT_TRUE(stop);
    // The start page scanned: the links it holds are in the tree under the site (a site alone is
    // there from the moment its first page is asked for).
    ASSERT_TRUE(user_.waitUntil(
        [](const Screen& s) {
            const Element* tree = pageChild(s, QStringLiteral("QTreeWidget"));
            return tree != nullptr && s.find([&](const Element& e) {
                return e.kind == QLatin1String("item") && e.parent == tree->id && e.depth >= 1;
            }) != nullptr;
        },
        "the start page's links in the tree", 60s));
    user_.click(*stop);
    const auto saysStopped = [](const Screen& s) {
        return s
            .all([](const Element& e) {
                return e.is(QStringLiteral("QLabel")) && e.text.startsWith(QLatin1String("Scan stopped."))
                    && e.text.contains(QLatin1String("found so far"));
            })
            .size();
    };
    const std::optional<Screen> stopped = user_.waitUntil(
        [&](const Screen& s) { return saysStopped(s) > 0; }, "the page to say that the scan stopped", 30s);
    ASSERT_TRUE(stopped);
    // The slow scan was stopped within seconds of its start page: it listed a picture or two,
    // never the quick site's dozen.
    const Element* said = stopped->find([](const Element& e) {
        return e.is(QStringLiteral("QLabel")) && e.text.startsWith(QLatin1String("Scan stopped."));
    });
    ASSERT_NE(said, nullptr);
    const QRegularExpressionMatch counts = QRegularExpression(
        QStringLiteral("^Scan stopped\\. (\\d+) pages? scanned and (\\d+) files? found so far\\.$"))
                                               .match(said->text);
    ASSERT_TRUE(counts.hasMatch()) << said->text.toStdString();
    EXPECT_GE(counts.captured(1).toInt(), 1) << said->text.toStdString();
    EXPECT_LT(counts.captured(2).toInt(), kEarlierFiles / 2)
        << "counts the earlier scan's files: " << said->text.toStdString();
    // Some seconds later (the page's activity line is rewritten every second while work runs) it
    // still says so, the work at rest and the site still in the tree.
    std::this_thread::sleep_for(3s);
    const Screen later = user_.look();
    EXPECT_GT(saysStopped(later), 0u) << "the stop is no longer told";
    const Element* stopNow = later.command(ScanTab::kCmdStopWebScan);
    EXPECT_TRUE(stopNow != nullptr && !stopNow->enabled);
    EXPECT_FALSE(treeRoots(later).empty());
    exitProgram();
}

// A site linked both by http and by https shows two roots in the site tree, told apart.
TEST_F(WebTabUser, TwoRootsOfOneSiteByHttpAndHttpsAreToldApart)
{
    Site site(peer_.html, peer_.port, "schemes-" + std::to_string(getpid()));
    const std::string secure
        = "https://127.0.0.1:" + std::to_string(peer_.port) + "/" + site.folder() + "/secure.bmp";
    site.page("index.html", "<img src=\"plain.bmp\"><img src=\"" + secure + "\">");
    site.picture("plain.bmp", 20, 10, 9);
    startProgram();
    typeAddress(site.address("index.html"));
    user_.press(QStringLiteral("Return"));
    ASSERT_TRUE(scanOnly());
    const std::optional<Screen> shown = user_.waitUntil(
        [&](const Screen& s) {
            const Element* tree = pageChild(s, QStringLiteral("QTreeWidget"));
            return tree != nullptr && tree->enabled && treeRoots(s).size() >= 2;
        },
        "both roots in the site tree", 60s);
    ASSERT_TRUE(shown);
    std::set<QString> labels;
    QString all;
    for (const Element* root : treeRoots(*shown)) {
        labels.insert(root->text);
        all += root->text + QStringLiteral(" | ");
    }
    EXPECT_EQ(labels.size(), treeRoots(*shown).size()) << "roots read alike: " << all.toStdString();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const QString& l) {
        return l.startsWith(QLatin1String("https:"));
    })) << all.toStdString();
    exitProgram();
}

// After a scan that follows no link (depth 1), "Web Tree Properties" says that the site and the
// folder whose page was fetched were scanned, and a folder nothing was fetched in was not, in the
// folder tree and in the link tree.
TEST_F(WebTabUser, ScannedSaysWhetherAnythingAtOrBelowWasFetchedInBothViews)
{
    Site site(peer_.html, peer_.port, "depth-" + std::to_string(getpid()));
    fs::create_directories(peer_.html / site.folder() / "shelf");
    readableByAll(peer_.html / site.folder() / "shelf");
    site.page("index.html", "<a href=\"shelf/page.html\">shelf</a><img src=\"near.bmp\">");
    site.page("shelf/page.html", "<img src=\"far.bmp\">");
    site.picture("near.bmp", 20, 10, 10);
    writeHistory({}, { { "httpScanDepth", 1 } });
    startProgram();
    typeAddress(site.address("index.html"));
    user_.press(QStringLiteral("Return"));
    ASSERT_TRUE(scanOnly());
    ASSERT_TRUE(waitForIdleTreeWith(site.folder()));
    // The folder tree ("Directories"), opened all the way down.
    std::optional<Element> root;
    ASSERT_TRUE(user_.waitUntil(
        [&](const Screen& s) {
            const std::vector<const Element*> roots = treeRoots(s);
            if (roots.size() == 1)
                root = *roots.front();
            return root.has_value();
        },
        "the site's root"));
    user_.rightClick(*root);
    ASSERT_TRUE(clickMenuEntry(ScanTab::kCmdExpandTree));
    ASSERT_TRUE(waitForIdleTreeWith("shelf"));
    std::map<QString, QString> fields = treeItemProperties(*root);
    EXPECT_EQ(fields[QStringLiteral("Directory")], QStringLiteral("Yes"));
    EXPECT_EQ(fields[QStringLiteral("Scanned")], QStringLiteral("Yes")) << "the site's root";
    const std::optional<Element> folder = treeItem(site.folder());
    ASSERT_TRUE(folder);
    fields = treeItemProperties(*folder);
    EXPECT_EQ(fields[QStringLiteral("Directory")], QStringLiteral("Yes"));
    EXPECT_EQ(fields[QStringLiteral("Scanned")], QStringLiteral("Yes")) << "the folder of the page scanned";
    const std::optional<Element> shelf = treeItem("shelf");
    ASSERT_TRUE(shelf);
    fields = treeItemProperties(*shelf);
    EXPECT_EQ(fields[QStringLiteral("Scanned")], QStringLiteral("No")) << "a folder nothing was fetched in";

    // The link tree ("Pages"): the page scanned, the page linked from it not.
    const std::optional<Element> pages = user_.waitFor(
        [](const Element& e) {
            return e.is(QStringLiteral("QRadioButton")) && e.text == QLatin1String("Pages");
        },
        "Pages");
    ASSERT_TRUE(pages);
    user_.click(QPoint(pages->rect.left() + 8, pages->rect.center().y()));
    const std::string start = site.address("index.html");
    ASSERT_TRUE(waitForIdleTreeWith(start.substr(start.find("//"))));
    const std::optional<Element> startPage = treeItem(start.substr(start.find("//")));
    ASSERT_TRUE(startPage);
    fields = treeItemProperties(*startPage);
    EXPECT_EQ(fields[QStringLiteral("Scanned")], QStringLiteral("Yes")) << "the page scanned";
    const std::optional<Element> linked = treeItem("page.html");
    ASSERT_TRUE(linked);
    fields = treeItemProperties(*linked);
    EXPECT_EQ(fields[QStringLiteral("Scanned")], QStringLiteral("No")) << "a page not fetched";
    exitProgram();
}

// How many times the server's own log says a path was asked for with GET.
int timesFetched(const std::string& log, const std::string& path)
{
    int times = 0;
    const std::string request = "\"GET " + path + " ";
    for (size_t at = log.find(request); at != std::string::npos; at = log.find(request, at + 1))
        ++times;
    return times;
}

// A site downloaded whole, then its tree deleted and the site scanned again, and scanned again after
// a restart: every file is found in the volume and shows as downloaded, with the size the volume
// holds; "Download All" fetches none of them again and says why. The server's own log shows each
// file fetched once; the download folder holds each file once (no numbered copies) and the volume
// each address once.
TEST_F(WebTabUser, ASiteScannedAgainIsNeverFetchedTwice)
{
    OwnServer server;
    ASSERT_TRUE(server.start());
    Site site(server.html(), server.port(), "again-" + std::to_string(getpid()));
    constexpr int kPictures = 40;
    const std::string accented = "\xc3\xa9t\xc3\xa9 photo.bmp";
    std::string body;
    for (int i = 0; i < kPictures; ++i) {
        const std::string name = i == 0 ? accented : "m" + std::to_string(i) + ".bmp";
        site.picture(name, 20 + i, 10, static_cast<uint32_t>(i + 1));
        body += "<img src=\"" + (i == 0 ? std::string("%C3%A9t%C3%A9%20photo.bmp") : name) + "\">";
    }
    site.page("index.html", body);
    writeHistory({ site.address("index.html") });
    startProgram();
    ASSERT_TRUE(scanItemFromHistory(site));
    ASSERT_TRUE(listCommand(QStringLiteral("m1.bmp"), ThumbnailView::kWebDownloadAll));
    ASSERT_TRUE(waitForAllDownloaded(site));
    // The activity line counts the files saved.
    EXPECT_TRUE(user_.waitUntil(
        [&](const Screen& s) {
            const Element* line = activityLine(s);
            return line != nullptr && line->text.startsWith(QStringLiteral("Files %1,").arg(kPictures));
        },
        "the files saved counted"));

    // Delete All, then the site typed and scanned again: its files are the volume's.
    const std::optional<Element> folder = treeItem(site.folder());
    ASSERT_TRUE(folder);
    user_.rightClick(*folder);
    ASSERT_TRUE(clickMenuEntry(ScanTab::kCmdDeleteAllTree));
    ASSERT_TRUE(user_.waitUntil([](const Screen& s) { return treeRoots(s).empty(); }, "the tree emptied"));
    typeAddress(site.address("index.html"));
    user_.press(QStringLiteral("Return"));
    ASSERT_TRUE(scanOnly());
    ASSERT_TRUE(waitForIdleTreeWith(site.folder()));
    ASSERT_TRUE(markAllTree(site.folder()));
    const std::optional<Screen> listed = waitForAllDownloaded(site, 60s);
    ASSERT_TRUE(listed) << "the files the volume holds are not shown as downloaded";
    for (const auto& [name, bytes] : site.pictures())
        EXPECT_EQ(listRows(*listed)[QString::fromStdString(name)].first, QString::number(bytes.size()))
            << name;
    ASSERT_TRUE(listCommand(QStringLiteral("m1.bmp"), ThumbnailView::kWebDownloadAll));
    std::optional<QString> told
        = user_.answer(QStringLiteral("No files available for download."), QStringLiteral("OK"));
    ASSERT_TRUE(told);
    EXPECT_TRUE(told->contains(QStringLiteral("%1 files left out: %1 in the volume already").arg(kPictures)))
        << told->toStdString();
    exitProgram();

    // After a restart, the site from the history scanned again: nothing is fetched.
    ASSERT_TRUE(user_.start());
    ASSERT_TRUE(user_.waitForWindow(QStringLiteral("default.vol"), 60s));
    openWebTab();
    ASSERT_TRUE(scanItemFromHistory(site));
    ASSERT_TRUE(waitForAllDownloaded(site, 60s));
    ASSERT_TRUE(listCommand(QStringLiteral("m1.bmp"), ThumbnailView::kWebDownloadAll));
    told = user_.answer(QStringLiteral("No files available for download."), QStringLiteral("OK"));
    ASSERT_TRUE(told);
    EXPECT_TRUE(told->contains(QStringLiteral("in the volume already"))) << told->toStdString();
    exitProgram();

    const std::string log = bytesOf(server.html().parent_path() / "logs" / "access.log");
    for (int i = 0; i < kPictures; ++i) {
        const std::string path = "/" + site.folder() + "/"
            + (i == 0 ? std::string("%C3%A9t%C3%A9%20photo.bmp") : "m" + std::to_string(i) + ".bmp");
        EXPECT_EQ(timesFetched(log, path), 1) << path;
    }
    std::multiset<std::string> onDisk;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(user_.dataFolder(), ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file() && it->path().extension() == ".bmp")
            onDisk.insert(it->path().filename().string());
    std::multiset<std::string> expected;
    for (const auto& [name, bytes] : site.pictures())
        expected.insert(name);
    EXPECT_EQ(onDisk, expected) << "a file is on disk twice, or missing";
    const VolumeContents volume = readVolume(user_.defaultVolume());
    ASSERT_TRUE(volume.opened);
    std::multiset<std::string> addresses;
    for (const VolumeContents::File& file : volume.files)
        if (file.address.find(site.folder()) != std::string::npos)
            addresses.insert(file.address);
    EXPECT_EQ(addresses.size(), static_cast<size_t>(kPictures));
    EXPECT_EQ(std::set<std::string>(addresses.begin(), addresses.end()).size(), addresses.size())
        << "an address is catalogued twice";
}

// The pictures of a site below a folder: name -> where each lies. Names that are not the site's
// (a numbered copy, a stray piece) are listed too.
std::multimap<std::string, fs::path> picturesOnDisk(const fs::path& folder, const std::string& stem)
{
    std::multimap<std::string, fs::path> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file() && it->path().filename().string().rfind(stem, 0) == 0)
            found.emplace(it->path().filename().string(), it->path());
    return found;
}

// While a site's files arrive, the page's activity line tells the rate at which they come as the
// user would measure it (the site's bytes over the time they took), and at the end counts the
// files saved: the server sends each file at 100 KB/s ("slow-") on each of the program's
// connections.
TEST_F(WebTabUser, TheActivityLineTellsTheRateAndTheFilesAsTheyCame)
{
    OwnServer server;
    ASSERT_TRUE(server.start());
    Site site(server.html(), server.port(), "slow-rate-" + std::to_string(getpid()));
    constexpr int kPictures = 12;
    std::string body;
    size_t total = 0;
    for (int i = 0; i < kPictures; ++i) {
        const std::string name = "r" + std::to_string(i) + "x.bmp";
        total += site.picture(name, 320 + i % 5, 240, static_cast<uint32_t>(i + 1)).size();
        body += "<img src=\"" + name + "\">";
    }
    site.page("index.html", body);
    writeHistory({ site.address("index.html") });
    startProgram();
    ASSERT_TRUE(scanItemFromHistory(site));
    ASSERT_TRUE(listCommand(QStringLiteral("r1x.bmp"), ThumbnailView::kWebDownloadAll));
    const auto started = std::chrono::steady_clock::now();
    const QRegularExpression rate(QStringLiteral("^Files (\\d+), bytes (\\d+), (\\d+) KB/s"));
    std::vector<int> rates;
    std::optional<std::chrono::steady_clock::time_point> ended;
    QString last;
    while (!ended && std::chrono::steady_clock::now() - started < 90s) {
        const Screen screen = user_.look();
        const Element* line = activityLine(screen);
        if (line != nullptr) {
            last = line->text;
            const QRegularExpressionMatch match = rate.match(line->text);
            if (match.hasMatch() && match.captured(1).toInt() == kPictures)
                ended = std::chrono::steady_clock::now();
            else if (match.hasMatch() && match.captured(2).toLongLong() > 0 && match.captured(3).toInt() > 0)
                rates.push_back(match.captured(3).toInt());
        }
        std::this_thread::sleep_for(250ms);
    }
    ASSERT_TRUE(ended) << "the files saved were never counted whole: " << last.toStdString();
    ASSERT_GE(rates.size(), 3u) << "the rate was never told while the files came";
    const double seconds = std::chrono::duration<double>(*ended - started).count();
    const double measured = static_cast<double>(total) / 1024 / seconds;
    std::sort(rates.begin(), rates.end());
    const double told = rates[rates.size() / 2];
    std::cout << "told " << told << " KB/s (median of " << rates.size() << "), measured " << measured
              << " KB/s over " << seconds << " s" << std::endl;
    EXPECT_GT(told, measured / 2) << "the rate told is far below the one measured";
    EXPECT_LT(told, measured * 2) << "the rate told is far above the one measured";
    EXPECT_EQ(filesNamed(user_.dataFolder(), "r").size(), static_cast<size_t>(kPictures));
    exitProgram();
}

// A download of a site killed (SIGKILL) at a moment drawn at random while its files arrive and are
// catalogued: the volume opens whole, every file it holds from the site lies on disk whole, and no
// piece of a file stands under a picture's name. Started again, the program finishes the download:
// each picture then lies on disk once, under its own name, catalogued once.
class WebTabUserKilled : public WebTabUser {
protected:
    // A site in the folder (its name begins with folderStem) of 36 BMP pictures of about
    // width x height, downloaded whole and killed at most `latest` after Download All.
    void killADownload(const std::string& folderStem, int width, int height, std::chrono::milliseconds latest)
    {
        OwnServer server;
        ASSERT_TRUE(server.start());
        Site site(server.html(), server.port(), folderStem + std::to_string(getpid()));
        constexpr int kPictures = 36;
        std::string body;
        for (int i = 0; i < kPictures; ++i) {
            const std::string name = "k" + std::to_string(i) + "x.bmp";
            site.picture(name, width + i % 7, height, static_cast<uint32_t>(i + 1));
            body += "<img src=\"" + name + "\">";
        }
        site.page("index.html", body);
        writeHistory({ site.address("index.html") });
        std::random_device entropy;
        std::mt19937 draw(entropy());
        const auto killAfter = std::chrono::milliseconds(
            std::uniform_int_distribution<int>(0, static_cast<int>(latest.count()))(draw));
        std::cout << "killed " << killAfter.count() << " ms after Download All" << std::endl;

        startProgram();
        ASSERT_TRUE(scanItemFromHistory(site));
        ASSERT_TRUE(listCommand(QStringLiteral("k1x.bmp"), ThumbnailView::kWebDownloadAll));
        std::this_thread::sleep_for(killAfter);
        user_.kill();

        // What the kill left, read from outside.
        const auto wholeAsServed = [&](const std::string& name, const fs::path& path) {
            const auto picture = site.pictures().find(name);
            return picture != site.pictures().end() && bytesOf(path) == picture->second;
        };
        VolumeContents volume = readVolume(user_.defaultVolume());
        ASSERT_TRUE(volume.opened) << "the volume does not open after the kill";
        size_t catalogued = 0;
        for (const VolumeContents::File& file : volume.files) {
            if (file.address.find(site.folder()) == std::string::npos)
                continue;
            ++catalogued;
            EXPECT_TRUE(wholeAsServed(fs::path(file.path).filename().string(), file.path)) << file.path;
        }
        const auto leftOnDisk = picturesOnDisk(user_.dataFolder(), "k");
        for (const auto& [name, path] : leftOnDisk)
            EXPECT_TRUE(wholeAsServed(name, path)) << "a piece or a copy under a name: " << path;
        std::cout << "after the kill: " << catalogued << " catalogued, " << leftOnDisk.size() << " on disk"
                  << std::endl;

        // Started again, the download is finished.
        // Killed while the volume was being saved, it says so at the start, and goes on with the
        // volume as it was before that save.
        ASSERT_TRUE(user_.start());
        const auto cutShort = [](const Screen& s) {
            return s.find([](const Element& e) { return e.text.contains(QLatin1String("was cut short")); })
                != nullptr;
        };
        const std::optional<Screen> started = user_.waitUntil(
            [&](const Screen& s) {
                return s.window(QStringLiteral("default.vol")) != nullptr || cutShort(s);
            },
            "the main window, or the cut save told", 60s);
        ASSERT_TRUE(started);
        const bool cutSave = cutShort(*started);
        if (cutSave) {
            std::cout << "the start told the save cut short" << std::endl;
            ASSERT_TRUE(user_.answer(QStringLiteral("was cut short"), QStringLiteral("OK")));
        }
        ASSERT_TRUE(user_.waitForWindow(QStringLiteral("default.vol"), 60s));
        openWebTab();
        ASSERT_TRUE(scanItemFromHistory(site));
        // When the volume holds every picture, Download All says that none is left to fetch; else
        // it fetches the rest. The download is over once every picture shows as downloaded, with
        // no work running, twice a second apart.
        if (!cutSave && catalogued == static_cast<size_t>(kPictures)) {
            ASSERT_TRUE(waitForAllDownloaded(site));
        }
        ASSERT_TRUE(listCommand(QStringLiteral("k1x.bmp"), ThumbnailView::kWebDownloadAll));
        const auto deadline = std::chrono::steady_clock::now() + 90s;
        int atRest = 0;
        bool noneLeft = false;
        while (atRest < 2 && std::chrono::steady_clock::now() < deadline) {
            const Screen s = user_.look();
            if (s.find([](const Element& e) {
                    return e.text.contains(QLatin1String("No files available for download."));
                })
                != nullptr) {
                ASSERT_TRUE(
                    user_.answer(QStringLiteral("No files available for download."), QStringLiteral("OK")));
                noneLeft = true;
                continue;
            }
            const Element* tree = pageChild(s, QStringLiteral("QTreeWidget"));
            const auto rows = listRows(s);
            const bool all
                = std::all_of(site.pictures().begin(), site.pictures().end(), [&](const auto& picture) {
                      const auto row = rows.find(QString::fromStdString(picture.first));
                      return row != rows.end() && row->second.second == QLatin1String("downloaded");
                  });
            atRest = tree != nullptr && tree->enabled && all ? atRest + 1 : 0;
            std::this_thread::sleep_for(atRest > 0 ? 1s : 200ms);
        }
        ASSERT_EQ(atRest, 2) << "the download started again did not end";
        if (!cutSave && catalogued == static_cast<size_t>(kPictures)) {
            EXPECT_TRUE(noneLeft) << "Download All of a site the volume holds whole did not say so";
        }
        exitProgram();

        volume = readVolume(user_.defaultVolume());
        ASSERT_TRUE(volume.opened);
        std::map<std::string, int> addresses;
        for (const VolumeContents::File& file : volume.files)
            if (file.address.find(site.folder()) != std::string::npos) {
                ++addresses[file.address];
                EXPECT_TRUE(wholeAsServed(fs::path(file.path).filename().string(), file.path)) << file.path;
            }
        EXPECT_EQ(addresses.size(), static_cast<size_t>(kPictures));
        for (const auto& [address, times] : addresses)
            EXPECT_EQ(times, 1) << address << " is catalogued more than once";
        std::map<std::string, int> names;
        for (const auto& [name, path] : picturesOnDisk(user_.dataFolder(), "k")) {
            ++names[name];
            EXPECT_TRUE(wholeAsServed(name, path)) << "a piece or a copy under a name: " << path;
        }
        EXPECT_EQ(names.size(), static_cast<size_t>(kPictures));
        for (const auto& [name, times] : names)
            EXPECT_EQ(times, 1) << name << " lies on disk more than once";
    }
};

// The server sends each file at 100 KB/s ("slow-"): the kill comes while files arrive one by one
// and each is catalogued as it comes.
TEST_F(WebTabUserKilled, ADownloadKilledWhileItsFilesArriveLeavesAWholeVolumeAndNoPieceUnderAName)
{
    killADownload("slow-killed-", 320, 240, 8000ms);
}

// The files arrive at once: the kill comes while they are catalogued in batches and the volume is
// saved.
TEST_F(WebTabUserKilled, ADownloadKilledWhileItsFilesAreCataloguedLeavesAWholeVolumeAndNoPieceUnderAName)
{
    killADownload("killed-", 1200, 900, 600ms);
}

// One picture linked from two places of a site (a/same.bmp and b/same.bmp, the same bytes):
// downloaded once and catalogued once, the second copy deleted. The site is then scanned again in
// a new session, with a new picture added meanwhile, and the program killed (SIGKILL) at a moment
// drawn at random while it scans, or while "Download All" fetches the new picture: the volume
// opens whole, every file it holds and every picture on disk is whole as served. Started again, the
// site's download ends with neither address of the repeated picture fetched again (nginx's log),
// the picture on disk once and catalogued once.
TEST_F(WebTabUserKilled, ARescanKilledAtAnyMomentNeverFetchesAPictureUnderTwoAddressesAgain)
{
    OwnServer server;
    ASSERT_TRUE(server.start());
    Site site(server.html(), server.port(), "dup-killed-" + std::to_string(getpid()));
    const fs::path root = server.html() / site.folder();
    for (const char* sub : { "a", "b" }) {
        fs::create_directories(root / sub);
        readableByAll(root / sub);
    }
    const std::string same = bmpBytes(64, 48, 77);
    site.write("a/same.bmp", same);
    site.write("b/same.bmp", same);
    std::string body = "<img src=\"a/same.bmp\"><img src=\"b/same.bmp\">";
    for (int i = 0; i < 6; ++i) {
        site.picture("k" + std::to_string(i) + "d.bmp", 300 + i, 200, static_cast<uint32_t>(i + 1));
        body += "<img src=\"k" + std::to_string(i) + "d.bmp\">";
    }
    site.page("index.html", body);
    writeHistory({ site.address("index.html") });
    const auto sameDownloaded = [&](const Screen& s) {
        const auto rows = listRows(s);
        const auto row = rows.find(QStringLiteral("same.bmp"));
        return row != rows.end() && row->second.second == QLatin1String("downloaded");
    };

    startProgram();
    ASSERT_TRUE(scanItemFromHistory(site));
    ASSERT_TRUE(listCommand(QStringLiteral("k1d.bmp"), ThumbnailView::kWebDownloadAll));
    ASSERT_TRUE(waitForAllDownloaded(site));
    ASSERT_TRUE(user_.waitUntil(sameDownloaded, "the repeated picture downloaded"));
    exitProgram();

    // A new picture on the site; the site scanned again and killed at a moment drawn at random.
    site.picture("knewd.bmp", 320, 240, 99);
    site.page("index.html", body + "<img src=\"knewd.bmp\">");
    std::random_device entropy;
    std::mt19937 draw(entropy());
    const int killAfterMs = std::uniform_int_distribution<int>(0, 4000)(draw);
    std::cout << "killed " << killAfterMs << " ms into the rescan" << std::endl;
    ASSERT_TRUE(user_.start());
    ASSERT_TRUE(user_.waitForWindow(QStringLiteral("default.vol"), 60s));
    openWebTab();
    ASSERT_TRUE(markAllTree(site.folder()));
    const std::optional<Element> item = treeItem(site.folder());
    ASSERT_TRUE(item);
    user_.rightClick(*item);
    ASSERT_TRUE(clickMenuEntry(ScanTab::kCmdScanItem));
    const auto clicked = std::chrono::steady_clock::now();
    if (killAfterMs >= 1500) {
        // Past the scan's first moments: "Download All" once it has listed the new picture.
        ASSERT_TRUE(user_.waitUntil(
            [](const Screen& s) { return listRows(s).count(QStringLiteral("knewd.bmp")) > 0; },
            "the new picture listed"));
        ASSERT_TRUE(listCommand(QStringLiteral("knewd.bmp"), ThumbnailView::kWebDownloadAll));
    }
    std::this_thread::sleep_until(clicked + std::chrono::milliseconds(killAfterMs));
    user_.kill();

    // What the kill left, read from outside.
    const auto wholeAsServed = [&](const fs::path& path) {
        const std::string bytes = bytesOf(path);
        if (path.filename().string().rfind("same", 0) == 0)
            return bytes == same;
        const auto picture = site.pictures().find(path.filename().string());
        return picture != site.pictures().end() && bytes == picture->second;
    };
    const auto checkMemory = [&] {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(user_.dataFolder(), ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->path().filename() != "web-same-files")
                continue;
            std::ifstream in(it->path());
            for (std::string line; std::getline(in, line);) {
                EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 2) << "a broken line: " << line;
            }
        }
    };
    VolumeContents volume = readVolume(user_.defaultVolume());
    ASSERT_TRUE(volume.opened) << "the volume does not open after the kill";
    for (const VolumeContents::File& file : volume.files) {
        if (file.address.find(site.folder()) != std::string::npos) {
            EXPECT_TRUE(wholeAsServed(file.path)) << file.path;
        }
    }
    for (const char* stem : { "k", "same" }) {
        for (const auto& [name, path] : picturesOnDisk(user_.dataFolder(), stem)) {
            EXPECT_TRUE(wholeAsServed(path)) << "a piece under a name: " << path;
        }
    }
    checkMemory();

    // Started again, the download is finished.
    ASSERT_TRUE(user_.start());
    const auto cutShort = [](const Screen& s) {
        return s.find([](const Element& e) { return e.text.contains(QLatin1String("was cut short")); })
            != nullptr;
    };
    const std::optional<Screen> started = user_.waitUntil(
        [&](const Screen& s) { return s.window(QStringLiteral("default.vol")) != nullptr || cutShort(s); },
        "the main window, or the cut save told", 60s);
    ASSERT_TRUE(started);
    if (cutShort(*started)) {
        ASSERT_TRUE(user_.answer(QStringLiteral("was cut short"), QStringLiteral("OK")));
    }
    ASSERT_TRUE(user_.waitForWindow(QStringLiteral("default.vol"), 60s));
    openWebTab();
    ASSERT_TRUE(scanItemFromHistory(site));
    ASSERT_TRUE(listCommand(QStringLiteral("k1d.bmp"), ThumbnailView::kWebDownloadAll));
    const std::optional<Screen> done = user_.waitUntil(
        [&](const Screen& s) {
            if (s.find([](const Element& e) {
                    return e.text.contains(QLatin1String("No files available for download."));
                })
                != nullptr)
                return true;
            const Element* tree = pageChild(s, QStringLiteral("QTreeWidget"));
            const auto rows = listRows(s);
            return tree != nullptr && tree->enabled && sameDownloaded(s)
                && std::all_of(site.pictures().begin(), site.pictures().end(), [&](const auto& picture) {
                       const auto row = rows.find(QString::fromStdString(picture.first));
                       return row != rows.end() && row->second.second == QLatin1String("downloaded");
                   });
        },
        "the download finished", 90s);
    ASSERT_TRUE(done);
    if (done->find([](const Element& e) {
            return e.text.contains(QLatin1String("No files available for download."));
        })
        != nullptr) {
        ASSERT_TRUE(user_.answer(QStringLiteral("No files available for download."), QStringLiteral("OK")));
    }
    ASSERT_TRUE(waitForAllDownloaded(site));
    exitProgram();

    const std::string log = bytesOf(server.html().parent_path() / "logs" / "access.log");
    for (const char* where : { "a", "b" })
        EXPECT_EQ(timesFetched(log, "/" + site.folder() + "/" + where + "/same.bmp"), 1)
            << where << "/same.bmp fetched again";
    volume = readVolume(user_.defaultVolume());
    ASSERT_TRUE(volume.opened);
    std::map<std::string, int> addresses;
    int sameRecords = 0;
    for (const VolumeContents::File& file : volume.files)
        if (file.address.find(site.folder()) != std::string::npos) {
            ++addresses[file.address];
            sameRecords += fs::path(file.path).filename().string().rfind("same", 0) == 0 ? 1 : 0;
            EXPECT_TRUE(wholeAsServed(file.path)) << file.path;
        }
    EXPECT_EQ(sameRecords, 1) << "the repeated picture is catalogued once";
    for (const auto& [address, times] : addresses)
        EXPECT_EQ(times, 1) << address << " is catalogued more than once";
    const auto sameOnDisk = picturesOnDisk(user_.dataFolder(), "same");
    EXPECT_EQ(sameOnDisk.size(), 1u) << "the repeated picture lies on disk once";
    checkMemory();
}

// A scan that lists three JPEGs whose sizes cannot be had (the server fails their size answer,
// sends one without a length, and one is empty): "download all (apply filter)" downloads none and
// says why, each file's row says it was left out, and the page's "Left out ..." opens the list of
// them with their reasons. "Download All" of the list (which ignores the filters) fetches what it
// can and names the one that failed in the same list.
TEST_F(WebTabUser, FilesADownloadLeavesOutAreToldWithTheirReasons)
{
    Site site(peer_.html, peer_.port, "leftout-" + std::to_string(getpid()));
    site.write("empty.jpg", "");
    const std::string failing = "error-500-" + site.folder() + ".jpg";
    const std::string lengthless = "lengthless-" + site.folder() + ".jpg";
    std::ofstream(peer_.html / lengthless, std::ios::binary) << bmpBytes(20, 10, 3);
    readableByAll(peer_.html / lengthless);
    site.page("index.html",
        "<img src=\"empty.jpg\"><img src=\"/" + failing + "\"><img src=\"/" + lengthless + "\">");
    // The scan asks the server for each file's size.
    writeHistory({}, { { "httpGetFileSize", 1 } });
    startProgram();
    typeAddress(site.address("index.html"));
    user_.press(QStringLiteral("Return"));
    ASSERT_TRUE(scanOnly());
    ASSERT_TRUE(waitForIdleTreeWith(site.folder()));
    ASSERT_TRUE(markAllTree(site.folder()));
    const QStringList jpegs = { QStringLiteral("empty.jpg"), QString::fromStdString(failing),
        QString::fromStdString(lengthless) };
    ASSERT_TRUE(user_.waitUntil(
        [&](const Screen& s) {
            const auto rows = listRows(s);
            return std::all_of(
                jpegs.begin(), jpegs.end(), [&](const QString& name) { return rows.count(name) > 0; });
        },
        "the three JPEGs listed"));

    ASSERT_TRUE(downloadAllFiltered());
    const std::optional<QString> told
        = user_.answer(QStringLiteral("No files available for download."), QStringLiteral("OK"));
    ASSERT_TRUE(told);
    for (const char* reason : { "3 files left out", "empty", "size unknown", "server error" })
        EXPECT_TRUE(told->contains(QLatin1String(reason))) << reason << " in: " << told->toStdString();
    const std::optional<Screen> page = user_.waitUntil(
        [&](const Screen& s) {
            const auto rows = listRows(s);
            return std::all_of(jpegs.begin(), jpegs.end(), [&](const QString& name) {
                return rows.count(name) > 0 && rows.at(name).second == QLatin1String("left out");
            });
        },
        "each row to say it was left out");
    ASSERT_TRUE(page);
    const Element* line = failureLine(*page);
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->text.startsWith(QLatin1String("3 files left out"))) << line->text.toStdString();
    EXPECT_EQ(line->tip, line->text) << "the whole line is its tooltip";

    // The list of the files left out, with their reasons.
    const auto openList = [&]() -> std::map<QString, QString> {
        const std::optional<Element> button = user_.waitFor(
            [](const Element& e) { return e.name == QLatin1String("WebLeftOut") && e.enabled; },
            "Left out ...");
        if (!button)
            return {};
        user_.click(*button);
        const std::optional<Element> window = user_.waitForWindow(QStringLiteral("Files Left Out"));
        if (!window)
            return {};
        std::map<QString, QString> reasons;
        user_.waitUntil(
            [&](const Screen& s) {
                reasons.clear();
                const Element* shown = s.window(QStringLiteral("Files Left Out"));
                for (const Element* item : s.all([&](const Element& e) {
                         return e.kind == QLatin1String("item") && shown != nullptr && e.window == shown->id
                             && e.columns.size() == 2;
                     }))
                    reasons[item->text] = item->columns[0];
                return !reasons.empty();
            },
            "the files left out listed");
        EXPECT_TRUE(user_.clickButton(QStringLiteral("Files Left Out"), QStringLiteral("Close")));
        return reasons;
    };
    std::map<QString, QString> reasons = openList();
    ASSERT_EQ(reasons.size(), 3u);
    EXPECT_EQ(
        reasons[QStringLiteral("empty.jpg")], QStringLiteral("empty: the server says it holds 0 bytes"));
    EXPECT_TRUE(reasons[QString::fromStdString(lengthless)].startsWith(QLatin1String("size unknown")));
    EXPECT_TRUE(reasons[QString::fromStdString(failing)].startsWith(QLatin1String("server error")));
    EXPECT_TRUE(reasons[QString::fromStdString(failing)].contains(QLatin1String("500"))
        || reasons[QString::fromStdString(failing)].contains(QLatin1String("Server Error")));

    // The list's "Download All" ignores the filters: the empty file and the one without a length
    // come; the failing one is told, in the end's message and in the list.
    ASSERT_TRUE(listCommand(QStringLiteral("empty.jpg"), ThumbnailView::kWebDownloadAll));
    ASSERT_TRUE(user_.answer(QStringLiteral("could not be downloaded"), QStringLiteral("OK"), 60s));
    reasons = openList();
    ASSERT_EQ(reasons.size(), 1u);
    EXPECT_TRUE(reasons.begin()->second.startsWith(QLatin1String("failed")))
        << reasons.begin()->second.toStdString();
    exitProgram();
    EXPECT_FALSE(downloadedFile(user_.dataFolder(), "empty.jpg").empty());
    EXPECT_FALSE(downloadedFile(user_.dataFolder(), lengthless).empty());
    EXPECT_TRUE(downloadedFile(user_.dataFolder(), failing).empty());
    fs::remove(peer_.html / lengthless);
}

// A server that answers the request by sending the start of a reply a byte at a time, then resets
// the connection: what no real server can be made to do. It counts the connections it took and
// notes when it reset the first one.
class DripThenReset {
public:
    DripThenReset()
    {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
            && ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length) == 0
            && ::listen(listen_, 16) == 0)
            port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~DripThenReset()
    {
        stop_ = true;
        ::shutdown(listen_, SHUT_RDWR);
        thread_.join();
        ::close(listen_);
    }
    DripThenReset(const DripThenReset&) = delete;
    DripThenReset& operator=(const DripThenReset&) = delete;

    int port() const { return port_; }
    int connections() const { return connections_; }
    std::optional<std::chrono::steady_clock::time_point> resetAt() const
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return resetAt_;
    }

private:
    void run()
    {
        while (!stop_) {
            pollfd wait { listen_, POLLIN, 0 };
            if (::poll(&wait, 1, 50) <= 0)
                continue;
            const int fd = ::accept(listen_, nullptr, nullptr);
            if (fd < 0)
                continue;
            ++connections_;
            std::string request;
            char buffer[1024];
            const auto readBy = std::chrono::steady_clock::now() + 5s;
            while (!stop_ && request.find("\r\n\r\n") == std::string::npos
                && std::chrono::steady_clock::now() < readBy) {
                pollfd in { fd, POLLIN, 0 };
                if (::poll(&in, 1, 50) <= 0)
                    continue;
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<size_t>(n));
            }
            const std::string start = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nX-Padding: dripping";
            for (size_t i = 0; i < start.size() && !stop_; ++i) {
                if (::send(fd, start.data() + i, 1, MSG_NOSIGNAL) != 1)
                    break;
                std::this_thread::sleep_for(50ms);
            }
            linger hard { 1, 0 };
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            ::close(fd);
            std::lock_guard<std::mutex> guard(mutex_);
            if (!resetAt_)
                resetAt_ = std::chrono::steady_clock::now();
        }
    }

    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_ { false };
    std::atomic<int> connections_ { 0 };
    mutable std::mutex mutex_;
    std::optional<std::chrono::steady_clock::time_point> resetAt_;
    std::thread thread_;
};

// A page whose server drips the start of a reply and then resets the connection: the page says
// at once that the server reset it, naming the page, and never asks for the page again on its
// own; the page's node gets no tick and is not "Scanned". A host that cannot be found is named so,
// and is not "Scanned" either. A picture whose size answer loops through redirects is named as a
// redirect loop; the failure line's whole text is its tooltip.
TEST_F(WebTabUser, ResetsUnknownHostsAndRedirectLoopsAreToldInWordsThatNameThem)
{
    DripThenReset relay;
    ASSERT_NE(relay.port(), 0);
    const std::string relayHost = "127.0.0.1:" + std::to_string(relay.port());
    const std::string dripping = "http://" + relayHost + "/drip/index.html";
    const std::string unknown = "http://no-such-host.invalid/index.html";
    // Both sites were scanned before: their roots are in the tree from the start. The scans ask
    // the server for each file's size.
    writeHistory({ dripping, unknown }, { { "httpGetFileSize", 1 } });
    startProgram();
    // The root of a host in the site tree, once the tree is at rest.
    const auto rootOf = [&](const std::string& host) {
        std::optional<Element> root;
        user_.waitUntil(
            [&](const Screen& s) {
                const Element* tree = pageChild(s, QStringLiteral("QTreeWidget"));
                if (tree == nullptr || !tree->enabled)
                    return false;
                for (const Element* each : treeRoots(s))
                    if (each->text.contains(QString::fromStdString(host)))
                        root = *each;
                return root.has_value();
            },
            "the root of " + host + " at rest", 60s);
        return root;
    };

    typeAddress(dripping);
    user_.press(QStringLiteral("Return"));
    ASSERT_TRUE(scanOnly());
    const std::optional<Screen> reset = waitForFailure(QStringLiteral("reset"));
    ASSERT_TRUE(reset);
    const auto seen = std::chrono::steady_clock::now();
    const Element* line = failureLine(*reset);
    EXPECT_TRUE(line->text.contains(QString::fromStdString(dripping))) << line->text.toStdString();
    EXPECT_TRUE(line->text.contains(QLatin1String("the server reset the connection")))
        << line->text.toStdString();
    EXPECT_EQ(line->tip, line->text);
    ASSERT_TRUE(relay.resetAt());
    std::printf("the reset was told %.0f ms after it (as the probe saw it)\n",
        std::chrono::duration<double, std::milli>(seen - *relay.resetAt()).count());
    // No request again without the user.
    std::this_thread::sleep_for(4s);
    EXPECT_EQ(relay.connections(), 1) << "the page was asked for again";
    std::optional<Element> root = rootOf(relayHost);
    ASSERT_TRUE(root);
    EXPECT_EQ(treeItemProperties(*root)[QStringLiteral("Scanned")], QStringLiteral("No"));

    // A host that cannot be found.
    typeAddress(unknown);
    user_.press(QStringLiteral("Return"));
    ASSERT_TRUE(scanOnly());
    ASSERT_TRUE(waitForFailure(QStringLiteral("host not found")));
    // The address the user typed: the client's own box says so too.
    EXPECT_TRUE(user_.answer(QStringLiteral("Cannot find host"), QStringLiteral("OK")));
    root = rootOf("no-such-host.invalid");
    ASSERT_TRUE(root);
    EXPECT_EQ(treeItemProperties(*root)[QStringLiteral("Scanned")], QStringLiteral("No"));

    // A picture whose size answer loops.
    Site site(peer_.html, peer_.port, "looping-" + std::to_string(getpid()));
    const std::string looping = "loop-" + site.folder() + ".jpg";
    site.page("index.html", "<img src=\"/" + looping + "\">");
    typeAddress(site.address("index.html"));
    user_.press(QStringLiteral("Return"));
    ASSERT_TRUE(scanOnly());
    const std::optional<Screen> loop = waitForFailure(QStringLiteral("redirect loop"));
    ASSERT_TRUE(loop);
    EXPECT_TRUE(failureLine(*loop)->text.contains(QString::fromStdString(looping)));
    EXPECT_EQ(failureLine(*loop)->tip, failureLine(*loop)->text);
    exitProgram();
}

// Addresses typed into the address box as a browser shows them: blanks, accents, CJK and an emoji
// in the path go to the server percent-encoded (UTF-8), and the page is scanned; the server's own
// log shows the request. An address too long for a request is refused with its limit in words;
// cut to that limit it is sent, and one character more is refused again.
TEST_F(WebTabUser, AnAddressTypedAsABrowserShowsItIsSentEncodedAndOneTooLongIsToldItsLimit)
{
    OwnServer server;
    ASSERT_TRUE(server.start());
    Site site(server.html(), server.port(), "typed-" + std::to_string(getpid()));
    const std::string folder = "\xc3\xa9t\xc3\xa9 \xe5\x86\x99\xe7\x9c\x9f \xf0\x9f\x98\x80";
    fs::create_directories(server.html() / site.folder() / folder);
    readableByAll(server.html() / site.folder() / folder);
    site.page(folder + "/index.html", "<img src=\"a b.bmp\">");
    site.picture(folder + "/a b.bmp", 20, 10, 3);
    startProgram();
    const fs::path logFile = server.html().parent_path() / "logs" / "access.log";

    typeAddress(site.address(folder + "/index.html"));
    user_.press(QStringLiteral("Return"));
    ASSERT_TRUE(scanOnly()) << "the typed address was refused";
    const std::string encoded = "/" + site.folder() + "/%C3%A9t%C3%A9%20%E5%86%99%E7%9C%9F%20%F0%9F%98%80/";
    ASSERT_TRUE(user_.waitUntil(
        [&](const Screen&) { return timesFetched(bytesOf(logFile), encoded + "index.html") > 0; },
        "the server to be asked for the page", 60s));
    ASSERT_TRUE(waitForIdleTreeWith(site.folder()));
    const std::string log = bytesOf(logFile);
    EXPECT_NE(log.find("\"GET " + encoded + "index.html HTTP/1.0\" 200 "), std::string::npos) << log;

    // Far too long: refused with the longest address the request holds.
    const std::string start = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
    typeAddress(start + std::string(2100, 'b') + ".html");
    user_.press(QStringLiteral("Return"));
    ASSERT_TRUE(scanOnly());
    const QString lead = QStringLiteral("the address is longer than ");
    std::optional<Screen> refused = waitForFailure(lead);
    ASSERT_TRUE(refused);
    const QString said = failureLine(*refused)->text;
    EXPECT_FALSE(said.contains(QLatin1String("not an http address"))) << said.toStdString();
    const QRegularExpressionMatch limitMatch
        = QRegularExpression(QStringLiteral("longer than (\\d+) characters")).match(said);
    ASSERT_TRUE(limitMatch.hasMatch()) << said.toStdString();
    const int limit = limitMatch.captured(1).toInt();
    const int typed = static_cast<int>(start.size()) + 2100 + 5;
    ASSERT_GT(limit, 1500);
    ASSERT_LT(limit, typed);

    // One character over the limit: refused again, with the same limit.
    const std::string over
        = start + std::string(static_cast<size_t>(limit) - start.size() - 4, 'b') + ".html";
    typeAddress(over);
    user_.press(QStringLiteral("Return"));
    ASSERT_TRUE(scanOnly());
    refused = user_.waitUntil(
        [&](const Screen& s) {
            const Element* line = failureLine(s);
            return line != nullptr && line->text.startsWith(QString::fromStdString(over + ":"))
                && line->text.contains(lead);
        },
        "the failure line to refuse the address one character too long", 60s);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(
        failureLine(*refused)->text.contains(lead + QString::number(limit) + QLatin1String(" characters")))
        << failureLine(*refused)->text.toStdString();
    EXPECT_EQ(timesFetched(bytesOf(logFile),
                  "/" + std::string(static_cast<size_t>(limit) - start.size() - 4, 'b') + ".html"),
        0);
    // Cut to the limit: sent.
    typeAddress(start + std::string(static_cast<size_t>(limit) - start.size() - 5, 'b') + ".html");
    user_.press(QStringLiteral("Return"));
    ASSERT_TRUE(scanOnly());
    const std::string longest
        = "/" + std::string(static_cast<size_t>(limit) - start.size() - 5, 'b') + ".html";
    ASSERT_TRUE(user_.waitUntil([&](const Screen&) { return timesFetched(bytesOf(logFile), longest) > 0; },
        "the server to be asked for the longest address", 60s));
    ASSERT_TRUE(waitForFailure(QStringLiteral("server cannot find URL")));
    // The page's own error box names the request.
    const std::optional<QString> box = user_.answer(QStringLiteral("URL Open Error"), QStringLiteral("OK"));
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->contains(QLatin1String("server cannot find URL"))) << box->toStdString();
    // Every line of it can be read whole, and together they hold the whole address.
    for (const QString& line : box->split(QLatin1Char('\n')))
        EXPECT_LE(line.toUcs4().size(), 100) << line.toStdString();
    EXPECT_TRUE(
        QString(*box).remove(QLatin1Char('\n')).contains(QString::fromStdString(start + longest.substr(1))))
        << box->toStdString();
    exitProgram();
}

// An address of accents is measured as it goes on the wire, each accent as its six-character
// escape: typed to exactly the longest address a request holds it is asked for, and the address
// box keeps it whole; one character more is refused naming the limit and the whole address, and
// is never asked for. The limit is the one the page names for a far too long address.
TEST_F(WebTabUser, AnAddressOfAccentsIsMeasuredEncodedAtTheLimitAndOneOver)
{
    OwnServer server;
    ASSERT_TRUE(server.start());
    startProgram();
    const fs::path logFile = server.html().parent_path() / "logs" / "access.log";
    const std::string start = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
    const QString lead = QStringLiteral("the address is longer than ");

    typeAddress(start + std::string(2100, 'b') + ".html");
    user_.press(QStringLiteral("Return"));
    ASSERT_TRUE(scanOnly());
    const std::optional<Screen> far = waitForFailure(lead);
    ASSERT_TRUE(far);
    const QRegularExpressionMatch limitMatch
        = QRegularExpression(QStringLiteral("longer than (\\d+) characters")).match(failureLine(*far)->text);
    ASSERT_TRUE(limitMatch.hasMatch()) << failureLine(*far)->text.toStdString();
    const size_t limit = limitMatch.captured(1).toULongLong();

    // What the failure line says now, for a failure's message.
    const auto failureNow = [&] {
        const Screen now = user_.look();
        const Element* line = failureLine(now);
        return line != nullptr ? line->text.toStdString() : std::string("no failure line");
    };
    constexpr size_t kAccents = 100;
    std::string accents;
    std::string escapes;
    for (size_t i = 0; i < kAccents; ++i) {
        accents += "\xc3\xa9";
        escapes += "%C3%A9";
    }
    ASSERT_GT(limit, start.size() + escapes.size() + 10);
    const size_t fill = limit - start.size() - escapes.size() - 5; // the 'b's of the longest one
    const struct {
        const char* what;
        size_t more; // characters beyond the limit
    } cases[] = { { "one character over the limit", 1 }, { "exactly the limit", 0 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string tail = std::string(fill + c.more, 'b') + ".html";
        const std::string typed = start + accents + tail;
        const std::string wire = start + escapes + tail;
        ASSERT_EQ(wire.size(), limit + c.more);
        const std::string asked = "/" + escapes + tail;
        typeAddress(typed);
        user_.press(QStringLiteral("Return"));
        ASSERT_TRUE(scanOnly());
        if (c.more > 0) {
            const std::optional<Screen> refused = user_.waitUntil(
                [&](const Screen& s) {
                    const Element* line = failureLine(s);
                    return line != nullptr && line->text.contains(lead)
                        && (line->text.contains(QString::fromStdString(typed))
                            || line->text.contains(QString::fromStdString(wire)));
                },
                "the failure line to refuse the whole address, one character too long", 60s);
            ASSERT_TRUE(refused) << failureNow();
            EXPECT_TRUE(failureLine(*refused)->text.contains(
                lead + QString::number(limit) + QLatin1String(" characters")))
                << failureLine(*refused)->text.toStdString();
            const Element* box = pageChild(*refused, QStringLiteral("QComboBox"));
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text.toStdString(), wire) << "the address box cut or changed the address";
            EXPECT_EQ(timesFetched(bytesOf(logFile), asked), 0);
            continue;
        }
        ASSERT_TRUE(user_.waitUntil([&](const Screen&) { return timesFetched(bytesOf(logFile), asked) > 0; },
            "the server to be asked for the longest address", 60s))
            << failureNow();
        ASSERT_TRUE(waitForFailure(QStringLiteral("server cannot find URL")));
        ASSERT_TRUE(user_.answer(QStringLiteral("URL Open Error"), QStringLiteral("OK")));
        const std::optional<Screen> after = user_.waitUntil(
            [](const Screen& s) { return pageChild(s, QStringLiteral("QComboBox")) != nullptr; },
            "the address box");
        ASSERT_TRUE(after);
        EXPECT_EQ(pageChild(*after, QStringLiteral("QComboBox"))->text.toStdString(), wire)
            << "the address box cut or changed the address";
    }
    exitProgram();
}

// An address with a query is asked for with the query as typed (encoded), nothing put after it; one
// with a fragment is asked for without it. The box keeps each as typed. What is asked is read from
// the server's own log.
TEST_F(WebTabUser, AQueryIsSentAsTypedAndAFragmentStaysInTheBox)
{
    OwnServer server;
    ASSERT_TRUE(server.start());
    Site site(server.html(), server.port(), "query-" + std::to_string(getpid()));
    site.page("q.html", "query page");
    site.page("index.html", "index page");
    startProgram();
    const fs::path logFile = server.html().parent_path() / "logs" / "access.log";
    const std::string folder = "/" + site.folder() + "/";

    const struct {
        std::string typed;
        std::string shown; // the address box after the scan started
        std::string asked; // the request's target in the server's log
    } cases[] = {
        { site.address("q.html?a=1"), site.address("q.html?a=1"), folder + "q.html?a=1" },
        { site.address("q.html?a=\xc3\xa9&b=\xe5\x86\x99"), site.address("q.html?a=%C3%A9&b=%E5%86%99"),
            folder + "q.html?a=%C3%A9&b=%E5%86%99" },
        { site.address("q.html?f=x.jpg"), site.address("q.html?f=x.jpg"), folder + "q.html?f=x.jpg" },
        { site.address("index.html#x"), site.address("index.html#x"), folder + "index.html" },
    };
    for (const auto& c : cases) {
        const int before = timesFetched(bytesOf(logFile), c.asked);
        typeAddress(c.typed);
        user_.press(QStringLiteral("Return"));
        ASSERT_TRUE(scanOnly()) << c.typed;
        const std::optional<Screen> done = user_.waitUntil(
            [&](const Screen& s) {
                const Element* tree = pageChild(s, QStringLiteral("QTreeWidget"));
                return timesFetched(bytesOf(logFile), c.asked) > before && tree != nullptr && tree->enabled;
            },
            "the server to be asked for " + c.asked, 60s);
        ASSERT_TRUE(done) << bytesOf(logFile);
        const Element* box = pageChild(*done, QStringLiteral("QComboBox"));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text.toStdString(), c.shown);
    }
    // Nothing was ever asked with a '/' after a query, nor with a fragment.
    const std::string log = bytesOf(logFile);
    EXPECT_EQ(log.find("?a=1/"), std::string::npos) << log;
    EXPECT_EQ(log.find("%A9/"), std::string::npos) << log;
    EXPECT_EQ(log.find("x.jpg/"), std::string::npos) << log;
    EXPECT_EQ(log.find('#'), std::string::npos) << log;
    exitProgram();
}

// A download that fails for a file with a long name of accents, CJK and an emoji: the box at the
// end of the run names it decoded, as the file list does, and no line of the box is too long to be
// read whole.
TEST_F(WebTabUser, TheFailedDownloadsBoxNamesALongAddressDecodedOnLinesReadWhole)
{
    OwnServer server;
    ASSERT_TRUE(server.start());
    Site site(server.html(), server.port(), "failed-box-" + std::to_string(getpid()));
    const std::string name
        = "\xe7\x9f\xad\xe3\x81\x84 body \xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80 with a really long name"
          " that goes on and on past the right edge of any box 0123456789.bmp";
    site.picture(name, 20, 10, 5);
    site.page("index.html", "<img src=\"" + name + "\">");
    writeHistory({ site.address("index.html") });
    startProgram();
    ASSERT_TRUE(scanItemFromHistory(site));
    // Gone from the server before the download asks for it.
    fs::remove(server.html() / site.folder() / name);
    ASSERT_TRUE(listCommand(QString::fromStdString(name), ThumbnailView::kWebDownloadAll));
    const std::optional<QString> told
        = user_.answer(QStringLiteral("could not be downloaded"), QStringLiteral("OK"), 90s);
    ASSERT_TRUE(told);
    const QString address = QString::fromStdString(site.address(name));
    QString joined = *told;
    joined.remove(QLatin1Char('\n'));
    EXPECT_TRUE(joined.contains(address)) << told->toStdString();
    EXPECT_FALSE(told->contains(QLatin1String("%E7"))) << told->toStdString();
    for (const QString& line : told->split(QLatin1Char('\n')))
        EXPECT_LE(line.toUcs4().size(), 100) << line.toStdString();
    exitProgram();
}

} // namespace
} // namespace quarn::user
