// Loading and saving a volume: reading every table, the journaled save of what changed (flush),
// a rollback to the last save with a fresh read, and the close; and the thumbnails that wait in
// memory for room.
#include "core/store/volume_store.h"

#include "core/crypto/security_key.h"
#include "core/debug_printf.h"
#include "core/store/category_alias_table.h"
#include "core/store/category_table.h"
#include "core/store/file_attribute_table.h"
#include "core/store/file_table.h"
#include "core/store/record_tables.h"
#include "core/text/pattern_set.h"

#include <climits>
#include <cstring>
#include <mutex>

namespace quarn {

bool VolumeStore::load(const char* passPhrase)
{
    RecursiveLockGuard guard(volumeLock_);
    if (!isOpen())
        return false;
    std::unique_ptr<Blowfish> cipher;
    if (passPhrase && *passPhrase) {
        SecurityKey key;
        cipher = key.Derive(passPhrase, kMasterKeySlot);
    }
    return loadTables(std::move(cipher));
}

bool VolumeStore::loadTables(std::unique_ptr<Blowfish> volumeCipher)
{
    std::lock_guard<std::recursive_mutex> fileGuard(fileLock_);
    if (loaded_) {
        flushAll();
        unload();
    }
    volumeCipher_ = std::move(volumeCipher);
    // What the load finds is the open's damage, asked about by whoever opens the volume.
    loadingTables_ = true;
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
    if (file_.journalMismatch())
        header_.reportDamage("the file is shorter than before its last save, which was cut short");
    checkStoredChains();
    loadingTables_ = false;
    holdWritesIfDamaged();
    return true;
}

bool VolumeStore::rollbackAndReload(const Blowfish* volumeCipher)
{
    std::lock_guard<std::recursive_mutex> fileGuard(fileLock_);
    auto cipher = volumeCipher ? std::make_unique<Blowfish>(*volumeCipher) : nullptr;
    beforeReload();
    unload(false);
    const bool restored = file_.rollback();
    if (!restored || !readHeader(file_, header_)) {
        DebugPrintf("Error, volume %s could not be restored after a failed change\n", path_.c_str());
        return false;
    }
    hasPassword_ = HasPassword() ? 1 : 0;
    loadTables(std::move(cipher));
    afterReload();
    return true;
}

void VolumeStore::unload(bool writeBack)
{
    // Text tables write themselves back when dropped; a rollback drops them without.
    if (!writeBack)
        file_.holdWrites(true);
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
    if (!writeBack)
        file_.holdWrites(false);
}

bool VolumeStore::flushAll(bool commit)
{
    RecursiveLockGuard guard(volumeLock_);
    std::lock_guard<std::recursive_mutex> fileGuard(fileLock_);
    if (!isOpen())
        return false;
    // Failures of earlier writes were told when they happened; this save stands on its own.
    file_.clearErrors();
    // Thumbnails that found no room before go first: their records follow in this save.
    const bool thumbnailsStored = storePendingThumbnails();
    file_.clearErrors();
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
    ok = ok && !file_.ioError();
    // The save is durable once committed; a change that must be one save commits at its end.
    const bool committing = ok && commit && commitHold_ == 0;
    if (committing)
        ok = file_.commit();
    if (ok)
        header_.clearFull();
    else if (canWrite())
        DebugPrintf("Error, volume %s could not be saved: %s\n", path_.c_str(),
            file_.lastError() != 0 ? std::strerror(file_.lastError()) : "a write failed");
    if (ok && committing) {
        // Saving works again: a later failure is told again, whatever its cause.
        notices_.saveSucceeded();
    }
    return ok && thumbnailsStored;
}
bool VolumeStore::storePendingThumbnails()
{
    if (pending_.empty())
        return true;
    if (!loaded_ || !canWrite())
        return false;
    // Each is stored as it was made; one that finds no room yet is kept again.
    std::map<int, PendingThumbnail> waiting = pending_.takeAll();
    for (auto& [id, kept] : waiting) {
        FileRecord* record = fileTable_->usedRecord(id);
        if (!record)
            continue;
        if (!record->storeThumbnail(*this, kept.info, kept.bytes.data()))
            DebugPrintf(
                "Volume %s: the thumbnail of file %d kept for lack of room is lost\n", path_.c_str(), id);
    }
    return pending_.empty();
}
bool VolumeStore::flush(int n)
{
    RecursiveLockGuard guard(volumeLock_);
    if (suspend_)
        return true;
    bool ok = true;
    // A periodic flush (the loading of pictures) writes, but leaves the save open: what it
    // writes (stored thumbnails, picture sizes) is made durable by the next full flush.
    if (n < 1 || changeCounter_ % n == 0)
        ok = flushAll(n < 1 || n == 1);
    changeCounter_ = changeCounter_ == INT32_MAX ? 0 : changeCounter_ + 1;
    return ok;
}

bool VolumeStore::saveAs(const std::string& newPath, std::string& problem)
{
    RecursiveLockGuard guard(volumeLock_);
    std::lock_guard<std::recursive_mutex> fileGuard(fileLock_);
    problem.clear();
    const std::string name = "\"" + newPath + "\"";
    auto reason = [](int error) {
        return error == EEXIST ? std::string("a file of that name is there") : saveFailureReason(error);
    };
    if (!loaded_) {
        problem = "The volume could not be saved as " + name + ": it is not open.";
        return false;
    }
    int error = 0;
    if (!file_.beginMove(newPath, error)) {
        problem = "The volume could not be saved as " + name + ": " + reason(error) + ".";
        return false;
    }
    // From here on the store works in the new file: what it keeps in memory goes there too.
    const std::string oldPath = path_;
    path_ = newPath;
    const bool written = flushAll(false);
    if (!written || !file_.finishMove(error)) {
        const int why = !written && file_.lastError() != 0 ? file_.lastError() : error;
        problem = "The volume could not be saved as " + name + ": " + reason(why)
            + ". Its changes are still kept in memory.";
        DebugPrintf("Volume %s: saving it as %s failed\n", oldPath.c_str(), newPath.c_str());
        return false;
    }
    DebugPrintf("Volume %s: saved as %s\n", oldPath.c_str(), newPath.c_str());
    notices_.setReplacedTold(false);
    notices_.saveSucceeded();
    return flush(-1);
}

bool VolumeStore::close()
{
    RecursiveLockGuard guard(volumeLock_);
    if (!isOpen())
        return true;
    // A volume that cannot be written is left exactly as it was found.
    const bool writing = canWrite();
    bool ok = writing ? flush(-1) : true;
    {
        std::lock_guard<std::recursive_mutex> fileGuard(fileLock_);
        pending_.clear();
        unload(writing);
        if (writing && !suspend_) {
            if (header_.changed)
                ok = writeHeader(file_, header_) == VolumeHeader::kSize && ok;
            ok = file_.commit() && ok;
        }
        file_.close();
    }
    status_ = VolumeCheck::NotVolume;
    return ok;
}

} // namespace quarn
