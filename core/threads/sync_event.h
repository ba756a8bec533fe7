// Auto-reset event over a condition variable: set() wakes one waiter (or the next one to
// wait), and a successful wait resets it. Any thread may call.
#pragma once

#include <condition_variable>
#include <mutex>

namespace quarn {

class SyncEvent {
public:
    SyncEvent() = default;
    // Creates the event and waits on it for the given time: a pause that nothing ends early.
    explicit SyncEvent(int milliseconds);
    virtual ~SyncEvent() = default;
    SyncEvent(const SyncEvent&) = delete;
    SyncEvent& operator=(const SyncEvent&) = delete;

    void set();
    void reset();
    // True when the event was set within the time (and it is now reset); false on time-out.
    // A negative time waits without limit.
    bool Wait(int milliseconds);
    // True when the event is set, without consuming it.
    bool isSet() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ = false;
};

} // namespace quarn
