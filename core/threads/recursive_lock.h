// Re-entrant lock owned by a thread, with a try-only mode.
// The owner may lock again any number of times; the lock is released when unlock() has been
// called as often as lock() succeeded. Only the owning thread can release it.
// Any thread may call; the object must outlive every thread that uses it.
// A lock given a rank (core/threads/lock_order.h) keeps the one order of the ranked locks: a wait
// for it while the thread holds a lock of a higher rank stops the program in builds with
// assertions on.
#pragma once

#include "core/threads/lock_order.h"
#include "core/threads/thread_annotations.h"

#include <atomic>
#include <cassert>
#include <mutex>
#include <thread>

namespace quarn {

class CAPABILITY("mutex") RecursiveLock {
public:
    RecursiveLock() = default;
    explicit RecursiveLock(LockRank rank)
        : rank_(rank)
    { }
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
    // program runs in builds with assertions (every build the tests run in keeps them on).
    void AssertHeld() const ASSERT_CAPABILITY(this) { assert(heldByCurrentThread()); }
    int count() const { return count_; }
    LockRank rank() const { return rank_; }

    // Whether the calling thread may wait for a lock of this rank now: it holds no ranked lock of
    // a higher one. Always true in builds without assertions, which keep no record of the holds.
    static bool mayWaitFor(LockRank rank);

private:
    // The calling thread's record of the ranked locks it holds (builds with assertions on).
    void noteTaken();
    void noteReleased();

    const LockRank rank_ = LockRank::Unranked;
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

// For an object whose callers must hold a lock it was given, or none when it was made alone (a
// table or a file outside a store, in tests and tools): states that the calling thread holds
// `lock` when there is one, as AssertHeld does. A plain function on purpose: it tells clang's
// analysis nothing, so the caller's own guards of the same lock stay as they are.
inline void assertHeldIfGiven(const RecursiveLock* lock)
{
    if (lock != nullptr)
        lock->AssertHeld();
}

} // namespace quarn
