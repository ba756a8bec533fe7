#include "core/store/block_arena.h"

#include "core/threads/thread_annotations.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace quarn {
namespace {

constexpr std::size_t kHugePage = std::size_t { 2 } << 20;
// Larger requests come from the ordinary heap: they would leave too much of a slab unused.
constexpr std::size_t kLargestInSlab = BlockArena::kSlabBytes / 4;

// Under the address sanitizer every block comes from the heap, so a read or write past a block's
// end is still caught there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSlabs = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSlabs = false;
#else
constexpr bool kSlabs = true;
#endif
#else
constexpr bool kSlabs = true;
#endif

struct Slab {
    uint8_t* base = nullptr;
    std::size_t used = 0; // bytes cut from the start
    std::size_t live = 0; // blocks handed out and not released
};

// Put before every block: the slab it was cut from, null for one from the heap.
struct alignas(BlockArena::kAlignment) BlockHead {
    Slab* slab;
};
static_assert(sizeof(BlockHead) == BlockArena::kAlignment, "a block's head keeps the blocks aligned");

Mutex gLock;
Slab* gNewest GUARDED_BY(gLock) = nullptr;
std::size_t gSlabs GUARDED_BY(gLock) = 0;

std::size_t roundUp(std::size_t n, std::size_t to)
{
    return (n + to - 1) / to * to;
}

// A slab of kSlabBytes starting on a 2 MB boundary (mapped with room to spare, the spare parts
// given back), advised for huge pages; null when the system has no room.
Slab* mapSlab()
{
    const std::size_t span = BlockArena::kSlabBytes + kHugePage;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const auto at = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t start = roundUp(at, kHugePage);
    if (start > at)
        munmap(raw, start - at);
    const uintptr_t end = start + BlockArena::kSlabBytes;
    if (at + span > end)
        munmap(reinterpret_cast<void*>(end), at + span - end);
    // Only advice: where huge pages are not to be had the slab is ordinary memory.
    madvise(reinterpret_cast<void*>(start), BlockArena::kSlabBytes, MADV_HUGEPAGE);
    auto* slab = new (std::nothrow) Slab;
    if (slab == nullptr) {
        munmap(reinterpret_cast<void*>(start), BlockArena::kSlabBytes);
        return nullptr;
    }
    slab->base = reinterpret_cast<uint8_t*>(start);
    return slab;
}

void unmapSlab(Slab* slab)
{
    munmap(slab->base, BlockArena::kSlabBytes);
    delete slab;
}

// Cuts `total` bytes (a head and its block) from the newest slab, a new one when it is full;
// null when no slab can be had.
BlockHead* cut(std::size_t total) REQUIRES(gLock)
{
    if (gNewest != nullptr && gNewest->used + total > BlockArena::kSlabBytes) {
        if (gNewest->live == 0)
            gNewest->used = 0;
        else
            gNewest = nullptr; // given back when its last block is released
    }
    if (gNewest == nullptr) {
        gNewest = mapSlab();
        if (gNewest == nullptr)
            return nullptr;
        ++gSlabs;
    }
    auto* head = reinterpret_cast<BlockHead*>(gNewest->base + gNewest->used);
    head->slab = gNewest;
    gNewest->used += total;
    ++gNewest->live;
    return head;
}

} // namespace

void* BlockArena::allocate(std::size_t bytes)
{
    const std::size_t total = roundUp(sizeof(BlockHead) + bytes, kAlignment);
    BlockHead* head = nullptr;
    if (kSlabs && total <= kLargestInSlab) {
        MutexLock guard(gLock);
        head = cut(total);
    }
    if (head == nullptr) {
        head = static_cast<BlockHead*>(std::malloc(total));
        if (head == nullptr)
            throw std::bad_alloc();
        head->slab = nullptr;
    }
    return head + 1;
}

void BlockArena::release(void* block) noexcept
{
    if (block == nullptr)
        return;
    BlockHead* head = static_cast<BlockHead*>(block) - 1;
    Slab* slab = head->slab;
    if (slab == nullptr) {
        std::free(head);
        return;
    }
    MutexLock guard(gLock);
    if (--slab->live != 0)
        return;
    if (slab == gNewest) {
        slab->used = 0;
        return;
    }
    unmapSlab(slab);
    --gSlabs;
}

std::size_t BlockArena::slabCount()
{
    MutexLock guard(gLock);
    return gSlabs;
}

} // namespace quarn
