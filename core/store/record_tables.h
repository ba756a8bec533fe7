// Paged record tables: catalogue records kept in 2048-byte pages scattered through the volume
// file, found through a chain of directory blocks, and held in memory in a small cache of page
// slots.
//
// Page number p lives in directory block p / E (E entries per block) at entry p % E; record
// index n lives in page n / R at record n % R. A page's 2040-byte record area is stored through
// the table's cipher (none when the volume has no key for it) with the page's file offset as
// keystream position; its two trailing words are plain. Pages never move once written.
//
// The cache: each slot holds one page image, its state (free, clean, changed), its file offset,
// its page number and a last-use stamp. A page that is needed and not cached takes a free slot
// or the least recently used one (the lowest slot of equal stamps), which is written back first
// when it has changed. Stamps come from the table's use counter, raised at every use of a page
// (a record read or stored), so the order of uses is known without reading a clock. Changed pages
// and directory blocks reach the file at flush() (or when their slot is taken).
//
//   table            record              per page  slots  directory
//   FileEntryTable   FileEntry 16 B        126       25    wide (500)
//   DataTable        DataRecord 24 B        84       25    wide (500)
//   KeyTable         KeyRecord 24 B         84       10    narrow (200)
//   TextTable        NUL-terminated text  <=100      25    text (500)
//   AdjustmentTable  AdjustmentRecord 10 B 200        5    small (100)
//   CollectionTable  PictureCollection 32B  63        5    small (100)
//
// Records are handed out as values: read one with recordAt, change it, store it with putRecord.
// Reading or changing a record whose page does not exist yet gives none/false: only adding a
// record creates pages (and directory blocks).
//
// Damaged files: a directory chain that cannot be read whole, a directory entry outside the
// file or a page that cannot be read makes the table report damage (on itself and on the
// header); the affected pages give none, a damaged chain is never extended, and nothing is
// ever written at an offset that failed its check.
//
// Ownership and threads: a table keeps references to the VolumeFile and VolumeHeader it is
// built with (both must outlive it) and does not own its cipher (which must outlive it or be
// replaced by rekey). Tables take no lock: the caller holds the volume lock (asserted at each
// entry that reads or changes the pages or the directory; a table made alone, without its
// store's lock, has no lock to check). Every operation sets the file's cipher to the table's
// around its transfers and restores the caller's. The file lock is not checked here (a table
// cannot reach it): the store's load, flush, rekey and repair hold it around the tables' calls,
// while record reads and changes through the record layer move the file's position and cipher
// with the volume lock alone; readers on other threads never use either (they read by offset,
// holding the file lock).
#pragma once

#include "core/store/record_pages.h"
#include "core/store/volume_format.h"
#include "core/store/volume_records.h"
#include "core/threads/recursive_lock.h"

#include <cstdint>
#include <forward_list>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class Blowfish;
class RecursiveLock;
class VolumeFile;

// A replacement source of last-use stamps for page slots (tests; null: the table's use counter).
using StampClock = uint32_t (*)();

class PagedTable {
public:
    virtual ~PagedTable() = default;
    PagedTable(const PagedTable&) = delete;
    PagedTable& operator=(const PagedTable&) = delete;

    // Writes every changed directory block, then every changed page. False when something
    // could not be written (it stays changed).
    bool flush();
    // Re-enciphers every page in the file from the old cipher to the new one (either may be
    // none; both none does nothing), after a flush; the new cipher becomes the table's.
    // Cached pages stay valid. False when a page could not be rewritten.
    bool rekey(const Blowfish* oldCipher, const Blowfish* newCipher);

    const Blowfish* cipher() const { return cipher_; }
    bool damaged() const { return damaged_; }
    // Repair: the directory chain ends at its last good block (a chain that could not be read at
    // all starts again as one new block), its entry 0 names the page the header promises (when
    // that page is whole), entries that point outside the file are dropped, and the directory is
    // written again.
    void mend(uint32_t promisedFirstPage);
    // Repair, with writes allowed: every page the directory names that is not whole is mended
    // (what checks out of it is kept) and written to a new block from the allocator, which the
    // directory names from then on (the repair holds the free lists, so the block is added at the
    // end of the file): the place the directory named is never written over, as it may not hold
    // this table's page at all. Room fields are set again. Pages are read afresh (the cache is
    // written and emptied first). False when a page could not be written.
    bool mendPages();
    // The open's check: every page the directory names lies inside the file; damage is
    // reported for each that does not. False when one did not.
    bool checkPages();
    // The open's check of the first page: the directory's entry 0 is the page the header names
    // (`promised`; 0 when the header names none), and that page is whole. Damage is reported
    // otherwise. False when either failed.
    bool checkFirstPage(uint32_t promised);
    // Whether page p exists (its directory entry holds an offset).
    bool pageExists(int page) const
    {
        holdsVolumeLock();
        return pageOffset(page) != 0;
    }
    const BlockChain& directory() const
    {
        holdsVolumeLock();
        return directory_;
    }
    int entriesPerDirectory() const { return entries_; }
    uint32_t recordsPerPage() const { return perPage_; }
    // Number of pages that exist in the file (directory entries holding an offset).
    int existingPages() const;

    // Cache inspection, and a replaceable stamp source (for tests).
    int slotCount() const { return static_cast<int>(slots_.size()); }
    int slotPage(int slot) const { return slots_.at(static_cast<size_t>(slot)).page; }
    int slotState(int slot) const { return slots_.at(static_cast<size_t>(slot)).state; }
    void setClock(StampClock clock) { clock_ = clock; }

    // Marks the table damaged and reports it on the header (also used by walks over the
    // links that its records hold).
    void reportDamage(const std::string& what);
    // The table's name in the words of a damage report ("file entries" ...).
    std::string name() const { return tableName(); }
    // The names its pages and directory blocks go by among the volume's StructurePlaces.
    std::string pagePlaceName() const { return "page % of the " + tableName(); }
    std::string directoryPlaceName() const { return "directory block % of the " + tableName(); }

protected:
    // Reads the directory chain that starts at firstDirectory. `slots` page slots. `volumeLock` is
    // the lock of the store the table belongs to, which every caller holds and each entry asserts
    // (none for a table made alone, which is then unchecked); each table below takes it as its
    // last argument.
    PagedTable(VolumeFile& file, VolumeHeader& header, uint32_t firstDirectory, BlockKind directoryKind,
        const Blowfish* cipher, int slots, uint32_t recordsPerPage, const RecursiveLock* volumeLock);

    // The rule of every entry that reads or changes the pages or the directory: the caller holds
    // the store's volume lock (a caller without it stops the program, builds with assertions on;
    // a table made alone, without its store's lock, has no lock to check).
    void holdsVolumeLock() const { assertHeldIfGiven(volumeLock_); }
    // flush without that check, for a table's own destructor.
    bool writeBack();

    // Contents of a new page.
    virtual void initPage(uint8_t* body) const = 0;
    // Whether a page read from the file holds what its layout promises; a page that does not is
    // reported as damage and never used.
    virtual bool pageWhole(const uint8_t* body) const = 0;
    // Makes a page whole, keeping what checks out of it.
    virtual void mendPage(uint8_t* body) const = 0;
    // The table's name in the words of a damage report ("file entries" ...).
    virtual std::string tableName() const = 0;
    // The directory's room field for a page.
    virtual uint32_t roomField(const uint8_t* body) const = 0;
    // Whether a room field, or a page, has room for `need`.
    virtual bool fieldHasRoom(uint32_t field, uint32_t need) const = 0;
    virtual bool pageHasRoom(const uint8_t* body, uint32_t need) const = 0;

    // The slot holding page p, loaded when needed; with `create` the page (and the directory
    // blocks up to it) is made when it does not exist yet. -1 when it cannot be had.
    int pageAt(int page, bool create);
    // A slot whose page has room for `need`: a cached page, else the first page in directory
    // order whose field says so (made when it does not exist yet), else the first page of a
    // new directory block. -1 when none can be had.
    int slotWithRoom(uint32_t need);
    // Reads the page at an offset into a caller's buffer through the table's cipher, without
    // taking a slot. False (damage reported) when the offset fails its check, the read is short
    // or the page is not whole.
    bool readPageInto(uint32_t offset, uint8_t* image);
    // The same without the check of the page's layout (for mending it).
    bool readPageRaw(uint32_t offset, uint8_t* image);
    // Slot access.
    uint8_t* body(int slot) { return &images_[static_cast<size_t>(slot) * kPageBytes]; }
    int pageOfSlot(int slot) const { return slots_[static_cast<size_t>(slot)].page; }
    bool slotLoaded(int slot) const { return slots_[static_cast<size_t>(slot)].state != kFree; }
    uint32_t slotOffset(int slot) const { return slots_[static_cast<size_t>(slot)].offset; }
    void touch(int slot) { slots_[static_cast<size_t>(slot)].stamp = nextStamp(); }
    void markChanged(int slot) { slots_[static_cast<size_t>(slot)].state = kChanged; }
    // Copies a page's room into its directory field.
    void updateRoom(int slot);
    // The page offset in the directory for page p (0 when it does not exist).
    uint32_t pageOffset(int page) const;
    // The slot caching an offset, -1.
    int slotOfOffset(uint32_t offset) const;

    VolumeFile& file_;
    VolumeHeader& header_;
    uint8_t scratch_[kPageBytes] {};

private:
    enum State : uint16_t { kFree = 0, kClean = 1, kChanged = 2 };
    struct Slot {
        uint16_t state = kFree;
        uint32_t offset = 0;
        int32_t page = -1;
        uint64_t stamp = 0;
    };

    // The stamp of a use now: the use counter raised (64 bits: it never wraps), or the test's
    // source.
    uint64_t nextStamp() { return clock_ == nullptr ? ++uses_ : clock_(); }

    bool writePage(int slot);
    int takeSlot();
    // Writes a page image (body and its two words) at an offset through the table's cipher.
    bool writeImage(uint32_t offset, const uint8_t* image);

    BlockChain directory_;
    const Blowfish* cipher_;
    int entries_;
    uint32_t perPage_;
    StampClock clock_ = nullptr;
    uint64_t uses_ = 0;
    bool damaged_ = false;
    const RecursiveLock* volumeLock_;
    std::vector<Slot> slots_;
    std::vector<uint8_t> images_;
};

// A table of fixed-size records in slotted pages.
template <typename Record> class SlottedTable : public PagedTable {
public:
    // The record at an index (used or not), or none when its page cannot be had.
    std::optional<Record> recordAt(int index);
    // Whether the record at an index is in use.
    bool inUse(int index);
    // Stores a record at an index and marks its page changed; false when its page cannot be had.
    bool putRecord(int index, const Record& record);
    // Takes a free record (holding the new value) and returns its index; -1 when none can be had.
    int addRecord();
    // Frees the record at an index (reset to the new value); false when it was not in use.
    bool removeRecord(int index);

protected:
    SlottedTable(VolumeFile& file, VolumeHeader& header, uint32_t firstDirectory, BlockKind directoryKind,
        const Blowfish* cipher, int slots, const SlottedLayout& layout, const RecursiveLock* volumeLock);

    void initPage(uint8_t* body) const override;
    bool pageWhole(const uint8_t* body) const override;
    void mendPage(uint8_t* body) const override;
    uint32_t roomField(const uint8_t* body) const override;
    bool fieldHasRoom(uint32_t field, uint32_t need) const override;
    bool pageHasRoom(const uint8_t* body, uint32_t need) const override;
    // Slot and record number of an index whose page exists; false otherwise.
    bool locate(int index, int& slot, int& record);

    const SlottedLayout& layout_;
    uint8_t newRecord_[Record::kSize];
};

extern template class SlottedTable<FileEntry>;
extern template class SlottedTable<DataRecord>;
extern template class SlottedTable<KeyRecord>;
extern template class SlottedTable<AdjustmentRecord>;
extern template class SlottedTable<PictureCollection>;

class FileEntryTable : public SlottedTable<FileEntry> {
public:
    static constexpr int kMaxIndex = 15999999;

    FileEntryTable(VolumeFile& file, VolumeHeader& header, uint32_t firstDirectory, const Blowfish* cipher,
        const RecursiveLock* volumeLock = nullptr);

    // recordAt within the index limit 0 to 15,999,999 (none outside, without touching the cache).
    std::optional<FileEntry> entryAt(int index);
    bool putEntry(int index, const FileEntry& entry);
    // The lowest index of a used entry whose value equals `value`, searching every page of the
    // table (cached or not); -1 when there is none.
    int indexOfId(uint32_t value);
    // Hands every used entry of every existing page to `movePath`, which changes the entry
    // when it names a path under the old folder and returns true then; changed entries are
    // stored back. Returns the number of entries changed.
    int movePaths(const std::function<bool(FileEntry&)>& movePath);

protected:
    std::string tableName() const override { return "file entries"; }
};

class DataTable : public SlottedTable<DataRecord> {
public:
    DataTable(VolumeFile& file, VolumeHeader& header, uint32_t firstDirectory, const Blowfish* cipher,
        const RecursiveLock* volumeLock = nullptr);
    // Whether the file a data record names as its owner holds it (its record is in use).
    using OwnerCheck = std::function<bool(const DataRecord& record)>;
    // The open's check of every stored data record in use (every page is read, and must be
    // whole): a known size class, its first and last block inside the file (data cut off with
    // the end of the file is found so) and, for a record of one reference, an owner that holds
    // it. Damage is reported for each that fails; with `mend` such a record is emptied instead,
    // and one whose owner is gone is freed (its blocks are forgotten, never freed: they may
    // belong to other data now). `seen` (when given) is handed every record in use that was
    // looked at. The number that failed.
    int checkChains(bool mend, const OwnerCheck& ownerHolds = {},
        const std::function<void(const DataRecord& record)>& seen = {});
    // Hands every record in use of every page that can be read to `visit`, in index order.
    void forEachInUse(const std::function<void(int index, const DataRecord& record)>& visit);

protected:
    std::string tableName() const override { return "stored data records"; }
};

class KeyTable : public SlottedTable<KeyRecord> {
public:
    KeyTable(VolumeFile& file, VolumeHeader& header, uint32_t firstDirectory, const Blowfish* cipher,
        const RecursiveLock* volumeLock = nullptr);

protected:
    std::string tableName() const override { return "keys"; }
};

class AdjustmentTable : public SlottedTable<AdjustmentRecord> {
public:
    AdjustmentTable(VolumeFile& file, VolumeHeader& header, uint32_t firstDirectory, const Blowfish* cipher,
        const RecursiveLock* volumeLock = nullptr);
    int allocRecord() { return addRecord(); }

protected:
    std::string tableName() const override { return "colour adjustments"; }
};

class CollectionTable : public SlottedTable<PictureCollection> {
public:
    CollectionTable(VolumeFile& file, VolumeHeader& header, uint32_t firstDirectory, const Blowfish* cipher,
        const RecursiveLock* volumeLock = nullptr);
    int allocRecord() { return addRecord(); }
    // Copies the two rectangles and the two values of `record` into the record at the index.
    bool putRecord(int index, const PictureCollection& record);

protected:
    std::string tableName() const override { return "picture collections"; }
};

// A table of texts (paths, folder names, labels ...), at most 100 per page.
class TextTable : public PagedTable {
public:
    enum Flags : uint32_t {
        kUnique = 1, // an equal text is reused; the table may keep a hash index
        kKeep = 2, // texts are never removed
        kCounted = 4, // each record starts with a 6-digit use counter and the byte 1
    };
    static constexpr int kBuckets = 1511;

    TextTable(VolumeFile& file, VolumeHeader& header, uint32_t firstDirectory, const Blowfish* cipher,
        uint32_t flags, const RecursiveLock* volumeLock = nullptr);
    // Flushes.
    ~TextTable() override;

    uint32_t flags() const { return flags_; }
    // The index of a text, -1 when absent.
    int find(std::string_view text);
    // The index of the stored text (an equal one for a unique table, its counter raised when
    // counted); -1 when it cannot be stored (too long for a page, or no page to be had).
    int add(std::string_view text);
    // True when the record was removed or is still in use (keep, or a counter above 0).
    bool remove(int index);
    // The text of a record (after the counter when counted); none for an unused record or a
    // page that cannot be had.
    std::optional<std::string> recordAt(int index);
    // The same without a copy: the view points into the cached page and stays valid until the
    // table is used again.
    std::optional<std::string_view> viewAt(int index);
    // Adds delta to a counted record's counter (kept within 0 to 999999) and returns the new
    // count; -1 for an unused record or a table that is not counted.
    int addCount(int index, int delta);
    // Builds (unique tables only) or drops the hash index.
    void setIndexed(bool on);
    bool indexed() const { return !buckets_.empty(); }
    int indexNodes() const { return nodes_; }
    // Refills the hash index from every page.
    void rebuildIndex();
    // A mark that names this table's texts as they stand: no two tables share one, and it
    // changes whenever a text at an index may have become another (a text removed, so its index
    // may be given to a new one; the index rebuilt after a repair). Adding a text keeps it:
    // texts already read stay what they were. For callers that keep texts they read.
    uint64_t textsMark() const { return textsMark_; }

    // Texts longer than this never fit a page.
    uint32_t maxTextBytes() const { return TextPage::kHeapBytes - 1 - prefixBytes(); }

protected:
    void initPage(uint8_t* body) const override;
    bool pageWhole(const uint8_t* body) const override;
    void mendPage(uint8_t* body) const override;
    std::string tableName() const override { return "texts"; }
    uint32_t roomField(const uint8_t* body) const override;
    bool fieldHasRoom(uint32_t field, uint32_t need) const override;
    bool pageHasRoom(const uint8_t* body, uint32_t need) const override;

private:
    struct Node {
        std::string text;
        int index;
    };
    uint32_t prefixBytes() const { return (flags_ & kCounted) ? 7 : 0; }
    static int bucketOf(std::string_view text);
    bool locate(int index, int& slot, int& record);
    void indexText(std::string_view text, int index, bool replaceIndex);
    void unindexText(std::string_view text);

    uint32_t flags_;
    std::vector<std::forward_list<Node>> buckets_;
    int nodes_ = 0;
    uint64_t textsMark_;
};

} // namespace quarn
