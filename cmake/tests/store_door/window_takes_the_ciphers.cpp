// A window's file that takes the volume's ciphers (its table keys), to make a file's key itself:
// must not compile, as the volume hands out no key material (the file and security operations
// encipher and decipher for it).
#include "catalogue/volume.h"
#include "core/store/volume_store_keys.h"

namespace quarn {

const void* windowTakesTheCiphers(Volume& volume)
{
    return &volume.ciphers();
}

} // namespace quarn
