#include "platform/qt/qt_message_target.h"

#include <QCoreApplication>
#include <QThread>

#include <condition_variable>

namespace quarn {

// What a sender waits on: filled once, by the handler's answer, by the event being dropped, or by
// the target closing.
struct QtMessageEvent::SendState {
    std::mutex mutex;
    std::condition_variable done;
    bool answered = false;
    LParam result = 0;

    void finish(LParam value)
    {
        {
            std::lock_guard lock(mutex);
            if (answered)
                return;
            answered = true;
            result = value;
        }
        done.notify_all();
    }
};

QtMessageEvent::QtMessageEvent(const Message& message, std::shared_ptr<SendState> reply)
    : QEvent(eventType())
    , message_(message)
    , reply_(std::move(reply))
{ }

QtMessageEvent::~QtMessageEvent()
{
    // A sent message that is dropped unhandled still releases its sender.
    if (reply_)
        reply_->finish(0);
}

QEvent::Type QtMessageEvent::eventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void QtMessageEvent::answer(LParam result)
{
    if (reply_)
        reply_->finish(result);
}

QtMessageTarget::QtMessageTarget(Handler handler, QObject* parent)
    : QObject(parent)
    , handler_(std::move(handler))
{ }

QtMessageTarget::~QtMessageTarget()
{
    close();
}

bool QtMessageTarget::post(uint32_t id, WParam wParam, LParam lParam)
{
    MutexLock lock(mutex_);
    if (closed_)
        return false;
    // While the mutex is held the target cannot finish closing, so it is alive for postEvent.
    QCoreApplication::postEvent(this, new QtMessageEvent(Message { id, wParam, lParam }));
    return true;
}

LParam QtMessageTarget::send(uint32_t id, WParam wParam, LParam lParam)
{
    const Message message { id, wParam, lParam };
    if (QThread::currentThread() == thread()) {
        if (isClosed() || !handler_)
            return 0;
        return handler_(message);
    }
    auto state = std::make_shared<QtMessageEvent::SendState>();
    {
        MutexLock lock(mutex_);
        if (closed_)
            return 0;
        waiting_.insert(state);
        QCoreApplication::postEvent(this, new QtMessageEvent(message, state));
    }
    // From here on the target may be gone: only the shared state is touched.
    std::unique_lock lock(state->mutex);
    state->done.wait(lock, [&] { return state->answered; });
    return state->result;
}

void QtMessageTarget::close()
{
    owner_.AssertOn();
    std::set<std::shared_ptr<QtMessageEvent::SendState>> waiting;
    {
        MutexLock lock(mutex_);
        closed_ = true;
        waiting.swap(waiting_);
    }
    for (const auto& state : waiting)
        state->finish(0);
    QCoreApplication::removePostedEvents(this, QtMessageEvent::eventType());
}

bool QtMessageTarget::isClosed() const
{
    MutexLock lock(mutex_);
    return closed_;
}

size_t QtMessageTarget::waitingSenders() const
{
    MutexLock lock(mutex_);
    return waiting_.size();
}

bool QtMessageTarget::event(QEvent* e)
{
    if (e->type() != QtMessageEvent::eventType())
        return QObject::event(e);
    owner_.AssertOn();
    auto* message = static_cast<QtMessageEvent*>(e);
    LParam result = 0;
    if (!isClosed() && handler_)
        result = handler_(message->message());
    message->answer(result);
    if (message->reply())
        forget(message->reply());
    return true;
}

void QtMessageTarget::forget(const std::shared_ptr<QtMessageEvent::SendState>& state)
{
    MutexLock lock(mutex_);
    waiting_.erase(state);
}

} // namespace quarn
