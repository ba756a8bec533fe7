/*
 * Turns what the category manager knows about the tree into plain values. Each public function
 * takes the volume lock, finds the manager through managerOf and gives an empty or false answer,
 * or does nothing, when there is none.
 */
#include "catalogue/category_tree_changes.h"

#include "catalogue/catman.h"
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/volume.h"
#include "core/threads/recursive_lock.h"

namespace quarn {
namespace {

CATMAN* managerOf(Volume& volume)
{
    return dynamic_cast<CATMAN*>(volume.categoryManager());
}

} // namespace

std::vector<CategoryTreeChange> TakeCategoryTreeChanges(Volume& volume)
{
    RecursiveLockGuard guard(storeOf(volume).lock());
    std::vector<CategoryTreeChange> taken;
    CATMAN* manager = managerOf(volume);
    if (manager == nullptr)
        return taken;
    CategoryChangeLog& log = manager->changes();
    // popChange() drops the entry just copied and returns the next one, so the copy must be
    // complete before the loop steps on; the old pointer is dead afterwards.
    for (const CATMAN::Change* change = log.changeLogHead(); change != nullptr; change = log.popChange()) {
        CategoryTreeChange copy;
        copy.categoryId = change->categoryId;
        switch (change->code) {
        case CATMAN::kCategoryAdded:
            copy.kind = CategoryTreeChange::Kind::kAdded;
            break;
        case CATMAN::kCategoryDeleted:
            copy.kind = CategoryTreeChange::Kind::kDeleted;
            break;
        default:
            // A code that is neither an add nor a delete asks for the whole tree, an answer that
            // cannot leave a change unshown.
            copy.kind = CategoryTreeChange::Kind::kRebuildAll;
            break;
        }
        taken.push_back(copy);
    }
    return taken;
}

std::optional<int> CategoryKindOf(Volume& volume, int categoryId)
{
    RecursiveLockGuard guard(storeOf(volume).lock());
    CATMAN* manager = managerOf(volume);
    if (manager == nullptr)
        return std::nullopt;
    return manager->categoryKind(categoryId);
}

bool IsFixedCategory(Volume& volume, int categoryId)
{
    RecursiveLockGuard guard(storeOf(volume).lock());
    CATMAN* manager = managerOf(volume);
    return manager != nullptr && manager->isKindRoot(categoryId);
}

void SetCategoryImportFlag(Volume& volume, bool on)
{
    RecursiveLockGuard guard(storeOf(volume).lock());
    if (CATMAN* manager = managerOf(volume))
        (void)manager->settings().exchangeImportFlag(on ? 1 : 0);
}

bool ExchangeCategoryImportFlag(Volume& volume, bool on)
{
    RecursiveLockGuard guard(storeOf(volume).lock());
    CATMAN* manager = managerOf(volume);
    // A nonzero old flag answers true, so handing the answer back later stores it as 1.
    return manager != nullptr && manager->settings().exchangeImportFlag(on ? 1 : 0) != 0;
}

} // namespace quarn
