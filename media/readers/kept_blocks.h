// KeptBlocks: large blocks of memory let go and kept for the next that asks, so that what is made
// in them finds its pages already the program's. Memory new to the program is handed to it a page
// at a time as it is first written, at tens of microseconds a page on this program's machines:
// more than decoding or scaling a photo into it takes.
//
// The kept blocks follow the limits they are made with: a block below the least or above the
// most bytes is freed at once; past the most blocks or bytes in all, the smallest go first. A take
// gets the smallest kept block that holds what is asked, within the most times its size.
//
// Ownership: the blocks are malloc'd; a kept block belongs to the keep (freed by Clear), a taken
// one to the taker, who frees it or gives it back with Keep. Threads: any (the keep is locked).
#pragma once

#include "core/threads/thread_annotations.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace quarn {

class KeptBlocks {
public:
    struct Limits {
        std::int64_t leastBytes = 0; // a block below is never kept
        int mostBlocks = 0;
        std::int64_t mostBytes = 0; // in all; a block above is never kept
        std::int64_t mostTimesAsked = 0; // a take gets at most this many times its size; 0: any
    };
    struct Block {
        std::uint8_t* bytes = nullptr;
        std::int64_t size = 0;
    };

    explicit KeptBlocks(Limits limits)
        : limits_(limits)
    { }
    KeptBlocks(const KeptBlocks&) = delete;
    KeptBlocks& operator=(const KeptBlocks&) = delete;

    // The smallest kept block of size bytes or more (within the limits), now the caller's; none
    // (null bytes) when no kept block will do.
    [[nodiscard]] Block Take(std::int64_t size);
    // Keeps the block, or frees it when the limits leave it out.
    void Keep(Block block) noexcept;
    // The bytes kept now (not taken).
    std::int64_t Bytes();
    // Frees every kept block.
    void Clear();

private:
    const Limits limits_;
    Mutex mutex_;
    std::vector<Block> kept_ GUARDED_BY(mutex_); // smallest first
};

} // namespace quarn
