// VolumeStoreRepair: the open's check of the chains the load does not read, and the repair that
// cuts broken chains at their last good block and lets a damaged volume be written again
// (volume_store_repair.cpp).
//
// Ownership: a part of VolumeStore, owned by it and handed out by VolumeStore::repairs(); it
// lives as long as its store and keeps the report of the last repair.
// Threads: whoever holds the store's volume lock; the steps take it again themselves (it is
// re-entrant), so that the thread rules show inside them (repair takes it itself).
#pragma once

#include "core/store/volume_mender.h"
#include "core/store/volume_store.h"

#include <vector>

namespace quarn {

class VolumeStoreRepair {
public:
    explicit VolumeStoreRepair(VolumeStore& store)
        : store_(store)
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
    // it could not be made whole or saved.
    bool repair();
    // What the last repair kept and lost, by file name (empty before a repair, or after one that
    // failed).
    const VolumeRepairReport& repairReport() const { return report_; }
    // Keeps a copy of the volume file as it is on disk beside it ("<name> (damaged copy).vol",
    // numbered when that exists), written whole and synced before it takes its name. False (the
    // errno in `error`) when it could not be made; `copyPath` names the copy otherwise.
    bool keepDamagedCopy(std::string& copyPath, int& error);

    // The open's check of what the header and the chains promise, within what the open reads:
    // directories and their first pages, stored data and its owners, stored thumbnails, the
    // file records' paths, links and categories, the header's keys and free lists. Damage is
    // reported on the header.
    void checkStoredChains();
    void checkHeaderPromises();
    void checkFileRecords();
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
    static constexpr int kRepairRounds = 3;

private:
    VolumeStore& store_;
    VolumeRepairReport report_;
};

} // namespace quarn
