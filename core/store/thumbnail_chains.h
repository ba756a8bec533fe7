// The open's walk of the stored thumbnails' block chains: whether each chain is whole (every
// block inside the file, the first block's back link 0, no block linking to itself), read one
// link word a block.
//
// On a large volume this walk is the open's longest step: the words are few, but every block's
// page is pulled in, which is as much as reading the whole file. When the file's bytes are all
// on disk (VolumeFile::storedOnDisk) the chains are walked on several short-lived threads at
// once, each with a read-ahead of its own; they are joined before wholeThumbnailChains returns.
//
// Ownership: nothing is kept; the file and the records are the caller's. wholeThumbnailChains is
// handed only the store's file and its two locks.
// Threads: wholeThumbnailChains is called with the store's volume lock and file lock held for
// the whole call (asserted at its entry), so nothing writes the file or changes a record
// meanwhile; the helper threads only read. thumbnailChainWhole reads only through the reader
// it is given.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace quarn {

class FileRecord;
class RecursiveLock;
class VolumeFile;

// Reads the link word at an offset; false when it cannot be read.
using ChainWordReader = std::function<bool(uint32_t offset, uint32_t& word)>;

// Whether the chain of a thumbnail of `size` bytes starting at the block `first` is whole in a
// file of `fileSize` bytes. A thumbnail without blocks or bytes is whole.
[[nodiscard]] bool thumbnailChainWhole(
    uint32_t first, uint32_t size, uint32_t fileSize, const ChainWordReader& readWord);

// One flag a record, in the records' order: 1 when its stored thumbnail's chain is whole (or it
// has none), 0 when it is cut short. Without `onHelpers` the calling thread walks them all alone
// (a check in the background that must leave the other cores to the program).
// The records are read from the store's file.
[[nodiscard]] std::vector<uint8_t> wholeThumbnailChains(RecursiveLock& volumeLock, RecursiveLock& fileLock,
    VolumeFile& file, const std::vector<const FileRecord*>& records, bool onHelpers = true);

} // namespace quarn
