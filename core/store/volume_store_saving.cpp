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
    RecursiveLockGuard guard(state_.volumeLock);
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
    RecursiveLockGuard guard(state_.volumeLock);
    RecursiveLockGuard fileGuard(state_.fileLock);
    if (state_.loaded()) {
        flushAll();
        unload();
    }
    store_.keys().setVolumeCipher(std::move(volumeCipher));
    // What the load finds is the open's damage, asked about by whoever opens the volume.
    state_.setLoadingTables(true);
    using H = VolumeHeader;
    state_.tables.keys = std::make_unique<KeyTable>(state_.file, state_.header,
        state_.header.firstBlock(H::kKeyDirectorySlot), store_.keys().volumeCipher(), &state_.volumeLock);
    store_.keys().loadKeySlots();

    state_.tables.entries = std::make_unique<FileEntryTable>(state_.file, state_.header,
        state_.header.firstBlock(H::kEntryDirectorySlot), store_.keys().slotCipher(6), &state_.volumeLock);
    state_.tables.collections = std::make_unique<CollectionTable>(state_.file, state_.header,
        state_.header.firstBlock(H::kCollectionDirectorySlot), store_.keys().slotCipher(14),
        &state_.volumeLock);
    state_.tables.data = std::make_unique<DataTable>(state_.file, state_.header,
        state_.header.firstBlock(H::kDataDirectorySlot), store_.keys().slotCipher(5), &state_.volumeLock);

    auto readChain = [this](BlockKind kind, uint32_t slot, const Blowfish* cipher, const char* what) REQUIRES(
                         state_.volumeLock) {
        auto chain = std::make_unique<BlockChain>(kind, cipher);
        const BlockChain::ReadStatus status = chain->read(state_.file, state_.header.firstBlock(slot));
        if (status != BlockChain::ReadStatus::Ok)
            state_.header.reportDamage(std::string(what) + ": " + chainStatusText(status));
        return chain;
    };
    state_.tables.aliases = std::make_unique<CategoryAliasTable>(
        state_.file, state_.header, store_.keys().slotCipher(9), &state_.volumeLock);
    state_.tables.aliases->load(state_.header.firstBlock(H::kAliasSlot));
    state_.tables.fiftyChain = readChain(
        BlockKind::FiftyEntryBlock, H::kFiftyEntrySlot, store_.keys().slotCipher(12), "50-entry blocks");

    state_.tables.texts[0] = std::make_unique<TextTable>(state_.file, state_.header,
        state_.header.firstBlock(H::kText1DirectorySlot), store_.keys().slotCipher(7), 0, &state_.volumeLock);
    state_.tables.texts[1] = std::make_unique<TextTable>(state_.file, state_.header,
        state_.header.firstBlock(H::kText2DirectorySlot), store_.keys().slotCipher(8), 3, &state_.volumeLock);
    state_.tables.texts[2] = std::make_unique<TextTable>(state_.file, state_.header,
        state_.header.firstBlock(H::kText3DirectorySlot), store_.keys().slotCipher(10), 0,
        &state_.volumeLock);
    state_.tables.texts[3] = std::make_unique<TextTable>(state_.file, state_.header,
        state_.header.firstBlock(H::kText4DirectorySlot), store_.keys().slotCipher(10), 5,
        &state_.volumeLock);
    state_.tables.texts[4] = std::make_unique<TextTable>(state_.file, state_.header,
        state_.header.firstBlock(H::kText5DirectorySlot), store_.keys().slotCipher(11), 0,
        &state_.volumeLock);
    // Shared texts are looked up on every add: keep them hashed.
    state_.tables.texts[1]->setIndexed(true);
    state_.tables.texts[3]->setIndexed(true);
    state_.tables.adjustments = std::make_unique<AdjustmentTable>(state_.file, state_.header,
        state_.header.firstBlock(H::kAdjustmentDirectorySlot), store_.keys().slotCipher(13),
        &state_.volumeLock);

    state_.tables.categories = std::make_unique<CategoryTable>(
        state_.file, state_.header, store_.keys().slotCipher(9), &state_.volumeLock);
    state_.tables.categories->load(state_.header.firstBlock(H::kCategorySlot));

    state_.tables.fileTable = std::make_unique<FileTable>(
        store_, state_.header.firstBlock(H::kFileRecordSlot), store_.keys().slotCipher(15));
    state_.tables.attributes = std::make_unique<FileAttributeTable>(store_);
    state_.setLoaded(true);
    state_.tables.fileTable->rebuildIndexes();
    store_.files().rebuildPatternSet();
    if (state_.file.journalMismatch())
        state_.header.reportDamage("the file is shorter than before its last save, which was cut short");
    store_.repairs().checkStoredChains(state_.chainChecks.walkThumbnailsAtLoad);
    // A first category block of zeros reads as an empty table: the categories are gone, the
    // program's own with the user's, and nothing else tells. Only a volume made and never saved
    // since may hold such a block (and then holds no file and is as long as a new volume).
    if (state_.tables.categories->firstBlockReadBlank()
        && (state_.file.size() != kNewVolumeSize || state_.tables.fileTable->fileCount() > 0))
        state_.tables.categories->reportFirstBlockLost();
    state_.chainChecks.thumbnailsUnchecked = !state_.chainChecks.walkThumbnailsAtLoad;
    state_.chainChecks.dataChainsUnchecked = !state_.chainChecks.walkThumbnailsAtLoad;
    state_.places.holdFreeLists(state_.chainChecks.dataChainsUnchecked);
    loads_.fetch_add(1, std::memory_order_release);
    state_.setLoadingTables(false);
    holdWritesIfDamaged();
    return true;
}

bool VolumeStoreSaving::rollbackAndReload(const Blowfish* volumeCipher)
{
    RecursiveLockGuard guard(state_.volumeLock);
    RecursiveLockGuard fileGuard(state_.fileLock);
    auto cipher = volumeCipher ? std::make_unique<Blowfish>(*volumeCipher) : nullptr;
    hooks_.beforeReload();
    unload(false);
    const bool restored = state_.file.rollback();
    const bool reread = restored && readHeader(state_.file, state_.header);
    state_.publishHeader();
    if (!reread) {
        DebugPrintf("Error, volume %s could not be restored after a failed change\n", state_.path().c_str());
        return false;
    }
    state_.passwordMarks.hasPassword = store_.password().HasPassword() ? 1 : 0;
    loadTables(std::move(cipher));
    hooks_.afterReload();
    return true;
}

void VolumeStoreSaving::unload(bool writeBack)
{
    RecursiveLockGuard guard(state_.volumeLock);
    // The places of the tables go with them (the allocator reads them under the file lock).
    RecursiveLockGuard fileGuard(state_.fileLock);
    // Text tables write themselves back when dropped; a rollback drops them without.
    if (!writeBack)
        state_.file.holdWrites(true);
    state_.tables.attributes.reset();
    state_.tables.fileTable.reset();
    state_.tables.patternSet.reset();
    state_.tables.categories.reset();
    state_.tables.adjustments.reset();
    for (int i = 4; i >= 0; --i)
        state_.tables.texts[i].reset();
    state_.tables.fiftyChain.reset();
    state_.tables.aliases.reset();
    state_.tables.data.reset();
    state_.tables.collections.reset();
    state_.tables.entries.reset();
    state_.tables.keys.reset();
    store_.keys().dropKeySlots();
    store_.keys().setVolumeCipher(nullptr);
    state_.places.clear();
    state_.setLoaded(false);
    if (!writeBack)
        state_.file.holdWrites(false);
}

bool VolumeStoreSaving::flushAll(bool commit)
{
    RecursiveLockGuard guard(state_.volumeLock);
    RecursiveLockGuard fileGuard(state_.fileLock);
    if (!store_.isOpen())
        return false;
    // Failures of earlier writes were told when they happened; this save stands on its own.
    state_.file.clearErrors();
    // Thumbnails that found no room before go first: their records follow in this save.
    const bool thumbnailsStored = storePendingThumbnails();
    state_.file.clearErrors();
    bool ok = true;
    if (state_.header.changed)
        ok = writeHeader(state_.file, state_.header) == VolumeHeader::kSize;
    if (state_.loaded()) {
        ok = state_.tables.categories->writeAll() && ok;
        ok = state_.tables.aliases->flush() && ok;
        ok = state_.tables.fiftyChain->flush(state_.file) && ok;
        ok = state_.tables.fileTable->flush() && ok;
        ok = state_.tables.keys->flush() && ok;
        ok = state_.tables.texts[0]->flush() && ok;
        ok = state_.tables.texts[1]->flush() && ok;
        ok = state_.tables.data->flush() && ok;
        ok = state_.tables.entries->flush() && ok;
        ok = state_.tables.texts[2]->flush() && ok;
        ok = state_.tables.texts[3]->flush() && ok;
        ok = state_.tables.texts[4]->flush() && ok;
        ok = state_.tables.collections->flush() && ok;
        ok = state_.tables.adjustments->flush() && ok;
        // Writing may have moved a free list or grown a chain: the header follows.
        if (state_.header.changed)
            ok = writeHeader(state_.file, state_.header) == VolumeHeader::kSize && ok;
    }
    state_.file.flushWindow();
    ok = ok && !state_.file.ioError();
    // The save is durable once committed; a change that must be one save commits at its end.
    const bool committing = ok && commit && commitHold_ == 0;
    if (committing)
        ok = state_.file.commit();
    if (ok)
        state_.header.clearFull();
    else if (store_.canWrite())
        DebugPrintf("Error, volume %s could not be saved: %s\n", state_.path().c_str(),
            state_.file.lastError() != 0 ? std::strerror(state_.file.lastError()) : "a write failed");
    if (ok && committing) {
        // Saving works again: a later failure is told again, whatever its cause.
        state_.notices.saveSucceeded();
    }
    return ok && thumbnailsStored;
}
void VolumeStoreSaving::holdCommits()
{
    state_.volumeLock.AssertHeld();
    ++commitHold_;
}

void VolumeStoreSaving::releaseCommits()
{
    state_.volumeLock.AssertHeld();
    --commitHold_;
}

VolumeStorePendingThumbnails& VolumeStoreSaving::pendingThumbnails()
{
    state_.volumeLock.AssertHeld();
    return pending_;
}

VolumeStorePendingThumbnails& VolumeStore::pendingThumbnails()
{
    state_.volumeLock.AssertHeld();
    return saver_->pendingThumbnails();
}

uint32_t VolumeStore::loadCount() const
{
    return saver_->loadCount();
}

bool VolumeStoreSaving::storePendingThumbnails()
{
    RecursiveLockGuard guard(state_.volumeLock);
    if (pending_.empty())
        return true;
    if (!state_.loaded() || !store_.canWrite())
        return false;
    // Each is stored as it was made; one that finds no room yet is kept again.
    std::map<int, VolumeStore::PendingThumbnail> waiting = pending_.takeAll();
    for (auto& [id, kept] : waiting) {
        FileRecord* record = state_.tables.fileTable->usedRecord(id);
        if (!record)
            continue;
        if (!FileRecordThumbnail(*record).storeThumbnail(store_, kept.info, kept.bytes.data()))
            DebugPrintf("Volume %s: the thumbnail of file %d kept for lack of room is lost\n",
                state_.path().c_str(), id);
    }
    return pending_.empty();
}
bool VolumeStore::flush(int n)
{
    RecursiveLockGuard guard(state_.volumeLock);
    if (state_.flushing.suspend)
        return true;
    bool ok = true;
    // A periodic flush (the loading of pictures) writes, but leaves the save open: what it
    // writes (stored thumbnails, picture sizes) is made durable by the next full flush.
    if (n < 1 || state_.flushing.changeCounter % n == 0)
        ok = saver_->flushAll(n < 1 || n == 1);
    state_.flushing.changeCounter
        = state_.flushing.changeCounter == INT32_MAX ? 0 : state_.flushing.changeCounter + 1;
    return ok;
}

bool VolumeStore::saveAs(const std::string& newPath, std::string& problem)
{
    RecursiveLockGuard guard(state_.volumeLock);
    RecursiveLockGuard fileGuard(state_.fileLock);
    problem.clear();
    const std::string name = "\"" + newPath + "\"";
    auto reason = [](int error) {
        return error == EEXIST ? std::string("a file of that name is there")
                               : VolumeStoreNotices::saveFailureReason(error);
    };
    if (!state_.loaded()) {
        problem = "The volume could not be saved as " + name + ": it is not open.";
        return false;
    }
    if (state_.file.overwritten()) {
        problem = "The volume could not be saved as " + name
            + ": another program wrote over its file, so the volume as it was can no longer be read.";
        return false;
    }
    int error = 0;
    if (!state_.file.beginMove(newPath, error)) {
        problem = "The volume could not be saved as " + name + ": " + reason(error) + ".";
        return false;
    }
    // From here on the store works in the new file: what it keeps in memory goes there too.
    const std::string oldPath = state_.path();
    state_.setPath(newPath);
    const bool written = saver_->flushAll(false);
    if (!written || !state_.file.finishMove(error)) {
        const int why = !written && state_.file.lastError() != 0 ? state_.file.lastError() : error;
        problem = "The volume could not be saved as " + name + ": " + reason(why)
            + ". Its changes are still kept in memory.";
        DebugPrintf("Volume %s: saving it as %s failed\n", oldPath.c_str(), newPath.c_str());
        return false;
    }
    DebugPrintf("Volume %s: saved as %s\n", oldPath.c_str(), newPath.c_str());
    state_.notices.setReplacedTold(false);
    state_.notices.saveSucceeded();
    {
        // What was moved in is saved in the new file, which its name leads to.
        const MutexLock moved(movedInLock_);
        movedIn_.clear();
    }
    return flush(-1);
}

bool VolumeStore::close()
{
    RecursiveLockGuard guard(state_.volumeLock);
    if (!isOpen())
        return true;
    // A volume that cannot be written is left exactly as it was found.
    const bool writing = canWrite();
    bool ok = writing ? flush(-1) : true;
    {
        RecursiveLockGuard fileGuard(state_.fileLock);
        saver_->pendingThumbnails().clear();
        saver_->unload(writing);
        if (writing && !state_.flushing.suspend) {
            if (state_.header.changed)
                ok = writeHeader(state_.file, state_.header) == VolumeHeader::kSize && ok;
            ok = state_.file.commit() && ok;
        }
        state_.file.close();
    }
    state_.status = VolumeCheck::NotVolume;
    return ok;
}

} // namespace quarn
