// Thread rules the compiler checks: Mutex, MutexLock and the marks GUARDED_BY, REQUIRES, ...
// They live in the platform library, the lowest one, so that its own locks carry them too.
#pragma once

#include "platform/thread_annotations.h"
