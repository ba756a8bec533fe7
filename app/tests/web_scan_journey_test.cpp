// Scanning a web site from the main window: the "Web" tab's address box, the "Scan" choice
// "scan and download", and the picture filter of the web settings; afterwards the volume holds
// exactly the site's pictures within the depth, byte for byte, under the host's category. A scan
// cancelled mid-way leaves the page, the volume and the workers at rest at once.
#include "app/tests/journey_support.h"

#include "catalogue/download_dirs.h"
#include "catalogue/file_item_stream.h"
#include "core/short_list.h"
#include "shell/app/proxy_secret.h"
#include "shell/app/web_scan_service.h"
#include "shell/app/web_scanner_setup.h"
#include "shell/frame/pane_stand_ins.h"
#include "web/auth_store.h"
#include "web/tests/test_peers.h"
#include "web/ui/http_options_sheet.h"
#include "web/ui/scan_tab.h"
#include "web/ui/web_choice_dialogs.h"
#include "web/ui/web_dialogs.h"

#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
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
    std::map<std::string, std::string> pictures; // address -> bytes

    explicit SmallSite(const testpeers::Peers& peers, const std::string& folder)
    {
        root = fs::path(peers.html) / folder;
        fs::create_directories(root);
        base = "http://127.0.0.1:" + std::to_string(peers.nginx) + "/" + folder + "/";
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
    for (QAction* action : frame->paneToolbar(ScanTab::kWebToolbarMode)->actions())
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
            files[item.sourceUrl()] = bytesOfItem(item);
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
        frame->leftPane()->setCurrentIndex(LeftPaneStandIn::kWebPage);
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
        frame->leftPane()->setCurrentIndex(LeftPaneStandIn::kWebPage);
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
    const int host = volume->sourceCategory(Volume::kSourceWeb, "127.0.0.1");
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
    const int host = program.volume()->sourceCategory(Volume::kSourceWeb, "127.0.0.1");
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
    const int host = program.volume()->sourceCategory(Volume::kSourceWeb, "127.0.0.1");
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
        return scanner.downloadBytes() > 0;
    }));
    EXPECT_TRUE(page->isWorking());
    // While the workers work only "Stop Web Scan" is offered.
    QAction* stop = webButton(program.frame(), ScanTab::kCmdStopWebScan);
    ASSERT_NE(stop, nullptr);
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_FALSE(webButton(program.frame(), ScanTab::kCmdSettings)->isEnabled());
    EXPECT_FALSE(webButton(program.frame(), ScanTab::kCmdScanWebSite)->isEnabled());

    stop->trigger();
    // Settled when the click returns: no worker, nothing queued, the page idle again.
    DownloadWorkers& workers = app.webScan()->workers();
    EXPECT_FALSE(workers.isRunning());
    EXPECT_FALSE(workers.hasQueued());
    EXPECT_FALSE(page->isWorking());
    EXPECT_TRUE(page->tree()->isEnabled());
    EXPECT_EQ(page->activityLine()->text(), QStringLiteral("Stopped"));
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_TRUE(webButton(program.frame(), ScanTab::kCmdSettings)->isEnabled());
    ASSERT_TRUE(settle(app));
    EXPECT_EQ(page->filesCatalogued(), 0);
    EXPECT_EQ(program.volume()->fileIdForAddress(site.base + "huge.bmp"), -1);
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
    QAction* entry = menuAction(program.frame(), ScanTab::kCmdOptionsWeb);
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
    ASSERT_TRUE(treeCommand(page, root, ScanTab::kCmdDisplayPage));
    ScanTab::SetDesktopOpener({});
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString().toStdString(), index);
    EXPECT_FALSE(ScanTab::OpenWebAddress("file:///etc/passwd"));
    EXPECT_FALSE(ScanTab::OpenWebAddress("javascript:alert(1)"));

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

TEST_F(WebScanJourney, AnAddressThatDoesNotParseIsRefusedWithItsMessage)
{
    StartedProgram program;
    program.frame()->leftPane()->setCurrentIndex(LeftPaneStandIn::kWebPage);
    ScanTab* page = ScanTab::instance();
    ASSERT_NE(page, nullptr);
    page->addressBox()->setEditText(QStringLiteral("http://no such host/"));
    page->OnScan();
    EXPECT_EQ(page->pageState(), ScanTab::kNoAddress);
    EXPECT_TRUE(page->failureLine()->text().startsWith(QStringLiteral("Invalid URL")));
}

} // namespace
} // namespace quarn
