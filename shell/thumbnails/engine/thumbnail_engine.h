// The thumbnail engine: draws the cells of the thumbnail list away from the user-interface
// thread. One engine thread (CMRQThumbnailEngine) runs its own message queue for the thread
// messages TNM_QUEUE, TNM_CANCEL, TNM_PAUSE, TNM_RESUMEAT and TNM_QUIT; worker threads (one per
// core of the machine, at least two; a setting) run ThumbnailWorkerProc, each with its own
// JobPainter, taking the jobs of the current request one after another, drawing them side by
// side outside the engine lock, and under the lock handing each cell to the request's inbox while
// posting TNM_ITEMDONE to the list window, then TNM_ALLDONE once no job is left.
//
// One odd file never holds up a page: each job is drawn under a DecodeBudget of the engine's
// decode limit (a setting, 15 seconds unless set) and the stop flag of its request, which is
// raised when the request is replaced, cancelled or the engine quits. A picture whose decode
// runs out of its budget is drawn as a picture that could not be read, and the workers go on.
//
// ThumbnailEngineState is the part that needs no thread: the current request, the generation,
// the remaining count, the running count and the two lights "TNE_ProcessLight" (set while a
// request has work) and "TNE_PauseLight" (set while the engine may draw). The message handlers
// and the two halves of a worker's turn are its operations, so the whole state machine can be
// stepped by a test on one thread.
//
// A TNM_QUEUE taken from the queue while a later TNM_QUEUE, TNM_CANCEL or TNM_QUIT waits behind
// it is freed without being started: the later message would replace it before a cell of it could
// be shown (pages passed by a held key queue one request each).
//
// Every result is tied to the generation noted when its job was taken: a replaced or dropped
// request changes the generation, and a worker that took a job of it posts nothing. Because
// posting happens under the engine lock after the generation is checked again, and the handlers
// take the same lock, once a TNM_CANCEL or TNM_QUEUE has been handled no cell of the request
// before it is posted any more.
//
// Ownership: the engine owns the current request and the requests still in its queue (freed
// when replaced, cancelled, or at exit; a worker still drawing one of its jobs keeps it alive
// until its drawing ends, which the handler that dropped it waits for, and then drops the cell). A request's
// window must stay valid while the engine may post to it (the list sends TNM_CANCEL with send() before its
// target goes). Threads: post() and send() from any thread; start(), stop() and join() from the thread that
// made the engine (checked: OwnerThread; stop() joins the engine thread and its workers; the destructor stops
// an engine still running).
#pragma once

#include "core/settings/app_settings.h"
#include "core/threads/thread_annotations.h"
#include "platform/message_target.h"
#include "platform/owner_thread.h"
#include "shell/thumbnails/engine/thumbnail_request.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace quarn {

// Draws one job in the look of its request. One per worker thread; never shared.
class JobPainter {
public:
    virtual ~JobPainter() = default;
    // The drawn cell, or none when nothing could be drawn. Called on the worker's thread outside
    // the engine lock, with the job's DecodeBudget installed; other workers draw other jobs at
    // the same time. The request and the job stay alive during the call.
    virtual std::unique_ptr<CellImage> drawJob(const ThumbnailRequest& request, const ThumbnailJob& job) = 0;
};

// The engine's settings, given when it is made.
struct ThumbnailEngineSettings {
    // A 100-megapixel progressive JPEG at full chroma takes about 5 seconds to thumbnail on one
    // core (most of it spent filling the 600 MB its coefficients need); the default leaves room
    // for a machine busy with every worker at once.
    static constexpr std::chrono::milliseconds kDefaultDecodeLimit {
        ThumbnailDisplaySettings::kDefaultDecodeLimitMs
    };

    // Worker threads; 0: one per core of the machine (at least two).
    int workers = 0;
    // The time one cell's picture may take to decode; zero or less: no limit.
    std::chrono::milliseconds decodeLimit = kDefaultDecodeLimit;

    // The worker count these settings give on this machine.
    int workerCount() const;
};

using JobPainterFactory = std::function<std::unique_ptr<JobPainter>()>;

// Two named manual-reset events that a worker can wait on together.
class ThumbnailLights {
public:
    enum Light { kProcess = 0, kPause = 1 };
    static constexpr const char* kProcessName = "TNE_ProcessLight";
    static constexpr const char* kPauseName = "TNE_PauseLight";

    void set(Light light);
    void reset(Light light);
    bool isSet(Light light) const;
    // Waits without time-out until both are set at once (or the lights are closed).
    void waitBoth();
    // Waits without time-out until the pause light is set (or the lights are closed).
    void waitPause();
    // Closing releases every waiter for good, whatever the lights show afterwards: at the end
    // one worker may reset a light that another was woken by, and the other must still leave.
    void close();
    void open();

private:
    mutable Mutex mutex_;
    std::condition_variable changed_;
    bool on_[2] GUARDED_BY(mutex_) = { false, false };
    bool closed_ GUARDED_BY(mutex_) = false;
};

class ThumbnailEngineState {
public:
    // What a worker took in the first half of its turn.
    struct Take {
        ThumbnailJob* job = nullptr; // none: nothing to draw this turn
        std::uint32_t generation = 0;
        int remaining = 0; // the request's remaining count when the turn was taken
        // Raised when the request is replaced, cancelled or the engine ends.
        std::shared_ptr<const std::atomic<bool>> stop;
        // Nothing was taken because every job left is being drawn by another worker: wait for
        // one of them (waitForOthers) rather than walk the ring again.
        bool othersBusy = false;
    };

    ThumbnailEngineState();
    ~ThumbnailEngineState();
    ThumbnailEngineState(const ThumbnailEngineState&) = delete;
    ThumbnailEngineState& operator=(const ThumbnailEngineState&) = delete;

    // Start of the engine: the running count becomes 1 (the lights stay reset).
    void begin();
    // Handles one thread message; false for TNM_QUIT (the message loop ends). A TNM_QUEUE's
    // request is owned from here on.
    bool handle(const Message& message);
    void queue(std::unique_ptr<ThumbnailRequest> request);
    void cancel();
    void pause(bool on);
    void resumeAt(std::intptr_t n);
    // End of the engine: running count 0, generation changed, request dropped, both lights set
    // so that waiting workers wake and leave.
    void end();

    // First half of a worker's turn (under the lock): resets the process light when there is
    // nothing to do, posts TNM_ALLDONE when the request is finished, else takes the job at the
    // cursor (passing over a job already taken) and advances the cursor round the ring.
    Take takeTurn();
    // Second half: when the taken job's generation is still current, draws it outside the lock
    // under a DecodeBudget of decodeLimit (zero or less: none) and the request's stop flag, then,
    // under the lock and only if the generation is still current, hands the cell to the inbox and
    // posts TNM_ITEMDONE. True when a cell was posted. TNM_QUEUE and TNM_CANCEL wait for the
    // drawings in hand to end before they return, so nothing of a dropped request (its files,
    // its volume) is used once its handler has returned.
    bool drawTaken(const Take& take, JobPainter& painter,
        std::chrono::milliseconds decodeLimit = std::chrono::milliseconds(0));
    // After a turn whose take says othersBusy: waits until a job is finished, the request changes
    // or the engine ends.
    void waitForOthers(const Take& take);

    ThumbnailLights& lights() { return lights_; }
    bool running() const { return running_.load() > 0; }
    std::uint32_t generation() const { return generation_.load(); }
    int remaining() const;
    bool hasRequest() const;
    // The current request's id; 0 without one.
    std::int32_t requestId() const;
    // The current request's cursor; -1 without one or at the start.
    int cursor() const;

private:
    // Raises the current request's stop flag and lets go of it (freed with its jobs once no
    // worker draws one of them).
    void DropRequest() REQUIRES(lock_);
    // Waits (letting the lock go meanwhile) until no job is being drawn. After a request is
    // dropped its drawings end soon: their decodes see the stop flag.
    void waitForDrawsToEnd(MutexLock& lock) REQUIRES(lock_);

    mutable Mutex lock_;
    std::condition_variable turnChanged_; // a job finished, or the request changed
    ThumbnailLights lights_;
    std::atomic<int> running_ { 0 };
    std::atomic<std::uint32_t> generation_ { 0 };
    std::shared_ptr<ThumbnailRequest> current_ GUARDED_BY(lock_);
    std::shared_ptr<std::atomic<bool>> stop_ GUARDED_BY(lock_);
    int remaining_ GUARDED_BY(lock_) = 0;
    int untaken_ GUARDED_BY(lock_) = 0; // jobs of the current request no worker took yet
    int drawing_ GUARDED_BY(lock_) = 0; // jobs being drawn now
};

class CMRQThumbnailEngine : public MessageTarget {
public:
    static constexpr const char* kRuntimeClassName = "CMRQThumbnailEngine";
    static constexpr const char* kStartFailedText = "Thumbnail Engine Thread failed to start!";

    explicit CMRQThumbnailEngine(JobPainterFactory painters, ThumbnailEngineSettings settings = {});
    ~CMRQThumbnailEngine() override;
    CMRQThumbnailEngine(const CMRQThumbnailEngine&) = delete;
    CMRQThumbnailEngine& operator=(const CMRQThumbnailEngine&) = delete;

    // Starts the engine thread and its workers. False (traced) when a thread could not be
    // started; the engine then refuses messages.
    bool start();
    int workerCount() const { return static_cast<int>(workers_.size()); }
    // The decode limit of the cells drawn from now on (any thread).
    void setDecodeLimit(std::chrono::milliseconds limit) { decodeLimit_.store(limit.count()); }
    std::chrono::milliseconds decodeLimit() const { return std::chrono::milliseconds(decodeLimit_.load()); }
    // Posts TNM_QUIT and joins the engine thread (which joins its workers). Harmless twice.
    void stop();
    // The Stoppable pair of the application's shut-down: ask, then wait.
    void requestStop();
    void join();
    bool isRunning() const;

    // Queues a thread message for the engine thread. False when the engine does not run (or has
    // quit): the message is then not taken, so a TNM_QUEUE request stays the caller's.
    bool post(std::uint32_t id, WParam wParam, LParam lParam) override;
    // Queues the message and waits until the engine thread has handled it; 0 always. When the
    // engine does not run, a TNM_QUEUE request passed here is freed.
    LParam send(std::uint32_t id, WParam wParam, LParam lParam) override;
    // Posts TNM_QUEUE with the request; the request is freed here when the engine refuses it.
    bool queueRequest(std::unique_ptr<ThumbnailRequest> request);

    ThumbnailEngineState& state() { return state_; }

private:
    bool InitInstance();
    void Run();
    void ExitInstance();
    void ThumbnailWorkerProc(int number);
    // Whether a TNM_QUEUE, TNM_CANCEL or TNM_QUIT waits in the queue: each replaces the current
    // request, so a request taken from the queue before it would never be shown.
    bool replacedLater() const REQUIRES(queueMutex_);
    // Frees what a message not handled owns.
    static void discard(const Message& message);

    JobPainterFactory painters_;
    ThumbnailEngineSettings settings_;
    std::atomic<std::int64_t> decodeLimit_;
    ThumbnailEngineState state_;
    // The engine thread is started and joined by the engine's maker only.
    OwnerThread owner_;
    std::thread thread_ GUARDED_BY(owner_);
    std::vector<std::thread> workers_;

    mutable Mutex queueMutex_;
    std::condition_variable queueChanged_;
    std::deque<Message> queue_ GUARDED_BY(queueMutex_);
    bool accepting_ GUARDED_BY(queueMutex_) = false;
    std::uint64_t queued_ GUARDED_BY(queueMutex_) = 0; // messages queued so far
    std::uint64_t handled_ GUARDED_BY(queueMutex_) = 0; // messages handled (or discarded) so far
};

} // namespace quarn
