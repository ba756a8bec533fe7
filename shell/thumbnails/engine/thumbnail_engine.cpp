/*
 * Draws the cells of one thumbnail request at a time on several worker threads, steered by
 * messages that an engine thread takes from a queue in order. A worker waits until the process and
 * pause lights are both on, takes a job under the state's lock, draws it without the lock and
 * hands the cell to the request's inbox. A generation number, raised when the request changes,
 * tells the worker whether its job still counts. Stopping the engine joins the engine thread,
 * which joins the workers first.
 */
#include "shell/thumbnails/engine/thumbnail_engine.h"

#include "core/debug_printf.h"
#include "media/readers/decode_budget.h"

#include <algorithm>
#include <exception>
#include <system_error>

namespace quarn {

// ---------------------------------------------------------------------------------------------
// Settings

int ThumbnailEngineSettings::workerCount() const
{
    constexpr int kMostWorkers = 256;
    if (workers > 0)
        return std::min(workers, kMostWorkers);
    // The core count may be 0 when it is unknown, which gives 2 workers. The cut to 4096 comes
    // before the cast so that the value fits an int.
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(static_cast<int>(std::min(cores, 4096u)), 2, kMostWorkers);
}

// ---------------------------------------------------------------------------------------------
// Lights

void ThumbnailLights::set(Light light)
{
    {
        const MutexLock lock(mutex_);
        on_[light] = true;
    }
    changed_.notify_all();
}

void ThumbnailLights::reset(Light light)
{
    const MutexLock lock(mutex_);
    on_[light] = false;
}

bool ThumbnailLights::isSet(Light light) const
{
    const MutexLock lock(mutex_);
    return on_[light];
}

void ThumbnailLights::waitBoth()
{
    MutexLock lock(mutex_);
    while (!closed_ && !(on_[kProcess] && on_[kPause]))
        lock.wait(changed_);
}

void ThumbnailLights::waitPause()
{
    MutexLock lock(mutex_);
    while (!closed_ && !on_[kPause])
        lock.wait(changed_);
}

// Releases the waits whatever the lights show, so a worker that darkens a light during shutdown
// cannot park another one for good.
void ThumbnailLights::close()
{
    {
        const MutexLock lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

void ThumbnailLights::open()
{
    const MutexLock lock(mutex_);
    closed_ = false;
}

// ---------------------------------------------------------------------------------------------
// State

ThumbnailEngineState::ThumbnailEngineState() = default;
ThumbnailEngineState::~ThumbnailEngineState() = default;

void ThumbnailEngineState::begin()
{
    running_.store(1);
    lights_.open();
}

bool ThumbnailEngineState::handle(const Message& message)
{
    switch (message.id) {
    case TNM_QUEUE:
        // The message carries the request as a raw pointer and ownership passes here. A wParam of
        // 0 only drops the current request.
        queue(std::unique_ptr<ThumbnailRequest>(reinterpret_cast<ThumbnailRequest*>(message.wParam)));
        return true;
    case TNM_CANCEL:
        cancel();
        return true;
    case TNM_PAUSE:
        pause(message.wParam != 0);
        return true;
    case TNM_RESUMEAT:
        resumeAt(static_cast<std::intptr_t>(message.wParam));
        return true;
    case TNM_QUIT:
        cancel();
        return false;
    default:
        return true;
    }
}

void ThumbnailEngineState::queue(std::unique_ptr<ThumbnailRequest> request)
{
    {
        MutexLock lock(lock_);
        ++generation_;
        remaining_ = 0;
        DropRequest();
        // The wait lets go of lock_, but current_ is empty and the generation has moved on, so no
        // worker can hand on a cell of the old request meanwhile.
        waitForDrawsToEnd(lock);
        if (request) {
            current_ = std::move(request);
            stop_ = std::make_shared<std::atomic<bool>>(false);
            // remaining_ counts cells not yet handed on, untaken_ the jobs no worker has picked.
            // With 3 jobs, two picked and one of those finished, they stand at 2 and 1.
            remaining_ = current_->count();
            untaken_ = remaining_;
            // Lit under lock_ because takeTurn darkens the process light under the same lock: a
            // worker that found no request cannot put it out after this. Lighting kPause also ends
            // a pause.
            lights_.set(ThumbnailLights::kProcess);
            lights_.set(ThumbnailLights::kPause);
        }
    }
    turnChanged_.notify_all();
}

// Once this returns, no drawing of the dropped request is running. A worker held in waitPause is
// not counted in drawing_, so a cancel during a pause does not wait for it.
void ThumbnailEngineState::cancel()
{
    lights_.reset(ThumbnailLights::kProcess);
    lights_.reset(ThumbnailLights::kPause);
    ++generation_;
    {
        MutexLock lock(lock_);
        DropRequest();
        remaining_ = 0;
        waitForDrawsToEnd(lock);
    }
    turnChanged_.notify_all();
}

void ThumbnailEngineState::pause(bool on)
{
    if (on)
        lights_.reset(ThumbnailLights::kPause);
    else
        lights_.set(ThumbnailLights::kPause);
}

// The generation stays the same, so jobs already taken remain valid and are not drawn again. With
// 5 jobs, 3 continues at index 3, while 5 or -1 goes back to index 0.
void ThumbnailEngineState::resumeAt(std::intptr_t n)
{
    {
        const MutexLock lock(lock_);
        if (current_)
            current_->cursor = n >= 0 && n < current_->count() ? static_cast<int>(n) : -1;
    }
    lights_.set(ThumbnailLights::kPause);
}

void ThumbnailEngineState::end()
{
    {
        const MutexLock lock(lock_);
        running_.store(0);
        ++generation_;
        DropRequest();
        remaining_ = 0;
    }
    turnChanged_.notify_all();
    lights_.set(ThumbnailLights::kProcess);
    lights_.set(ThumbnailLights::kPause);
    lights_.close();
}

void ThumbnailEngineState::waitForDrawsToEnd(MutexLock& lock)
{
    turnChanged_.notify_all();
    while (drawing_ != 0)
        lock.wait(turnChanged_);
}

void ThumbnailEngineState::DropRequest()
{
    // A worker still drawing one of its jobs stops its decode and keeps the request alive until
    // it has finished; the last one to let go frees it.
    if (stop_)
        stop_->store(true);
    // Needs lock_ held. Each Take with a job has its own reference to the flag and the next
    // request gets a new flag, so raising this one stops only the old request's drawings.
    stop_.reset();
    current_.reset();
    untaken_ = 0;
}

ThumbnailEngineState::Take ThumbnailEngineState::takeTurn()
{
    Take take;
    const MutexLock lock(lock_);
    if (!current_) {
        lights_.reset(ThumbnailLights::kProcess);
        return take;
    }
    // The last cell is counted and its message posted under one hold of lock_, so TNM_ALLDONE
    // comes after the request's last TNM_ITEMDONE.
    if (remaining_ < 1) {
        lights_.reset(ThumbnailLights::kProcess);
        if (current_->window)
            current_->window->post(TNM_ALLDONE, 0, current_->requestId);
        return take;
    }
    ThumbnailRequest& request = *current_;
    if (request.cursor < 0 || request.cursor >= request.count())
        request.cursor = 0;
    ThumbnailJob* job = request.jobs[static_cast<size_t>(request.cursor)].get();
    // The cursor runs round a ring: with 5 jobs, 3 moves to 4, 4 moves to -1, and the next turn
    // reads -1 as 0.
    request.cursor = request.cursor + 1 < request.count() ? request.cursor + 1 : -1;
    take.generation = generation_.load();
    take.remaining = remaining_;
    if (!job->taken) {
        job->taken = true;
        --untaken_;
        take.job = job;
        take.stop = stop_;
    } else {
        // While untaken jobs remain elsewhere in the ring, the worker simply tries the next
        // position; it waits only when none is left to pick.
        take.othersBusy = untaken_ < 1;
    }
    return take;
}

bool ThumbnailEngineState::drawTaken(
    const Take& take, JobPainter& painter, std::chrono::milliseconds decodeLimit)
{
    if (!take.job)
        return false;
    // The job belongs to the current request only while the generation is the one it was
    // taken under; the request is held (and counted as being drawn) until the cell is handed
    // on or dropped, so a handler that drops it waits for the drawing to end.
    std::shared_ptr<ThumbnailRequest> held;
    {
        const MutexLock lock(lock_);
        if (generation_.load() != take.generation || !current_)
            return false;
        held = current_;
        ++drawing_;
    }
    // Drawn outside the lock, beside the other workers.
    const ThumbnailRequest& request = *held;
    // take.job points into the request, so it is followed only now that held keeps the request
    // alive.
    const ThumbnailJob& job = *take.job;
    std::unique_ptr<CellImage> image;
    {
        DecodeBudgetScope budget(decodeLimit, take.stop.get());
        try {
            // An exception leaves image null, but the cell is still handed on and counted;
            // otherwise the request would never reach its end.
            image = painter.drawJob(request, job);
        } catch (const std::exception& error) {
            DebugPrintf("thumbnail engine: cell %d not drawn: %s\n", job.index, error.what());
        }
        if (budget.exhausted() && !(take.stop && take.stop->load()))
            DebugPrintf("thumbnail engine: the picture of cell %d took more than %lld ms and was stopped\n",
                job.index, static_cast<long long>(decodeLimit.count()));
    }
    bool posted = false;
    {
        const MutexLock lock(lock_);
        if (generation_.load() == take.generation && current_ == held) {
            // The cell goes into the inbox before the message is posted, so a receiver that reacts
            // to TNM_ITEMDONE at once finds it there.
            if (request.inbox)
                request.inbox->put(
                    FinishedCell { request.requestId, job.index, job.entryKey, std::move(image) });
            --remaining_;
            if (request.window)
                request.window->post(TNM_ITEMDONE, static_cast<WParam>(job.index), request.requestId);
            posted = true;
        }
        // Cell and request are let go before drawing_ falls, so a cancel that sees 0 knows this
        // worker holds neither.
        image.reset();
        // A dropped request is freed here when this was its last drawing.
        held.reset();
        --drawing_;
    }
    turnChanged_.notify_all();
    return posted;
}

// The take recorded the count under lock_, so a cell finished before this wait begins is not
// missed: with 2 recorded and 1 now, it returns at once.
void ThumbnailEngineState::waitForOthers(const Take& take)
{
    MutexLock lock(lock_);
    while (running_.load() >= 1 && generation_.load() == take.generation && remaining_ == take.remaining)
        lock.wait(turnChanged_);
}

int ThumbnailEngineState::remaining() const
{
    const MutexLock lock(lock_);
    return remaining_;
}

bool ThumbnailEngineState::hasRequest() const
{
    const MutexLock lock(lock_);
    return current_ != nullptr;
}

std::int32_t ThumbnailEngineState::requestId() const
{
    const MutexLock lock(lock_);
    return current_ ? current_->requestId : 0;
}

int ThumbnailEngineState::cursor() const
{
    const MutexLock lock(lock_);
    return current_ ? current_->cursor : -1;
}

// ---------------------------------------------------------------------------------------------
// Engine thread

CMRQThumbnailEngine::CMRQThumbnailEngine(JobPainterFactory painters, ThumbnailEngineSettings settings)
    : painters_(std::move(painters))
    , settings_(settings)
    , decodeLimit_(settings.decodeLimit.count())
{ }

CMRQThumbnailEngine::~CMRQThumbnailEngine()
{
    stop();
}

bool CMRQThumbnailEngine::start()
{
    owner_.AssertOn();
    if (thread_.joinable())
        return true;
    state_.begin();
    if (!InitInstance()) {
        DebugPrintf("%s\n", kStartFailedText);
        ExitInstance();
        return false;
    }
    {
        // Opened before the thread exists, so this cannot overwrite the false that Run writes when
        // it ends.
        const MutexLock lock(queueMutex_);
        accepting_ = true;
    }
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        DebugPrintf("%s\n", kStartFailedText);
        {
            const MutexLock lock(queueMutex_);
            accepting_ = false;
        }
        ExitInstance();
        return false;
    }
    return true;
}

bool CMRQThumbnailEngine::InitInstance()
{
    const int count = settings_.workerCount();
    workers_.clear();
    workers_.reserve(static_cast<size_t>(count));
    try {
        for (int i = 0; i < count; ++i)
            workers_.emplace_back([this, i] { ThumbnailWorkerProc(i); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CMRQThumbnailEngine::Run()
{
    for (;;) {
        Message message;
        bool replaced = false;
        {
            MutexLock lock(queueMutex_);
            while (queue_.empty())
                lock.wait(queueChanged_);
            message = queue_.front();
            queue_.pop_front();
            // A request that a later request or cancel in the queue replaces would be shown
            // nowhere: it is freed untouched instead of being started, its workers' drawings
            // stopped and waited for. Held keys that page through the list queue a request per
            // page; only the newest page's cells are drawn.
            replaced = message.id == TNM_QUEUE && replacedLater();
        }
        if (replaced)
            discard(message);
        const bool goOn = replaced || state_.handle(message);
        {
            const MutexLock lock(queueMutex_);
            ++handled_;
        }
        queueChanged_.notify_all();
        if (!goOn)
            break;
    }
    {
        // Closed before ExitInstance empties the queue, so no message can be added afterwards and
        // stay there unfreed.
        const MutexLock lock(queueMutex_);
        accepting_ = false;
    }
    ExitInstance();
}

// Needs queueMutex_ held. A pause or resume replaces nothing: if TNM_RESUMEAT and request B wait
// behind request A, A is freed, the resume acts on whatever is current, and then B starts.
bool CMRQThumbnailEngine::replacedLater() const
{
    return std::any_of(queue_.begin(), queue_.end(), [](const Message& later) {
        return later.id == TNM_QUEUE || later.id == TNM_CANCEL || later.id == TNM_QUIT;
    });
}

void CMRQThumbnailEngine::ExitInstance()
{
    state_.end();
    for (std::thread& worker : workers_)
        if (worker.joinable())
            worker.join();
    // Messages that came after TNM_QUIT are not handled; what they own is freed.
    std::deque<Message> rest;
    {
        const MutexLock lock(queueMutex_);
        rest.swap(queue_);
        // Counting the unhandled messages releases callers still waiting in send.
        handled_ += rest.size();
    }
    for (const Message& message : rest)
        discard(message);
    queueChanged_.notify_all();
}

void CMRQThumbnailEngine::ThumbnailWorkerProc(int number)
{
    std::unique_ptr<JobPainter> painter;
    try {
        painter = painters_ ? painters_() : nullptr;
    } catch (const std::exception& error) {
        DebugPrintf("thumbnail worker %d: no painter: %s\n", number, error.what());
    }
    if (!painter) {
        DebugPrintf("%s\n", kStartFailedText);
        return;
    }
    while (state_.running()) {
        state_.lights().waitBoth();
        if (!state_.running())
            break;
        const ThumbnailEngineState::Take take = state_.takeTurn();
        if (!take.job) {
            // Every job left is with other workers: wait for one of them to finish.
            if (take.othersBusy)
                state_.waitForOthers(take);
            continue;
        }
        // A pause can come between taking and drawing. The job is kept, and drawTaken rejects it
        // if its request has gone by the time the wait ends.
        state_.lights().waitPause();
        if (!state_.running())
            break;
        state_.drawTaken(take, *painter, decodeLimit());
    }
}

// Messages ahead of TNM_QUIT are still handled in order, but requests among them are freed
// unstarted, because replacedLater counts the quit as a replacement.
void CMRQThumbnailEngine::stop()
{
    owner_.AssertOn();
    if (!thread_.joinable())
        return;
    {
        const MutexLock lock(queueMutex_);
        if (accepting_) {
            queue_.push_back(Message { TNM_QUIT, 0, 0 });
            ++queued_;
        }
    }
    queueChanged_.notify_all();
    thread_.join();
}

void CMRQThumbnailEngine::requestStop()
{
    post(TNM_QUIT, 0, 0);
}

void CMRQThumbnailEngine::join()
{
    owner_.AssertOn();
    if (thread_.joinable())
        thread_.join();
}

bool CMRQThumbnailEngine::isRunning() const
{
    const MutexLock lock(queueMutex_);
    return accepting_;
}

// On false nothing was queued and a request in wParam still belongs to the caller; send, by
// contrast, frees a refused one.
bool CMRQThumbnailEngine::post(std::uint32_t id, WParam wParam, LParam lParam)
{
    {
        const MutexLock lock(queueMutex_);
        if (!accepting_)
            return false;
        queue_.push_back(Message { id, wParam, lParam });
        ++queued_;
        if (id == TNM_QUIT)
            accepting_ = false;
    }
    queueChanged_.notify_all();
    return true;
}

// Must not be called on the engine thread, which would wait for itself, nor from inside a drawing
// with a message that drops the request, since the drop waits for that drawing.
LParam CMRQThumbnailEngine::send(std::uint32_t id, WParam wParam, LParam lParam)
{
    MutexLock lock(queueMutex_);
    if (!accepting_) {
        lock.unlock();
        discard(Message { id, wParam, lParam });
        return 0;
    }
    queue_.push_back(Message { id, wParam, lParam });
    // Messages leave the queue in order, so counts are enough: the fifth one is done once handled_
    // reaches 5.
    const std::uint64_t mine = ++queued_;
    if (id == TNM_QUIT)
        accepting_ = false;
    queueChanged_.notify_all();
    while (handled_ < mine)
        lock.wait(queueChanged_);
    return 0;
}

bool CMRQThumbnailEngine::queueRequest(std::unique_ptr<ThumbnailRequest> request)
{
    // Released before posting, because the engine thread may free the request before post returns.
    ThumbnailRequest* raw = request.release();
    if (post(TNM_QUEUE, reinterpret_cast<WParam>(raw), 0))
        return true;
    delete raw;
    return false;
}

void CMRQThumbnailEngine::discard(const Message& message)
{
    if (message.id == TNM_QUEUE && message.wParam != 0)
        delete reinterpret_cast<ThumbnailRequest*>(message.wParam);
}

} // namespace quarn
