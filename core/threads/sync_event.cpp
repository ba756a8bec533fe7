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
        std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    cv_.notify_one();
}

void SyncEvent::reset()
{
    std::lock_guard lock(mutex_);
    signalled_ = false;
}

bool SyncEvent::isSet() const
{
    std::lock_guard lock(mutex_);
    return signalled_;
}

bool SyncEvent::Wait(int milliseconds)
{
    std::unique_lock lock(mutex_);
    if (milliseconds < 0) {
        cv_.wait(lock, [this] { return signalled_; });
    } else if (!cv_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return signalled_; })) {
        return false;
    }
    signalled_ = false;
    return true;
}

} // namespace quarn
