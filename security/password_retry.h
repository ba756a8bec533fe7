// How long a user waits before another try after wrong passwords. The first kFreeTries wrong
// passwords cost nothing; from then on each further try waits, kFirstWaitSeconds after the
// kFreeTries-th wrong one and twice as long after each next, never more than kLongestWaitSeconds.
// There is no last try: the right password always opens, so nobody is locked out of their own
// volume for good.
//
// Plain data with no lock of its own: one owner, used by one thread at a time.
#pragma once

namespace quarn {

class PasswordRetry {
public:
    static constexpr int kFreeTries = 3;
    static constexpr int kFirstWaitSeconds = 2;
    static constexpr int kLongestWaitSeconds = 30;

    // The wait, in seconds, before the try that follows `wrongTries` wrong passwords.
    static int waitAfter(int wrongTries);

    // Counts one wrong password; returns the wait before the next try.
    int wrong()
    {
        ++wrongTries_;
        return waitAfter(wrongTries_);
    }
    int wrongTries() const { return wrongTries_; }
    void reset() { wrongTries_ = 0; }

private:
    int wrongTries_ = 0;
};

} // namespace quarn
