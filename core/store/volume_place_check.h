// VolumePlaceCheck: the open's check of where a volume's structures lie. Every block a table
// keeps (the header, the chained blocks, every page a directory names) must lie apart from every
// other, from the stored files' blocks the open knows (the first and last block of every stored
// file, the first block of every stored thumbnail), and from the blocks the free lists hand out
// next. A free list's head and its first link are read (ten words at most): a free list bent
// into a table, into a stored file or into another free list would have the next add written
// over what it meets, so it is damage, found here, before anything is written.
//
// The places of the tables stay in the store's StructurePlaces while the tables are loaded, and
// the allocator refuses every block of a free list that meets one of them (data_blocks.h), so a
// link further down a list that was bent into a table is found when it is reached, never written
// into. What is not read at the open is not held: a free list bent into the middle of a stored
// file's chain (a block that is neither its first nor its last) looks like a free block.
//
// Cost: no pass over the stored files' blocks. The places of the tables are sorted once; each
// known block of a stored file is one search among them and a comparison with the few free
// blocks read.
//
// Ownership and threads: a check is handed, and refers to, only the store's two locks, its file,
// the header and the tables (guarded by the volume lock), the places of the tables (guarded by the
// file lock, which it fills) and where to report damage (the header's report); used once per
// load, with the volume lock and the file lock held.
#pragma once

#include "core/store/volume_state.h"
#include "core/threads/thread_annotations.h"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace quarn {

class PagedTable;

class VolumePlaceCheck {
public:
    // Tells a place shared (the header's damage report).
    using Report = std::function<void(const std::string& what)>;

    VolumePlaceCheck(RecursiveLock& volumeLock, RecursiveLock& fileLock, VolumeFile& file,
        VolumeHeader& header, VolumeTables& tables, StructurePlaces& places, Report report)
        : volumeLock_(volumeLock)
        , fileLock_(fileLock)
        , file_(file)
        , header_(header)
        , tables_(tables)
        , places_(places)
        , report_(std::move(report))
    { }

    // Makes the StructurePlaces from the loaded tables (`tables`: the paged ones; the chained
    // ones are those of the tables handed) and reports every place shared. `stored`:
    // offset and bytes of the known blocks of the stored files and thumbnails that lie inside
    // the file.
    void run(
        const std::vector<PagedTable*>& tables, const std::vector<std::pair<uint32_t, uint32_t>>& stored);

private:
    struct FreeBlock {
        uint32_t at;
        uint32_t bytes;
        int sizeClass;
        bool head; // the list's head (else the block its head links to)
    };

    void gather(const std::vector<PagedTable*>& tables) REQUIRES(volumeLock_, fileLock_);
    // The heads of the free lists and the blocks they link to, those inside the file.
    std::vector<FreeBlock> freeBlocks() REQUIRES(volumeLock_);
    void report(const FreeBlock& free, const std::string& what);

    RecursiveLock& volumeLock_;
    RecursiveLock& fileLock_;
    VolumeFile& file_;
    VolumeHeader& header_ GUARDED_BY(volumeLock_);
    VolumeTables& tables_ GUARDED_BY(volumeLock_);
    StructurePlaces& places_ GUARDED_BY(fileLock_);
    Report report_;
};

} // namespace quarn
