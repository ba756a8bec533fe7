#include "core/volume_store.h"

#include "core/category_alias_table.h"
#include "core/category_table.h"
#include "core/debug_printf.h"
#include "core/file_attribute_table.h"
#include "core/file_table.h"
#include "core/pattern_set.h"
#include "core/ptr_array.h"
#include "core/record_tables.h"
#include "core/security_key.h"

#include <climits>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace quarn {

// ---------------------------------------------------------------------------------------------
// Name registry: the path of every store opened in this process, mapped to its store.

namespace {

std::mutex& registryMutex()
{
    static std::mutex m;
    return m;
}

std::unordered_map<std::string, VolumeStore*>& registry()
{
    static std::unordered_map<std::string, VolumeStore*> names;
    return names;
}

void registerName(const std::string& path, VolumeStore* store)
{
    std::lock_guard<std::mutex> guard(registryMutex());
    registry()[path] = store;
    DebugPrintf("Added name \"%s\"\n", path.c_str());
}

void unregisterStore(VolumeStore* store)
{
    std::lock_guard<std::mutex> guard(registryMutex());
    for (auto it = registry().begin(); it != registry().end();) {
        if (it->second == store)
            it = registry().erase(it);
        else
            ++it;
    }
}

} // namespace

VolumeStore* VolumeStore::registeredStore(const std::string& path)
{
    std::lock_guard<std::mutex> guard(registryMutex());
    auto it = registry().find(path);
    return it == registry().end() ? nullptr : it->second;
}

// ---------------------------------------------------------------------------------------------
// Construction, open, load, flush, close

VolumeStore::VolumeStore(const std::string& path)
    : path_(path)
{
    keySlots_.resize(kKeySlots);
    RecursiveLockGuard guard(volumeLock_);
    file_.open(path, VolumeFile::kModeReadWrite);
    file_.setWindowSize(kWindowBytes);
    openOrCreate();
    registerName(path, this);
}

VolumeStore::~VolumeStore()
{
    close();
    unregisterStore(this);
}

void VolumeStore::openOrCreate()
{
    changeCounter_ = 0;
    treeChanged_ = 1;
    status_ = checkVolumeFile(file_, header_);
    if (status_ == VolumeCheck::Empty) {
        status_ = createVolume(file_, header_) ? VolumeCheck::Ok : VolumeCheck::NotVolume;
        file_.flushWindow();
        if (status_ != VolumeCheck::Ok)
            DebugPrintf("Error, volume cannot be created\n");
    }
    if (status_ != VolumeCheck::Ok) {
        file_.close();
        return;
    }
    hasPassword_ = HasPassword() ? 1 : 0;
    if (!hasPassword_)
        load(nullptr);
}

bool VolumeStore::damaged() const
{
    return header_.damaged();
}

std::string VolumeStore::damage() const
{
    return header_.damage();
}

TextTable* VolumeStore::textTable(int number)
{
    if (number < 1 || number > 5)
        return nullptr;
    return texts_[number - 1].get();
}

const Blowfish* VolumeStore::slotCipher(int k) const
{
    if (k < 0 || static_cast<size_t>(k) >= keySlots_.size())
        return nullptr;
    return keySlots_[static_cast<size_t>(k)].get();
}

bool VolumeStore::load(const char* passPhrase)
{
    RecursiveLockGuard guard(volumeLock_);
    if (!isOpen())
        return false;
    std::lock_guard<std::recursive_mutex> fileGuard(fileLock_);
    if (loaded_) {
        flushAll();
        unload();
    }
    volumeCipher_.reset();
    if (passPhrase && *passPhrase) {
        SecurityKey key;
        volumeCipher_ = key.Derive(passPhrase, kMasterKeySlot);
    }
    using H = VolumeHeader;
    keys_ = std::make_unique<KeyTable>(
        file_, header_, header_.firstBlock(H::kKeyDirectorySlot), volumeCipher_.get());
    loadKeySlots();

    entries_ = std::make_unique<FileEntryTable>(
        file_, header_, header_.firstBlock(H::kEntryDirectorySlot), slotCipher(6));
    collections_ = std::make_unique<CollectionTable>(
        file_, header_, header_.firstBlock(H::kCollectionDirectorySlot), slotCipher(14));
    data_ = std::make_unique<DataTable>(
        file_, header_, header_.firstBlock(H::kDataDirectorySlot), slotCipher(5));

    auto readChain = [this](BlockKind kind, uint32_t slot, const Blowfish* cipher, const char* what) {
        auto chain = std::make_unique<BlockChain>(kind, cipher);
        const BlockChain::ReadStatus status = chain->read(file_, header_.firstBlock(slot));
        if (status != BlockChain::ReadStatus::Ok)
            header_.reportDamage(std::string(what) + ": " + chainStatusText(status));
        return chain;
    };
    aliases_ = std::make_unique<CategoryAliasTable>(file_, header_, slotCipher(9));
    aliases_->load(header_.firstBlock(H::kAliasSlot));
    fiftyChain_
        = readChain(BlockKind::FiftyEntryBlock, H::kFiftyEntrySlot, slotCipher(12), "50-entry blocks");

    texts_[0] = std::make_unique<TextTable>(
        file_, header_, header_.firstBlock(H::kText1DirectorySlot), slotCipher(7), 0);
    texts_[1] = std::make_unique<TextTable>(
        file_, header_, header_.firstBlock(H::kText2DirectorySlot), slotCipher(8), 3);
    texts_[2] = std::make_unique<TextTable>(
        file_, header_, header_.firstBlock(H::kText3DirectorySlot), slotCipher(10), 0);
    texts_[3] = std::make_unique<TextTable>(
        file_, header_, header_.firstBlock(H::kText4DirectorySlot), slotCipher(10), 5);
    texts_[4] = std::make_unique<TextTable>(
        file_, header_, header_.firstBlock(H::kText5DirectorySlot), slotCipher(11), 0);
    // Shared texts are looked up on every add: keep them hashed.
    texts_[1]->setIndexed(true);
    texts_[3]->setIndexed(true);
    adjustments_ = std::make_unique<AdjustmentTable>(
        file_, header_, header_.firstBlock(H::kAdjustmentDirectorySlot), slotCipher(13));

    categories_ = std::make_unique<CategoryTable>(file_, header_, slotCipher(9));
    categories_->load(header_.firstBlock(H::kCategorySlot));

    fileTable_ = std::make_unique<FileTable>(*this, header_.firstBlock(H::kFileRecordSlot), slotCipher(15));
    attributes_ = std::make_unique<FileAttributeTable>(*this);
    loaded_ = true;
    fileTable_->rebuildIndexes();
    rebuildPatternSet();
    return true;
}

void VolumeStore::unload()
{
    attributes_.reset();
    fileTable_.reset();
    patternSet_.reset();
    categories_.reset();
    adjustments_.reset();
    for (int i = 4; i >= 0; --i)
        texts_[i].reset();
    fiftyChain_.reset();
    aliases_.reset();
    data_.reset();
    collections_.reset();
    entries_.reset();
    keys_.reset();
    for (auto& slot : keySlots_)
        slot.reset();
    volumeCipher_.reset();
    loaded_ = false;
}

bool VolumeStore::flushAll()
{
    RecursiveLockGuard guard(volumeLock_);
    std::lock_guard<std::recursive_mutex> fileGuard(fileLock_);
    if (!isOpen())
        return false;
    bool ok = true;
    if (header_.changed)
        ok = writeHeader(file_, header_) == VolumeHeader::kSize;
    if (loaded_) {
        ok = categories_->writeAll() && ok;
        ok = aliases_->flush() && ok;
        ok = fiftyChain_->flush(file_) && ok;
        ok = fileTable_->flush() && ok;
        ok = keys_->flush() && ok;
        ok = texts_[0]->flush() && ok;
        ok = texts_[1]->flush() && ok;
        ok = data_->flush() && ok;
        ok = entries_->flush() && ok;
        ok = texts_[2]->flush() && ok;
        ok = texts_[3]->flush() && ok;
        ok = texts_[4]->flush() && ok;
        ok = collections_->flush() && ok;
        ok = adjustments_->flush() && ok;
        // Writing may have moved a free list or grown a chain: the header follows.
        if (header_.changed)
            ok = writeHeader(file_, header_) == VolumeHeader::kSize && ok;
    }
    file_.flushWindow();
    return ok && !file_.ioError();
}

bool VolumeStore::flush(int n)
{
    RecursiveLockGuard guard(volumeLock_);
    if (suspend_)
        return true;
    bool ok = true;
    if (n < 1 || changeCounter_ % n == 0)
        ok = flushAll();
    changeCounter_ = changeCounter_ == INT32_MAX ? 0 : changeCounter_ + 1;
    return ok;
}

bool VolumeStore::close()
{
    RecursiveLockGuard guard(volumeLock_);
    if (!isOpen())
        return true;
    bool ok = flush(-1);
    {
        std::lock_guard<std::recursive_mutex> fileGuard(fileLock_);
        unload();
        if (header_.changed && !suspend_)
            ok = writeHeader(file_, header_) == VolumeHeader::kSize && ok;
        file_.close();
    }
    status_ = VolumeCheck::NotVolume;
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Flags and counters

int VolumeStore::takeTreeChanged()
{
    if (busy_)
        return 0;
    const int b = treeChanged_;
    treeChanged_ = 0;
    return b;
}

int VolumeStore::setTreeChanged(int b)
{
    treeChanged_ = static_cast<uint8_t>(b & 0xFF);
    return treeChanged_;
}

int VolumeStore::exchangeFlag(int b)
{
    const int old = busy_;
    busy_ = static_cast<uint8_t>(b & 0xFF);
    return old;
}

void VolumeStore::setOpenOption(int kind, uint32_t value)
{
    if (kind == 0)
        openOption_ = value;
}

int VolumeStore::versionNumber() const
{
    return static_cast<int>(header_.versionMajor * 100 + header_.versionMinor);
}

int VolumeStore::fileCount() const
{
    return fileTable_ ? fileTable_->fileCount() : 0;
}

uint32_t VolumeStore::fileTableStamp() const
{
    return fileTable_ ? fileTable_->stamp() : 0;
}

// ---------------------------------------------------------------------------------------------
// Files

int VolumeStore::fileIdForPath(const std::string& path, uint32_t flags)
{
    RecursiveLockGuard guard(volumeLock_);
    if (!loaded_ || path.empty())
        return -1;
    if (FileRecord* found = fileTable_->findByPath(path))
        return found->id();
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
    if (!loaded_)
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
    int created = 0;
    const int id = categories_->findOrAdd(record.name, record.parent, created);
    if (created)
        treeChanged_ = 1;
    return id;
}

int VolumeStore::addAlias(const CategoryAlias& alias)
{
    RecursiveLockGuard guard(volumeLock_);
    return aliases_ ? aliases_->add(alias) : -1;
}

int VolumeStore::eraseCategory(int id)
{
    RecursiveLockGuard guard(volumeLock_);
    if (!categories_ || !categories_->get(id) || isProtectedCategory(id))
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

// ---------------------------------------------------------------------------------------------
// Hooks

int VolumeStore::detectFileType(const std::string&)
{
    return 0;
}

int VolumeStore::fileTypeClass(int)
{
    return 0;
}

void VolumeStore::indexFile(FileRecord&) { }

void VolumeStore::unindexFile(FileRecord&) { }

void VolumeStore::categoriesChanged(FileRecord&, const ShortList&, const ShortList&, bool) { }

bool VolumeStore::isProtectedCategory(int)
{
    return false;
}

void VolumeStore::autoCategoriseFile(FileRecord& record)
{
    const std::string name = record.name(*this);
    record.autoCategorise(*this, name.c_str());
}

} // namespace quarn
