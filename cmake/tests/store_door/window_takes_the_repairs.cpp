// A window's file that takes the repair's steps from the volume it shows, to walk the store's
// paged tables or read them again behind the volume's back: must not compile, as the volume hands
// out no repair part (a window asks for the check of the chains left for later, or repairs through
// the repairer, and is answered with values).
#include "catalogue/volume.h"
#include "core/store/volume_store_repair.h"

namespace quarn {

bool windowTakesTheRepairs(Volume& volume)
{
    return !volume.repairs().pagedTables().empty() && volume.repairs().reloadTables();
}

} // namespace quarn
