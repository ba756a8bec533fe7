// Scanning a web site from the main window: the "Web" tab's address box, the "Scan" choice
// "scan and download", and the picture filter of the web settings; afterwards the volume holds
// exactly the site's pictures within the depth, byte for byte, under the host's category. A scan
// cancelled mid-way leaves the page, the volume and the workers at rest at once.
#include "app/tests/journey_support.h"

#include "catalogue/download_dirs.h"
#include "catalogue/file_item_stream.h"
#include "core/store/short_list.h"
#include "media/ui/show_pic_object.h"
#include "media/ui/viewer_list.h"
#include "resources/resource_ids.h"
#include "shell/app/proxy_secret.h"
#include "shell/app/web_scan_service.h"
#include "shell/app/web_scanner_setup.h"
#include "shell/fileview/web_list_ctrl.h"
#include "shell/frame/left_ctrl.h"
#include "shell/frame/preview_view.h"
#include "web/auth_store.h"
#include "web/tests/test_peers.h"
#include "web/ui/http_options_sheet.h"
#include "web/ui/scan_tab.h"
#include "web/ui/web_choice_dialogs.h"
#include "web/ui/web_dialogs.h"
#include "web/ui/web_pictures.h"

#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>

#include <map>
#include <unistd.h>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

std::string bytesOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string bytesOfItem(FileItem& item)
{
    FileItemStream stream(&item);
    if (!stream.open("rb"))
        return "cannot be opened";
    std::string bytes(static_cast<size_t>(stream.size()), '\0');
    bytes.resize(static_cast<size_t>(std::max<int64_t>(stream.read(bytes.data(), stream.size()), 0)));
    return bytes;
}

// A small site in nginx's folder: pictures on the pages within depth 2, a picture on a page
// past it, a sound and a text that the picture filter leaves, a picture link that is missing.
struct SmallSite {
    fs::path root;
    std::string base; // "http://127.0.0.1:<port>/<folder>/"
    std::string host; // the source host its files are catalogued under: "127.0.0.1:<port>"
    std::map<std::string, std::string> pictures; // address -> bytes

    explicit SmallSite(const testpeers::Peers& peers, const std::string& folder)
    {
        root = fs::path(peers.html) / folder;
        fs::create_directories(root);
        host = "127.0.0.1:" + std::to_string(peers.nginx);
        base = "http://" + host + "/" + folder + "/";
        page("index.html",
            "<a href=\"page1.html\">one</a><img src=\"a.bmp\"><a href=\"tune.wav\">t</a>"
            "<a href=\"notes.txt\">n</a><a href=\"gone.bmp\">g</a>");
        page("page1.html", "<a href=\"page2.html\">two</a><img src=\"b.bmp\"><img src=\"pics/c.bmp\">");
        page("page2.html", "<img src=\"deep.bmp\">");
        picture("a.bmp", 40, 1);
        picture("b.bmp", 48, 2);
        picture("pics/c.bmp", 56, 3);
        write("deep.bmp", bmpBytes(64, 4));
        write("tune.wav", std::string(3000, 'w'));
        write("notes.txt", std::string(3000, 't'));
    }
    ~SmallSite()
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    std::string bmpBytes(int width, uint32_t seed) const
    {
        const fs::path scratch = root / ("scratch" + std::to_string(seed) + ".tmp");
        writeBmp(scratch, width, 30, seed);
        std::string bytes = bytesOf(scratch);
        fs::remove(scratch);
        return bytes;
    }
    void picture(const std::string& name, int width, uint32_t seed)
    {
        const std::string bytes = bmpBytes(width, seed);
        write(name, bytes);
        pictures[base + name] = bytes;
    }
    void page(const std::string& name, const std::string& body)
    {
        write(name, "<html><body>" + body + "</body></html>");
    }
    void write(const std::string& name, const std::string& bytes) const
    {
        const fs::path path = root / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        fs::permissions(path,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    }
};

// The web toolbar's button for a command, as the user clicks it.
QAction* webButton(CMainFrame* frame, int id)
{
    for (QAction* action : frame->bars().paneToolbar(ScanTab::kWebToolbarMode)->actions())
        if (action->data().isValid() && action->data().toInt() == id)
            return action;
    return nullptr;
}

// Opens "WEB-Scan Settings" from the web toolbar, lets fill() set the pages, and presses OK.
bool throughSettings(CMainFrame* frame, const std::function<void(HTTPOptionsSheet*)>& fill)
{
    QAction* settings = webButton(frame, ScanTab::kCmdSettings);
    if (settings == nullptr || !settings->isEnabled())
        return false;
    WhenModal<HTTPOptionsSheet> sheet([&](HTTPOptionsSheet* dialog) {
        fill(dialog);
        dialog->buttons()->button(QDialogButtonBox::Ok)->click();
    });
    settings->trigger();
    return sheet.done();
}

// The catalogued files under a category: their source address and their bytes.
std::map<std::string, std::string> filesUnder(Volume* volume, int category)
{
    std::map<std::string, std::string> files;
    const int count = volume->findFileIndex();
    for (int id = 0, seen = 0; seen < count && id < count + 1000; ++id) {
        if (volume->findFileIndex(id) < 0)
            continue;
        ++seen;
        FileItem item = volume->fileItem(id);
        ShortList list;
        item.categories(list);
        if (list.find(static_cast<uint16_t>(category)) >= 0)
            files[item.properties().sourceUrl()] = bytesOfItem(item);
    }
    return files;
}

class WebScanJourney : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (testpeers::peers().nginx == 0)
            GTEST_SKIP() << "no test peers";
        InstallWebTab();
    }

    // The picture filter and the depth, set in the "WEB-Scan Settings" sheet from the toolbar.
    static void pictureFilter(CMainFrame* frame, int depth)
    {
        frame->leftPane()->setCurrentIndex(LeftCtrl::kWebPage);
        ASSERT_TRUE(throughSettings(frame, [depth](HTTPOptionsSheet* sheet) {
            HTTPOptions* scanning = sheet->scanning();
            scanning->depth()->use()->click();
            scanning->depth()->edit()->clear();
            QTest::keyClicks(scanning->depth()->edit(), QString::number(depth));
            if (!scanning->getFileSize()->isChecked())
                scanning->getFileSize()->click(); // the filters judge files by their size
            sheet->tabs()->setCurrentWidget(sheet->downloading());
            HTTPDownloadingPage* downloading = sheet->downloading();
            for (QCheckBox* box : { downloading->sounds(), downloading->movies(), downloading->executables(),
                     downloading->texts(), downloading->unknown() })
                if (box->isChecked())
                    box->click();
            if (!downloading->images()->isChecked())
                downloading->images()->click();
            if (downloading->minSize()->use()->isChecked())
                downloading->minSize()->use()->click();
        }));
    }

    // Types the address into the "Web" tab and presses Enter (or clicks the toolbar's "Scan Web
    // Site"); the "Scan" dialog answers.
    static bool scan(CMainFrame* frame, const std::string& address, bool andDownload, bool viaToolbar = false)
    {
        frame->leftPane()->setCurrentIndex(LeftCtrl::kWebPage);
        ScanTab* page = ScanTab::instance();
        if (page == nullptr)
            return false;
        WhenModal<ScanChoiceDlg> choice([&](ScanChoiceDlg* dialog) {
            (andDownload ? dialog->scanAndDownloadButton() : dialog->scanOnlyButton())->setChecked(true);
            dialog->accept();
        });
        page->addressBox()->setEditText(QString::fromStdString(address));
        if (viaToolbar) {
            QAction* button = webButton(frame, ScanTab::kCmdScanWebSite);
            if (button == nullptr || !button->isEnabled())
                return false;
            button->trigger();
        } else {
            QTest::keyClick(page->addressBox()->lineEdit(), Qt::Key_Return);
        }
        return choice.done();
    }

    // A scan of a site (scan only), waited for until the workers rest.
    static void scanSite(CMainFrame* frame, CQelApp& app, const std::string& address)
    {
        frame->statusBar()->clearMessage();
        ASSERT_TRUE(scan(frame, address, false));
        ScanTab* page = ScanTab::instance();
        // The end of the run lists the files again and counts them in the status bar.
        ASSERT_TRUE(PumpUntil([&] {
            return page->tree()->isEnabled() && page->tree()->topLevelItemCount() > 0
                && !app.webScan()->workers().isWorking() && !app.webScan()->workers().hasQueued()
                && frame->statusBar()->currentMessage().startsWith(QStringLiteral("Total "));
        }));
        ASSERT_TRUE(settle(app));
    }
};

TEST_F(WebScanJourney, ScanAndDownloadToDepthTwoCataloguesExactlyTheSitesPicturesUnderItsHost)
{
    StartedProgram program;
    CQelApp& app = program.app();
    ASSERT_NE(app.webScan(), nullptr);
    ASSERT_NE(ScanTab::instance(), nullptr);
    SmallSite site(testpeers::peers(), "webtab-" + std::to_string(::getpid()));
    pictureFilter(program.frame(), 2);

    ASSERT_TRUE(scan(program.frame(), site.base + "index.html", true));
    ScanTab* page = ScanTab::instance();
    EXPECT_EQ(page->pageState(), ScanTab::kScanStarted);
    // The scan, then the download of what passed the filter, until three files are catalogued
    // and the workers are idle again.
    ASSERT_TRUE(PumpUntil([&] {
        return page->filesCatalogued() >= 3 && !app.webScan()->workers().isWorking()
            && !app.webScan()->workers().hasQueued();
    }));
    ASSERT_TRUE(settle(app));

    Volume* volume = program.volume();
    const int host = volume->sourceCategory(Volume::kSourceWeb, site.host.c_str());
    ASSERT_GE(host, 0);
    EXPECT_EQ(filesUnder(volume, host), site.pictures);
    EXPECT_EQ(page->filesCatalogued(), 3);
    // The sheet's values were kept in the settings.
    EXPECT_EQ(app.settings().web.httpScanDepth, 2);
    EXPECT_EQ(app.profile().GetProfileInt("Settings", "httpScanDepth", 0), 2);
    EXPECT_EQ(app.profile().GetProfileInt("Settings", "httpDownloadSoundFiles", 1), 0);
    // The page showed the site's tree and the progress of the run.
    EXPECT_GT(page->tree()->topLevelItemCount(), 0);
    EXPECT_TRUE(page->activityLine()->text().startsWith(QStringLiteral("Files ")));
}

// The proxy, set on the sheet's "Network" page.
bool useProxy(CMainFrame* frame, const std::string& password)
{
    const testpeers::Peers peers = testpeers::peers();
    return throughSettings(frame, [&](HTTPOptionsSheet* sheet) {
        sheet->tabs()->setCurrentWidget(sheet->network());
        HTTPNetwork* network = sheet->network();
        network->useProxy()->click();
        for (QLineEdit* edit : { network->server(), network->port(), network->user(), network->password() })
            edit->clear();
        QTest::keyClicks(network->server(), QStringLiteral("127.0.0.1"));
        QTest::keyClicks(network->port(), QString::number(peers.proxy));
        QTest::keyClicks(network->user(), QString::fromStdString(peers.user));
        QTest::keyClicks(network->password(), QString::fromStdString(password));
    });
}

TEST_F(WebScanJourney, ScanOnlyThenDownloadAllThroughTheProxyWithBasicAuthenticationKeepsTheFilters)
{
    StartedProgram program;
    CQelApp& app = program.app();
    SmallSite site(testpeers::peers(), "webtab-proxy-" + std::to_string(::getpid()));
    pictureFilter(program.frame(), 2);
    const std::string password = testpeers::peers().password;
    ASSERT_TRUE(useProxy(program.frame(), password));
    EXPECT_EQ(app.settings().web.httpUseProxy, 1);
    // The password went to its own owner-only file, not into the settings file.
    const fs::path settingsFile = Registry::forRoot(RegistryRoot::CurrentUser).path();
    const fs::path secret = ProxySecretPath(settingsFile);
    EXPECT_EQ(bytesOf(secret), password);
    EXPECT_EQ(
        fs::status(secret).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(bytesOf(settingsFile).find(password), std::string::npos);
    EXPECT_EQ(app.profile().GetProfileString("Settings", "httpProxyAuthPasswd", "none"), "");

    // "scan only" first: nothing is downloaded.
    ASSERT_TRUE(scan(program.frame(), site.base + "index.html", false));
    ScanTab* page = ScanTab::instance();
    ASSERT_TRUE(PumpUntil([&] {
        return page->tree()->isEnabled() && !app.webScan()->workers().isWorking()
            && !app.webScan()->workers().hasQueued();
    }));
    ASSERT_TRUE(settle(app));
    EXPECT_EQ(page->filesCatalogued(), 0);
    EXPECT_EQ(page->pageState(), ScanTab::kScanStarted);

    // After a scan the toolbar's "Scan Web Site" downloads: "download all (apply filter)" takes
    // every found file that the filters let through, and only those.
    WhenModal<DownloadChoiceDlg> choice([](DownloadChoiceDlg* dialog) {
        dialog->downloadAllButton()->setChecked(true);
        dialog->accept();
    });
    QAction* scanButton = webButton(program.frame(), ScanTab::kCmdScanWebSite);
    ASSERT_TRUE(scanButton != nullptr && scanButton->isEnabled());
    scanButton->trigger();
    ASSERT_TRUE(choice.done());
    ASSERT_TRUE(PumpUntil([&] {
        return page->filesCatalogued() >= 3 && !app.webScan()->workers().isWorking()
            && !app.webScan()->workers().hasQueued();
    }));
    ASSERT_TRUE(settle(app));
    EXPECT_EQ(page->pageState(), ScanTab::kDownloadStarted);
    const int host = program.volume()->sourceCategory(Volume::kSourceWeb, site.host.c_str());
    EXPECT_EQ(filesUnder(program.volume(), host), site.pictures);
}

// A site that asks for a login (401): the page asks the user once, then scans and downloads
// with it; the pictures arrive as from an open site, and the password goes nowhere else.
TEST_F(WebScanJourney, ASiteThatAsksForALoginIsScannedWithTheLoginTheUserGives)
{
    StartedProgram program;
    CQelApp& app = program.app();
    SmallSite site(testpeers::peers(), "private-" + std::to_string(::getpid()));
    pictureFilter(program.frame(), 2);
    int asked = 0;
    std::string askedFor;
    WhenModal<WebLoginDlg> login([&](WebLoginDlg* dialog) {
        ++asked;
        askedFor = dialog->windowTitle().toStdString();
        EXPECT_EQ(dialog->passwordField()->echoMode(), QLineEdit::Password);
        QTest::keyClicks(dialog->userField(), QStringLiteral("quarnsite"));
        QTest::keyClicks(dialog->passwordField(), QStringLiteral("S1te-Test-Only"));
        dialog->accept();
    });
    ScopedTraceToStandardError traceOn;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(scan(program.frame(), site.base + "index.html", true));
    ScanTab* page = ScanTab::instance();
    const bool arrived = PumpUntil([&] {
        return page->filesCatalogued() >= 3 && !app.webScan()->workers().isWorking()
            && !app.webScan()->workers().hasQueued();
    });
    const std::string trace = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(arrived) << page->failureLine()->text().toStdString();
    ASSERT_TRUE(settle(app));
    EXPECT_TRUE(login.done());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(askedFor, "Login");
    const int host = program.volume()->sourceCategory(Volume::kSourceWeb, site.host.c_str());
    EXPECT_EQ(filesUnder(program.volume(), host), site.pictures);
    EXPECT_EQ(trace.find("S1te-Test-Only"), std::string::npos);
    AuthStore::clear();
}

// The proxy refuses its login (tinyproxy answers 401, others 407): the page names the refused
// address and why, the scan ends, and nothing is catalogued.
TEST_F(WebScanJourney, AProxyThatRefusesTheLoginShowsWhyAndCataloguesNothing)
{
    StartedProgram program;
    CQelApp& app = program.app();
    SmallSite site(testpeers::peers(), "webtab-refused-" + std::to_string(::getpid()));
    pictureFilter(program.frame(), 2);
    ASSERT_TRUE(useProxy(program.frame(), "not-the-password"));
    // tinyproxy refuses with a 401 and a login request, which the page hands to the user; the
    // user has none to give.
    WhenModal<WebLoginDlg> login([](WebLoginDlg* dialog) { dialog->reject(); });

    ASSERT_TRUE(scan(program.frame(), site.base + "index.html", true));
    ScanTab* page = ScanTab::instance();
    ASSERT_TRUE(PumpUntil([&] { return !page->failureLine()->text().isEmpty(); }));
    ASSERT_TRUE(PumpUntil(
        [&] { return !app.webScan()->workers().isWorking() && !app.webScan()->workers().hasQueued(); }));
    ASSERT_TRUE(settle(app));
    EXPECT_EQ(page->filesCatalogued(), 0);
    const QString line = page->failureLine()->text();
    EXPECT_TRUE(line.startsWith(QString::fromStdString(site.base + "index.html: "))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("Client Error: "))) << line.toStdString();
}

TEST_F(WebScanJourney, CancelMidDownloadStopsTheWorkersAtOnceAndCataloguesNothingHalfDone)
{
    StartedProgram program;
    CQelApp& app = program.app();
    SmallSite site(testpeers::peers(), "webtab-cancel-" + std::to_string(::getpid()));
    // A picture far larger than a second's transfer (sparse on disk).
    site.page("index.html", "<img src=\"huge.bmp\">");
    const fs::path huge = site.root / "huge.bmp";
    std::ofstream(huge, std::ios::binary) << site.bmpBytes(8, 9);
    fs::resize_file(huge, 3ULL << 30);
    fs::permissions(huge,
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    pictureFilter(program.frame(), 2);

    ASSERT_TRUE(scan(program.frame(), site.base + "index.html", true));
    ScanTab* page = ScanTab::instance();
    SiteScanner& scanner = app.webScan()->scanner();
    ASSERT_TRUE(PumpUntil([&] {
        RecursiveLockGuard guard(scanner.lock());
        return scanner.counters().downloadBytes() > 0;
    }));
    EXPECT_TRUE(page->isWorking());
    // While the workers work only "Stop Web Scan" is offered.
    QAction* stop = webButton(program.frame(), ScanTab::kCmdStopWebScan);
    ASSERT_NE(stop, nullptr);
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_FALSE(webButton(program.frame(), ScanTab::kCmdSettings)->isEnabled());
    EXPECT_FALSE(webButton(program.frame(), ScanTab::kCmdScanWebSite)->isEnabled());
    EXPECT_FALSE(webButton(program.frame(), res::kButtonWebVolume)->isEnabled());

    stop->trigger();
    // Settled when the click returns: no worker, nothing queued, the page idle again.
    DownloadWorkers& workers = app.webScan()->workers();
    EXPECT_FALSE(workers.isRunning());
    EXPECT_FALSE(workers.hasQueued());
    EXPECT_FALSE(page->isWorking());
    EXPECT_TRUE(page->tree()->isEnabled());
    // A stop during the download says that the download stopped.
    EXPECT_EQ(page->activityLine()->text(), QStringLiteral("Download stopped."));
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_TRUE(webButton(program.frame(), ScanTab::kCmdSettings)->isEnabled());
    EXPECT_TRUE(webButton(program.frame(), res::kButtonWebVolume)->isEnabled());
    ASSERT_TRUE(settle(app));
    EXPECT_EQ(page->filesCatalogued(), 0);
    EXPECT_EQ(program.volume()->links().fileIdForAddress(site.base + "huge.bmp"), -1);
    // Nothing half-downloaded stays in the download folder.
    int left = 0;
    std::error_code error;
    const fs::path downloads = DownloadDirs::get(DownloadDirs::kWeb)->base();
    for (auto it = fs::recursive_directory_iterator(downloads, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
        left += it->is_regular_file();
    EXPECT_EQ(left, 0);
}

// Tools, Options, Web: the limits that have none open clear with "N/A"; ticking one shows its
// suggested value, which OK stores; "Set To Default" of the network page goes direct with three
// connections, and a count above 20 is held at 20; the page gets one bar per connection.
TEST_F(WebScanJourney, TheWebSettingsSheetStoresWhatItShowsAndTheNetworkPageSetsTheConnections)
{
    StartedProgram program;
    CQelApp& app = program.app();
    app.settings().web.httpScanMaxPages = WebScanSettings::kUnlimited;
    app.settings().web.httpUseProxy = 1;
    QAction* entry = menuAction(program.frame(), res::kOptionsWeb);
    ASSERT_NE(entry, nullptr);
    program.frame()->UpdateCommandStates();
    ASSERT_TRUE(entry->isEnabled());
    bool checked = false;
    WhenModal<HTTPOptionsSheet> sheet([&](HTTPOptionsSheet* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("WEB-Scan Settings"));
        LimitField* pages = dialog->scanning()->pages();
        EXPECT_FALSE(pages->use()->isChecked());
        EXPECT_FALSE(pages->edit()->isEnabled());
        EXPECT_EQ(pages->edit()->text(), QStringLiteral("N/A"));
        pages->use()->click();
        EXPECT_EQ(pages->edit()->text(), QStringLiteral("100"));
        dialog->tabs()->setCurrentWidget(dialog->network());
        HTTPNetwork* network = dialog->network();
        EXPECT_TRUE(network->server()->isEnabled());
        dialog->setCurrentToDefault();
        EXPECT_TRUE(network->direct()->isChecked());
        EXPECT_FALSE(network->server()->isEnabled());
        EXPECT_EQ(network->connections()->value(), 3);
        network->connections()->setValue(25);
        EXPECT_EQ(network->connections()->value(), 20);
        QTest::keyClicks(network->password(), QStringLiteral("x"));
        EXPECT_EQ(network->password()->echoMode(), QLineEdit::Password);
        checked = true;
        dialog->buttons()->button(QDialogButtonBox::Ok)->click();
    });
    entry->trigger();
    ASSERT_TRUE(sheet.done());
    ASSERT_TRUE(checked);
    const WebScanSettings& web = app.settings().web;
    EXPECT_EQ(web.httpScanMaxPages, 100);
    EXPECT_EQ(web.httpUseProxy, 0);
    EXPECT_EQ(web.httpKeepAlive, 1);
    EXPECT_EQ(web.httpMaxConnections, 20);
    EXPECT_EQ(app.profile().GetProfileInt("Settings", "httpScanMaxPages", 0), 100);
    EXPECT_EQ(app.webScan()->workers().connectionCount(), 20);
    EXPECT_EQ(ScanTab::instance()->progressBars().size(), 20u);
}

// Dial-up is not available on this system: Connect and Hang Up stay grey and say why; Offline
// Mode toggles and its check follows, twice back to online.
TEST_F(WebScanJourney, DialUpIsUnavailableHereAndOfflineModeToggles)
{
    StartedProgram program;
    CQelApp& app = program.app();
    QCoreApplication::processEvents();
    program.frame()->UpdateCommandStates();
    for (int id : { res::kDialConnect, res::kDialHangUp }) {
        QAction* action = menuAction(program.frame(), id);
        ASSERT_NE(action, nullptr) << id;
        EXPECT_FALSE(action->isEnabled()) << id;
        EXPECT_EQ(action->statusTip(), QString::fromLatin1(RasApi::kUnavailable));
    }
    QAction* offline = menuAction(program.frame(), res::kOfflineMode);
    ASSERT_NE(offline, nullptr);
    ASSERT_TRUE(offline->isEnabled());
    EXPECT_FALSE(offline->isChecked());
    offline->trigger();
    EXPECT_TRUE(app.webScan()->dialUp().isOffline());
    EXPECT_TRUE(offline->isChecked());
    offline->trigger();
    EXPECT_FALSE(app.webScan()->dialUp().isOffline());
    EXPECT_FALSE(offline->isChecked());
}

// Right-clicks an item of the site tree and chooses a command of its pop-up menu.
bool treeCommand(ScanTab* page, QTreeWidgetItem* item, int id)
{
    QTreeWidget* tree = page->tree();
    tree->scrollToItem(item); // its branch opens
    const QPoint point = tree->visualItemRect(item).center();
    bool chosen = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr || chosen)
            return;
        for (QAction* action : menu->actions())
            if (action->data().toInt() == id && action->isEnabled()) {
                chosen = true;
                menu->close();
                action->trigger();
                return;
            }
    });
    poll.start();
    QContextMenuEvent event(QContextMenuEvent::Mouse, point, tree->viewport()->mapToGlobal(point));
    QApplication::sendEvent(tree->viewport(), &event);
    return chosen;
}

// The site tree's pop-up: "Properties" shows the root's address, "none" for its page and that
// it was scanned; "Display Page" hands the address to the desktop (web addresses only); "Expand
// Tree" opens every branch below.
TEST_F(WebScanJourney, TheSiteTreesPopUpShowsPropertiesAndOpensThePage)
{
    StartedProgram program;
    CQelApp& app = program.app();
    SmallSite site(testpeers::peers(), "webtab-tree-" + std::to_string(::getpid()));
    const std::string index = site.base + "index.html";
    ASSERT_TRUE(scan(program.frame(), index, false));
    ScanTab* page = ScanTab::instance();
    ASSERT_TRUE(PumpUntil([&] {
        return page->tree()->isEnabled() && page->tree()->topLevelItemCount() > 0
            && !app.webScan()->workers().isWorking() && !app.webScan()->workers().hasQueued();
    }));
    ASSERT_TRUE(settle(app));
    // The link tree: the scanned page is its root.
    QRadioButton* pages = nullptr;
    for (QRadioButton* button : page->findChildren<QRadioButton*>())
        if (button->text() == QStringLiteral("Pages"))
            pages = button;
    ASSERT_NE(pages, nullptr);
    pages->click();
    ASSERT_GT(page->tree()->topLevelItemCount(), 0);
    QTreeWidgetItem* root = page->tree()->topLevelItem(0);

    std::map<std::string, std::string> shown;
    WhenModal<WebTreePropertiesDlg> properties([&](WebTreePropertiesDlg* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Web Tree Properties"));
        for (const char* label : { "Name", "URL", "Page URL", "Scanned" })
            if (QLineEdit* field = dialog->field(label)) {
                EXPECT_TRUE(field->isReadOnly());
                shown[label] = field->text().toStdString();
            }
        dialog->accept();
    });
    ASSERT_TRUE(treeCommand(page, root, ScanTab::kCmdTreeProperties));
    ASSERT_TRUE(properties.done());
    EXPECT_EQ(shown["URL"], index);
    EXPECT_EQ(shown["Name"], "index.html");
    EXPECT_EQ(shown["Page URL"], "none");
    EXPECT_EQ(shown["Scanned"], "Yes");

    std::vector<QUrl> opened;
    ScanTab::SetDesktopOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    root = page->tree()->topLevelItem(0);
    ASSERT_TRUE(treeCommand(page, root, ScanTab::kCmdDisplayPage));
    ScanTab::SetDesktopOpener({});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString().toStdString(), index);
    EXPECT_FALSE(ScanTab::OpenWebAddress("file:///etc/passwd"));
    EXPECT_FALSE(ScanTab::OpenWebAddress("javascript:alert(1)"));

    root = page->tree()->topLevelItem(0);
    ASSERT_TRUE(treeCommand(page, root, ScanTab::kCmdExpandTree));
    int branches = 0;
    for (QTreeWidgetItemIterator it(root); *it != nullptr; ++it) {
        if ((*it)->childCount() > 0) {
            ++branches;
            EXPECT_TRUE((*it)->isExpanded()) << (*it)->text(0).toStdString();
        }
    }
    EXPECT_GT(branches, 0);
}

// The page the user asked for cannot be had: a missing page and a port where nothing listens
// each give their error box and a line in the page.
TEST_F(WebScanJourney, APageThatCannotBeReachedShowsItsErrorBox)
{
    StartedProgram program;
    SmallSite site(testpeers::peers(), "webtab-boxes-" + std::to_string(::getpid()));
    const struct {
        std::string address;
        std::string box;
    } cases[] = {
        { site.base + "missing.html",
            "URL Open Error:\nClient Error: server cannot find URL\nRequest Is: \"" + site.base
                + "missing.html\"\n" },
        { "http://127.0.0.1:1/none.html", "URL Open Error:\nCannot connect to resource \"" },
    };
    ScanTab* page = nullptr;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        program.prompts().messages.clear();
        ASSERT_TRUE(scan(program.frame(), c.address, false));
        page = ScanTab::instance();
        ASSERT_TRUE(PumpUntil([&] { return !program.prompts().messages.empty(); }));
        ASSERT_TRUE(PumpUntil([&] { return page->tree()->isEnabled(); }));
        EXPECT_EQ(program.prompts().messages[0].rfind(c.box, 0), 0u) << program.prompts().messages[0];
        EXPECT_FALSE(page->failureLine()->text().isEmpty());
        EXPECT_EQ(page->filesCatalogued(), 0);
    }
}

// ---- the web file list of the file view ----

// The addresses the web file list shows, in row order.
std::vector<std::string> listedAddresses(WebListCtrl* list)
{
    std::vector<std::string> addresses;
    for (int row = 0; row < list->GetItemCount(); ++row)
        addresses.push_back(list->GetItemText(row, ScanTab::kColumnUrl));
    return addresses;
}

int rowOfAddress(WebListCtrl* list, const std::string& address)
{
    for (int row = 0; row < list->GetItemCount(); ++row)
        if (list->GetItemText(row, ScanTab::kColumnUrl) == address)
            return row;
    return -1;
}

// The middle of the check box that a view draws in an item's rectangle.
QPoint checkBoxOf(QAbstractItemView* view, const QRect& itemRect)
{
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.rect = itemRect;
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    option.state |= QStyle::State_Enabled;
    return view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, view).center();
}

// Clicks a row's label (or its check box) in the web file list, as the user does.
void clickRow(WebListCtrl* list, int row, bool onCheckBox = false, Qt::KeyboardModifiers modifiers = {})
{
    QTreeView* view = list->reportView();
    const QRect rect = view->visualRect(list->model()->index(row, 0));
    const QPoint point = onCheckBox ? checkBoxOf(view, rect) : QPoint(rect.right() - 4, rect.center().y());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, point);
    QCoreApplication::processEvents();
}

// Right-clicks the web file list and chooses a command of its pop-up (menu 10023).
bool webListCommand(ThumbnailView* view, int id)
{
    QWidget* viewport = view->webList()->reportView()->viewport();
    const QPoint point(10, 10);
    QContextMenuEvent event(QContextMenuEvent::Mouse, point, viewport->mapToGlobal(point));
    QApplication::sendEvent(viewport, &event);
    if (view->menus().lastMenu() != ThumbnailView::kWebMenu)
        return false;
    for (QAction* action : view->menus().menu()->actions())
        if (action->data().toInt() == id && action->isEnabled()) {
            view->menus().menu()->close();
            action->trigger();
            return true;
        }
    view->menus().menu()->close();
    return false;
}

// The site's files come into the file view's web list as the scan finds them; afterwards the
// list shows the files of the nodes the user marks in the site tree (a click on a check box
// marks a branch), the filter picks its kind, and Goto Web Page opens the selected file's
// address (web addresses only, through the desktop).
TEST_F(WebScanJourney, TheWebFileListShowsTheMarkedFilesByTheFilterAndOpensTheirAddress)
{
    StartedProgram program;
    CQelApp& app = program.app();
    SmallSite site(testpeers::peers(), "weblist-" + std::to_string(::getpid()));
    const std::string index = site.base + "index.html";
    CMainFrame* frame = program.frame();
    ThumbnailView* view = frame->fileView();
    frame->leftPane()->setCurrentIndex(LeftCtrl::kWebPage);
    ScanTab* page = ScanTab::instance();
    WebListCtrl* list = view->webList();
    ASSERT_EQ(page->files().list(), list);
    EXPECT_EQ(view->GetListMode(), ThumbnailView::kWebMode);
    EXPECT_TRUE(list->isVisible());
    ASSERT_EQ(list->ColumnCount(), 5);
    for (const auto& [column, text] :
        { std::pair { 0, "File" }, { 1, "Size" }, { 2, "State" }, { 3, "Type" }, { 4, "URL" } })
        EXPECT_EQ(list->model()->headerData(column, Qt::Horizontal).toString().toStdString(), text);

    // While the scan runs its files are listed as their nodes come.
    int listedWhileScanning = 0;
    const QMetaObject::Connection counting
        = QObject::connect(list->model(), &QAbstractItemModel::rowsInserted,
            [&](const QModelIndex&, int first, int last) { listedWhileScanning += last - first + 1; });
    ASSERT_NO_FATAL_FAILURE(scanSite(frame, app, index));
    QObject::disconnect(counting);
    EXPECT_GT(listedWhileScanning, 0);
    // At the end only what the tree marks is listed: nothing yet.
    EXPECT_EQ(list->GetItemCount(), 0);

    // A click on the root's check box marks the whole site.
    QTreeWidget* tree = page->tree();
    QTreeWidgetItem* root = tree->topLevelItem(0);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, checkBoxOf(tree, tree->visualItemRect(root)));
    EXPECT_EQ(root->checkState(0), Qt::Checked);
    const std::vector<std::string> all = listedAddresses(list);
    for (const auto& [address, bytes] : site.pictures)
        EXPECT_NE(std::find(all.begin(), all.end(), address), all.end()) << address;
    EXPECT_NE(std::find(all.begin(), all.end(), site.base + "tune.wav"), all.end());
    EXPECT_EQ(frame->statusBar()->currentMessage(), QStringLiteral("Total %1 files").arg(all.size()));
    const int picture = rowOfAddress(list, site.base + "a.bmp");
    ASSERT_GE(picture, 0);
    EXPECT_EQ(list->GetItemText(picture, ScanTab::kColumnFile), "a.bmp");
    EXPECT_EQ(list->GetItemText(picture, ScanTab::kColumnState), "-");
    EXPECT_EQ(list->GetItemText(picture, ScanTab::kColumnType), "DIB");

    // "Image Files": the pictures alone.
    view->webChoice()->setCurrentIndex(ScanTab::kImages);
    emit view->webChoice()->activated(ScanTab::kImages);
    EXPECT_EQ(page->files().listMode(), ScanTab::kImages);
    std::vector<std::string> images = listedAddresses(list);
    std::sort(images.begin(), images.end());
    std::vector<std::string> expected;
    for (const std::string& address : all)
        if (address.ends_with(".bmp"))
            expected.push_back(address);
    std::sort(expected.begin(), expected.end());
    for (const auto& [address, bytes] : site.pictures)
        EXPECT_NE(std::find(images.begin(), images.end(), address), images.end()) << address;
    EXPECT_EQ(images, expected);

    // Goto Web Page: grey without a selection, then the selected file's address.
    std::vector<QUrl> opened;
    ScanTab::SetDesktopOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    QAction* gotoPage = menuAction(frame, res::kGotoWebPage);
    ASSERT_NE(gotoPage, nullptr);
    list->selectionModel()->clearSelection();
    frame->UpdateCommandStates();
    EXPECT_FALSE(gotoPage->isEnabled());
    // A click on a picture's label fetches it (it is not downloaded yet).
    clickRow(list, rowOfAddress(list, site.base + "b.bmp"));
    ASSERT_TRUE(PumpUntil([&] { return page->filesCatalogued() >= 1 && !page->isWorking(); }));
    ASSERT_TRUE(settle(app));
    const int fetched = rowOfAddress(list, site.base + "b.bmp");
    ASSERT_GE(fetched, 0);
    EXPECT_EQ(list->GetItemText(fetched, ScanTab::kColumnState), "downloaded");
    EXPECT_GE(program.volume()->links().fileIdForAddress(site.base + "b.bmp"), 0);
    list->selectionModel()->clearSelection();
    list->selectRow(fetched, true);
    frame->UpdateCommandStates();
    ASSERT_TRUE(gotoPage->isEnabled());
    gotoPage->trigger();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString().toStdString(), site.base + "b.bmp");

    // "Pages" and back: each tree keeps its own marks.
    for (QRadioButton* button : page->findChildren<QRadioButton*>())
        if (button->text() == QStringLiteral("Pages"))
            button->click();
    EXPECT_EQ(page->tree()->topLevelItem(0)->checkState(0), Qt::Unchecked);
    for (QRadioButton* button : page->findChildren<QRadioButton*>())
        if (button->text() == QStringLiteral("Directories"))
            button->click();
    EXPECT_EQ(page->tree()->topLevelItem(0)->checkState(0), Qt::Checked);

    // In the volume list Goto Web Page opens the address a catalogued file came from.
    frame->leftPane()->setCurrentIndex(LeftCtrl::kCategoryPage);
    const int hostCategory = program.volume()->sourceCategory(Volume::kSourceWeb, site.host.c_str());
    frame->categoryPage()->RebuildTree(true);
    clickCategory(frame, frame->categoryPage()->itemForCategory(hostCategory));
    ThumbnailListCtrl* files = view->volumeList();
    ASSERT_TRUE(
        PumpUntil([&] { return frame->categoryPage()->searchState() == 2 && listPageShown(*files, 1); }));
    EXPECT_EQ(view->GetListMode(), ThumbnailView::kVolumeMode);
    frame->UpdateCommandStates();
    EXPECT_FALSE(gotoPage->isEnabled());
    files->setSelected(0, true);
    frame->UpdateCommandStates();
    ASSERT_TRUE(gotoPage->isEnabled());
    gotoPage->trigger();
    ScanTab::SetDesktopOpener({});
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1].toString().toStdString(), site.base + "b.bmp");
}

// From the web list's pop-up: "Properties" shows a file as found, "Web Downloader" lists the
// marked files and downloads them with "Start Downloading"; the tree's Mark, Unmark, Delete
// Subtree and Delete All act on the list and the scanner.
TEST_F(WebScanJourney, TheWebListsPopUpShowsPropertiesAndTheDownloaderAndTheTreeMarksAndDeletes)
{
    StartedProgram program;
    CQelApp& app = program.app();
    SmallSite site(testpeers::peers(), "webdl-" + std::to_string(::getpid()));
    const std::string index = site.base + "index.html";
    CMainFrame* frame = program.frame();
    ThumbnailView* view = frame->fileView();
    ASSERT_NO_FATAL_FAILURE(scanSite(frame, app, index));
    ScanTab* page = ScanTab::instance();
    WebListCtrl* list = view->webList();
    QTreeWidget* tree = page->tree();

    // The tree's "M&ark All" lists everything, "U&nmark All" nothing.
    ASSERT_TRUE(treeCommand(page, tree->topLevelItem(0), ScanTab::kCmdMarkAllTree));
    const int everything = list->GetItemCount();
    EXPECT_GT(everything, 5);
    ASSERT_TRUE(treeCommand(page, tree->topLevelItem(0), ScanTab::kCmdUnmarkAllTree));
    EXPECT_EQ(list->GetItemCount(), 0);
    // "&Mark" marks the one node: the root folder's own files, not those of "pics".
    ASSERT_TRUE(treeCommand(page, tree->topLevelItem(0), ScanTab::kCmdMarkAllTree));
    QTreeWidgetItem* pics = nullptr;
    for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it)
        if ((*it)->text(0) == QStringLiteral("pics"))
            pics = *it;
    ASSERT_NE(pics, nullptr);
    ASSERT_TRUE(treeCommand(page, pics, ScanTab::kCmdUnmarkTree));
    EXPECT_EQ(rowOfAddress(list, site.base + "pics/c.bmp"), -1);
    EXPECT_GE(rowOfAddress(list, site.base + "a.bmp"), 0);
    ASSERT_TRUE(treeCommand(page, pics, ScanTab::kCmdMarkTree));
    EXPECT_GE(rowOfAddress(list, site.base + "pics/c.bmp"), 0);

    // Properties of a picture: the page that links it.
    const int c = rowOfAddress(list, site.base + "pics/c.bmp");
    list->selectRow(c, true);
    std::map<std::string, std::string> shown;
    WhenModal<WebFilePropertiesDlg> properties([&](WebFilePropertiesDlg* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Web File Properties"));
        for (const char* label : { "Name", "Type", "File URL", "Page URL", "Downloaded", "File Path" })
            if (QLineEdit* field = dialog->field(label))
                shown[label] = field->text().toStdString();
        dialog->accept();
    });
    ASSERT_TRUE(webListCommand(view, ThumbnailView::kWebFileProperties));
    ASSERT_TRUE(properties.done());
    EXPECT_EQ(shown["Name"], "c.bmp");
    EXPECT_EQ(shown["File URL"], site.base + "pics/c.bmp");
    EXPECT_EQ(shown["Page URL"], site.base + "page1.html");
    EXPECT_EQ(shown["Downloaded"], "No");
    EXPECT_EQ(shown["File Path"], "none");
    list->selectionModel()->clearSelection();
    // Without a selection: "No files selected".
    ASSERT_TRUE(webListCommand(view, ThumbnailView::kWebFileProperties));
    EXPECT_EQ(program.prompts().messages.back(), "No files selected");

    // Two pictures marked by their check boxes; the downloader lists them and fetches them.
    for (const char* name : { "a.bmp", "pics/c.bmp" })
        clickRow(list, rowOfAddress(list, site.base + name), true);
    EXPECT_EQ(list->GetCheckState(rowOfAddress(list, site.base + "a.bmp")), 2);
    ASSERT_TRUE(webListCommand(view, ThumbnailView::kWebDownloader));
    WebDownloaderDlg* downloader = page->files().downloader();
    ASSERT_NE(downloader, nullptr);
    EXPECT_TRUE(downloader->isVisible());
    EXPECT_FALSE(downloader->isModal());
    EXPECT_EQ(downloader->windowTitle(), QStringLiteral("Web Downloader"));
    ASSERT_EQ(downloader->waitingList()->topLevelItemCount(), 2);
    EXPECT_EQ(downloader->downloadedList()->topLevelItemCount(), 0);
    EXPECT_EQ(downloader->waitingList()->headerItem()->text(0), QStringLiteral("URL"));
    downloader->startButton()->click();
    ASSERT_TRUE(PumpUntil([&] { return page->filesCatalogued() >= 2 && !page->isWorking(); }));
    ASSERT_TRUE(settle(app));
    EXPECT_EQ(page->filesCatalogued(), 2);
    EXPECT_EQ(page->pageState(), ScanTab::kDownloadStarted);
    const int host = program.volume()->sourceCategory(Volume::kSourceWeb, site.host.c_str());
    const std::map<std::string, std::string> two { { site.base + "a.bmp",
                                                       site.pictures[site.base + "a.bmp"] },
        { site.base + "pics/c.bmp", site.pictures[site.base + "pics/c.bmp"] } };
    EXPECT_EQ(filesUnder(program.volume(), host), two);
    downloader->hideButton()->click();
    EXPECT_FALSE(downloader->isVisible());
    ASSERT_TRUE(webListCommand(view, ThumbnailView::kWebDownloader));
    EXPECT_EQ(page->files().downloader(), downloader);
    EXPECT_EQ(downloader->downloadedList()->topLevelItemCount(), 2);
    downloader->hide();

    // "&Reset Download" on a downloaded picture: asked, then out of the volume and not done.
    list->selectionModel()->clearSelection();
    const int a = rowOfAddress(list, site.base + "a.bmp");
    ASSERT_EQ(list->GetItemText(a, ScanTab::kColumnState), "downloaded");
    list->selectRow(a, true);
    program.prompts().yesNo.push_back(true);
    ASSERT_TRUE(webListCommand(view, ThumbnailView::kWebResetDownload));
    EXPECT_EQ(program.prompts().questions.back(), "Confirm reset and deletion of selected file");
    EXPECT_EQ(program.volume()->links().fileIdForAddress(site.base + "a.bmp"), -1);
    EXPECT_EQ(list->GetItemText(rowOfAddress(list, site.base + "a.bmp"), ScanTab::kColumnState), "-");

    // "&Delete Subtree" on the folder "pics": its files leave the list and the scanner.
    // The tree was made again when the download ended.
    pics = nullptr;
    for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it)
        if ((*it)->text(0) == QStringLiteral("pics"))
            pics = *it;
    ASSERT_NE(pics, nullptr);
    ASSERT_TRUE(treeCommand(page, pics, ScanTab::kCmdDeleteSubtree));
    EXPECT_EQ(rowOfAddress(list, site.base + "pics/c.bmp"), -1);
    {
        SiteScanner& scanner = app.webScan()->scanner();
        RecursiveLockGuard guard(scanner.lock());
        EXPECT_EQ(scanner.findNode((site.base + "pics/c.bmp").c_str(), SiteScanner::kFolderTree), nullptr);
    }
    // "Delete &All": nothing is left, and the address history is empty.
    ASSERT_TRUE(treeCommand(page, tree->topLevelItem(0), ScanTab::kCmdDeleteAllTree));
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_EQ(page->addressBox()->count(), 0);
    EXPECT_EQ(app.profile().GetProfileString("Settings", "WebScanURL00", "x"), "");
}

TEST_F(WebScanJourney, AnAddressThatDoesNotParseIsRefusedWithItsMessage)
{
    StartedProgram program;
    program.frame()->leftPane()->setCurrentIndex(LeftCtrl::kWebPage);
    ScanTab* page = ScanTab::instance();
    ASSERT_NE(page, nullptr);
    page->addressBox()->setEditText(QStringLiteral("http://no such host/"));
    page->OnScan();
    EXPECT_EQ(page->pageState(), ScanTab::kNoAddress);
    EXPECT_TRUE(page->failureLine()->text().startsWith(QStringLiteral("Invalid URL")));
}

// The first item of the site tree with a label, null for none.
QTreeWidgetItem* treeItem(QTreeWidget* tree, const QString& label)
{
    for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it)
        if ((*it)->text(0) == label)
            return *it;
    return nullptr;
}

void showTree(ScanTab* page, const QString& which)
{
    for (QRadioButton* button : page->findChildren<QRadioButton*>())
        if (button->text() == which)
            button->click();
}

// The requests nginx logged for a path.
int requestsFor(const std::string& path)
{
    std::ifstream log(fs::path(testpeers::peers().html).parent_path() / "logs" / "access.log");
    int count = 0;
    for (std::string line; std::getline(log, line);)
        count += line.find("GET " + path + " ") != std::string::npos;
    return count;
}

// A double click on the label of a page that the scan listed but did not fetch (past the
// depth): the page is marked with its branch and fetched alone, its links listed but not
// fetched, and it stays open in the tree with the picture of a fetched page. A double click
// on a page already fetched only marks it.
TEST_F(WebScanJourney, ADoubleClickOnAPageNotYetFetchedFetchesThatPageAloneAndKeepsItOpen)
{
    StartedProgram program;
    CQelApp& app = program.app();
    const std::string folder = "webdbl-" + std::to_string(::getpid());
    SmallSite site(testpeers::peers(), folder);
    // The page past the depth links a further page.
    site.page("page2.html", "<img src=\"deep.bmp\"><a href=\"page3.html\">three</a>");
    site.page("page3.html", "<img src=\"a.bmp\">");
    CMainFrame* frame = program.frame();
    pictureFilter(frame, 2);
    ASSERT_NO_FATAL_FAILURE(scanSite(frame, app, site.base + "index.html"));
    ScanTab* page = ScanTab::instance();
    SiteScanner& scanner = app.webScan()->scanner();
    const auto doneOf = [&](const std::string& name) -> int {
        RecursiveLockGuard guard(scanner.lock());
        const WebEntry* entry = scanner.findEntry((site.base + name).c_str());
        return entry == nullptr ? -1 : entry->done;
    };
    ASSERT_EQ(doneOf("page2.html"), 0);
    ASSERT_EQ(doneOf("page3.html"), -1);
    ASSERT_EQ(requestsFor("/" + folder + "/page2.html"), 0);

    // The link tree shows the pages; their files are listed in the file view. Each tree keeps
    // its own pair of the file view's web-form values.
    ThumbnailView* view = frame->fileView();
    view->SetFormOptions(1, 0);
    showTree(page, QStringLiteral("Pages"));
    int first = -1;
    int second = -1;
    view->GetFormOptions(first, second);
    EXPECT_EQ(std::pair(first, second), std::pair(0, 0));
    QTreeWidget* tree = page->tree();
    EXPECT_EQ(treeItem(tree, QStringLiteral("a.bmp")), nullptr);
    QTreeWidgetItem* fetched = treeItem(tree, QStringLiteral("page1.html"));
    ASSERT_NE(fetched, nullptr);
    EXPECT_EQ(ScanTabTree::treeImageOf(fetched), webbmp::kPageDoneClosed);
    tree->scrollToItem(fetched);
    EXPECT_EQ(page->siteTree().OnTreeDblClick(page->siteTree().treeLabelRect(fetched).center()), 0);
    EXPECT_EQ(fetched->checkState(0), Qt::Checked);
    EXPECT_FALSE(page->isWorking());
    fetched->setCheckState(0, Qt::Unchecked);

    QTreeWidgetItem* item = treeItem(tree, QStringLiteral("page2.html"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(ScanTabTree::treeImageOf(item), webbmp::kPageClosed);
    tree->scrollToItem(item);
    const QRect label = page->siteTree().treeLabelRect(item);
    ASSERT_FALSE(label.isEmpty());
    frame->statusBar()->clearMessage();
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, label.center());
    ASSERT_TRUE(PumpUntil([&] {
        return tree->isEnabled() && !app.webScan()->workers().isWorking()
            && !app.webScan()->workers().hasQueued()
            && frame->statusBar()->currentMessage().startsWith(QStringLiteral("Total "));
    }));
    ASSERT_TRUE(settle(app));

    // That page alone was fetched; the page it links is listed, not fetched.
    EXPECT_EQ(doneOf("page2.html"), 1);
    EXPECT_EQ(doneOf("page3.html"), 0);
    EXPECT_EQ(doneOf("deep.bmp"), 0);
    EXPECT_EQ(requestsFor("/" + folder + "/page2.html"), 1);
    EXPECT_EQ(requestsFor("/" + folder + "/page3.html"), 0);
    EXPECT_EQ(page->filesCatalogued(), 0);
    // It stays open and marked, with the picture of a fetched page.
    item = treeItem(tree, QStringLiteral("page2.html"));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isExpanded());
    EXPECT_EQ(item->checkState(0), Qt::Checked);
    EXPECT_EQ(ScanTabTree::treeImageOf(item), webbmp::kPageDoneOpen);
    EXPECT_NE(treeItem(tree, QStringLiteral("page3.html")), nullptr);
    // The file list shows its files.
    WebListCtrl* list = frame->fileView()->webList();
    EXPECT_GE(rowOfAddress(list, site.base + "deep.bmp"), 0);
    EXPECT_GE(rowOfAddress(list, site.base + "page3.html"), 0);
    EXPECT_EQ(rowOfAddress(list, site.base + "b.bmp"), -1);
    // Closed by the user, it shows the closed picture.
    item->setExpanded(false);
    EXPECT_EQ(ScanTabTree::treeImageOf(item), webbmp::kPageDoneClosed);
    showTree(page, QStringLiteral("Directories"));
    view->GetFormOptions(first, second);
    EXPECT_EQ(std::pair(first, second), std::pair(1, 0));
}

// The sites scanned before come back after a restart: each address of the history is a root of
// the site tree again, not fetched until the user asks.
TEST_F(WebScanJourney, TheSitesScannedBeforeAreRootsOfTheTreeAfterARestart)
{
    EnvironmentKeeper environment;
    FreshHome home;
    ScriptedPrompts prompts;
    SmallSite site(testpeers::peers(), "webhist-" + std::to_string(::getpid()));
    const std::string index = site.base + "index.html";
    const auto shown = [](Start& start) {
        CMainFrame* frame = start.app().mainFrame();
        frame->resize(1000, 640);
        frame->show();
        return frame;
    };
    {
        Start first(prompts);
        ASSERT_TRUE(first.init());
        ASSERT_NO_FATAL_FAILURE(scanSite(shown(first), first.app(), index));
        first.exit();
    }
    Start second(prompts);
    ASSERT_TRUE(second.init());
    CMainFrame* frame = shown(second);
    frame->leftPane()->setCurrentIndex(LeftCtrl::kWebPage);
    ScanTab* page = ScanTab::instance();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->addressBox()->count(), 1);
    EXPECT_EQ(page->addressBox()->itemText(0), QString::fromStdString(index));
    ASSERT_GT(page->tree()->topLevelItemCount(), 0);
    EXPECT_TRUE(page->tree()->topLevelItem(0)->text(0).startsWith(
        QStringLiteral("//127.0.0.1:%1/").arg(testpeers::peers().nginx)));
    SiteScanner& scanner = second.app().webScan()->scanner();
    {
        RecursiveLockGuard guard(scanner.lock());
        const SiteNode* root = scanner.findNode(index.c_str(), SiteScanner::kLinkTree);
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->parent, nullptr);
        ASSERT_NE(root->entry, nullptr);
        EXPECT_EQ(root->entry->done, 0);
    }
    EXPECT_FALSE(page->isWorking());
    second.exit();
}

// Enter in the web file list acts on the selected file: one not yet downloaded is fetched and
// catalogued, a downloaded one is shown. Coming to the web page, the preview shows pictures again.
TEST_F(WebScanJourney, EnterInTheWebListFetchesTheSelectedFileThenShowsIt)
{
    StartedProgram program;
    CQelApp& app = program.app();
    SmallSite site(testpeers::peers(), "webenter-" + std::to_string(::getpid()));
    CMainFrame* frame = program.frame();
    ThumbnailView* view = frame->fileView();
    // Another page left the preview showing text.
    frame->leftPane()->setCurrentIndex(LeftCtrl::kCategoryPage);
    PreviewView* preview = frame->previewView();
    preview->SetMode(3);
    ASSERT_FALSE(preview->host()->isVisibleTo(preview));
    ASSERT_NO_FATAL_FAILURE(scanSite(frame, app, site.base + "index.html"));
    EXPECT_TRUE(preview->host()->isVisibleTo(preview));
    EXPECT_FALSE(preview->edit()->isVisibleTo(preview));

    ScanTab* page = ScanTab::instance();
    WebListCtrl* list = view->webList();
    ASSERT_TRUE(treeCommand(page, page->tree()->topLevelItem(0), ScanTab::kCmdMarkAllTree));
    const std::string address = site.base + "b.bmp";
    const auto enterOn = [&](const std::string& on) {
        list->selectionModel()->clearSelection();
        list->selectRow(rowOfAddress(list, on), true);
        QTest::keyClick(list->reportView(), Qt::Key_Return);
    };
    ASSERT_GE(rowOfAddress(list, address), 0);
    enterOn(address);
    ASSERT_TRUE(PumpUntil([&] { return page->filesCatalogued() >= 1 && !page->isWorking(); }));
    ASSERT_TRUE(settle(app));
    EXPECT_EQ(page->filesCatalogued(), 1);
    EXPECT_EQ(list->GetItemText(rowOfAddress(list, address), ScanTab::kColumnState), "downloaded");
    const int id = program.volume()->links().fileIdForAddress(address);
    ASSERT_GE(id, 0);
    FileItem file = program.volume()->fileItem(id);
    EXPECT_EQ(bytesOfItem(file), site.pictures[address]);

    // It was shown as it arrived; Enter shows it again, and the row stays selected.
    const auto shown = [] {
        for (ShowPicObject* viewer : ViewerList::All())
            if (!viewer->closed() && viewer->file() != nullptr
                && viewer->file()->fullPath().ends_with("/b.bmp"))
                return true;
        return false;
    };
    ASSERT_TRUE(PumpUntil(shown));
    ViewerList::CloseAllFor(nullptr, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return !shown(); }));
    enterOn(address);
    ASSERT_TRUE(PumpUntil(shown));
    EXPECT_EQ(list->selectedRows(), std::vector<int> { rowOfAddress(list, address) });
    EXPECT_EQ(page->filesCatalogued(), 1);
}

// Drops a mime data on a widget as a drag does: true when the drop was taken.
bool dropOn(QWidget* target, QMimeData* data)
{
    const QPoint at(5, 5);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::LinkAction, data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::LinkAction, data, Qt::LeftButton, {});
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// A bookmark dropped on the web page, its tree or its address box becomes the address, which
// Enter scans; a drop without text is refused, and text that cannot be read is reported.
TEST_F(WebScanJourney, ABookmarkDroppedOnTheWebPageBecomesItsAddressAndIsScanned)
{
    StartedProgram program;
    CQelApp& app = program.app();
    SmallSite site(testpeers::peers(), "webdrop-" + std::to_string(::getpid()));
    const std::string index = site.base + "index.html";
    CMainFrame* frame = program.frame();
    frame->leftPane()->setCurrentIndex(LeftCtrl::kWebPage);
    ScanTab* page = ScanTab::instance();
    ASSERT_NE(page, nullptr);
    QLineEdit* box = page->addressBox()->lineEdit();
    const QString address = QString::fromStdString(index);

    for (QWidget* target : { static_cast<QWidget*>(page->tree()->viewport()), static_cast<QWidget*>(box),
             static_cast<QWidget*>(page) }) {
        SCOPED_TRACE(target->metaObject()->className());
        page->addressBox()->setEditText(QStringLiteral("old"));
        QMimeData bookmark;
        bookmark.setText(QStringLiteral("  ") + address + QStringLiteral("\n"));
        EXPECT_TRUE(dropOn(target, &bookmark));
        EXPECT_EQ(page->addressBox()->currentText(), address);
    }
    EXPECT_TRUE(program.prompts().messages.empty());

    // No text: the drag is refused and nothing changes.
    page->addressBox()->setEditText(QStringLiteral("old"));
    QMimeData picture;
    picture.setData(QStringLiteral("image/png"), QByteArray("\x89PNG", 4));
    EXPECT_FALSE(dropOn(page->tree()->viewport(), &picture));
    page->DropBookmark(&picture);
    EXPECT_TRUE(program.prompts().messages.empty());
    // Text that is empty, or not readable as text.
    QMimeData empty;
    empty.setText(QString());
    page->DropBookmark(&empty);
    ASSERT_EQ(program.prompts().messages.size(), 1u);
    EXPECT_EQ(program.prompts().messages.back(), "Failed to get bookmark");
    QMimeData garbled;
    garbled.setData(QStringLiteral("text/plain"), QByteArray("http://\xff\xfe/", 10));
    EXPECT_TRUE(dropOn(box, &garbled));
    ASSERT_EQ(program.prompts().messages.size(), 2u);
    EXPECT_EQ(program.prompts().messages.back(), "Failed to get bookmark(2)");
    EXPECT_EQ(page->addressBox()->currentText(), QStringLiteral("old"));

    // The dropped address is scanned with Enter.
    QMimeData bookmark;
    bookmark.setText(address);
    ASSERT_TRUE(dropOn(page->tree()->viewport(), &bookmark));
    WhenModal<ScanChoiceDlg> choice([](ScanChoiceDlg* dialog) {
        dialog->scanOnlyButton()->setChecked(true);
        dialog->accept();
    });
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_TRUE(choice.done());
    ASSERT_TRUE(PumpUntil([&] {
        return page->tree()->isEnabled() && page->tree()->topLevelItemCount() > 0
            && !app.webScan()->workers().isWorking() && !app.webScan()->workers().hasQueued();
    }));
    ASSERT_TRUE(settle(app));
    EXPECT_EQ(page->pageState(), ScanTab::kScanStarted);
    EXPECT_EQ(page->addressBox()->itemText(0), address);
    SiteScanner& scanner = app.webScan()->scanner();
    RecursiveLockGuard guard(scanner.lock());
    EXPECT_NE(scanner.findNode((site.base + "page1.html").c_str(), SiteScanner::kLinkTree), nullptr);
}

} // namespace
} // namespace quarn
