#include "core/threads/recursive_lock.h"

#include <array>
#include <cstdio>

namespace quarn {

#if !defined(NDEBUG)
namespace {

// How many locks of each rank the calling thread holds (each counted once, however often it is
// taken again).
thread_local std::array<int, kLockRanks> heldRanks {};

} // namespace
#endif

bool RecursiveLock::mayWaitFor(LockRank rank)
{
#if !defined(NDEBUG)
    if (rank == LockRank::Unranked)
        return true;
    for (int r = static_cast<int>(rank) + 1; r < kLockRanks; ++r)
        if (heldRanks[r] > 0) {
            std::fprintf(stderr,
                "Lock order broken: a lock of rank %d waited for while one of rank %d is held\n",
                static_cast<int>(rank), r);
            return false;
        }
#else
    (void)rank;
#endif
    return true;
}

void RecursiveLock::noteTaken()
{
#if !defined(NDEBUG)
    if (rank_ != LockRank::Unranked)
        ++heldRanks[static_cast<int>(rank_)];
#endif
}

void RecursiveLock::noteReleased()
{
#if !defined(NDEBUG)
    if (rank_ != LockRank::Unranked)
        --heldRanks[static_cast<int>(rank_)];
#endif
}

bool RecursiveLock::lock(bool block)
{
    const auto self = std::this_thread::get_id();
    // Only the holder of mutex_ writes owner_, so reading it unlocked is safe for the self-check.
    if (owner_.load(std::memory_order_relaxed) == self) {
        ++count_;
        return true;
    }
    if (block) {
        // A wait out of the one order of the ranked locks could deadlock with a thread that
        // keeps it (see lock_order.h).
        assert(mayWaitFor(rank_) && "lock order");
        mutex_.lock();
    } else if (!mutex_.try_lock()) {
        return false;
    }
    owner_.store(self, std::memory_order_relaxed);
    count_ = 1;
    noteTaken();
    return true;
}

bool RecursiveLock::unlock()
{
    if (owner_.load(std::memory_order_relaxed) != std::this_thread::get_id())
        return false;
    if (count_ > 1) {
        --count_;
        return false;
    }
    count_ = 0;
    noteReleased();
    owner_.store(std::thread::id {}, std::memory_order_relaxed);
    mutex_.unlock();
    return true;
}

} // namespace quarn
