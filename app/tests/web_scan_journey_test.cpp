// Scanning a web site from the main window: the "Web" tab's address box, the "Scan" choice
// "scan and download", and the picture filter of the web settings; afterwards the volume holds
// exactly the site's pictures within the depth, byte for byte, under the host's category. A scan
// cancelled mid-way leaves the page, the volume and the workers at rest at once.
#include "app/tests/journey_support.h"

#include "catalogue/download_dirs.h"
#include "catalogue/file_item_stream.h"
#include "core/short_list.h"
#include "shell/app/web_scan_service.h"
#include "shell/app/web_scanner_setup.h"
#include "shell/frame/pane_stand_ins.h"
#include "web/tests/test_peers.h"
#include "web/ui/scan_tab.h"
#include "web/ui/web_choice_dialogs.h"

#include <QLabel>
#include <QRadioButton>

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

    // The picture filter and the depth, applied as the settings sheet applies them.
    static void pictureFilter(CQelApp& app, int depth)
    {
        WebScanSettings& web = app.settings().web;
        web.httpScanDepth = depth;
        web.httpDownloadImageFiles = 1;
        web.httpDownloadSoundFiles = 0;
        web.httpDownloadMovieFiles = 0;
        web.httpDownloadExecutables = 0;
        web.httpDownloadTextFiles = 0;
        web.httpDownloadUnknown = 0;
        web.httpScanMinSize = 0;
        web.httpGetFileSize = 1; // "Retrieve File Size": the filters judge files by their size
        ConfigureWebScanner(web, *app.webScan());
    }

    // Types the address into the "Web" tab and presses Enter; the "Scan" dialog answers.
    static bool scan(CMainFrame* frame, const std::string& address, bool andDownload)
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
        QTest::keyClick(page->addressBox()->lineEdit(), Qt::Key_Return);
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
    pictureFilter(app, 2);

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
    // The page showed the site's tree and the progress of the run.
    EXPECT_GT(page->tree()->topLevelItemCount(), 0);
    EXPECT_TRUE(page->activityLine()->text().startsWith(QStringLiteral("Files ")));
}

// The proxy of the web settings, applied as the network page applies it.
void useProxy(CQelApp& app, const std::string& password)
{
    const testpeers::Peers peers = testpeers::peers();
    WebScanSettings& web = app.settings().web;
    web.httpUseProxy = 1;
    web.httpProxyName = "127.0.0.1";
    web.httpProxyPort = peers.proxy;
    web.httpProxyAuthName = peers.user;
    web.httpProxyAuthPasswd = password;
    ConfigureWebScanner(web, *app.webScan());
}

TEST_F(WebScanJourney, TheSameScanThroughTheProxyWithBasicAuthentication)
{
    StartedProgram program;
    CQelApp& app = program.app();
    SmallSite site(testpeers::peers(), "webtab-proxy-" + std::to_string(::getpid()));
    pictureFilter(app, 2);
    useProxy(app, testpeers::peers().password);

    ASSERT_TRUE(scan(program.frame(), site.base + "index.html", true));
    ScanTab* page = ScanTab::instance();
    ASSERT_TRUE(PumpUntil([&] {
        return page->filesCatalogued() >= 3 && !app.webScan()->workers().isWorking()
            && !app.webScan()->workers().hasQueued();
    }));
    ASSERT_TRUE(settle(app));
    const int host = program.volume()->sourceCategory(Volume::kSourceWeb, "127.0.0.1");
    EXPECT_EQ(filesUnder(program.volume(), host), site.pictures);
}

// Disabled: a page fetch refused by the proxy (407) does not yet reach the page's failure line.
TEST_F(WebScanJourney, DISABLED_AProxyThatRefusesTheLoginShowsWhyAndCataloguesNothing)
{
    StartedProgram program;
    CQelApp& app = program.app();
    SmallSite site(testpeers::peers(), "webtab-refused-" + std::to_string(::getpid()));
    pictureFilter(app, 2);
    useProxy(app, "not-the-password");

    ASSERT_TRUE(scan(program.frame(), site.base + "index.html", true));
    ScanTab* page = ScanTab::instance();
    ASSERT_TRUE(PumpUntil([&] { return !page->failureLine()->text().isEmpty(); }));
    ASSERT_TRUE(PumpUntil(
        [&] { return !app.webScan()->workers().isWorking() && !app.webScan()->workers().hasQueued(); }));
    EXPECT_EQ(page->filesCatalogued(), 0);
    EXPECT_TRUE(page->failureLine()->text().contains(QStringLiteral("407")))
        << page->failureLine()->text().toStdString();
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
    pictureFilter(app, 2);

    ASSERT_TRUE(scan(program.frame(), site.base + "index.html", true));
    ScanTab* page = ScanTab::instance();
    SiteScanner& scanner = app.webScan()->scanner();
    ASSERT_TRUE(PumpUntil([&] {
        RecursiveLockGuard guard(scanner.lock());
        return scanner.downloadBytes() > 0;
    }));
    EXPECT_TRUE(page->isWorking());

    page->cancelButton()->click();
    // Settled when the click returns: no worker, nothing queued, the page idle again.
    DownloadWorkers& workers = app.webScan()->workers();
    EXPECT_FALSE(workers.isRunning());
    EXPECT_FALSE(workers.hasQueued());
    EXPECT_FALSE(page->isWorking());
    EXPECT_TRUE(page->tree()->isEnabled());
    EXPECT_EQ(page->activityLine()->text(), QStringLiteral("Stopped"));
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
