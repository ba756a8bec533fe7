// BlockArena: the memory of the blocks an open volume keeps (the stored images of its chained
// blocks and the decoded record pages: about 70 MB for a volume of 250,000 files).
//
// A volume's tables are read at its open into tens of thousands of blocks of about 13 KB. Fresh
// memory costs one page fault per 4 KB page at its first touch, and on a virtual machine a fault
// costs far more than filling the page: taken from the ordinary heap, the faults were most of the
// time the open spent making its record pages. The arena takes memory from the system in slabs of
// 4 MB aligned to 2 MB and advised for huge pages, so a slab's first touch costs one fault per
// 2 MB where the system allows huge pages (and is ordinary memory where it does not).
//
// Blocks are cut from the newest slab in turn; a slab goes back to the system when the last block
// in it is freed (the newest one is kept, empty, for the next blocks). The room of a freed block
// is not taken again before its whole slab is empty: blocks live as long as their table, and a
// table is freed whole when its volume is closed or read again. A request larger than a quarter
// of a slab, or one made when the system has no slab to give, comes from the ordinary heap (and
// so does every block in a build with the address sanitizer, which then still sees overruns).
//
// Threads: any thread may allocate and release (one lock of the arena's own, held only around
// the slab's bookkeeping). Memory handed out is aligned to 16 bytes and not cleared.
#pragma once

#include <cstddef>
#include <new>

namespace quarn {

class BlockArena {
public:
    static constexpr std::size_t kSlabBytes = std::size_t { 4 } << 20;
    static constexpr std::size_t kAlignment = 16;

    // Room for `bytes`; throws std::bad_alloc only when the ordinary heap has none either (as
    // operator new does).
    static void* allocate(std::size_t bytes);
    // Gives back what allocate returned (nothing for null).
    static void release(void* block) noexcept;
    // The slabs taken from the system and not given back yet (for tests).
    static std::size_t slabCount();
};

// A standard allocator over the arena, for the byte vectors of stored blocks.
template <class T> struct BlockAllocator {
    using value_type = T;
    BlockAllocator() = default;
    template <class U> BlockAllocator(const BlockAllocator<U>&) noexcept { }
    T* allocate(std::size_t n) { return static_cast<T*>(BlockArena::allocate(n * sizeof(T))); }
    void deallocate(T* p, std::size_t) noexcept { BlockArena::release(p); }
    template <class U> bool operator==(const BlockAllocator<U>&) const noexcept { return true; }
};

} // namespace quarn
