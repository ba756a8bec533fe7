// The Qt side of MessageTarget: messages (id, wParam, lParam) posted from any thread arrive as one
// event type on the thread that owns the target (the user-interface thread for windows), where the
// owner's handler answers them.
//
// post() queues a QtMessageEvent with QCoreApplication::postEvent and returns at once. send() on
// the owner's thread calls the handler directly and returns its answer; from any other thread it
// queues the message and blocks until the owner's event loop has handled it (a blocking queued
// call), so the owner's thread must keep its event loop running while others send.
//
// Ownership and life: the owner (a window, the application object) keeps the target as a member
// and gives engines a MessageTarget* to it. Destroying the target (or calling close()) makes every
// later post() answer false, drops the messages still queued, and releases every thread waiting in
// send() with the answer 0, so a worker blocked in send() cannot hold up a shut-down that joins it.
// Threads: post() and send() from any thread; construction, close(), destruction and the handling
// of every message on the owner's thread, the one that made the target (checked: OwnerThread).
#pragma once

#include "platform/message_target.h"
#include "platform/owner_thread.h"
#include "platform/thread_annotations.h"

#include <QEvent>
#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <set>

namespace quarn {

// The one event type that carries a message.
class QtMessageEvent : public QEvent {
public:
    struct SendState;

    explicit QtMessageEvent(const Message& message, std::shared_ptr<SendState> reply = {});
    ~QtMessageEvent() override;

    static QEvent::Type eventType();
    const Message& message() const { return message_; }
    // For a sent message: hands the answer to the waiting sender (once).
    void answer(LParam result);
    const std::shared_ptr<SendState>& reply() const { return reply_; }

private:
    Message message_;
    std::shared_ptr<SendState> reply_;
};

class QtMessageTarget : public QObject, public MessageTarget {
public:
    using Handler = std::function<LParam(const Message&)>;

    // The handler runs on the thread that constructs the target, for every message.
    explicit QtMessageTarget(Handler handler, QObject* parent = nullptr);
    ~QtMessageTarget() override;

    bool post(uint32_t id, WParam wParam, LParam lParam) override;
    LParam send(uint32_t id, WParam wParam, LParam lParam) override;

    // Refuses further messages and releases waiting senders (see above). Owner's thread.
    void close();
    bool isClosed() const;
    // Threads blocked in send() whose message is not answered yet (for diagnostics).
    size_t waitingSenders() const;

protected:
    bool event(QEvent* e) override;

private:
    void forget(const std::shared_ptr<QtMessageEvent::SendState>& state);

    OwnerThread owner_;
    Handler handler_;
    mutable Mutex mutex_;
    bool closed_ GUARDED_BY(mutex_) = false;
    std::set<std::shared_ptr<QtMessageEvent::SendState>> waiting_ GUARDED_BY(mutex_);
};

} // namespace quarn
