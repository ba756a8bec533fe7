#include "platform/heap_release.h"
#include "testing/needs_assertions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace quarn {
namespace {

// The thresholds are fixed before any thread is made: a process with one thread may fix them, one
// that has made a thread already stops where assertions are on.
TEST(HeapRelease, TheThresholdsAreFixedOnlyBeforeAnyThreadIsMade)
{
    QUARN_NEEDS_ASSERTIONS();
    // Each statement runs in a program started again from main, with no thread of its own yet.
    EXPECT_EXIT(
        {
            KeepHeapThresholdsFixed();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_DEATH(
        {
            std::atomic<bool> release { false };
            std::thread running([&] {
                while (!release.load())
                    std::this_thread::yield();
            });
            KeepHeapThresholdsFixed();
            release = true;
            running.join();
        },
        "before any thread is made");
}

} // namespace
} // namespace quarn
