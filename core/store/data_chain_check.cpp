/*
 * Verifies chains of data blocks in two stages. Each walk follows one record's links and gathers
 * the byte ranges it covers, and the free lists are gathered the same way under negative owners;
 * finish then sorts all the ranges together and looks for two that overlap. Walks must therefore
 * come before finish, which sees only what has been gathered. A problem told at any stage stays
 * remembered in told_ and decides the final result.
 */
#include "core/store/data_chain_check.h"

#include "core/little_endian.h"
#include "core/store/data_blocks.h"
#include "core/store/structure_places.h"
#include "core/store/volume_file.h"
#include "core/store/volume_format.h"

#include <algorithm>
#include <unordered_set>

namespace quarn {

namespace {

std::string at(uint32_t offset)
{
    return " (at offset " + std::to_string(offset) + ")";
}

// Ranges are half open, so neighbours do not meet: 4096 to 5120 and 5120 to 6144 share no byte.
bool meet(uint32_t aFrom, uint32_t aTo, uint32_t bFrom, uint32_t bTo)
{
    return aFrom < bTo && bFrom < aTo;
}

} // namespace

DataChainCheck::DataChainCheck(RecursiveLock& volumeLock, RecursiveLock& fileLock, VolumeFile& file,
    const StructurePlaces& places, Report report)
    : volumeLock_(volumeLock)
    , fileLock_(fileLock)
    , file_(file)
    , places_(places)
    , report_(std::move(report))
{
    // The places are the file lock's to guard: a check is made with it held.
    holdsLocks();
}

void DataChainCheck::holdsLocks() const
{
    // Nothing may write the file or change a record while a step reads them: a caller without
    // both locks stops the program here (builds with assertions on).
    volumeLock_.AssertHeld();
    fileLock_.AssertHeld();
}

// Index 0 is a valid data record; free blocks use -1 to -5, so the sign alone tells the two apart.
std::string DataChainCheck::ownerName(int32_t owner) const
{
    if (owner < 0)
        return "a free block of size class " + std::to_string(-owner);
    return "stored data " + std::to_string(owner);
}

void DataChainCheck::tell(const std::string& what)
{
    told_ = true;
    if (report_)
        report_(what);
}

// Blocks are added to `out` as they pass, so after a failure it holds the part already walked and
// the caller must discard it. An empty result can also mean that the record was skipped, with
// nothing added.
std::string DataChainCheck::follow(const DataRecord& record, int32_t owner, std::vector<Block>& out)
{
    const int c = record.sizeClass();
    const uint32_t bytes = dataBlockBytes(c);
    const uint32_t d = dataSize(c);
    // An unknown class and blocks past the end are told by the check of the records.
    if (bytes == 0 || record.size == 0)
        return {};
    // Rounds up without overflowing: 3000 bytes in class 1 give 2999 / 1016 + 1 = 3 blocks, while
    // exactly 1016 bytes give 1.
    const uint32_t count = (record.size - 1) / d + 1;
    const std::string name = "stored data " + std::to_string(owner) + " (of file "
        + std::to_string(record.owner & 0xFFFFFFu) + ", " + std::to_string(record.size) + " bytes)";
    auto shortBy = [&](uint32_t n, const std::string& why) {
        return name + " is not whole: its chain of blocks " + why + " after " + std::to_string(n) + " of its "
            + std::to_string(count) + " blocks";
    };
    std::unordered_set<uint32_t> seen;
    uint32_t previous = 0;
    uint32_t block = record.firstBlock;
    for (uint32_t i = 0; i < count; ++i) {
        if (block == 0)
            return shortBy(i, "ends");
        // The range is checked before the links are read, and an offset inside the volume header
        // is refused too.
        if (block < VolumeHeader::kSize || !blockFitsInFile(file_, block, bytes))
            return shortBy(i, "leads outside the file");
        if (!seen.insert(block).second)
            return shortBy(i, "loops back on itself");
        if (const StructurePlace* met = places_.meets(block, bytes))
            return name + " runs into the " + places_.describe(*met) + at(block);
        uint8_t links[8];
        if (file_.readAt(block + d, links, 8) != 8)
            return shortBy(i, "cannot be read");
        const uint32_t back = getU32(links);
        const uint32_t next = getU32(links + 4);
        // A block that does not link back to the one before is not this chain's (a page of
        // zeros, another file's block): the chain breaks before it.
        if (back != previous)
            return shortBy(i, "breaks");
        out.push_back({ block, block + bytes, owner });
        if (i + 1 == count) {
            // A recorded last block of 0 is not compared; the chain must then only end with a
            // forward link of 0.
            if (next != 0 || (record.lastBlock != 0 && block != record.lastBlock))
                return name + " is not whole: its chain of blocks does not end at its last block" + at(block);
            break;
        }
        previous = block;
        block = next;
    }
    return {};
}

bool DataChainCheck::walk(int index, const DataRecord& record)
{
    holdsLocks();
    const size_t before = blocks_.size();
    const std::string problem = follow(record, index, blocks_);
    if (problem.empty())
        return true;
    // A chain that is not whole keeps no blocks: what it reached is not known to be its own.
    blocks_.resize(before);
    tell(problem);
    return false;
}

void DataChainCheck::walkFreeLists(const uint32_t (&heads)[5])
{
    holdsLocks();
    freeBlocks_.clear();
    for (int c = 1; c <= VolumeHeader::kDataClasses; ++c) {
        const uint32_t bytes = dataBlockBytes(c);
        const uint32_t most = file_.size() / bytes + 1;
        std::unordered_set<uint32_t> seen;
        for (uint32_t block = heads[c - 1], n = 0; block != 0 && n < most; ++n) {
            if (block < VolumeHeader::kSize || !blockFitsInFile(file_, block, bytes)
                || !seen.insert(block).second)
                break;
            // Kept before its link is read, so a free block whose link cannot be read still counts
            // in finish.
            freeBlocks_.push_back({ block, block + bytes, -c });
            if (!file_.readWordAt(block + linkOffset(c), block))
                break;
        }
    }
}

// Data records are fetched and walked afresh, but free blocks come from the last walkFreeLists and
// are not read again. A record no longer in use, or whose chain is no longer whole, counts as not
// meeting, and nothing is told here.
bool DataChainCheck::stillMeet(int32_t a, int32_t b, const CurrentRecord& current)
{
    auto blocksOf = [&](int32_t owner, std::vector<Block>& out) REQUIRES(fileLock_) {
        if (owner < 0) {
            for (const Block& free : freeBlocks_)
                if (free.owner == owner)
                    out.push_back(free);
            return true;
        }
        const std::optional<DataRecord> record = current(owner);
        return record && follow(*record, owner, out).empty();
    };
    std::vector<Block> first;
    std::vector<Block> second;
    if (!blocksOf(a, first) || !blocksOf(b, second))
        return false;
    for (const Block& x : first)
        for (const Block& y : second)
            if (meet(x.from, x.to, y.from, y.to))
                return true;
    return false;
}

bool DataChainCheck::finish(const CurrentRecord& current)
{
    holdsLocks();
    std::vector<Block> all;
    all.reserve(blocks_.size() + freeBlocks_.size());
    all.insert(all.end(), blocks_.begin(), blocks_.end());
    all.insert(all.end(), freeBlocks_.begin(), freeBlocks_.end());
    std::sort(all.begin(), all.end(), [](const Block& x, const Block& y) { return x.from < y.from; });
    // Each block against the one before it that reaches furthest: every meeting shows so.
    size_t furthest = 0;
    // Comparing only with the direct neighbour would miss long blocks. With ranges 4096 to 20480,
    // 5120 to 6144 and 8192 to 9216, the third does not touch the second but lies inside the
    // first, which stays the furthest.
    for (size_t i = 1; i < all.size(); ++i) {
        const Block& earlier = all[furthest];
        const Block& later = all[i];
        const bool both = earlier.owner < 0 && later.owner < 0; // free lists are held elsewhere
        if (!both && meet(earlier.from, earlier.to, later.from, later.to)
            && (!current || stillMeet(earlier.owner, later.owner, current))) {
            // At least one of the two is stored data here, so `chain` is never a free block. The
            // later block's start lies inside both ranges, which makes it the offset to name when
            // two records collide.
            const Block& chain = later.owner >= 0 ? later : earlier;
            const Block& other = later.owner >= 0 ? earlier : later;
            if (other.owner < 0)
                tell(ownerName(chain.owner) + " runs into " + ownerName(other.owner) + at(chain.from));
            else
                tell(ownerName(other.owner) + " and " + ownerName(chain.owner)
                    + " reach the same block: one of them would read the other's bytes" + at(later.from));
            return false;
        }
        if (later.to > earlier.to)
            furthest = i;
    }
    // Problems told by earlier walks count as well, so true means that neither the walks nor this
    // comparison told anything.
    return !told_;
}

} // namespace quarn
