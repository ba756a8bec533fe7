// VolumeStoreFlags: the state bytes of an open volume's store: the tree-changed byte that tells
// the category pane to rebuild, the busy byte that holds it back, the suspend byte that stops
// flushes, the open option and the change counter that flushes count with (volume_store.cpp).
//
// Ownership: a part of VolumeStore, owned by it and handed out by VolumeStore::flags(); it lives
// as long as its store. It owns the tree-changed and busy bytes and the open option; it is handed
// only the volume lock and the flush group (VolumeFlushState: the suspend byte it writes and the
// change counter it reads), which the store's flushes share.
// Threads: whoever may use the store; setSuspended and changeCounter take the volume lock.
#pragma once

#include "core/store/volume_store.h"

#include <cstdint>

namespace quarn {

class VolumeStoreFlags {
public:
    VolumeStoreFlags(RecursiveLock& volumeLock, VolumeFlushState& flushing)
        : volumeLock_(volumeLock)
        , flushing_(flushing)
    { }
    VolumeStoreFlags(const VolumeStoreFlags&) = delete;
    VolumeStoreFlags& operator=(const VolumeStoreFlags&) = delete;

    // The tree-changed byte, cleared by the call; 0 (kept) while the store is busy.
    int takeTreeChanged();
    int setTreeChanged(int b);
    // Sets the busy byte and returns its old value.
    int exchangeFlag(int b);
    // Flushes do nothing (and do not count) while suspended. Takes the volume lock.
    void setSuspended(bool on);
    void setOpenOption(int kind, uint32_t value);
    uint32_t openOption() const { return openOption_; }
    // Takes the volume lock.
    int32_t changeCounter() const;

private:
    RecursiveLock& volumeLock_;
    VolumeFlushState& flushing_ GUARDED_BY(volumeLock_);
    uint8_t treeChanged_ = 0;
    uint8_t busy_ = 0;
    uint32_t openOption_ = 0;
};

} // namespace quarn
