#include "catalogue/volume_categories.h"

namespace quarn {

// The volume works without a category manager until one is built for it: files keep their
// category lists, and no counts or automatic categories are kept.
std::unique_ptr<VolumeCategories> createCategoryManager(Volume&)
{
    return nullptr;
}

} // namespace quarn
