/*
 * Keeps the catalogued files' records in pages of 100 slots and finds them by id, path or name. An
 * id is the page number times 100 plus the slot, so page 2, slot 15 is record 215 and is reached
 * by division alone. Two hash indexes hold ids and short checks, and read the text back from the
 * records to confirm a match. They are filled at the first lookup and then follow each addition
 * and removal, so a record must be taken out of them while its old path and name can still be
 * read. The table's recursive lock covers these steps.
 */
#include "core/store/file_table.h"

#include "core/store/file_attribute_table.h"
#include "core/store/file_record_links.h"
#include "core/store/volume_store.h"

#include <algorithm>

namespace quarn {

namespace {

// Folds one byte for path comparison: "C:/Ab" becomes "c:\ab". Letters outside ASCII stay as they
// are. hashSum repeats this folding inline, and the two must agree, or equal paths would land in
// different buckets.
char foldPathChar(unsigned char c)
{
    if (c == '/')
        return '\\';
    if (c >= 'A' && c <= 'Z')
        return static_cast<char>(c - 'A' + 'a');
    return static_cast<char>(c);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// RecordPage

RecordPage::RecordPage(FileTable* table, int32_t number, ChainBlock& stored)
    : offset(stored.offset)
    , changed(stored.changed)
    , table_(table)
    , number_(number)
{
    for (FileRecord& r : records_)
        r.attachPage(this);
}

// Slot 37 is bit 5 of word 1. A slot outside the page reads as free.
bool RecordPage::inUse(int slot) const
{
    if (slot < 0 || slot >= kRecords)
        return false;
    return (used_[slot / 32] >> (slot % 32)) & 1u;
}

// Marks the page changed even when the bit already had this value; a slot outside the page is
// ignored.
void RecordPage::setUsed(int slot, bool used)
{
    if (slot < 0 || slot >= kRecords)
        return;
    const uint32_t bit = 1u << (slot % 32);
    used_[slot / 32] = used ? (used_[slot / 32] | bit) : (used_[slot / 32] & ~bit);
    changed = true;
}

int RecordPage::usedCount() const
{
    int n = 0;
    for (int s = 0; s < kRecords; ++s)
        n += inUse(s) ? 1 : 0;
    return n;
}

// Skips full words whole. The last word has just four real slots, so it never reads as full: with
// slots 0-99 taken, its bit 4 gives slot 100, and the range test ends the search with -1.
int RecordPage::freeSlot() const
{
    for (int w = 0; w < 4; ++w) {
        if (used_[w] == 0xFFFFFFFFu)
            continue;
        for (int b = 0; b < 32; ++b) {
            const int slot = w * 32 + b;
            if (slot >= kRecords)
                return -1;
            if (!((used_[w] >> b) & 1u))
                return slot;
        }
    }
    return -1;
}

// Body layout: the page number, four words of used bits, then the records from kRecordsAt. decode
// reads the same layout but skips the number, which checkBlock compares.
void RecordPage::encode(uint8_t* body) const
{
    putI32(body, number_);
    for (int w = 0; w < 4; ++w)
        putU32(body + 4 + 4 * w, used_[w]);
    for (int s = 0; s < kRecords; ++s)
        records_[s].encode(body + kRecordsAt + static_cast<uint32_t>(s) * FileRecord::kSize);
}

void RecordPage::decode(const uint8_t* body)
{
    for (int w = 0; w < 4; ++w)
        used_[w] = getU32(body + 4 + 4 * w);
    used_[3] &= 0xFu; // bits 100-127 never name a record
    for (int s = 0; s < kRecords; ++s) {
        records_[s].decode(body + kRecordsAt + static_cast<uint32_t>(s) * FileRecord::kSize);
        records_[s].attachPage(this);
    }
}

// ---------------------------------------------------------------------------------------------
// PathIndex

PathIndex::PathIndex(int mode, KeyOf keyOf)
    : mode_(mode)
    , keyOf_(std::move(keyOf))
    , buckets_(kBuckets, -1)
{ }

// Picks the bucket. h is a 10-bit value rotated left by one for each byte (53, 106, 212 ...), so
// the same letters in another order usually give another sum. For "a", h is 106 and 97 | 106 gives
// 107; as a path, "A" gives 107 too. Slashes are folded for names as well, which merely puts "a/b"
// and "a\b" in one bucket: checkOf and sameText still tell such names apart.
uint32_t PathIndex::hashSum(std::string_view text, int mode)
{
    uint32_t h = 53;
    uint32_t sum = 0;
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c == '/')
            c = '\\';
        else if (mode == kPaths && c >= 'A' && c <= 'Z')
            c = static_cast<unsigned char>(c - 'A' + 'a');
        h = ((h & 0x1FF) << 1) | (h >> 9);
        sum += c | h;
    }
    return sum;
}

// 32-bit FNV-1a over the folded path or the raw name. It is kept in the node so that find can pass
// over most other texts of a bucket without fetching them from the records.
uint32_t PathIndex::checkOf(std::string_view text, int mode)
{
    uint32_t h = 2166136261u;
    for (char ch : text) {
        const unsigned char c = mode == kPaths
            ? static_cast<unsigned char>(foldPathChar(static_cast<unsigned char>(ch)))
            : static_cast<unsigned char>(ch);
        h = (h ^ c) * 16777619u;
    }
    return h;
}

// Paths match without regard to ASCII case or slash direction, names byte for byte. Comparing
// sizes first is valid because folding turns one byte into one byte.
bool PathIndex::sameText(std::string_view a, std::string_view b, int mode)
{
    if (a.size() != b.size())
        return false;
    if (mode != kPaths)
        return a == b;
    for (size_t i = 0; i < a.size(); ++i)
        if (foldPathChar(static_cast<unsigned char>(a[i])) != foldPathChar(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Empty text is not indexed. Duplicates are not looked for: a second id with the same text goes in
// front of the first, so find returns the one added last.
void PathIndex::add(std::string_view text, int id)
{
    MutexLock guard(lock_);
    if (text.empty())
        return;
    const size_t bucket = hashSum(text, mode_) % kBuckets;
    const uint32_t check = checkOf(text, mode_);
    int32_t node;
    // Removed nodes form a free list through their next fields; one is reused before the vector
    // grows.
    if (freeNode_ >= 0) {
        node = freeNode_;
        freeNode_ = nodes_[static_cast<size_t>(node)].next;
    } else {
        node = static_cast<int32_t>(nodes_.size());
        nodes_.push_back({});
    }
    nodes_[static_cast<size_t>(node)] = Node { id, buckets_[bucket], check };
    buckets_[bucket] = node;
    ++count_;
}

// The text selects the bucket and the id selects the node, so the text must be the one the id was
// added with. With a changed text the search usually runs in another bucket, returns false and
// leaves the old node behind.
bool PathIndex::remove(std::string_view text, int id)
{
    MutexLock guard(lock_);
    if (text.empty())
        return false;
    const size_t bucket = hashSum(text, mode_) % kBuckets;
    // Points at whichever field leads to the current node, the bucket head or the previous node's
    // next, so unlinking the first node needs no case of its own.
    int32_t* link = &buckets_[bucket];
    while (*link >= 0) {
        Node& n = nodes_[static_cast<size_t>(*link)];
        if (n.id == id) {
            // Saved first, because the next assignment overwrites the field that held this node's
            // index.
            const int32_t freed = *link;
            *link = n.next;
            n.next = freeNode_;
            freeNode_ = freed;
            --count_;
            return true;
        }
        link = &n.next;
    }
    return false;
}

int PathIndex::find(std::string_view text) const
{
    MutexLock guard(lock_);
    if (text.empty())
        return -1;
    const uint32_t check = checkOf(text, mode_);
    for (int32_t node = buckets_[hashSum(text, mode_) % kBuckets]; node >= 0;
         node = nodes_[static_cast<size_t>(node)].next) {
        const Node& n = nodes_[static_cast<size_t>(node)];
        // keyOf_ runs with the index's lock held and takes the table's lock. findByPath and
        // findByName already hold the table's lock, which keeps the order table first, then index;
        // a new caller must do the same.
        if (n.check == check && sameText(keyOf_(n.id), text, mode_))
            return n.id;
    }
    return -1;
}

// The free list has to be reset with the nodes, as it would otherwise name positions that no
// longer exist.
void PathIndex::clear()
{
    MutexLock guard(lock_);
    std::fill(buckets_.begin(), buckets_.end(), -1);
    nodes_.clear();
    freeNode_ = -1;
    count_ = 0;
}

// ---------------------------------------------------------------------------------------------
// FileTable

FileTable::FileTable(VolumeStore& volume, uint32_t firstPage, const Blowfish* cipher)
    : ChainedTable(volume.file(), volume.header(), BlockKind::FileRecordBlock, cipher, "file records: ")
    , volume_(volume)
    , pathIndex_(PathIndex::kPaths, [this](int id) { return keyOfPath(id); })
    , nameIndex_(PathIndex::kNames, [this](int id) { return keyOfName(id); })
{
    // The file lock is held while the whole chain of pages is loaded.
    FileLockScope scope(volume_, cipher);
    loadChain(firstPage);
}

FileTable::~FileTable() = default;

std::unique_ptr<RecordPage> FileTable::makeBlock(int number)
{
    return std::make_unique<RecordPage>(this, number, stored(number));
}

namespace {

// Whether a record holds what the zeros of a new page decode to: no file ever wrote it (every
// file has a path or links of -1 and a time it was added).
bool neverWritten(const FileRecord& r)
{
    return r.typeWord() == 0 && r.imported() == 0 && r.created() == 0 && r.pathIndex() == 0 && r.links() == 0
        && r.title()[0] == 0 && r.size() == 0;
}

} // namespace

// Tests the raw body without decoding it: the page must carry its own number, and each used slot
// the id of its place, such as 205 for page 2, slot 5. Ids in free slots are not judged.
bool RecordPage::holdsItsOwn(const uint8_t* body, int32_t number)
{
    if (getI32(body) != number)
        return false;
    for (int s = 0; s < kRecords; ++s) {
        const uint32_t word = getU32(body + 4 + 4 * static_cast<uint32_t>(s / 32));
        const int32_t id = getI32(body + kRecordsAt + static_cast<uint32_t>(s) * FileRecord::kSize);
        if (((word >> (s % 32)) & 1u) != 0 && id != number * kRecords + s)
            return false;
    }
    return true;
}

// Works on the page as already decoded; the raw body serves just to compare the page number.
void FileTable::checkBlock(int number, const uint8_t* body)
{
    RecordPage& page = *blocks_[static_cast<size_t>(number)];
    // Cleared before the slots are examined: freeing an empty slot through setUsed marks the page
    // changed again, and clearing it afterwards would lose that correction.
    page.changed = false;
    if (getI32(body) != number)
        reportDamage("file records: page " + std::to_string(number) + " carries another number");
    int strays = 0;
    int empty = 0;
    for (int s = 0; s < RecordPage::kRecords; ++s) {
        FileRecord& r = page.record(s);
        const int32_t id = number * RecordPage::kRecords + s;
        // A slot marked used that holds the zeros of a new page was never a file's.
        if (page.inUse(s) && neverWritten(r)) {
            page.setUsed(s, false);
            r.setId(-1);
            ++empty;
            continue;
        }
        // The place wins over the stored id, since lookups compute the place from the id: page 3,
        // slot 7 becomes 307 whatever it carried.
        if (page.inUse(s) && r.id() != id) {
            reportDamage("file records: record " + std::to_string(id) + " carries another id");
            r.setId(id);
        }
        // A free slot holds a cleared record (id -1), the zeros of a new page, or what a file
        // left when it was removed (its own id); anything else was not written there.
        if (!page.inUse(s) && r.id() != -1 && r.id() != 0 && r.id() != id) {
            // Cleared as a removal clears a slot (reset keeps a table record's id): the next
            // write of the page stores a free slot that reads as one.
            r.reset(0);
            // Needed after reset, which would leave the foreign id in place and have the slot
            // counted as a stray again.
            r.setId(-1);
            ++strays;
        }
    }
    if (strays > 0)
        reportDamage("file records: page " + std::to_string(number) + " holds " + std::to_string(strays)
            + " records in free slots that no file wrote");
    if (empty > 0)
        reportDamage("file records: page " + std::to_string(number) + " marks " + std::to_string(empty)
            + " empty slots as used");
}

std::string FileTable::chainStatus(BlockChain::ReadStatus status) const
{
    switch (status) {
    case BlockChain::ReadStatus::NoFirstBlock:
        return "no first page";
    case BlockChain::ReadStatus::ShortRead:
        return "a page cannot be read";
    case BlockChain::ReadStatus::TooLong:
        return "the links loop";
    default:
        return chainStatusText(status);
    }
}

// An id no longer in use gives empty text, which matches nothing because find turns empty text
// away beforehand.
std::string FileTable::keyOfPath(int id)
{
    FileRecord* r = usedRecord(id);
    return r ? r->storedPath(volume_) : std::string();
}

std::string FileTable::keyOfName(int id)
{
    FileRecord* r = usedRecord(id);
    return r ? r->name(volume_) : std::string();
}

// Does nothing until the indexes are built, as ensureIndexes will read the record then. Call it
// once the path and name are in place.
void FileTable::indexRecord(FileRecord& record)
{
    RecursiveLockGuard guard(lock_);
    if (!indexed_)
        return;
    pathIndex_.add(record.storedPath(volume_), record.id());
    nameIndex_.add(record.name(volume_), record.id());
}

// Must run while the record still holds its old path and name: the indexes find their buckets from
// these texts.
void FileTable::unindexRecord(FileRecord& record)
{
    RecursiveLockGuard guard(lock_);
    if (!indexed_)
        return;
    pathIndex_.remove(record.storedPath(volume_), record.id());
    nameIndex_.remove(record.name(volume_), record.id());
}

// Empties the indexes and leaves the filling to the next lookup through ensureIndexes. The file
// count is taken afresh from the used bits.
void FileTable::rebuildIndexes()
{
    RecursiveLockGuard guard(lock_);
    pathIndex_.clear();
    nameIndex_.clear();
    indexed_ = false;
    fileCount_ = usedCount();
    ++stamp_;
}

void FileTable::ensureIndexes()
{
    RecursiveLockGuard guard(lock_);
    if (indexed_)
        return;
    // Set before the loop, because indexRecord returns at once while it is false. Pages are walked
    // in id order, so when ids 4 and 9 share a name, find returns 9.
    indexed_ = true;
    for (auto& page : blocks_)
        for (int s = 0; s < RecordPage::kRecords; ++s)
            if (page->inUse(s))
                indexRecord(page->record(s));
}

// Does not look for an existing record with this path; a caller that wants one record per path
// searches first. Returns null for an empty path, when no page can be added, or when the path
// cannot be stored.
FileRecord* FileTable::addPath(std::string_view path, RecordPage** pageOut)
{
    RecursiveLockGuard guard(lock_);
    if (pageOut)
        *pageOut = nullptr;
    if (path.empty())
        return nullptr;
    int id = firstFreeSlot(firstWithRoom_);
    // Pages before this one have no free slot. When none has room it becomes the number of the
    // page about to be appended: with three full pages it is 3, and the new record gets id 300.
    firstWithRoom_ = id >= 0 ? id / RecordPage::kRecords : blockCount();
    // 0xFFFFFF / 100 allows 167772 pages, so the highest id is 16777199, still within 24 bits.
    if (id < 0) {
        // A damaged chain is never extended; ids past the highest page are limited by the
        // 24-bit owner field of data records.
        if (damaged() || blocks_.empty() || blocks_.size() >= (0xFFFFFFu / RecordPage::kRecords))
            return nullptr;
        if (!appendBlock())
            return nullptr;
        id = (blockCount() - 1) * RecordPage::kRecords;
    }
    RecordPage& page = *blocks_[static_cast<size_t>(id / RecordPage::kRecords)];
    const int slot = id % RecordPage::kRecords;
    FileRecord& record = page.record(slot);
    record.reset(0);
    record.setId(id);
    // The slot is still marked free here, so the setter leaves the indexes alone and indexRecord
    // makes the entry below. A failure also leaves no used bit or count to undo.
    if (!record.setPath(volume_, path)) {
        record.reset(0);
        return nullptr;
    }
    page.setUsed(slot, true);
    ++fileCount_;
    ++stamp_;
    indexRecord(record);
    if (pageOut)
        *pageOut = &page;
    return &record;
}

// Returns the slot whether or not it is in use; usedRecord adds that test. The check for negative
// ids is needed because -5 / 100 rounds to page 0 and would pass the size test.
FileRecord* FileTable::recordById(int id, RecordPage** pageOut)
{
    RecursiveLockGuard guard(lock_);
    if (pageOut)
        *pageOut = nullptr;
    if (id < 0 || static_cast<size_t>(id / RecordPage::kRecords) >= blocks_.size())
        return nullptr;
    RecordPage& page = *blocks_[static_cast<size_t>(id / RecordPage::kRecords)];
    if (pageOut)
        *pageOut = &page;
    return &page.record(id % RecordPage::kRecords);
}

// pageOut is written on success alone; on null the caller's pointer keeps its value, unlike in
// recordById.
FileRecord* FileTable::usedRecord(int id, RecordPage** pageOut)
{
    RecursiveLockGuard guard(lock_);
    RecordPage* page = nullptr;
    FileRecord* record = recordById(id, &page);
    if (!record || !page->inUse(id % RecordPage::kRecords))
        return nullptr;
    if (pageOut)
        *pageOut = page;
    return record;
}

FileRecord* FileTable::findByPath(std::string_view path, RecordPage** pageOut)
{
    RecursiveLockGuard guard(lock_);
    ensureIndexes();
    // A path not found gives -1, which usedRecord turns into null.
    return usedRecord(pathIndex_.find(path), pageOut);
}

FileRecord* FileTable::findByName(std::string_view name, RecordPage** pageOut)
{
    RecursiveLockGuard guard(lock_);
    ensureIndexes();
    return usedRecord(nameIndex_.find(name), pageOut);
}

bool FileTable::removeRecord(FileRecord* record)
{
    RecursiveLockGuard guard(lock_);
    if (!record)
        return false;
    const int id = record->id();
    RecordPage* page = nullptr;
    FileRecord* found = usedRecord(id, &page);
    // Comparing addresses rejects a copy of a record that carries the id of a used slot.
    if (!found || found != record)
        return false;
    const int slot = id % RecordPage::kRecords;
    // Comes before the clearing below, which would take away the texts the indexes need.
    unindexRecord(*found);
    if (FileAttributeTable* attributes = volume_.attributes())
        attributes->clearAnnotation(id);
    found->setCategories(volume_, ShortList());
    page->setUsed(slot, false); // from here on the record's setters leave the indexes alone
    found->clear(volume_, false);
    // Every remaining link; each removal takes the head, and a damaged chain stops the walk.
    while (found->links() >= 0) {
        if (!removeFileEntry(volume_, FileRecordLinks(*found).linksHead(), found->links()))
            break;
    }
    // The slot keeps its id, which checkBlock accepts in a free slot.
    found->reset(0);
    page->changed = true;
    --fileCount_;
    ++stamp_;
    const int pageIndex = id / RecordPage::kRecords;
    // Moves the search start down, never up: with a start of 4, removing id 215 makes it 2, while
    // removing id 615 leaves it at 4.
    if (pageIndex < firstWithRoom_)
        firstWithRoom_ = pageIndex;
    return true;
}

void FileTable::startNew()
{
    RecursiveLockGuard guard(lock_);
    startNewChain();
    firstWithRoom_ = 0;
    // Comes last, so the files are counted over the new chain.
    rebuildIndexes();
}

// Frees the slot as removeRecord does but leaves the annotation, categories and link entries
// alone: nothing the record refers to is given back.
bool FileTable::forgetRecord(FileRecord* record)
{
    RecursiveLockGuard guard(lock_);
    if (!record)
        return false;
    const int id = record->id();
    RecordPage* page = nullptr;
    FileRecord* found = usedRecord(id, &page);
    if (!found || found != record)
        return false;
    unindexRecord(*found);
    page->setUsed(id % RecordPage::kRecords, false);
    found->reset(0);
    page->changed = true;
    --fileCount_;
    ++stamp_;
    firstWithRoom_ = std::min(firstWithRoom_, id / RecordPage::kRecords);
    return true;
}

// Puts a free slot back in use with the contents it holds now. The record must be the table's own
// and still carry the id of its place, so a slot cleared to -1 is refused. It is indexed last,
// under the path and name it then has.
bool FileTable::reclaimRecord(FileRecord* record)
{
    RecursiveLockGuard guard(lock_);
    RecordPage* page = record != nullptr ? record->page() : nullptr;
    const int id = record != nullptr ? record->id() : -1;
    FileRecord* own = id >= 0 ? recordById(id) : nullptr;
    if (page == nullptr || own != record || page->inUse(id % RecordPage::kRecords))
        return false;
    page->setUsed(id % RecordPage::kRecords, true);
    page->changed = true;
    ++fileCount_;
    ++stamp_;
    indexRecord(*record);
    return true;
}

void FileTable::removeCategoryFromAll(uint16_t categoryId)
{
    RecursiveLockGuard guard(lock_);
    forEachRecord([&](FileRecord& r) {
        if (r.categories().find(categoryId) >= 0) {
            ShortList list = r.categories();
            list.remove(categoryId);
            r.recategorise(volume_, list);
            r.touch();
        }
        // True keeps the walk going to the last record.
        return true;
    });
}

// The lock is held for the whole walk, and fn may call back into the table on the same thread.
// Used bits and the page count are read as the walk reaches them, so pages that fn appends are
// visited too. It stops when fn returns false.
void FileTable::forEachRecord(const std::function<bool(FileRecord&)>& fn)
{
    RecursiveLockGuard guard(lock_);
    for (size_t p = 0; p < blocks_.size(); ++p) {
        RecordPage& page = *blocks_[p];
        for (int s = 0; s < RecordPage::kRecords; ++s)
            if (page.inUse(s) && !fn(page.record(s)))
                return;
    }
}

bool FileTable::flush()
{
    RecursiveLockGuard guard(lock_);
    FileLockScope scope(volume_, cipher());
    return ChainedTable::flush();
}

void FileTable::mend()
{
    RecursiveLockGuard guard(lock_);
    ChainedTable::mend();
}

bool FileTable::rekey(const Blowfish* newCipher)
{
    RecursiveLockGuard guard(lock_);
    // The scope gets the cipher in force before the change; newCipher goes to the base alone.
    FileLockScope scope(volume_, cipher());
    return ChainedTable::rekey(newCipher);
}

} // namespace quarn
