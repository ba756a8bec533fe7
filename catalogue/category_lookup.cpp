/*
 * Answers questions about one category id by reading the volume's category table. Each function
 * takes the volume lock before it fetches the table and treats a missing table as one without
 * categories. Names are copied into the result while the lock is held, so no record pointer is
 * used after it is released.
 */
#include "catalogue/category_lookup.h"

#include "catalogue/category_kind.h"
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/volume.h"
#include "core/store/category_table.h"
#include "core/threads/recursive_lock.h"

namespace quarn {

bool CategoryExists(Volume& volume, int categoryId)
{
    RecursiveLockGuard guard(storeOf(volume).lock());
    const CategoryTable* table = categoryTableOf(volume);
    return categoryId >= 0 && table != nullptr && table->get(categoryId) != nullptr;
}

CategoryLabel LabelOfCategory(Volume& volume, int categoryId)
{
    RecursiveLockGuard guard(storeOf(volume).lock());
    CategoryLabel label;
    const CategoryTable* table = categoryTableOf(volume);
    const CategoryRecord* record = table != nullptr ? table->get(categoryId) : nullptr;
    if (record == nullptr)
        return label;
    label.found = true;
    label.name = record->name;
    label.path = record->name;
    // Bounded by the table's size, so a damaged parent chain that loops still ends.
    for (int guardCount = 0; record->parent >= 0 && guardCount < table->slotCount(); ++guardCount) {
        record = table->get(record->parent);
        if (record == nullptr)
            break;
        // Each parent goes in front: for "Beach" under "Photos" the path grows from "Beach" to
        // "Photos/Beach".
        label.path = std::string(record->name) + "/" + label.path;
    }
    return label;
}

CategoryRemoval RemovalFromCategory(Volume& volume, int categoryId)
{
    RecursiveLockGuard guard(storeOf(volume).lock());
    const CategoryTable* table = categoryTableOf(volume);
    auto below = [&](int kind) {
        const int root = volume.idArrayAt(kind);
        return root >= 0 && table != nullptr && table->isDescendant(categoryId, root);
    };
    if (below(CategoryKind::kDownloads))
        return CategoryRemoval::kDownload;
    const int welcome = volume.idArrayAt(CategoryKind::kWelcome);
    // The root and the welcome category are compared by id as well, because isDescendant does not
    // count a category as below itself. The user and bookmark roots have no such comparison and so
    // fall through to kKept.
    if (categoryId == volume.idArrayAt(CategoryKind::kRoot) || below(CategoryKind::kUser)
        || below(CategoryKind::kBookmarks) || categoryId == welcome || below(CategoryKind::kWelcome))
        return CategoryRemoval::kAllowed;
    return CategoryRemoval::kKept;
}

} // namespace quarn
