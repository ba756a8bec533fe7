/*
 * Changes category records in place in the volume's table. The name is checked before the lock is
 * taken and the records after it, and each record written is marked dirty so that a later save
 * includes it.
 */
#include "catalogue/category_tree_edits.h"

#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/volume.h"
#include "core/store/category_table.h"
#include "core/threads/recursive_lock.h"

namespace quarn {

bool RenameCategory(Volume& volume, int categoryId, const char* name)
{
    // An empty name would free the record in place, its id left behind: refused.
    if (name == nullptr || *name == 0)
        return false;
    RecursiveLockGuard guard(storeOf(volume).lock());
    CategoryTable* table = categoryTableOf(volume);
    CategoryRecord* record = table != nullptr ? table->get(categoryId) : nullptr;
    if (record == nullptr)
        return false;
    // The lookup ignores letter case, so renaming "beach" to "Beach" finds the category itself.
    // That hit is let through; a different id is a clash.
    const int named = table->find(name, record->parent);
    if (named >= 0 && named != categoryId)
        return false;
    record->setName(name);
    table->markDirty(record);
    // An index already standing knows the old name and is built again; where there is none, none
    // is made.
    if (table->hasNameIndex())
        table->buildNameIndex(true);
    return true;
}

int SiblingCategoryNamed(Volume& volume, int parent, const char* name)
{
    if (name == nullptr || *name == 0)
        return -1;
    RecursiveLockGuard guard(storeOf(volume).lock());
    const CategoryTable* table = categoryTableOf(volume);
    return table != nullptr ? table->find(name, parent) : -1;
}

int RememberCategoriesExpanded(Volume& volume, const std::vector<int>& ids, bool expanded)
{
    RecursiveLockGuard guard(storeOf(volume).lock());
    CategoryTable* table = categoryTableOf(volume);
    if (table == nullptr)
        return 0;
    int changed = 0;
    for (int id : ids) {
        CategoryRecord* record = table->get(id);
        if (record == nullptr)
            continue;
        const uint32_t flags = expanded ? record->flags | CategoryRecord::kExpandedFlag
                                        : record->flags & ~CategoryRecord::kExpandedFlag;
        // A record already in the wanted state is neither marked dirty nor counted, so an id given
        // twice counts once.
        if (flags != record->flags) {
            record->flags = flags;
            table->markDirty(record);
            ++changed;
        }
    }
    return changed;
}

} // namespace quarn
