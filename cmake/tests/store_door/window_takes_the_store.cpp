// A window's file that takes the volume as its store, to reach the lock from there: must not
// compile.
#include "catalogue/volume.h"

namespace quarn {

VolumeStore& windowTakesTheStore(Volume& volume)
{
    return volume;
}

} // namespace quarn
