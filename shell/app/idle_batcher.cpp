/*
 * Weighs the idle call count against the time since start_; busy_ and start_ carry the waiting
 * period from one call to the next.
 */
#include "shell/app/idle_batcher.h"

namespace quarn {

IdleBatcher::Step IdleBatcher::onIdle(
    int count, uint64_t nowMs, bool treeChanged, const std::function<bool()>& refresh)
{
    if (!started_) {
        started_ = true;
        start_ = nowMs;
    }
    if (!treeChanged) {
        busy_ = false;
        return Step::Done;
    }
    // Outside a busy period, or when nowMs lies before start_, this is 0, so the call waits.
    uint64_t elapsed = busy_ && nowMs >= start_ ? nowMs - start_ : 0;
    if ((count < kSettleCalls || elapsed < kSettleMs) && elapsed < kLatestMs) {
        if (busy_)
            return Step::AgainAfterPause;
        start_ = nowMs;
        busy_ = true;
        return Step::Again;
    }
    if (refresh && refresh()) {
        start_ = nowMs;
        busy_ = false;
        return Step::Done;
    }
    return Step::Again;
}

} // namespace quarn
