/*
 * Forwards locks and unlocks by number to the registry; a number below 1 is swapped for a fresh
 * one, and the scope holder releases only what it was granted.
 */
#include "core/threads/thread_lock_ref.h"

namespace quarn {

ThreadLockRef::ThreadLockRef(int number, ThreadLockRegistry& registry)
    : number_(number < 1 ? registry.newLock() : number)
    , registry_(registry)
{ }

bool ThreadLockRef::lock()
{
    return number_ >= 1 && registry_.lock(number_);
}

bool ThreadLockRef::unlock()
{
    return number_ >= 1 && registry_.unlock(number_);
}

ThreadLockHold::ThreadLockHold(int number, ThreadLockRegistry& registry)
    : ref_(number, registry)
    , held_(ref_.lock())
{ }

ThreadLockHold::~ThreadLockHold()
{
    if (held_)
        ref_.unlock();
}

} // namespace quarn
