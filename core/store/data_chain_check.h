// DataChainCheck: the walk of the stored files' chains of data blocks. Each stored data record
// in use promises a chain: as many blocks of its size class as its size needs, the first linking
// back to nothing, each later one linking back to the one before, the last its record's last
// block with no block after it. The walk reads the two link words of every block (one 8-byte read
// a block) and holds every chain against
//   - its own record: a chain that ends before its recorded size (a link of zeros, a block
//     outside the file), that does not link back, that loops, or that does not end where its
//     record says is not whole;
//   - every other chain walked: a block two records reach (a stale record naming blocks amid
//     another file's data, a bent link) would have one file read another's bytes;
//   - the places of the tables (StructurePlaces): a chain that runs into a page or a directory;
//   - the free lists (walkFreeLists, after the chains): a chain that runs into a free block
//     would be written over by the next add.
// The first problem of each kind is told through `report` (the volume header's damage report),
// in words that name the stored data.
//
// Bytes changed inside a block's data area cannot be found: the format keeps no check of a
// file's bytes, only its links.
//
// Cost: every block of every stored file is touched (one small read each), which for a large
// volume is as much as reading the whole file. The open does it at once only where it was asked
// to walk every chain; otherwise the open walks the chains that end last in the file (where a
// file cut or zeroed at its tail loses blocks) and leaves the rest to a walk in the background
// (VolumeStoreRepair::checkDataChains).
//
// Ownership and threads: a check is handed the store's two locks, its file and the places of its
// tables (guarded by the file lock), and refers to them; the caller holds the store's file lock
// around every call (and the volume lock, so that no record changes while a step reads it), which
// the constructor and each step assert. A check has no lock of its own: it is used by one thread
// at a time, under those locks.
#pragma once

#include "core/store/volume_records.h"
#include "core/threads/recursive_lock.h"
#include "core/threads/thread_annotations.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

class StructurePlaces;
class VolumeFile;

class DataChainCheck {
public:
    using Report = std::function<void(const std::string& what)>;
    // The data record at an index as it is now, none when it is no longer in use.
    using CurrentRecord = std::function<std::optional<DataRecord>(int index)>;

    // Over the store's file and the places of its tables.
    DataChainCheck(RecursiveLock& volumeLock, RecursiveLock& fileLock, VolumeFile& file,
        const StructurePlaces& places, Report report);

    // Walks the chain of the data record at `index` and keeps its blocks for `finish`; false (told
    // through the report) when it is not whole on its own or runs into a table's place.
    bool walk(int index, const DataRecord& record);
    // Walks the free list of every size class from its head (`heads`: the header's five) and
    // keeps its blocks for `finish`. A list that leaves the file or loops ends there (the open's
    // other checks tell that).
    void walkFreeLists(const uint32_t (&heads)[5]);
    // Holds every block kept against every other: a block two chains reach, or a chain's block a
    // free list reaches, is told (once). `current`, when given, re-reads the records met (a walk
    // in steps, whose records may have changed between them): a meeting is told only when both
    // records, walked again as they are now, still meet. False when something was told.
    bool finish(const CurrentRecord& current = {});

    bool told() const { return told_; }

private:
    struct Block {
        uint32_t from;
        uint32_t to;
        int32_t owner; // the data record's index, or -c for a free block of size class c
    };
    // Walks the chain, adding each block to `out`; the reason it is not whole, else empty.
    std::string follow(const DataRecord& record, int32_t owner, std::vector<Block>& out) REQUIRES(fileLock_);
    // Whether two owners' blocks (walked again now) still meet.
    bool stillMeet(int32_t a, int32_t b, const CurrentRecord& current) REQUIRES(fileLock_);
    std::string ownerName(int32_t owner) const;
    void tell(const std::string& what);
    // The rule of every step: both of the store's locks are held.
    void holdsLocks() const ASSERT_CAPABILITY(volumeLock_) ASSERT_CAPABILITY(fileLock_);

    RecursiveLock& volumeLock_;
    RecursiveLock& fileLock_;
    VolumeFile& file_;
    const StructurePlaces& places_ GUARDED_BY(fileLock_);
    Report report_;
    std::vector<Block> blocks_;
    std::vector<Block> freeBlocks_;
    bool told_ = false;
};

} // namespace quarn
