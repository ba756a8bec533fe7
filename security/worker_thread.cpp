/*
 * Runs one job on its own std::thread and lets other threads pause it, cancel it or wait for it.
 * Start launches ThreadProc, which runs the job, waits out a pause, calls Finish under lock_
 * unless the job was cancelled, and marks the end last. Two locks divide the state: lock_ covers
 * the counters and running_, while stateMutex_ with stateChanged_ covers paused_, started_ and
 * ended_. SetJob must come before Start, since the job and its argument have no lock.
 */
#include "security/worker_thread.h"

#include "core/debug_printf.h"

#include <chrono>
#include <system_error>

namespace quarn {

WorkerThread::~WorkerThread()
{
    StopAndJoin();
}

int WorkerThread::RunJob()
{
    if (!job_)
        return 0;
    return job_(argument_, *this);
}

void WorkerThread::Cancel()
{
    {
        RecursiveLockGuard hold(lock_);
        cancel_.store(true);
    }
    // Taking stateMutex_ before notifying closes the gap in which a paused job has tested cancel_
    // but is not yet waiting; without it the wake-up could be lost.
    MutexLock guard(stateMutex_);
    stateChanged_.notify_all();
}

bool WorkerThread::IsCancelled()
{
    // The wait comes before lock_ is taken, since Cancel needs that lock to end the pause.
    WaitWhilePaused();
    RecursiveLockGuard hold(lock_);
    return cancelFlag();
}

bool WorkerThread::Start()
{
    ownerThread_.AssertOn();
    {
        MutexLock guard(stateMutex_);
        if (started_)
            return false;
        started_ = true;
        ended_ = false;
    }
    Lock();
    // Set before the thread exists, so that a short job's reset to false cannot be overwritten.
    running_ = true;
    Unlock();
    try {
        thread_ = std::thread(&WorkerThread::ThreadProc, this);
    } catch (const std::system_error& e) {
        DebugPrintf("WorkerThread: cannot start the job thread (%s)", e.what());
        Lock();
        running_ = false;
        Unlock();
        MutexLock guard(stateMutex_);
        // Lets WaitForEnd return; started_ stays true, so a later Start is refused.
        ended_ = true;
        stateChanged_.notify_all();
        return false;
    }
    return true;
}

void WorkerThread::StopForProgramEnd()
{
    // Stored before Cancel, so that a job seeing the cancellation can already read its reason.
    programEnding_.store(true);
    Cancel();
    Resume();
}

void WorkerThread::SetJob(JobFunction job, void* argument)
{
    ownerThread_.AssertOn();
    job_ = std::move(job);
    argument_ = argument;
}

void WorkerThread::Pause()
{
    MutexLock guard(stateMutex_);
    paused_ = true;
}

void WorkerThread::Resume()
{
    MutexLock guard(stateMutex_);
    paused_ = false;
    stateChanged_.notify_all();
}

bool WorkerThread::IsPaused() const
{
    MutexLock guard(stateMutex_);
    return paused_;
}

void WorkerThread::WaitWhilePaused()
{
    if (!onJobThread())
        return;
    MutexLock guard(stateMutex_);
    while (paused_ && !cancel_.load())
        guard.wait(stateChanged_);
}

bool WorkerThread::IsRunning()
{
    RecursiveLockGuard hold(lock_);
    return running_;
}

bool WorkerThread::HasEnded() const
{
    MutexLock guard(stateMutex_);
    return ended_;
}

bool WorkerThread::WaitForEnd(int milliseconds)
{
    MutexLock guard(stateMutex_);
    if (milliseconds < 0) {
        while (started_ && !ended_)
            guard.wait(stateChanged_);
        return true;
    }
    // One fixed deadline keeps spurious wake-ups from lengthening the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (started_ && !ended_)
        if (guard.waitUntil(stateChanged_, deadline) == std::cv_status::timeout)
            return !started_ || ended_;
    return true;
}

void WorkerThread::Join()
{
    ownerThread_.AssertOn();
    if (!thread_.joinable())
        return;
    if (thread_.get_id() == std::this_thread::get_id()) {
        DebugPrintf("WorkerThread: the job thread cannot join itself");
        return;
    }
    thread_.join();
}

void WorkerThread::StopAndJoin()
{
    ownerThread_.AssertOn();
    if (thread_.joinable()) {
        Cancel();
        Resume();
    }
    Join();
}

int32_t WorkerThread::total()
{
    RecursiveLockGuard hold(lock_);
    return total_;
}

int32_t WorkerThread::position()
{
    RecursiveLockGuard hold(lock_);
    return position_;
}

void WorkerThread::ThreadProc(WorkerThread* worker)
{
    if (worker == nullptr)
        return;
    // Must precede the job: WaitWhilePaused returns at once on a thread whose id is not stored
    // here.
    worker->jobThreadId_.store(std::this_thread::get_id());
    worker->jobResult_.store(worker->RunJob());

    // A paused worker neither advances nor finishes until it is resumed or cancelled.
    worker->WaitWhilePaused();
    worker->Lock();
    if (!worker->cancelFlag()) {
        worker->running_ = false;
        worker->Finish();
    }
    worker->Unlock();

    MutexLock guard(worker->stateMutex_);
    worker->ended_ = true;
    worker->stateChanged_.notify_all();
}

} // namespace quarn
