// ChainedTable: the common part of the tables whose records live in large fixed-size blocks
// chained through the volume file (categories, category aliases, file records). A table of
// this kind holds every block of its chain in memory twice over: its stored image in a
// BlockChain (body, links, offset, changed flag, cipher) and the decoded Block its records are
// read and changed in. The table reads the chain whole at load and decodes each block; a flush
// encodes the changed blocks into their images and writes them through the chain.
//
// What stays with each table is its Block: its stored layout (Block::decode reads a body of
// the chain's kind, Block::encode writes one), how a block is made (makeBlock) and how a
// freshly read block is checked and mended (checkBlock), and the words its damage is told in.
//
//   load     reads the chain from its first block; a chain whose links fail their checks keeps
//            the good blocks before the bad link, is reported and is never extended
//   flush    writes every changed block: in place, or appended at the end of the file and
//            linked from the block before (a full volume is reported)
//   rekey    writes what is pending, then rewrites every block with the new cipher
//   mend     the chain ends at its last good block and every block is written again
//
// Block number n is the n-th block along the chain (from 0); the table's ids are made from it.
//
// Ownership and threads: the table keeps references to the VolumeFile and VolumeHeader it is
// made with (both must outlive it), owns its blocks (never freed before the table is loaded
// again or destroyed, so references to them stay valid) and does not own its cipher (which
// must outlive it or be replaced by rekey). No lock is taken here: the derived table says what
// its callers hold (and may check it at each entry through checkCaller), and they hold the
// volume's file lock around load, flush and rekey.
#pragma once

#include "core/store/volume_file.h"
#include "core/store/volume_format.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace quarn {

template <class Block> class ChainedTable {
public:
    virtual ~ChainedTable() = default;
    ChainedTable(const ChainedTable&) = delete;
    ChainedTable& operator=(const ChainedTable&) = delete;

    // Writes every changed block (see above), the file's cipher restored. False when a block
    // could not be written: it stays changed, and the blocks after it are not written.
    bool flush()
    {
        checkCaller();
        for (size_t i = 0; i < blocks_.size(); ++i) {
            ChainBlock& stored = chain_.at(static_cast<int>(i));
            if (stored.changed)
                blocks_[i]->encode(stored.body());
        }
        const bool ok = chain_.flush(file_);
        if (!ok && file_.full())
            header_.reportFull();
        return ok;
    }
    // Writes what is pending with the old cipher, then rewrites every block of the chain (those
    // read but not decoded too) with the new one (none allowed), which becomes the table's.
    bool rekey(const Blowfish* cipher)
    {
        checkCaller();
        const bool pending = flush();
        cipher_ = cipher;
        chain_.setCipher(cipher);
        return flush() && pending;
    }
    // Repair of a damaged table: the chain ends at its last good block and every block (as
    // mended when it was read) is written again by the next flush.
    void mend()
    {
        checkCaller();
        if (!damaged_ && !chain_.damaged())
            return;
        damaged_ = !chain_.mend();
    }

    // Number of records in use over every block.
    int usedCount() const
    {
        checkCaller();
        int n = 0;
        for (const auto& block : blocks_)
            n += block->usedCount();
        return n;
    }
    // True when the chain or a record was found damaged (until mended).
    bool damaged() const
    {
        checkCaller();
        return damaged_;
    }
    const Blowfish* cipher() const
    {
        checkCaller();
        return cipher_;
    }
    // Number of blocks held (and decoded).
    int blockCount() const
    {
        checkCaller();
        return static_cast<int>(blocks_.size());
    }
    // The stored chain (offsets, links and images of the blocks).
    const BlockChain& chain() const
    {
        checkCaller();
        return chain_;
    }

protected:
    // An empty table (no blocks). `damageName` starts every report of chain damage.
    ChainedTable(VolumeFile& file, VolumeHeader& header, BlockKind kind, const Blowfish* cipher,
        std::string damageName)
        : file_(file)
        , header_(header)
        , cipher_(cipher)
        , chain_(kind, cipher)
        , damageName_(std::move(damageName))
    {
        static_assert(Block::kBodyBytes > 0);
    }

    // A block for number n, its image not yet decoded into it.
    virtual std::unique_ptr<Block> makeBlock(int number) = 0;
    // Checks a block just decoded from `body` and mends it in memory; reports what it found
    // through reportDamage.
    virtual void checkBlock(int number, const uint8_t* body) = 0;
    // Called at the entry of each public function above: a derived table whose callers must hold
    // a lock checks it here (the default checks nothing).
    virtual void checkCaller() const { }
    // The words for a chain that failed its checks (after the damage name).
    virtual std::string chainStatus(BlockChain::ReadStatus status) const { return chainStatusText(status); }

    // Reads the chain from `first`, replacing what the table held, and decodes at most
    // maxBlocks of its blocks; the blocks beyond stay in the chain undecoded (rewritten only by
    // rekey), the chain is marked damaged and `overflow` is reported. False when the table is
    // damaged afterwards.
    bool loadChain(uint32_t first, int maxBlocks = INT_MAX, const char* overflow = "")
    {
        blocks_.clear();
        damaged_ = false;
        chain_ = BlockChain(chain_.kind(), cipher_);
        const BlockChain::ReadStatus status = chain_.read(file_, first);
        if (status != BlockChain::ReadStatus::Ok)
            reportDamage(damageName_ + chainStatus(status));
        int count = chain_.count();
        if (count > maxBlocks) {
            chain_.markDamaged();
            reportDamage(damageName_ + overflow);
            count = maxBlocks;
        }
        blocks_.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            blocks_.push_back(makeBlock(i));
            ChainBlock& stored = chain_.at(i);
            blocks_.back()->decode(stored.body());
            checkBlock(i, stored.body());
        }
        return !damaged_;
    }
    // Replaces the contents by one new empty block not yet in the file (its first flush
    // appends it).
    void startNewChain()
    {
        blocks_.clear();
        damaged_ = false;
        chain_ = BlockChain(chain_.kind(), cipher_);
        chain_.startNew();
        blocks_.push_back(makeBlock(0));
    }
    // A new empty block at the end of the chain (changed, written by the next flush); null
    // for a damaged chain, which never grows.
    Block* appendBlock()
    {
        if (!chain_.append())
            return nullptr;
        blocks_.push_back(makeBlock(static_cast<int>(blocks_.size())));
        return blocks_.back().get();
    }

    // The first free slot of the blocks from `from` on, as block number × Block::kSlots + slot;
    // -1 when they are all full.
    int firstFreeSlot(int from = 0) const
    {
        for (size_t b = static_cast<size_t>(std::max(from, 0)); b < blocks_.size(); ++b) {
            const int slot = blocks_[b]->freeSlot();
            if (slot >= 0)
                return static_cast<int>(b) * Block::kSlots + slot;
        }
        return -1;
    }
    // The stored image of a block (its links, offset and changed flag).
    ChainBlock& stored(int number) { return chain_.at(number); }
    const ChainBlock& stored(int number) const { return chain_.at(number); }
    void markChanged(int number) { chain_.at(number).changed = true; }
    bool blockChanged(int number) const { return chain_.at(number).changed; }

    // Marks the table damaged and reports `what` on the header.
    void reportDamage(const std::string& what)
    {
        damaged_ = true;
        header_.reportDamage(what);
    }

    VolumeFile& file_;
    VolumeHeader& header_;
    // The decoded blocks in chain order, one for each block of the chain up to the load's
    // limit (the derived table reads and changes records in them, and marks them changed).
    std::vector<std::unique_ptr<Block>> blocks_;

private:
    const Blowfish* cipher_;
    BlockChain chain_;
    std::string damageName_;
    bool damaged_ = false;
};

} // namespace quarn
