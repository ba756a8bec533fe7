/*
 * Hands out and takes back malloc'd blocks through one vector sorted by size, under a mutex. Take
 * and Keep both place themselves by binary search, so the order must hold after each change. Clear
 * and Keep free memory only once the lock is released, so other threads don't wait for it.
 */
#include "media/readers/kept_blocks.h"

#include <algorithm>
#include <cstdlib>

namespace quarn {

KeptBlocks::Block KeptBlocks::Take(std::int64_t size)
{
    MutexLock lock(mutex_);
    const auto at = std::lower_bound(kept_.begin(), kept_.end(), size,
        [](const Block& b, std::int64_t wanted) { return b.size < wanted; });
    // The first fit is the smallest, so if it is too big the later ones are too: with
    // mostTimesAsked 4, asking for 10 bytes refuses a block of 41.
    if (at == kept_.end() || (limits_.mostTimesAsked > 0 && at->size > limits_.mostTimesAsked * size))
        return {};
    const Block taken = *at;
    kept_.erase(at);
    return taken;
}

void KeptBlocks::Keep(Block block) noexcept
{
    if (block.bytes == nullptr)
        return;
    if (block.size < limits_.leastBytes || block.size > limits_.mostBytes) {
        std::free(block.bytes);
        return;
    }
    std::vector<std::uint8_t*> freed;
    {
        MutexLock lock(mutex_);
        try {
            const auto at = std::lower_bound(kept_.begin(), kept_.end(), block.size,
                [](const Block& b, std::int64_t size) { return b.size < size; });
            // Growing the vector can throw; the block is then freed instead of kept.
            kept_.insert(at, block);
        } catch (...) {
            freed.push_back(block.bytes);
        }
        std::int64_t total = 0;
        for (const Block& b : kept_)
            total += b.size;
        // With mostBytes 100, sizes 20, 50 and 60 lose 20, then 50.
        while (!kept_.empty()
            && (static_cast<int>(kept_.size()) > limits_.mostBlocks || total > limits_.mostBytes)) {
            total -= kept_.front().size;
            freed.push_back(kept_.front().bytes);
            kept_.erase(kept_.begin());
        }
    }
    for (std::uint8_t* bytes : freed)
        std::free(bytes);
}

std::int64_t KeptBlocks::Bytes()
{
    MutexLock lock(mutex_);
    std::int64_t total = 0;
    for (const Block& b : kept_)
        total += b.size;
    return total;
}

void KeptBlocks::Clear()
{
    std::vector<Block> freed;
    {
        MutexLock lock(mutex_);
        freed.swap(kept_);
    }
    for (const Block& b : freed)
        std::free(b.bytes);
}

} // namespace quarn
