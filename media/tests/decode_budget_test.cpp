/*
 * Checks that a decode budget binds only the thread whose scope installed it, that the innermost
 * scope decides there, and that a stop, once seen, lasts.
 */
#include "media/readers/decode_budget.h"

#include <gtest/gtest.h>

#include <thread>

namespace quarn {
namespace {

using namespace std::chrono_literals;

TEST(DecodeBudget, WithoutAScopeNothingStops)
{
    EXPECT_FALSE(DecodeBudget::ShouldStop());
    EXPECT_FALSE(DecodeBudget::Exhausted());
}

TEST(DecodeBudget, AStopFlagStopsOnlyTheThreadThatInstalledIt)
{
    std::atomic<bool> stop { false };
    DecodeBudgetScope scope(0ms, &stop);
    EXPECT_FALSE(DecodeBudget::ShouldStop());
    stop = true;
    // Starts true so the check below passes only if the other thread really wrote false.
    bool otherThreadStops = true;
    std::thread([&] { otherThreadStops = DecodeBudget::ShouldStop(); }).join();
    EXPECT_FALSE(otherThreadStops);
    EXPECT_TRUE(DecodeBudget::ShouldStop());
    EXPECT_TRUE(scope.exhausted());
    // Once stopped, the decode stays stopped even if the flag falls again.
    stop = false;
    EXPECT_TRUE(DecodeBudget::ShouldStop());
}

TEST(DecodeBudget, ATimeLimitRunsOutAndNestedScopesRestoreTheOuterOne)
{
    // 0ms sets no time limit: this scope is still not exhausted after the 5 ms sleep that outlasts
    // the inner 1 ms.
    DecodeBudgetScope outer(0ms);
    {
        DecodeBudgetScope inner(1ms);
        std::this_thread::sleep_for(5ms);
        EXPECT_TRUE(DecodeBudget::ShouldStop());
        EXPECT_TRUE(inner.exhausted());
    }
    EXPECT_FALSE(DecodeBudget::ShouldStop());
    EXPECT_FALSE(outer.exhausted());
}

} // namespace
} // namespace quarn
