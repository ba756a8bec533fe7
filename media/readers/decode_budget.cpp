/*
 * Keeps a per-thread chain of budget scopes and asks the innermost one whether to stop. The first
 * stop is remembered in exhausted_, so later calls answer true without reading the clock or flag
 * again.
 */
#include "media/readers/decode_budget.h"

namespace quarn {

namespace {

thread_local DecodeBudgetScope* currentScope = nullptr;

} // namespace

bool DecodeBudget::ShouldStop()
{
    DecodeBudgetScope* scope = currentScope;
    if (scope == nullptr)
        return false;
    if (scope->exhausted_)
        return true;
    if ((scope->stop_ != nullptr && scope->stop_->load(std::memory_order_relaxed))
        || (scope->hasDeadline_ && Clock::now() >= scope->deadline_))
        scope->exhausted_ = true;
    return scope->exhausted_;
}

bool DecodeBudget::Exhausted()
{
    return currentScope != nullptr && currentScope->exhausted_;
}

DecodeBudgetScope::DecodeBudgetScope(std::chrono::milliseconds limit, const std::atomic<bool>* stop)
    : outer_(currentScope)
    , hasDeadline_(limit.count() > 0)
    , stop_(stop)
{
    if (hasDeadline_)
        deadline_ = DecodeBudget::Clock::now() + limit;
    currentScope = this;
}

DecodeBudgetScope::~DecodeBudgetScope()
{
    // Scopes must end in reverse order of their making for this to restore the right one.
    currentScope = outer_;
}

} // namespace quarn
