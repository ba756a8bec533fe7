// The block arena: blocks that keep their bytes and alignment across slabs and releases, slabs
// given back when emptied, requests too large for a slab served by the heap.
#include "core/store/block_arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace quarn {
namespace {

struct Block {
    uint8_t* bytes;
    std::size_t size;
    uint8_t fill;
};

Block fresh(std::size_t size, uint8_t fill)
{
    auto* bytes = static_cast<uint8_t*>(BlockArena::allocate(size));
    std::memset(bytes, fill, size);
    return { bytes, size, fill };
}

bool intact(const Block& b)
{
    for (std::size_t i = 0; i < b.size; ++i)
        if (b.bytes[i] != b.fill)
            return false;
    return true;
}

TEST(BlockArenaTest, BlocksAcrossSeveralSlabsKeepTheirBytesAndAlignmentWhileOthersAreReleased)
{
    // Sizes of the stored blocks (13228, 13220 ...) and odd ones, over more than two slabs.
    const std::size_t sizes[] = { 13228, 13220, 1, 4095, 4096, 100000, 17, 8192 };
    std::vector<Block> blocks;
    std::size_t total = 0;
    for (int i = 0; total < 3 * BlockArena::kSlabBytes; ++i) {
        const std::size_t size = sizes[i % std::size(sizes)];
        blocks.push_back(fresh(size, static_cast<uint8_t>(i)));
        total += size;
    }
    for (const Block& b : blocks)
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b.bytes) % BlockArena::kAlignment, 0u);
    // Every other block released: the rest are untouched, then released too.
    for (std::size_t i = 0; i < blocks.size(); i += 2)
        BlockArena::release(blocks[i].bytes);
    for (std::size_t i = 1; i < blocks.size(); i += 2)
        ASSERT_TRUE(intact(blocks[i])) << "block " << i;
    for (std::size_t i = 1; i < blocks.size(); i += 2)
        BlockArena::release(blocks[i].bytes);
    // Only the newest slab is kept, empty, for the next blocks.
    EXPECT_LE(BlockArena::slabCount(), 1u);
}

TEST(BlockArenaTest, RequestsTooLargeForASlabComeFromTheHeap)
{
    const std::size_t before = BlockArena::slabCount();
    Block large = fresh(BlockArena::kSlabBytes, 0xA5);
    Block small = fresh(64, 0x5A);
    EXPECT_TRUE(intact(large));
    EXPECT_TRUE(intact(small));
    BlockArena::release(large.bytes);
    BlockArena::release(small.bytes);
    BlockArena::release(nullptr);
    EXPECT_LE(BlockArena::slabCount(), before + 1);
}

TEST(BlockArenaTest, ThreadsAllocatingAndReleasingAtOnceNeverShareABlock)
{
    auto work = [](uint8_t fill, bool* ok) {
        std::vector<Block> mine;
        for (int i = 0; i < 2000; ++i) {
            mine.push_back(fresh(13228, fill));
            if (i % 3 == 0) {
                *ok = *ok && intact(mine.front());
                BlockArena::release(mine.front().bytes);
                mine.erase(mine.begin());
            }
        }
        for (const Block& b : mine) {
            *ok = *ok && intact(b);
            BlockArena::release(b.bytes);
        }
    };
    bool ok[4] = { true, true, true, true };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(work, static_cast<uint8_t>(0x10 + t), &ok[t]);
    for (std::thread& t : threads)
        t.join();
    for (bool each : ok)
        EXPECT_TRUE(each);
    EXPECT_LE(BlockArena::slabCount(), 1u);
}

TEST(BlockArenaTest, AVectorOverTheArenaGrowsAndKeepsItsBytes)
{
    std::vector<uint8_t, BlockAllocator<uint8_t>> bytes(13228, 7);
    bytes.resize(200000, 9);
    EXPECT_EQ(bytes[13227], 7);
    EXPECT_EQ(bytes[13228], 9);
    EXPECT_EQ(bytes.back(), 9);
}

} // namespace
} // namespace quarn
