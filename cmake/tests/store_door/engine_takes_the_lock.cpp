// An engine's file that takes the store's lock through the store access: compiles, so the
// refusals of the other probes are the volume's doors and not a broken probe.
#include "catalogue/store_access/volume_store_access.h"
#include "core/threads/recursive_lock.h"

namespace quarn {

bool engineTakesTheLock(Volume& volume)
{
    return storeOf(volume).lock().lock();
}

} // namespace quarn
