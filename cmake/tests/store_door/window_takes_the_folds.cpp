// A window's file that takes the volume's folded file names, which are read and changed only under
// the store's lock: must not compile, as the volume does not hand them out (a window asks a query
// and is answered with ids).
#include "catalogue/volume.h"

namespace quarn {

size_t windowTakesTheFolds(Volume& volume)
{
    return volume.fileNameFolds().kept();
}

} // namespace quarn
