// A window's file that looks the store of an open volume up by the volume's path, through the
// store's own header which the core library publishes: must not compile, as the store offers no
// lookup by name (the tests' support alone sees the registry).
#include "core/store/volume_store.h"

#include <string>

namespace quarn {

bool windowLooksUpTheStore(const std::string& path)
{
    return VolumeStore::registeredStore(path) != nullptr;
}

} // namespace quarn
