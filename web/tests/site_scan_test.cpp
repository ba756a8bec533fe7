// Whole scans of a generated site served by the private nginx: what each depth lists and
// downloads, the same through tinyproxy with Basic authentication, a stop in the middle and
// a second run after it, and a comparison with wget's recursive retrieval.
#include "catalogue/download_catalogue.h"
#include "catalogue/download_dirs.h"
#include "catalogue/tests/catalogue_test_files.h"
#include "test_peers.h"
#include "test_site.h"
#include "web/scan_media_types.h"
#include "web/site_scan_downloads.h"
#include "web/site_scan_view.h"
#include "web/site_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace quarn {
namespace {

namespace fs = std::filesystem;
using testpeers::peers;
using testsite::Role;
using testsite::Site;

const std::set<std::string> kWantedExtensions = { "jpg", "png", "gif", "bmp", "mpg", "avi", "mov" };

std::string key(const std::string& address)
{
    return std::string(WebEntry::KeyOf(address));
}

std::string extensionOf(const std::string& path)
{
    size_t dot = path.rfind('.');
    return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What a scan of the site to a depth must list and download, worked out from the site's
// model: pages are fetched breadth first while their depth is below the limit; every page
// link of a fetched page is listed, and so is every file link except a picture source holding
// '?' (and, with external files ignored, one on the other host). A page on the other host is
// not entered (width 1); it is listed only where its depth reaches the limit, like any page
// there. Downloads: the listed files of this site that exist and are pictures or movies.
struct Expected {
    std::set<std::string> pages; // keys
    std::set<std::string> files; // addresses
    std::set<std::string> downloads;
    int fetched = 0;
};

// skipPrefix: page links starting with it are left out (to find what lies only behind them).
Expected expect(const Site& site, int maxDepth, bool ignoreExternal, const std::string& skipPrefix = "")
{
    Expected e;
    std::map<std::string, int> depth;
    std::deque<std::string> queue { site.startUrl() };
    depth[key(site.startUrl())] = 0;
    e.pages.insert(key(site.startUrl()));
    while (!queue.empty()) {
        std::string page = queue.front();
        queue.pop_front();
        int d = depth[key(page)];
        if (d >= maxDepth)
            continue;
        ++e.fetched;
        const testsite::Page* content = site.content(page);
        if (!content)
            continue; // a missing page: fetched, nothing in it
        for (const testsite::Link& link : content->links) {
            switch (link.role) {
            case Role::Page:
                if (!skipPrefix.empty() && link.address.rfind(skipPrefix, 0) == 0)
                    break;
                e.pages.insert(key(link.address));
                if (!depth.count(key(link.address))) {
                    depth[key(link.address)] = d + 1;
                    queue.push_back(link.address);
                }
                break;
            case Role::File:
                e.files.insert(link.address);
                break;
            case Role::ExternalFile:
                if (!ignoreExternal)
                    e.files.insert(link.address);
                break;
            case Role::ExternalPage:
                if (d + 1 >= maxDepth)
                    e.pages.insert(key(link.address));
                break;
            case Role::ImageQuery:
            case Role::Mail:
                break;
            }
        }
    }
    for (const std::string& f : e.files) {
        std::string served = site.servedPath(f);
        if (site.files().count(served) && kWantedExtensions.count(extensionOf(served)))
            e.downloads.insert(f);
    }
    return e;
}

struct Listing {
    std::set<std::string> pages;
    std::set<std::string> files;
    std::map<std::string, std::string> downloads; // address -> local path
    std::set<std::string> doneWithoutFile;
};

Listing listing(SiteScanner& s)
{
    Listing out;
    RecursiveLockGuard guard(s.lock());
    for (int i = 0;; ++i) {
        SiteNode* n = s.nodeAt(SiteScanner::kFolderTree, i);
        if (!n)
            break;
        WebEntry* e = n->entry;
        if (e->type == ScanMediaTypes::kPageType)
            out.pages.insert(key(e->url.getText()));
        else if (!n->firstChild)
            out.files.insert(e->url.getText());
    }
    // The start page has a node in the link tree only.
    for (int i = 0; i < s.rootCount(SiteScanner::kLinkTree); ++i) {
        WebEntry* e = s.rootAt(SiteScanner::kLinkTree, i)->entry;
        if (e->type == ScanMediaTypes::kPageType)
            out.pages.insert(key(e->url.getText()));
    }
    for (int i = 0; i < s.entryCount(); ++i) {
        WebEntry* e = s.entryAt(i);
        if (!e->localPath.empty())
            out.downloads[e->url.getText()] = e->localPath;
        else if (e->done && e->type != ScanMediaTypes::kPageType && e->status >= 200 && e->status <= 299)
            out.doneWithoutFile.insert(e->url.getText());
    }
    return out;
}

// Waits for notice 2 (all work done); counts the notices seen on the way.
bool waitAllDone(QueueMessageTarget& notices, std::map<int, int>* counts = nullptr, int seconds = 60)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    Message m;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!notices.take(m, 100))
            continue;
        if (counts)
            (*counts)[static_cast<int>(m.wParam)]++;
        if (m.wParam == SiteScanner::kAllWorkDone)
            return true;
    }
    return false;
}

// The requests nginx logged for a path: "GET" or "HEAD" lines whose path is the one given.
int requestsLogged(const std::string& method, const std::string& path)
{
    std::ifstream log(fs::path(peers().html).parent_path() / "logs" / "access.log");
    const std::string wanted = "\"" + method + " " + path + " ";
    int n = 0;
    for (std::string line; std::getline(log, line);)
        n += line.find(wanted) != std::string::npos ? 1 : 0;
    return n;
}

class SiteScan : public ::testing::Test {
protected:
    // Each test writes a site of its own: tests run as separate processes at the same time.
    void SetUp() override
    {
        ASSERT_FALSE(peers().html.empty()) << "QUARN_TEST_PEERS is not set: run through ctest";
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        site_ = std::make_unique<Site>(peers().html, "site-" + name, peers().nginx, 300, 60);
        site_->write();
        folder_ = (fs::path(std::getenv("XDG_DATA_HOME")) / ("scan-" + name)).string();
        fs::remove_all(folder_);
        HttpClient::setDefaultProxy(ProxySettings());
    }
    void TearDown() override { HttpClient::setDefaultProxy(ProxySettings()); }

    void configure(SiteScanner& s, DownloadWorkers& pool, int maxDepth, const std::string& folder)
    {
        pool.setConnectionCount(4);
        s.attachWorkers(&pool);
        if (maxDepth > 0)
            s.options().setOption(SiteScanner::kMaxDepth, maxDepth);
        s.options().setOption(SiteScanner::kMaxWidth, 1);
        s.options().setOption(SiteScanner::kIgnoreExternal, 1);
        s.options().setOption(SiteScanner::kClearKinds, 0);
        s.options().setOption(SiteScanner::kAddKind, 1);
        s.options().setOption(SiteScanner::kAddKind, 3);
        s.options().setOption(SiteScanner::kDownloadFolder, folder.c_str());
        s.setTreeMode(1);
    }

    // Scans to the depth and downloads what the filters pass; the listing afterwards.
    Listing scanAndDownload(SiteScanner& s, QueueMessageTarget& notices, std::map<int, int>* counts = nullptr)
    {
        EXPECT_TRUE(s.queuePage(site_->startUrl().c_str(), false));
        EXPECT_TRUE(waitAllDone(notices, counts)) << "the scan ends";
        EXPECT_TRUE(s.downloads().downloadFiles(nullptr, false, true));
        EXPECT_TRUE(waitAllDone(notices, counts)) << "the downloads end";
        return listing(s);
    }

    // Every downloaded file holds exactly the served bytes and lies in the download folder,
    // which holds nothing else.
    void checkDownloads(const Listing& got, const std::set<std::string>& expected, const std::string& folder)
    {
        std::set<std::string> addresses;
        for (const auto& [address, path] : got.downloads) {
            addresses.insert(address);
            EXPECT_EQ(fs::path(path).parent_path(), fs::path(folder)) << address;
            EXPECT_EQ(readFile(path), site_->files().at(site_->servedPath(address)))
                << address << " in " << path;
        }
        EXPECT_EQ(addresses, expected);
        EXPECT_TRUE(got.doneWithoutFile.empty());
        size_t onDisk = 0;
        if (fs::exists(folder))
            for (auto it = fs::directory_iterator(folder); it != fs::directory_iterator(); ++it)
                ++onDisk;
        EXPECT_EQ(onDisk, got.downloads.size()) << "no other file in the download folder";
    }

    // wget's recursive retrieval of the same site to the same depth, with the same accept
    // list: the paths the server sent the files it kept from.
    std::set<std::string> wgetFiles(int depth)
    {
        std::string out = folder_ + "-wget";
        fs::remove_all(out);
        fs::create_directories(out);
        std::string accept;
        for (const std::string& ext : kWantedExtensions)
            accept += (accept.empty() ? "" : ",") + ext;
        std::string command = "cd '" + out
            + "' && timeout 60 wget -q --no-proxy -e robots=off --tries=1 --timeout=10"
              " -r -l "
            + std::to_string(depth) + " -A " + accept + " '" + site_->startUrl() + "' >/dev/null 2>&1";
        int rc = std::system(command.c_str());
        (void)rc; // wget reports the 404s as a failure; the files it kept are what counts
        std::set<std::string> files;
        std::string hostFolder = "127.0.0.1:" + std::to_string(peers().nginx);
        if (fs::exists(fs::path(out) / hostFolder))
            for (auto it = fs::recursive_directory_iterator(fs::path(out) / hostFolder);
                 it != fs::recursive_directory_iterator(); ++it)
                if (it->is_regular_file())
                    files.insert(site_->servedPath(
                        site_->host() + "/" + fs::relative(it->path(), fs::path(out) / hostFolder).string()));
        fs::remove_all(out);
        return files;
    }

    std::unique_ptr<Site> site_;
    std::string folder_;
    QueueMessageTarget notices_;
};

TEST_F(SiteScan, DepthsListAndDownloadExactlyWhatLiesWithinThem)
{
    for (int depth : { 1, 2, 3 }) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        std::string folder = folder_ + "/depth" + std::to_string(depth);
        DownloadWorkers pool;
        QueueMessageTarget notices;
        SiteScanner s(&notices);
        configure(s, pool, depth, folder);
        std::map<int, int> counts;
        Listing got = scanAndDownload(s, notices, &counts);
        Expected want = expect(*site_, depth, true);
        EXPECT_EQ(got.pages, want.pages);
        EXPECT_EQ(got.files, want.files);
        checkDownloads(got, want.downloads, folder);
        EXPECT_EQ(counts[SiteScanner::kPageFetched], want.fetched) << "every page within the depth once";
        EXPECT_FALSE(counts.count(SiteScanner::kStoppedAfterError));

        // wget, same site, same depth, same accept list. Both sides name a file after the
        // address it was linked by, also when a redirect sent it from elsewhere, so both are
        // compared by the path the server sent the file from. Two differences:
        // - A folder linked without its trailing '/' ("d") has no name wget could accept and
        //   does not look like a page to it, so wget never fetches it and misses the files
        //   linked only from there; the scanner takes an address without extension for a page.
        // - wget judges the page a redirect leads to as a page one level deeper ("Redirection
        //   ... failed the test" in its debug log), so at some depths it never reads the page
        //   behind /moved/; the scanner counts a redirect as no step. What lies only behind
        //   the redirect is left out of the comparison.
        auto served = [&](const std::set<std::string>& addresses) {
            std::set<std::string> out;
            for (const std::string& a : addresses)
                out.insert(site_->servedPath(a));
            return out;
        };
        auto minus = [](std::set<std::string> a, const std::set<std::string>& b) {
            for (const std::string& x : b)
                a.erase(x);
            return a;
        };
        std::set<std::string> all = served(want.downloads);
        std::set<std::string> behindFolderLink = minus(
            all, served(expect(*site_, depth, true, site_->host() + site_->prefix() + "/d").downloads));
        std::set<std::string> behindRedirect
            = minus(all, served(expect(*site_, depth, true, site_->host() + "/moved/").downloads));
        std::set<std::string> scannerServed;
        for (const auto& [address, path] : got.downloads)
            scannerServed.insert(site_->servedPath(address));
        scannerServed = minus(scannerServed, behindRedirect);
        std::set<std::string> wget = minus(wgetFiles(depth), behindRedirect);
        EXPECT_EQ(minus(scannerServed, wget), minus(behindFolderLink, behindRedirect));
        EXPECT_EQ(minus(wget, scannerServed), std::set<std::string> {}) << "wget fetched nothing more";
        EXPECT_EQ(behindFolderLink.empty(), depth < 2);
    }
}

TEST_F(SiteScan, ThroughTheProxyWithBasicAuthentication)
{
    ProxySettings proxy;
    proxy.setServer(("127.0.0.1:" + std::to_string(peers().proxy)).c_str());
    proxy.setUser(peers().user.c_str());
    proxy.setPassword(peers().password.c_str());
    DownloadWorkers pool;
    pool.applyProxy(proxy);
    QueueMessageTarget notices;
    SiteScanner s(&notices);
    configure(s, pool, 3, folder_);
    s.options().setOption(SiteScanner::kKeepAlive, 1);
    Listing got = scanAndDownload(s, notices);
    s.options().setOption(SiteScanner::kKeepAlive, 0);
    Expected want = expect(*site_, 3, true);
    EXPECT_EQ(got.pages, want.pages);
    EXPECT_EQ(got.files, want.files);
    checkDownloads(got, want.downloads, folder_);

    // Wrong credentials: the proxy refuses every request, and nothing is downloaded.
    proxy.setPassword("wrong");
    pool.applyProxy(proxy);
    s.clearAll();
    std::string other = folder_ + "-refused";
    s.options().setOption(SiteScanner::kDownloadFolder, other.c_str());
    EXPECT_TRUE(s.queuePage(site_->startUrl().c_str(), false));
    EXPECT_TRUE(waitAllDone(notices));
    {
        RecursiveLockGuard guard(s.lock());
        EXPECT_EQ(s.entryCount(), 0) << "a refused start page yields no links";
    }
    EXPECT_FALSE(fs::exists(other));
}

TEST_F(SiteScan, WholeSiteOncePerRunAndExternalFilesWhenAllowed)
{
    DownloadWorkers pool;
    QueueMessageTarget notices;
    SiteScanner s(&notices);
    configure(s, pool, 0, folder_);
    s.options().setOption(SiteScanner::kIgnoreExternal, 0);
    pool.setConnectionCount(8);
    std::map<int, int> counts;
    Listing got = scanAndDownload(s, notices, &counts);
    Expected want = expect(*site_, SiteScanner::kNoLimit, false);
    EXPECT_EQ(got.pages, want.pages);
    EXPECT_EQ(got.files, want.files);
    EXPECT_EQ(counts[SiteScanner::kPageFetched], want.fetched) << "each page once per run";
    // The file on the other host is listed, sized and downloaded; its page was not entered.
    std::string external
        = "http://localhost:" + std::to_string(peers().nginx) + site_->prefix() + "/img/f2.gif";
    EXPECT_TRUE(got.files.count(external));
    EXPECT_TRUE(got.downloads.count(external));
    std::set<std::string> downloads = want.downloads;
    downloads.insert(external);
    std::set<std::string> addresses;
    for (const auto& [address, path] : got.downloads)
        addresses.insert(address);
    EXPECT_EQ(addresses, downloads);

    // A second run of the same scanner fetches every page again; nothing is downloaded twice.
    counts.clear();
    EXPECT_TRUE(s.queuePage(site_->startUrl().c_str(), false));
    ASSERT_TRUE(waitAllDone(notices, &counts));
    EXPECT_EQ(counts[SiteScanner::kPageFetched], want.fetched);
    EXPECT_FALSE(s.downloads().downloadFiles(nullptr, false, true)) << "every file is done";
}

TEST_F(SiteScan, FiltersChooseTheDownloads)
{
    DownloadWorkers pool;
    QueueMessageTarget notices;
    SiteScanner s(&notices);
    configure(s, pool, 2, folder_);
    // Sounds are wanted, but "wav" is excluded; text is not wanted, but "txt" is included;
    // pictures and movies are not wanted at all.
    s.options().setOption(SiteScanner::kClearKinds, 0);
    s.options().setOption(SiteScanner::kAddKind, 2);
    s.options().setOption(SiteScanner::kExcludeNames, "wav");
    s.options().setOption(SiteScanner::kIncludeNames, "txt");
    ASSERT_TRUE(s.queuePage(site_->startUrl().c_str(), false));
    ASSERT_TRUE(waitAllDone(notices));
    s.downloads().downloadFiles(nullptr, false, true);
    ASSERT_TRUE(waitAllDone(notices));
    Listing got = listing(s);
    Expected want = expect(*site_, 2, true);
    std::set<std::string> expected;
    for (const std::string& f : want.files) {
        std::string ext = extensionOf(site_->servedPath(f));
        if (site_->files().count(site_->servedPath(f)) && (ext == "mp3" || ext == "txt"))
            expected.insert(f);
    }
    ASSERT_FALSE(expected.empty());
    checkDownloads(got, expected, folder_);

    // Forced: exactly the chosen entries, whatever the filters say; a page never.
    std::string chosenFile, chosenPage = site_->startUrl();
    {
        RecursiveLockGuard guard(s.lock());
        SiteScanView(s).setAllKinds(0);
        for (const std::string& f : want.files)
            if (!got.downloads.count(f) && extensionOf(f) == "exe" && chosenFile.empty())
                chosenFile = f;
        ASSERT_FALSE(chosenFile.empty());
        s.findEntry(chosenFile.c_str())->kind = 1;
        s.findEntry(chosenPage.c_str())->kind = 1;
    }
    EXPECT_TRUE(s.downloads().downloadFiles(nullptr, true, true));
    ASSERT_TRUE(waitAllDone(notices));
    Listing after = listing(s);
    EXPECT_EQ(after.downloads.size(), got.downloads.size() + 1);
    EXPECT_TRUE(after.downloads.count(chosenFile));

    // A folder node without recursion queues nothing; the size window can exclude all.
    SiteNode* folderNode
        = s.findNode((site_->host() + site_->prefix() + "/img").c_str(), SiteScanner::kFolderTree);
    ASSERT_NE(folderNode, nullptr);
    EXPECT_FALSE(s.downloads().downloadFiles(folderNode, false, false));
    s.options().setOption(SiteScanner::kClearKinds, 0);
    s.options().setOption(SiteScanner::kAddKind, 1);
    s.options().setOption(SiteScanner::kMinSize, 100000000);
    EXPECT_FALSE(s.downloads().downloadFiles(nullptr, false, true));
}

TEST_F(SiteScan, ByteLimitDropsQueuedDownloads)
{
    DownloadWorkers pool;
    QueueMessageTarget notices;
    SiteScanner s(&notices);
    configure(s, pool, 0, folder_);
    pool.setConnectionCount(1);
    s.options().setOption(SiteScanner::kMaxDownloadBytes, 50000);
    ASSERT_TRUE(s.queuePage(site_->startUrl().c_str(), false));
    ASSERT_TRUE(waitAllDone(notices));
    ASSERT_TRUE(s.downloads().downloadFiles(nullptr, false, true));
    ASSERT_TRUE(waitAllDone(notices));
    Listing got = listing(s);
    Expected want = expect(*site_, SiteScanner::kNoLimit, true);
    {
        RecursiveLockGuard guard(s.lock());
        EXPECT_GE(s.counters().downloadBytes(), 50000);
    }
    EXPECT_LT(got.downloads.size(), want.downloads.size()) << "the queued downloads were dropped";
    for (const auto& [address, path] : got.downloads)
        EXPECT_EQ(readFile(path), site_->files().at(site_->servedPath(address)))
            << "what ran, ran to its end";
}

// With a download record configured, each file goes into its host's folder under the record's
// base; a link already standing at a file's place is neither followed nor replaced.
TEST_F(SiteScan, DownloadsLandInTheFolderOfTheirHost)
{
    DownloadWorkers pool;
    QueueMessageTarget notices;
    SiteScanner s(&notices);
    configure(s, pool, 2, folder_);
    const std::string base = folder_ + "-hosts";
    DownloadDirs dirs;
    dirs.setBase(base.c_str());
    s.options().setDownloadDirs(&dirs);

    const Expected want = expect(*site_, 2, true);
    ASSERT_FALSE(want.downloads.empty());
    const fs::path hostFolder = fs::path(base) / "127.0.0.1";
    fs::create_directories(hostFolder);
    const std::string first = *want.downloads.begin();
    const fs::path taken = hostFolder / first.substr(first.rfind('/') + 1);
    const fs::path decoy = folder_ + "-decoy";
    std::ofstream(decoy) << "keep";
    fs::create_symlink(decoy, taken);

    const Listing got = scanAndDownload(s, notices);
    std::set<std::string> addresses;
    for (const auto& [address, path] : got.downloads) {
        addresses.insert(address);
        EXPECT_EQ(fs::path(path).parent_path(), hostFolder) << address;
        EXPECT_EQ(readFile(path), site_->files().at(site_->servedPath(address))) << address;
    }
    EXPECT_EQ(addresses, want.downloads);
    EXPECT_FALSE(fs::exists(folder_)) << "nothing in the plain download folder";
    EXPECT_TRUE(fs::is_symlink(taken));
    EXPECT_EQ(readFile(decoy), "keep");
    ASSERT_TRUE(got.downloads.count(first));
    EXPECT_NE(fs::path(got.downloads.at(first)), taken);
}

TEST_F(SiteScan, MissingFilesAndPagesLeaveNothingBehind)
{
    DownloadWorkers pool;
    QueueMessageTarget notices;
    SiteScanner s(&notices);
    configure(s, pool, 1, folder_);
    ASSERT_TRUE(s.queuePage(site_->startUrl().c_str(), false));
    ASSERT_TRUE(waitAllDone(notices));
    std::string missing = site_->host() + site_->prefix() + "/img/missing.jpg";
    {
        RecursiveLockGuard guard(s.lock());
        WebEntry* e = s.findEntry(missing.c_str());
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->size, -1) << "a 404 answer to the size query";
        EXPECT_EQ(e->status, 404);
        e->kind = 1;
    }
    // Forced, the missing file is requested, answered 404, and no file is created.
    EXPECT_TRUE(s.downloads().queueDownload(missing.c_str(), true));
    ASSERT_TRUE(waitAllDone(notices));
    RecursiveLockGuard guard(s.lock());
    WebEntry* e = s.findEntry(missing.c_str());
    EXPECT_EQ(e->done, 1);
    EXPECT_EQ(e->status, 404);
    EXPECT_TRUE(e->localPath.empty());
    EXPECT_TRUE(!fs::exists(folder_) || fs::is_empty(folder_));
}

TEST_F(SiteScan, SizeQueriesFollowRedirectsAndReportALoop)
{
    DownloadWorkers pool;
    QueueMessageTarget notices;
    SiteScanner s(&notices);
    configure(s, pool, 0, folder_);
    const std::string moved = testpeers::nginxUrl("/moved-permanently");
    const std::string loop = testpeers::nginxUrl("/loop");
    for (const std::string& address : { moved, loop }) {
        s.addLinkText(address.c_str(), "");
        ASSERT_TRUE(s.queueSizeQuery(address.c_str()));
    }
    ASSERT_TRUE(waitAllDone(notices));
    RecursiveLockGuard guard(s.lock());
    WebEntry* found = s.findEntry(moved.c_str());
    EXPECT_EQ(found->status, 200);
    EXPECT_EQ(found->size, static_cast<int64_t>(fs::file_size(fs::path(peers().html) / "index.html")))
        << "the size of what the redirect leads to";
    WebEntry* looping = s.findEntry(loop.c_str());
    EXPECT_EQ(looping->status, kHttpTooManyRedirects);
    EXPECT_EQ(looping->size, -1) << "never the size of a redirect's own reply";
    EXPECT_EQ(looping->failure,
        HttpClient::failureText(kHttpTooManyRedirects, "127.0.0.1:" + std::to_string(peers().nginx)));
}

// The stop test's site is served at 100 KB/s per connection, so that downloads are still
// running when the stop comes.
TEST_F(SiteScan, StopEndsTheWorkPromptlyAndASecondRunCompletesIt)
{
    Site slow(peers().html, "slow-site", peers().nginx, 40, 24);
    slow.write();
    Expected want = expect(slow, SiteScanner::kNoLimit, true);
    size_t largest = 0;
    for (const std::string& f : want.downloads)
        largest = std::max(largest, slow.files().at(slow.servedPath(f)).size());
    ASSERT_GT(largest, 64000u) << "some download takes long enough to be stopped midway";
    DownloadWorkers pool;
    QueueMessageTarget notices;
    SiteScanner s(&notices);
    configure(s, pool, 0, folder_);
    ASSERT_TRUE(s.queuePage(slow.startUrl().c_str(), false));
    // Stop after the first page.
    Message m;
    for (int i = 0; i < 100 && !(notices.take(m, 100) && m.wParam == SiteScanner::kPageFetched);)
        ++i;
    pool.stop();
    EXPECT_FALSE(pool.isRunning());
    EXPECT_FALSE(pool.hasQueued()) << "queued jobs went with the stop";

    // Scan again to the end, then download, and stop while files are arriving.
    notices.clear();
    ASSERT_TRUE(s.queuePage(slow.startUrl().c_str(), false));
    ASSERT_TRUE(waitAllDone(notices));
    ASSERT_TRUE(s.downloads().downloadFiles(nullptr, false, true));
    bool arriving = false;
    for (int i = 0; i < 500 && !arriving; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        RecursiveLockGuard guard(s.lock());
        for (int k = 0; k < s.entryCount(); ++k)
            arriving = arriving || (s.entryAt(k)->bytesReceived > 0 && !s.entryAt(k)->done);
    }
    EXPECT_TRUE(arriving);
    pool.stop();
    EXPECT_FALSE(pool.isRunning());
    {
        // Only complete files remain, each known to its entry.
        Listing partial = listing(s);
        std::set<std::string> kept;
        for (const auto& [address, path] : partial.downloads) {
            kept.insert(path);
            EXPECT_EQ(readFile(path), slow.files().at(slow.servedPath(address))) << address;
        }
        if (fs::exists(folder_)) {
            for (auto it = fs::directory_iterator(folder_); it != fs::directory_iterator(); ++it)
                EXPECT_TRUE(kept.count(it->path().string())) << it->path() << " is a partial file";
        }
    }

    // The second run downloads the rest.
    notices.clear();
    EXPECT_TRUE(s.downloads().downloadFiles(nullptr, false, true));
    ASSERT_TRUE(waitAllDone(notices));
    Listing got = listing(s);
    EXPECT_EQ(got.pages, want.pages);
    EXPECT_EQ(got.files, want.files);
    std::set<std::string> addresses;
    for (const auto& [address, path] : got.downloads) {
        addresses.insert(address);
        EXPECT_EQ(readFile(path), slow.files().at(slow.servedPath(address))) << address;
    }
    EXPECT_EQ(addresses, want.downloads);
}

// The volume as the scanner sees it: the files catalogued from some addresses.
class CataloguedFiles : public ScanCatalogue {
public:
    std::map<std::string, File> files;
    bool findFile(const char* address, File* file) override
    {
        const auto found = files.find(address);
        if (found == files.end())
            return false;
        *file = found->second;
        return true;
    }
};

// Every listed file that a download leaves out is named with why: in the volume or downloaded
// already, a server that failed its size answer (an error, a redirect loop), a size not told (no
// length, sent in pieces), an empty file, the size and kind filters; a forced download names the
// chosen files that are done. A file the volume holds is done from the moment it is listed, with
// the catalogued size, and is never fetched; a page that could not be fetched is not done.
TEST_F(SiteScan, EveryFileADownloadLeavesOutIsNamedWithItsReason)
{
    const std::string folder = "leftout-" + std::to_string(getpid());
    const fs::path html = fs::path(peers().html) / folder;
    fs::create_directories(html);
    const auto serve = [&](const std::string& name, size_t bytes) {
        std::ofstream(html / name, std::ios::binary) << std::string(bytes, 'p');
        fs::permissions(html / name, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    };
    fs::permissions(html, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    serve("fine.jpg", 3000);
    serve("empty.jpg", 0);
    serve("huge.jpg", 90000);
    serve("tune.wav", 3000);
    serve("kept.jpg", 3000);
    serve("twice.jpg", 3000);
    std::ofstream(fs::path(peers().html) / ("lengthless-" + folder + ".jpg")) << "no length";
    fs::permissions(fs::path(peers().html) / ("lengthless-" + folder + ".jpg"),
        fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    // A server whose size answer comes in pieces without a length: no real server sends that to
    // an HTTP/1.0 request.
    testpeers::FakePeer pieces([](int fd, const std::atomic<bool>& stop) {
        testpeers::readRequest(fd, stop);
        testpeers::sendAll(
            fd, "HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\nTransfer-Encoding: chunked\r\n\r\n");
    });
    const auto at = [&](const std::string& name) { return testpeers::nginxUrl("/" + folder + "/" + name); };
    const std::string referrer = at("index.html");
    struct Case {
        std::string address;
        const char* reason; // nullptr: downloaded
        bool exact = true; // the reason as it stands, else its beginning
    };
    const std::vector<Case> cases = {
        { at("fine.jpg"), nullptr },
        { at("empty.jpg"), SiteScanDownloads::kEmptyFile },
        { at("huge.jpg"), "filter: larger than 50000 bytes" },
        { at("tune.wav"), SiteScanDownloads::kNotWantedKind },
        { at("kept.jpg"), SiteScanDownloads::kInVolume },
        { at("twice.jpg"), SiteScanDownloads::kDownloadedAlready },
        { testpeers::nginxUrl("/error-500-" + folder + ".jpg"), "server error: ", false },
        { testpeers::nginxUrl("/lengthless-" + folder + ".jpg"), SiteScanDownloads::kSizeUnknown },
        { testpeers::nginxUrl("/loop"), "server error: ", false },
        { pieces.url("/pieces.jpg"), SiteScanDownloads::kSizeUnknownChunked },
    };

    DownloadWorkers pool;
    QueueMessageTarget notices;
    SiteScanner s(&notices);
    configure(s, pool, 0, folder_);
    s.options().setOption(SiteScanner::kIgnoreExternal, 0);
    s.options().setOption(SiteScanner::kMaxSize, 50000);
    CataloguedFiles volume;
    volume.files[at("kept.jpg")]
        = { 3000, ScanMediaTypes::Detect("kept.jpg"), "/catalogued/kept.jpg", 40, 30 };
    s.setVolume(&volume);
    for (const Case& c : cases) {
        s.addLinkText(c.address.c_str(), referrer.c_str());
        if (c.address != at("kept.jpg")) {
            ASSERT_TRUE(s.queueSizeQuery(c.address.c_str())) << c.address;
        }
    }
    {
        RecursiveLockGuard guard(s.lock());
        WebEntry* kept = s.findEntry(at("kept.jpg").c_str());
        EXPECT_TRUE(kept->done && kept->catalogued) << "the volume's file is done when it is listed";
        EXPECT_EQ(kept->size, 3000);
        EXPECT_EQ(kept->localPath, "/catalogued/kept.jpg");
        EXPECT_EQ(kept->width, 40);
    }
    ASSERT_TRUE(waitAllDone(notices));
    {
        RecursiveLockGuard guard(s.lock());
        s.findEntry(at("twice.jpg").c_str())->done = 1;
    }
    DownloadPlan plan;
    ASSERT_TRUE(s.downloads().downloadFiles(nullptr, false, true, &plan));
    ASSERT_TRUE(waitAllDone(notices));
    std::map<std::string, std::string> told;
    for (const DownloadLeftOut& file : plan.leftOut) {
        EXPECT_TRUE(told.emplace(file.address, file.reason).second) << file.address << " told twice";
        EXPECT_EQ(SiteScanView(s).entry(file.entryId)->leftOut, file.reason);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        if (c.reason == nullptr) {
            EXPECT_EQ(told.count(c.address), 0u);
            continue;
        }
        ASSERT_EQ(told.count(c.address), 1u);
        if (c.exact) {
            EXPECT_EQ(told[c.address], c.reason);
        } else {
            EXPECT_EQ(told[c.address].rfind(c.reason, 0), 0u) << told[c.address];
        }
    }
    EXPECT_NE(told[testpeers::nginxUrl("/loop")].find("redirect loop"), std::string::npos);
    EXPECT_NE(
        told[testpeers::nginxUrl("/error-500-" + folder + ".jpg")].find("Server Error"), std::string::npos);
    const Listing got = listing(s);
    EXPECT_EQ(got.downloads.count(at("fine.jpg")), 1u);
    EXPECT_EQ(got.downloads.at(at("kept.jpg")), "/catalogued/kept.jpg") << "never fetched";
    EXPECT_EQ(got.downloads.size(), 2u);

    // Forced: the chosen files are the marked ones; those done already are told, nothing else.
    SiteScanView(s).setAllFlagged(1);
    SiteScanView(s).chooseFlaggedForDownload();
    DownloadPlan forced;
    s.downloads().downloadFiles(nullptr, true, true, &forced);
    ASSERT_TRUE(waitAllDone(notices));
    std::map<std::string, std::string> forcedTold;
    for (const DownloadLeftOut& file : forced.leftOut)
        forcedTold[file.address] = file.reason;
    EXPECT_EQ(forcedTold[at("kept.jpg")], SiteScanDownloads::kInVolume);
    EXPECT_EQ(forcedTold[at("fine.jpg")], SiteScanDownloads::kDownloadedAlready);
    EXPECT_EQ(forcedTold.count(at("empty.jpg")), 0u) << "a chosen file is fetched whatever its size";

    // A page whose host cannot be found is not done, and says why.
    s.setVolume(nullptr);
    ASSERT_TRUE(s.queuePage("http://no-such-host.invalid/index.html", false));
    ASSERT_TRUE(waitAllDone(notices));
    const std::string failed = SiteScanView(s).activity().lastPageFailure;
    EXPECT_NE(failed.find("host not found"), std::string::npos) << failed;
    fs::remove_all(html);
    fs::remove(fs::path(peers().html) / ("lengthless-" + folder + ".jpg"));
}

// A picture cut short on the server while nginx sends it (its file truncated under it): nginx
// ends the connection before the length it announced. The download fails with that reason, and
// nothing of it is kept under any name or handed on as a finished file.
TEST_F(SiteScan, APictureCutWhileItIsSentIsAFailedDownload)
{
    const std::string name = "slow-cut-" + std::to_string(getpid()) + ".jpg";
    const fs::path served = fs::path(peers().html) / name;
    const std::string whole(600000, 'w');
    std::ofstream(served, std::ios::binary) << whole;
    fs::permissions(served, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    const std::string address = testpeers::nginxUrl("/" + name);

    DownloadWorkers pool;
    QueueMessageTarget notices;
    SiteScanner s(&notices);
    configure(s, pool, 0, folder_);
    s.addLinkText(address.c_str(), testpeers::nginxUrl("/index.html").c_str());
    ASSERT_TRUE(s.queueSizeQuery(address.c_str()));
    ASSERT_TRUE(waitAllDone(notices));
    ASSERT_TRUE(s.downloads().downloadFiles(nullptr, false, true));
    // Sent at 100 KB/s: once the first bytes arrived, the file is cut on the server.
    for (bool started = false; !started;) {
        Message m;
        notices.take(m, 20);
        RecursiveLockGuard guard(s.lock());
        started = s.findEntry(address.c_str())->bytesReceived > 0;
    }
    fs::resize_file(served, 150000);
    ASSERT_TRUE(waitAllDone(notices));
    RecursiveLockGuard guard(s.lock());
    WebEntry* e = s.findEntry(address.c_str());
    EXPECT_EQ(e->done, 1);
    EXPECT_EQ(e->status, kHttpShortBody);
    EXPECT_NE(e->failure.find("ended before the whole body arrived"), std::string::npos) << e->failure;
    EXPECT_TRUE(e->localPath.empty());
    EXPECT_TRUE(!fs::exists(folder_) || fs::is_empty(folder_)) << "nothing of it is kept";
    fs::remove(served);
}

// A file kept already (in the volume, or downloaded) is asked its size again in each later run:
// one that changed on the server since (another size) is told as such where a download leaves it
// out, with both sizes, and is not fetched; one that did not change is told as before. A file
// whose size answer fails tells nothing of a change.
TEST_F(SiteScan, AFileChangedOnTheServerSinceItWasKeptIsTold)
{
    const std::string folder = "changed-" + std::to_string(getpid());
    const fs::path html = fs::path(peers().html) / folder;
    fs::create_directories(html);
    fs::permissions(html, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    const auto serve = [&](const std::string& name, const std::string& text) {
        std::ofstream(html / name, std::ios::binary) << text;
        fs::permissions(html / name, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    };
    serve("index.html",
        "<html><body><img src=\"same.jpg\"><img src=\"grown.jpg\"><img src=\"fetched.jpg\">"
        "<img src=\"gone.jpg\"></body></html>");
    serve("same.jpg", std::string(3000, 's'));
    serve("grown.jpg", std::string(3000, 'g'));
    serve("fetched.jpg", std::string(2000, 'f'));
    const auto at = [&](const std::string& name) { return testpeers::nginxUrl("/" + folder + "/" + name); };
    const auto path = [&](const std::string& name) { return "/" + folder + "/" + name; };

    DownloadWorkers pool;
    QueueMessageTarget notices;
    SiteScanner s(&notices);
    configure(s, pool, 0, folder_);
    CataloguedFiles volume;
    // Catalogued when they held 3000 and 2000 bytes; gone.jpg is gone from the server since.
    volume.files[at("same.jpg")] = { 3000, ScanMediaTypes::Detect("same.jpg"), "/catalogued/same.jpg", 4, 3 };
    volume.files[at("grown.jpg")]
        = { 2000, ScanMediaTypes::Detect("grown.jpg"), "/catalogued/grown.jpg", 4, 3 };
    volume.files[at("gone.jpg")] = { 1000, ScanMediaTypes::Detect("gone.jpg"), "/catalogued/gone.jpg", 4, 3 };
    s.setVolume(&volume);

    const auto scanAndPlan = [&] {
        EXPECT_TRUE(s.queuePage(at("index.html").c_str(), false));
        EXPECT_TRUE(waitAllDone(notices));
        DownloadPlan plan;
        if (s.downloads().downloadFiles(nullptr, false, true, &plan)) {
            EXPECT_TRUE(waitAllDone(notices));
        }
        std::map<std::string, std::string> told;
        for (const DownloadLeftOut& file : plan.leftOut)
            told[file.address] = file.reason;
        return told;
    };
    std::map<std::string, std::string> told = scanAndPlan();
    EXPECT_EQ(told[at("same.jpg")], SiteScanDownloads::kInVolume);
    EXPECT_EQ(told[at("grown.jpg")], "changed on the server (3000 bytes there, 2000 in the volume)");
    EXPECT_EQ(told[at("gone.jpg")], SiteScanDownloads::kInVolume) << "a 404 tells nothing of a change";
    EXPECT_EQ(told.count(at("fetched.jpg")), 0u) << "downloaded in this run";
    EXPECT_EQ(readFile(fs::path(folder_) / "fetched.jpg"), std::string(2000, 'f'));

    // The next run: the downloaded file changed on the server meanwhile, the grown one is back
    // at its catalogued size.
    serve("fetched.jpg", std::string(2500, 'F'));
    serve("grown.jpg", std::string(2000, 'g'));
    told = scanAndPlan();
    EXPECT_EQ(told[at("fetched.jpg")], "changed on the server (2500 bytes there, 2000 downloaded)");
    EXPECT_EQ(told[at("grown.jpg")], SiteScanDownloads::kInVolume);
    EXPECT_EQ(readFile(fs::path(folder_) / "fetched.jpg"), std::string(2000, 'f')) << "the kept file stays";
    EXPECT_EQ(fs::exists(fs::path(folder_) / "fetched2.jpg"), false);
    for (const char* name : { "same.jpg", "grown.jpg", "gone.jpg" })
        EXPECT_EQ(requestsLogged("GET", path(name)), 0) << name << " is never fetched";
    EXPECT_EQ(requestsLogged("GET", path("fetched.jpg")), 1);
    EXPECT_EQ(requestsLogged("HEAD", path("same.jpg")), 2) << "its size asked once in each run";
    fs::remove_all(html);
}

// The volume itself as the scanner sees it (the application's web service does the same).
class VolumeFiles : public ScanCatalogue {
public:
    explicit VolumeFiles(Volume& volume)
        : volume_(volume)
    { }
    bool findFile(const char* address, File* file) override
    {
        const std::optional<CataloguedFile> found = findCataloguedDownload(volume_, address);
        if (!found)
            return false;
        *file = { found->size, found->type, found->path, found->width, found->height };
        return true;
    }

private:
    Volume& volume_;
};

// One picture under two addresses: downloaded and catalogued once, the second download's copy
// deleted. A rescan, and a scan after a restart, fetch neither address again (nginx's log counts
// the requests): both are in the volume.
TEST_F(SiteScan, APictureUnderTwoAddressesIsFetchedOnceAcrossRescansAndRestarts)
{
    const std::string folder = "twice-" + std::to_string(getpid());
    const fs::path html = fs::path(peers().html) / folder;
    const auto perms = fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec;
    for (const char* sub : { "", "a", "b" }) {
        fs::create_directories(html / sub);
        fs::permissions(html / sub, perms);
    }
    const catalogue_testing::Bytes photo
        = catalogue_testing::withHeader(catalogue_testing::kJpegHeader, 5000, 7);
    for (const char* name : { "a/same.jpg", "b/same.jpg" }) {
        catalogue_testing::writeFile((html / name).string(), photo);
        fs::permissions(html / name, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    }
    std::ofstream(html / "index.html") << "<html><img src=\"a/same.jpg\"><img src=\"b/same.jpg\"></html>";
    fs::permissions(
        html / "index.html", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    const auto at = [&](const std::string& name) { return testpeers::nginxUrl("/" + folder + "/" + name); };
    const std::string memory = folder_ + "-memory";
    fs::remove(memory);
    SameDownloads::setFile(memory);
    Volume volume(catalogue_testing::freshVolumePath("scan-twice.vol"));
    ASSERT_TRUE(volume.loaded());
    VolumeFiles door(volume);

    // Scans the page and downloads what it lists; catalogues what arrived. The files left out.
    const auto run = [&](SiteScanner& s) {
        EXPECT_TRUE(s.queuePage(at("index.html").c_str(), false));
        EXPECT_TRUE(waitAllDone(notices_));
        DownloadPlan plan;
        if (s.downloads().downloadFiles(nullptr, false, true, &plan)) {
            EXPECT_TRUE(waitAllDone(notices_));
        }
        // Catalogued as the page does, in the order they arrived: a file under its own name
        // before a copy that had to take another.
        std::vector<std::pair<uint64_t, DownloadedFile>> arrived;
        {
            RecursiveLockGuard guard(s.lock());
            for (int i = 0; i < s.entryCount(); ++i) {
                WebEntry* e = s.entryAt(i);
                if (e->done && !e->catalogued && !e->localPath.empty())
                    arrived.push_back({ e->id,
                        { Volume::kSourceWeb, e->localPath, e->namedPath, "127.0.0.1", "", "", "",
                            e->url.getText(), at("index.html"), "" } });
            }
        }
        std::stable_sort(arrived.begin(), arrived.end(), [](const auto& x, const auto& y) {
            return x.second.namedPath.empty() && !y.second.namedPath.empty();
        });
        for (const auto& [id, file] : arrived) {
            const DownloadCatalogueResult result = catalogueDownload(volume, file);
            EXPECT_TRUE(result.outcome == DownloadCatalogued::kAdded
                || result.outcome == DownloadCatalogued::kAlreadyCatalogued)
                << file.address << ": " << result.error;
            EXPECT_TRUE(SiteScanView(s).noteCatalogued(id, result.path, 5000, 0, 0));
        }
        std::map<std::string, std::string> told;
        for (const DownloadLeftOut& file : plan.leftOut)
            told[file.address] = file.reason;
        return told;
    };
    const auto scanner = [&](std::unique_ptr<SiteScanner>& s, DownloadWorkers& pool) {
        s = std::make_unique<SiteScanner>(&notices_);
        configure(*s, pool, 0, folder_);
        s->setVolume(&door);
    };
    {
        DownloadWorkers pool;
        std::unique_ptr<SiteScanner> s;
        scanner(s, pool);
        run(*s);
        EXPECT_EQ(volume.findFileIndex(), 1) << "catalogued once";
        const std::map<std::string, std::string> again = run(*s);
        for (const char* name : { "a/same.jpg", "b/same.jpg" })
            EXPECT_EQ(again.count(at(name)) ? again.at(at(name)) : "", SiteScanDownloads::kInVolume) << name;
    }
    SameDownloads::setFile(memory); // the memory read again, as after a restart
    {
        DownloadWorkers pool;
        std::unique_ptr<SiteScanner> s;
        scanner(s, pool);
        const std::map<std::string, std::string> restarted = run(*s);
        for (const char* name : { "a/same.jpg", "b/same.jpg" })
            EXPECT_EQ(restarted.count(at(name)) ? restarted.at(at(name)) : "", SiteScanDownloads::kInVolume)
                << name;
    }
    for (const char* name : { "a/same.jpg", "b/same.jpg" })
        EXPECT_EQ(requestsLogged("GET", "/" + folder + "/" + name), 1) << name << " fetched once";
    size_t onDisk = 0;
    for (auto it = fs::directory_iterator(folder_); it != fs::directory_iterator(); ++it)
        ++onDisk;
    EXPECT_EQ(onDisk, 1u) << "one file on disk, the one in the volume";
    EXPECT_EQ(volume.findFileIndex(), 1);
    fs::remove_all(html);
}

// Stopped at moments while files arrive (100 KB/s per connection), the run's count of files saved
// is what lies on disk: each file counted lies there whole, known to its entry, and nginx logged
// its request as sent whole.
TEST_F(SiteScan, TheFilesCountedAtAStopAreTheFilesSavedWhole)
{
    Site slow(peers().html, "slow-count", peers().nginx, 40, 24);
    slow.write();
    for (const int stopAfterMs : { 300, 800, 1300 }) {
        SCOPED_TRACE(stopAfterMs);
        fs::remove_all(folder_);
        DownloadWorkers pool;
        QueueMessageTarget notices;
        SiteScanner s(&notices);
        configure(s, pool, 0, folder_);
        ASSERT_TRUE(s.queuePage(slow.startUrl().c_str(), false));
        ASSERT_TRUE(waitAllDone(notices));
        ASSERT_TRUE(s.downloads().downloadFiles(nullptr, false, true));
        std::this_thread::sleep_for(std::chrono::milliseconds(stopAfterMs));
        pool.stop();
        const Listing got = listing(s);
        size_t onDisk = 0;
        if (fs::exists(folder_))
            for (auto it = fs::directory_iterator(folder_); it != fs::directory_iterator(); ++it)
                ++onDisk;
        int saved = 0;
        {
            RecursiveLockGuard guard(s.lock());
            saved = s.counters().filesSaved();
        }
        EXPECT_EQ(static_cast<size_t>(saved), onDisk);
        EXPECT_EQ(got.downloads.size(), onDisk);
        for (const auto& [address, path] : got.downloads) {
            EXPECT_EQ(readFile(path), slow.files().at(slow.servedPath(address))) << address;
            const std::string served = address.substr(address.find('/', 7));
            EXPECT_GE(requestsLogged("GET", served), 1) << served;
        }
    }
}

} // namespace
} // namespace quarn
