// A window's file that takes the key slots from the volume it shows, to read a slot's cipher or
// change the master key: must not compile, as the volume hands out no key part (a window asks the
// security operations whether a key is set, and is answered with values).
#include "catalogue/volume.h"
#include "core/store/volume_store_keys.h"

namespace quarn {

bool windowTakesTheKeys(Volume& volume)
{
    volume.keys().changeMasterKey("typed");
    return volume.keys().keyBySelector(0) != nullptr;
}

} // namespace quarn
