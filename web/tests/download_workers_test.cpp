// The download worker pool: connection counts, the job queue (request kinds against job
// classes), progress notices, a cooperative stop that joins the worker, and a body past 2 GiB.
#include "web/download_workers.h"

#include "test_peers.h"
#include "web/site_scan_downloads.h"
#include "web/site_scanner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace quarn {
namespace {

using testpeers::peers;

// A job that only counts its own destruction.
class CountedJob : public ScanJob {
public:
    // The job class and the request kind are separate: kind() answers the class, while
    // setRequestKind() stores whether the job GETs or HEADs. The queue test depends on mixing
    // them.
    CountedJob(int jobClass, int request, std::atomic<int>& deaths)
        : class_(jobClass)
        , deaths_(deaths)
    {
        setRequestKind(request);
    }
    // The counter is atomic because a job may be freed on the worker thread while the test reads
    // it. It is held by reference, so it must outlive the job.
    ~CountedJob() override { deaths_++; }
    int kind() const override { return class_; }

private:
    int class_;
    std::atomic<int>& deaths_;
};

// A count of 0 is refused and leaves the old count in place, while 50 is accepted and cut to the
// maximum. Shrinking from four connections to two must then pass over the open one and drop idle
// ones.
TEST(DownloadWorkers, ConnectionCountsAreClampedAndIdleConnectionsGoFirst)
{
    ASSERT_NE(peers().nginx, 0) << "QUARN_TEST_PEERS is not set: run through ctest";
    DownloadWorkers pool;
    EXPECT_EQ(pool.connectionCount(), 1);
    EXPECT_FALSE(pool.setConnectionCount(0));
    EXPECT_EQ(pool.connectionCount(), 1);
    EXPECT_TRUE(pool.setConnectionCount(50));
    EXPECT_EQ(pool.connectionCount(), DownloadWorkers::kMaxConnections);

    ASSERT_TRUE(pool.setConnectionCount(4));
    HttpClient* open = pool.connectionAt(1);
    std::string address = "127.0.0.1:" + std::to_string(peers().nginx);
    ASSERT_EQ(open->open(address.c_str(), 2000), 1);
    ASSERT_TRUE(pool.setConnectionCount(2));
    EXPECT_EQ(pool.connectionCount(), 2);
    // The open connection may move to another slot, so the test looks for its pointer in both
    // slots that are left.
    EXPECT_TRUE(pool.connectionAt(0) == open || pool.connectionAt(1) == open) << "the open connection stays";
    EXPECT_FALSE(open->isClosed());
    EXPECT_EQ(pool.connectionAt(2), nullptr);
}

TEST(DownloadWorkers, QueueComparesRequestKindsAndDropsByJobClass)
{
    DownloadWorkers pool;
    std::atomic<int> deaths { 0 };
    Url a("http://h.test/a.html");
    Url b("http://h.test/b.jpg");
    // A page job and a download job both GET; a size job HEADs.
    pool.enqueue(a, new CountedJob(ScanJob::kPageJob, ScanJob::kGetRequest, deaths));
    pool.enqueue(b, new CountedJob(ScanJob::kDownloadJob, ScanJob::kGetRequest, deaths));
    pool.enqueue(b, new CountedJob(ScanJob::kSizeJob, ScanJob::kHeadRequest, deaths));
    // A null job is not queued: after four calls the count is 3.
    pool.enqueue(b, nullptr);
    EXPECT_TRUE(pool.hasQueued());
    EXPECT_EQ(pool.queuedCount(), 3);
    EXPECT_TRUE(pool.hasJob(a, ScanJob::kGetRequest));
    EXPECT_FALSE(pool.hasJob(a, ScanJob::kHeadRequest));
    // Request kind 0 matches a job of whatever kind.
    EXPECT_TRUE(pool.hasJob(a, 0));
    EXPECT_TRUE(pool.hasJob(b, ScanJob::kHeadRequest));
    EXPECT_FALSE(pool.hasJob(Url("http://h.test/B.jpg"), 0)) << "the path's case counts";
    EXPECT_TRUE(pool.hasJob(Url("HTTP://h.test/b.jpg"), 0)) << "the scheme's does not";

    // Dropping download jobs (class 3) leaves the page job, though both GET.
    EXPECT_EQ(pool.cancelJobs(ScanJob::kDownloadJob), 1);
    // Cancelling deletes the job as well as taking it off the queue, so the count of deaths
    // follows the return value.
    EXPECT_EQ(deaths, 1);
    EXPECT_TRUE(pool.hasJob(a, ScanJob::kGetRequest));
    EXPECT_FALSE(pool.hasJob(b, ScanJob::kGetRequest));
    EXPECT_TRUE(pool.hasJob(b, ScanJob::kHeadRequest));
    // Class 0 drops jobs of every class: the page job and the size job are left, which makes 2
    // here and 3 deaths in all.
    EXPECT_EQ(pool.cancelJobs(0), 2);
    EXPECT_EQ(deaths, 3);
    EXPECT_FALSE(pool.hasQueued());
}

TEST(DownloadWorkers, ProxyIsCopiedIntoTheClientsDefault)
{
    DownloadWorkers pool;
    ProxySettings p;
    // No port is given, and the server reads back with 8080 added.
    p.setServer("proxy.test");
    p.setExcludedDomains("inside.test");
    pool.applyProxy(p);
    EXPECT_EQ(pool.proxy().server(), "proxy.test:8080");
    EXPECT_EQ(HttpClient::defaultProxy().server(), "proxy.test:8080");
    EXPECT_TRUE(HttpClient::defaultProxy().isExcluded("www.inside.test"));
    // The default proxy belongs to the class and not to one pool, so it is cleared again lest
    // later tests in this process go through proxy.test.
    pool.applyProxy(ProxySettings());
    EXPECT_TRUE(HttpClient::defaultProxy().server().empty());
}

// Counts of the pool's notices, atomic so that callbacks can raise them on the worker thread while
// the test reads them.
struct Events {
    std::atomic<int> started { 0 }, ended { 0 }, workStarted { 0 }, workDone { 0 };
};

// Registers a counter for each of the four notices. The address of e travels as the integer user
// value and is cast back in the callback, so e must stay alive for as long as the pool may still
// call.
void watchPool(DownloadWorkers& pool, Events& e)
{
    auto user = reinterpret_cast<intptr_t>(&e);
    pool.setCallback(
        DownloadWorkers::kThreadStarted,
        [](DownloadWorkers*, intptr_t u) { reinterpret_cast<Events*>(u)->started++; }, user);
    pool.setCallback(
        DownloadWorkers::kThreadEnded,
        [](DownloadWorkers*, intptr_t u) { reinterpret_cast<Events*>(u)->ended++; }, user);
    pool.setCallback(
        DownloadWorkers::kWorkStarted,
        [](DownloadWorkers*, intptr_t u) { reinterpret_cast<Events*>(u)->workStarted++; }, user);
    pool.setCallback(
        DownloadWorkers::kWorkDone,
        [](DownloadWorkers*, intptr_t u) { reinterpret_cast<Events*>(u)->workDone++; }, user);
    // Slot 4 does not exist, and setting it is refused.
    EXPECT_FALSE(pool.setCallback(4, nullptr, 0));
}

// Five jobs on two connections leave two running and three queued when the stop comes, so both
// ways of freeing a job are covered. The peer never replies, so no job can finish before that.
TEST(DownloadWorkers, StopJoinsTheWorkerAndFreesEveryJob)
{
    // A peer that accepts and never answers keeps the jobs running until the stop.
    testpeers::FakePeer silent([](int fd, const std::atomic<bool>& stop) {
        while (!stop)
            testpeers::readRequest(fd, stop);
    });
    DownloadWorkers pool;
    Events events;
    watchPool(pool, events);
    pool.setConnectionCount(2);
    std::atomic<int> deaths { 0 };
    for (int i = 0; i < 5; ++i)
        pool.enqueue(Url(silent.url("/x" + std::to_string(i)).c_str()),
            new CountedJob(ScanJob::kPageJob, ScanJob::kGetRequest, deaths));
    ASSERT_TRUE(pool.start());
    EXPECT_TRUE(pool.isRunning());
    // Gives the worker up to 200 steps of 10 ms to take its two jobs; the check below fails if it
    // has not.
    for (int i = 0; i < 200 && pool.queuedCount() > 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(pool.queuedCount(), 3) << "two connections took two jobs";
    EXPECT_TRUE(pool.hasJob(Url(silent.url("/x0").c_str()), ScanJob::kGetRequest))
        << "a running request counts";
    // With true as the third argument only waiting jobs are looked at, so the running request is
    // not found.
    EXPECT_FALSE(pool.hasJob(Url(silent.url("/x0").c_str()), ScanJob::kGetRequest, true));

    // The worker has been joined when stop() returns, so the checks below need no waiting.
    pool.stop();
    EXPECT_FALSE(pool.isRunning());
    EXPECT_FALSE(pool.isBusy());
    EXPECT_EQ(deaths, 5) << "queued and running jobs are all freed";
    EXPECT_EQ(events.started, 1);
    EXPECT_EQ(events.ended, 1);
    EXPECT_EQ(events.workStarted, 1);
    EXPECT_GE(events.workDone, 1);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(pool.connectionAt(i)->isClosed());

    // The pool starts again after a stop.
    ASSERT_TRUE(pool.start());
    EXPECT_TRUE(pool.isRunning());
    pool.stop();
    // The counters run on over both starts, hence 2 and not 1.
    EXPECT_EQ(events.started, 2);
    EXPECT_EQ(events.ended, 2);
}

TEST(DownloadWorkers, JobsRunOnTheWorkerAndProgressNamesTheConnection)
{
    ASSERT_NE(peers().nginx, 0);
    // A job that fetches a body and records how its request ended.
    struct Fetch : ScanJob {
        // These point to variables of the test, because the job deletes itself and its results
        // must outlast it.
        std::atomic<int>* done;
        std::string* body;
        int* code;
        // Hooks the job to a connection, after letting go of an earlier one. A null client only
        // detaches. Both callbacks carry this job's address, so they must be gone before the job
        // is.
        void attach(HttpClient* c) override
        {
            detach();
            if (!c)
                return;
            connection_ = c;
            c->setCallback(
                HttpClient::kBodyCallback,
                [](HttpClient*, intptr_t u, intptr_t d, intptr_t n) {
                    // The body comes in pieces, passed as an address and a length in integers.
                    // Each piece is copied at once and appended to those before it.
                    reinterpret_cast<Fetch*>(u)->body->append(
                        reinterpret_cast<const char*>(d), static_cast<size_t>(n));
                },
                reinterpret_cast<intptr_t>(this));
            c->setCallback(
                HttpClient::kCompleteCallback,
                [](HttpClient*, intptr_t u, intptr_t, intptr_t code) {
                    auto* self = reinterpret_cast<Fetch*>(u);
                    *self->code = static_cast<int>(code);
                    // Detaching comes before the delete, since the connection's callbacks hold
                    // this pointer. The results are written while the job still exists, and
                    // nothing touches it after the delete.
                    self->detach();
                    (*self->done)++;
                    delete self;
                },
                reinterpret_cast<intptr_t>(this));
        }
        // The other way a job can end, for a request that gets no reply. It also counts itself
        // done and deletes itself, so the test can wait for four jobs whether they succeed or
        // fail.
        void requestFailed(int c, const std::string&) override
        {
            *code = c;
            (*done)++;
            delete this;
        }
    };
    DownloadWorkers pool;
    QueueMessageTarget progress;
    pool.setNotify(&progress, kMsgDownloadPercent);
    pool.setConnectionCount(3);
    std::atomic<int> done { 0 };
    std::string bodies[3];
    int codes[3] = { 0, 0, 0 };
    // One large body, one small one and one missing file. The 404 is a complete reply, so it ends
    // through the complete callback with 404 as its code.
    const char* paths[3] = { "/large.bin", "/index.html", "/missing-file" };
    for (int i = 0; i < 3; ++i) {
        auto* job = new Fetch;
        job->done = &done;
        job->body = &bodies[i];
        job->code = &codes[i];
        job->setRequestKind(ScanJob::kGetRequest);
        pool.enqueue(Url(testpeers::nginxUrl(paths[i]).c_str()), job);
    }
    // A job whose connect is refused (a closed port) ends with its own code.
    auto* refused = new Fetch;
    int refusedCode = 0;
    std::string refusedBody;
    refused->done = &done;
    refused->body = &refusedBody;
    refused->code = &refusedCode;
    refused->setRequestKind(ScanJob::kGetRequest);
    pool.enqueue(Url("http://127.0.0.1:1/x"), refused);
    pool.start();
    for (int i = 0; i < 500 && done < 4; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The bodies and codes are plain variables written on the worker, so the worker is joined
    // before the test reads them.
    pool.stop();
    ASSERT_EQ(done, 4);
    EXPECT_EQ(codes[0], 200);
    EXPECT_EQ(bodies[0].size(), 3000000u);
    EXPECT_EQ(codes[1], 200);
    EXPECT_EQ(codes[2], 404);
    EXPECT_EQ(refusedCode, kHttpConnectRefused);
    bool sawFull = false;
    Message m;
    // In a progress message wParam is the connection's index, below 3 here, and lParam the
    // percentage. At least one download has to report 100.
    while (progress.take(m)) {
        EXPECT_EQ(m.id, kMsgDownloadPercent);
        EXPECT_LT(m.wParam, 3u);
        sawFull = sawFull || m.lParam == 100;
    }
    EXPECT_TRUE(sawFull);
}

// A body of 3 GiB (a sparse file on the private nginx, with marks at a few places) downloads
// whole: counts and sizes past 2^31 and 2^32 bits do not wrap. The download skips the zeros
// as holes, so neither file takes much room; both are removed.
TEST(DownloadWorkers, BodyOfThreeGibibytesDownloadsWhole)
{
    namespace fs = std::filesystem;
    ASSERT_FALSE(peers().html.empty()) << "QUARN_TEST_PEERS is not set: run through ctest";
    // 3 << 30 is 3221225472, which is above 2^31 (2147483648), so a signed 32-bit count could not
    // hold it.
    const int64_t size = int64_t(3) << 30;
    const std::string served = peers().html + "/three-gib.bin";
    const std::string folder = std::string(std::getenv("XDG_DATA_HOME")) + "/three-gib";
    // The destructor also runs when an ASSERT leaves the test early. Being declared before the
    // pool and the scanner, it runs after both are destroyed, so nothing is still writing to the
    // folder. The error_code forms keep it from throwing when a file is not there.
    struct Cleanup {
        std::string served, folder;
        ~Cleanup()
        {
            std::error_code ec;
            fs::remove(served, ec);
            fs::remove_all(folder, ec);
        }
    } cleanup { served, folder };
    struct Mark {
        int64_t at;
        std::string text;
    };
    // The second mark is 12 bytes long and starts at 2147483641, so 7 bytes lie below 2^31 and 5
    // from it on. 5 << 29 is 2.5 GiB. The last mark is 13 bytes long and ends exactly with the
    // file.
    const Mark marks[] = {
        { 0, "start of the body" },
        { (int64_t(1) << 31) - 7, "across 2 GiB" },
        { int64_t(5) << 29, "at 2.5 GiB" },
        { size - 13, "end of body!!" },
    };
    {
        int fd = ::open(served.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        // Setting the length first makes the whole file one hole; the writes below then fill just
        // the places of the marks.
        ASSERT_EQ(::ftruncate(fd, size), 0);
        for (const Mark& m : marks)
            ASSERT_EQ(::pwrite(fd, m.text.data(), m.text.size(), m.at), static_cast<ssize_t>(m.text.size()));
        ::close(fd);
    }

    DownloadWorkers pool;
    QueueMessageTarget notices;
    SiteScanner scanner(&notices);
    scanner.attachWorkers(&pool);
    scanner.options().setOption(SiteScanner::kDownloadFolder, folder.c_str());
    const std::string address = testpeers::nginxUrl("/three-gib.bin");
    scanner.addLinkText(address.c_str(), "");
    ASSERT_TRUE(scanner.downloads().queueDownload(address.c_str(), true));
    Message m;
    // Other notices are taken and dropped until the one for finished work arrives.
    while (!(notices.take(m, 100) && m.wParam == SiteScanner::kAllWorkDone)) { }
    {
        // The entry belongs to the scanner, so it is read under the scanner's lock, which is
        // released before the slower file checks.
        RecursiveLockGuard guard(scanner.lock());
        WebEntry* entry = scanner.findEntry(address.c_str());
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->status, 200) << entry->failure;
        EXPECT_EQ(entry->bytesReceived, size);
        ASSERT_EQ(entry->localPath, folder + "/three-gib.bin");
    }
    const std::string saved = folder + "/three-gib.bin";
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(saved)), size);
    int fd = ::open(saved.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (const Mark& mark : marks) {
        // The mark with a few bytes of zeros on each side that lie there.
        int64_t from = std::max<int64_t>(0, mark.at - 4);
        // The window is clipped to the file: the first mark gives bytes 0 to 21 (17 of text and 4
        // after), the second gives 20 bytes, and the last gives 17 (4 before and 13 of text).
        int64_t to = std::min<int64_t>(size, mark.at + static_cast<int64_t>(mark.text.size()) + 4);
        std::string got(static_cast<size_t>(to - from), '?');
        ASSERT_EQ(::pread(fd, got.data(), got.size(), from), static_cast<ssize_t>(got.size()));
        // Builds what the window should hold: zeros up to the mark (none for the first), the text,
        // then zeros up to the length read. A hole must read back as zeros, so misplaced data near
        // a mark shows up too.
        std::string want(static_cast<size_t>(mark.at - from), '\0');
        want += mark.text;
        want.resize(got.size(), '\0');
        EXPECT_EQ(got, want) << mark.text;
    }
    ::close(fd);
}

} // namespace
} // namespace quarn
