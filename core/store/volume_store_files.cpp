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

int VolumeStoreFiles::fileIdForPath(const std::string& path, uint32_t flags)
{
    RecursiveLockGuard guard(store_.volumeLock_);
    if (!store_.loaded_ || path.empty())
        return -1;
    if (FileRecord* found = store_.fileTable_->findByPath(path))
        return found->id();
    if (!store_.canWrite())
        return -1;
    struct stat st { };
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(path.c_str(), R_OK) != 0)
        return -1;
    FileRecord* record = store_.fileTable_->addPath(path);
    if (!record)
        return -1;
    if (record->updateFromFile(store_, path, (flags & VolumeStore::kImportStore) != 0,
            (flags & VolumeStore::kImportIndex) != 0, true)
        < 0) {
        store_.fileTable_->removeRecord(record);
        return -1;
    }
    store_.autoCategoriseFile(*record);
    return record->id();
}

FileRecord* VolumeStoreFiles::addPathRecord(const std::string& path, RecordPage** page)
{
    RecursiveLockGuard guard(store_.volumeLock_);
    if (page)
        *page = nullptr;
    if (!store_.loaded_ || path.empty())
        return nullptr;
    if (FileRecord* found = store_.fileTable_->findByPath(path, page))
        return found;
    if (!store_.canWrite())
        return nullptr;
    FileRecord* record = store_.fileTable_->addPath(path, page);
    if (!record)
        return nullptr;
    record->setTypeByte(store_.detectFileType(path));
    const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
    record->setImported(now);
    record->setCreated(now);
    record->setModified(now);
    record->setTitleFromPath(path);
    return record;
}

bool VolumeStoreFiles::removeFile(int fileId)
{
    RecursiveLockGuard guard(store_.volumeLock_);
    if (!store_.loaded_ || !store_.canWrite())
        return false;
    FileRecord* record = store_.fileTable_->usedRecord(fileId);
    if (!record)
        return false;
    store_.unindexFile(*record);
    if (store_.fileTable_->removeRecord(record))
        return true;
    store_.indexFile(*record);
    return false;
}

void VolumeStoreFiles::rebuildPatternSet()
{
    store_.patternSet_ = std::make_unique<PatternSet>();
    if (!store_.categories_ || !store_.aliases_)
        return;
    CategoryIdList list(*store_.categories_);
    while (CategoryRecord* record = list.next())
        store_.aliases_->addPatterns(*store_.patternSet_, record->id);
}

int VolumeStoreFiles::categoryIdByName(const CategoryRecord& record)
{
    RecursiveLockGuard guard(store_.volumeLock_);
    if (!store_.categories_)
        return -1;
    if (!store_.canWrite())
        return store_.categories_->findExact(record.name, record.parent);
    int created = 0;
    const int id = store_.categories_->findOrAdd(record.name, record.parent, created);
    if (created)
        store_.treeChanged_ = 1;
    return id;
}

int VolumeStoreFiles::addAlias(const CategoryAlias& alias)
{
    RecursiveLockGuard guard(store_.volumeLock_);
    return store_.aliases_ && store_.canWrite() ? store_.aliases_->add(alias) : -1;
}

int VolumeStoreFiles::eraseCategory(int id)
{
    RecursiveLockGuard guard(store_.volumeLock_);
    if (!store_.categories_ || !store_.canWrite() || !store_.categories_->get(id)
        || store_.isProtectedCategory(id))
        return 0;
    // The category and its whole subtree go: aliases and file links first.
    std::vector<int> ids { id };
    CategoryIdList subtree(*store_.categories_, id);
    while (CategoryRecord* record = subtree.next())
        if (record->id != id)
            ids.push_back(record->id);
    for (int gone : ids) {
        store_.aliases_->deleteCategory(gone);
        store_.fileTable_->removeCategoryFromAll(static_cast<uint16_t>(gone));
    }
    store_.categories_->erase(id);
    store_.treeChanged_ = 1;
    rebuildPatternSet();
    return 1;
}

} // namespace quarn
