// The store's catalogue operations on its record tables: files found, imported, linked and
// removed by path or id; categories found or made by name, aliases, and a category erased with
// its subtree; the pattern set rebuilt from the aliases.
#include "core/store/volume_store.h"

#include "core/containers/ptr_array.h"
#include "core/store/category_alias_table.h"
#include "core/store/category_table.h"
#include "core/store/file_table.h"
#include "core/text/pattern_set.h"

#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn {

int VolumeStore::fileIdForPath(const std::string& path, uint32_t flags)
{
    RecursiveLockGuard guard(volumeLock_);
    if (!loaded_ || path.empty())
        return -1;
    if (FileRecord* found = fileTable_->findByPath(path))
        return found->id();
    if (!canWrite())
        return -1;
    struct stat st { };
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(path.c_str(), R_OK) != 0)
        return -1;
    FileRecord* record = fileTable_->addPath(path);
    if (!record)
        return -1;
    if (record->updateFromFile(*this, path, (flags & kImportStore) != 0, (flags & kImportIndex) != 0, true)
        < 0) {
        fileTable_->removeRecord(record);
        return -1;
    }
    autoCategoriseFile(*record);
    return record->id();
}

FileRecord* VolumeStore::addPathRecord(const std::string& path, RecordPage** page)
{
    RecursiveLockGuard guard(volumeLock_);
    if (page)
        *page = nullptr;
    if (!loaded_ || path.empty())
        return nullptr;
    if (FileRecord* found = fileTable_->findByPath(path, page))
        return found;
    if (!canWrite())
        return nullptr;
    FileRecord* record = fileTable_->addPath(path, page);
    if (!record)
        return nullptr;
    record->setTypeByte(detectFileType(path));
    const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
    record->setImported(now);
    record->setCreated(now);
    record->setModified(now);
    record->setTitleFromPath(path);
    return record;
}

bool VolumeStore::removeFile(int fileId)
{
    RecursiveLockGuard guard(volumeLock_);
    if (!loaded_ || !canWrite())
        return false;
    FileRecord* record = fileTable_->usedRecord(fileId);
    if (!record)
        return false;
    unindexFile(*record);
    if (fileTable_->removeRecord(record))
        return true;
    indexFile(*record);
    return false;
}

void VolumeStore::rebuildPatternSet()
{
    patternSet_ = std::make_unique<PatternSet>();
    if (!categories_ || !aliases_)
        return;
    CategoryIdList list(*categories_);
    while (CategoryRecord* record = list.next())
        aliases_->addPatterns(*patternSet_, record->id);
}

int VolumeStore::categoryIdByName(const CategoryRecord& record)
{
    RecursiveLockGuard guard(volumeLock_);
    if (!categories_)
        return -1;
    if (!canWrite())
        return categories_->findExact(record.name, record.parent);
    int created = 0;
    const int id = categories_->findOrAdd(record.name, record.parent, created);
    if (created)
        treeChanged_ = 1;
    return id;
}

int VolumeStore::addAlias(const CategoryAlias& alias)
{
    RecursiveLockGuard guard(volumeLock_);
    return aliases_ && canWrite() ? aliases_->add(alias) : -1;
}

int VolumeStore::eraseCategory(int id)
{
    RecursiveLockGuard guard(volumeLock_);
    if (!categories_ || !canWrite() || !categories_->get(id) || isProtectedCategory(id))
        return 0;
    // The category and its whole subtree go: aliases and file links first.
    std::vector<int> ids { id };
    CategoryIdList subtree(*categories_, id);
    while (CategoryRecord* record = subtree.next())
        if (record->id != id)
            ids.push_back(record->id);
    for (int gone : ids) {
        aliases_->deleteCategory(gone);
        fileTable_->removeCategoryFromAll(static_cast<uint16_t>(gone));
    }
    categories_->erase(id);
    treeChanged_ = 1;
    rebuildPatternSet();
    return 1;
}

} // namespace quarn
