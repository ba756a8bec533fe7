/*
 * Checks how a volume hands out, frees and wipes its data blocks, by comparing the file's raw
 * bytes and the header's free-list heads before and after a call. Allocation takes the head of the
 * size class's free list and falls back to the end of the file when that list is empty; freeing
 * puts a whole chain in front of the list. The fixture gives the tests a new volume, a way to
 * build linked chains and an image of the file on disk. The damage tests demand that a refused
 * call marks the header and leaves the list head and the file bytes alone.
 */
#include "core/store/data_blocks.h"
#include "core/store/structure_places.h"
#include "core/store/volume_file.h"
#include "core/store/volume_format.h"
#include "core/tests/volume_test_support.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

using namespace testing_support;

// A block is its data area followed by two 4-byte words: the back link directly after the data and
// the forward link at linkOffset. For class 1 that is 1016 bytes of data, the back link at 1016,
// the forward link at 1020 and 1024 bytes in total. Class numbers outside 1 to 5 answer 0 for the
// three sizes.
TEST(DataBlocks, ClassSizes)
{
    const struct {
        int c;
        uint32_t data, link, block;
    } cases[] = {
        { 1, 1016, 1020, 1024 },
        { 2, 2040, 2044, 2048 },
        { 3, 4088, 4092, 4096 },
        { 4, 8184, 8188, 8192 },
        { 5, 16376, 16380, 16384 },
        { 0, 0, 0, 0 },
        { 6, 0, 0, 0 },
        { -1, 0, 0, 0 },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dataSize(c.c), c.data) << c.c;
        EXPECT_EQ(linkOffset(c.c), c.link) << c.c;
        EXPECT_EQ(dataBlockBytes(c.c), c.block) << c.c;
    }
}

// Waste counts whole blocks, links included. 1017 bytes need two blocks of class 1 or one of class
// 2, 2048 bytes either way, and the tie goes to class 2; 2041 bytes fit three blocks of class 1
// (3072), which beats 4096 for class 2 or 3. From 500000 bytes the size decides instead: 600000
// bytes would take 602112 in class 3, yet class 4 with 606208 is expected.
TEST(DataBlocks, ChooseClassPrefersLeastWasteAndKeepsTheLargerOnATie)
{
    const std::pair<int64_t, int> cases[] = {
        { 1, 1 },
        { 1016, 1 },
        { 1017, 2 },
        { 2040, 2 },
        { 2041, 1 },
        { 4088, 3 },
        { 8184, 4 },
        { 16376, 5 },
        { 499999, 3 },
        { 500000, 4 },
        { 600000, 4 },
        { 999999, 4 },
        { 1000000, 5 },
        { 0, 1 },
    };
    for (const auto& [n, c] : cases)
        EXPECT_EQ(chooseClass(n), c) << n << " bytes";
}

// The level is the value that the wiping tests below put into securityOption[4]. Level 0 makes no
// pass, so freeing then leaves the data bytes as they are.
TEST(DataBlocks, WipePassesByLevel)
{
    EXPECT_EQ(wipePasses(0), 0);
    EXPECT_EQ(wipePasses(1), 1);
    EXPECT_EQ(wipePasses(2), 3);
    EXPECT_EQ(wipePasses(3), 5);
    EXPECT_EQ(wipePasses(4), 35);
}

class DataBlockFixture : public ::testing::Test {
protected:
    void SetUp() override { v_ = OpenVolume::create("blocks.vol"); }

    // A chain of n blocks of a class, each data area filled with its number, linked forwards.
    std::vector<uint32_t> makeChain(int c, int n)
    {
        // Returns the block offsets in chain order. The blocks are adjacent in the file as long as
        // the free list of the class is empty.
        std::vector<uint32_t> blocks;
        VolumeFile& f = *v_->file;
        for (int i = 0; i < n; ++i) {
            const uint32_t b = allocDataBlock(v_->header, c, f);
            // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function
            // that returns a value.
            EXPECT_NE(b, 0u);
            // A different fill byte per block (0x40, 0x41, ...) makes the data areas tell the
            // blocks apart in a disk image.
            std::vector<uint8_t> data(dataSize(c), static_cast<uint8_t>(0x40 + i));
            f.Seek(b);
            f.write(data.data(), static_cast<uint32_t>(data.size()));
            if (!blocks.empty()) {
                // The data write has left the position at the back link, so these two words land
                // there and on the forward link: back to the previous block, and 0 for the end of
                // the chain. The first block skips this step and relies on the allocation having
                // zeroed its links.
                const uint32_t links[2] = { blocks.back(), 0 };
                f.writeWords(links, 2);
                // The previous block was written with forward link 0 and can be pointed here only
                // now that this block's offset is known.
                f.Seek(blocks.back() + linkOffset(c));
                f.writeWords(&b, 1);
            }
            blocks.push_back(b);
        }
        f.flushWindow();
        return blocks;
    }

    std::vector<uint8_t> disk()
    {
        // The image is read through the path, not through the open file object, so pending writes
        // have to be flushed first or the comparison would miss them.
        v_->file->flushWindow();
        return fileBytes(v_->path);
    }

    std::unique_ptr<OpenVolume> v_;
};

// Runs the whole life of a block in one volume for the five classes, which works because each
// class has its own list head, freeData[c - 1].
TEST_F(DataBlockFixture, EveryClassAllocatesFreesAndReusesItsFreeList)
{
    for (int c = 1; c <= 5; ++c) {
        SCOPED_TRACE(testing::Message() << "class " << c);
        VolumeFile& f = *v_->file;
        const uint32_t end = f.size();
        uint32_t next = 0;
        // The optional last argument receives the offset just after the new block when it comes
        // from the end of the file.
        const uint32_t a = allocDataBlock(v_->header, c, f, &next);
        EXPECT_EQ(a, end) << "an empty free list takes the end of the file";
        EXPECT_EQ(next, end + dataBlockBytes(c));
        EXPECT_EQ(f.size(), end + dataBlockBytes(c)) << "the block's link words are written at once";
        const uint32_t b = allocDataBlock(v_->header, c, f);
        EXPECT_EQ(b, a + dataBlockBytes(c)) << "a second block does not reuse the first";

        auto chain = makeChain(c, 3);
        uint32_t first = chain[0];
        const auto before = disk();
        // The forward links inside the chain already serve as free-list links, so freeing into an
        // empty list needs no more than the new head in the header. The caller's start offset is
        // set to 0 so that it no longer refers to freed blocks.
        ASSERT_TRUE(freeDataChain(v_->header, c, f, first));
        EXPECT_EQ(first, 0u);
        EXPECT_EQ(v_->header.freeData[c - 1], chain[0]);
        EXPECT_EQ(disk(), before) << "freeing into an empty list without wiping touches no block";

        // Freed blocks come back first, in chain order, then the end of the file.
        for (uint32_t expect : chain) {
            uint32_t n = 0;
            EXPECT_EQ(allocDataBlock(v_->header, c, f, &n), expect);
        }
        // Taking the last free block stored its forward link, 0, as the new head; the next
        // allocation therefore grows the file again.
        EXPECT_EQ(v_->header.freeData[c - 1], 0u);
        const uint32_t fileEnd = f.size();
        EXPECT_EQ(allocDataBlock(v_->header, c, f), fileEnd);
    }
    EXPECT_FALSE(v_->header.damaged());
}

// The freed chain goes in front of the older list. Its last block, which ended in 0, must now lead
// to the old head, or the older free blocks would be lost.
TEST_F(DataBlockFixture, FreeingIntoANonEmptyListRewritesOnlyTheLastForwardLink)
{
    const int c = 2;
    auto older = makeChain(c, 2);
    auto chain = makeChain(c, 3);
    uint32_t first = older[0];
    ASSERT_TRUE(freeDataChain(v_->header, c, *v_->file, first));
    const auto before = disk();
    first = chain[0];
    ASSERT_TRUE(freeDataChain(v_->header, c, *v_->file, first));
    const auto after = disk();
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < after.size(); ++i) {
        // Skips the four bytes of that one forward link; a difference anywhere else fails the
        // test.
        if (i >= chain[2] + linkOffset(c) && i < chain[2] + linkOffset(c) + 4)
            continue;
        ASSERT_EQ(before[i], after[i]) << "byte " << i << " changed";
    }
    EXPECT_EQ(wordAt(after, chain[2] + linkOffset(c)), older[0]);
    EXPECT_EQ(v_->header.freeData[c - 1], chain[0]);
}

// A forward link left over from the free list would make a new chain run on into a block it does
// not own, so allocation has to zero both words of a reused block.
TEST_F(DataBlockFixture, ReusedBlocksCarryNoStaleLinks)
{
    const int c = 3;
    auto chain = makeChain(c, 2);
    uint32_t first = chain[0];
    ASSERT_TRUE(freeDataChain(v_->header, c, *v_->file, first));
    // chain[1] holds a back link to chain[0]; chain[0] holds a forward link to chain[1].
    const uint32_t a = allocDataBlock(v_->header, c, *v_->file);
    const uint32_t b = allocDataBlock(v_->header, c, *v_->file);
    ASSERT_EQ(a, chain[0]);
    ASSERT_EQ(b, chain[1]);
    const auto bytes = disk();
    for (uint32_t block : { a, b }) {
        EXPECT_EQ(wordAt(bytes, block + dataSize(c)), 0u);
        EXPECT_EQ(wordAt(bytes, block + linkOffset(c)), 0u);
    }
}

TEST_F(DataBlockFixture, WipingOverwritesTheDataButKeepsTheLinks)
{
    const int c = 1;
    // Level 1 means one wiping pass over the data area when a chain is freed.
    v_->header.securityOption[4] = 1;
    auto chain = makeChain(c, 3);
    const auto before = disk();
    uint32_t first = chain[0];
    ASSERT_TRUE(freeDataChain(v_->header, c, *v_->file, first));
    const auto after = disk();
    for (size_t i = 0; i < chain.size(); ++i) {
        const uint32_t b = chain[i];
        // Compares the data area alone, since the links behind it must survive: they now hold the
        // free list together. The last block keeps 0 because the list was empty before.
        EXPECT_FALSE(std::equal(after.begin() + b, after.begin() + b + dataSize(c), before.begin() + b))
            << "block " << i << " was not wiped";
        EXPECT_EQ(wordAt(after, b + linkOffset(c)), i + 1 < chain.size() ? chain[i + 1] : 0u);
    }
}

// The bad link sits in the last block, so freeing must walk and check the entire chain before it
// wipes or links anything. Code that wiped while walking would have overwritten the first blocks
// by the time it met the damage.
TEST_F(DataBlockFixture, DamagedChainsAreReportedAndNothingIsWritten)
{
    const int c = 2;
    v_->header.securityOption[4] = 4; // wiping would write 35 passes over every block
    auto chain = makeChain(c, 3);
    auto other = makeChain(c, 1);
    uint32_t listed = other[0];
    ASSERT_TRUE(freeDataChain(v_->header, c, *v_->file, listed)); // a non-empty free list
    const uint32_t size = v_->file->size();

    struct Case {
        const char* name;
        int cls;
        uint32_t lastLink; // written into the last block's forward link
    };
    // At size - 100 the block starts inside the file, but its 2048 bytes run past the end. The two
    // class cases write a proper end link, so the class number is the sole reason for refusal.
    const Case cases[] = {
        { "loop back to the first block", c, chain[0] },
        { "loop to itself", c, chain[2] },
        { "link past the end", c, size },
        { "block overrunning the end", c, size - 100 },
        { "link into the header", c, 8 },
        { "class 0", 0, 0 },
        { "class 6", 6, 0 },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const VolumeHeader& h = v_->header;
        v_->file->Seek(chain[2] + linkOffset(c));
        v_->file->writeWords(&k.lastLink, 1);
        const auto before = disk();
        const uint32_t head = h.freeData[c - 1];
        uint32_t first = chain[0];
        // Works on a copy, so that the damage mark of one case cannot make the next one pass.
        VolumeHeader fresh = h;
        EXPECT_FALSE(freeDataChain(fresh, k.cls, *v_->file, first));
        EXPECT_TRUE(fresh.damaged());
        EXPECT_EQ(first, chain[0]);
        EXPECT_EQ(fresh.freeData[c - 1], head);
        EXPECT_EQ(disk(), before);
    }
}

// Allocation has to read the head's forward link, because that becomes the new head. A bad link
// there refuses the head block too, although that block itself lies properly in the file.
TEST_F(DataBlockFixture, ADamagedFreeListIsNotFollowed)
{
    const int c = 4;
    auto chain = makeChain(c, 2);
    uint32_t first = chain[0];
    ASSERT_TRUE(freeDataChain(v_->header, c, *v_->file, first));
    const uint32_t size = v_->file->size();
    const uint32_t bad[] = { size, size - 10, 12 };
    for (uint32_t link : bad) {
        VolumeHeader h = v_->header;
        v_->file->Seek(chain[0] + linkOffset(c));
        v_->file->writeWords(&link, 1);
        const auto before = disk();
        EXPECT_EQ(allocDataBlock(h, c, *v_->file), 0u) << link;
        EXPECT_TRUE(h.damaged());
        EXPECT_EQ(h.freeData[c - 1], chain[0]);
        EXPECT_EQ(disk(), before);
    }
    VolumeHeader h = v_->header;
    // Here the head in the header is itself beyond the end of the file.
    h.freeData[c - 1] = size + 5;
    EXPECT_EQ(allocDataBlock(h, c, *v_->file), 0u);
    EXPECT_TRUE(h.damaged());
    EXPECT_EQ(allocDataBlock(h, 9, *v_->file), 0u);
}

// A free list whose second block lies where a table keeps a block (a link bent by damage) hands
// out its head, then refuses that block: damage is told, the list and the file stay as they were.
// A table's block that only touches the free block leaves it free to take.
TEST_F(DataBlockFixture, AFreeBlockThatMeetsATablesBlockIsNeverHandedOut)
{
    const int c = 2;
    const uint32_t bytes = dataBlockBytes(c);
    // Ranges are half-open. A page of 2048 bytes at -2047 ends at offset 1 and covers the first
    // byte of the free block, while one at -2048 ends at offset 0 and misses it. The page in the
    // last case covers chain[2], the next head, and is still accepted: a block is checked when it
    // is taken, not when it moves to the front.
    const struct {
        const char* where;
        int64_t from; // the table's block, relative to the second free block
        uint32_t length;
        bool refused;
    } cases[] = {
        { "a file-record block over the whole free block", -100, 13228, true },
        { "a page starting inside it", 2000, 2048, true },
        { "a page ending inside it", -2047, 2048, true },
        { "a directory block inside it", 500, 508, true },
        { "a page ending just before it", -2048, 2048, false },
        { "a page starting just after it", bytes, 2048, false },
    };
    auto chain = makeChain(c, 3);
    uint32_t first = chain[0];
    ASSERT_TRUE(freeDataChain(v_->header, c, *v_->file, first));
    for (const auto& k : cases) {
        SCOPED_TRACE(k.where);
        VolumeHeader h = v_->header;
        // The list as it was freed (the last case's allocation cleared the head's link).
        v_->file->Seek(chain[0] + linkOffset(c));
        v_->file->writeWords(&chain[1], 1);
        EXPECT_EQ(allocDataBlock(h, c, *v_->file), chain[0]);
        // The tables as they lie once the head was taken (a place may reach over it).
        StructurePlaces places;
        places.add(0, VolumeHeader::kSize, places.owner("header"), -1);
        // The 7 replaces the % in the owner's text, which is how the damage message comes to name
        // \"file-record block 7\".
        places.add(
            static_cast<uint32_t>(chain[1] + k.from), k.length, places.owner("file-record block %"), 7);
        places.sort();
        h.setStructurePlaces(&places);
        // Taken after the head was handed out, so the image already includes the links that
        // allocation cleared.
        const auto taken = disk();
        const uint32_t second = allocDataBlock(h, c, *v_->file);
        if (!k.refused) {
            EXPECT_EQ(second, chain[1]);
            EXPECT_FALSE(h.damaged()) << h.damage();
            continue;
        }
        EXPECT_EQ(second, 0u);
        EXPECT_TRUE(h.damaged());
        EXPECT_NE(h.damage().find("the free list of size class 2 leads into the file-record block 7"),
            std::string::npos)
            << h.damage();
        // The refused block stays at the head; the earlier allocation had moved it there.
        EXPECT_EQ(h.freeData[c - 1], chain[1]);
        EXPECT_EQ(disk(), taken);
    }
}

TEST_F(DataBlockFixture, AllocationStopsAtTheVolumeSizeLimit)
{
    VolumeFile& f = *v_->file;
    const uint8_t one = 1;
    // One byte written at this offset makes the file 9999 bytes short of the limit: too little for
    // a block of class 5 (16384 bytes), enough for one of class 1 (1024).
    f.Seek(VolumeFile::kSizeLimit - 10000);
    ASSERT_EQ(f.write(&one, 1), 1u);
    const uint32_t size = f.size();
    EXPECT_EQ(allocDataBlock(v_->header, 5, f), 0u);
    // The full mark does not block later calls; the smaller request below succeeds with it set.
    EXPECT_TRUE(v_->header.full());
    EXPECT_EQ(f.size(), size);
    EXPECT_EQ(allocDataBlock(v_->header, 1, f), size) << "a smaller block still fits";
    // The file is nearly as long as the limit allows, so it is closed and deleted here. Nothing
    // may use v_->file after this.
    f.close();
    std::filesystem::remove(v_->path);
}

// Released blocks go on a separate list headed by freeRelease, last in first out. The link to the
// previous head is stored 1024 bytes into the block, whatever its class; in these class 2 blocks
// that falls inside the data area.
TEST_F(DataBlockFixture, ReleasedBlocksFormTheirOwnList)
{
    auto blocks = makeChain(2, 2);
    uint32_t a = blocks[0], b = blocks[1];
    const auto before = disk();
    ASSERT_TRUE(releaseBlock(v_->header, *v_->file, a));
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(v_->header.freeRelease, blocks[0]);
    EXPECT_EQ(disk(), before) << "the first released block gets no link";
    ASSERT_TRUE(releaseBlock(v_->header, *v_->file, b));
    EXPECT_EQ(v_->header.freeRelease, blocks[1]);
    EXPECT_EQ(wordAt(disk(), blocks[1] + 1024), blocks[0]);
    // With 100 bytes left before the end, the link word at 1024 would lie outside the file, so the
    // release is refused and the head stays.
    uint32_t outside = v_->file->size() - 100;
    EXPECT_FALSE(releaseBlock(v_->header, *v_->file, outside));
    EXPECT_EQ(v_->header.freeRelease, blocks[1]);
}

} // namespace
} // namespace quarn
