// The progress state shared by an operation and its window: clamping and cutting of the values,
// the cancel flag as setters answer it, the command messages to a bound window, and Start/Stop
// with a window living on a thread of its own (as the user interface's window does).
#include "shell/engine/progress_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace quarn {
namespace {

TEST(ProgressState, PositionIsClampedToTheRange)
{
    struct Case {
        int32_t range;
        int32_t position;
        int32_t shown;
    };
    const Case cases[] = {
        { 100, -5, 0 },
        { 100, 0, 0 },
        { 100, 42, 42 },
        { 100, 99, 99 },
        { 100, 100, 99 },
        { 100, 5000, 99 },
        { 1, 3, 0 },
        { 0, 3, 0 },
    };
    for (const Case& c : cases) {
        ProgressState state("t");
        state.SetRange(c.range);
        EXPECT_TRUE(state.SetPos(c.position));
        EXPECT_EQ(state.GetPos(), c.shown) << c.range << " " << c.position;
    }
    ProgressState state;
    EXPECT_EQ(state.GetRange(), 100);
    EXPECT_EQ(state.GetPos(), 0);
    state.SetRange(3);
    for (int i = 0; i < 5; ++i)
        state.Step();
    EXPECT_EQ(state.GetPos(), 2);
}

TEST(ProgressState, TextAndTitleAreCutAndAlwaysTerminated)
{
    const std::string forty(40, 'x');
    const std::string sixty(60, 'y');
    ProgressState state(sixty.c_str());
    EXPECT_EQ(state.title(), std::string(49, 'y'));
    state.SetText(forty.c_str());
    EXPECT_EQ(state.text(), std::string(29, 'x'));
    state.SetText(nullptr);
    EXPECT_EQ(state.text(), "");
    state.SetTitle("Importing Netscape Bookmarks");
    EXPECT_EQ(state.title(), "Importing Netscape Bookmarks");

    state.SetText("abcdef");
    char buffer[8] = "1234567";
    EXPECT_EQ(state.GetText(buffer, 4), buffer);
    EXPECT_STREQ(buffer, "abc");
    char untouched[4] = "zzz";
    EXPECT_EQ(state.GetText(untouched, 0), untouched);
    EXPECT_STREQ(untouched, "zzz");
    EXPECT_EQ(state.GetTitle(nullptr, 10), nullptr);
    char title[64];
    EXPECT_STREQ(state.GetTitle(title, sizeof title), "Importing Netscape Bookmarks");
}

TEST(ProgressState, EverySetterAnswersFalseOnceCancelledAndCancellingIsForGood)
{
    ProgressState state("t");
    EXPECT_TRUE(state.SetRange(10));
    state.Cancel();
    EXPECT_TRUE(state.IsCancelled());
    EXPECT_FALSE(state.SetRange(10));
    EXPECT_FALSE(state.SetPos(1));
    EXPECT_FALSE(state.Step());
    EXPECT_FALSE(state.SetText("a"));
    EXPECT_FALSE(state.SetTitle("b"));
    EXPECT_EQ(state.GetPos(), 2); // the values still change
    EXPECT_TRUE(state.IsCancelled());
}

TEST(ProgressState, ConcurrentStepsAreNeverLost)
{
    ProgressState state("t");
    state.SetRange(1000000);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i)
                state.Step();
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(state.GetPos(), 8000);
}

// A progress window on a thread of its own, as the user interface's window is: it binds itself
// when it comes up, counts the change notices and ends on IDCANCEL (or when told to cancel).
class WindowThread {
public:
    explicit WindowThread(ProgressState& state)
        : state_(state)
    {
        thread_ = std::thread([this] { run(); });
    }
    ~WindowThread()
    {
        queue_.post(0xFFFF, 0, 0);
        thread_.join();
    }
    void pressCancel() { queue_.post(kWmCommand, kIdCancel, 0); }
    int changes() const { return changes_; }
    bool ended() const { return ended_; }
    QueueMessageTarget& target() { return queue_; }

private:
    void run()
    {
        state_.BindWindow(&queue_);
        Message m;
        for (;;) {
            if (!queue_.take(m, 10000))
                return;
            if (m.id == 0xFFFF)
                return;
            if (m.id == kWmCommand && m.wParam == kProgressChangedCommand)
                ++changes_;
            if (m.id == kWmCommand && m.wParam == kIdCancel && !ended_) {
                ended_ = true;
                state_.WindowClosed();
            }
        }
    }

    ProgressState& state_;
    QueueMessageTarget queue_;
    std::thread thread_;
    std::atomic<int> changes_ { 0 };
    std::atomic<bool> ended_ { false };
};

class FakeHost : public ProgressWindowHost {
public:
    void OpenWindow(ProgressState& state) override
    {
        ++opened;
        window = std::make_unique<WindowThread>(state);
        while (!state.HasWindow())
            std::this_thread::yield();
    }
    bool CloseWindowHere(ProgressState&) override { return false; }
    bool DisableMainWindow() override
    {
        mainEnabled = false;
        return true;
    }
    void EnableMainWindow() override { mainEnabled = true; }
    void PumpMessages(int) override { ++pumps; }
    void Forget(ProgressState&) override { ++forgotten; }

    std::unique_ptr<WindowThread> window;
    std::atomic<int> opened { 0 };
    std::atomic<int> pumps { 0 };
    std::atomic<int> forgotten { 0 };
    std::atomic<bool> mainEnabled { true };
};

TEST(ProgressState, AStartedStateNotifiesItsWindowOfEveryChangeAndStopClosesIt)
{
    FakeHost host;
    {
        ProgressState state("Importing Internet Explorer Favorites", &host);
        EXPECT_EQ(state.notifications(), 0u); // nothing bound yet: changes are silent
        state.SetText("before");
        EXPECT_EQ(state.notifications(), 0u);

        state.Start();
        EXPECT_EQ(host.opened, 1);
        EXPECT_FALSE(host.mainEnabled);
        state.Start(); // a window is up already
        EXPECT_EQ(host.opened, 1);

        EXPECT_TRUE(state.SetRange(4));
        for (int i = 0; i < 4; ++i) {
            EXPECT_TRUE(state.SetText(("item " + std::to_string(i)).c_str()));
            EXPECT_TRUE(state.Step());
        }
        EXPECT_EQ(state.notifications(), 9u);
        EXPECT_GE(host.pumps, 9);

        // Stop posts IDCANCEL and waits until the window has gone; the main window comes back.
        state.Stop();
        EXPECT_FALSE(state.HasWindow());
        EXPECT_TRUE(host.window->ended());
        EXPECT_TRUE(host.mainEnabled);
        EXPECT_EQ(host.window->changes(), 9); // each notice reached the window before the IDCANCEL
        EXPECT_EQ(host.forgotten, 1);
        EXPECT_FALSE(state.SetText("after"));
    }
    host.window.reset();
}

// A window that counts what reaches it, as a queue it has not read yet.
class CountingWindow : public MessageTarget {
public:
    bool post(uint32_t, WParam wParam, LParam) override
    {
        (wParam == kProgressChangedCommand ? changes : others)++;
        return true;
    }
    LParam send(uint32_t, WParam, LParam) override { return 0; }
    int changes = 0;
    int others = 0;
};

TEST(ProgressState, CoalescedNotificationsLeaveOneWaitingUntilTheWindowTakesIt)
{
    ProgressState state("Adding files");
    CountingWindow window;
    state.SetCoalesced(true);
    state.BindWindow(&window);
    // Thousands of changes before the window reads: one notification waits.
    for (int i = 0; i < 5000; ++i)
        EXPECT_TRUE(state.SetText(std::to_string(i).c_str()));
    EXPECT_EQ(window.changes, 1);
    // Taken: the next change is told again, once.
    state.NotificationTaken();
    EXPECT_EQ(window.changes, 1);
    state.SetPos(3);
    state.SetPos(4);
    EXPECT_EQ(window.changes, 2);
    EXPECT_EQ(state.notifications(), 2u);
    EXPECT_EQ(state.text(), "4999");
    // Not coalesced (the default): every change is told.
    state.SetCoalesced(false);
    state.SetPos(5);
    state.SetPos(6);
    EXPECT_EQ(window.changes, 4);
    state.WindowClosed();
}

TEST(ProgressState, CancelInTheWindowStopsTheOperationButTheMainWindowWaitsForStop)
{
    FakeHost host;
    ProgressState state("t", &host);
    state.Start();
    host.window->pressCancel();
    int steps = 0;
    while (state.Step() && steps < 1000000)
        ++steps;
    EXPECT_TRUE(state.IsCancelled());
    EXPECT_FALSE(state.HasWindow());
    EXPECT_FALSE(host.mainEnabled); // until the operation calls Stop
    state.Stop();
    EXPECT_TRUE(host.mainEnabled);
    host.window.reset();
}

// Work that goes on by itself while the user works on: its window comes up beside the main
// window, which stays enabled, and its changes let no waiting input through (none is dropped).
TEST(ProgressState, AWindowBesideTheMainWindowLeavesItEnabledAndDropsNoInput)
{
    FakeHost host;
    ProgressState state("Cataloguing downloads", &host);
    state.SetBeside(true);
    state.Start();
    EXPECT_EQ(host.opened, 1);
    EXPECT_TRUE(host.mainEnabled);
    EXPECT_TRUE(state.SetRange(10));
    EXPECT_TRUE(state.SetPos(4));
    EXPECT_TRUE(state.SetText("Cataloguing 4 of 10"));
    EXPECT_EQ(host.pumps, 0);
    EXPECT_EQ(state.notifications(), 3u);
    // Cancel in the window tells the work to stop, as for any window.
    host.window->pressCancel();
    while (state.HasWindow())
        std::this_thread::yield();
    EXPECT_FALSE(state.SetPos(5));
    state.Stop();
    EXPECT_TRUE(host.mainEnabled);
    host.window.reset();
}

TEST(ProgressState, AStateNeverStartedStopsAndDiesAtOnce)
{
    FakeHost host;
    {
        ProgressState state("t", &host);
        state.SetPos(5);
        state.Stop();
        EXPECT_TRUE(state.IsCancelled());
    }
    EXPECT_EQ(host.opened, 0);
    EXPECT_TRUE(host.mainEnabled);
    // Without any host at all nothing is opened and nothing waits.
    ProgressState alone("t");
    alone.Start();
    EXPECT_FALSE(alone.HasWindow());
}

// A host whose window lives on the operation's own thread, as the user interface's does when
// the operation runs there: it can close the window only while it still knows it.
class SameThreadHost : public ProgressWindowHost {
public:
    void OpenWindow(ProgressState& state) override
    {
        known = &state;
        state.BindWindow(&window);
    }
    bool CloseWindowHere(ProgressState& state) override
    {
        if (known != &state)
            return false;
        ++closed;
        state.WindowClosed();
        return true;
    }
    bool DisableMainWindow() override { return false; }
    void EnableMainWindow() override { }
    void PumpMessages(int) override { }
    void Forget(ProgressState& state) override
    {
        if (known == &state)
            known = nullptr;
    }

    ProgressState* known = nullptr;
    QueueMessageTarget window; // nothing takes its messages: this thread is the operation's
    int closed = 0;
};

TEST(ProgressState, StopClosesAWindowOfItsOwnThreadAtOnce)
{
    SameThreadHost host;
    ProgressState state("Accept Downloads", &host);
    state.Start();
    ASSERT_TRUE(state.HasWindow());
    state.Stop();
    EXPECT_EQ(host.closed, 1);
    EXPECT_FALSE(state.HasWindow());
    // It was closed, not asked to close and waited for.
    Message m;
    while (host.window.take(m, 0))
        EXPECT_FALSE(m.id == kWmCommand && m.wParam == kIdCancel);
}

} // namespace
} // namespace quarn
