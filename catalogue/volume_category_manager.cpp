#include "catalogue/catman.h"
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/volume.h"
#include "catalogue/volume_categories.h"

namespace quarn {

// Every loaded volume keeps its categories through the category manager.
std::unique_ptr<VolumeCategories> createCategoryManager(Volume& volume)
{
    return std::make_unique<CATMAN>(storeOf(volume));
}

} // namespace quarn
