// The file table: every FileRecord of an open volume, held in memory in record pages, with two
// hash indexes from text to file id: the path index (paths compared case-blind, '/' and '\'
// equal) and the name index (file names compared byte for byte).
//
// Record pages are the file-record blocks of the volume file, chained from header slot 156:
//     0 page number  u32
//     4 used map     4 x u32 (bit n of word n / 32 set while record n is in use; bits 0-99)
//    20 records      100 x FileRecord (132 bytes)
// 13220 back link, 13224 forward link (plain)
// The body (13220 bytes) is stored through the file table's cipher (key slot 15) with the
// page's file offset as keystream position. File id n lives in page n / 100 at record n % 100.
//
// The chain is kept by ChainedTable: read with every link checked (no repeats, back links
// matching, inside the file); a bad link ends the chain at the last good page, the table is
// marked damaged and never appends a page to that chain, so nothing is written over data a bad
// link points at. The table adds the page layout, its checks (numbers, ids) and the indexes.
//
// Ownership and threads: the table owns its pages and indexes and keeps a reference to the
// store (which must outlive it). FileTable, PathIndex: every public operation takes the
// object's lock (the table's is re-entrant, the index's is not); callers also hold the volume
// lock (record setters rely on it). The table's lock is taken before an index's.
// Record pointers stay valid until the record is removed or the table destroyed.
#pragma once

#include "core/store/block_arena.h"
#include "core/store/chained_table.h"
#include "core/store/file_record.h"
#include "core/threads/recursive_lock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class Blowfish;
class FileTable;
class VolumeStore;

class RecordPage {
public:
    static constexpr int kRecords = 100;
    static constexpr int kSlots = kRecords;
    static constexpr uint32_t kBodyBytes = 13220;
    static constexpr uint32_t kRecordsAt = 20;
    static_assert(kRecordsAt + kRecords * FileRecord::kSize == kBodyBytes, "a record page is 13220 bytes");

    // The page of a table for the block `stored` of its chain, which must outlive the page.
    RecordPage(FileTable* table, int32_t number, ChainBlock& stored);
    RecordPage(const RecordPage&) = delete;
    // Pages live in the block arena, beside their stored images.
    static void* operator new(std::size_t bytes) { return BlockArena::allocate(bytes); }
    static void operator delete(void* page) noexcept { BlockArena::release(page); }
    RecordPage& operator=(const RecordPage&) = delete;

    int32_t number() const { return number_; }
    bool inUse(int slot) const;
    void setUsed(int slot, bool used);
    int usedCount() const;
    // The first free slot, -1 when the page is full.
    int freeSlot() const;
    FileRecord& record(int slot) { return records_[slot]; }
    const FileRecord& record(int slot) const { return records_[slot]; }
    FileTable* table() const { return table_; }

    void encode(uint8_t* body) const;
    void decode(const uint8_t* body);
    // Whether a stored page body carries the number and its used records the ids of page
    // `number` (a block read from another place does not).
    static bool holdsItsOwn(const uint8_t* body, int32_t number);

    // The stored block's file offset (0 until first written) and changed flag.
    uint32_t& offset;
    bool& changed;

private:
    FileTable* table_;
    int32_t number_;
    uint32_t used_[4] = { 0, 0, 0, 0 };
    FileRecord records_[kRecords];
};

class PathIndex {
public:
    static constexpr int kBuckets = 3317;
    enum Mode { kPaths = 0, kNames = 1 };
    // The text an id stands for now (the stored path or the file name).
    using KeyOf = std::function<std::string(int id)>;

    PathIndex(int mode, KeyOf keyOf);

    // Adds a node for the text and id at the head of its bucket (nothing for an absent or
    // empty text).
    void add(std::string_view text, int id);
    // Unlinks the first node of the text's bucket that holds the id; false when there is none.
    bool remove(std::string_view text, int id);
    // The id of the first node whose text matches, -1 for an empty text or no match.
    int find(std::string_view text) const;
    int count() const
    {
        MutexLock guard(lock_);
        return count_;
    }
    void clear();

    // The path hash: h = 53, sum = 0; per byte c ('/' taken as '\', and in path mode A-Z as
    // a-z): h = ((h & 0x1FF) << 1) | (h >> 9); sum += c | h. The bucket is sum modulo 3317.
    static uint32_t hashSum(std::string_view text, int mode);
    static int bucketOf(std::string_view text, int mode)
    {
        return static_cast<int>(hashSum(text, mode) % kBuckets);
    }
    // How two texts compare in a mode.
    static bool sameText(std::string_view a, std::string_view b, int mode);

private:
    struct Node {
        int32_t id;
        int32_t next;
        uint32_t check; // a second, stronger hash of the text, compared before the texts
    };
    // FNV-1a over the text as the mode compares it.
    static uint32_t checkOf(std::string_view text, int mode);

    // Nothing re-enters it: keyOf_, the one call out made with it held, reads the text through
    // the file table and never comes back to this index.
    mutable Mutex lock_;
    int mode_;
    KeyOf keyOf_;
    std::vector<int32_t> buckets_ GUARDED_BY(lock_);
    std::vector<Node> nodes_ GUARDED_BY(lock_);
    int32_t freeNode_ GUARDED_BY(lock_) = -1;
    int count_ GUARDED_BY(lock_) = 0;
};

class FileTable : public ChainedTable<RecordPage> {
public:
    // Reads the record-page chain from `firstPage` through `cipher`, and builds both indexes
    // empty (they are filled on first use).
    FileTable(VolumeStore& volume, uint32_t firstPage, const Blowfish* cipher);
    ~FileTable() override;

    // Recounts the used records and drops both indexes. They are filled again from every used
    // record, in page and slot order, when a path or name is first looked up: an open that
    // looks nothing up does not read every path.
    void rebuildIndexes();

    // A new record in the first free slot (a new page at the chain's end when all are full):
    // its id set, the file counted, the path stored and indexed. None when the path is empty,
    // its text cannot be stored, or no page can be had (a damaged chain is never extended).
    FileRecord* addPath(std::string_view path, RecordPage** page = nullptr);
    // The record of an id (used or not) and its page; none when no page has number id / 100.
    FileRecord* recordById(int id, RecordPage** page = nullptr);
    // The used record of an id; none otherwise.
    FileRecord* usedRecord(int id, RecordPage** page = nullptr);
    FileRecord* findByPath(std::string_view path, RecordPage** page = nullptr);
    FileRecord* findByName(std::string_view name, RecordPage** page = nullptr);
    // Unindexes the record, frees its path text, thumbnail and every link, clears its slot and
    // uncounts it. True when the record was in use.
    bool removeRecord(FileRecord* record);
    // Repair of a chain whose first page could not be read: the table starts again with one new
    // empty page (written by the next flush).
    void startNew();
    // Repair: takes a record out of the table without touching what it names (its links, path
    // and blocks may belong to others now): unindexed, its slot cleared, uncounted. True when
    // the record was in use.
    bool forgetRecord(FileRecord* record);
    // Repair: takes back the record of a slot the used map calls free, as it stands (a file
    // whose slot's bit was lost): marked used, counted and indexed. False when the slot is in use
    // already or the record is not this table's.
    bool reclaimRecord(FileRecord* record);
    // Removes the category id from every record that lists it (re-categorising each).
    void removeCategoryFromAll(uint16_t categoryId);

    // Writes every changed page: in place, or appended at the end of the file and linked from
    // the page before. False when a page could not be written (it stays changed).
    bool flush();
    // Gives every page the new cipher and rewrites it (after a flush with the old one).
    bool rekey(const Blowfish* newCipher);

    int fileCount() const
    {
        RecursiveLockGuard guard(lock_);
        return fileCount_;
    }
    // Changes with every record added or removed.
    uint32_t stamp() const
    {
        RecursiveLockGuard guard(lock_);
        return stamp_;
    }
    // Repair: the page chain ends at its last good page and every page (with the ids mended as
    // it was read) is written again.
    void mend();
    int pageCount() const { return blockCount(); }
    RecordPage& pageAt(int i) { return *blocks_.at(static_cast<size_t>(i)); }
    // Calls fn for every used record in page and slot order; stops when fn returns false.
    void forEachRecord(const std::function<bool(FileRecord&)>& fn);

    PathIndex& pathIndex()
    {
        RecursiveLockGuard guard(lock_);
        ensureIndexes();
        return pathIndex_;
    }
    PathIndex& nameIndex()
    {
        RecursiveLockGuard guard(lock_);
        ensureIndexes();
        return nameIndex_;
    }

    // Index upkeep around a change of a record's path or title.
    void unindexRecord(FileRecord& record);
    void indexRecord(FileRecord& record);

    RecursiveLock& lock() RETURN_CAPABILITY(lock_) { return lock_; }

private:
    std::unique_ptr<RecordPage> makeBlock(int number) override;
    // The page number and the id of every record in use must be their places.
    void checkBlock(int number, const uint8_t* body) override;
    std::string chainStatus(BlockChain::ReadStatus status) const override;
    // Fills both indexes when they are not filled yet.
    void ensureIndexes();
    std::string keyOfPath(int id);
    std::string keyOfName(int id);

    // Re-entrant because the public calls build on each other and each takes it itself:
    // findByPath fills the indexes (ensureIndexes, indexRecord) and looks the id up
    // (usedRecord, recordById), removeRecord and removeCategoryFromAll change records whose
    // setters come back for the index upkeep, and the indexes read their texts back through
    // usedRecord while a lookup holds it.
    mutable RecursiveLock lock_;
    VolumeStore& volume_;
    PathIndex pathIndex_ GUARDED_BY(lock_);
    PathIndex nameIndex_ GUARDED_BY(lock_);
    int fileCount_ GUARDED_BY(lock_) = 0;
    uint32_t stamp_ GUARDED_BY(lock_) = 0;
    int firstWithRoom_ GUARDED_BY(lock_) = 0; // pages before this one are full
    bool indexed_ GUARDED_BY(lock_) = false; // both indexes hold every used record
};

} // namespace quarn
