// Speed of the site scanner on loopback: pages and files per second scanning a generated site
// of a few thousand pages and downloading its pictures and movies, beside wget's recursive
// retrieval of the same site with the same accept list, in the same run.
//
// The benchmark starts a private nginx of its own (scripts/nginx-start.sh) on a free port of
// 127.0.0.1, writes the site into its document folder, and stops it at exit. A third benchmark
// times removing a site of 100,000 entries from the scanner's trees.
#include "bench/bench_nginx.h"
#include "web/scan_media_types.h"
#include "web/site_scan_downloads.h"
#include "web/site_scanner.h"
#include "web/tests/test_site.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace quarn;

constexpr int kPages = 3000;
constexpr int kFiles = 600;
const char* const kAccept = "jpg,png,gif,bmp,mpg,avi,mov";

// The private nginx and the site, made once and stopped at exit.
struct Server {
    benchnginx::Nginx nginx { "scan-bench" };
    std::string prefix;
    int port = 0;
    std::unique_ptr<testsite::Site> site;
    bool ok = false;

    Server()
    {
        if (!nginx.ok())
            return;
        prefix = nginx.prefix();
        port = nginx.port();
        site = std::make_unique<testsite::Site>(nginx.html(), "bench-site", port, kPages, kFiles);
        site->write();
        ok = true;
    }
};

Server& server()
{
    static Server s;
    return s;
}

bool waitAllDone(QueueMessageTarget& notices)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    Message m;
    while (std::chrono::steady_clock::now() < deadline)
        if (notices.take(m, 100) && m.wParam == SiteScanner::kAllWorkDone)
            return true;
    return false;
}

// Scans the whole site and downloads its pictures and movies with n connections.
void BM_ScanAndDownload(benchmark::State& state)
{
    Server& s = server();
    if (!s.ok) {
        state.SkipWithError("nginx did not start");
        return;
    }
    int64_t pages = 0, files = 0;
    int run = 0;
    for (auto _ : state) {
        std::string folder = s.prefix + "/download-" + std::to_string(run++);
        {
            DownloadWorkers pool;
            pool.setConnectionCount(static_cast<int>(state.range(0)));
            QueueMessageTarget notices;
            SiteScanner scanner(&notices);
            scanner.attachWorkers(&pool);
            scanner.options().setOption(SiteScanner::kMaxWidth, 1);
            scanner.options().setOption(SiteScanner::kIgnoreExternal, 1);
            scanner.options().setOption(SiteScanner::kKeepAlive, state.range(1));
            scanner.options().setOption(SiteScanner::kClearKinds, 0);
            scanner.options().setOption(SiteScanner::kAddKind, 1);
            scanner.options().setOption(SiteScanner::kAddKind, 3);
            scanner.options().setOption(SiteScanner::kDownloadFolder, folder.c_str());
            scanner.setTreeMode(1);
            scanner.queuePage(s.site->startUrl().c_str(), false);
            if (!waitAllDone(notices)) {
                state.SkipWithError("the scan did not end");
                return;
            }
            if (!scanner.downloads().downloadFiles(nullptr, false, true)) {
                state.SkipWithError("the scan found nothing to download");
                return;
            }
            if (!waitAllDone(notices)) {
                state.SkipWithError("the downloads did not end");
                return;
            }
            RecursiveLockGuard guard(scanner.lock());
            for (int i = 0; i < scanner.entryCount(); ++i) {
                WebEntry* e = scanner.entryAt(i);
                pages += e->type == ScanMediaTypes::kPageType && e->done;
                files += !e->localPath.empty();
            }
            scanner.options().setOption(SiteScanner::kKeepAlive, 0);
        }
        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(folder, ec);
        state.ResumeTiming();
    }
    state.counters["pages"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
    state.counters["files"] = benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScanAndDownload)
    ->ArgNames({ "connections", "keepalive" })
    ->Args({ 4, 0 })
    ->Args({ 4, 1 })
    ->Args({ 16, 1 })
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// wget's recursive retrieval of the same site, same accept list, one connection.
void BM_WgetRecursive(benchmark::State& state)
{
    Server& s = server();
    if (!s.ok) {
        state.SkipWithError("nginx did not start");
        return;
    }
    int64_t pages = 0, files = 0;
    int run = 0;
    for (auto _ : state) {
        std::string out = s.prefix + "/wget-" + std::to_string(run++);
        fs::create_directories(out);
        std::string log = out + ".log";
        std::string command = "cd '" + out + "' && wget -nv --no-proxy -e robots=off -r -l inf -A "
            + std::string(kAccept) + " '" + s.site->startUrl() + "' >'" + log + "' 2>&1";
        int rc = std::system(command.c_str());
        (void)rc; // the missing page and file make wget report a failure
        state.PauseTiming();
        // Every "URL:" line of the log is one fetched page or file; kept files are the files.
        if (FILE* f = std::fopen(log.c_str(), "r")) {
            char line[4096];
            int64_t fetched = 0;
            while (std::fgets(line, sizeof line, f))
                fetched += std::string(line).find(" URL:") != std::string::npos;
            std::fclose(f);
            int64_t kept = 0;
            for (auto it = fs::recursive_directory_iterator(out); it != fs::recursive_directory_iterator();
                 ++it)
                kept += it->is_regular_file();
            files += kept;
            pages += fetched - kept;
        }
        std::error_code ec;
        fs::remove_all(out, ec);
        fs::remove(log, ec);
        state.ResumeTiming();
    }
    state.counters["pages"] = benchmark::Counter(static_cast<double>(pages), benchmark::Counter::kIsRate);
    state.counters["files"] = benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WgetRecursive)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// The depth-2 scan a user starts from the web tab with its default settings (4 connections, no
// keep-alive unless the argument asks for it, no size asked: pages fetched to depth 2, their files
// listed), beside wget's depth-2
// recursive retrieval of the same site (which fetches every page and file it meets, many times
// the requests) timed in the same iteration. The counter "ratio" is the scan's time over wget's:
// smaller is better, and it is what the pool's waits cost, since wget does far more work.
void BM_ScanDepthTwoBesideWget(benchmark::State& state)
{
    Server& s = server();
    if (!s.ok) {
        state.SkipWithError("nginx did not start");
        return;
    }
    using Clock = std::chrono::steady_clock;
    double ours = 0;
    double theirs = 0;
    int64_t ourRequests = 0;
    int64_t wgetRequests = 0;
    int run = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        {
            DownloadWorkers pool;
            pool.setConnectionCount(4);
            QueueMessageTarget notices;
            SiteScanner scanner(&notices);
            scanner.attachWorkers(&pool);
            scanner.options().setOption(SiteScanner::kMaxDepth, 2);
            scanner.options().setOption(SiteScanner::kGetFileSize, 0);
            scanner.options().setOption(SiteScanner::kKeepAlive, state.range(0));
            scanner.setTreeMode(1);
            scanner.queuePage(s.site->startUrl().c_str(), false);
            if (!waitAllDone(notices)) {
                state.SkipWithError("the scan did not end");
                return;
            }
            RecursiveLockGuard guard(scanner.lock());
            for (int i = 0; i < scanner.entryCount(); ++i) {
                const WebEntry* e = scanner.entryAt(i);
                ourRequests += e->type == ScanMediaTypes::kPageType && e->done;
            }
            scanner.options().setOption(SiteScanner::kKeepAlive, 0);
        }
        const auto scanned = Clock::now();
        const std::string out = s.prefix + "/wget-depth-" + std::to_string(run++);
        fs::create_directories(out);
        const std::string log = out + ".log";
        const std::string command = "cd '" + out + "' && wget -nv --no-proxy -e robots=off -r -l 2 '"
            + s.site->startUrl() + "' >'" + log + "' 2>&1";
        const int rc = std::system(command.c_str());
        (void)rc; // the missing page and file make wget report a failure
        const auto fetched = Clock::now();
        const double scanSeconds = std::chrono::duration<double>(scanned - start).count();
        ours += scanSeconds;
        theirs += std::chrono::duration<double>(fetched - scanned).count();
        state.SetIterationTime(scanSeconds);
        if (FILE* f = std::fopen(log.c_str(), "r")) {
            char line[4096];
            while (std::fgets(line, sizeof line, f))
                wgetRequests += std::string(line).find(" URL:") != std::string::npos;
            std::fclose(f);
        }
        std::error_code ec;
        fs::remove_all(out, ec);
        fs::remove(log, ec);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    state.counters["scan_ms"] = ours * 1000 / n;
    state.counters["wget_ms"] = theirs * 1000 / n;
    state.counters["scan_requests"] = static_cast<double>(ourRequests) / n;
    state.counters["wget_requests"] = static_cast<double>(wgetRequests) / n;
}
BENCHMARK(BM_ScanDepthTwoBesideWget)
    ->ArgName("keepalive")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Removing a site of n entries (files below one folder, all linked from one page): both of its
// trees, every entry.
void BM_RemoveWholeSite(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        SiteScanner scanner;
        const char* ref = "http://many.test/index.html";
        for (int i = 0; i < n; ++i)
            scanner.addLinkText(("http://many.test/f/" + std::to_string(i) + ".jpg").c_str(), ref);
        state.ResumeTiming();
        scanner.removeNode("http://many.test/");
        scanner.removeNode(ref);
        state.PauseTiming();
        if (scanner.entryCount() != 0)
            state.SkipWithError("entries were left");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RemoveWholeSite)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
