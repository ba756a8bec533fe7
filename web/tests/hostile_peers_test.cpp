// Downloads from peers that no real server can be made to imitate: a host that never accepts, a
// body that stalls, lengths that lie, bodies that never end, surplus bytes on a kept-alive
// connection, garbage for a reply. Each case runs through the scanner and the download pool, as
// a download of the program does, and says how it must end. Waits are bounded by the tests'
// own time-out, never by a timing assertion.
#include "test_peers.h"
#include "web/download_workers.h"
#include "web/site_scan_downloads.h"
#include "web/site_scanner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace quarn {
namespace {

namespace fs = std::filesystem;
using testpeers::FakePeer;
using testpeers::peers;
using testpeers::readRequest;
using testpeers::sendAll;
using testpeers::SilentListener;

using Behaviour = FakePeer::Behaviour;

// A file that cannot be opened gives an empty string, so a comparison with expected text fails
// without an exception.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Waits (for as long as the test may run) until the pool reports all its work done.
void waitAllDone(QueueMessageTarget& notices)
{
    // Notices other than the final one are discarded. The caller must have queued work, or the
    // final notice may never come.
    Message m;
    while (!(notices.take(m, 100) && m.wParam == SiteScanner::kAllWorkDone)) { }
}

// Keeps the connection open, sending nothing more, until the client goes.
void holdUntilClosed(int fd, const std::atomic<bool>& stop)
{
    // What the client sends is read and thrown away; a result of 0 or less from recv means it has
    // gone. The poll wakes every 50 ms so that a stop is noticed on a quiet connection.
    char buf[4096];
    while (!stop) {
        pollfd p { fd, POLLIN, 0 };
        if (::poll(&p, 1, 50) > 0 && ::recv(fd, buf, sizeof buf, 0) <= 0)
            return;
    }
}

// Sends the block again and again until the client goes.
void sendForever(int fd, const std::string& block, const std::atomic<bool>& stop)
{
    // MSG_NOSIGNAL turns a send to a closed connection into an error return. Without it SIGPIPE
    // would end the whole test program.
    while (!stop)
        if (::send(fd, block.data(), block.size(), MSG_NOSIGNAL) <= 0)
            return;
}

// Makes a behaviour that reads one request, sends the text and returns, which ends the connection;
// the cases with cut bodies depend on that. The text is captured by value because the behaviour is
// run after this function has returned.
Behaviour reply(std::string text)
{
    return [text](int fd, const std::atomic<bool>& stop) {
        readRequest(fd, stop);
        sendAll(fd, text);
    };
}

// Gives each test its own pool, scanner and download folder. The scanner is declared last, so it
// is built when the notice target already exists and destroyed before the target and the pool.
class HostilePeers : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The test's name is part of the folder's name, so tests running side by side do not see
        // each other's files. Leftovers of an earlier run are removed before the test.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        folder_ = (fs::path(std::getenv("XDG_DATA_HOME")) / ("hostile-" + name)).string();
        fs::remove_all(folder_);
        // These defaults belong to the class, so a value set by another test in this process would
        // otherwise reach the requests made here.
        HttpClient::setDefaultProxy(ProxySettings());
        HttpClient::setDefaultHeaders(HttpRequest());
        scanner_.attachWorkers(&pool_);
        scanner_.options().setOption(SiteScanner::kDownloadFolder, folder_.c_str());
    }
    void TearDown() override
    {
        // The pool is stopped first, so that no worker is still writing when the folder is
        // removed.
        pool_.stop();
        scanner_.options().setOption(SiteScanner::kKeepAlive, 0);
        fs::remove_all(folder_);
    }

    // Downloads one address to the end; its entry.
    WebEntry* download(const std::string& address)
    {
        // An old notice of finished work would end the wait below before this download had run.
        notices_.clear();
        scanner_.addLinkText(address.c_str(), "");
        EXPECT_TRUE(scanner_.downloads().queueDownload(address.c_str(), true)) << address;
        waitAllDone(notices_);
        // The entry still belongs to the scanner. Callers take the scanner's lock before reading
        // it and must not use it after removeNode().
        return scanner_.findEntry(address.c_str());
    }

    size_t filesKept() const
    {
        // The folder may not have been made when nothing was saved, and a directory_iterator on a
        // missing folder throws.
        if (!fs::exists(folder_))
            return 0;
        size_t n = 0;
        for (auto it = fs::directory_iterator(folder_); it != fs::directory_iterator(); ++it)
            ++n;
        return n;
    }

    std::string folder_;
    DownloadWorkers pool_;
    QueueMessageTarget notices_;
    SiteScanner scanner_ { &notices_ };
};

// Runs the cases one after another through the same pool and scanner. Each gives a peer's
// behaviour, a size limit, the status expected in the entry and the file expected on disk. A
// failed download must leave no file, no local path and a text that fits its status.
TEST_F(HostilePeers, EachDownloadEndsAsItsPeerDeserves)
{
    const std::string head = "HTTP/1.0 200 OK\r\n";
    // A chunk's size is written in hexadecimal: 1000 stands for 4096 bytes.
    const std::string chunkOf4096 = "1000\r\n" + std::string(4096, 'c') + "\r\n";
    const std::string chunkedHead = head + "Transfer-Encoding: chunked\r\n\r\n";
    struct Case {
        const char* label;
        Behaviour behaviour; // none: a peer that never accepts
        int maxSize; // the scanner's maximum file size
        int status; // how the entry ends
        const char* content; // the file kept; nullptr: none
    } cases[] = {
        // First, so that every later case proves the one connection's slot was freed.
        { "a host that never accepts", nullptr, SiteScanner::kNoLimit, kHttpConnectTimedOut, nullptr },
        { "a body that stalls after 1 KB of 10 MB",
            [&](int fd, const std::atomic<bool>& stop) {
                readRequest(fd, stop);
                // After 1024 of the 10000000 bytes the connection stays open, so the stall
                // time-out has to end the download. If the peer closed instead, this would be a
                // short body.
                sendAll(fd, head + "Content-Length: 10000000\r\n\r\n" + std::string(1024, 's'));
                holdUntilClosed(fd, stop);
            },
            SiteScanner::kNoLimit, kHttpStalled, nullptr },
        { "a head that never ends",
            [&](int fd, const std::atomic<bool>& stop) {
                readRequest(fd, stop);
                // The head breaks off inside a header's name and the blank line never comes, so
                // the stall time-out must also cover the time before a body begins.
                sendAll(fd, head + "Content-Le");
                holdUntilClosed(fd, stop);
            },
            SiteScanner::kNoLimit, kHttpStalled, nullptr },
        { "a length that lies low is cut at the length", reply(head + "Content-Length: 5\r\n\r\nhelloWORLD"),
            SiteScanner::kNoLimit, 200, "hello" },
        { "a length that lies high", reply(head + "Content-Length: 100\r\n\r\nhello"), SiteScanner::kNoLimit,
            kHttpShortBody, nullptr },
        { "a large body cut at half its length",
            reply(head + "Content-Length: 2000000\r\n\r\n" + std::string(1000000, 'h')),
            SiteScanner::kNoLimit, kHttpShortBody, nullptr },
        { "a chunked body cut inside a chunk",
            reply(head + "Transfer-Encoding: chunked\r\n\r\n1E8480\r\n" + std::string(1000000, 'c')),
            SiteScanner::kNoLimit, kHttpShortBody, nullptr },
        { "a chunked body cut inside a chunk's size line", reply(chunkedHead + chunkOf4096 + "1"),
            SiteScanner::kNoLimit, kHttpShortBody, nullptr },
        { "a chunked body without its last chunk", reply(chunkedHead + chunkOf4096 + chunkOf4096),
            SiteScanner::kNoLimit, kHttpShortBody, nullptr },
        { "a length over the maximum file size",
            reply(head + "Content-Length: 10000000\r\n\r\n" + std::string(5000, 'x')), 100000, kHttpTooLarge,
            nullptr },
        { "an endless body without a length",
            [&](int fd, const std::atomic<bool>& stop) {
                readRequest(fd, stop);
                // With neither a length nor chunks, nothing in the head shows that the body is too
                // large. The limit has to work on the bytes received: two blocks of 65536 make
                // 131072, which is over 100000.
                sendAll(fd, head + "\r\n");
                sendForever(fd, std::string(65536, 'e'), stop);
            },
            100000, kHttpTooLarge, nullptr },
        { "an endless chunked body",
            [&](int fd, const std::atomic<bool>& stop) {
                readRequest(fd, stop);
                sendAll(fd, head + "Transfer-Encoding: chunked\r\n\r\n");
                // Each chunk is well formed and far below the limit, so the sum must be checked:
                // 24 chunks make 98304 bytes and the 25th takes it to 102400, past 100000.
                sendForever(fd, chunkOf4096, stop);
            },
            100000, kHttpTooLarge, nullptr },
        { "a chunked body",
            reply(head
                + "Transfer-Encoding: chunked\r\n\r\n5;x=1\r\nhello\r\n6\r\n world\r\n0\r\nX-Trailer: "
                  "t\r\n\r\n"),
            SiteScanner::kNoLimit, 200, "hello world" },
        { "a broken chunked body", reply(head + "Transfer-Encoding: chunked\r\n\r\n5\r\nhelloXX0\r\n\r\n"),
            SiteScanner::kNoLimit, kHttpBadChunk, nullptr },
        { "two different lengths", reply(head + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello!"),
            SiteScanner::kNoLimit, kHttpLengthConflict, nullptr },
        { "the same length twice", reply(head + "Content-Length: 5\r\ncontent-length: 5\r\n\r\nhello"),
            SiteScanner::kNoLimit, 200, "hello" },
        { "garbage for a reply", reply("<html>no head at all</html>"), SiteScanner::kNoLimit, kHttpNoReply,
            nullptr },
        { "a reply without a status", reply("HTTP/1.0 OK\r\n\r\nbody"), SiteScanner::kNoLimit,
            kHttpBadStatusLine, nullptr },
        { "no reply", [](int, const std::atomic<bool>&) {}, SiteScanner::kNoLimit, kHttpNoReply, nullptr },
        { "not found", reply("HTTP/1.0 404 Not Found\r\nContent-Length: 3\r\n\r\nno!"), SiteScanner::kNoLimit,
            404, nullptr },
    };
    // With a single connection, a case that failed to give it back would hold up the next one.
    pool_.setConnectionCount(1);
    // Both time-outs are 300 ms, so the cases that wait for them end soon.
    pool_.setStallTimeout(300);
    pool_.setConnectTimeout(300);
    for (const Case& c : cases) {
        std::unique_ptr<FakePeer> peer;
        std::unique_ptr<SilentListener> silent;
        std::string address;
        if (c.behaviour) {
            peer = std::make_unique<FakePeer>(c.behaviour);
            address = peer->url("/file.bin");
        } else {
            silent = std::make_unique<SilentListener>();
            address = silent->url("/file.bin");
        }
        std::string host = address.substr(7, address.find('/', 7) - 7);
        scanner_.options().setOption(SiteScanner::kMaxSize, c.maxSize);
        WebEntry* entry = download(address);
        // The lock is taken after download() has returned, not around it, and is held while the
        // entry is in use.
        RecursiveLockGuard guard(scanner_.lock());
        ASSERT_NE(entry, nullptr) << c.label;
        // A failed download counts as done as well; how it went is told by the status.
        EXPECT_EQ(entry->done, 1) << c.label;
        EXPECT_EQ(entry->status, c.status) << c.label << ": " << entry->failure;
        if (c.content) {
            EXPECT_TRUE(entry->failure.empty()) << c.label;
            EXPECT_EQ(readFile(folder_ + "/file.bin"), c.content) << c.label;
            EXPECT_EQ(entry->localPath, folder_ + "/file.bin") << c.label;
        } else {
            EXPECT_EQ(entry->failure, HttpClient::failureText(c.status, host))
                << c.label << ": the failure names the host and the cause";
            EXPECT_TRUE(entry->localPath.empty()) << c.label;
            EXPECT_EQ(filesKept(), 0u) << c.label << ": no partial file is left";
        }
        // The cases share the name file.bin, so the entry and the folder are cleared. Otherwise a
        // file kept by one case would be counted against the next.
        scanner_.removeNode(address.c_str());
        fs::remove_all(folder_);
    }
}

TEST_F(HostilePeers, ConnectsThatFailEndWithTheirOwnCodes)
{
    int closedPort;
    {
        // The probe takes a free port and gives it up at the end of the block, so a connect to
        // that port is then refused.
        FakePeer probe([](int, const std::atomic<bool>&) {});
        closedPort = probe.port();
    }
    struct Case {
        std::string address;
        int status;
        std::string host;
    } cases[] = {
        { "http://127.0.0.1:" + std::to_string(closedPort) + "/x.bin", kHttpConnectRefused,
            "127.0.0.1:" + std::to_string(closedPort) },
        { "http://999.1.1.1/x.bin", kHttpBadHost, "999.1.1.1:80" },
    };
    for (const Case& c : cases) {
        WebEntry* entry = download(c.address);
        RecursiveLockGuard guard(scanner_.lock());
        ASSERT_NE(entry, nullptr) << c.address;
        EXPECT_EQ(entry->status, c.status) << c.address;
        EXPECT_EQ(entry->failure, HttpClient::failureText(c.status, c.host)) << c.address;
    }
}

// With keep-alive, bytes after a body's length are no reply: the next request goes on a new
// connection and gets its own file.
TEST_F(HostilePeers, SurplusAfterABodyIsNeverTakenForTheNextReply)
{
    // Serves one request after another on the same connection, as keep-alive allows. An empty
    // request means that the client has gone or the test is stopping.
    FakePeer peer([](int fd, const std::atomic<bool>& stop) {
        while (!stop) {
            std::string request = readRequest(fd, stop);
            if (request.empty())
                return;
            // The reply to a.bin is followed at once by a second complete reply. A client that
            // read on over the same connection would save "EVIL!" as b.bin.
            if (request.find("GET /a.bin") == 0)
                sendAll(fd,
                    "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 5\r\n\r\nAAAAA"
                    "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nEVIL!");
            else
                sendAll(fd, "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 5\r\n\r\nBBBBB");
        }
    });
    scanner_.options().setOption(SiteScanner::kKeepAlive, 1);
    // A single connection makes b.bin follow a.bin on the same client, the one place where the
    // surplus could be mistaken for a reply.
    pool_.setConnectionCount(1);
    notices_.clear();
    for (const char* name : { "/a.bin", "/b.bin" }) {
        scanner_.addLinkText(peer.url(name).c_str(), "");
        ASSERT_TRUE(scanner_.downloads().queueDownload(peer.url(name).c_str(), true));
    }
    waitAllDone(notices_);
    EXPECT_EQ(readFile(folder_ + "/a.bin"), "AAAAA");
    EXPECT_EQ(readFile(folder_ + "/b.bin"), "BBBBB") << "the surplus was not taken for b's reply";
    // One connection for each file: after the surplus, b.bin had to be asked for on a new one.
    EXPECT_EQ(peer.connections(), 2) << "the connection with surplus bytes was not used again";
}

// Stopping the pool ends every job at once, whatever the peers do: a connect that would wait
// for ten minutes and a body that stalls for as long. A healthy download beside them is not
// held up by either.
TEST_F(HostilePeers, StopEndsEveryJobWhateverThePeersDo)
{
    ASSERT_NE(peers().nginx, 0) << "QUARN_TEST_PEERS is not set: run through ctest";
    SilentListener silent;
    FakePeer stalling([](int fd, const std::atomic<bool>& stop) {
        readRequest(fd, stop);
        sendAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: 10000000\r\n\r\n" + std::string(8192, 's'));
        holdUntilClosed(fd, stop);
    });
    // In milliseconds, far longer than the test should take, so it is the stop and not a time-out
    // that ends the two waiting jobs.
    const int tenMinutes = 600000;
    pool_.setConnectionCount(3);
    pool_.setConnectTimeout(tenMinutes);
    pool_.setStallTimeout(tenMinutes);
    const std::string healthy = testpeers::nginxUrl("/large.bin");
    const std::string stalled = stalling.url("/stalled.bin");
    for (const std::string& address : { silent.url("/never.bin"), stalled, healthy }) {
        scanner_.addLinkText(address.c_str(), "");
        ASSERT_TRUE(scanner_.downloads().queueDownload(address.c_str(), true));
    }
    // The healthy download completes while the other two still wait.
    for (bool done = false, started = false; !done || !started;) {
        Message m;
        // The result is not needed: take() serves as a pause of at most 100 ms between looks at
        // the entries. The lock is taken after it and released at the end of each pass, so the
        // worker can go on.
        notices_.take(m, 100);
        RecursiveLockGuard guard(scanner_.lock());
        done = scanner_.findEntry(healthy.c_str())->done == 1;
        // The loop also waits for the 8192 bytes the stalling peer sends, so that the stop meets a
        // body already under way and not a request still to be answered.
        started = scanner_.findEntry(stalled.c_str())->bytesReceived >= 8192;
    }
    {
        RecursiveLockGuard guard(scanner_.lock());
        EXPECT_EQ(scanner_.findEntry(healthy.c_str())->status, 200);
        EXPECT_EQ(scanner_.findEntry(stalled.c_str())->done, 0);
        // Its bytes have no name until the reply is whole.
        EXPECT_FALSE(fs::exists(folder_ + "/stalled.bin"));
    }
    pool_.stop();
    EXPECT_FALSE(pool_.isRunning());
    // After the stop no connection may be left opening, hold a handle for a pending connect or
    // stay open. This covers the connect that was never accepted as well as the stalled body.
    for (int i = 0; i < pool_.connectionCount(); ++i) {
        EXPECT_FALSE(pool_.connectionAt(i)->isOpening()) << "the waiting connect is given up";
        EXPECT_LT(pool_.connectionAt(i)->connectingHandle(), 0);
        EXPECT_TRUE(pool_.connectionAt(i)->isClosed());
    }
    EXPECT_FALSE(fs::exists(folder_ + "/stalled.bin")) << "the partial file went with its job";
    // The stop removes the unfinished file only; the download that was complete keeps its 3000000
    // bytes.
    EXPECT_EQ(readFile(folder_ + "/large.bin").size(), 3000000u);
}

} // namespace
} // namespace quarn
