/*
 * A mutex-guarded queue of messages: senders append and wake the waiters, and a receiver removes
 * the oldest, sleeping until a deadline when there is none.
 */
#include "platform/message_target.h"

#include <chrono>

namespace quarn {

bool QueueMessageTarget::post(uint32_t id, WParam wParam, LParam lParam)
{
    {
        MutexLock lock(mutex_);
        queue_.push_back({ id, wParam, lParam });
    }
    cv_.notify_all();
    return true;
}

LParam QueueMessageTarget::send(uint32_t id, WParam wParam, LParam lParam)
{
    post(id, wParam, lParam);
    return 0;
}

bool QueueMessageTarget::take(Message& out, int milliseconds)
{
    MutexLock lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    // The deadline is fixed beforehand, so a wake-up whose message another taker got first does
    // not lengthen the wait; with 0 milliseconds an empty queue gives false at once.
    while (queue_.empty())
        if (lock.waitUntil(cv_, deadline) == std::cv_status::timeout && queue_.empty())
            return false;
    out = queue_.front();
    queue_.pop_front();
    return true;
}

size_t QueueMessageTarget::size() const
{
    MutexLock lock(mutex_);
    return queue_.size();
}

void QueueMessageTarget::clear()
{
    MutexLock lock(mutex_);
    queue_.clear();
}

} // namespace quarn
