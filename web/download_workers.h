// The pool that runs the site scanner's requests: a queue of scan jobs, up to 20 HTTP
// connections served by one client table, and one worker thread (DownloadWorker) that hands
// queued jobs to free connections and services the connections in rounds.
//
// Ownership: the pool owns its connections, its client table and every job while it is
// queued (a dropped job is deleted); a job attached to a connection ends itself (see
// ScanJob) or is deleted by the pool when the pool closes its connections.
// Notify targets must outlive the pool, or be cleared before they go.
//
// Threads: every public operation may be called from any thread unless it says otherwise.
// The queue, the settings and the callbacks are guarded by the pool's lock (marked GUARDED_BY,
// so clang's thread-rule checks prove it); the flags are atomic. The slots are the worker's:
// only the worker thread (or a caller while the worker is not running) adds or removes them,
// with the lock held, and only it touches their connections; other threads read a slot's job,
// address and kind under the lock. The worker never holds
// the pool's lock while it services connections, starts requests or calls the callbacks, so
// job callbacks may take their own locks (the scanner's) and call back into the pool. Do not
// hold a lock that job callbacks take while calling stop().
//
// Stopping is cooperative: stop() asks the worker to end, wakes its wait and joins it. The
// worker ends within one round (at most a 250 ms wait, cut short by the wake-up): connections
// are opened without waiting, so no peer can hold a round. Every job still queued or running
// then ends (a running download leaves no partial file).
#pragma once

#include "core/threads/thread_annotations.h"
#include "platform/message_target.h"
#include "web/client_table.h"
#include "web/http_client.h"
#include "web/proxy_settings.h"
#include "web/scan_job.h"
#include "web/url.h"
#include "web/web_messages.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace quarn {

class DownloadWorkers;

// The pool's worker thread.
class DownloadWorker {
public:
    explicit DownloadWorker(DownloadWorkers& pool)
        : pool_(pool)
    { }
    ~DownloadWorker();
    DownloadWorker(const DownloadWorker&) = delete;
    DownloadWorker& operator=(const DownloadWorker&) = delete;

    // Starts the thread when it is not running; true when it runs afterwards.
    bool start();
    // Asks the thread to end and joins it (from the worker thread itself it only asks).
    void stop();
    bool isWorkerThread() const;

private:
    friend class DownloadWorkers;
    void run();

    DownloadWorkers& pool_;
    std::thread thread_;
    std::atomic<std::thread::id> id_ {};
};

class DownloadWorkers {
public:
    static constexpr int kMaxConnections = 20;
    static constexpr int kServiceWaitMs = 250;
    static constexpr int kIdleSleepMs = 200;
    static constexpr int kTimeSliceMs = 100;

    enum CallbackIndex { kThreadStarted = 0, kThreadEnded = 1, kWorkStarted = 2, kWorkDone = 3 };
    using Callback = void (*)(DownloadWorkers* pool, intptr_t user);

    DownloadWorkers();
    ~DownloadWorkers();
    DownloadWorkers(const DownloadWorkers&) = delete;
    DownloadWorkers& operator=(const DownloadWorkers&) = delete;

    // n above 20 becomes 20; below 1 is refused. While the worker runs, the change is made
    // by the worker at the start of its next round.
    bool setConnectionCount(int n);
    int connectionCount() const;
    // The connection at an index. Only for the worker thread, or while the worker is not
    // running; nullptr out of range.
    HttpClient* connectionAt(int index) const;
    // The user value of the connection at an index (the scanner's entry its job works for),
    // as last set when a job was attached; 0 when none. Any thread.
    intptr_t userValueAt(int index) const;

    // The most a reply may pause once it began before its request fails (kHttpStalled), and the
    // most a connect may take (kHttpConnectTimedOut); both in milliseconds, for every
    // connection from its next request on. Defaults: 60 s each.
    void setStallTimeout(int ms) { stallTimeoutMs_.store(ms > 0 ? ms : 0); }
    int stallTimeout() const { return stallTimeoutMs_.load(); }
    void setConnectTimeout(int ms) { connectTimeoutMs_.store(ms > 0 ? ms : HttpClient::kOpenTimeoutMs); }
    int connectTimeout() const { return connectTimeoutMs_.load(); }

    // Copies the settings into the pool's record and into the HTTP client's default proxy.
    void applyProxy(const ProxySettings& settings);
    ProxySettings proxy() const;

    // k 0 to 3; false for any other.
    bool setCallback(int k, Callback function, intptr_t user);
    // Where the per-connection progress goes: post(message, connection index, percent).
    void setNotify(MessageTarget* target, uint32_t message);

    // Appends the job (the pool owns it from now on); nullptr is ignored.
    void enqueue(const Url& address, ScanJob* job);
    bool hasQueued() const;
    // A queued job of that request kind (any for 0) with an equal address, or (unless
    // queuedOnly) a connection whose current request has that address and kind.
    bool hasJob(const Url& address, int kind, bool queuedOnly = false) const;
    // Drops (and deletes) every queued job of that class (0: all); the number dropped.
    int cancelJobs(int jobClass);
    int queuedCount() const;

    bool isRunning() const { return running_.load(); }
    bool isWorking() const { return working_.load(); }
    bool isBusy() const { return !idle_.load(); }
    void setStopAfterError(bool on) { stopAfterError_.store(on); }
    bool stopAfterError() const { return stopAfterError_.load(); }
    // Sets the stop-after-error flag; true only for the call that set it.
    bool markStopAfterError() { return !stopAfterError_.exchange(true); }
    void beginNewRun() { newRun_.store(true); }

    DownloadWorker& worker() { return worker_; }
    bool start() { return worker_.start(); }
    void stop() { worker_.stop(); }

private:
    friend class DownloadWorker;

    struct Slot {
        DownloadWorkers* pool = nullptr;
        int index = 0;
        std::unique_ptr<HttpClient> client;
        ScanJob* job = nullptr; // attached job; never dereferenced once its request ended
        Url url; // the job's address while it runs
        std::string address; // its text (for hasJob)
        int method = 0;
        std::atomic<intptr_t> user { 0 };
        int lastProgress = -1;
    };
    struct Queued {
        Url address;
        std::string key;
        ScanJob* job = nullptr;
    };

    bool round(int waitMs) EXCLUDES(lock_);
    // Hands queued jobs to free connections and starts their requests (a request that cannot
    // start fails its job at once). Called by round on the worker thread.
    void startQueuedJobs() EXCLUDES(lock_);
    void closeAll() EXCLUDES(lock_);
    void applyConnectionCount(int n) EXCLUDES(lock_);
    void releaseSlots(std::vector<std::unique_ptr<Slot>>& gone) EXCLUDES(lock_);
    void indexAdd(const std::string& key, int kind) REQUIRES(lock_);
    void indexRemove(const std::string& key, int kind) REQUIRES(lock_);
    void callback(int k) EXCLUDES(lock_);
    void idleWait(int ms) EXCLUDES(lock_);
    static void progressHandler(HttpClient* client, intptr_t user, intptr_t first, intptr_t percent);

    mutable Mutex lock_;
    std::condition_variable wakeUp_;
    std::atomic<bool> stopAfterError_ { false };
    std::atomic<bool> newRun_ { false };
    std::atomic<bool> stopRequested_ { false };
    std::atomic<bool> inService_ { false };
    std::atomic<bool> running_ { false };
    std::atomic<bool> idle_ { true };
    std::atomic<bool> working_ { false };
    std::atomic<int> roundDepth_ { 0 };
    std::atomic<int> stallTimeoutMs_ { HttpClient::kStallTimeoutMs };
    std::atomic<int> connectTimeoutMs_ { HttpClient::kOpenTimeoutMs };
    MessageTarget* notifyTarget_ GUARDED_BY(lock_) = nullptr;
    uint32_t notifyMessage_ GUARDED_BY(lock_) = kMsgDownloadPercent;
    std::array<Callback, 4> callbacks_ GUARDED_BY(lock_) {};
    std::array<intptr_t, 4> callbackUsers_ GUARDED_BY(lock_) {};
    ProxySettings proxy_ GUARDED_BY(lock_);
    ClientTable table_;
    // The worker's (see Threads above): changed with the lock held, read by other threads under it.
    std::vector<std::unique_ptr<Slot>> slots_;
    int pendingCount_ GUARDED_BY(lock_) = 0; // a count to apply on the worker thread; 0 for none
    std::list<Queued> queue_ GUARDED_BY(lock_);
    // address -> queued jobs by kind
    std::unordered_map<std::string, std::array<int, 4>> queuedIndex_ GUARDED_BY(lock_);
    DownloadWorker worker_ { *this };
};

} // namespace quarn
