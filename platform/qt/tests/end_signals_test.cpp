#include "platform/qt/end_signals.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>
#include <vector>

namespace quarn {
namespace {

bool pumpUntil(const std::function<bool()>& condition)
{
    for (int i = 0; i < 20000 && !condition(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return condition();
}

TEST(EndSignals, EachSignalReachesTheHandlerFromTheEventLoopAndTheDefaultComesBack)
{
    int argc = 1;
    char name[] = "end_signals_test";
    char* argv[] = { name, nullptr };
    QCoreApplication application(argc, argv);
    std::vector<int> seen;
    {
        EndSignals handling([&](int signal) { seen.push_back(signal); });
        ASSERT_TRUE(handling.installed());
        // The process has one place for the signals.
        EndSignals second([&](int) { ADD_FAILURE() << "a second handler was called"; });
        EXPECT_FALSE(second.installed());
        for (int signal : { SIGTERM, SIGHUP })
            ASSERT_EQ(std::raise(signal), 0);
        // Nothing runs inside the signal handler itself: the event loop makes the calls.
        EXPECT_TRUE(seen.empty());
        ASSERT_TRUE(pumpUntil([&] { return seen.size() == 2; }));
        EXPECT_EQ(seen, (std::vector<int> { SIGTERM, SIGHUP }));
    }
    for (int signal : { SIGTERM, SIGHUP }) {
        struct sigaction now { };
        ASSERT_EQ(::sigaction(signal, nullptr, &now), 0);
        EXPECT_EQ(now.sa_handler, SIG_DFL) << signal;
    }
    // Once given back, another may take them.
    EndSignals again([](int) {});
    EXPECT_TRUE(again.installed());
}

} // namespace
} // namespace quarn
