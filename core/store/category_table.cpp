/*
 * Keeps a volume's categories in memory as blocks of 256 records and finds them by id, by name
 * under a parent, or by their place in the tree. An id splits into block and slot, so a lookup by
 * id needs no search; a lookup by name uses the hash index when one is built and scans the blocks
 * otherwise. The index and the cached record point into the blocks, so load and startNew drop both
 * before replacing them. Adding and erasing edit records in place and mark their blocks changed,
 * which leaves the writing to a later flush. The id list is a snapshot of record pointers that
 * places ancestors first.
 */
#include "core/store/category_table.h"

#include "core/little_endian.h"
#include "core/store/slot_block.h"
#include "core/store/volume_file.h"
#include "core/threads/recursive_lock.h"

#include <bit>
#include <cstring>
#include <string>

namespace quarn {

namespace {

// Byte offsets of the stored fields. Records are encoded field by field at these places, so the
// file format does not depend on how the compiler lays out the struct.
constexpr uint32_t kIdAt = 0;
constexpr uint32_t kParentAt = 2;
constexpr uint32_t kLinkAt = 4;
constexpr uint32_t kFlagsAt = 8;
constexpr uint32_t kNameAt = 12;
constexpr uint32_t kPaddingAt = 63;
// The name takes bytes 12 to 62, the padding byte is 63, and the record ends at 64. A block body
// is 32 + 256 × 64 = 16416 bytes, and the last id is 128 × 256 - 1 = 32767, the largest an int16_t
// holds.
static_assert(kNameAt + CategoryRecord::kNameBytes == kPaddingAt);
static_assert(kPaddingAt + 1 == CategoryRecord::kSize);
static_assert(CategoryTable::kBodyBytes == 16416);
static_assert(CategoryTable::kMaxBlocks * CategoryTable::kSlotsPerBlock - 1 == INT16_MAX);

// Longest ancestor chain taken for one record while an id list is built.
constexpr int kMaxChain = 256;

// Folds only A to Z, independent of the locale. Other bytes, those of accented letters included,
// come back unchanged and so must match exactly.
unsigned char lowerAscii(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Names compared over at most 50 characters, with or without regard to case.
bool sameName(const char* a, const char* b, bool exact)
{
    for (int i = 0; i < CategoryRecord::kMaxName; ++i) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        if (exact ? ca != cb : lowerAscii(ca) != lowerAscii(cb))
            return false;
        if (ca == 0)
            return true;
    }
    // All 50 characters matched without meeting a terminator, so the names count as equal whatever
    // follows.
    return true;
}

// Copies at most 50 characters of text into a name field and zero-fills the rest.
void copyName(char (&field)[CategoryRecord::kNameBytes], const char* text)
{
    // Clearing first guarantees a terminator at byte 50 and leaves no remains of a longer old
    // name. It also means that text must not point into the field itself, as it would be wiped
    // before it is read.
    std::memset(field, 0, sizeof field);
    for (int i = 0; text && i < CategoryRecord::kMaxName && text[i]; ++i)
        field[i] = text[i];
}

// A caller's name cut to 50 characters; empty for none.
struct CutName {
    // Lookups cut a name just as setName does, so a 60-character name finds the record that was
    // stored under its first 50 characters.
    explicit CutName(const char* text) { copyName(buffer, text); }
    char buffer[CategoryRecord::kNameBytes];
};

} // namespace

// ---------------------------------------------------------------------------------------------
// CategoryRecord

void CategoryRecord::setName(const char* text)
{
    copyName(name, text);
}

CategoryRecord CategoryRecord::decode(const uint8_t* p)
{
    CategoryRecord r;
    r.id = getI16(p + kIdAt);
    r.parent = getI16(p + kParentAt);
    r.link = getI32(p + kLinkAt);
    r.flags = getU32(p + kFlagsAt);
    // The name bytes are taken as stored and may lack a terminator until checkBlock has put one
    // in.
    std::memcpy(r.name, p + kNameAt, kNameBytes);
    r.padding = p[kPaddingAt];
    return r;
}

void CategoryRecord::encode(uint8_t* p) const
{
    putI16(p + kIdAt, id);
    putI16(p + kParentAt, parent);
    putI32(p + kLinkAt, link);
    putU32(p + kFlagsAt, flags);
    std::memcpy(p + kNameAt, name, kNameBytes);
    p[kPaddingAt] = padding;
}

// ---------------------------------------------------------------------------------------------
// Blocks and the name index

static_assert(
    CategoryTable::kBodyBytes == SlotBlock<CategoryRecord, CategoryTable::kSlotsPerBlock>::kBodyBytes);

// Hash table from (name, parent) to record. The hash of a name is the sum of its lower-cased
// characters (those with the top bit set skipped), multiplied by the parent when it is 0 or
// more. One node per (name, parent); a later record of the same key replaces the earlier one.
class CategoryTable::NameIndex {
public:
    NameIndex()
        : buckets_(kIndexBuckets)
    { }

    // With parent -1, "Ab" sums to 97 + 98 = 195 and lands in bucket 195; under parent 3 it gives
    // 585. Under parent 0 every name falls into bucket 0, where only the comparison of the nodes
    // tells them apart.
    static size_t bucketOf(const char* name, int parent)
    {
        uint32_t sum = 0;
        for (int i = 0; i < CategoryRecord::kMaxName && name[i]; ++i) {
            const auto c = static_cast<unsigned char>(name[i]);
            // Bytes from 0x80 up add nothing to the sum. Names that compare equal still share a
            // bucket, because the hash folds case the same way sameName does.
            if (c < 0x80)
                sum += lowerAscii(c);
        }
        if (parent >= 0)
            sum *= static_cast<uint32_t>(parent);
        return sum % kIndexBuckets;
    }

    // The record must already have its final name and parent, since both choose the bucket and
    // form the key.
    void enter(CategoryRecord* record)
    {
        auto& bucket = buckets_[bucketOf(record->name, record->parent)];
        for (Node& node : bucket) {
            if (node.parent == record->parent && sameName(node.name.c_str(), record->name, false)) {
                node.record = record;
                return;
            }
        }
        bucket.push_back({ std::string(record->name), record->parent, record });
    }

    // Finds the bucket from the record's present name and parent, so it has to run before either
    // is cleared or changed. The node is matched by record address, not by key.
    void remove(const CategoryRecord* record)
    {
        auto& bucket = buckets_[bucketOf(record->name, record->parent)];
        for (size_t i = 0; i < bucket.size(); ++i) {
            if (bucket[i].record == record) {
                bucket.erase(bucket.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
        }
    }

    // The record of the key, checked against the record itself so that a node left behind by
    // an in-place rename never answers for a name the record no longer has.
    CategoryRecord* find(const char* name, int parent) const
    {
        for (const Node& node : buckets_[bucketOf(name, parent)]) {
            if (node.parent == parent && sameName(node.name.c_str(), name, false)) {
                CategoryRecord* r = node.record;
                if (r->inUse() && r->parent == parent && sameName(r->name, name, false))
                    return r;
                return nullptr;
            }
        }
        return nullptr;
    }

private:
    // The node holds its own copy of the name, so its key stays as entered when the record is
    // renamed in place.
    struct Node {
        std::string name;
        int parent;
        CategoryRecord* record;
    };
    std::vector<std::vector<Node>> buckets_;
};

// ---------------------------------------------------------------------------------------------
// CategoryTable

CategoryTable::CategoryTable(
    VolumeFile& file, VolumeHeader& header, const Blowfish* cipher, const RecursiveLock* volumeLock)
    : ChainedTable(file, header, BlockKind::CategoryBlock, cipher, "category blocks: ")
    , volumeLock_(volumeLock)
{ }

// Defined here, where NameIndex is a complete type, because the unique_ptr that holds the index
// needs that to delete it.
CategoryTable::~CategoryTable() = default;

std::unique_ptr<CategoryTable::Block> CategoryTable::makeBlock(int)
{
    return std::make_unique<Block>();
}

// Mends the decoded records of one block in memory and, for block 0, decides whether it was read
// blank. The name is the authority: it decides whether the slot is used, and the place decides the
// id.
void CategoryTable::checkBlock(int number, const uint8_t*)
{
    Block& b = *blocks_[static_cast<size_t>(number)];
    int mended = 0;
    int used = 0;
    int newFree = 0; // free slots as a new block holds them
    for (int s = 0; s < kSlotsPerBlock; ++s) {
        CategoryRecord& r = b.entries[s];
        bool bad = false;
        // No zero in all 51 bytes: the last byte is given up for the terminator, which leaves a
        // name of 50 characters.
        if (std::memchr(r.name, 0, CategoryRecord::kNameBytes) == nullptr) {
            r.name[CategoryRecord::kMaxName] = 0;
            bad = true;
        }
        // A named record keeps its slot, so no add can take it; a nameless one frees it.
        if (b.isUsed(s) != r.inUse()) {
            b.setUsed(s, r.inUse());
            bad = true;
        }
        // Slot 5 of block 2 must hold id 2 × 256 + 5 = 517. The cast keeps the value as long as
        // the block number is below kMaxBlocks.
        const auto place = static_cast<int16_t>(number * kSlotsPerBlock + s);
        if (r.inUse() && r.id != place) {
            r.id = place;
            bad = true;
        }
        used += r.inUse() ? 1 : 0;
        newFree += !r.inUse() && r.id == -1 && r.parent == -1 ? 1 : 0;
        // A record counts once however many of its fields were mended, so the report gives a
        // number of records.
        mended += bad ? 1 : 0;
    }
    if (number == 0) {
        // A block of zeros has id and parent 0 in its free slots, so newFree is 0 and the block is
        // blank. A block whose categories were all erased is not, because erase leaves -1 in both
        // fields and newFree reaches 256.
        firstBlockBlank_ = used == 0 && newFree < kSlotsPerBlock;
        // Its free slots are held as a new block's: written so whenever the block is written.
        if (firstBlockBlank_)
            for (CategoryRecord& r : b.entries)
                r = CategoryRecord::newValue();
    }
    if (mended > 0)
        reportDamage("category block " + std::to_string(number) + ": " + std::to_string(mended)
            + " records inconsistent");
}

bool CategoryTable::load(uint32_t firstBlock)
{
    assertHeldIfGiven(volumeLock_);
    firstBlockBlank_ = false;
    // Remembered because the index has to be dropped before the blocks its nodes point into are
    // replaced.
    const bool hadIndex = index_ != nullptr;
    index_.reset();
    cachedId_ = -1;
    cachedRecord_ = nullptr;
    // Ids past 32767 cannot be named; the blocks beyond stay in the file untouched.
    const bool ok = loadChain(firstBlock, kMaxBlocks, "more blocks than 16-bit ids can name");
    // Built again even after a damaged load, from the good blocks that were kept.
    if (hadIndex)
        buildNameIndex(true);
    return ok;
}

void CategoryTable::reportFirstBlockLost()
{
    assertHeldIfGiven(volumeLock_);
    reportDamage("category block 0 lost its contents: it holds no category, so every category of the volume "
                 "is lost");
}

// Unlike load, this does not bring a dropped index back: find scans until buildNameIndex(true) is
// called.
void CategoryTable::startNew()
{
    assertHeldIfGiven(volumeLock_);
    firstBlockBlank_ = false;
    index_.reset();
    cachedId_ = -1;
    cachedRecord_ = nullptr;
    startNewChain();
}

// Id 700 lies in block 700 / 256 = 2, at slot 700 % 256 = 188. The negative test comes first,
// since -1 / 256 is 0 and would pick the first block.
CategoryTable::Block* CategoryTable::blockOf(int id) const
{
    if (id < 0)
        return nullptr;
    const auto b = static_cast<size_t>(id / kSlotsPerBlock);
    return b < blocks_.size() ? blocks_[b].get() : nullptr;
}

CategoryRecord* CategoryTable::slotRecord(int index)
{
    assertHeldIfGiven(volumeLock_);
    Block* block = blockOf(index);
    return block ? &block->entries[index % kSlotsPerBlock] : nullptr;
}

const CategoryRecord* CategoryTable::slotRecord(int index) const
{
    assertHeldIfGiven(volumeLock_);
    const Block* block = blockOf(index);
    return block ? &block->entries[index % kSlotsPerBlock] : nullptr;
}

CategoryRecord* CategoryTable::get(int id)
{
    assertHeldIfGiven(volumeLock_);
    if (id < 0)
        return nullptr;
    // The cached record is tested for use again, so a record freed or emptied since then is not
    // handed out.
    if (id == cachedId_ && cachedRecord_ && cachedRecord_->inUse())
        return cachedRecord_;
    CategoryRecord* r = slotRecord(id);
    if (!r || !r->inUse())
        return nullptr;
    cachedId_ = id;
    cachedRecord_ = r;
    return r;
}

const CategoryRecord* CategoryTable::get(int id) const
{
    assertHeldIfGiven(volumeLock_);
    const CategoryRecord* r = slotRecord(id);
    return r && r->inUse() ? r : nullptr;
}

bool CategoryTable::isDirty(int id) const
{
    assertHeldIfGiven(volumeLock_);
    // Rules out negative ids and ids past the last block before a block number is passed on.
    if (!blockOf(id))
        return false;
    return blockChanged(id / kSlotsPerBlock);
}

void CategoryTable::markBlockDirty(size_t block)
{
    if (block < blocks_.size())
        markChanged(static_cast<int>(block));
}

// A record does not have to carry a valid id here: its block is found by asking each one whether
// the pointer lies in it. A pointer from outside the table marks nothing.
void CategoryTable::markDirty(const CategoryRecord* record)
{
    assertHeldIfGiven(volumeLock_);
    if (!record)
        return;
    for (size_t b = 0; b < blocks_.size(); ++b) {
        if (blocks_[b]->holds(record)) {
            markBlockDirty(b);
            return;
        }
    }
}

void CategoryTable::markDirtyById(int id)
{
    assertHeldIfGiven(volumeLock_);
    if (id >= 0)
        markBlockDirty(static_cast<size_t>(id / kSlotsPerBlock));
}

// Goes through the slots in id order, so among records with equal keys the lowest id is returned.
int CategoryTable::scan(const char* name, int parent, bool exact) const
{
    for (size_t b = 0; b < blocks_.size(); ++b) {
        const Block& block = *blocks_[b];
        for (int s = 0; s < kSlotsPerBlock; ++s) {
            const CategoryRecord& r = block.entries[s];
            if (r.inUse() && r.parent == parent && sameName(r.name, name, exact))
                return static_cast<int>(b) * kSlotsPerBlock + s;
        }
    }
    return -1;
}

int CategoryTable::find(const char* name, int parent) const
{
    assertHeldIfGiven(volumeLock_);
    const CutName cut(name);
    if (cut.buffer[0] == 0)
        return -1;
    if (index_) {
        const CategoryRecord* r = index_->find(cut.buffer, parent);
        // The record's own id can stand for its place, because checkBlock and findOrAdd keep the
        // two equal.
        return r ? r->id : -1;
    }
    return scan(cut.buffer, parent, false);
}

int CategoryTable::findExact(const char* name, int parent) const
{
    assertHeldIfGiven(volumeLock_);
    const CutName cut(name);
    if (cut.buffer[0] == 0)
        return -1;
    return scan(cut.buffer, parent, true);
}

int CategoryTable::takeSlot()
{
    const int free = firstFreeSlot();
    if (free >= 0)
        return free;
    // Tested before the chain grows: a 129th block would start at id 32768, which an int16_t
    // cannot hold.
    if (blocks_.size() >= static_cast<size_t>(kMaxBlocks))
        return -1;
    if (!appendBlock())
        return -1; // a damaged chain never grows
    // The appended block is empty, so its slot 0 is taken; when it is the third block, that is id
    // 2 × 256 = 512.
    return static_cast<int>(blocks_.size() - 1) * kSlotsPerBlock;
}

int CategoryTable::findOrAdd(const char* name, int parent, int& created)
{
    assertHeldIfGiven(volumeLock_);
    created = 0;
    const CutName cut(name);
    if (cut.buffer[0] == 0)
        return -1;
    // A parent that passes is a used id of this table or -1, so the narrowing to int16_t below
    // cannot change it.
    if (parent != -1 && get(parent) == nullptr)
        return -1;
    // Looked up before a slot is taken, so that asking for an existing category never appends a
    // block.
    const int found = find(cut.buffer, parent);
    if (found >= 0)
        return found;
    const int id = takeSlot();
    if (id < 0)
        return -1;
    Block& block = *blocks_[static_cast<size_t>(id / kSlotsPerBlock)];
    const int slot = id % kSlotsPerBlock;
    CategoryRecord& r = block.entries[slot];
    // An erased record keeps its old link, flags and padding; the reset stops the new category
    // from inheriting them.
    r = CategoryRecord::newValue();
    r.id = static_cast<int16_t>(id);
    r.parent = static_cast<int16_t>(parent);
    r.setName(cut.buffer);
    block.setUsed(slot, true);
    markBlockDirty(static_cast<size_t>(id / kSlotsPerBlock));
    // Entered last, when name and parent are set, as the index hashes both.
    if (index_)
        index_->enter(&r);
    created = 1;
    return id;
}

int CategoryTable::erase(int id)
{
    assertHeldIfGiven(volumeLock_);
    if (id < 0)
        return 0;
    // Gather first: freeing a record breaks the parent chains of the records below it.
    std::vector<int> doomed;
    for (size_t b = 0; b < blocks_.size(); ++b) {
        const Block& block = *blocks_[b];
        for (int s = 0; s < kSlotsPerBlock; ++s) {
            const CategoryRecord& r = block.entries[s];
            const int place = static_cast<int>(b) * kSlotsPerBlock + s;
            // Records that name a free id as their parent still count as below it, so erasing that
            // id removes them and returns 1.
            if (r.inUse() && (place == id || hasAncestor(&r, id)))
                doomed.push_back(place);
        }
    }
    for (int place : doomed) {
        Block& block = *blocks_[static_cast<size_t>(place / kSlotsPerBlock)];
        const int slot = place % kSlotsPerBlock;
        CategoryRecord& r = block.entries[slot];
        // Must come before the name and parent are cleared, because remove uses them to find the
        // bucket.
        if (index_)
            index_->remove(&r);
        block.setUsed(slot, false);
        std::memset(r.name, 0, sizeof r.name);
        // Id and parent go back to -1 as in a new block, which also keeps checkBlock from taking
        // an emptied first block for a blank one.
        r.id = -1;
        r.parent = -1;
        markBlockDirty(static_cast<size_t>(place / kSlotsPerBlock));
    }
    if (!doomed.empty()) {
        cachedId_ = -1;
        cachedRecord_ = nullptr;
    }
    return doomed.empty() ? 0 : 1;
}

// Follows parent ids upward, starting at the record's parent, so a record is not its own ancestor
// unless its chain loops back to it.
bool CategoryTable::hasAncestor(const CategoryRecord* record, int ancestorId) const
{
    assertHeldIfGiven(volumeLock_);
    if (!record || ancestorId < 0)
        return false;
    int parent = record->parent;
    // A sound chain is never longer than the table; a longer one loops.
    for (int steps = 0; parent >= 0 && steps <= slotCount(); ++steps) {
        // Compared before the parent's record is fetched, so the ancestor itself need not be in
        // use.
        if (parent == ancestorId)
            return true;
        const CategoryRecord* up = get(parent);
        if (!up)
            return false;
        parent = up->parent;
    }
    return false;
}

bool CategoryTable::isDescendant(int id, int ancestorId) const
{
    assertHeldIfGiven(volumeLock_);
    return hasAncestor(get(id), ancestorId);
}

// An id of -1 asks whether there is any top-level category, since those hold -1 as their parent.
bool CategoryTable::hasChildren(int id) const
{
    assertHeldIfGiven(volumeLock_);
    for (const auto& block : blocks_)
        for (const CategoryRecord& r : block->entries)
            if (r.inUse() && r.parent == id)
                return true;
    return false;
}

// Changes flags in memory without marking any block changed, so building a list causes no write by
// itself.
void CategoryTable::setVisitMarks(bool on)
{
    assertHeldIfGiven(volumeLock_);
    for (const auto& block : blocks_)
        for (CategoryRecord& r : block->entries)
            r.flags = on ? r.flags | CategoryRecord::kVisitMark : r.flags & ~CategoryRecord::kVisitMark;
}

void CategoryTable::buildNameIndex(bool on)
{
    assertHeldIfGiven(volumeLock_);
    index_.reset();
    if (!on)
        return;
    index_ = std::make_unique<NameIndex>();
    // Free records are left out: their empty names could never be looked up, as find refuses an
    // empty name.
    for (const auto& block : blocks_)
        for (CategoryRecord& r : block->entries)
            if (r.inUse())
                index_->enter(&r);
}

// ---------------------------------------------------------------------------------------------
// CategoryIdList

CategoryIdList::CategoryIdList(CategoryTable& table)
{
    build(table, -1);
}

CategoryIdList::CategoryIdList(CategoryTable& table, int categoryId)
{
    if (categoryId >= 0)
        build(table, categoryId);
}

// For each used record, collects the path up to its top or to the subtree's root, then appends
// that path from the top down. The visit mark keeps a record that lies on many paths from being
// listed twice.
void CategoryIdList::build(CategoryTable& table, int categoryId)
{
    // Each record is listed at most once, so the slot count is enough room for the whole list.
    entries_.reserve(static_cast<size_t>(table.slotCount()));
    // Marks left by an earlier build are still set and would make this one skip their records.
    table.setVisitMarks(false);
    CategoryRecord* chain[kMaxChain];
    for (int index = 0; index < table.slotCount(); ++index) {
        CategoryRecord* r = table.slotRecord(index);
        if (!r->inUse())
            continue;
        // The subtree's root is not below itself, so it enters the list only through the path of a
        // descendant.
        if (categoryId >= 0 && !table.hasAncestor(r, categoryId))
            continue;
        // The record and its ancestors, bottom-up: to the top, or to the subtree's root.
        int n = 0;
        // The limit also ends a walk around a loop: with 5 under 6 and 6 under 5, the array fills
        // with repeats, and the visit mark then lets each record through once.
        for (CategoryRecord* up = r; up && n < kMaxChain;) {
            chain[n++] = up;
            if (up->id == categoryId || up->parent < 0)
                break;
            up = table.get(up->parent);
        }
        // Top-down, each record once.
        while (n > 0) {
            // If 9 lies under 4 and 4 under 1, the array holds 9, 4, 1 and is emptied from the
            // back, giving 1, 4, 9.
            CategoryRecord* add = chain[--n];
            if (add->flags & CategoryRecord::kVisitMark)
                continue;
            add->flags |= CategoryRecord::kVisitMark;
            entries_.push_back(add);
        }
    }
}

CategoryRecord* CategoryIdList::next()
{
    while (position_ + 1 < static_cast<int>(entries_.size())) {
        ++position_;
        CategoryRecord* r = entries_[static_cast<size_t>(position_)];
        // A slot that was freed and taken again since the list was built passes this test, and the
        // record then shows the new category.
        if (r->inUse()) {
            current_ = r;
            return r;
        }
    }
    // Resting at the size makes further calls return null again until reset.
    position_ = static_cast<int>(entries_.size());
    current_ = nullptr;
    return nullptr;
}

} // namespace quarn
