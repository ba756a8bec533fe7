#include "core/threads/recursive_lock.h"

namespace quarn {

bool RecursiveLock::lock(bool block)
{
    const auto self = std::this_thread::get_id();
    // Only the holder of mutex_ writes owner_, so reading it unlocked is safe for the self-check.
    if (owner_.load(std::memory_order_relaxed) == self) {
        ++count_;
        return true;
    }
    if (block) {
        mutex_.lock();
    } else if (!mutex_.try_lock()) {
        return false;
    }
    owner_.store(self, std::memory_order_relaxed);
    count_ = 1;
    return true;
}

bool RecursiveLock::unlock()
{
    if (owner_.load(std::memory_order_relaxed) != std::this_thread::get_id())
        return false;
    if (count_ > 1) {
        --count_;
        return false;
    }
    count_ = 0;
    owner_.store(std::thread::id {}, std::memory_order_relaxed);
    mutex_.unlock();
    return true;
}

} // namespace quarn
