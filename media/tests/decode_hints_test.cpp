/*
 * Checks the per-thread stacks of decode hints: their defaults, their depth limit, and that a
 * scope on one thread leaves another's hints alone.
 */
#include "media/readers/decode_hints.h"

#include <gtest/gtest.h>
#include <thread>

namespace quarn {
namespace {

TEST(DecodeHints, DefaultsWhenNothingIsPushed)
{
    int quality = 0, width = 0, height = 0;
    // A new thread has pushed nothing, so it sees the defaults whatever this thread's stacks hold.
    std::thread fresh([&] {
        quality = DecodeHints::GetQuality();
        width = DecodeHints::GetTargetWidth();
        height = DecodeHints::GetTargetHeight();
    });
    fresh.join();
    EXPECT_EQ(quality, 2);
    EXPECT_EQ(width, -1);
    EXPECT_EQ(height, -1);
}

TEST(DecodeHints, StacksHoldTwentyAndIgnoreMore)
{
    // The 21st push is dropped, so 20 stays on top and one pop uncovers 19.
    for (int i = 1; i <= 21; ++i)
        DecodeHints::PushQuality(i);
    EXPECT_EQ(DecodeHints::GetQuality(), 20);
    EXPECT_EQ(DecodeHints::PopQuality(), 19);
    for (int i = 0; i < 30; ++i)
        DecodeHints::PopQuality();
    EXPECT_EQ(DecodeHints::GetQuality(), 2) << "popping never goes below empty";
    EXPECT_EQ(DecodeHints::PushQuality(0), 2) << "push answers the quality before";
    // Leaves the stack empty again for later tests on this thread.
    DecodeHints::PopQuality();
}

TEST(DecodeHints, EachThreadHasItsOwn)
{
    DecodeHintsScope mine(0, 64, 48);
    int otherWidth = 0;
    std::thread other([&] {
        DecodeHintsScope theirs(4, 200, 100);
        otherWidth = DecodeHints::GetTargetWidth();
    });
    // By now the other scope has come and gone.
    other.join();
    EXPECT_EQ(otherWidth, 200);
    EXPECT_EQ(DecodeHints::GetQuality(), 0);
    EXPECT_EQ(DecodeHints::GetTargetWidth(), 64);
    EXPECT_EQ(DecodeHints::GetTargetHeight(), 48);
}

} // namespace
} // namespace quarn
