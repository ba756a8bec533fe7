// Time and memory of a news group's header download: 100,000 synthetic overview lines (XOVER)
// from a small NNTP server inside the benchmark on 127.0.0.1, through the session's connection
// and the group's reply handler into the article list, and "article.list" written, as the
// group's worker does it. Reports the peak memory the download adds (peak_MB) beside the time;
// the goals are at most 0.5 s and 50 MB.
#include "news/config_access/news_config.h"
#include "news/nntp_group.h"
#include "news/nntp_session.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace quarn;

// The same count makes the lines, fills the GROUP reply and is what the group must hold at the
// end, so changing it here keeps all three in step.
constexpr int kHeaders = 100000;
const char* const kGroup = "bench.headers";

// The overview lines, made once: subjects of multipart posts and of single articles, a poster,
// a date, a message id, byte and line counts.
std::string overviewLines()
{
    std::string text;
    // Room for 160 bytes a line, 16 MB in all, so the text does not grow by repeated copying while
    // it is built.
    text.reserve(static_cast<size_t>(kHeaders) * 160);
    char line[512];
    for (int i = 1; i <= kHeaders; ++i) {
        // Every 20 consecutive numbers form one post: i = 20 gives post 0, part 20, and i = 21
        // gives post 1, part 1.
        const int post = (i - 1) / 20;
        const int part = (i - 1) % 20 + 1;
        // The fields are parted by tabs in overview order; the two tabs after the message id leave
        // the references field empty. The returned length is used to append, so no terminating
        // zero gets into the text.
        const int n = std::snprintf(line, sizeof line,
            "%d\tHoliday pictures from the coast, day %d - \"coast%d.jpg\" (%d/20)\tPoster Number %d "
            "<poster%d@example.invalid>\tSat, 12 Dec 2026 18:%02d:%02d "
            "-0000\t<part%d.%d@example.invalid>\t\t%d\t%d\r\n",
            i, post % 31 + 1, post, part, i % 50, i % 50, i / 60 % 60, i % 60, post, part, 250000 + i % 1000,
            1980 + i % 7);
        text.append(line, static_cast<size_t>(n));
    }
    return text;
}

// A news server that greets, takes MODE READER, GROUP and XOVER, and serves the overview.
class OverviewServer {
public:
    OverviewServer()
        : lines_(overviewLines())
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // The port stays zero, which lets the kernel choose a free one; getsockname below reads
        // the choice back for port().
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 4);
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Started last, when the lines, the listener and the port are set, because serve() uses
        // them from the new thread at once.
        thread_ = std::thread([this] { serve(); });
    }
    ~OverviewServer()
    {
        // The thread looks at this flag between polls of 50 ms, so an idle server ends soon after
        // it is set. The listener is closed only after the join, so the thread does not poll a
        // closed descriptor.
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    int port() const { return port_; }

private:
    static void send(int fd, const char* data, size_t n)
    {
        while (n > 0) {
            // One call may take only part of the 16 MB overview, hence the loop. MSG_NOSIGNAL
            // turns a client that has gone into an error return instead of a SIGPIPE that would
            // end the benchmark.
            const ssize_t sent = ::send(fd, data, n, MSG_NOSIGNAL);
            if (sent <= 0)
                return;
            data += sent;
            n -= static_cast<size_t>(sent);
        }
    }
    static void send(int fd, const std::string& text) { send(fd, text.data(), text.size()); }

    void serve()
    {
        while (!stop_) {
            pollfd p { listener_, POLLIN, 0 };
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0)
                continue;
            // Clients are served one after another; a second one waits in the listen queue until
            // this conversation ends.
            converse(fd);
            ::close(fd);
        }
    }

    void converse(int fd)
    {
        send(fd, "200 bench server ready\r\n");
        std::string buffer;
        while (!stop_) {
            // Bytes gather in the buffer until a line end is there, so a command split over two
            // reads, or two commands in one read, are both handled.
            const size_t nl = buffer.find('\n');
            if (nl == std::string::npos) {
                pollfd p { fd, POLLIN, 0 };
                if (::poll(&p, 1, 50) <= 0)
                    continue;
                char b[1024];
                const ssize_t n = ::recv(fd, b, sizeof b, 0);
                if (n <= 0)
                    return;
                buffer.append(b, static_cast<size_t>(n));
                continue;
            }
            std::string command = buffer.substr(0, nl);
            buffer.erase(0, nl + 1);
            // rfind with position 0 is a prefix test. It is case-sensitive and ignores the rest of
            // the line, so the range asked of xover does not matter: the whole overview is sent.
            if (command.rfind("mode reader", 0) == 0)
                send(fd, "200 reader ready\r\n");
            else if (command.rfind("group", 0) == 0)
                send(fd,
                    "211 " + std::to_string(kHeaders) + " 1 " + std::to_string(kHeaders) + " " + kGroup
                        + "\r\n");
            else if (command.rfind("xover", 0) == 0) {
                send(fd, "224 overview follows\r\n");
                send(fd, lines_);
                // The lone dot ends the reply. Each overview line starts with a digit, so none
                // needs its first dot doubled.
                send(fd, ".\r\n");
            } else
                send(fd, "500 what?\r\n");
        }
    }

    std::string lines_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_ { false };
    std::thread thread_;
};

// Resident and peak resident memory of the process (kB), from /proc/self/status.
long statusValue(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    // The key is passed with its colon: for "VmRSS:" the number is looked for after 6 characters
    // and the tab. atol skips the padding and stops before " kB".
    const size_t n = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0)
            return std::atol(line.c_str() + n + 1);
    return 0;
}

// Starts a new peak from the current resident size (Linux: "5" to clear_refs).
void resetPeak()
{
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
}

void BM_XoverHundredThousandHeaders(benchmark::State& state)
{
    // Made before the memory baseline is read, so the server's own copy of the overview is not
    // counted as the download's memory.
    OverviewServer server;
    char tmpl[] = "/tmp/quarn-news-bench-XXXXXX";
    if (!::mkdtemp(tmpl)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const fs::path dir = tmpl;
    double peakMB = 0;
    double heldMB = 0;
    size_t held = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto config = std::make_unique<NewsConfig>();
        config->setNewsFolder((dir / "news").c_str());
        config->setDownloadFolder((dir / "download").c_str());
        config->setCacheFolder((dir / "cache").c_str());
        config->options().setHeadersPerDownload(0);
        config->options().setCacheMode(NewsOptions::kNoCache);
        NNTPSession* session = config->addSession("Bench", "127.0.0.1", server.port(), true);
        auto group = std::make_unique<NNTPGroup>(session, kGroup);
        // Read after the configuration, session and group exist and just before the peak is reset,
        // so both memory figures count from the start of the download.
        const long before = statusValue("VmRSS:");
        resetPeak();
        state.ResumeTiming();

        // The one statement inside the timed stretch; set-up, memory readings and tear-down run
        // with the clock paused.
        const bool ok = group->loadArticles(false);

        state.PauseTiming();
        // Kilobytes become megabytes, so a rise of 40,960 kB counts as 40. The largest iteration
        // is kept, not the mean.
        peakMB = std::max(peakMB, (statusValue("VmHWM:") - before) / 1024.0);
        heldMB = std::max(heldMB, (statusValue("VmRSS:") - before) / 1024.0);
        held = group->articles().size();
        if (!ok || held != static_cast<size_t>(kHeaders))
            state.SkipWithError(("header download failed: " + group->getErrorText()).c_str());
        // The group was built on a session obtained from the configuration, so it goes first.
        group.reset();
        config.reset();
        state.ResumeTiming();
    }
    state.counters["headers"] = static_cast<double>(held);
    state.counters["peak_MB"] = peakMB;
    state.counters["held_MB"] = heldMB;
    std::error_code ec;
    fs::remove_all(dir, ec);
}
// The wall clock is used because the server works in another thread, and this thread's processor
// time would leave out the waiting.
BENCHMARK(BM_XoverHundredThousandHeaders)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
