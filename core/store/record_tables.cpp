/*
 * Stores tables of records and texts in 2048-byte pages of a volume file, found through a chain of
 * directory blocks and held in a fixed number of cache slots. A record index splits into a page
 * number and a position; pageAt turns the page number into a loaded slot, and the page functions
 * then work on that slot's body. Changes stay in the slot until it is reused or the table is
 * flushed, while a room field in the directory steers new records to pages with space. The record
 * and text tables supply the page-specific hooks that the shared paging code calls. Slots,
 * directory and scratch buffer are shared by the calls on a table, so two calls must not overlap.
 */
#include "core/store/record_tables.h"

#include "core/crypto/blowfish.h"
#include "core/store/data_blocks.h"
#include "core/store/structure_places.h"
#include "core/store/volume_file.h"
#include "core/threads/recursive_lock.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <set>

namespace quarn {

namespace {

// The counter in front of a counted text has a fixed width, so a new count never changes the
// record's length and can be written in place. The largest value below is the largest that fits
// six digits.
constexpr int kCounterDigits = 6;
constexpr int kCounterMax = 999999;

// A texts mark no table has had before (see TextTable::textsMark).
uint64_t newTextsMark()
{
    // One counter serves all tables, and the first mark is 1. Relaxed order is enough because the
    // marks must only differ; no other data is published through them.
    static std::atomic<uint64_t> last { 0 };
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// PagedTable

PagedTable::PagedTable(VolumeFile& file, VolumeHeader& header, uint32_t firstDirectory,
    BlockKind directoryKind, const Blowfish* cipher, int slots, uint32_t recordsPerPage,
    const RecursiveLock* volumeLock)
    : file_(file)
    , header_(header)
    , directory_(directoryKind, nullptr)
    , cipher_(cipher)
    , entries_(directoryEntries(directoryKind))
    , perPage_(recordsPerPage)
    , volumeLock_(volumeLock)
    , slots_(static_cast<size_t>(slots))
    , images_(static_cast<size_t>(slots) * kPageBytes)
{
    const BlockChain::ReadStatus status = directory_.read(file, firstDirectory);
    // A bad directory does not end construction, so the table object exists and mend can be called
    // on it.
    if (status != BlockChain::ReadStatus::Ok)
        reportDamage(std::string("page directory: ") + chainStatusText(status));
}

// Reporting does not stop the operation that found the damage; the caller still has to return its
// own failure. In this code the flag stays set until mend.
void PagedTable::reportDamage(const std::string& what)
{
    damaged_ = true;
    header_.reportDamage(what);
}

int PagedTable::existingPages() const
{
    holdsVolumeLock();
    int n = 0;
    for (int b = 0; b < directory_.count(); ++b)
        for (int e = 0; e < entries_; ++e)
            if (directoryEntry(directory_.at(b), e) != 0)
                ++n;
    return n;
}

// Page numbers run through the directory blocks in order: with 10 entries a block, page 23 is
// entry 3 of block 2. Zero stands both for a block that does not exist and for an entry without a
// page.
uint32_t PagedTable::pageOffset(int page) const
{
    if (page < 0 || page / entries_ >= directory_.count())
        return 0;
    return directoryEntry(directory_.at(page / entries_), page % entries_);
}

int PagedTable::slotOfOffset(uint32_t offset) const
{
    for (size_t s = 0; s < slots_.size(); ++s)
        if (slots_[s].state != kFree && slots_[s].offset == offset)
            return static_cast<int>(s);
    return -1;
}

// Adds the layout check to the raw read. After a failure the image may already hold unusable
// bytes, so callers must not look at it.
bool PagedTable::readPageInto(uint32_t offset, uint8_t* image)
{
    if (!readPageRaw(offset, image))
        return false;
    if (!pageWhole(image)) {
        reportDamage(tableName() + ": the page at offset " + std::to_string(offset) + " is damaged");
        return false;
    }
    return true;
}

bool PagedTable::readPageRaw(uint32_t offset, uint8_t* image)
{
    // The offset comes from the file, so it is tested before the seek.
    if (!blockFitsInFile(file_, offset, kPageBytes)) {
        reportDamage("page directory entry outside the file at offset " + std::to_string(offset));
        return false;
    }
    CipherScope scope(file_, cipher_);
    file_.Seek(offset);
    if (file_.read(image, kPageBodyBytes) != kPageBodyBytes) {
        reportDamage("page cannot be read at offset " + std::to_string(offset));
        return false;
    }
    uint32_t words[2] = { 0, 0 };
    // The last 8 bytes of the block are handled as two words apart from the 2040-byte body. rekey
    // leaves them as they are on file.
    file_.readWords(words, 2);
    putU32(image + kPageBodyBytes, words[0]);
    putU32(image + kPageBodyBytes + 4, words[1]);
    return true;
}

// A clean or free slot counts as written, so this can be called on any slot. After a failed write
// the slot stays changed and the next flush tries it again.
bool PagedTable::writePage(int slot)
{
    Slot& s = slots_[static_cast<size_t>(slot)];
    if (s.state != kChanged)
        return true;
    if (!writeImage(s.offset, body(slot)))
        return false;
    s.state = kClean;
    return true;
}

bool PagedTable::writeImage(uint32_t offset, const uint8_t* image)
{
    CipherScope scope(file_, cipher_);
    file_.Seek(offset);
    if (file_.write(image, kPageBodyBytes) != kPageBodyBytes)
        return false;
    // The order and sizes mirror readPageRaw: the body first, then the two trailing words taken
    // from the end of the image.
    const uint32_t words[2] = { getU32(image + kPageBodyBytes), getU32(image + kPageBodyBytes + 4) };
    return file_.writeWords(words, 2) == 8;
}

// Returns a free slot if there is one, else the slot with the lowest stamp. The slot still carries
// its old state and offset, which the caller must replace. Pointers and views into the evicted
// page are stale from here on.
int PagedTable::takeSlot()
{
    int pick = -1;
    for (size_t s = 0; s < slots_.size(); ++s) {
        if (slots_[s].state == kFree)
            return static_cast<int>(s);
        if (pick < 0 || slots_[s].stamp < slots_[static_cast<size_t>(pick)].stamp)
            pick = static_cast<int>(s);
    }
    // The old page is written before its image is given away. If that fails it stays cached as
    // changed, and the caller gets no slot.
    if (pick >= 0 && !writePage(pick))
        return -1;
    return pick;
}

// The way from a page number to a loaded slot. Without create, a missing block or an empty entry
// gives -1 and adds nothing to the file. With create, the chain grows until it holds the block,
// and an empty entry gets a new page.
int PagedTable::pageAt(int page, bool create)
{
    if (page < 0 || entries_ <= 0)
        return -1;
    const int block = page / entries_;
    const int entry = page % entries_;
    // With 10 entries a block, page 25 belongs to block 2, so a chain of one block is extended
    // twice.
    while (block >= directory_.count()) {
        if (!create)
            return -1;
        if (!directory_.append())
            return -1; // a damaged chain is never extended
    }
    ChainBlock& dir = directory_.at(block);
    uint32_t offset = directoryEntry(dir, entry);
    if (offset == 0) {
        if (!create)
            return -1;
        // A new page: a 2048-byte block from the allocator, written empty through the cipher.
        const int slot = takeSlot();
        // The slot is taken first: if evicting the old page fails, no block of the file has been
        // allocated yet.
        if (slot < 0)
            return -1;
        offset = allocDataBlock(header_, 2, file_);
        if (offset == 0)
            return -1;
        uint8_t* image = body(slot);
        // Clears all 2048 bytes, since initPage fills just the body and the two trailing words are
        // written too.
        std::memset(image, 0, kPageBytes);
        initPage(image);
        Slot& s = slots_[static_cast<size_t>(slot)];
        // The state must be changed here, because writePage skips a clean slot.
        s = Slot { kChanged, offset, page, nextStamp() };
        // The page is on file before the directory names it. If the write fails the entry stays 0,
        // and the slot is freed so that it does not claim the page.
        if (!writePage(slot)) {
            s = Slot {};
            return -1;
        }
        setDirectoryEntry(dir, entry, offset);
        setDirectoryRoom(dir, entry, roomField(image));
        // The page may come from a free list: a bent link that leads here later is refused.
        if (StructurePlaces* places = header_.structurePlaces(); places != nullptr && !places->empty())
            places->insert(offset, kPageBytes, places->owner(pagePlaceName()), page);
        return slot;
    }
    // A cached page must be found before anything is read. A second copy in another slot could
    // miss changes and later overwrite them.
    const int cached = slotOfOffset(offset);
    if (cached >= 0)
        return cached;
    // Checked before a slot is taken, so a bad entry does not push a good page out of the cache.
    if (!blockFitsInFile(file_, offset, kPageBytes)) {
        reportDamage("page directory entry outside the file at offset " + std::to_string(offset));
        return -1;
    }
    const int slot = takeSlot();
    if (slot < 0)
        return -1;
    Slot& s = slots_[static_cast<size_t>(slot)];
    // The read overwrites the image of the evicted page. Freeing the slot first means that a
    // failed read leaves it empty, not posing as the old page with wrong bytes.
    s = Slot {};
    if (!readPageInto(offset, body(slot)))
        return -1;
    s = Slot { kClean, offset, page, nextStamp() };
    return slot;
}

// Copies the page's room into its directory entry, where slotWithRoom reads it without loading the
// page. Call it after a change that takes or frees space. The entry is written just when the value
// differs.
void PagedTable::updateRoom(int slot)
{
    const int page = pageOfSlot(slot);
    if (page < 0 || page / entries_ >= directory_.count())
        return;
    ChainBlock& dir = directory_.at(page / entries_);
    const uint32_t field = roomField(body(slot));
    if (directoryRoom(dir, page % entries_) != field)
        setDirectoryRoom(dir, page % entries_, field);
}

// Searches from cheap to costly: cached pages, then pages whose directory field promises room,
// then a page in a new directory block. The field is a hint, so the loaded page itself is asked
// before it is returned.
int PagedTable::slotWithRoom(uint32_t need)
{
    for (size_t s = 0; s < slots_.size(); ++s)
        if (slots_[s].state != kFree && pageHasRoom(body(static_cast<int>(s)), need))
            return static_cast<int>(s);
    for (int b = 0; b < directory_.count(); ++b) {
        for (int e = 0; e < entries_; ++e) {
            ChainBlock& dir = directory_.at(b);
            if (!fieldHasRoom(directoryRoom(dir, e), need))
                continue;
            // With create set, an empty entry whose field promises room gets its page made here.
            const int slot = pageAt(b * entries_ + e, true);
            if (slot < 0) {
                // A full volume or an I/O error would meet the next entry too, so the search ends
                // instead of moving on.
                if (header_.full() || file_.ioError())
                    return -1;
                continue; // a damaged entry: skip it
            }
            if (pageHasRoom(body(slot), need))
                return slot;
            // Correcting the field keeps later searches from loading this page for nothing.
            updateRoom(slot); // the field was stale
        }
    }
    // This page number is the first entry just past the last block, so pageAt appends a directory
    // block and creates a page in it.
    return pageAt(directory_.count() * entries_, true);
}

bool PagedTable::flush()
{
    holdsVolumeLock();
    return writeBack();
}

// The writing part of flush without the lock check, so that the text table's destructor can use
// it.
bool PagedTable::writeBack()
{
    bool ok = directory_.flush(file_);
    for (size_t s = 0; s < slots_.size(); ++s)
        ok = writePage(static_cast<int>(s)) && ok;
    return ok;
}

// Repairs the directory alone: first the chain, then the entry of the first page, then entries
// that point outside the file. The pages' contents are left to mendPages, which relies on the
// entries put right here.
void PagedTable::mend(uint32_t promisedFirstPage)
{
    holdsVolumeLock();
    directory_.mend();
    // The page the header names is the table's first, whatever the directory lost.
    uint8_t image[kPageBytes];
    // The raw read is used because the page may itself be damaged and still be the right one. It
    // is enough that it can be read.
    const bool promisedWhole = promisedFirstPage != 0 && readPageRaw(promisedFirstPage, image);
    if (directory_.count() == 0 && promisedWhole)
        directory_.startNew();
    if (directory_.count() > 0 && promisedWhole && directoryEntry(directory_.at(0), 0) != promisedFirstPage) {
        setDirectoryEntry(directory_.at(0), 0, promisedFirstPage);
        setDirectoryRoom(directory_.at(0), 0, 0);
    }
    for (int b = 0; b < directory_.count(); ++b) {
        ChainBlock& dir = directory_.at(b);
        // Marks the block so that the next flush writes it, even if none of its entries changes
        // below.
        dir.changed = true;
        for (int e = 0; e < entries_; ++e) {
            const uint32_t offset = directoryEntry(dir, e);
            if (offset != 0 && !blockFitsInFile(file_, offset, kPageBytes)) {
                setDirectoryEntry(dir, e, 0);
                setDirectoryRoom(dir, e, 0);
            }
        }
    }
    // The table counts as usable again once it has at least one directory block.
    damaged_ = directory_.count() == 0;
}

// Reads each page named by the directory from the file, replaces those that are not whole and
// recomputes their room fields. The directory must already be mended, since its entries are what
// the walk follows.
bool PagedTable::mendPages()
{
    holdsVolumeLock();
    // The walk reads from the file, so pending changes have to be there first. The slots are then
    // emptied because a mended page moves to another offset and a cached copy would keep the old
    // one.
    bool ok = flush();
    for (Slot& s : slots_)
        s = Slot {};
    uint8_t image[kPageBytes];
    std::set<uint32_t> seen;
    for (int b = 0; b < directory_.count(); ++b) {
        ChainBlock& dir = directory_.at(b);
        for (int e = 0; e < entries_; ++e) {
            const uint32_t offset = directoryEntry(dir, e);
            if (offset == 0)
                continue;
            // A page named twice would be two pages written over each other: the later entry goes.
            if (!seen.insert(offset).second || !readPageRaw(offset, image)) {
                setDirectoryEntry(dir, e, 0);
                setDirectoryRoom(dir, e, 0);
                continue;
            }
            if (!pageWhole(image)) {
                // What the entry names may not be this table's page at all (a bent entry, a
                // file's data): it is never written over. The page mended goes to a new block.
                mendPage(image);
                const uint32_t fresh = allocDataBlock(header_, 2, file_);
                // Without a new block or a successful write the page is lost to the table: its
                // entry is cleared and the result turns false, but the walk goes on.
                if (fresh == 0 || !writeImage(fresh, image)) {
                    setDirectoryEntry(dir, e, 0);
                    setDirectoryRoom(dir, e, 0);
                    ok = false;
                    continue;
                }
                setDirectoryEntry(dir, e, fresh);
            }
            // Taken from the image after any mending, so the field fits the page the entry now
            // names.
            setDirectoryRoom(dir, e, roomField(image));
        }
    }
    return directory_.flush(file_) && ok;
}

// A promised offset of 0 skips the comparison, and a table without a first page passes. Otherwise
// loading the page through pageAt also runs its layout check.
bool PagedTable::checkFirstPage(uint32_t promised)
{
    holdsVolumeLock();
    if (directory_.count() == 0)
        return false;
    const uint32_t first = directoryEntry(directory_.at(0), 0);
    if (promised != 0 && first != promised) {
        reportDamage(tableName() + ": the directory does not name the first page the header names");
        return false;
    }
    return first == 0 || pageAt(0, false) >= 0;
}

// Compares offsets with the file's size and reads no page. It goes on after a bad entry so that
// each one is reported.
bool PagedTable::checkPages()
{
    holdsVolumeLock();
    bool ok = true;
    for (int b = 0; b < directory_.count(); ++b) {
        for (int e = 0; e < entries_; ++e) {
            const uint32_t offset = directoryEntry(directory_.at(b), e);
            if (offset != 0 && !blockFitsInFile(file_, offset, kPageBytes)) {
                reportDamage("page directory entry outside the file at offset " + std::to_string(offset));
                ok = false;
            }
        }
    }
    return ok;
}

// Converts the page bodies on file from one cipher to the other, in place. Cached images hold
// deciphered bytes, so they stay valid.
bool PagedTable::rekey(const Blowfish* oldCipher, const Blowfish* newCipher)
{
    holdsVolumeLock();
    if (!oldCipher && !newCipher)
        return true;
    // Pending changes must be written under the old cipher, because the loop below takes that one
    // off every page it converts.
    bool ok = flush();
    // Turns off the file's own ciphering, so that the raw bytes can be converted here.
    CipherScope plain(file_, nullptr);
    for (int b = 0; b < directory_.count(); ++b) {
        for (int e = 0; e < entries_; ++e) {
            const uint32_t offset = directoryEntry(directory_.at(b), e);
            if (offset == 0)
                continue;
            if (!blockFitsInFile(file_, offset, kPageBytes)) {
                reportDamage("page directory entry outside the file at offset " + std::to_string(offset));
                continue;
            }
            file_.Seek(offset);
            if (file_.read(scratch_, kPageBodyBytes) != kPageBodyBytes) {
                reportDamage("page cannot be read at offset " + std::to_string(offset));
                ok = false;
                continue;
            }
            // The same call takes off the old cipher stream and then puts on the new one. Both are
            // positioned by the page's offset in the file.
            cryptStreamAt(scratch_, scratch_, kPageBodyBytes, oldCipher, offset);
            cryptStreamAt(scratch_, scratch_, kPageBodyBytes, newCipher, offset);
            file_.Seek(offset);
            if (file_.write(scratch_, kPageBodyBytes) != kPageBodyBytes)
                ok = false;
        }
    }
    // Switched at the end: set any earlier, the flush above would write pages under the new cipher
    // and the loop would garble them.
    cipher_ = newCipher;
    return ok;
}

// ---------------------------------------------------------------------------------------------
// SlottedTable

template <typename Record>
SlottedTable<Record>::SlottedTable(VolumeFile& file, VolumeHeader& header, uint32_t firstDirectory,
    BlockKind directoryKind, const Blowfish* cipher, int slots, const SlottedLayout& layout,
    const RecursiveLock* volumeLock)
    : PagedTable(file, header, firstDirectory, directoryKind, cipher, slots, layout.slots, volumeLock)
    , layout_(layout)
{
    // Encoded once and kept, because these bytes fill a record whenever a page is created, a slot
    // is freed or a page is mended.
    Record::newValue().encode(newRecord_);
}

// This and the hooks below let the paging code create, check, mend and search pages without
// knowing the record type.
template <typename Record> void SlottedTable<Record>::initPage(uint8_t* page) const
{
    SlottedPage::init(page, layout_, newRecord_);
}

template <typename Record> bool SlottedTable<Record>::pageWhole(const uint8_t* page) const
{
    return SlottedPage::isWhole(page, layout_);
}

template <typename Record> void SlottedTable<Record>::mendPage(uint8_t* page) const
{
    SlottedPage::mend(page, layout_, newRecord_);
}

// The flag is inverted: 0 means room and 1 means full. An entry reset to 0 by mend therefore
// invites a search, and the page then decides.
template <typename Record> uint32_t SlottedTable<Record>::roomField(const uint8_t* page) const
{
    return SlottedPage::hasRoom(page) > 0 ? 0 : 1;
}

// The amount needed is ignored, since the records of a page have one size and any free slot will
// do.
template <typename Record> bool SlottedTable<Record>::fieldHasRoom(uint32_t field, uint32_t) const
{
    return field == 0;
}

// Trusts the page's free count. addRecord catches a count that disagrees with the map.
template <typename Record> bool SlottedTable<Record>::pageHasRoom(const uint8_t* page, uint32_t) const
{
    return SlottedPage::hasRoom(page) > 0;
}

// With 126 records a page, index 130 is record 4 of page 1. Pages are never created here, and
// touch marks the page as just used. The outputs are meaningful only when the result is true.
template <typename Record> bool SlottedTable<Record>::locate(int index, int& slot, int& record)
{
    if (index < 0)
        return false;
    slot = pageAt(index / static_cast<int>(layout_.slots), false);
    if (slot < 0)
        return false;
    record = index % static_cast<int>(layout_.slots);
    touch(slot);
    return true;
}

// Does not ask whether the slot is in use: a free one yields the new value. Callers that care must
// ask inUse.
template <typename Record> std::optional<Record> SlottedTable<Record>::recordAt(int index)
{
    holdsVolumeLock();
    int slot, record;
    if (!locate(index, slot, record))
        return std::nullopt;
    return Record::decode(SlottedPage::recordAt(body(slot), layout_, record));
}

template <typename Record> bool SlottedTable<Record>::inUse(int index)
{
    holdsVolumeLock();
    int slot, record;
    return locate(index, slot, record) && SlottedPage::inUse(body(slot), layout_, record);
}

// Writes the bytes without changing the free map, so the index should come from addRecord. Room
// does not change, hence no updateRoom.
template <typename Record> bool SlottedTable<Record>::putRecord(int index, const Record& value)
{
    holdsVolumeLock();
    int slot, record;
    if (!locate(index, slot, record))
        return false;
    value.encode(SlottedPage::recordAt(body(slot), layout_, record));
    markChanged(slot);
    return true;
}

// Returns the index of a record that holds the new value; the caller fills it with putRecord.
// Record 5 of page 2 in a table with 84 a page is index 173.
template <typename Record> int SlottedTable<Record>::addRecord()
{
    holdsVolumeLock();
    const int slot = slotWithRoom(1);
    if (slot < 0)
        return -1;
    const int record = SlottedPage::take(body(slot), layout_);
    // The free count promised a slot but the map has none, which can only come from a damaged
    // page.
    if (record < 0) {
        reportDamage(
            "page free count does not match its free map at offset " + std::to_string(slotOffset(slot)));
        return -1;
    }
    markChanged(slot);
    touch(slot);
    updateRoom(slot);
    return pageOfSlot(slot) * static_cast<int>(layout_.slots) + record;
}

template <typename Record> bool SlottedTable<Record>::removeRecord(int index)
{
    holdsVolumeLock();
    int slot, record;
    if (!locate(index, slot, record))
        return false;
    // Release fails for a slot that is not in use and leaves the page alone, so nothing needs to
    // be marked.
    if (!SlottedPage::release(body(slot), layout_, record, newRecord_))
        return false;
    markChanged(slot);
    // Freeing a record of a full page turns its field from 1 to 0, which makes the page visible to
    // slotWithRoom again.
    updateRoom(slot);
    return true;
}

// The member bodies are in this source file, so a new record type needs its own line here or its
// table will not link.
template class SlottedTable<FileEntry>;
template class SlottedTable<DataRecord>;
template class SlottedTable<KeyRecord>;
template class SlottedTable<AdjustmentRecord>;
template class SlottedTable<PictureCollection>;

// ---------------------------------------------------------------------------------------------
// The slotted tables

FileEntryTable::FileEntryTable(VolumeFile& file, VolumeHeader& header, uint32_t firstDirectory,
    const Blowfish* cipher, const RecursiveLock* volumeLock)
    : SlottedTable(
        file, header, firstDirectory, BlockKind::WideDirectory, cipher, 25, kEntryPageLayout, volumeLock)
{ }

std::optional<FileEntry> FileEntryTable::entryAt(int index)
{
    holdsVolumeLock();
    // Indexes past the limit are refused even if the directory had a page for them.
    if (index < 0 || index > kMaxIndex)
        return std::nullopt;
    return recordAt(index);
}

bool FileEntryTable::putEntry(int index, const FileEntry& entry)
{
    holdsVolumeLock();
    if (index < 0 || index > kMaxIndex)
        return false;
    return putRecord(index, entry);
}

// Goes through the pages in order until an entry in use has the value, so the cost grows with the
// table. Pages that are not cached are read into the scratch buffer, which leaves the cache
// undisturbed.
int FileEntryTable::indexOfId(uint32_t value)
{
    holdsVolumeLock();
    const int perPage = static_cast<int>(layout_.slots);
    for (int b = 0; b < directory().count(); ++b) {
        for (int e = 0; e < entriesPerDirectory(); ++e) {
            const uint32_t offset = directoryEntry(directory().at(b), e);
            if (offset == 0)
                continue;
            const int slot = slotOfOffset(offset);
            // A cached copy is preferred because it may hold changes that are not yet on file.
            const uint8_t* page = slot >= 0 ? body(slot) : scratch_;
            if (slot < 0 && !readPageInto(offset, scratch_))
                continue;
            for (int r = 0; r < perPage; ++r) {
                // Free slots hold the new value, which must not count as a match. For block 1,
                // entry 2, record 3 and 10 entries a block, the index is 12 * 126 + 3 = 1515.
                if (SlottedPage::inUse(page, layout_, r)
                    && FileEntry::decode(SlottedPage::recordAt(page, layout_, r)).value == value)
                    return (b * entriesPerDirectory() + e) * perPage + r;
            }
        }
    }
    return -1;
}

// Hands each entry in use to the callback and stores it again when that returns true. The callback
// must not load other pages of this table, because the slot and the record's address are held
// across the call.
int FileEntryTable::movePaths(const std::function<bool(FileEntry&)>& movePath)
{
    holdsVolumeLock();
    int changed = 0;
    const int pages = directory().count() * entriesPerDirectory();
    for (int p = 0; p < pages; ++p) {
        if (pageOffset(p) == 0)
            continue;
        // Goes through the cache, not the scratch buffer, because a changed page needs a slot to
        // be written back from.
        const int slot = pageAt(p, false);
        if (slot < 0)
            continue;
        for (int r = 0; r < static_cast<int>(layout_.slots); ++r) {
            uint8_t* bytes = SlottedPage::recordAt(body(slot), layout_, r);
            if (!SlottedPage::inUse(body(slot), layout_, r))
                continue;
            FileEntry entry = FileEntry::decode(bytes);
            if (movePath(entry)) {
                entry.encode(bytes);
                markChanged(slot);
                ++changed;
            }
        }
    }
    return changed;
}

// The 25 slots keep up to 25 * 84 = 2100 records in memory.
DataTable::DataTable(VolumeFile& file, VolumeHeader& header, uint32_t firstDirectory, const Blowfish* cipher,
    const RecursiveLock* volumeLock)
    : SlottedTable(
        file, header, firstDirectory, BlockKind::WideDirectory, cipher, 25, kDataPageLayout, volumeLock)
{ }

// Tests each record in use and returns how many failed. Without mend a failure is reported; with
// it the record is emptied or freed. Just the first and last block are compared with the file's
// size; the links between them are not followed.
int DataTable::checkChains(
    bool mend, const OwnerCheck& ownerHolds, const std::function<void(const DataRecord& record)>& seen)
{
    holdsVolumeLock();
    int failed = 0;
    const int perPage = static_cast<int>(layout_.slots);
    const int pages = directory().count() * entriesPerDirectory();
    for (int p = 0; p < pages; ++p) {
        const uint32_t offset = pageOffset(p);
        // Entries outside the file are passed over quietly, since checkPages reports them.
        if (offset == 0 || !blockFitsInFile(file_, offset, kPageBytes))
            continue;
        const int slot = pageAt(p, false);
        if (slot < 0)
            continue;
        for (int r = 0; r < perPage; ++r) {
            if (!SlottedPage::inUse(body(slot), layout_, r))
                continue;
            uint8_t* bytes = SlottedPage::recordAt(body(slot), layout_, r);
            DataRecord record = DataRecord::decode(bytes);
            // Called before the checks, so the caller sees bad records too. Neither callback may
            // load other pages of this table, because the record's address is used again below.
            if (seen)
                seen(record);
            const int index = p * perPage + r;
            const uint32_t blockBytes = dataBlockBytes(record.sizeClass());
            std::string problem;
            // The size class comes first, because the range test needs the block length it gives.
            // Data with a size must have a first block, while a last block of 0 is accepted.
            if (blockBytes == 0)
                problem = "unknown block size class";
            else if (record.size > 0
                && (record.firstBlock == 0 || !blockFitsInFile(file_, record.firstBlock, blockBytes)
                    || (record.lastBlock != 0 && !blockFitsInFile(file_, record.lastBlock, blockBytes))))
                problem = "its blocks lie past the end of the file";
            // Ownership is asked when a check was passed in, the record is otherwise sound and its
            // reference count is 1.
            const bool orphan
                = problem.empty() && ownerHolds && record.refCount() == 1 && !ownerHolds(record);
            if (orphan)
                problem = "the file it belongs to does not hold it";
            if (problem.empty())
                continue;
            ++failed;
            if (!mend) {
                reportDamage("stored data " + std::to_string(index) + ": " + problem);
                continue;
            }
            // An orphan's slot is freed. A record with another problem stays in use but empty, so
            // its index remains valid for whatever refers to it.
            if (orphan) {
                SlottedPage::release(body(slot), layout_, r, newRecord_);
                markChanged(slot);
                updateRoom(slot);
                continue;
            }
            record.firstBlock = record.lastBlock = 0;
            record.size = 0;
            // An unknown class would fail the next check again even with no data, so it is
            // replaced by the class that pageAt uses for its 2048-byte blocks.
            if (blockBytes == 0)
                record.setSizeClass(2);
            record.encode(bytes);
            markChanged(slot);
        }
    }
    return failed;
}

// Visits records in index order and skips pages that cannot be loaded. The visitor must not load
// other pages of this table, since the slot being walked could be given to one of them.
void DataTable::forEachInUse(const std::function<void(int index, const DataRecord& record)>& visit)
{
    holdsVolumeLock();
    const int perPage = static_cast<int>(layout_.slots);
    const int pages = directory().count() * entriesPerDirectory();
    for (int p = 0; p < pages; ++p) {
        if (pageOffset(p) == 0)
            continue;
        const int slot = pageAt(p, false);
        if (slot < 0)
            continue;
        for (int r = 0; r < perPage; ++r)
            if (SlottedPage::inUse(body(slot), layout_, r))
                visit(p * perPage + r, DataRecord::decode(SlottedPage::recordAt(body(slot), layout_, r)));
    }
}

KeyTable::KeyTable(VolumeFile& file, VolumeHeader& header, uint32_t firstDirectory, const Blowfish* cipher,
    const RecursiveLock* volumeLock)
    : SlottedTable(
        file, header, firstDirectory, BlockKind::NarrowDirectory, cipher, 10, kKeyPageLayout, volumeLock)
{ }

// Five slots of 200 records keep up to 1000 adjustments in memory.
AdjustmentTable::AdjustmentTable(VolumeFile& file, VolumeHeader& header, uint32_t firstDirectory,
    const Blowfish* cipher, const RecursiveLock* volumeLock)
    : SlottedTable(
        file, header, firstDirectory, BlockKind::SmallDirectory, cipher, 5, kAdjustmentPageLayout, volumeLock)
{ }

CollectionTable::CollectionTable(VolumeFile& file, VolumeHeader& header, uint32_t firstDirectory,
    const Blowfish* cipher, const RecursiveLock* volumeLock)
    : SlottedTable(
        file, header, firstDirectory, BlockKind::SmallDirectory, cipher, 5, kCollectionPageLayout, volumeLock)
{ }

// Copies four fields onto the stored record, so whatever else it holds survives. An index that
// cannot be read fails before anything is written.
bool CollectionTable::putRecord(int index, const PictureCollection& record)
{
    holdsVolumeLock();
    std::optional<PictureCollection> stored = recordAt(index);
    if (!stored)
        return false;
    stored->setRect1(record.rect1());
    stored->setRect2(record.rect2());
    stored->setValue1(record.value1());
    stored->setValue2(record.value2());
    // The base class is named because a plain call would come back to this method.
    return SlottedTable::putRecord(index, *stored);
}

// ---------------------------------------------------------------------------------------------
// TextTable

TextTable::TextTable(VolumeFile& file, VolumeHeader& header, uint32_t firstDirectory, const Blowfish* cipher,
    uint32_t flags, const RecursiveLock* volumeLock)
    : PagedTable(
        file, header, firstDirectory, BlockKind::TextDirectory, cipher, 25, TextPage::kTexts, volumeLock)
    , flags_(flags)
    , textsMark_(newTextsMark())
{ }

// Uses writeBack because the volume lock need not be held at this point. A write failure is
// dropped here, so a caller who must know about it has to flush first. The file object must
// outlive the table.
TextTable::~TextTable()
{
    // The last owner is going: nobody else can reach the table any more.
    if (file_.isOpen())
        writeBack();
}

void TextTable::initPage(uint8_t* page) const
{
    TextPage::init(page);
}

bool TextTable::pageWhole(const uint8_t* page) const
{
    return TextPage::isWhole(page);
}

void TextTable::mendPage(uint8_t* page) const
{
    TextPage::mend(page);
}

// Unlike the record tables, the field holds the number of free bytes, and 0 once the page has 100
// texts.
uint32_t TextTable::roomField(const uint8_t* page) const
{
    return TextPage::hasRoom(page);
}

// The need includes the terminator, so it is at least 1 and a field of 0 never passes.
bool TextTable::fieldHasRoom(uint32_t field, uint32_t need) const
{
    return field >= need;
}

bool TextTable::pageHasRoom(const uint8_t* page, uint32_t need) const
{
    return TextPage::hasRoom(page) >= need;
}

// The rolling value is rotated left within 10 bits and depends on the position alone: 53, then
// 106, then 212. For "ab" the sum is (97 | 106) + (98 | 212) = 107 + 246 = 353. Reading the
// characters as unsigned keeps bytes above 127 from being sign-extended.
int TextTable::bucketOf(std::string_view text)
{
    uint32_t h = 53;
    uint32_t sum = 0;
    for (unsigned char c : text) {
        h = ((h & 0x1FF) << 1) | (h >> 9);
        sum += c | h;
    }
    return static_cast<int>(sum % kBuckets);
}

// Index 250 is text 50 of page 2. The slot of that text may still be free, so callers ask inUse as
// well.
bool TextTable::locate(int index, int& slot, int& record)
{
    if (index < 0)
        return false;
    slot = pageAt(index / TextPage::kTexts, false);
    if (slot < 0)
        return false;
    record = index % TextPage::kTexts;
    touch(slot);
    return true;
}

// With replaceIndex a text already in the bucket gets the new index, so a rebuild that meets it
// twice keeps one node. add passes false because its find has just missed the text, and searching
// again would be wasted. The buckets must exist.
void TextTable::indexText(std::string_view text, int index, bool replaceIndex)
{
    auto& bucket = buckets_[static_cast<size_t>(bucketOf(text))];
    if (replaceIndex) {
        for (Node& n : bucket) {
            if (n.text == text) {
                n.index = index;
                return;
            }
        }
    }
    bucket.push_front(Node { std::string(text), index });
    ++nodes_;
}

void TextTable::unindexText(std::string_view text)
{
    auto& bucket = buckets_[static_cast<size_t>(bucketOf(text))];
    // The list is singly linked, so the node before the match is carried along for erase_after.
    for (auto before = bucket.before_begin(), it = bucket.begin(); it != bucket.end(); before = it++) {
        if (it->text == text) {
            bucket.erase_after(before);
            --nodes_;
            return;
        }
    }
}

// With the index on, the buckets alone decide and no page is read. Otherwise cached pages are
// searched before those on file, so of several equal texts the result need not be the lowest
// index.
int TextTable::find(std::string_view text)
{
    holdsVolumeLock();
    if (indexed()) {
        for (const Node& n : buckets_[static_cast<size_t>(bucketOf(text))])
            if (n.text == text)
                return n.index;
        return -1;
    }
    for (int s = 0; s < slotCount(); ++s) {
        if (!slotLoaded(s))
            continue;
        const int record = TextPage::find(body(s), text, prefixBytes());
        if (record >= 0)
            return pageOfSlot(s) * TextPage::kTexts + record;
    }
    const int pages = directory().count() * entriesPerDirectory();
    for (int p = 0; p < pages; ++p) {
        const uint32_t offset = pageOffset(p);
        // Cached pages were searched above, and their copies on file may be out of date.
        if (offset == 0 || slotOfOffset(offset) >= 0 || !readPageInto(offset, scratch_))
            continue;
        const int record = TextPage::find(scratch_, text, prefixBytes());
        if (record >= 0)
            return p * TextPage::kTexts + record;
    }
    return -1;
}

// In a unique table a text already present returns its index, and in a counted one that also
// raises its counter. Otherwise the text gets a new slot, with a counter in front if the table is
// counted.
int TextTable::add(std::string_view text)
{
    holdsVolumeLock();
    if (flags_ & kUnique) {
        const int found = find(text);
        if (found >= 0) {
            if (flags_ & kCounted)
                addCount(found, 1);
            return found;
        }
    }
    // A NUL inside would end the text early when it is read back.
    if (text.size() > maxTextBytes() || text.find('\0') != std::string_view::npos)
        return -1;
    std::string stored;
    if (flags_ & kCounted) {
        char counter[16];
        // A new text starts with the count 1. "sky" is stored as 000001, a byte of value 1 and
        // sky: 10 bytes, which take 11 with the terminator.
        std::snprintf(counter, sizeof counter, "%0*d%c", kCounterDigits, 1, 1);
        stored = counter;
    }
    stored.append(text);
    const int slot = slotWithRoom(static_cast<uint32_t>(stored.size()) + 1);
    if (slot < 0)
        return -1;
    const int record = TextPage::add(body(slot), stored);
    // The page claimed room but had no free offset, so its counts and offsets disagree.
    if (record < 0) {
        reportDamage(
            "text page heap does not match its counts at offset " + std::to_string(slotOffset(slot)));
        return -1;
    }
    markChanged(slot);
    touch(slot);
    updateRoom(slot);
    const int index = pageOfSlot(slot) * TextPage::kTexts + record;
    if (indexed())
        indexText(text, index, false);
    return index;
}

// In a table with the keep flag this does nothing and still returns true. In a counted table it
// drops one reference, and the text goes when the count reaches 0: from 2 it stays with 1, from 1
// it is removed.
bool TextTable::remove(int index)
{
    holdsVolumeLock();
    if (flags_ & kKeep)
        return true;
    int slot, record;
    if (!locate(index, slot, record) || !TextPage::inUse(body(slot), record))
        return false;
    if (flags_ & kCounted) {
        if (addCount(index, -1) > 0)
            return true;
    }
    std::string_view stored = TextPage::textAt(body(slot), record);
    if (indexed()) {
        std::string_view text = stored;
        text.remove_prefix(std::min<size_t>(prefixBytes(), text.size()));
        // Must come before the page is packed, since the view points into the heap that packing
        // rewrites.
        unindexText(text);
    }
    TextPage::remove(body(slot), record);
    markChanged(slot);
    updateRoom(slot);
    // The index no longer names this text, so the table gets a fresh mark. Adding a text does not
    // renew it.
    textsMark_ = newTextsMark();
    return true;
}

// Returns a copy, which stays valid when the page is packed or leaves the cache.
std::optional<std::string> TextTable::recordAt(int index)
{
    holdsVolumeLock();
    const std::optional<std::string_view> stored = viewAt(index);
    return stored ? std::optional<std::string>(std::string(*stored)) : std::nullopt;
}

// The view points into the cached page. It holds until that page is changed or its slot is reused,
// so use it before the next call that may load a page.
std::optional<std::string_view> TextTable::viewAt(int index)
{
    holdsVolumeLock();
    int slot, record;
    if (!locate(index, slot, record) || !TextPage::inUse(body(slot), record))
        return std::nullopt;
    std::string_view stored = TextPage::textAt(body(slot), record);
    stored.remove_prefix(std::min<size_t>(prefixBytes(), stored.size()));
    return stored;
}

// Returns the new count, or -1 when there is no counter to change. The count stops at 0 and at
// 999999, so raising it at the top has no effect.
int TextTable::addCount(int index, int delta)
{
    holdsVolumeLock();
    if (!(flags_ & kCounted))
        return -1;
    int slot, record;
    if (!locate(index, slot, record) || !TextPage::inUse(body(slot), record))
        return -1;
    const std::string_view stored = TextPage::textAt(body(slot), record);
    if (stored.size() < kCounterDigits)
        return -1;
    // The seventh byte stays zero and ends the number for strtol, because in the record other
    // bytes follow the digits directly. Reading stops at the first character that is not a digit.
    char digits[kCounterDigits + 1] = {};
    std::memcpy(digits, stored.data(), kCounterDigits);
    const long count = std::clamp<long>(std::strtol(digits, nullptr, 10) + delta, 0, kCounterMax);
    char formatted[16];
    std::snprintf(formatted, sizeof formatted, "%0*ld", kCounterDigits, count);
    // Only the counter's six bytes change; the rest of the record stays as it is.
    std::string updated(stored);
    std::memcpy(updated.data(), formatted, kCounterDigits);
    TextPage::overwrite(body(slot), record, updated);
    markChanged(slot);
    return static_cast<int>(count);
}

void TextTable::setIndexed(bool on)
{
    holdsVolumeLock();
    if (!on) {
        buckets_.clear();
        buckets_.shrink_to_fit();
        nodes_ = 0;
        return;
    }
    // The index keeps one place for a text, so it is offered to unique tables only.
    if (indexed() || !(flags_ & kUnique))
        return;
    // The buckets must exist before the rebuild, which returns early when the table is not
    // indexed.
    buckets_.resize(kBuckets);
    rebuildIndex();
}

// Renews the mark even when there is no index to fill. The index is filled from the cached pages
// first and then from the file, and a text met twice ends with the index met last.
void TextTable::rebuildIndex()
{
    holdsVolumeLock();
    textsMark_ = newTextsMark();
    if (!indexed())
        return;
    for (auto& bucket : buckets_)
        bucket.clear();
    nodes_ = 0;
    auto visit = [&](const uint8_t* page, int pageNumber) {
        for (int r = 0; r < TextPage::kTexts; ++r) {
            // A free slot reads as an empty text, so the two length tests below skip it without
            // asking inUse.
            std::string_view text = TextPage::textAt(page, r);
            if (text.size() < prefixBytes())
                continue;
            text.remove_prefix(prefixBytes());
            if (!text.empty())
                indexText(text, pageNumber * TextPage::kTexts + r, true);
        }
    };
    for (int s = 0; s < slotCount(); ++s)
        if (slotLoaded(s))
            visit(body(s), pageOfSlot(s));
    const int pages = directory().count() * entriesPerDirectory();
    for (int p = 0; p < pages; ++p) {
        const uint32_t offset = pageOffset(p);
        if (offset == 0 || slotOfOffset(offset) >= 0 || !readPageInto(offset, scratch_))
            continue;
        // indexText stores its own copy of each text, so the scratch buffer can be reused for the
        // next page.
        visit(scratch_, p);
    }
}

} // namespace quarn
