// VolumeStoreSaving: the steps under a volume's load and save: reading every table, the journaled
// save of what changed, the rollback to the last save with a fresh read, dropping the tables, and
// storing the thumbnails that waited for room (volume_store_saving.cpp, beside the store's own
// load, flush and close).
//
// Ownership: a part of VolumeStore, owned by it, living as long as its store; the tables it reads
// belong to the store.
// Threads: whoever holds the store's volume lock; the steps take it again themselves (it is
// re-entrant), so that the thread rules show inside them (flushAll takes it itself).
#pragma once

#include "core/store/volume_store.h"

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

private:
    VolumeStore& store_;
    VolumeState& state_;
    VolumeHooks& hooks_;
};

} // namespace quarn
