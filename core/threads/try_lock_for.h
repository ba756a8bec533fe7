// TryLockFor: takes a lock of the core family (Mutex, RecursiveLock) unless another thread keeps
// it longer than the given time, for callers that must not wait without limit (a user-interface
// command, a wait that watches a stop request between its tries).
// Any thread may call; the lock must outlive the call.
#pragma once

#include "core/threads/recursive_lock.h"
#include "core/threads/thread_annotations.h"

#include <chrono>
#include <thread>

namespace quarn {

namespace detail {
inline bool tryLockOnce(Mutex& lock) TRY_ACQUIRE(true, lock)
{
    return lock.try_lock();
}
inline bool tryLockOnce(RecursiveLock& lock) TRY_ACQUIRE(true, lock)
{
    return lock.lock(false);
}
} // namespace detail

// True when the lock was taken within the time (at least one try, then one every 2 ms); the
// caller lets it go (AdoptedMutexLock, or unlock()).
template <class Lock> bool TryLockFor(Lock& lock, int milliseconds) TRY_ACQUIRE(true, lock)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        if (detail::tryLockOnce(lock))
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Holds, to the end of its scope, a Mutex its caller has already taken (with TryLockFor).
class SCOPED_CAPABILITY AdoptedMutexLock {
public:
    explicit AdoptedMutexLock(Mutex& mutex) REQUIRES(mutex)
        : mutex_(mutex)
    { }
    ~AdoptedMutexLock() RELEASE() { mutex_.unlock(); }
    AdoptedMutexLock(const AdoptedMutexLock&) = delete;
    AdoptedMutexLock& operator=(const AdoptedMutexLock&) = delete;

private:
    Mutex& mutex_;
};

} // namespace quarn
