// Speed of one large download from nginx on 127.0.0.1, beside wget's download of the same file in
// the same run: a file of 1 GB (10^9 bytes of a pattern without zeros, so that neither side
// can skip anything) written by the benchmark into the document folder of a private nginx
// (scripts/nginx-start.sh on a free port), fetched by the program's own path (the site
// scanner's download queued in the download pool, one connection) and by wget, each saving it
// into the same folder. Every saved copy is removed after its run; the served file and the
// nginx folder at exit.
//
// The row reports the program's time (manual time), both speeds in MB/s and speed_vs_wget,
// wget's time divided by the program's (1 or more: at least as fast as wget).
#include "bench/bench_nginx.h"
#include "web/download_workers.h"
#include "web/site_scan_downloads.h"
#include "web/site_scanner.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace quarn;

constexpr int64_t kFileBytes = 1000LL * 1000 * 1000;
const char* const kName = "large-1g.bin";

struct Server {
    benchnginx::Nginx nginx { "download-bench" };
    std::string url;
    bool ok = false;

    Server()
    {
        if (!nginx.ok())
            return;
        std::string path = nginx.html() + "/" + kName;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f)
            return;
        std::vector<unsigned char> block(1 << 20);
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<unsigned char>(1 + (i * 131 + i / 7) % 255);
        int64_t left = kFileBytes;
        while (left > 0) {
            size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(block.size())));
            if (std::fwrite(block.data(), 1, n, f) != n)
                break;
            left -= static_cast<int64_t>(n);
        }
        ok = std::fclose(f) == 0 && left == 0;
        fs::permissions(path,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
        url = nginx.url(std::string("/") + kName);
    }
};

Server& server()
{
    static Server s;
    return s;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The program's path: a download queued in the scanner and run by the pool. Seconds, or a
// negative value when it did not end well.
double quarnDownload(const std::string& url, const std::string& folder)
{
    DownloadWorkers pool;
    QueueMessageTarget notices;
    SiteScanner scanner(&notices);
    scanner.attachWorkers(&pool);
    scanner.options().setOption(SiteScanner::kDownloadFolder, folder.c_str());
    scanner.addLinkText(url.c_str(), "");
    auto start = std::chrono::steady_clock::now();
    if (!scanner.downloads().queueDownload(url.c_str(), true))
        return -1;
    Message m;
    while (!(notices.take(m, 100) && m.wParam == SiteScanner::kAllWorkDone))
        if (secondsSince(start) > 600)
            return -1;
    double seconds = secondsSince(start);
    RecursiveLockGuard guard(scanner.lock());
    WebEntry* entry = scanner.findEntry(url.c_str());
    return entry && entry->status == 200 ? seconds : -1;
}

double wgetDownload(const std::string& url, const std::string& folder)
{
    std::string command = "wget -q --no-proxy -O '" + folder + "/" + kName + "' '" + url + "'";
    auto start = std::chrono::steady_clock::now();
    int rc = std::system(command.c_str());
    double seconds = secondsSince(start);
    return rc == 0 ? seconds : -1;
}

bool savedWhole(const std::string& folder)
{
    std::error_code ec;
    return static_cast<int64_t>(fs::file_size(folder + "/" + kName, ec)) == kFileBytes && !ec;
}

void BM_DownloadLargeFile(benchmark::State& state)
{
    Server& s = server();
    if (!s.ok) {
        state.SkipWithError("nginx or the served file could not be made");
        return;
    }
    const std::string folder = s.nginx.prefix() + "/saved";
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        std::error_code ec;
        fs::remove_all(folder, ec);
        double q = quarnDownload(s.url, folder);
        bool whole = savedWhole(folder);
        fs::remove_all(folder, ec);
        fs::create_directories(folder, ec);
        double w = wgetDownload(s.url, folder);
        bool wgetWhole = savedWhole(folder);
        fs::remove_all(folder, ec);
        if (q < 0 || !whole || w < 0 || !wgetWhole) {
            state.SkipWithError("a download did not end whole");
            return;
        }
        state.SetIterationTime(q);
        ours += q;
        theirs += w;
    }
    double megabytes = static_cast<double>(kFileBytes) / 1e6 * static_cast<double>(state.iterations());
    state.counters["quarn_MBps"] = megabytes / ours;
    state.counters["wget_MBps"] = megabytes / theirs;
    state.counters["speed_vs_wget"] = theirs / ours;
}
BENCHMARK(BM_DownloadLargeFile)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
