// Auto-reset event over a condition variable: set() wakes one waiter (or the next one to
// wait), and a successful wait resets it. Any thread may call.
#pragma once

#include "core/threads/thread_annotations.h"

#include <condition_variable>

namespace quarn {

class SyncEvent {
public:
    SyncEvent() = default;
    // Creates the event and waits on it for the given time: a pause that nothing ends early.
    explicit SyncEvent(int milliseconds);
    virtual ~SyncEvent() = default;
    SyncEvent(const SyncEvent&) = delete;
    SyncEvent& operator=(const SyncEvent&) = delete;

    void set() EXCLUDES(mutex_);
    void reset() EXCLUDES(mutex_);
    // True when the event was set within the time (and it is now reset); false on time-out.
    // A negative time waits without limit.
    bool Wait(int milliseconds) EXCLUDES(mutex_);
    // True when the event is set, without consuming it.
    bool isSet() const EXCLUDES(mutex_);

private:
    mutable Mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ GUARDED_BY(mutex_) = false;
};

} // namespace quarn
