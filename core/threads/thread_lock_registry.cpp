#include "core/threads/thread_lock_registry.h"

#include <algorithm>
#include <chrono>

namespace quarn {

ThreadLockRegistry& ThreadLockRegistry::shared()
{
    static ThreadLockRegistry registry;
    return registry;
}

ThreadLockRegistry::Entry* ThreadLockRegistry::find(int number)
{
    for (auto& entry : entries_)
        if (entry.number == number)
            return &entry;
    return nullptr;
}

const ThreadLockRegistry::Entry* ThreadLockRegistry::find(int number) const
{
    return const_cast<ThreadLockRegistry*>(this)->find(number);
}

int ThreadLockRegistry::newLock()
{
    MutexLock hold(guard_);
    int largest = 0;
    for (const auto& entry : entries_)
        largest = std::max(largest, entry.number);
    entries_.push_back({ largest + 1, std::thread::id {}, 0 });
    return largest + 1;
}

// A deadlock: the owner of the wanted lock waits for a lock that the caller holds.
bool ThreadLockRegistry::deadlockSeen(const Entry& wanted, std::thread::id self) const
{
    if (wanted.count < 1 || wanted.owner == std::thread::id {} || wanted.owner == self)
        return false;
    for (const auto& [number, thread] : waiters_) {
        if (thread != wanted.owner)
            continue;
        const Entry* held = find(number);
        if (held && held->owner == self && held->count >= 1)
            return true;
    }
    return false;
}

bool ThreadLockRegistry::firstWaiterIs(int number, std::thread::id self) const
{
    for (const auto& [waitNumber, thread] : waiters_)
        if (waitNumber == number)
            return thread == self;
    return false;
}

bool ThreadLockRegistry::anyWaiterFor(int number) const
{
    return std::any_of(waiters_.begin(), waiters_.end(), [&](const auto& w) { return w.first == number; });
}

bool ThreadLockRegistry::lock(int number)
{
    const auto self = std::this_thread::get_id();
    MutexLock hold(guard_);
    Entry* entry = find(number);
    if (!entry) {
        entries_.push_back({ number, self, 1 });
        return true;
    }
    if (entry->count >= 1 && entry->owner == self) {
        ++entry->count;
        return true;
    }
    if (entry->count < 1 && !anyWaiterFor(number)) {
        entry->owner = self;
        entry->count = 1;
        return true;
    }

    // Re-check a seen deadlock a few times before refusing: the owner may be about to get
    // what it waits for. The guard is left while pausing. The check that clears and the
    // joining of the queue happen under one hold of the guard, so two threads cannot both
    // pass the check and then wait for each other.
    for (int check = 1;; ++check) {
        if (!deadlockSeen(*find(number), self))
            break;
        if (check == kDeadlockChecks)
            return false;
        hold.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(kDeadlockCheckPauseMs));
        hold.lock();
    }
    waiters_.emplace_back(number, self);
    while (!firstWaiterIs(number, self) || find(number)->count >= 1)
        changed_.wait(hold.native());
    entry = find(number);
    entry->owner = self;
    entry->count = 1;
    waiters_.erase(std::find(waiters_.begin(), waiters_.end(), std::make_pair(number, self)));
    hold.unlock();
    changed_.notify_all();
    return true;
}

bool ThreadLockRegistry::unlock(int number)
{
    MutexLock hold(guard_);
    Entry* entry = find(number);
    if (!entry || entry->count < 1 || entry->owner != std::this_thread::get_id())
        return false;
    if (--entry->count == 0) {
        entry->owner = std::thread::id {};
        hold.unlock();
        changed_.notify_all();
    }
    return true;
}

int ThreadLockRegistry::heldCount(int number) const
{
    MutexLock hold(guard_);
    const Entry* entry = find(number);
    return entry && entry->owner == std::this_thread::get_id() ? entry->count : 0;
}

int ThreadLockRegistry::waiting(int number) const
{
    MutexLock hold(guard_);
    int count = 0;
    for (const auto& waiter : waiters_)
        count += waiter.first == number ? 1 : 0;
    return count;
}

} // namespace quarn
