// VolumeStoreSaving: the steps under a volume's load and save: reading every table, the journaled
// save of what changed, the rollback to the last save with a fresh read, dropping the tables, and
// storing the thumbnails that waited for room (volume_store_saving.cpp, beside the store's own
// load, flush and close).
//
// Ownership: a part of VolumeStore, owned by it, living as long as its store; handed the whole
// VolumeState, since a load and a save touch nearly all of it (the tables it makes and drops, the
// header, the file, the load state). It owns what only the load and the save use: the count of
// commit holds, the thumbnails waiting for room and the count of loads.
// Threads: whoever holds the store's volume lock; the steps take it again themselves (it is
// re-entrant), so that the thread rules show inside them (flushAll takes it itself).
#pragma once

#include "core/store/volume_store.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace quarn {

class VolumeStoreSaving {
public:
    VolumeStoreSaving(VolumeStore& store, VolumeState& state, VolumeHooks& hooks)
        : store_(store)
        , state_(state)
        , hooks_(hooks)
    { }
    VolumeStoreSaving(const VolumeStoreSaving&) = delete;
    VolumeStoreSaving& operator=(const VolumeStoreSaving&) = delete;

    // Stores the thumbnails kept for lack of room; false when some are still waiting.
    bool storePendingThumbnails();
    // Drops every table; with writeBack they write what changed as they go.
    void unload(bool writeBack = true);
    // Writes what changed; with commit the writes are made one durable save.
    bool flushAll(bool commit = true);
    // Reads every table with the given volume cipher (none for a volume without a password).
    bool loadTables(std::unique_ptr<Blowfish> volumeCipher);
    // Undoes every change since the last save on disk and reads the volume again.
    bool rollbackAndReload(const Blowfish* volumeCipher);
    // Holds every write back when the load found damage (until a repair).
    void holdWritesIfDamaged();

    // The thumbnails waiting for room (VolumeStore::pendingThumbnails()). The caller holds the
    // volume lock (asserted) as long as it uses the reference.
    VolumeStorePendingThumbnails& pendingThumbnails();
    // How many times the tables were loaded (VolumeStore::loadCount()). Any thread.
    uint32_t loadCount() const { return loads_.load(std::memory_order_acquire); }

private:
    friend class CommitHold;
    // While above 0, flushes write but do not commit. Taken and given back by CommitHold, with
    // the volume lock held (asserted).
    void holdCommits();
    void releaseCommits();

    VolumeStore& store_;
    VolumeState& state_;
    VolumeHooks& hooks_;
    int commitHold_ GUARDED_BY(state_.volumeLock) = 0;
    VolumeStorePendingThumbnails pending_ GUARDED_BY(state_.volumeLock);
    // Counted at the end of every load; read without the lock by whoever has the walk of the
    // chains done (a load after the first leaves them unwalked again).
    std::atomic<uint32_t> loads_ { 0 };
};

// Flushes write but do not commit while one of these lives: a change that must be one save.
// Made and ended with the volume lock held (asserted).
class CommitHold {
public:
    explicit CommitHold(VolumeStoreSaving& saving)
        : saving_(saving)
    {
        saving_.holdCommits();
    }
    ~CommitHold() { saving_.releaseCommits(); }
    CommitHold(const CommitHold&) = delete;
    CommitHold& operator=(const CommitHold&) = delete;

private:
    VolumeStoreSaving& saving_;
};

} // namespace quarn
