// A handle on one numbered lock of a ThreadLockRegistry. The handle holds only the number;
// locking and unlocking go to the registry, so several handles with the same number guard
// the same work. A refused lock() returns false and the caller goes on without the lock.
// The registry (the process-wide one unless another is given) must outlive the handle.
// Any thread may call.
#pragma once

#include "core/threads/thread_lock_registry.h"

namespace quarn {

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

} // namespace quarn
