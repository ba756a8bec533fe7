// Thread rules the compiler checks: Mutex, MutexLock and the marks GUARDED_BY, REQUIRES, ...
// They live in the platform library, the lowest one, so that its own locks carry them too.
#pragma once

#include "platform/thread_annotations.h"

// The order of two locks (core/threads/lock_order.h states the one order of the ranked locks): a
// lock marked ACQUIRED_AFTER(m) is taken after m, never before it, in every function that takes
// both. clang proves it with -Wthread-safety-beta, which the thread-safety build turns on for the
// library that takes both (the catalogue).
#define ACQUIRED_BEFORE(...) QUARN_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) QUARN_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
