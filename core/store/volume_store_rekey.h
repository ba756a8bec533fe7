// VolumeStoreRekey: re-enciphering an open volume when its password is set, changed or removed:
// every table, chain and stored file in one save, and the linked files on disk
// (volume_store_rekey.cpp).
//
// Ownership: a part of VolumeStore, owned by it, living as long as its store; it keeps nothing
// of its own between calls. Of the store's state it is handed only the volume lock with the
// tables it guards, and the file with the file lock; rekeyChain only the file and the file lock.
// Threads: whoever holds the store's volume lock; the steps take it again themselves (it is
// re-entrant), so that the thread rules show inside them.
#pragma once

#include "core/store/volume_store.h"

#include <vector>

namespace quarn {

class VolumeStoreRekey {
public:
    VolumeStoreRekey(VolumeStore& store, RecursiveLock& volumeLock, RecursiveLock& fileLock, VolumeFile& file,
        VolumeTables& tables, VolumeStoreSaving& saving)
        : store_(store)
        , volumeLock_(volumeLock)
        , fileLock_(fileLock)
        , file_(file)
        , tables_(tables)
        , saving_(saving)
    { }
    VolumeStoreRekey(const VolumeStoreRekey&) = delete;
    VolumeStoreRekey& operator=(const VolumeStoreRekey&) = delete;

    // Rewrites a chain of blocks of the volume in place with a new cipher. Takes the file lock.
    static bool rekeyChain(
        RecursiveLock& fileLock, VolumeFile& file, BlockChain* chain, const Blowfish* newCipher);
    // The steps of re-enciphering: every table, chain and stored file of the volume (one save,
    // under a CommitHold), and the linked files on disk (a save each).
    static constexpr int kRekeySteps = 13;
    bool rekeyStructures(bool encrypt, RekeyProgress* progress);
    std::vector<FileRecord*> linkedFiles();
    bool secureLinkedFiles(const std::vector<FileRecord*>& linked, bool secure, RekeyProgress* progress);
    void setRekeyRange(RekeyProgress* progress, int linkedCount);
    bool rekeyStoredData(bool encrypt, RekeyProgress* progress);

private:
    VolumeStore& store_;
    RecursiveLock& volumeLock_;
    RecursiveLock& fileLock_;
    VolumeFile& file_;
    VolumeTables& tables_ GUARDED_BY(volumeLock_);
    VolumeStoreSaving& saving_;
};

} // namespace quarn
