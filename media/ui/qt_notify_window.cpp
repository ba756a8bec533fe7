#include "media/ui/qt_notify_window.h"

#include "platform/qt/ui_thread.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>

namespace quarn {

namespace {

// What the posted calls share with the window: the handler, and whether the window still
// lives. The calls hold it, so a window that went before its messages ran leaves them
// harmless.
struct Shared {
    NotifyWindow::Handler handler;
    std::atomic<bool> alive { true };
};

class QtNotifyWindow : public NotifyWindow, public MessageTarget {
public:
    explicit QtNotifyWindow(Handler handler)
        : shared_(std::make_shared<Shared>())
    {
        shared_->handler = std::move(handler);
    }
    ~QtNotifyWindow() override { shared_->alive = false; }

    MessageTarget& target() override { return *this; }

    bool post(std::uint32_t id, WParam wParam, LParam lParam) override
    {
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr || !shared_->alive)
            return false;
        std::shared_ptr<Shared> shared = shared_;
        const Message message { id, wParam, lParam };
        QMetaObject::invokeMethod(
            app,
            [shared, message] {
                AssertOnUiThread();
                if (!shared->alive)
                    return;
                // A copy runs: the handler may destroy the window and with it the original.
                const NotifyWindow::Handler handler = shared->handler;
                handler(message);
            },
            Qt::QueuedConnection);
        return true;
    }

    LParam send(std::uint32_t id, WParam wParam, LParam lParam) override
    {
        post(id, wParam, lParam);
        return 0;
    }

private:
    std::shared_ptr<Shared> shared_;
};

} // namespace

std::unique_ptr<NotifyWindow> MakeQtNotifyWindow(NotifyWindow::Handler handler)
{
    return std::make_unique<QtNotifyWindow>(std::move(handler));
}

void InstallQtNotifyWindows()
{
    AssertOnUiThread();
    NotifyWindow::SetFactory(&MakeQtNotifyWindow);
}

} // namespace quarn
