#include "platform/message_target.h"

#include <chrono>

namespace quarn {

bool QueueMessageTarget::post(uint32_t id, WParam wParam, LParam lParam)
{
    {
        std::lock_guard lock(mutex_);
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
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return !queue_.empty(); }))
        return false;
    out = queue_.front();
    queue_.pop_front();
    return true;
}

size_t QueueMessageTarget::size() const
{
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void QueueMessageTarget::clear()
{
    std::lock_guard lock(mutex_);
    queue_.clear();
}

} // namespace quarn
