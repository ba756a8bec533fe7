// Numbered thread locks shared by the whole process.
// Work that several threads may do at once (the viewers, the video players, adding source
// categories) is guarded by lock numbers rather than by lock objects of its own. A lock is
// re-entrant for its owner; threads waiting for the same number get it in the order in
// which they began to wait; and a lock that would close a two-thread deadlock (the owner
// is itself waiting for a lock the caller holds) is refused after about a second of
// re-checking instead of blocking for ever. A refused caller holds nothing: it does not do the
// guarded work and reports the failure to its own caller.
//
// Only the owner of a lock can release it: unlock() from any other thread is refused.
// Numbers are never reused and entries are never removed.
// Any thread may call. shared() lives for the whole process; a registry made by hand must
// outlive every thread that uses it.
#pragma once

#include "core/threads/thread_annotations.h"

#include <condition_variable>
#include <thread>
#include <utility>
#include <vector>

namespace quarn {

class ThreadLockRegistry {
public:
    // Deadlock checks before a lock is refused, and the pause between two of them.
    static constexpr int kDeadlockChecks = 10;
    static constexpr int kDeadlockCheckPauseMs = 100;

    ThreadLockRegistry() = default;
    ThreadLockRegistry(const ThreadLockRegistry&) = delete;
    ThreadLockRegistry& operator=(const ThreadLockRegistry&) = delete;

    // The process-wide registry, made on first use.
    static ThreadLockRegistry& shared();

    // A fresh number, one above the largest registered (1 for an empty registry); the
    // new lock is free.
    int newLock();
    // True when the calling thread now holds the lock (registering an unknown number on
    // the way); false when it was refused because waiting would deadlock.
    bool lock(int number);
    // Releases one level of the caller's hold. False for an unknown number and for a
    // caller that does not hold the lock (nothing changes then).
    bool unlock(int number);

    // How many times the calling thread holds the lock (0 when it does not).
    int heldCount(int number) const;
    // Threads waiting for the lock now.
    int waiting(int number) const;

private:
    struct Entry {
        int number;
        std::thread::id owner; // empty while the lock is free
        int count;
    };

    Entry* find(int number) REQUIRES(guard_);
    const Entry* find(int number) const REQUIRES(guard_);
    bool deadlockSeen(const Entry& wanted, std::thread::id self) const REQUIRES(guard_);
    bool firstWaiterIs(int number, std::thread::id self) const REQUIRES(guard_);
    bool anyWaiterFor(int number) const REQUIRES(guard_);

    mutable Mutex guard_;
    std::condition_variable changed_;
    std::vector<Entry> entries_ GUARDED_BY(guard_);
    // (number, thread) of each waiting thread, in the order they began to wait.
    std::vector<std::pair<int, std::thread::id>> waiters_ GUARDED_BY(guard_);
};

} // namespace quarn
