// Where engines send notifications for the user interface: the stand-in for a window handle
// with PostMessage / SendMessage. Message ids keep their designed numeric values.
//
// Ownership: an engine holds a MessageTarget* it does not own; the target must outlive every
// engine and thread that posts to it (the owner stops those threads before destroying it).
// Threads: post() may be called from any thread and never blocks for long; send() is called
// where the design sends synchronously and returns the receiver's answer.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace quarn {

using WParam = uintptr_t;
using LParam = intptr_t;

struct Message {
    uint32_t id = 0;
    WParam wParam = 0;
    LParam lParam = 0;
};

class MessageTarget {
public:
    virtual ~MessageTarget() = default;
    // Queues the message for the receiver's thread; false when the target no longer exists.
    virtual bool post(uint32_t id, WParam wParam, LParam lParam) = 0;
    // Delivers the message and waits for the receiver's answer.
    virtual LParam send(uint32_t id, WParam wParam, LParam lParam) = 0;
};

// A target that keeps every message in a queue; used by tests and by engines that are
// driven without a user interface. send() queues too and answers 0.
class QueueMessageTarget : public MessageTarget {
public:
    bool post(uint32_t id, WParam wParam, LParam lParam) override;
    LParam send(uint32_t id, WParam wParam, LParam lParam) override;

    // Takes the oldest message, waiting up to the given time; false on time-out.
    bool take(Message& out, int milliseconds = 0);
    size_t size() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Message> queue_;
};

} // namespace quarn
