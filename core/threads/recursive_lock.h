// Re-entrant lock owned by a thread, with a try-only mode.
// The owner may lock again any number of times; the lock is released when unlock() has been
// called as often as lock() succeeded. Only the owning thread can release it.
// Any thread may call; the object must outlive every thread that uses it.
#pragma once

#include "core/threads/thread_annotations.h"

#include <atomic>
#include <cassert>
#include <mutex>
#include <thread>

namespace quarn {

class CAPABILITY("mutex") RecursiveLock {
public:
    RecursiveLock() = default;
    RecursiveLock(const RecursiveLock&) = delete;
    RecursiveLock& operator=(const RecursiveLock&) = delete;

    // block = true waits as long as needed; block = false returns false at once when
    // another thread holds the lock.
    bool lock(bool block = true) TRY_ACQUIRE(true);
    // True only when the lock was really released (count reached 0).
    bool unlock() RELEASE();

    bool heldByCurrentThread() const
    {
        return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }
    // States that the calling thread holds the lock (see ASSERT_CAPABILITY); checked while the
    // program runs in builds with assertions (the sanitized build keeps them on).
    void AssertHeld() const ASSERT_CAPABILITY(this) { assert(heldByCurrentThread()); }
    int count() const { return count_; }

private:
    std::mutex mutex_;
    std::atomic<std::thread::id> owner_ {};
    int count_ = 0;
};

// Scope guard: locks with block set on construction, unlocks on destruction.
class SCOPED_CAPABILITY RecursiveLockGuard {
public:
    explicit RecursiveLockGuard(RecursiveLock& lock) ACQUIRE(lock)
        : lock_(lock)
    {
        lock_.lock(true);
    }
    ~RecursiveLockGuard() RELEASE() { lock_.unlock(); }
    RecursiveLockGuard(const RecursiveLockGuard&) = delete;
    RecursiveLockGuard& operator=(const RecursiveLockGuard&) = delete;

private:
    RecursiveLock& lock_;
};

} // namespace quarn
