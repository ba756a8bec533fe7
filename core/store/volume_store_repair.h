// VolumeStoreRepair: the open's check of the chains the load does not read, and the repair that
// cuts broken chains at their last good block and lets a damaged volume be written again
// (volume_store_repair.cpp).
//
// Ownership: a part of VolumeStore, owned by it and handed out by VolumeStore::repairs(); it
// lives as long as its store and keeps the report of the last repair. It is handed the whole
// VolumeState, since a repair reads and writes nearly all of it: the file and both locks, the
// header, the tables and their places, the load state, the notices, the chain-check group and
// the password group's fieldBroken.
// Threads: whoever holds the store's volume lock; the steps take it again themselves (it is
// re-entrant), so that the thread rules show inside them (repair takes it itself).
#pragma once

#include "core/store/volume_mender.h"
#include "core/store/volume_store.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace quarn {

class VolumeStoreRepair {
public:
    VolumeStoreRepair(VolumeStore& store, VolumeState& state, VolumeStoreSaving& saving, VolumeHooks& hooks)
        : store_(store)
        , state_(state)
        , saving_(saving)
        , hooks_(hooks)
    { }
    VolumeStoreRepair(const VolumeStoreRepair&) = delete;
    VolumeStoreRepair& operator=(const VolumeStoreRepair&) = delete;

    // Lets a volume that opened damaged be written again (see VolumeMender for what is kept):
    // broken chains are cut at their last good block, first blocks the header lost are found
    // where every new volume has them, every file whose record, path, links and data read whole
    // is kept, the rest is dropped, and the free lists are cut before anything that is kept; all
    // of it one save, read again afterwards as the next open reads it (and mended again while
    // that still finds damage, a few rounds at most). True when the volume is whole and saved;
    // false (nothing changed, the volume as it was) for a read-only or unloaded volume, or when
    // it could not be made whole or saved; failureReason() then says why. Stored data whose
    // records were lost is looked for in the whole file (see VolumeMender). `progress` is told of
    // each stage; when it answers false the repair stops as it would on a failure (cancelled()
    // then is true).
    bool repair(const RepairProgress& progress = {});
    // The last repair was stopped by its progress.
    bool cancelled() const { return cancelled_; }
    // Loads a store not loaded yet whose file is a copy of `other`'s (loaded) with `other`'s
    // volume key: a protected volume's copy opens without its pass phrase being asked again. False
    // when the two do not share a password field, or the load failed.
    bool loadWithKeysOf(VolumeStore& other);
    // Loads a store not loaded yet with a volume key kept from a store of the same volume (none
    // for a volume without a password). False when the load failed.
    bool loadWithVolumeKey(const Blowfish* key);
    // Damage found by another store open on the same bytes (a reader that met it after the
    // open), so that a repair of this one mends it too.
    void noteDamage(const std::string& what);
    // What the last repair kept and lost, by file name (empty before a repair, or after one that
    // failed).
    const VolumeRepairReport& repairReport() const { return report_; }
    // Why the last repair failed, in words that follow "could not be repaired: " ("the disk is
    // full"); empty after one that succeeded.
    const std::string& failureReason() const { return failure_; }

    // The walk of the stored thumbnails' chains that a load opened with
    // VolumeStore::kCheckThumbnailsLater left: the records a few thousand at a time, each step
    // under the volume lock (held for a few milliseconds, so a window waiting for it hardly
    // notices), on the calling thread, until every chain is walked or `stop` answers true
    // between steps. A chain cut short is damage found while the volume is open: it is told,
    // and nothing more is written. True once every chain was walked (at once when none is left
    // to walk).
    bool checkThumbnailChains(const std::function<bool()>& stop = {});
    // The records one step of checkThumbnailChains takes.
    static constexpr int kChainCheckPages = 10;
    // The walk of the stored files' chains that a load opened with
    // VolumeStore::kCheckThumbnailsLater left: a few thousand blocks a step, each step under the
    // volume lock and the file lock, on the calling thread, until every chain is walked or `stop`
    // answers true between steps; then the free lists, and every block held against every other.
    // A chain found not whole is damage found while the volume is open: it is told, and nothing
    // more is written. Until the walk ends, new blocks are taken at the end of the file, never
    // from a free list. True once every chain was walked.
    bool checkDataChains(const std::function<bool()>& stop = {});
    // The blocks one step of checkDataChains walks (at least one record's chain a step).
    static constexpr uint32_t kChainCheckBlocks = 16384;
    // The thumbnail chains that start last in the file, walked at the open (checkTailThumbnails).
    static constexpr int kTailChains = 64;
    // The rounds of mending a repair makes at most while its read-back still finds damage.
    static constexpr int kRepairRounds = 3;

private:
    // The steps of the open and of the repair, over the tables themselves: the store's load
    // (VolumeStoreSaving) checks the chains with them, the mender (VolumeMender) walks the paged
    // tables; nothing outside the store reaches them.
    friend class VolumeStoreSaving;
    friend class VolumeMender;

    // The open's check of what the header and the chains promise, within what the open reads:
    // directories and their first pages, stored data and its owners, stored thumbnails (unless
    // `thumbnails` is false: see checkThumbnailChains), the file records' paths, links and
    // categories, the header's keys and free lists. Damage is reported on the header.
    void checkStoredChains(bool thumbnails = true);
    void checkHeaderPromises();
    // `thumbnailBlocks`, when given, gains the place of every stored thumbnail's first block that
    // lies inside the file (offset and bytes), in the records' order, for VolumePlaceCheck.
    // `ownedSizes`, when given, holds (owner id, size) of every stored data of one reference,
    // sorted: a file's size is held against the length of the stored data it owns alone.
    void checkFileRecords(bool thumbnails = true,
        std::vector<std::pair<uint32_t, uint32_t>>* thumbnailBlocks = nullptr,
        const std::vector<std::pair<int32_t, uint32_t>>* ownedSizes = nullptr);
    // A file record whose size is not the length of its own stored data: one of the two was hit
    // (the stored length reads as a file one or more bytes off, in the same number of blocks
    // when only a low bit went). Looked at only when none of the data the file owns has the
    // record's size, so a volume whose sizes agree reads no links for it.
    void checkStoredLength(
        FileRecord& record, const std::vector<std::pair<int32_t, uint32_t>>& ownedSizes, int& mismatched);
    // A file cut short loses what was written last, and thumbnails are written after the data
    // they show: when the whole walk is left for later, the chains of the thumbnails that start
    // last in the file (kTailChains of them) are walked at the open, so that a cut is found there.
    void checkTailThumbnails();
    // The open's walk of the stored files' chains of data blocks (data_chain_check.h): every
    // chain, held against each other, the tables and the free lists, when `all`; otherwise only
    // the kTailChains chains that end last in the file (a file cut or zeroed at its tail loses
    // them) and the first and last blocks of every record held against every other's (a stale
    // record naming another file's data), the rest left to checkDataChains.
    void checkDataChainsAtOpen(bool all);
    // Whether the file a data record names as its owner is in the file table.
    bool dataOwnerHolds(const DataRecord& data);
    // The paged tables with the header slots of their first page and first directory block.
    struct PagedSlots {
        PagedTable* table;
        uint32_t pageSlot;
        uint32_t directorySlot;
    };
    std::vector<PagedSlots> pagedTables();
    // Reads every table again from the file (after the repair wrote, or found a first block).
    bool reloadTables();
    // After a repair's writes: the header names the first block of every chain and directory.
    void syncFirstBlocks();
    // How many files the path table holds texts for (every file has one); -1 when the table was
    // found damaged.
    int countPathTexts();

    VolumeStore& store_;
    VolumeState& state_;
    VolumeStoreSaving& saving_;
    VolumeHooks& hooks_;
    VolumeRepairReport report_;
    std::string failure_;
    bool cancelled_ = false;
};

} // namespace quarn
