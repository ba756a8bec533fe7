#include "media/playback/notify_window.h"

#include "platform/owner_thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace quarn {

namespace {

// A default window as the pump knows it: its handler, and the thread that made it, the only one
// that may run its messages.
struct LiveWindow {
    NotifyWindow::Handler handler;
    const OwnerThread* owner = nullptr;
};

struct Pump {
    std::mutex lock;
    std::condition_variable cv;
    std::deque<std::pair<std::uint64_t, Message>> queue;
    std::map<std::uint64_t, LiveWindow> live;
    std::uint64_t next = 1;
};

Pump& pump()
{
    static Pump* p = new Pump; // lives for the process: windows may outlive static destruction order
    return *p;
}

class PumpedWindow : public NotifyWindow, public MessageTarget {
public:
    explicit PumpedWindow(Handler handler)
    {
        Pump& p = pump();
        std::lock_guard guard(p.lock);
        id_ = p.next++;
        p.live.emplace(id_, LiveWindow { std::move(handler), &owner_ });
    }
    ~PumpedWindow() override
    {
        owner_.AssertOn();
        Pump& p = pump();
        std::lock_guard guard(p.lock);
        p.live.erase(id_);
        for (auto it = p.queue.begin(); it != p.queue.end();)
            it = it->first == id_ ? p.queue.erase(it) : it + 1;
    }
    MessageTarget& target() override { return *this; }
    bool post(std::uint32_t id, WParam wParam, LParam lParam) override
    {
        Pump& p = pump();
        {
            std::lock_guard guard(p.lock);
            if (!p.live.count(id_))
                return false;
            p.queue.emplace_back(id_, Message { id, wParam, lParam });
        }
        p.cv.notify_all();
        return true;
    }
    LParam send(std::uint32_t id, WParam wParam, LParam lParam) override
    {
        post(id, wParam, lParam);
        return 0;
    }

private:
    OwnerThread owner_;
    std::uint64_t id_ = 0;
};

std::unique_ptr<NotifyWindow> makePumped(NotifyWindow::Handler handler)
{
    return std::make_unique<PumpedWindow>(std::move(handler));
}

std::atomic<NotifyWindow::Factory> gFactory { nullptr };

} // namespace

std::unique_ptr<NotifyWindow> NotifyWindow::Create(Handler handler)
{
    const Factory factory = gFactory.load();
    return factory ? factory(std::move(handler)) : makePumped(std::move(handler));
}

void NotifyWindow::SetFactory(Factory factory)
{
    gFactory.store(factory);
}

int PumpPlayerMessages(int waitMilliseconds)
{
    Pump& p = pump();
    int run = 0;
    std::unique_lock lock(p.lock);
    if (p.queue.empty() && waitMilliseconds > 0)
        p.cv.wait_for(lock, std::chrono::milliseconds(waitMilliseconds), [&p] { return !p.queue.empty(); });
    while (!p.queue.empty()) {
        const auto [window, message] = p.queue.front();
        p.queue.pop_front();
        auto it = p.live.find(window);
        if (it == p.live.end())
            continue;
        // Only the window's own thread runs its messages (its owner is alive: the window is live,
        // and it leaves the table under this lock as it goes).
        it->second.owner->AssertOn();
        // A copy runs, so the handler may destroy its own window.
        NotifyWindow::Handler handler = it->second.handler;
        lock.unlock();
        handler(message);
        ++run;
        lock.lock();
    }
    return run;
}

} // namespace quarn
