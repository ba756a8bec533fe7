// The categories of a volume: one tree of named nodes with 16-bit ids, kept in blocks of 256
// records that are stored as a chain in the volume file (first block at header slot 160).
//
//   CategoryRecord  64 bytes, the record of one category (stored and in memory)
//   CategoryTable   every category block of a volume, with lookups by id, by (name, parent)
//                   and an optional name index
//   CategoryIdList  the records of all categories, or of one subtree, each after its ancestors
//
// A category's id is its place: block number × 256 + slot, blocks counted from 0 along the
// chain. Ids stay stable until the category is erased; a freed slot is reused by a later add.
// Ids are signed 16-bit, so a table holds at most 128 blocks (ids 0 to 32767); an add beyond
// that is refused rather than handing out an id that wraps negative.
//
// A parent of -1 means "top level" everywhere: find, findExact and findOrAdd with parent -1
// only ever see top-level categories, with or without the name index.
//
// Stored block (16,424 bytes): a 256-bit used map (eight little-endian 32-bit words, bit s of
// word s / 32 set while slot s is taken), 256 records, then the back link and the forward
// link in plain. The map and records are enciphered with the table's cipher (key slot 9's,
// or none).
//
// Damaged files: a chain whose links fail their checks keeps the good blocks before the bad
// link, is reported on the header and is never extended (an add that needs a new block is
// refused), so nothing is written where a bad link points. Records whose used bit and name
// disagree, whose id is not their place or whose name lacks its terminator are mended in
// memory (a named record always keeps its slot) and reported; the block is rewritten only
// when something in it changes.
//
// Ownership and threads: the table keeps references to the VolumeFile and VolumeHeader it is
// made with (both must outlive it) and does not own its cipher (which must outlive it or be
// replaced by rekey). Record pointers handed out stay valid for the life of the table (blocks
// are never freed); a pointer to an erased record then shows a free record. The table takes
// no lock: the caller holds the volume lock (asserted at each entry, the chain's own included;
// a table made alone, without its store's lock, has no lock to check), and the volume's file
// lock around load, writeAll and rekey. Not copyable.
#pragma once

#include "core/store/chained_table.h"
#include "core/store/slot_block.h"
#include "core/store/volume_format.h"
#include "core/threads/recursive_lock.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quarn {

class Blowfish;
class RecursiveLock;
class VolumeFile;

struct CategoryRecord {
    static constexpr uint32_t kSize = 64;
    static constexpr int kNameBytes = 51; // up to 50 characters and a terminating zero
    static constexpr int kMaxName = 50;
    // Flag bits.
    static constexpr uint32_t kExpandedFlag = 2; // the category's tree item is shown expanded
    static constexpr uint32_t kVisitMark = 4; // set while an id list is built

    int16_t id = -1; // block number × 256 + slot; -1 in a free slot
    int16_t parent = -1; // parent id; -1 for a top-level category and in a free slot
    int32_t link = -1; // set to -1 when a record is made; not interpreted
    uint32_t flags = 0;
    char name[kNameBytes] {}; // an empty name marks a free record
    uint8_t padding = 0;

    // In use when the first byte of the name is not 0.
    bool inUse() const { return name[0] != 0; }
    // Copies at most 50 characters of text (none: empty) and zero-fills the rest of the field.
    void setName(const char* text);

    // The value of a record in a new block: id -1, parent -1, link -1, flags 0, empty name.
    static CategoryRecord newValue() { return CategoryRecord(); }
    // Stored image, every field little-endian at its offset (0, 2, 4, 8, 12, 63).
    static CategoryRecord decode(const uint8_t* p);
    void encode(uint8_t* p) const;
};
static_assert(CategoryRecord::kSize == 2 + 2 + 4 + 4 + CategoryRecord::kNameBytes + 1);

class CategoryTable : public ChainedTable<SlotBlock<CategoryRecord, 256>> {
public:
    static constexpr int kSlotsPerBlock = 256;
    static constexpr int kMaxBlocks = 128; // ids must fit in 16 signed bits
    static constexpr uint32_t kUsedMapBytes = 32;
    static constexpr uint32_t kBodyBytes = kUsedMapBytes + kSlotsPerBlock * CategoryRecord::kSize; // 16416
    static constexpr int kIndexBuckets = 2003; // the first prime above 2000

    // An empty table (no blocks) over the volume file; `cipher` is the one its blocks are
    // read and written with (key slot 9's; none for a volume without keys). `volumeLock` is the
    // lock of the store the table belongs to, which every caller holds and each entry asserts
    // (none for a table made alone, which is then unchecked).
    CategoryTable(VolumeFile& file, VolumeHeader& header, const Blowfish* cipher,
        const RecursiveLock* volumeLock = nullptr);
    ~CategoryTable() override;

    // Reads the chain that starts at `firstBlock` (the header's category slot), replacing what
    // the table held. False when the chain is damaged: the good blocks are kept, the damage is
    // reported on the header, and the table will not grow.
    bool load(uint32_t firstBlock);
    // Replaces the contents by one new empty block not yet in the file (for a table made
    // without a stored chain; its first flush appends it).
    void startNew();
    // Writes every dirty block (ChainedTable::flush; rekey, mend, damaged, blockCount and chain
    // come from there too).
    bool writeAll()
    {
        assertHeldIfGiven(volumeLock_);
        return flush();
    }

    // The record of an id, or null when the id is negative, past the last block or free. The
    // last id asked for is kept and answered first.
    CategoryRecord* get(int id);
    const CategoryRecord* get(int id) const;

    // The id of the category of that name (case ignored, at most 50 characters compared) under
    // that parent (-1: top level), through the name index when it exists; -1 when none.
    int find(const char* name, int parent) const;
    // As find, but the name compares exactly (case-sensitive), always by a scan.
    int findExact(const char* name, int parent) const;
    // The id of the category of that name under that parent, made in the first free slot (blocks
    // in chain order, slots ascending; a new block when all are full) when there is none.
    // created is 1 for a new category, 0 for a found one. Names are cut to 50 characters.
    // -1 (created 0) when refused: an empty name, a parent that is neither -1 nor a category in
    // use, or no room (a damaged chain, or every one of the 32768 ids taken).
    int findOrAdd(const char* name, int parent, int& created);
    // Frees the category and every category below it (used bits cleared, names emptied, id and
    // parent set to -1, blocks dirty, name index entries removed). 1 when anything was freed.
    int erase(int id);

    // True when the category lies strictly below ancestorId (walking up its parent chain from
    // its parent reaches it); false for a missing link, negative ids, or a chain longer than the
    // table (a loop in a damaged file).
    bool isDescendant(int id, int ancestorId) const;
    bool hasAncestor(const CategoryRecord* record, int ancestorId) const;
    // True when any category in use has the id as parent.
    bool hasChildren(int id) const;
    // Sets or clears the visit mark of every record.
    void setVisitMarks(bool on);

    // Mark the block holding a record (or an id; negative ids are ignored) for writing. Used
    // after editing a record in place (rename, move).
    void markDirty(const CategoryRecord* record);
    void markDirtyById(int id);

    // false drops the name index; true (re)builds it from every record in use. Renaming or
    // moving records in place while the index exists needs a rebuild to be seen by find.
    void buildNameIndex(bool on);
    bool hasNameIndex() const
    {
        assertHeldIfGiven(volumeLock_);
        return index_ != nullptr;
    }

    // The lock of the store the table belongs to (null for a table made alone), for the helpers
    // that take the table as an argument and check the same rule at their own entries.
    const RecursiveLock* volumeLock() const { return volumeLock_; }

    // Whether the first block, as the load read it, held no category and was no new block either
    // (a new block's free slots hold id and parent -1): a block of zeros, as a disk leaves where
    // it lost the block, so every category is lost; or the first block of an old volume made and
    // never saved since, which was written as zeros. The open tells the two apart.
    bool firstBlockReadBlank() const
    {
        assertHeldIfGiven(volumeLock_);
        return firstBlockBlank_;
    }
    // The open found that first block blank where the volume says it held more: it lost its
    // contents. Reported as the table's damage, so that a repair writes the block again (as a new
    // block holds its free slots).
    void reportFirstBlockLost();

    // Number of record slots (256 per block).
    int slotCount() const
    {
        assertHeldIfGiven(volumeLock_);
        return blockCount() * kSlotsPerBlock;
    }
    // The record in a slot counted over all blocks (in use or not), or null outside.
    CategoryRecord* slotRecord(int index);
    const CategoryRecord* slotRecord(int index) const;
    // usedCount(): number of categories in use.
    // Whether the block of an id is dirty (for tests and diagnostics).
    bool isDirty(int id) const;

private:
    using Block = SlotBlock<CategoryRecord, kSlotsPerBlock>;
    class NameIndex;

    std::unique_ptr<Block> makeBlock(int number) override;
    void checkBlock(int number, const uint8_t* body) override;
    // The entries of the chain (flush, rekey, mend, usedCount, blockCount, damaged, cipher,
    // chain) check the same rule.
    void checkCaller() const override { assertHeldIfGiven(volumeLock_); }

    Block* blockOf(int id) const;
    bool slotUsed(int index) const;
    void markBlockDirty(size_t block);
    int scan(const char* name, int parent, bool exact) const;
    // The first free slot, a new block appended when all are full; -1 when none can be had.
    int takeSlot();

    // The rule of every entry: the caller holds the store's volume lock, this (a caller without
    // it stops the program, builds with assertions on).
    const RecursiveLock* volumeLock_ = nullptr;
    std::unique_ptr<NameIndex> index_;
    bool firstBlockBlank_ = false;
    mutable int cachedId_ = -1;
    mutable CategoryRecord* cachedRecord_ = nullptr;
};

// The records of a table in an order where every category comes after all of its ancestors:
// either every category, or the subtree of one category (its descendants, each preceded by
// its ancestors up to and including that category, so the category itself is listed only when
// it has descendants). Building uses the records' visit marks.
//
// The list holds record pointers into its table, which must outlive it; entries freed after
// the list was built are skipped by next. Same thread rules as the table.
class CategoryIdList {
public:
    // Every category of the table.
    explicit CategoryIdList(CategoryTable& table);
    // The subtree of categoryId (empty when it has no descendants or is not in use).
    CategoryIdList(CategoryTable& table, int categoryId);

    // Back before the first entry.
    void reset()
    {
        position_ = -1;
        current_ = nullptr;
    }
    // The next entry whose record is still in use, or null at the end.
    CategoryRecord* next();
    // The record last returned by next (null before the first or after the end).
    CategoryRecord* current() const { return current_; }
    // Entries as built (freed ones included).
    int count() const { return static_cast<int>(entries_.size()); }

private:
    void build(CategoryTable& table, int categoryId);

    std::vector<CategoryRecord*> entries_;
    int position_ = -1;
    CategoryRecord* current_ = nullptr;
};

} // namespace quarn
