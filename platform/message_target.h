// Where engines send notifications for the user interface: the stand-in for a window handle
// with PostMessage / SendMessage. A message is an id and two words; the ids keep the numbers that
// other programs and older code know them by (WM_USER is 0x400), and each subsystem names its
// own once in one header (shell/engine/shell_messages.h, media/show/media_messages.h); the system's
// few that the program's windows pass are named here.
//
// Ownership: an engine holds a MessageTarget* it does not own; the target must outlive every
// engine and thread that posts to it (the owner stops those threads before destroying it).
// Threads: post() may be called from any thread and never blocks for long; send() is for a
// sender that needs the receiver's answer, or whose parameters live only during the call (a
// pointer to the sender's own data): it returns once the receiver has handled the message.
#pragma once

#include "platform/thread_annotations.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <type_traits>

namespace quarn {

using WParam = uintptr_t;
using LParam = intptr_t;

// The command message of dialogs (WM_COMMAND): wParam the command id, such as a dialog's own
// answers.
inline constexpr uint32_t kWmCommand = 0x0111;
inline constexpr WParam kIdOk = 1;
inline constexpr WParam kIdCancel = 2;

// A message's words, packed from what they carry and read back as it, so no sender or receiver
// casts by hand. A pointer travels as its address (a pointer to the sender's data is valid only
// while a send() lasts); an integer or enumeration as its value, a negative one as its two's
// complement, so -1 comes back as -1.
template <typename T> WParam toWParam(T value) noexcept
{
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<WParam>(value);
    else
        return static_cast<WParam>(value);
}

template <typename T> LParam toLParam(T value) noexcept
{
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<LParam>(value);
    else
        return static_cast<LParam>(value);
}

template <typename T> T fromParam(WParam word) noexcept
{
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<T>(word);
    else
        return static_cast<T>(static_cast<std::make_signed_t<WParam>>(word));
}

template <typename T> T fromParam(LParam word) noexcept
{
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<T>(word);
    else
        return static_cast<T>(word);
}

// Whether the ids are all different: a receiver handles its messages in one switch, so the ids
// that share a receiver must be (the message headers static_assert it).
constexpr bool distinctMessageIds(std::initializer_list<uint32_t> ids)
{
    for (const uint32_t* a = ids.begin(); a != ids.end(); ++a)
        for (const uint32_t* b = a + 1; b != ids.end(); ++b)
            if (*a == *b)
                return false;
    return true;
}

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
    mutable Mutex mutex_;
    std::condition_variable cv_;
    std::deque<Message> queue_ GUARDED_BY(mutex_);
};

} // namespace quarn
