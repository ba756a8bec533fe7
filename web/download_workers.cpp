/*
 * Runs queued scan jobs over a pool of HTTP connections on one worker thread. A job goes from
 * enqueue() into the queue, is handed by round() to a free connection, and leaves its slot once
 * its request is no longer pending. run() repeats rounds until a stop is requested, sleeps briefly
 * when a round finds nothing to do, and clears the pool before it ends. The queue, its index and
 * the slots' job fields are shared with callers under lock_; callbacks, job deletion and the start
 * of requests happen outside it. While the worker runs, a new connection count is left for its
 * next round.
 */
#include "web/download_workers.h"

#include "core/debug_printf.h"

#include <algorithm>
#include <chrono>

namespace quarn {

// --- the worker thread -----------------------------------------------------------------------

DownloadWorker::~DownloadWorker()
{
    stop();
}

// When no worker runs, id_ holds the empty thread id, which equals that of no running thread, so
// the answer is then false for every caller.
bool DownloadWorker::isWorkerThread() const
{
    return id_.load() == std::this_thread::get_id();
}

// Returns true when a worker is running already or was started. running_ is tested once without
// the lock for the quick answer and again under it, because another caller may have started the
// worker in between.
bool DownloadWorker::start()
{
    if (pool_.running_.load())
        return true;
    // A thread that ended on its own request is joined before a new one starts.
    if (thread_.joinable()) {
        // A thread cannot join itself, so a callback on the worker's way out cannot start its
        // successor; it gets false.
        if (isWorkerThread())
            return false;
        thread_.join();
    }
    MutexLock guard(pool_.lock_);
    if (pool_.running_.load())
        return true;
    // A stop() that came after the thread had ended by itself leaves the request set, and the new
    // loop would end at once if it were not cleared here.
    pool_.stopRequested_.store(false);
    pool_.running_.store(true);
    try {
        // The lock is still held while thread_ is assigned. run() takes the same lock before its
        // first callback, so a callback that calls stop() finds thread_ already set.
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // Taken back so that a later start() tries again instead of reporting a worker that does
        // not exist.
        pool_.running_.store(false);
        DebugPrintf("DownloadWorker: cannot start the worker thread\n");
        return false;
    }
    return true;
}

// Called from another thread, this returns only when the worker has ended. Called on the worker
// itself, for example from a callback, it only leaves the request, and the loop ends after the
// current round.
void DownloadWorker::stop()
{
    if (!thread_.joinable()) {
        pool_.idle_.store(true);
        return;
    }
    pool_.stopRequested_.store(true);
    {
        // Taken and let go, so a worker about to wait sees the request before it waits.
        MutexLock guard(pool_.lock_);
    }
    // The worker sleeps in one of two places: idleWait() waits on wakeUp_, a round waits inside
    // table_. Both are woken, since the caller does not know which it is.
    pool_.wakeUp_.notify_all();
    pool_.table_.wake();
    if (isWorkerThread())
        return; // the loop ends by itself; whoever starts or stops next joins it
    // Joined without holding the lock, because run() needs it again on its way out.
    thread_.join();
    pool_.idle_.store(true);
}

void DownloadWorker::run()
{
    id_.store(std::this_thread::get_id());
    {
        MutexLock guard(pool_.lock_);
        pool_.idle_.store(false);
        pool_.working_.store(false);
        pool_.stopAfterError_.store(false);
    }
    // callback() takes the lock itself, so the block above has let it go first.
    pool_.callback(DownloadWorkers::kThreadStarted);
    while (!pool_.stopRequested_.load()) {
        bool busy = pool_.round(DownloadWorkers::kServiceWaitMs);
        pool_.idle_.store(!busy);
        if (!busy && !pool_.stopRequested_.load())
            pool_.idleWait(DownloadWorkers::kIdleSleepMs);
    }
    // Done while running_ is still true: once it is false, setConnectionCount() on another thread
    // changes the slots itself instead of leaving that to this thread.
    pool_.closeAll();
    {
        MutexLock guard(pool_.lock_);
        pool_.idle_.store(true);
        pool_.stopRequested_.store(false);
        pool_.working_.store(false);
        pool_.inService_.store(false);
        pool_.stopAfterError_.store(false);
        pool_.running_.store(false);
    }
    pool_.callback(DownloadWorkers::kThreadEnded);
    // Cleared after the last callback, so that start() or stop() called from it still recognises
    // the worker and does not try to join it.
    id_.store(std::thread::id());
}

// --- the pool --------------------------------------------------------------------------------

DownloadWorkers::DownloadWorkers()
{
    table_.setTimeSlice(kTimeSliceMs);
    table_.setFlag(ClientTable::kRemoveOnlyCloses, true);
    applyConnectionCount(1);
}

DownloadWorkers::~DownloadWorkers()
{
    // The worker goes first because it uses the slots without the lock. closeAll() then deletes
    // jobs that were queued while no thread ran to take them.
    worker_.stop();
    closeAll();
    std::vector<std::unique_ptr<Slot>> gone;
    {
        MutexLock guard(lock_);
        gone.swap(slots_);
    }
    releaseSlots(gone);
}

// The function and its user value are copied as a pair under the lock and called without it, so a
// callback may use the pool's locking methods, and a setCallback() meanwhile cannot mix an old
// function with a new value.
void DownloadWorkers::callback(int k)
{
    Callback f;
    intptr_t user;
    {
        MutexLock guard(lock_);
        f = callbacks_[static_cast<size_t>(k)];
        user = callbackUsers_[static_cast<size_t>(k)];
    }
    if (f)
        f(this, user);
}

bool DownloadWorkers::setCallback(int k, Callback function, intptr_t user)
{
    if (k < 0 || k > 3)
        return false;
    MutexLock guard(lock_);
    callbacks_[static_cast<size_t>(k)] = function;
    callbackUsers_[static_cast<size_t>(k)] = user;
    return true;
}

void DownloadWorkers::setNotify(MessageTarget* target, uint32_t message)
{
    MutexLock guard(lock_);
    notifyTarget_ = target;
    notifyMessage_ = message;
}

void DownloadWorkers::applyProxy(const ProxySettings& settings)
{
    // One lock covers both settings, so two calls at once cannot leave proxy() telling one thing
    // and the clients' default another.
    MutexLock guard(lock_);
    proxy_ = settings;
    HttpClient::setDefaultProxy(settings);
}

ProxySettings DownloadWorkers::proxy() const
{
    MutexLock guard(lock_);
    return proxy_;
}

// --- connections -----------------------------------------------------------------------------

bool DownloadWorkers::setConnectionCount(int n)
{
    if (n < 1)
        return false;
    n = std::min(n, kMaxConnections);
    // The worker walks slots_ without the lock in places, so another thread only notes the number
    // and wakes it. If 4 and then 2 are asked for before the next round, only the 2 is applied.
    if (running_.load() && !worker_.isWorkerThread()) {
        {
            MutexLock guard(lock_);
            pendingCount_ = n;
        }
        wakeUp_.notify_all();
        table_.wake();
        return true;
    }
    applyConnectionCount(n);
    return true;
}

int DownloadWorkers::connectionCount() const
{
    MutexLock guard(lock_);
    // A number asked for but not yet applied already counts, so a caller reads back what it has
    // just set.
    return pendingCount_ > 0 ? pendingCount_ : static_cast<int>(slots_.size());
}

HttpClient* DownloadWorkers::connectionAt(int index) const
{
    MutexLock guard(lock_);
    if (index < 0 || index >= static_cast<int>(slots_.size()))
        return nullptr;
    // The pool keeps ownership: the pointer is good only until this connection is removed by a
    // lower count or the pool is destroyed.
    return slots_[static_cast<size_t>(index)]->client.get();
}

intptr_t DownloadWorkers::userValueAt(int index) const
{
    MutexLock guard(lock_);
    if (index < 0 || index >= static_cast<int>(slots_.size()))
        return 0;
    return slots_[static_cast<size_t>(index)]->user.load();
}

// Grows or shrinks the pool to n connections. A job still attached to a removed connection is
// deleted with it, not queued again.
void DownloadWorkers::applyConnectionCount(int n)
{
    std::vector<std::unique_ptr<Slot>> gone;
    {
        MutexLock guard(lock_);
        while (static_cast<int>(slots_.size()) < n) {
            // Slots are held by pointer so that their addresses stay the same when the vector
            // grows or shrinks; progressHandler() gets such an address back as its user value.
            auto slot = std::make_unique<Slot>();
            slot->pool = this;
            slot->client = std::make_unique<HttpClient>();
            table_.add(slot->client.get());
            slots_.push_back(std::move(slot));
        }
        // With 5 slots and n = 3 the excess is 2. If slots 1 and 3 are closed and without a job,
        // they are the ones to go, and the open ones stay. Going backwards keeps an erase from
        // shifting slots not yet looked at.
        int excess = static_cast<int>(slots_.size()) - n;
        // Connections that are not open go first, then the last ones.
        for (int i = static_cast<int>(slots_.size()) - 1; i >= 0 && excess > 0; --i) {
            Slot& s = *slots_[static_cast<size_t>(i)];
            if (s.client->isClosed() && !s.job) {
                gone.push_back(std::move(slots_[static_cast<size_t>(i)]));
                slots_.erase(slots_.begin() + i);
                --excess;
            }
        }
        // Runs only when too few closed connections were found; after growing, the excess is 0 and
        // nothing is removed.
        while (excess-- > 0) {
            gone.push_back(std::move(slots_.back()));
            slots_.pop_back();
        }
        for (size_t i = 0; i < slots_.size(); ++i)
            slots_[i]->index = static_cast<int>(i);
    }
    releaseSlots(gone);
}

void DownloadWorkers::releaseSlots(std::vector<std::unique_ptr<Slot>>& gone)
{
    for (auto& slot : gone) {
        HttpClient* c = slot->client.get();
        ScanJob* job = slot->job;
        slot->job = nullptr;
        // Reset first, so that closing the connection sends nothing again.
        c->reset();
        if (job) {
            job->attach(nullptr);
            delete job;
        }
        // The table has to let go of the client before gone.clear() destroys it.
        table_.removeClient(c);
        c->abort();
    }
    gone.clear();
}

// --- the queue -------------------------------------------------------------------------------

void DownloadWorkers::indexAdd(const std::string& key, int kind)
{
    // Kinds 1 to 3 have their own counters and all others share counter 0. The index mirrors
    // queue_, so both change under the same hold of the lock.
    queuedIndex_[key][static_cast<size_t>(kind >= 1 && kind <= 3 ? kind : 0)]++;
}

// The kind must be the one the job was added with. It is asked from the job again, so
// requestKind() must not change while the job is queued, or the counts drift away from the queue.
void DownloadWorkers::indexRemove(const std::string& key, int kind)
{
    auto it = queuedIndex_.find(key);
    if (it == queuedIndex_.end())
        return;
    int& n = it->second[static_cast<size_t>(kind >= 1 && kind <= 3 ? kind : 0)];
    if (n > 0)
        --n;
    // An address with no queued job left is dropped, so the map does not grow with every address
    // ever queued.
    if (it->second[0] + it->second[1] + it->second[2] + it->second[3] == 0)
        queuedIndex_.erase(it);
}

// The pool takes over the job: cancelJobs(), closeAll() and the removal of its connection delete
// it. A null job is ignored.
void DownloadWorkers::enqueue(const Url& address, ScanJob* job)
{
    if (!job)
        return;
    {
        MutexLock guard(lock_);
        Queued q;
        q.address = address;
        q.key = address.getText() ? address.getText() : "";
        q.job = job;
        // Counted before the move below, which empties q.key.
        indexAdd(q.key, job->requestKind());
        queue_.push_back(std::move(q));
    }
    wakeUp_.notify_all();
    table_.wake();
}

bool DownloadWorkers::hasQueued() const
{
    MutexLock guard(lock_);
    return !queue_.empty();
}

int DownloadWorkers::queuedCount() const
{
    MutexLock guard(lock_);
    return static_cast<int>(queue_.size());
}

// Kind 0 asks for a job of any kind. Queued jobs are found through the index without walking the
// queue; jobs on connections are searched slot by slot, unless queuedOnly is set.
bool DownloadWorkers::hasJob(const Url& address, int kind, bool queuedOnly) const
{
    const char* text = address.getText();
    if (!text)
        return false;
    std::string key = text;
    MutexLock guard(lock_);
    auto it = queuedIndex_.find(key);
    if (it != queuedIndex_.end()) {
        const auto& n = it->second;
        if (kind == 0 && n[0] + n[1] + n[2] + n[3] > 0)
            return true;
        if (kind >= 1 && kind <= 3 && n[static_cast<size_t>(kind)] > 0)
            return true;
    }
    if (queuedOnly)
        return false;
    for (const auto& slot : slots_)
        if (slot->job && slot->address == key && (kind < 1 || kind > 3 || slot->method == kind))
            return true;
    return false;
}

// Drops queued jobs of one class, or all with class 0, and returns how many. Jobs already handed
// to a connection run on.
int DownloadWorkers::cancelJobs(int jobClass)
{
    std::vector<ScanJob*> dropped;
    {
        MutexLock guard(lock_);
        for (auto it = queue_.begin(); it != queue_.end();) {
            if (jobClass == 0 || !it->job || it->job->kind() == jobClass) {
                indexRemove(it->key, it->job ? it->job->requestKind() : 0);
                dropped.push_back(it->job);
                it = queue_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Deleted after the lock is released, so a job's destructor does not run while the pool is
    // locked.
    for (ScanJob* job : dropped)
        delete job;
    return static_cast<int>(dropped.size());
}

// --- rounds ----------------------------------------------------------------------------------

void DownloadWorkers::idleWait(int ms)
{
    MutexLock guard(lock_);
    // The condition is tested here, with the lock held, not in a predicate of the wait.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The deadline is fixed before the loop, so a wake-up that brings no work does not lengthen
    // the wait.
    while (!stopRequested_.load() && queue_.empty() && pendingCount_ == 0)
        if (guard.waitUntil(wakeUp_, until) == std::cv_status::timeout)
            break;
}

void DownloadWorkers::progressHandler(HttpClient*, intptr_t user, intptr_t, intptr_t percent)
{
    auto* slot = reinterpret_cast<Slot*>(user);
    DownloadWorkers* pool = slot->pool;
    MessageTarget* target;
    uint32_t message;
    {
        MutexLock guard(pool->lock_);
        target = pool->notifyTarget_;
        message = pool->notifyMessage_;
    }
    int value = static_cast<int>(percent);
    // A repeated value tells the page nothing new.
    if (target && value != slot->lastProgress) {
        slot->lastProgress = value;
        target->post(message, toWParam(slot->index), toLParam(value));
    }
}

void DownloadWorkers::startQueuedJobs()
{
    // Hand queued jobs to free connections.
    std::vector<Slot*> assigned;
    {
        MutexLock guard(lock_);
        for (auto& slot : slots_) {
            if (stopRequested_.load() || queue_.empty())
                break;
            // A slot without a job may still have a request pending; it gets no new one until that
            // has ended.
            if (slot->job || slot->client->isPending())
                continue;
            Queued q = std::move(queue_.front());
            queue_.pop_front();
            indexRemove(q.key, q.job->requestKind());
            // Set under the same lock that took the job off the queue, so hasJob() sees it in one
            // place or the other, with no gap between.
            slot->job = q.job;
            slot->address = q.key;
            slot->url = q.address;
            slot->method = q.job->requestKind();
            assigned.push_back(slot.get());
        }
    }
    // Start their requests without the lock: attaching looks up the scanner's entry.
    for (Slot* slot : assigned) {
        ScanJob* job = slot->job;
        HttpClient* c = slot->client.get();
        job->attach(c);
        slot->user.store(c->userValue());
        // No progress posted yet: the first value is then sent on even when it is 0.
        slot->lastProgress = -1;
        c->setCallback(HttpClient::kProgressCallback, &DownloadWorkers::progressHandler,
            reinterpret_cast<intptr_t>(slot));
        c->setStallTimeout(stallTimeoutMs_.load());
        c->setConnectTimeout(connectTimeoutMs_.load());
        // The exchange clears the flag, so only the first request started after it was set resets
        // the statistics.
        if (newRun_.exchange(false))
            c->resetStats();
        std::string wire = slot->url.wireText();
        bool started = false;
        if (slot->method == ScanJob::kGetRequest)
            started = c->get(wire.c_str());
        else if (slot->method == ScanJob::kHeadRequest)
            started = c->head(wire.c_str());
        else
            c->unsupportedRequest(wire.c_str());
        if (!started) {
            {
                // The slot forgets the job before requestFailed() is called, and the pool does not
                // touch the job after that. The slot is free for the next round.
                MutexLock guard(lock_);
                slot->job = nullptr;
                slot->address.clear();
                slot->method = 0;
                slot->user.store(0);
            }
            int code = c->startFailure() ? c->startFailure() : kHttpConnectFailed;
            job->requestFailed(code, c->failureText(code));
        }
    }
}

// One pass over the pool: apply a new count, hand out jobs, wait for the network, then clear
// finished slots. Returns true while there is work or an open connection, which tells run() to go
// on without its idle sleep.
bool DownloadWorkers::round(int waitMs)
{
    roundDepth_++;
    bool startWork = false;
    int newCount = 0;
    {
        MutexLock guard(lock_);
        // working_ turns true with the first queued job and false when all is done, so the start
        // is reported once for a whole stretch of work, not once per job.
        if (!queue_.empty() && !working_.load()) {
            working_.store(true);
            startWork = true;
        }
        // Taken and zeroed in one step: a count set while this one is being applied is kept for
        // the next round.
        newCount = pendingCount_;
        pendingCount_ = 0;
    }
    if (startWork)
        callback(kWorkStarted);
    if (newCount > 0)
        applyConnectionCount(newCount);

    startQueuedJobs();

    // With nothing left to hand out, kept-alive connections that are free are closed.
    if (!stopRequested_.load()) {
        bool empty;
        {
            MutexLock guard(lock_);
            empty = queue_.empty();
        }
        if (empty)
            for (auto& slot : slots_)
                if (!slot->job && !slot->client->isPending() && !slot->client->isClosed())
                    slot->client->close();
    }

    // A round waits only on connections that are open or opening: with none there is nothing
    // to wait for (the worker's idle wait ends as soon as work is queued).
    bool anyOpen = false;
    for (auto& slot : slots_)
        if (slot->job || !slot->client->isClosed() || slot->client->isOpening())
            anyOpen = true;
    if (waitMs > 0 && !stopRequested_.load() && anyOpen) {
        // Jobs waiting for a connection that is free again are not kept waiting: the round
        // ends at once instead of sleeping.
        {
            // This happens when a request failed to start and left its slot free, or when a job
            // was queued after the hand-out above.
            MutexLock guard(lock_);
            if (!queue_.empty())
                for (auto& slot : slots_)
                    if (!slot->job && !slot->client->isPending()) {
                        table_.wake();
                        break;
                    }
        }
        inService_.store(true);
        table_.waitAccept(waitMs);
        inService_.store(false);
    }

    bool result = false;
    bool done = false;
    // Without keep-alive the server closes each connection after its reply: closing it here
    // keeps the next request from being written into a connection that is going away.
    bool keepAlive = HttpHeaderBuffer::has(HttpClient::defaultHeaders(), "Connection:");
    {
        MutexLock guard(lock_);
        // Jobs whose request ended have ended themselves.
        for (auto& slot : slots_) {
            // Only the pointer is cleared; deleting the job here would free it a second time.
            if (slot->job && !slot->client->isPending()) {
                slot->job = nullptr;
                slot->address.clear();
                slot->method = 0;
                slot->user.store(0);
                if (!keepAlive && !slot->client->isClosed())
                    slot->client->close();
            }
        }
        // Nothing left to hand out: the kept-alive connections that are free go now, so that
        // the end of the work is seen in this round and not after another round's wait.
        if (!stopRequested_.load() && queue_.empty())
            for (auto& slot : slots_)
                if (!slot->job && !slot->client->isPending() && !slot->client->isClosed())
                    slot->client->close();
        if (!stopRequested_.load()) {
            result = true;
            bool active = false;
            for (auto& slot : slots_)
                if (slot->job || !slot->client->isClosed())
                    active = true;
            if (queue_.empty() && !active) {
                result = false;
                // Idle before the work-done callback tells anyone: whoever hears of the end and
                // asks the pool finds it at rest, not still busy until its next round.
                idle_.store(true);
                // An idle pool keeps running rounds, so the end is reported only if a start was.
                if (working_.load()) {
                    working_.store(false);
                    done = true;
                }
            }
        } else {
            // A stop counts as the end of the work even with jobs left; run() then drops these in
            // closeAll().
            working_.store(false);
            done = true;
        }
    }
    if (done)
        callback(kWorkDone);
    roundDepth_--;
    return result;
}

// Deletes all queued and attached jobs and closes the connections, but keeps the slots, so the
// connection count stays the same for a later start.
void DownloadWorkers::closeAll()
{
    std::vector<ScanJob*> queued;
    std::vector<std::pair<Slot*, ScanJob*>> attached;
    {
        MutexLock guard(lock_);
        for (Queued& q : queue_)
            queued.push_back(q.job);
        queue_.clear();
        queuedIndex_.clear();
        for (auto& slot : slots_) {
            if (slot->job) {
                attached.emplace_back(slot.get(), slot->job);
                slot->job = nullptr;
                slot->address.clear();
                slot->method = 0;
                slot->user.store(0);
            }
        }
    }
    for (ScanJob* job : queued)
        delete job;
    for (auto& [slot, job] : attached) {
        // The request is ended and the job detached before it is deleted, so the client is not
        // left working for a job that is gone.
        slot->client->reset();
        job->attach(nullptr);
        delete job;
    }
    for (auto& slot : slots_) {
        // A connection still being opened is ended too, even if it counts as closed.
        if (!slot->client->isClosed() || slot->client->isOpening()) {
            slot->client->reset();
            slot->client->abort();
        }
    }
}

} // namespace quarn
