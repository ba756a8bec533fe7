/*
 * Hands out and takes back the blocks that stored data is chained through, in five size classes.
 * Each class has its own free list, whose head sits in the volume header and whose links lie in
 * the last word of the blocks themselves. Allocation takes the head of that list or grows the
 * file; freeing walks a chain, may overwrite its data, and splices it whole onto the front. Offset
 * 0 means no block throughout, and each change of a list head marks the header changed.
 */
#include "core/store/data_blocks.h"

#include "core/crypto/random.h"
#include "core/store/structure_places.h"
#include "core/store/volume_file.h"
#include "core/store/volume_format.h"

#include <chrono>
#include <string>
#include <vector>

namespace quarn {

namespace {

bool validClass(int c)
{
    return c >= 1 && c <= 5;
}

// Reads one plain word at an offset.
bool readWordAt(VolumeFile& file, uint32_t offset, uint32_t& word)
{
    file.Seek(offset);
    return file.readWords(&word, 1) == 4;
}

bool writeWordAt(VolumeFile& file, uint32_t offset, uint32_t word)
{
    file.Seek(offset);
    return file.writeWords(&word, 1) == 4;
}

std::string describe(const char* what, uint32_t offset)
{
    return std::string(what) + " at offset " + std::to_string(offset);
}

} // namespace

// Class c spans 1024 << (c - 1) bytes, from 1024 in class 1 to 16384 in class 5. Two words at the
// end are kept for links, which leaves 1016 and 16376 bytes of data. An unknown class gives 0, so
// rule it out before dividing by the result.
uint32_t dataSize(int c)
{
    return validClass(c) ? (1024u << (c - 1)) - 8 : 0;
}

uint32_t linkOffset(int c)
{
    return validClass(c) ? (1024u << (c - 1)) - 4 : 0;
}

uint32_t dataBlockBytes(int c)
{
    return validClass(c) ? 1024u << (c - 1) : 0;
}

// Below the two fixed limits, the class whose whole blocks add up to the fewest bytes is taken.
// For n = 3000, class 3 needs one block (4096), class 2 two (4096) and class 1 three (3072), so
// class 1 is chosen.
int chooseClass(int64_t n)
{
    if (n >= 1000000)
        return 5;
    if (n >= 500000)
        return 4;
    if (n < 1)
        n = 1;
    int best = 5;
    int64_t bestCost = ((n - 1) / dataSize(5) + 1) * dataBlockBytes(5);
    for (int c = 4; c >= 1; --c) {
        const int64_t cost = ((n - 1) / dataSize(c) + 1) * dataBlockBytes(c);
        // Going down from class 5 with a strict comparison lets the larger class win a tie: 1017
        // bytes cost 2048 in both class 2 and class 1, and class 2 needs one block instead of two.
        if (cost < bestCost) {
            best = c;
            bestCost = cost;
        }
    }
    return best;
}

int wipePasses(uint32_t level)
{
    switch (level) {
    case 0:
        return 0;
    case 1:
        return 1;
    case 2:
        return 3;
    case 3:
        return 5;
    default:
        return 35;
    }
}

uint32_t allocDataBlock(VolumeHeader& header, int c, VolumeFile& file, uint32_t* next)
{
    if (!validClass(c)) {
        header.reportDamage("data block class " + std::to_string(c) + " outside 1 to 5");
        return 0;
    }
    const uint32_t bytes = dataBlockBytes(c);
    CipherScope plain(file, nullptr);
    uint32_t& head = header.freeData[c - 1];
    uint32_t block;
    uint32_t following;
    // Free lists are left alone while the chains they might run into are not yet walked.
    const StructurePlaces* held = header.structurePlaces();
    if (head == 0 || (held != nullptr && held->freeListsHeld())) {
        block = file.size();
        // The sum is made in 64 bits, since a 32-bit one could wrap past zero and slip under the
        // limit.
        if (static_cast<uint64_t>(block) + bytes > VolumeFile::kSizeLimit) {
            header.reportFull();
            file.refuseGrowth();
            return 0;
        }
        following = block + bytes;
    } else {
        block = head;
        uint32_t newHead = 0;
        if (!blockFitsInFile(file, block, bytes) || !readWordAt(file, block + linkOffset(c), newHead)) {
            header.reportDamage(describe("free list head of a data class outside the file", block));
            return 0;
        }
        if (newHead != 0 && (newHead == block || !blockFitsInFile(file, newHead, bytes))) {
            header.reportDamage(describe("free list link outside the file", block));
            return 0;
        }
        // A free list that leads into a table's block is bent: that block is never handed out.
        if (const StructurePlaces* places = header.structurePlaces()) {
            if (const StructurePlace* met = places->meets(block, bytes)) {
                header.reportDamage("the free list of size class " + std::to_string(c) + " leads into the "
                    + places->describe(*met) + " (at offset " + std::to_string(block) + ")");
                return 0;
            }
        }
        // The caller learns where the next block of this class would come from if nothing else is
        // taken or freed first: the new head, or the end of the file once the list is empty.
        following = newHead != 0 ? newHead : file.size();
        head = newHead;
        header.markChanged();
    }
    // Both trailing words (the cursor's word and the forward link) are 0 in a block just
    // taken. A block at the end of the file is written whole, so the file grows without a
    // hole and the write-behind window keeps running on.
    static const uint8_t kZeros[16384] = {};
    bool written;
    if (block == file.size()) {
        file.Seek(block);
        written = file.write(kZeros, bytes) == bytes;
    } else {
        const uint32_t zero[2] = { 0, 0 };
        file.Seek(block + dataSize(c));
        written = file.writeWords(zero, 2) == 8;
    }
    if (!written) {
        if (file.full())
            header.reportFull();
        return 0;
    }
    if (next)
        *next = following;
    return block;
}

bool freeDataChain(VolumeHeader& header, int c, VolumeFile& file, uint32_t& first)
{
    if (first == 0)
        return true;
    if (!validClass(c)) {
        header.reportDamage("data chain of class " + std::to_string(c) + " outside 1 to 5");
        return false;
    }
    const uint32_t bytes = dataBlockBytes(c);
    CipherScope plain(file, nullptr);

    // Walk and check the whole chain before changing anything. A chain cannot hold more
    // blocks than fit in the file, so a longer walk means the links loop.
    std::vector<uint32_t> chain;
    // For class 1 in a file of 10240 bytes this gives 11, one more than the ten blocks that could
    // fit.
    const uint64_t maxBlocks = file.size() / bytes + 1;
    uint32_t at = first;
    while (at != 0) {
        if (!blockFitsInFile(file, at, bytes)) {
            header.reportDamage(describe("data chain link outside the file", at));
            return false;
        }
        if (chain.size() >= maxBlocks) {
            header.reportDamage(describe("data chain that loops", first));
            return false;
        }
        chain.push_back(at);
        uint32_t forward = 0;
        if (!readWordAt(file, at + linkOffset(c), forward)) {
            header.reportDamage(describe("data block that cannot be read", at));
            return false;
        }
        at = forward;
    }

    const int passes = wipePasses(header.securityOption[4]);
    if (passes > 0) {
        // The journal of this save keeps the blocks' bytes until it is removed: it is scrubbed.
        file.scrubJournal();
        Random generator;
        generator.Seed(static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch())
                                                 .count()));
        generator.SetRange(0, 255);
        // The noise covers the data area only, so the links stay intact for the splice below.
        std::vector<uint8_t> noise(dataSize(c));
        for (uint32_t block : chain) {
            for (int pass = 0; pass < passes; ++pass) {
                for (uint8_t& b : noise)
                    b = static_cast<uint8_t>(generator.Next());
                file.Seek(block);
                file.write(noise.data(), static_cast<uint32_t>(noise.size()));
                file.flushWindow();
            }
        }
    }

    uint32_t& head = header.freeData[c - 1];
    // The chain keeps its order in front of the old list. With blocks 4096 and 8192 freed onto a
    // head of 20480, the link of 8192 becomes 20480 and the head becomes 4096. An empty list needs
    // no write, as the walk ended on a link of 0. The link goes first, so a failed write leaves
    // the head and the caller's offset unchanged.
    if (head != 0 && !writeWordAt(file, chain.back() + linkOffset(c), head))
        return false;
    head = first;
    header.markChanged();
    first = 0;
    return true;
}

// Released blocks form a list of their own, newest first, with the link to the previous head kept
// 1024 bytes into the block. The caller's offset is cleared only once the block is on the list.
bool releaseBlock(VolumeHeader& header, VolumeFile& file, uint32_t& offset)
{
    if (offset == 0)
        return true;
    if (!blockFitsInFile(file, offset, kReleasedBlockBytes)) {
        header.reportDamage(describe("released block outside the file", offset));
        return false;
    }
    CipherScope plain(file, nullptr);
    if (header.freeRelease != 0 && !writeWordAt(file, offset + 1024, header.freeRelease))
        return false;
    header.freeRelease = offset;
    header.markChanged();
    offset = 0;
    return true;
}

} // namespace quarn
