// VolumeStoreOpening: how a store opens the file at its path or creates a new volume there, and
// the verdict of the open (volume_store_open.cpp).
//
// Ownership: a part of VolumeStore, owned by it, living as long as its store; it keeps the errno
// of an open that failed. It is handed the whole VolumeState, since the open sets most of it:
// the file, the header and its published values, the verdict, the places, the password group
// and the flush group's change counter.
// Threads: the store's constructor, with the volume lock held (each entry asserts it, and
// clang's -Wthread-safety proves its callers hold it).
#pragma once

#include "core/store/volume_store.h"

#include <cstdint>

namespace quarn {

class VolumeStoreOpening {
public:
    VolumeStoreOpening(VolumeStore& store, VolumeState& state)
        : store_(store)
        , state_(state)
    { }
    VolumeStoreOpening(const VolumeStoreOpening&) = delete;
    VolumeStoreOpening& operator=(const VolumeStoreOpening&) = delete;

    void openOrCreate(uint32_t flags) REQUIRES(state_.volumeLock);
    // Makes a new volume at the path (which is missing, or an empty file when replaceEmpty):
    // written whole and synced beside it, then given the path. False with openErrno() set.
    bool makeNewVolumeFile(bool replaceEmpty) REQUIRES(state_.volumeLock);
    // Why the file could not be opened or made (an errno), 0 when it was or nothing says.
    int openErrno() const { return openErrno_; }

private:
    VolumeStore& store_;
    VolumeState& state_;
    int openErrno_ = 0;
};

} // namespace quarn
