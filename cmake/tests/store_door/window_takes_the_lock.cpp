// A window's file that takes the store's lock through the volume it shows: must not compile.
#include "catalogue/volume.h"
#include "core/threads/recursive_lock.h"

namespace quarn {

bool windowTakesTheLock(Volume& volume)
{
    return volume.lock().lock();
}

} // namespace quarn
