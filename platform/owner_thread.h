// OwnerThread: the one thread a lock-free part of an object may be used on ("Request, Take and
// Clear on one thread"), as a rule both checks hold.
//
// At build time it is a capability of the thread-safety analysis: a field marked
// GUARDED_BY(owner_) may only be touched in a function that has first stated owner_.AssertOn()
// (or that is marked REQUIRES(owner_)), so no path to the field skips the statement. While the
// program runs, AssertOn() asserts that the calling thread is the one the object was made on: in
// builds with assertions (every build the tests run in keeps them on) a call from another thread aborts
// there, before it races the owner.
//
// Ownership: a member of the object whose rule it states. Threads: any thread may ask
// isCurrent(); AssertOn() is the owner's.
#pragma once

#include "platform/thread_annotations.h"

#include <cassert>
#include <thread>

namespace quarn {

class CAPABILITY("thread") OwnerThread {
public:
    // Owned by the thread that makes it.
    OwnerThread() = default;
    OwnerThread(const OwnerThread&) = delete;
    OwnerThread& operator=(const OwnerThread&) = delete;

    bool isCurrent() const { return std::this_thread::get_id() == owner_; }
    // States that the calling thread is the owner (see ASSERT_CAPABILITY).
    void AssertOn() const ASSERT_CAPABILITY(this) { assert(isCurrent()); }

private:
    const std::thread::id owner_ = std::this_thread::get_id();
};

} // namespace quarn
