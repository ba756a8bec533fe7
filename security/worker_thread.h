// The thread of a long security job (securing or unsecuring many files, setting or removing the
// volume password, the security tool's batch).
//
// WorkerThread owns one job thread, a re-entrant lock, the progress counters, the cancel flag
// and a pause flag. A job is a plain function taking (argument, worker); it reports progress
// and polls for cancellation only through the worker's virtual operations: it may call
// SetTotal once at its start, and for each item it calls Step and then IsCancelled, stopping at
// once when that is true.
//
// Pausing and stopping are cooperative: Pause makes the job's next progress call or
// IsCancelled wait until Resume or Cancel; Cancel makes IsCancelled true. The job thread is
// always joined, never detached. A class that derives from WorkerThread must call
// StopAndJoin() in its own destructor, because the job thread calls its virtual operations.
//
// Threads: the thread that made the worker owns the job thread: SetJob, Start, Join, StopAndJoin
// and the destructor are its (checked: OwnerThread), and so is Run in the subclasses. Pause,
// Resume, Cancel and the readers take the worker's locks and may be called from any thread;
// SetTotal, SetPosition, Step and IsCancelled are the job's (IsCancelled any thread's). Finish runs
// on the job thread under the lock.
#pragma once

#include "core/threads/recursive_lock.h"
#include "platform/owner_thread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace quarn {

class WorkerThread {
public:
    // A job: (job argument, worker) → result. The argument is the caller's; the worker does
    // not own it, and it must stay valid until the job has ended.
    using JobFunction = std::function<int(void* argument, WorkerThread& worker)>;

    WorkerThread() = default;
    // Cancels and joins a job that is still running.
    virtual ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Called on the job thread when the job has run to its end and was not cancelled.
    virtual void Finish() = 0;
    // Calls the job function with the job argument and this worker when one is set and
    // returns its result (0 without a job).
    virtual int RunJob();
    // Starts the job and waits for it in the way the subclass chooses.
    virtual void Run() = 0;
    virtual void SetTotal(int32_t total) = 0;
    virtual void SetPosition(int32_t position) = 0;
    // Advances the position by one.
    virtual void Step() = 0;
    // Sets the cancel flag under the lock and wakes a paused job.
    virtual void Cancel();
    // Reads the cancel flag under the lock. On the job thread it first waits while paused.
    virtual bool IsCancelled();
    // The program is ending (it was asked to: SIGTERM, SIGHUP) while the job runs: Cancel, with
    // the reason kept, so that the job ends after the item it is working on and leaves word of
    // where it stopped for the next start (securing_journal.h).
    void StopForProgramEnd();
    // Whether the job was stopped because the program is ending.
    bool ProgramEnding() const { return programEnding_.load(); }

    // The re-entrant lock that guards the counters, the cancel flag and the running state. Lock
    // waits as long as needed; every Lock is matched by an Unlock on the same thread. Lock's
    // blocking lock(true) always succeeds, which its try mark does not say.
    void Lock() ACQUIRE(lock_)
    {
        lock_.lock(true);
        lock_.AssertHeld();
    }
    void Unlock() RELEASE(lock_) { lock_.unlock(); }
    // Creates the job thread. False when a thread was already started or cannot be created.
    bool Start();
    void SetJob(JobFunction job, void* argument);

    // Holds the job at its next progress call or cancellation poll until Resume or Cancel.
    void Pause();
    void Resume();
    bool IsPaused() const;

    // True from Start until the job ends without being cancelled (the running job's handle).
    bool IsRunning();
    // True once the job thread has left the job (finished or cancelled).
    bool HasEnded() const;
    // Waits up to the time (negative: without limit) for the job thread to end; true when it
    // has ended or was never started.
    bool WaitForEnd(int milliseconds);
    // Waits for the job thread and joins it. Not from the job thread itself.
    void Join();
    // Cancel, Resume and Join.
    void StopAndJoin();

    int32_t total();
    int32_t position();
    // The job's result once it has ended.
    int jobResult() const { return jobResult_.load(); }

protected:
    // On the job thread: waits while the worker is paused and not cancelled.
    void WaitWhilePaused();
    bool onJobThread() const { return std::this_thread::get_id() == jobThreadId_.load(); }
    // The cancel flag as it is, without waiting (for use under the lock).
    bool cancelFlag() const { return cancel_.load(); }

    // Re-entrant by need: the owner's thread holds it while it calls Cancel, which takes it again
    // (SecuringProgress::OnCancel), and SecuringProgress::Run holds it from the job's start until
    // the dialog is ready, while OnDialogReady, called inside Run, takes it once more.
    RecursiveLock lock_;
    int32_t total_ GUARDED_BY(lock_) = 100;
    int32_t position_ GUARDED_BY(lock_) = 0;
    bool running_ GUARDED_BY(lock_) = false;

private:
    static void ThreadProc(WorkerThread* worker);

    std::atomic<bool> cancel_ { false };
    std::atomic<bool> programEnding_ { false };
    // The thread that made the worker: the one that starts and joins the job thread.
    OwnerThread ownerThread_;
    std::thread thread_ GUARDED_BY(ownerThread_);
    std::atomic<std::thread::id> jobThreadId_ {};
    void* argument_ = nullptr;
    JobFunction job_;
    std::atomic<int> jobResult_ { 0 };

    mutable Mutex stateMutex_;
    std::condition_variable stateChanged_;
    bool paused_ GUARDED_BY(stateMutex_) = false;
    bool started_ GUARDED_BY(stateMutex_) = false;
    bool ended_ GUARDED_BY(stateMutex_) = false;
};

} // namespace quarn
