/*
 * Copies category records into plain rows under the volume lock, from three sources: the table's
 * slots, the volume's category id list, or ids named by the caller. Each copy goes through rowOf,
 * and no row refers back to a record. A volume without a category table gives no rows or answers
 * false.
 */
#include "catalogue/category_tree_snapshot.h"

#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/volume.h"
#include "core/store/category_table.h"
#include "core/store/volume_store_flags.h"
#include "core/threads/recursive_lock.h"

#include <cstring>

namespace quarn {
namespace {

CategoryRow rowOf(const CategoryRecord& record)
{
    CategoryRow row;
    row.id = record.id;
    row.parent = record.parent;
    row.expanded = (record.flags & CategoryRecord::kExpandedFlag) != 0;
    // The length is bounded by the field's size, so a name that fills the field without a closing
    // NUL is still read correctly.
    row.name.assign(record.name, strnlen(record.name, sizeof record.name));
    return row;
}

// The rows of the volume's category id list; the caller holds the volume lock (asserted).
std::vector<CategoryRow> listRows(Volume& volume)
{
    storeOf(volume).lock().AssertHeld();
    std::vector<CategoryRow> rows;
    volume.selection().categoryIdList(true);
    if (CategoryIdList* list = volume.selection().categoryIds()) {
        rows.reserve(static_cast<size_t>(list->count()));
        // The list keeps its reading place, so it is set back to the start before the walk.
        list->reset();
        while (const CategoryRecord* record = list->next())
            rows.push_back(rowOf(*record));
    }
    return rows;
}

} // namespace

std::vector<CategoryRow> CategoryRowsInSlotOrder(Volume& volume)
{
    std::vector<CategoryRow> rows;
    RecursiveLockGuard guard(storeOf(volume).lock());
    const CategoryTable* table = categoryTableOf(volume);
    if (table == nullptr)
        return rows;
    // Slots not in use are skipped, so there may be fewer rows than slots, and a child may come
    // before its parent.
    for (int slot = 0; slot < table->slotCount(); ++slot)
        if (const CategoryRecord* record = table->slotRecord(slot); record != nullptr && record->inUse())
            rows.push_back(rowOf(*record));
    return rows;
}

std::vector<CategoryRow> CategoryRowsInTreeOrder(Volume& volume)
{
    RecursiveLockGuard guard(storeOf(volume).lock());
    return listRows(volume);
}

std::vector<CategoryRow> TakeWholeCategoryTree(Volume& volume)
{
    RecursiveLockGuard guard(storeOf(volume).lock());
    std::vector<CategoryRow> rows = listRows(volume);
    (void)volume.flags().takeTreeChanged();
    return rows;
}

std::vector<CategoryRow> CategoryRowsOf(Volume& volume, const std::vector<int>& ids)
{
    std::vector<CategoryRow> rows;
    RecursiveLockGuard guard(storeOf(volume).lock());
    const CategoryTable* table = categoryTableOf(volume);
    if (table == nullptr)
        return rows;
    // Ids without a record leave no gap: rows and ids do not match by position, and an id given
    // twice gives two rows.
    for (int id : ids)
        if (const CategoryRecord* record = table->get(id))
            rows.push_back(rowOf(*record));
    return rows;
}

bool CategoryLiesBelowKind(Volume& volume, int categoryId, int kind)
{
    RecursiveLockGuard guard(storeOf(volume).lock());
    const CategoryTable* table = categoryTableOf(volume);
    if (table == nullptr)
        return false;
    const int root = volume.idArrayAt(kind);
    // The root's own id answers false here, since a category is not below itself.
    return root >= 0 && table->isDescendant(categoryId, root);
}

} // namespace quarn
