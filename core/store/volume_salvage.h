// Stored data found again without its record: the chains of data blocks that lie in the stretches
// of a volume file that nothing the repair keeps accounts for, and what their bytes say they are.
//
// Every block of a volume is written where the file ended (or where a freed block of the same
// size was), so the stretches between the places the repair knows (the header, every table's
// blocks and pages, the chains kept, the free lists) are made of whole data blocks laid end to
// end. ChainFinder walks each such stretch block by block: at each place it takes the size class
// whose trailing words check out (a link to the block before that links forward here, or a link
// to the next block that links back here; two zero words for a chain of one block), and where
// none does it looks further on for the next place where one does. The blocks are then put
// together into chains: a first block whose back link is 0, each next block linking back to the
// one before, the last linking forward to nothing. Only chains that read whole that way are
// found; a chain cut anywhere is left.
//
// A found chain says nothing of its length beyond its number of blocks, nor of whose it was.
// recogniseStoredBytes tells pictures and sounds by their first bytes (strictly: a thumbnail's
// raw pixels or an annotation's text are never taken for one) and, where the kind records its own
// length (BMP, RIFF) or ends in non-zero bytes (JPEG, PNG, GIF), how long the file was.
//
// Ownership: nothing is kept beyond the finder's own list of places; the store's file and its two
// locks, all that the finder, readFoundChain and chainFitsLength are handed, are the caller's.
// Threads: the caller holds the store's volume lock and file lock for every call that is handed
// the store's file (asserted at each entry); recogniseStoredBytes reads only the bytes it is
// given.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

class RecursiveLock;
class VolumeFile;

// One chain of data blocks found whole: every block inside the file, the first one's back link
// 0, each later one's back link the block before it, the last one's forward link 0.
struct FoundChain {
    int sizeClass = 0;
    std::vector<uint32_t> blocks;

    uint32_t first() const { return blocks.empty() ? 0 : blocks.front(); }
    uint32_t last() const { return blocks.empty() ? 0 : blocks.back(); }
    // The data bytes its blocks hold.
    uint32_t capacity() const;
};

class ChainFinder {
public:
    // Walks the store's file.
    ChainFinder(RecursiveLock& volumeLock, RecursiveLock& fileLock, VolumeFile& file);

    // A stretch the repair keeps (a table's block, a chain it kept, a free block): never walked.
    void keep(uint32_t from, uint32_t bytes);
    // Walks every stretch of [start, end) that no kept place covers and returns the whole chains
    // found there, ordered by their first block. `progress` (optional) is told the bytes walked
    // of all there are to walk; when it answers false the walk stops and nothing is returned
    // (`stopped` then is true).
    std::vector<FoundChain> find(uint32_t start, uint32_t end,
        const std::function<bool(uint64_t done, uint64_t total)>& progress, bool& stopped);

private:
    struct Range {
        uint32_t from;
        uint32_t to;
    };
    // Held by the caller around every call (asserted).
    RecursiveLock& volumeLock_;
    RecursiveLock& fileLock_;
    VolumeFile& file_;
    std::vector<Range> kept_;
};

// The stored bytes of a chain, at most `limit` of them: the data area of each block in turn,
// read as stored (enciphered data stays enciphered). Empty when a block cannot be read.
std::vector<uint8_t> readFoundChain(RecursiveLock& volumeLock, RecursiveLock& fileLock, VolumeFile& file,
    const FoundChain& chain, uint32_t limit = UINT32_MAX);

// Whether the data of a chain can be a file of `length` bytes: the chain has as many blocks as
// that length needs in its class, and the bytes of its last block past that length are zeros
// (a block taken at the end of the file holds nothing else there). With `tailMustBeZero` false
// only the number of blocks is held against it.
bool chainFitsLength(RecursiveLock& volumeLock, RecursiveLock& fileLock, VolumeFile& file,
    const FoundChain& chain, uint32_t length, bool tailMustBeZero);

// What the first bytes of stored data say it is.
struct RecognisedFile {
    std::string extension; // "jpg", "png", "gif", "bmp", "tif", "wav", "avi"
    uint32_t length = 0; // its length: from its own header, else without the zeros that end the data
    bool exact = false; // the length is the file's own word (its header, its last segment)
};
// A picture or sound the data holds from its first byte on, with its length; none for anything
// else (raw pixels, texts, zeros). `data` is the chain's whole data (its capacity), or the first
// bytes of a place where one may begin.
std::optional<RecognisedFile> recogniseStoredBytes(const std::vector<uint8_t>& data);

} // namespace quarn
