// A handle on one numbered lock of a ThreadLockRegistry. The handle holds only the number;
// locking and unlocking go to the registry, so several handles with the same number guard
// the same work. A refused lock() returns false: the caller then holds nothing, does not do the
// guarded work and reports the failure to its own caller.
// The registry (the process-wide one unless another is given) must outlive the handle.
// Any thread may call.
#pragma once

#include "core/threads/thread_lock_registry.h"

namespace quarn {

// The numbers of the program's shared numbered locks, each taken by whoever changes that work.
enum ThreadLockNumber : int {
    kLockPictureViewers = 1, // the picture viewers, while the file player works on them
    kLockVideoPlayers = 2, // the video players, while the file player works on them
    kLockSourceCategoryAdd = 4, // a volume's add of a file under its source category
};

class ThreadLockRef {
public:
    // A number below 1 takes a fresh number from the registry.
    explicit ThreadLockRef(int number = 0, ThreadLockRegistry& registry = ThreadLockRegistry::shared());

    int number() const { return number_; }
    // Both are false for a number below 1; otherwise the registry's answer.
    bool lock();
    bool unlock();

private:
    int number_;
    ThreadLockRegistry& registry_;
};

// Holds a numbered lock for a scope: taken when made, let go at the end of the scope when it
// was held. held() is false when the registry refused the lock (it would have closed a
// deadlock): the holder must then not do the guarded work, and reports the failure instead.
// Belongs to the thread that made it.
class ThreadLockHold {
public:
    explicit ThreadLockHold(int number, ThreadLockRegistry& registry = ThreadLockRegistry::shared());
    ~ThreadLockHold();
    ThreadLockHold(const ThreadLockHold&) = delete;
    ThreadLockHold& operator=(const ThreadLockHold&) = delete;

    [[nodiscard]] bool held() const { return held_; }

private:
    ThreadLockRef ref_;
    bool held_;
};

} // namespace quarn
