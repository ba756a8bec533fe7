#include "security/password_retry.h"

#include <gtest/gtest.h>

#include <vector>

namespace quarn {
namespace {

TEST(PasswordRetry, ThreeWrongTriesAreFreeThenTheWaitDoublesUpToThirtySeconds)
{
    PasswordRetry retry;
    std::vector<int> waits;
    for (int i = 0; i < 9; ++i)
        waits.push_back(retry.wrong());
    EXPECT_EQ(waits, (std::vector<int> { 0, 0, 2, 4, 8, 16, 30, 30, 30 }));
    // However many wrong tries, the wait stays bounded: never a lock-out.
    EXPECT_EQ(PasswordRetry::waitAfter(1000000), PasswordRetry::kLongestWaitSeconds);
    retry.reset();
    EXPECT_EQ(retry.wrong(), 0);
}

} // namespace
} // namespace quarn
