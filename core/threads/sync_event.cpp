/*
 * Guards one flag with a mutex and lets waiters sleep on a condition variable until it is raised
 * or a deadline passes.
 */
#include "core/threads/sync_event.h"

#include <chrono>

namespace quarn {

SyncEvent::SyncEvent(int milliseconds)
{
    Wait(milliseconds);
}

void SyncEvent::set()
{
    {
        MutexLock lock(mutex_);
        signalled_ = true;
    }
    cv_.notify_one();
}

void SyncEvent::reset()
{
    MutexLock lock(mutex_);
    signalled_ = false;
}

bool SyncEvent::isSet() const
{
    MutexLock lock(mutex_);
    return signalled_;
}

bool SyncEvent::Wait(int milliseconds)
{
    MutexLock lock(mutex_);
    if (milliseconds < 0) {
        while (!signalled_)
            lock.wait(cv_);
    } else {
        // A fixed deadline keeps spurious wake-ups from lengthening the wait; a set that lands
        // just at the time-out still counts.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (!signalled_)
            if (lock.waitUntil(cv_, deadline) == std::cv_status::timeout && !signalled_)
                return false;
    }
    signalled_ = false;
    return true;
}

} // namespace quarn
