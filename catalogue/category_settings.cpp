/*
 * Hands new settings to the volume's category manager. The volume lock is held from the lookup of
 * the manager to the end of the change, and a null pointer or a manager of another type comes out
 * of the cast as null and answers false.
 */
#include "catalogue/category_settings.h"

#include "catalogue/catman.h"
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/volume.h"
#include "core/threads/recursive_lock.h"

namespace quarn {

bool ApplyIndexSettings(Volume& volume, const IndexSettings& settings)
{
    RecursiveLockGuard guard(storeOf(volume).lock());
    auto* manager = dynamic_cast<CATMAN*>(volume.categoryManager());
    if (manager == nullptr)
        return false;
    manager->settings().applyIndexSettings(settings);
    return true;
}

bool ApplyAutoCatSettings(Volume& volume, const AutoCatSettings& settings)
{
    RecursiveLockGuard guard(storeOf(volume).lock());
    auto* manager = dynamic_cast<CATMAN*>(volume.categoryManager());
    if (manager == nullptr)
        return false;
    manager->settings().applyAutoCatSettings(settings);
    return true;
}

} // namespace quarn
