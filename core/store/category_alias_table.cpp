/*
 * Keeps alias names with their category ids in a chain of fixed-size blocks, and finds, adds,
 * deletes and iterates over them. An entry's number is its block index times kSlotsPerBlock plus
 * its slot, and lookups, adds and the iterator share that numbering. Each slot has a used mark
 * beside its entry; an entry counts only when it is marked and has a name, and the block check
 * brings the two into agreement. Changes mark the whole block as changed. Loading, lookups and
 * changes expect the volume lock to be held if one was given.
 */
#include "core/store/category_alias_table.h"

#include "core/debug_printf.h"
#include "core/little_endian.h"
#include "core/store/slot_block.h"
#include "core/store/volume_file.h"
#include "core/text/pattern_set.h"
#include "core/threads/recursive_lock.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <string>

namespace quarn {

namespace {

// Byte offsets inside one stored entry of 60 bytes; the name takes bytes 8 to 58. The assertions
// below stop the build if the name length or entry size no longer fits this layout.
constexpr uint32_t kCategoryIdAt = 0;
constexpr uint32_t kReserved2At = 2;
constexpr uint32_t kReferenceAt = 4;
constexpr uint32_t kNameAt = 8;
constexpr uint32_t kReserved59At = 59;
static_assert(kNameAt + CategoryAlias::kNameBytes == kReserved59At);
static_assert(kReserved59At + 1 == CategoryAlias::kSize);
static_assert(CategoryAliasTable::kBodyBytes == 15392);

// Folds ASCII letters only, independent of the locale; bytes from 128 up must match exactly.
unsigned char lowerAscii(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Copies at most 50 characters of text into a name field and zero-fills the rest.
void copyName(char (&field)[CategoryAlias::kNameBytes], const char* text)
{
    // Zeroing the whole field first guarantees the closing NUL, as the loop never reaches the last
    // byte. A null text gives an empty name. The text must not lie in the field itself, or it
    // would be erased before the copy.
    std::memset(field, 0, sizeof field);
    for (int i = 0; text && i < CategoryAlias::kMaxName && text[i]; ++i)
        field[i] = text[i];
}

bool sameNameIgnoringCase(const char* a, const char* b)
{
    for (int i = 0; i < CategoryAlias::kMaxName; ++i) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        if (lowerAscii(ca) != lowerAscii(cb))
            return false;
        // Testing one side is enough: the bytes matched, and only 0 folds to 0, so both names end
        // here.
        if (ca == 0)
            return true;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// CategoryAlias

CategoryAlias::CategoryAlias(const char* text, int id)
    : categoryId(static_cast<uint16_t>(id))
{
    copyName(name, text);
}

// Copies only the name and the category id; the reference and the reserved bytes stay those of the
// target.
void CategoryAlias::assign(const CategoryAlias& other)
{
    copyName(name, other.name);
    categoryId = other.categoryId;
}

void CategoryAlias::clear()
{
    categoryId = kClearedId;
    std::memset(name, 0, sizeof name);
}

// Reserved bytes are kept so that encode() writes them back unchanged. The name is copied raw and
// may lack its NUL until checkBlock() has seen it.
CategoryAlias CategoryAlias::decode(const uint8_t* p)
{
    CategoryAlias a;
    a.categoryId = getU16(p + kCategoryIdAt);
    std::memcpy(a.reserved2, p + kReserved2At, sizeof a.reserved2);
    a.reference = getI32(p + kReferenceAt);
    std::memcpy(a.name, p + kNameAt, kNameBytes);
    a.reserved59 = p[kReserved59At];
    return a;
}

void CategoryAlias::encode(uint8_t* p) const
{
    putU16(p + kCategoryIdAt, categoryId);
    std::memcpy(p + kReserved2At, reserved2, sizeof reserved2);
    putI32(p + kReferenceAt, reference);
    std::memcpy(p + kNameAt, name, kNameBytes);
    p[kReserved59At] = reserved59;
}

// ---------------------------------------------------------------------------------------------
// CategoryAliasTable

static_assert(CategoryAliasTable::kBodyBytes
    == SlotBlock<CategoryAlias, CategoryAliasTable::kSlotsPerBlock>::kBodyBytes);

CategoryAliasTable::CategoryAliasTable(
    VolumeFile& file, VolumeHeader& header, const Blowfish* cipher, const RecursiveLock* volumeLock)
    : ChainedTable(file, header, BlockKind::AliasBlock, cipher, "alias blocks: ")
    , volumeLock_(volumeLock)
{ }

CategoryAliasTable::~CategoryAliasTable() = default;

std::unique_ptr<CategoryAliasTable::Block> CategoryAliasTable::makeBlock(int)
{
    return std::make_unique<Block>();
}

void CategoryAliasTable::checkBlock(int number, const uint8_t*)
{
    Block& block = *blocks_[static_cast<size_t>(number)];
    int mended = 0;
    for (int s = 0; s < kSlotsPerBlock; ++s) {
        CategoryAlias& a = block.entries[s];
        bool bad = false;
        // Must come before the test for an empty name and any comparison, which rely on a
        // terminated name. A name filling all 51 bytes loses its last one.
        if (std::memchr(a.name, 0, CategoryAlias::kNameBytes) == nullptr) {
            a.name[CategoryAlias::kMaxName] = 0;
            bad = true;
        }
        // A named entry keeps its slot, so no add can take it; a nameless one frees it.
        if (block.isUsed(s) == a.empty()) {
            block.setUsed(s, !a.empty());
            bad = true;
        }
        // An entry with both faults counts once.
        mended += bad ? 1 : 0;
    }
    if (mended > 0)
        reportDamage("alias block " + std::to_string(number) + ": " + std::to_string(mended)
            + " entries inconsistent");
}

bool CategoryAliasTable::load(uint32_t firstBlock)
{
    assertHeldIfGiven(volumeLock_);
    return loadChain(firstBlock);
}

void CategoryAliasTable::startNew()
{
    assertHeldIfGiven(volumeLock_);
    startNewChain();
}

const CategoryAliasTable::Block* CategoryAliasTable::blockAt(int number) const
{
    // Needed before the division: -1 / kSlotsPerBlock rounds towards zero and would pick block 0.
    if (number < 0)
        return nullptr;
    const auto b = static_cast<size_t>(number / kSlotsPerBlock);
    return b < blocks_.size() ? blocks_[b].get() : nullptr;
}

const CategoryAlias* CategoryAliasTable::at(int number) const
{
    assertHeldIfGiven(volumeLock_);
    const Block* block = blockAt(number);
    if (!block)
        return nullptr;
    const int slot = number % kSlotsPerBlock;
    const CategoryAlias& a = block->entries[slot];
    return block->isUsed(slot) && !a.empty() ? &a : nullptr;
}

// Changes are tracked per block, so an entry also reads as changed when only a neighbour in its
// block was.
bool CategoryAliasTable::isChanged(int number) const
{
    assertHeldIfGiven(volumeLock_);
    if (!blockAt(number))
        return false;
    return blockChanged(number / kSlotsPerBlock);
}

int CategoryAliasTable::find(const CategoryAlias& alias) const
{
    assertHeldIfGiven(volumeLock_);
    if (alias.empty())
        return -1;
    // Scans in number order, so the lowest matching number wins. The same name under another
    // category is no match.
    for (size_t b = 0; b < blocks_.size(); ++b) {
        const Block& block = *blocks_[b];
        for (int s = 0; s < kSlotsPerBlock; ++s) {
            const CategoryAlias& a = block.entries[s];
            if (block.isUsed(s) && !a.empty() && a.categoryId == alias.categoryId
                && sameNameIgnoringCase(a.name, alias.name))
                return static_cast<int>(b) * kSlotsPerBlock + s;
        }
    }
    return -1;
}

int CategoryAliasTable::add(const CategoryAlias& alias)
{
    assertHeldIfGiven(volumeLock_);
    // An empty name would take a slot that reads back as unused.
    if (alias.empty())
        return -1;
    // A duplicate returns the existing number; that entry keeps its own reference and spelling,
    // and its block is not marked changed.
    const int found = find(alias);
    if (found >= 0)
        return found;
    int number = firstFreeSlot();
    if (number < 0) {
        if (!appendBlock())
            return -1; // a damaged chain never grows
        // The first slot of the block just appended: with two blocks now in the chain, that is 1 *
        // kSlotsPerBlock.
        number = (blockCount() - 1) * kSlotsPerBlock;
    }
    const auto b = static_cast<size_t>(number / kSlotsPerBlock);
    const int slot = number % kSlotsPerBlock;
    Block& block = *blocks_[b];
    CategoryAlias& entry = block.entries[slot];
    // The reset clears what the slot's earlier entry left, reserved bytes included. The reference
    // is set by hand because assign() skips it.
    entry = CategoryAlias();
    entry.reference = alias.reference;
    entry.assign(alias);
    block.setUsed(slot, true);
    markChanged(static_cast<int>(b));
    return static_cast<int>(b) * kSlotsPerBlock + slot;
}

int CategoryAliasTable::deleteCategory(int id)
{
    assertHeldIfGiven(volumeLock_);
    // Ids are compared as 16 bits, so -1 matches a stored 65535 and 65537 matches 1.
    const auto id16 = static_cast<int16_t>(id);
    DebugPrintf("ALIAS: delCat(%d)\n", id16);
    bool deleted = false;
    for (size_t b = 0; b < blocks_.size(); ++b) {
        Block& block = *blocks_[b];
        for (int s = 0; s < kSlotsPerBlock; ++s) {
            CategoryAlias& a = block.entries[s];
            // Only entries in use: free entries of a new block carry id 0 too.
            if (!block.isUsed(s) || a.categoryId != static_cast<uint16_t>(id16))
                continue;
            // Mark and name go together, since checkBlock() counts a free slot that still has a
            // name as damage and takes it back into use.
            block.setUsed(s, false);
            a.clear();
            markChanged(static_cast<int>(b));
            DebugPrintf("\tDEL cid=%d\n", id16);
            deleted = true;
        }
    }
    return deleted ? 1 : 0;
}

int CategoryAliasTable::addPatterns(PatternSet& set, int categoryId) const
{
    assertHeldIfGiven(volumeLock_);
    int added = 0;
    CategoryIterator it(*this, categoryId);
    while (it.next()) {
        const CategoryAlias* a = it.alias();
        // "{alias}%id": the alias in a case-ignoring group that belongs to the category.
        char pattern[CategoryAlias::kNameBytes + 24];
        // Alias "cats" of category 12 gives "{cats}%12". At most 50 characters, three signs, five
        // digits and the NUL make 59 bytes, which fits the 75 of the buffer.
        std::snprintf(pattern, sizeof pattern, "{%s}%%%d", a->name, static_cast<int>(a->categoryId));
        added += set.add(pattern, PatternSet::kAlternative);
    }
    return added;
}

// ---------------------------------------------------------------------------------------------
// CategoryIterator

CategoryIterator::CategoryIterator(const CategoryAliasTable& table, int categoryId)
    : table_(table)
    , categoryId_(categoryId)
{ }

void CategoryIterator::restart(int categoryId)
{
    categoryId_ = categoryId;
    // Stands before the first slot, so the next call of next() begins at 0; alias() gives null
    // until then.
    number_ = -1;
}

bool CategoryIterator::next()
{
    const int end = table_.blockCount() * CategoryAliasTable::kSlotsPerBlock;
    while (number_ + 1 < end) {
        // Steps before testing, so number_ stays on the match for alias() and the following call
        // goes on behind it.
        ++number_;
        const CategoryAlias* a = table_.at(number_);
        // -1 selects every category. Stored ids widen to 0..65535, so none can be mistaken for it.
        if (a && (categoryId_ == -1 || static_cast<int>(a->categoryId) == categoryId_))
            return true;
    }
    // Parks behind the last slot, where at() finds no block and alias() therefore gives null.
    number_ = end;
    return false;
}

const CategoryAlias* CategoryIterator::alias() const
{
    return table_.at(number_);
}

} // namespace quarn
