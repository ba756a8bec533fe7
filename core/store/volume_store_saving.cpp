// Loading and saving a volume: reading every table, the journaled save of what changed (flush),
// a rollback to the last save with a fresh read, and the close; and the thumbnails that wait in
// memory for room.
#include "core/store/volume_store_saving.h"
#include "core/store/volume_store.h"
#include "core/store/volume_store_files.h"
#include "core/store/volume_store_flags.h"
#include "core/store/volume_store_keys.h"
#include "core/store/volume_store_opening.h"
#include "core/store/volume_store_password.h"
#include "core/store/volume_store_rekey.h"
#include "core/store/volume_store_repair.h"
#include "core/store/volume_store_sentences.h"

#include "core/crypto/security_key.h"
#include "core/debug_printf.h"
#include "core/store/category_alias_table.h"
#include "core/store/category_table.h"
#include "core/store/file_attribute_table.h"
#include "core/store/file_record_thumbnail.h"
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
    return saver_->loadTables(std::move(cipher));
}

bool VolumeStoreSaving::loadTables(std::unique_ptr<Blowfish> volumeCipher)
{
    RecursiveLockGuard guard(store_.volumeLock_);
    RecursiveLockGuard fileGuard(store_.fileLock_);
    if (store_.loaded_) {
        flushAll();
        unload();
    }
    store_.volumeCipher_ = std::move(volumeCipher);
    // What the load finds is the open's damage, asked about by whoever opens the volume.
    store_.loadingTables_ = true;
    using H = VolumeHeader;
    store_.keys_ = std::make_unique<KeyTable>(store_.file_, store_.header_,
        store_.header_.firstBlock(H::kKeyDirectorySlot), store_.volumeCipher_.get());
    store_.keyRing_->loadKeySlots();

    store_.entries_ = std::make_unique<FileEntryTable>(store_.file_, store_.header_,
        store_.header_.firstBlock(H::kEntryDirectorySlot), store_.keyRing_->slotCipher(6));
    store_.collections_ = std::make_unique<CollectionTable>(store_.file_, store_.header_,
        store_.header_.firstBlock(H::kCollectionDirectorySlot), store_.keyRing_->slotCipher(14));
    store_.data_ = std::make_unique<DataTable>(store_.file_, store_.header_,
        store_.header_.firstBlock(H::kDataDirectorySlot), store_.keyRing_->slotCipher(5));

    auto readChain = [this](BlockKind kind, uint32_t slot, const Blowfish* cipher, const char* what) {
        auto chain = std::make_unique<BlockChain>(kind, cipher);
        const BlockChain::ReadStatus status = chain->read(store_.file_, store_.header_.firstBlock(slot));
        if (status != BlockChain::ReadStatus::Ok)
            store_.header_.reportDamage(std::string(what) + ": " + chainStatusText(status));
        return chain;
    };
    store_.aliases_
        = std::make_unique<CategoryAliasTable>(store_.file_, store_.header_, store_.keyRing_->slotCipher(9));
    store_.aliases_->load(store_.header_.firstBlock(H::kAliasSlot));
    store_.fiftyChain_ = readChain(
        BlockKind::FiftyEntryBlock, H::kFiftyEntrySlot, store_.keyRing_->slotCipher(12), "50-entry blocks");

    store_.texts_[0] = std::make_unique<TextTable>(store_.file_, store_.header_,
        store_.header_.firstBlock(H::kText1DirectorySlot), store_.keyRing_->slotCipher(7), 0);
    store_.texts_[1] = std::make_unique<TextTable>(store_.file_, store_.header_,
        store_.header_.firstBlock(H::kText2DirectorySlot), store_.keyRing_->slotCipher(8), 3);
    store_.texts_[2] = std::make_unique<TextTable>(store_.file_, store_.header_,
        store_.header_.firstBlock(H::kText3DirectorySlot), store_.keyRing_->slotCipher(10), 0);
    store_.texts_[3] = std::make_unique<TextTable>(store_.file_, store_.header_,
        store_.header_.firstBlock(H::kText4DirectorySlot), store_.keyRing_->slotCipher(10), 5);
    store_.texts_[4] = std::make_unique<TextTable>(store_.file_, store_.header_,
        store_.header_.firstBlock(H::kText5DirectorySlot), store_.keyRing_->slotCipher(11), 0);
    // Shared texts are looked up on every add: keep them hashed.
    store_.texts_[1]->setIndexed(true);
    store_.texts_[3]->setIndexed(true);
    store_.adjustments_ = std::make_unique<AdjustmentTable>(store_.file_, store_.header_,
        store_.header_.firstBlock(H::kAdjustmentDirectorySlot), store_.keyRing_->slotCipher(13));

    store_.categories_
        = std::make_unique<CategoryTable>(store_.file_, store_.header_, store_.keyRing_->slotCipher(9));
    store_.categories_->load(store_.header_.firstBlock(H::kCategorySlot));

    store_.fileTable_ = std::make_unique<FileTable>(
        store_, store_.header_.firstBlock(H::kFileRecordSlot), store_.keyRing_->slotCipher(15));
    store_.attributes_ = std::make_unique<FileAttributeTable>(store_);
    store_.loaded_ = true;
    store_.fileTable_->rebuildIndexes();
    store_.files_->rebuildPatternSet();
    if (store_.file_.journalMismatch())
        store_.header_.reportDamage("the file is shorter than before its last save, which was cut short");
    store_.repairer_->checkStoredChains(store_.walkThumbnailsAtLoad_);
    store_.thumbnailsUnchecked_ = !store_.walkThumbnailsAtLoad_;
    store_.loadingTables_ = false;
    store_.holdWritesIfDamaged();
    return true;
}

bool VolumeStoreSaving::rollbackAndReload(const Blowfish* volumeCipher)
{
    RecursiveLockGuard guard(store_.volumeLock_);
    RecursiveLockGuard fileGuard(store_.fileLock_);
    auto cipher = volumeCipher ? std::make_unique<Blowfish>(*volumeCipher) : nullptr;
    store_.beforeReload();
    unload(false);
    const bool restored = store_.file_.rollback();
    if (!restored || !readHeader(store_.file_, store_.header_)) {
        DebugPrintf("Error, volume %s could not be restored after a failed change\n", store_.path_.c_str());
        return false;
    }
    store_.hasPassword_ = store_.passwords_->HasPassword() ? 1 : 0;
    loadTables(std::move(cipher));
    store_.afterReload();
    return true;
}

void VolumeStoreSaving::unload(bool writeBack)
{
    RecursiveLockGuard guard(store_.volumeLock_);
    // Text tables write themselves back when dropped; a rollback drops them without.
    if (!writeBack)
        store_.file_.holdWrites(true);
    store_.attributes_.reset();
    store_.fileTable_.reset();
    store_.patternSet_.reset();
    store_.categories_.reset();
    store_.adjustments_.reset();
    for (int i = 4; i >= 0; --i)
        store_.texts_[i].reset();
    store_.fiftyChain_.reset();
    store_.aliases_.reset();
    store_.data_.reset();
    store_.collections_.reset();
    store_.entries_.reset();
    store_.keys_.reset();
    store_.keyRing_->dropKeySlots();
    store_.volumeCipher_.reset();
    store_.loaded_ = false;
    if (!writeBack)
        store_.file_.holdWrites(false);
}

bool VolumeStoreSaving::flushAll(bool commit)
{
    RecursiveLockGuard guard(store_.volumeLock_);
    RecursiveLockGuard fileGuard(store_.fileLock_);
    if (!store_.isOpen())
        return false;
    // Failures of earlier writes were told when they happened; this save stands on its own.
    store_.file_.clearErrors();
    // Thumbnails that found no room before go first: their records follow in this save.
    const bool thumbnailsStored = storePendingThumbnails();
    store_.file_.clearErrors();
    bool ok = true;
    if (store_.header_.changed)
        ok = writeHeader(store_.file_, store_.header_) == VolumeHeader::kSize;
    if (store_.loaded_) {
        ok = store_.categories_->writeAll() && ok;
        ok = store_.aliases_->flush() && ok;
        ok = store_.fiftyChain_->flush(store_.file_) && ok;
        ok = store_.fileTable_->flush() && ok;
        ok = store_.keys_->flush() && ok;
        ok = store_.texts_[0]->flush() && ok;
        ok = store_.texts_[1]->flush() && ok;
        ok = store_.data_->flush() && ok;
        ok = store_.entries_->flush() && ok;
        ok = store_.texts_[2]->flush() && ok;
        ok = store_.texts_[3]->flush() && ok;
        ok = store_.texts_[4]->flush() && ok;
        ok = store_.collections_->flush() && ok;
        ok = store_.adjustments_->flush() && ok;
        // Writing may have moved a free list or grown a chain: the header follows.
        if (store_.header_.changed)
            ok = writeHeader(store_.file_, store_.header_) == VolumeHeader::kSize && ok;
    }
    store_.file_.flushWindow();
    ok = ok && !store_.file_.ioError();
    // The save is durable once committed; a change that must be one save commits at its end.
    const bool committing = ok && commit && store_.commitHold_ == 0;
    if (committing)
        ok = store_.file_.commit();
    if (ok)
        store_.header_.clearFull();
    else if (store_.canWrite())
        DebugPrintf("Error, volume %s could not be saved: %s\n", store_.path_.c_str(),
            store_.file_.lastError() != 0 ? std::strerror(store_.file_.lastError()) : "a write failed");
    if (ok && committing) {
        // Saving works again: a later failure is told again, whatever its cause.
        store_.notices_.saveSucceeded();
    }
    return ok && thumbnailsStored;
}
bool VolumeStoreSaving::storePendingThumbnails()
{
    RecursiveLockGuard guard(store_.volumeLock_);
    if (store_.pending_.empty())
        return true;
    if (!store_.loaded_ || !store_.canWrite())
        return false;
    // Each is stored as it was made; one that finds no room yet is kept again.
    std::map<int, VolumeStore::PendingThumbnail> waiting = store_.pending_.takeAll();
    for (auto& [id, kept] : waiting) {
        FileRecord* record = store_.fileTable_->usedRecord(id);
        if (!record)
            continue;
        if (!FileRecordThumbnail(*record).storeThumbnail(store_, kept.info, kept.bytes.data()))
            DebugPrintf("Volume %s: the thumbnail of file %d kept for lack of room is lost\n",
                store_.path_.c_str(), id);
    }
    return store_.pending_.empty();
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
        ok = saver_->flushAll(n < 1 || n == 1);
    changeCounter_ = changeCounter_ == INT32_MAX ? 0 : changeCounter_ + 1;
    return ok;
}

bool VolumeStore::saveAs(const std::string& newPath, std::string& problem)
{
    RecursiveLockGuard guard(volumeLock_);
    RecursiveLockGuard fileGuard(fileLock_);
    problem.clear();
    const std::string name = "\"" + newPath + "\"";
    auto reason = [](int error) {
        return error == EEXIST ? std::string("a file of that name is there")
                               : VolumeStoreNotices::saveFailureReason(error);
    };
    if (!loaded_) {
        problem = "The volume could not be saved as " + name + ": it is not open.";
        return false;
    }
    if (file_.overwritten()) {
        problem = "The volume could not be saved as " + name
            + ": another program wrote over its file, so the volume as it was can no longer be read.";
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
    const bool written = saver_->flushAll(false);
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
    {
        // What was moved in is saved in the new file, which its name leads to.
        const MutexLock moved(movedInLock_);
        movedIn_.clear();
    }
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
        RecursiveLockGuard fileGuard(fileLock_);
        pending_.clear();
        saver_->unload(writing);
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
