/*
 * Derives the wait from the count alone.
 */
#include "security/password_retry.h"

namespace quarn {

int PasswordRetry::waitAfter(int wrongTries)
{
    if (wrongTries < kFreeTries)
        return 0;
    int wait = kFirstWaitSeconds;
    // Stopping at the cap prevents overflow; 7 tries reach 32, cut to 30.
    for (int n = kFreeTries; n < wrongTries && wait < kLongestWaitSeconds; ++n)
        wait *= 2;
    return wait < kLongestWaitSeconds ? wait : kLongestWaitSeconds;
}

} // namespace quarn
