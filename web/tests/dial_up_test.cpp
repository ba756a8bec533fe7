#include "testing/needs_assertions.h"
#include "web/dial_up.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

namespace quarn {
namespace {

// A backend that answers as it is told and counts what it was asked.
class ScriptedBackend : public DialUpBackend {
public:
    ScriptedBackend(bool answer, int* connects, int* hangUps)
        : answer_(answer)
        , connects_(connects)
        , hangUps_(hangUps)
    { }
    bool connect() override
    {
        ++*connects_;
        return answer_;
    }
    bool hangUp() override
    {
        ++*hangUps_;
        return answer_;
    }

private:
    bool answer_;
    int* connects_;
    int* hangUps_;
};

// This platform has no backend: dial-up is unavailable, says why, and connecting does nothing.
TEST(RasApi, WithoutABackendDialUpIsUnavailableAndDoesNothing)
{
    RasApi ras;
    EXPECT_FALSE(ras.isAvailable());
    EXPECT_EQ(ras.unavailableReason(), RasApi::kUnavailable);
    EXPECT_FALSE(ras.connect());
    EXPECT_FALSE(ras.hangUp());
}

// With a backend the binding passes the backend's answers on and has no reason to give.
TEST(RasApi, WithABackendItsAnswersArePassedOn)
{
    for (bool answer : { true, false }) {
        int connects = 0;
        int hangUps = 0;
        RasApi ras(std::make_unique<ScriptedBackend>(answer, &connects, &hangUps));
        EXPECT_TRUE(ras.isAvailable());
        EXPECT_EQ(ras.unavailableReason(), "");
        EXPECT_EQ(ras.connect(), answer);
        EXPECT_EQ(ras.hangUp(), answer);
        EXPECT_EQ(connects, 1);
        EXPECT_EQ(hangUps, 1);
    }
}

// The offline flag starts clear and holds what it was last set to, with or without a backend.
TEST(RasApi, OfflineModeHoldsTheLastSetting)
{
    RasApi ras;
    EXPECT_FALSE(ras.isOffline());
    ras.setOfflineMode(true);
    EXPECT_TRUE(ras.isOffline());
    ras.setOfflineMode(false);
    EXPECT_FALSE(ras.isOffline());
}

// A binding made on a worker thread belongs to that thread, which may use it as its owner.
TEST(RasApi, ABindingMadeOnAnotherThreadIsThatThreadsOwn)
{
    bool offline = false;
    std::thread other([&] {
        RasApi ras;
        ras.setOfflineMode(true);
        offline = ras.isOffline();
    });
    other.join();
    EXPECT_TRUE(offline);
}

// Every operation belongs to the thread that made the binding: a call from another thread stops
// the program where assertions are on.
TEST(RasApi, CallsFromAnotherThreadStopTheProgramWhereAssertionsAreOn)
{
    QUARN_NEEDS_ASSERTIONS();
    int connects = 0;
    int hangUps = 0;
    RasApi ras(std::make_unique<ScriptedBackend>(true, &connects, &hangUps));
    const struct {
        const char* call;
        std::function<void()> make;
    } calls[] = {
        { "isAvailable", [&] { (void)ras.isAvailable(); } },
        { "unavailableReason", [&] { (void)ras.unavailableReason(); } },
        { "connect", [&] { (void)ras.connect(); } },
        { "hangUp", [&] { (void)ras.hangUp(); } },
        { "setOfflineMode", [&] { ras.setOfflineMode(true); } },
        { "isOffline", [&] { (void)ras.isOffline(); } },
    };
    test::expectEachStopsTheProgramOffItsThread(calls);
    // On its own thread each is answered, and none of the dead calls reached the backend here.
    for (const auto& c : calls)
        c.make();
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(hangUps, 1);
    EXPECT_TRUE(ras.isOffline());
}

} // namespace
} // namespace quarn
