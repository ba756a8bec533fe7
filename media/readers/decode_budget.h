// DecodeBudget: a bound on the work of the picture decodes of one thread, so that one odd file
// cannot hold up a thumbnail worker. The caller installs a budget (a time limit, and a stop flag
// that another thread may raise) around a decode on its own thread; the readers on that thread
// call DecodeBudget::ShouldStop() between rows, strips, frames and blocks, and give up with a
// failure when it answers true. Budgets installed by one thread never stop another thread's
// decode. Without an installed budget ShouldStop() is always false.
//
// Ownership: the stop flag belongs to the caller and must outlive the scope that installed it.
#pragma once

#include <atomic>
#include <chrono>

namespace quarn {

class DecodeBudget {
public:
    using Clock = std::chrono::steady_clock;

    // True when the calling thread's current decode must stop: its time is up or its stop flag
    // is raised. Cheap enough to call once per row.
    static bool ShouldStop();
    // True when a budget was installed on this thread and ShouldStop() has answered true since.
    static bool Exhausted();
};

// Installs a budget on the calling thread for its lifetime: at most limit of time from now
// (zero or negative: no time limit) and, when stop is given, until *stop becomes true. Scopes
// nest; the inner one holds until it ends, then the outer one is current again.
class DecodeBudgetScope {
public:
    explicit DecodeBudgetScope(std::chrono::milliseconds limit, const std::atomic<bool>* stop = nullptr);
    ~DecodeBudgetScope();
    DecodeBudgetScope(const DecodeBudgetScope&) = delete;
    DecodeBudgetScope& operator=(const DecodeBudgetScope&) = delete;

    // True when the budget ran out (or was stopped) while this scope was current.
    bool exhausted() const { return exhausted_; }

private:
    friend class DecodeBudget;
    DecodeBudgetScope* outer_ = nullptr;
    DecodeBudget::Clock::time_point deadline_ {};
    bool hasDeadline_ = false;
    const std::atomic<bool>* stop_ = nullptr;
    bool exhausted_ = false;
};

} // namespace quarn
