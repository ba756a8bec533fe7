// The idle handler's batching of category-tree refreshes: after the catalogue changes, the tree is
// rebuilt once the program has been idle for a while, not after every change. While the volume's
// tree-changed flag is set, idle calls ask to be called again; the refresh runs once ten idle
// calls have passed and 200 ms have gone by, and at the latest 1500 ms after the busy period began.
// Between calls of a busy period the caller waits 5 ms.
// Plain logic with the time passed in, so it is tested without a clock. No lock of its own: a plain
// value, used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>

namespace quarn {

class IdleBatcher {
public:
    static constexpr uint64_t kSettleMs = 200;
    static constexpr int kSettleCalls = 10;
    static constexpr uint64_t kLatestMs = 1500;
    static constexpr int kPauseMs = 5;

    enum class Step {
        Done, // nothing more to do until the next message (0)
        Again, // call again at once (1)
        AgainAfterPause, // call again after kPauseMs (1 after the 5 ms pause)
    };

    // One idle call: count is the number of idle calls since the last message (0 first),
    // nowMs a steady clock, treeChanged the volume's flag; refresh rebuilds the tree and answers
    // whether it did.
    Step onIdle(int count, uint64_t nowMs, bool treeChanged, const std::function<bool()>& refresh);

    bool busy() const { return busy_; }

private:
    bool started_ = false;
    bool busy_ = false;
    uint64_t start_ = 0;
};

} // namespace quarn
