// Category aliases: name patterns that belong to a category, so that a file whose name
// matches one can be put into that category automatically. A category may have any number of
// them. The volume keeps all aliases in one chain of alias blocks in its file (first block at
// header slot 164) and builds its PatternSet from them, each alias added as "{alias}%id".
//
//   CategoryAlias       60 bytes, one alias (stored and in memory)
//   CategoryAliasTable  every alias block of a volume
//   CategoryIterator    the aliases of one category (or all), in chain and slot order
//
// An alias is identified by its number: block number × 256 + slot, blocks counted from 0.
//
// Stored block (15,400 bytes): a 256-bit used map (eight little-endian 32-bit words, bit i of
// word i / 32 set while slot i is in use), 256 aliases, then the back link and the forward link
// in plain. The map and aliases are enciphered with the table's cipher (key slot 9's, or none).
//
// Damaged files: a chain whose links fail their checks keeps the good blocks before the bad
// link, is reported on the header and is never extended (an add that needs a new block is
// refused). Entries whose used bit and name disagree, or whose name lacks its terminator, are
// mended in memory (a named entry keeps its slot) and reported.
//
// Ownership and threads: the table keeps references to the VolumeFile and VolumeHeader it is
// made with (both must outlive it) and does not own its cipher (which must outlive it or be
// replaced by rekey). The table takes no lock: the caller holds the volume lock (asserted at
// each entry, the chain's own included; a table made alone, without its store's lock, has no
// lock to check), and the volume's file lock around load, flush and rekey. Not copyable.
#pragma once

#include "core/store/chained_table.h"
#include "core/store/slot_block.h"
#include "core/store/volume_format.h"
#include "core/threads/recursive_lock.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quarn {

class Blowfish;
class PatternSet;
class RecursiveLock;
class VolumeFile;

struct CategoryAlias {
    static constexpr uint32_t kSize = 60;
    static constexpr int kNameBytes = 51; // up to 50 characters and a terminating zero
    static constexpr int kMaxName = 50;
    static constexpr uint16_t kClearedId = 0xFFFF;

    uint16_t categoryId = 0; // the category the pattern stands for
    uint8_t reserved2[2] {}; // not interpreted
    int32_t reference = -1; // -1 when made; not interpreted
    char name[kNameBytes] {}; // the pattern text; empty in an unused entry
    uint8_t reserved59 = 0; // not interpreted

    // Id 0, reference -1, empty name.
    CategoryAlias() = default;
    // Reference -1, the id (kept in 16 bits), and at most 50 characters of the name (none or
    // empty gives an empty name).
    CategoryAlias(const char* text, int id);

    // Copies another alias's name (cut as above) and id; the rest stays.
    void assign(const CategoryAlias& other);
    // Id 0xFFFF, empty name.
    void clear();
    bool empty() const { return name[0] == 0; }

    static CategoryAlias decode(const uint8_t* p);
    void encode(uint8_t* p) const;
};
static_assert(CategoryAlias::kSize == 2 + 2 + 4 + CategoryAlias::kNameBytes + 1);

class CategoryAliasTable : public ChainedTable<SlotBlock<CategoryAlias, 256>> {
public:
    static constexpr int kSlotsPerBlock = 256;
    static constexpr uint32_t kUsedMapBytes = 32;
    static constexpr uint32_t kBodyBytes = kUsedMapBytes + kSlotsPerBlock * CategoryAlias::kSize; // 15392

    // An empty table (no blocks) over the volume file; `cipher` is the one its blocks are read
    // and written with (key slot 9's; none for a volume without keys). `volumeLock` is the lock
    // of the store the table belongs to, which every caller holds and each entry asserts (none
    // for a table made alone, which is then unchecked).
    CategoryAliasTable(VolumeFile& file, VolumeHeader& header, const Blowfish* cipher,
        const RecursiveLock* volumeLock = nullptr);
    ~CategoryAliasTable() override;

    // Reads the chain that starts at `firstBlock` (the header's alias slot), replacing what the
    // table held. False when the chain is damaged: the good blocks are kept, the damage is
    // reported on the header, and the table will not grow.
    bool load(uint32_t firstBlock);
    // Replaces the contents by one new empty block not yet in the file.
    void startNew();
    // flush, rekey (the new cipher, none allowed, becomes the table's), mend, damaged and
    // chain: ChainedTable.

    // The number of the first used entry (chain and slot order) whose name equals the alias's
    // name ignoring letter case and whose id equals its id; -1 when none.
    int find(const CategoryAlias& alias) const;
    // The alias's number: an existing equal alias's, else the lowest free slot of the first
    // block that has one (a new block appended to the chain when all are full). -1 when the
    // alias has an empty name or no room can be had (a damaged chain).
    int add(const CategoryAlias& alias);
    // Deletes every alias of the category (id taken as a signed 16-bit value), tracing
    // "ALIAS: delCat(id)" and one "\tDEL cid=id" line per alias. 1 when any was deleted, else 0.
    int deleteCategory(int id);

    // The used entry of a number, or null.
    const CategoryAlias* at(int number) const;
    // Adds the pattern "{alias}%id" of every alias of the category to the set (PatternSet::add,
    // alternative mode); returns how many the set took.
    int addPatterns(PatternSet& set, int categoryId) const;

    // Whether the block of a number is changed and waits for the next flush.
    bool isChanged(int number) const;

private:
    using Block = SlotBlock<CategoryAlias, kSlotsPerBlock>;

    std::unique_ptr<Block> makeBlock(int number) override;
    void checkBlock(int number, const uint8_t* body) override;
    const Block* blockAt(int number) const;
    // The entries of the chain (flush, rekey, mend, blockCount, damaged, chain) check the same
    // rule.
    void checkCaller() const override { assertHeldIfGiven(volumeLock_); }

    // The rule of every entry: the caller holds the store's volume lock, this (a caller without
    // it stops the program, builds with assertions on).
    const RecursiveLock* volumeLock_;
};

// Visits the used entries (non-empty name) of a table whose category id matches (-1: every
// alias), in chain and slot order. The table must outlive the iterator; adding or deleting
// aliases meanwhile is seen from the current position on.
class CategoryIterator {
public:
    explicit CategoryIterator(const CategoryAliasTable& table, int categoryId = -1);

    // Moves to the next matching alias; false when there is none.
    bool next();
    // Starts again from the first block, with the same category id or another one.
    void restart() { number_ = -1; }
    void restart(int categoryId);

    // The alias found by the last successful next (null before it, at the end, or when that
    // alias was deleted meanwhile), and its number.
    const CategoryAlias* alias() const;
    int number() const { return number_; }

private:
    const CategoryAliasTable& table_;
    int categoryId_;
    int number_ = -1;
};

} // namespace quarn
