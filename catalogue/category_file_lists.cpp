/*
 * Collects file handles in three ways: by a query over ticked categories, by a query over
 * everything, and by a walk of the file table that tests each file's category list. Each way holds
 * the volume lock until its list is complete, because the items are built from record pointers
 * during the walk.
 */
#include "catalogue/category_file_lists.h"

#include "catalogue/file_query.h"
#include "catalogue/id_set.h"
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/volume.h"
#include "core/store/category_table.h"
#include "core/store/file_table.h"
#include "core/store/short_list.h"
#include "core/threads/recursive_lock.h"

namespace quarn {
namespace {

// The wanted categories as the category-list checks read them.
struct Wanted {
    // A reference, so the vector must outlive it; here it lasts for one FilesInCategories() call.
    const std::vector<int>& ids;
    int count() const { return static_cast<int>(ids.size()); }
    int at(int i) const { return ids[static_cast<size_t>(i)]; }
};

} // namespace

std::vector<FileItem> FilesOfSelection(Volume& volume, const IdSet& ticked, int mode)
{
    std::vector<FileItem> out;
    RecursiveLockGuard guard(storeOf(volume).lock());
    for (FileQuery query(volume, ticked, mode); query.record() != nullptr; query.next())
        out.emplace_back(&volume, query.record());
    return out;
}

std::vector<FileItem> AllFiles(Volume& volume)
{
    std::vector<FileItem> out;
    RecursiveLockGuard guard(storeOf(volume).lock());
    for (FileQuery query(volume); query.record() != nullptr; query.next())
        out.emplace_back(&volume, query.record());
    return out;
}

std::vector<FileItem> FilesInCategories(Volume& volume, const std::vector<int>& categories, bool sub)
{
    std::vector<FileItem> out;
    if (categories.empty())
        return out;
    RecursiveLockGuard guard(storeOf(volume).lock());
    FileTable* files = storeOf(volume).fileTable();
    if (files == nullptr)
        return out;
    // Without a table only direct listings match; with it matchesAny() can also consider the
    // categories above a file's own. The test is made per file, so one listed under two wanted
    // categories is added once.
    const CategoryTable* table = sub ? categoryTableOf(volume) : nullptr;
    const Wanted wanted { categories };
    files->forEachRecord([&](FileRecord& record) {
        FileItem item(&volume, &record);
        ShortList list;
        item.categories(list);
        if (list.matchesAny(wanted, table))
            out.push_back(item);
        return true;
    });
    return out;
}

} // namespace quarn
