// A window's file that takes the store the volume holds, to reach the lock from there: must not
// compile.
#include "catalogue/volume.h"
#include "core/threads/recursive_lock.h"

namespace quarn {

bool windowTakesTheMember(Volume& volume)
{
    return volume.store_.lock().lock();
}

} // namespace quarn
