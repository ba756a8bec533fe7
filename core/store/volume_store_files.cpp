// The store's catalogue operations on its record tables: files found, imported, linked and
// removed by path or id; categories found or made by name, aliases, and a category erased with
// its subtree; the pattern set rebuilt from the aliases.
#include "core/store/volume_store_files.h"
#include "core/store/volume_store.h"
#include "core/store/volume_store_flags.h"
#include "core/store/volume_store_keys.h"
#include "core/store/volume_store_opening.h"
#include "core/store/volume_store_password.h"
#include "core/store/volume_store_rekey.h"
#include "core/store/volume_store_repair.h"
#include "core/store/volume_store_saving.h"
#include "core/store/volume_store_sentences.h"

#include "core/containers/ptr_array.h"
#include "core/store/category_alias_table.h"
#include "core/store/category_table.h"
#include "core/store/file_table.h"
#include "core/text/pattern_set.h"

#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn {

// Each operation takes the volume lock, checks that the store is ready, then works on the record
// tables and calls the hooks that keep index and categories in step. Paths and names are looked up
// before anything is added, so a known path gives its existing record, even on a store that cannot
// be written. Because the lock is recursive, erasing a category can rebuild the pattern set while
// still holding it.
int VolumeStoreFiles::fileIdForPath(const std::string& path, uint32_t flags)
{
    RecursiveLockGuard guard(volumeLock_);
    if (!load_.loaded() || path.empty())
        return -1;
    if (FileRecord* found = tables_.fileTable->findByPath(path))
        return found->id();
    if (!store_.canWrite())
        return -1;
    struct stat st { };
    // stat follows symbolic links, so a link to a regular file passes; directories, pipes and
    // unreadable files are refused before a record is made.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(path.c_str(), R_OK) != 0)
        return -1;
    FileRecord* record = tables_.fileTable->addPath(path);
    if (!record)
        return -1;
    // The import fills a record already in the table, so a negative result must take that record
    // out again, or the path would later be found as catalogued.
    if (record->updateFromFile(store_, path, (flags & VolumeStore::kImportStore) != 0,
            (flags & VolumeStore::kImportIndex) != 0, true)
        < 0) {
        tables_.fileTable->removeRecord(record);
        return -1;
    }
    hooks_.autoCategoriseFile(*record);
    return record->id();
}

FileRecord* VolumeStoreFiles::addPathRecord(const std::string& path, RecordPage** page)
{
    RecursiveLockGuard guard(volumeLock_);
    // Cleared before the early returns, so a failed call never leaves the caller with an old page
    // pointer.
    if (page)
        *page = nullptr;
    if (!load_.loaded() || path.empty())
        return nullptr;
    if (FileRecord* found = tables_.fileTable->findByPath(path, page))
        return found;
    if (!store_.canWrite())
        return nullptr;
    FileRecord* record = tables_.fileTable->addPath(path, page);
    if (!record)
        return nullptr;
    record->setTypeByte(hooks_.detectFileType(path));
    // The clock is read once so that the three times of a new record are equal.
    const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
    record->setImported(now);
    record->setCreated(now);
    record->setModified(now);
    record->setTitleFromPath(path);
    return record;
}

bool VolumeStoreFiles::removeFile(int fileId)
{
    RecursiveLockGuard guard(volumeLock_);
    if (!load_.loaded() || !store_.canWrite())
        return false;
    FileRecord* record = tables_.fileTable->usedRecord(fileId);
    if (!record)
        return false;
    // The index entry goes while the record still exists to describe it; if the table then refuses
    // the removal, the file is indexed again.
    hooks_.unindexFile(*record);
    if (tables_.fileTable->removeRecord(record))
        return true;
    hooks_.indexFile(*record);
    return false;
}

void VolumeStoreFiles::rebuildPatternSet()
{
    RecursiveLockGuard guard(volumeLock_);
    tables_.patternSet = std::make_unique<PatternSet>();
    // Without either table the set stays empty but not null.
    if (!tables_.categories || !tables_.aliases)
        return;
    CategoryIdList list(*tables_.categories);
    while (CategoryRecord* record = list.next())
        tables_.aliases->addPatterns(*tables_.patternSet, record->id);
}

int VolumeStoreFiles::categoryIdByName(const CategoryRecord& record)
{
    RecursiveLockGuard guard(volumeLock_);
    if (!tables_.categories)
        return -1;
    if (!store_.canWrite())
        return tables_.categories->findExact(record.name, record.parent);
    int created = 0;
    // findOrAdd reports through created whether it made the category; one that was merely found
    // leaves the tree-changed byte alone.
    const int id = tables_.categories->findOrAdd(record.name, record.parent, created);
    if (created)
        store_.flags().setTreeChanged(1);
    return id;
}

int VolumeStoreFiles::addAlias(const CategoryAlias& alias)
{
    RecursiveLockGuard guard(volumeLock_);
    return tables_.aliases && store_.canWrite() ? tables_.aliases->add(alias) : -1;
}

int VolumeStoreFiles::eraseCategory(int id)
{
    RecursiveLockGuard guard(volumeLock_);
    if (!tables_.categories || !store_.canWrite() || !tables_.categories->get(id)
        || hooks_.isProtectedCategory(id))
        return 0;
    // The category and its whole subtree go: aliases and file links first.
    std::vector<int> ids { id };
    // Ids are gathered before anything is erased, so the walk never meets a changed list. Erasing
    // 7 with 9 and 12 below it gives 7, 9, 12; the test keeps 7 from being entered twice.
    CategoryIdList subtree(*tables_.categories, id);
    while (CategoryRecord* record = subtree.next())
        if (record->id != id)
            ids.push_back(record->id);
    for (int gone : ids) {
        tables_.aliases->deleteCategory(gone);
        tables_.fileTable->removeCategoryFromAll(static_cast<uint16_t>(gone));
    }
    tables_.categories->erase(id);
    store_.flags().setTreeChanged(1);
    // Comes after the erase, so the category list no longer yields the erased ids.
    rebuildPatternSet();
    return 1;
}

} // namespace quarn
