// The speech front end's installation point: the silent default until a talker is installed,
// the installed one until it is taken out again, and both used on one thread only.
#include "media/show/file_talker.h"
#include "testing/needs_assertions.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace quarn {
namespace {

class CountingTalker : public FileTalker {
public:
    void Stop() override { ++stops; }
    bool IsSpeaking() const override { return true; }
    int stops = 0;
};

TEST(FileTalker, TheSilentDefaultStandsInUntilATalkerIsInstalledAndAfterItIsTakenOut)
{
    FileTalker& silent = FileTalker::Get();
    EXPECT_FALSE(silent.IsSpeaking());
    silent.Stop(); // does nothing
    CountingTalker talker;
    FileTalker::Install(&talker);
    EXPECT_EQ(&FileTalker::Get(), &talker);
    EXPECT_TRUE(FileTalker::Get().IsSpeaking());
    FileTalker::Get().Stop();
    EXPECT_EQ(talker.stops, 1);
    FileTalker::Install(nullptr);
    EXPECT_EQ(&FileTalker::Get(), &silent);
    EXPECT_FALSE(FileTalker::Get().IsSpeaking());
}

// The installation belongs to the thread that first reached it: asking or installing from another
// thread stops the program where assertions are on.
TEST(FileTalker, CallsFromAnotherThreadStopTheProgramWhereAssertionsAreOn)
{
    QUARN_NEEDS_ASSERTIONS();
    CountingTalker talker;
    FileTalker& silent = FileTalker::Get(); // reached here first
    const struct {
        const char* call;
        std::function<void()> make;
    } calls[] = {
        { "Get", [] { (void)FileTalker::Get(); } },
        { "Install", [&] { FileTalker::Install(&talker); } },
        { "Install(nullptr)", [] { FileTalker::Install(nullptr); } },
    };
    test::expectEachStopsTheProgramOffItsThread(calls);
    EXPECT_EQ(&FileTalker::Get(), &silent);
    FileTalker::Install(&talker);
    EXPECT_EQ(&FileTalker::Get(), &talker);
    FileTalker::Install(nullptr);
}

} // namespace
} // namespace quarn
