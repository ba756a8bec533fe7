/*
 * Checks the category tree of a volume: how records are stored, looked up by name and parent,
 * added, erased with their descendants, listed and re-enciphered, and how loading copes with
 * damaged blocks. The tests pair an open volume file with a table loaded from it. A category's id
 * is its place in the table, 256 to a block along a chain, so expected ids follow from the order
 * of adds and from reuse of the lowest free slot. Changes made through a record pointer must be
 * marked dirty, and they reach the file when the table is written. The damage tests patch the
 * closed file and load it again.
 */
#include "core/little_endian.h"
#include "core/store/category_table.h"
#include "core/store/volume_file.h"
#include "core/store/volume_format.h"
#include "core/tests/volume_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quarn {
namespace {

using namespace testing_support;
using H = VolumeHeader;

// A block is a 32-byte map of used bits, 256 records of 64 bytes and two 4-byte links: 32 + 256 *
// 64 = 16416 is where the back link starts, the forward link follows at 16420, and the block ends
// at 16424.
constexpr uint32_t kBlockBytes = 16424;
constexpr uint32_t kForwardLinkAt = 16420;
constexpr uint32_t kBackLinkAt = 16416;

// A volume with its category table loaded from the header's category slot.
struct CategoryVolume {
    // Declared before the table so that it is destroyed after it: the table works on this volume's
    // file and header.
    std::unique_ptr<OpenVolume> volume;
    std::unique_ptr<CategoryTable> table;

    static CategoryVolume create(const std::string& name, const Blowfish* cipher = nullptr)
    {
        CategoryVolume c;
        c.volume = OpenVolume::create(name);
        c.load(cipher);
        return c;
    }
    // Builds a fresh table, so nothing held in memory by the previous one can hide what the file
    // holds. The result of the load is left unchecked for the tests of damage.
    void load(const Blowfish* cipher)
    {
        table = std::make_unique<CategoryTable>(*volume->file, volume->header, cipher);
        table->load(first());
    }
    uint32_t first() const { return volume->header.firstBlock(H::kCategorySlot); }
    // Writes the table, closes the file and opens it again with a fresh table.
    void reopen(const Blowfish* cipher = nullptr)
    {
        // Must come before the table is dropped: destroying a table does not write its changes.
        EXPECT_TRUE(table->writeAll());
        table.reset();
        const std::string path = volume->path;
        volume->close();
        volume = OpenVolume::open(path);
        load(cipher);
    }
    int add(const char* name, int parent)
    {
        // Starts at a value findOrAdd does not report, so a call that leaves it unset fails the
        // check below. The helper is for new names only; finding an existing one is a failure.
        int created = -1;
        const int id = table->findOrAdd(name, parent, created);
        EXPECT_EQ(created, 1) << name;
        return id;
    }
};

// The stored bytes stand in for a field-by-field comparison, so padding and the rest of the name
// field are compared as well.
std::vector<uint8_t> image(const CategoryRecord& r)
{
    std::vector<uint8_t> bytes(CategoryRecord::kSize);
    r.encode(bytes.data());
    return bytes;
}

TEST(CategoryRecord, StoredImageHasEveryFieldAtItsOffset)
{
    CategoryRecord r;
    // Each field gets a different value and the signed ones are negative, so a field at a wrong
    // offset, of a wrong width or in the wrong byte order shows.
    r.id = 0x1234;
    r.parent = -1;
    r.link = -2;
    r.flags = 0x01020304;
    r.setName("Beach");
    r.padding = 0x5A;
    const std::vector<uint8_t> b = image(r);
    EXPECT_EQ(getU16(&b[0]), 0x1234);
    EXPECT_EQ(getI16(&b[2]), -1);
    EXPECT_EQ(getI32(&b[4]), -2);
    EXPECT_EQ(getU32(&b[8]), 0x01020304u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[12])), "Beach");
    EXPECT_EQ(b[63], 0x5A);
    EXPECT_EQ(image(CategoryRecord::decode(b.data())), b);

    // A new record uses -1 for id, parent and link, and it is not in use as long as it has no
    // name.
    const CategoryRecord fresh = CategoryRecord::newValue();
    EXPECT_EQ(fresh.id, -1);
    EXPECT_EQ(fresh.parent, -1);
    EXPECT_EQ(fresh.link, -1);
    EXPECT_EQ(fresh.flags, 0u);
    EXPECT_FALSE(fresh.inUse());

    // The name field runs from offset 12 to 62, 51 bytes, so 50 characters and a terminator fit.
    r.setName(std::string(70, 'x').c_str());
    EXPECT_EQ(std::strlen(r.name), 50u) << "names are cut to 50 characters";
}

class CategoryRoundTrip : public ::testing::TestWithParam<bool> { };

// 300 categories in a tree span two blocks; everything comes back after a reopen, and the
// second block is appended and linked both ways. With a cipher, no name is stored in clear.
TEST_P(CategoryRoundTrip, RecordsSurviveFlushCloseAndReopenAcrossBlocks)
{
    const Blowfish key = keyed("slot nine");
    const Blowfish* cipher = GetParam() ? &key : nullptr;
    // A new volume is written in plain; a volume gets its keys by re-enciphering.
    CategoryVolume c = CategoryVolume::create("categories.vol");
    ASSERT_EQ(c.table->blockCount(), 1);
    ASSERT_TRUE(c.table->rekey(cipher));
    std::vector<int> ids;
    for (int i = 0; i < 300; ++i) {
        // The first ten are top-level and the rest hang below them by last digit: category 42 goes
        // under category 2, and 299 under 9. The second block so holds children of parents in the
        // first.
        const int parent = i < 10 ? -1 : ids[static_cast<size_t>(i % 10)];
        const std::string name = "Cat" + std::to_string(i);
        ids.push_back(c.add(name.c_str(), parent));
        ASSERT_EQ(ids.back(), i) << "slots are taken in order";
    }
    EXPECT_EQ(c.table->blockCount(), 2) << "the 257th category appends a block";
    EXPECT_EQ(ids[256], 256);
    // Changes the record in place, behind the table's back, so the block has to be marked or the
    // flag would not be written.
    c.table->get(42)->flags |= CategoryRecord::kExpandedFlag;
    c.table->markDirtyById(42);

    // Images are taken before the reopen because the record pointers belong to the table that the
    // reopen destroys.
    std::map<int, std::vector<uint8_t>> before;
    for (int id : ids)
        before[id] = image(*c.table->get(id));
    // The second block is still in memory only, so this size is the offset at which it will be
    // appended.
    const uint32_t oldSize = c.volume->file->size();
    c.reopen(cipher);

    EXPECT_FALSE(c.volume->header.damaged());
    ASSERT_EQ(c.table->blockCount(), 2);
    EXPECT_EQ(c.table->usedCount(), 300);
    for (int id : ids) {
        const CategoryRecord* r = c.table->get(id);
        ASSERT_NE(r, nullptr) << id;
        EXPECT_EQ(image(*r), before[id]) << id;
    }
    // Slot 300 lies inside the second block but is free, and a free slot has no record to give.
    EXPECT_EQ(c.table->get(300), nullptr);

    c.volume->file->close();
    const auto bytes = fileBytes(c.volume->path);
    ASSERT_EQ(bytes.size(), oldSize + kBlockBytes);
    EXPECT_EQ(wordAt(bytes, c.first() + kForwardLinkAt), oldSize) << "first block links the new one";
    EXPECT_EQ(wordAt(bytes, oldSize + kBackLinkAt), c.first()) << "new block links back";
    // A forward link of 0 ends the chain.
    EXPECT_EQ(wordAt(bytes, oldSize + kForwardLinkAt), 0u);
    const std::string text(bytes.begin(), bytes.end());
    // Covers both runs: the name must be readable in a plain file and absent from a keyed one.
    EXPECT_EQ(text.find("Cat299") == std::string::npos, cipher != nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cipher, CategoryRoundTrip, ::testing::Values(false, true),
    [](const auto& info) { return info.param ? "Keyed" : "Plain"; });

// The tree used by the lookup tests:
//   Photos (top) > Beach, Summer        Music (top) > Holiday        Summer (top)
// The nested Summer and Holiday are made before any top-level category of those names.
struct LookupTree {
    explicit LookupTree(CategoryVolume& c)
    {
        photos = c.add("Photos", -1);
        music = c.add("Music", -1);
        beach = c.add("Beach", photos);
        // Takes a lower slot than the top-level Summer added later, so a lookup that ignored the
        // parent would stop here and give the wrong id.
        nestedSummer = c.add("Summer", photos);
        holiday = c.add("Holiday", music);
        topSummer = c.add("Summer", -1);
        longName = c.add(std::string(50, 'L').c_str(), -1);
    }
    int photos, music, beach, nestedSummer, holiday, topSummer, longName;
};

class CategoryLookup : public ::testing::TestWithParam<bool> { };

// Parent -1 means the top level, with and without the name index; names ignore case for
// find but not for findExact.
TEST_P(CategoryLookup, FindsByNameAndParentWithParentMinusOneMeaningTopLevel)
{
    CategoryVolume c = CategoryVolume::create("lookup.vol");
    const LookupTree t(c);
    // Built after the tree is in place, so the index has to take in records that already exist.
    // The erase tests build it on an empty table and so check that adds and erases keep it up to
    // date.
    c.table->buildNameIndex(GetParam());
    ASSERT_EQ(c.table->hasNameIndex(), GetParam());

    // 54 characters, of which the first 50 equal the stored name except for case. So find accepts
    // it, and findExact refuses it for its small letters.
    const std::string longer = std::string(50, 'l') + "tail";
    struct Case {
        const char* name;
        int parent;
        int find;
        int findExact;
    };
    const Case cases[] = {
        { "Photos", -1, t.photos, t.photos },
        { "PHOTOS", -1, t.photos, -1 },
        { "Beach", t.photos, t.beach, t.beach },
        { "bEACH", t.photos, t.beach, -1 },
        { "Beach", -1, -1, -1 }, // nested only: not found at the top level
        { "Holiday", -1, -1, -1 },
        { "Beach", t.music, -1, -1 },
        { "Summer", -1, t.topSummer, t.topSummer },
        { "summer", t.photos, t.nestedSummer, -1 },
        { longer.c_str(), -1, t.longName, -1 }, // compared over 50 characters
        { "", -1, -1, -1 },
        { nullptr, -1, -1, -1 },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.name ? k.name : "(none)") + " under " + std::to_string(k.parent));
        EXPECT_EQ(c.table->find(k.name, k.parent), k.find);
        EXPECT_EQ(c.table->findExact(k.name, k.parent), k.findExact);
    }

    // findOrAdd finds as find does and adds only where find finds nothing.
    int created = -1;
    EXPECT_EQ(c.table->findOrAdd("BEACH", t.photos, created), t.beach);
    EXPECT_EQ(created, 0);
    // Beach exists below Photos only, so asking for it at the top level creates a second record of
    // that name.
    const int topBeach = c.table->findOrAdd("Beach", -1, created);
    EXPECT_EQ(created, 1);
    EXPECT_NE(topBeach, t.beach);
    EXPECT_EQ(c.table->get(topBeach)->parent, -1);
    // The two are told apart by parent alone, and with an index the new record must already be in
    // it.
    EXPECT_EQ(c.table->find("beach", -1), topBeach);
    EXPECT_EQ(c.table->find("beach", t.photos), t.beach);
}

INSTANTIATE_TEST_SUITE_P(NameIndex, CategoryLookup, ::testing::Values(false, true),
    [](const auto& info) { return info.param ? "Indexed" : "Scanned"; });

TEST(CategoryTable, RefusesAddsThatWouldStoreAFreeLookingOrOrphanedRecord)
{
    CategoryVolume c = CategoryVolume::create("refuse.vol");
    const int photos = c.add("Photos", -1);
    const int gone = c.add("Gone", -1);
    // Leaves a free slot whose id is still inside the table, for the case of an erased parent
    // below.
    ASSERT_EQ(c.table->erase(gone), 1);
    struct Case {
        const char* what;
        const char* name;
        int parent;
    };
    // A record without a name would look like a free slot, and one whose parent is not in use
    // could not be reached from the top level. Both are refused before a slot is taken.
    const Case cases[] = {
        { "empty name", "", -1 },
        { "no name", nullptr, photos },
        { "parent below -1", "Beach", -5 },
        { "parent past the table", "Beach", 4000 },
        { "parent erased", "Beach", gone },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        int created = -1;
        EXPECT_EQ(c.table->findOrAdd(k.name, k.parent, created), -1);
        // Set to 0 on a refusal too, so a caller can rely on it whatever the result.
        EXPECT_EQ(created, 0);
    }
    EXPECT_EQ(c.table->usedCount(), 1);
}

class CategoryErase : public ::testing::TestWithParam<bool> { };

TEST_P(CategoryErase, ErasesTheWholeSubtreeAndReusesTheLowestFreedSlot)
{
    CategoryVolume c = CategoryVolume::create("erase.vol");
    c.table->buildNameIndex(GetParam());
    // Ids follow the order of adds: photos 0, music 1, beach 2, sand 3, hills 4, jazz 5. Sand is
    // two levels below Photos, so erasing direct children alone would not be enough.
    const int photos = c.add("Photos", -1);
    const int music = c.add("Music", -1);
    const int beach = c.add("Beach", photos);
    const int sand = c.add("Sand", beach);
    const int hills = c.add("Hills", photos);
    const int jazz = c.add("Jazz", music);
    // Writing clears the dirty marks, so a mark seen later comes from the erase.
    ASSERT_TRUE(c.table->writeAll());
    ASSERT_FALSE(c.table->isDirty(photos));

    // -1 is also the parent value of the top-level categories, so it must not be taken for a root
    // whose subtree is the whole table.
    EXPECT_EQ(c.table->erase(-1), 0) << "no id, nothing erased";
    EXPECT_EQ(c.table->erase(4000), 0);
    EXPECT_EQ(c.table->usedCount(), 6);
    EXPECT_FALSE(c.table->isDirty(photos));

    // The result tells whether something was erased, not how many: four records go and it is 1.
    EXPECT_EQ(c.table->erase(photos), 1);
    EXPECT_TRUE(c.table->isDirty(photos));
    for (int id : { photos, beach, sand, hills }) {
        EXPECT_EQ(c.table->get(id), nullptr) << id;
        // Reaches a slot whether or not it is in use, where get gives null for a free one.
        const CategoryRecord* slot = c.table->slotRecord(id);
        EXPECT_EQ(slot->id, -1);
        EXPECT_EQ(slot->parent, -1);
        EXPECT_FALSE(slot->inUse());
    }
    EXPECT_NE(c.table->get(music), nullptr);
    EXPECT_NE(c.table->get(jazz), nullptr);
    EXPECT_EQ(c.table->find("Beach", photos), -1);
    EXPECT_EQ(c.table->find("photos", -1), -1);
    EXPECT_EQ(c.table->erase(photos), 0) << "already free";

    // Lowest freed slot first, then the next one.
    EXPECT_EQ(c.add("Films", -1), photos);
    // Slots 0, 2, 3 and 4 were freed. Films took 0 and this takes 2, the slot of the old Beach.
    EXPECT_EQ(c.add("Books", -1), beach);
    EXPECT_EQ(c.table->find("films", -1), photos);
    EXPECT_EQ(c.table->find("Beach", photos), -1) << "the old child is not back under the new owner";

    c.reopen();
    // Music, Jazz, Films and Books; slots 3 and 4 stay free.
    EXPECT_EQ(c.table->usedCount(), 4);
    EXPECT_STREQ(c.table->get(photos)->name, "Films");
    EXPECT_EQ(c.table->get(sand), nullptr);
}

INSTANTIATE_TEST_SUITE_P(NameIndex, CategoryErase, ::testing::Values(false, true),
    [](const auto& info) { return info.param ? "Indexed" : "Scanned"; });

TEST(CategoryTable, AncestryIsStrictAndEndsOnLoops)
{
    CategoryVolume c = CategoryVolume::create("ancestry.vol");
    const int a = c.add("A", -1);
    const int b = c.add("B", a);
    const int d = c.add("D", b);
    const int other = c.add("Other", -1);

    EXPECT_TRUE(c.table->isDescendant(d, a));
    EXPECT_TRUE(c.table->isDescendant(d, b));
    EXPECT_FALSE(c.table->isDescendant(a, a)) << "a category does not lie below itself";
    EXPECT_FALSE(c.table->isDescendant(d, other));
    // The top level is not an ancestor: -1 is no category, on either side of the question.
    EXPECT_FALSE(c.table->isDescendant(d, -1));
    EXPECT_FALSE(c.table->isDescendant(-1, a));
    EXPECT_TRUE(c.table->hasChildren(a));
    EXPECT_FALSE(c.table->hasChildren(d));
    EXPECT_FALSE(c.table->hasChildren(other));

    // A loop, as a damaged file or a bad move could leave: every walk still ends.
    c.table->get(a)->parent = static_cast<int16_t>(d);
    EXPECT_FALSE(c.table->isDescendant(d, other));
    // Inside the loop, ancestry still follows the parents: from a to d and then to b.
    EXPECT_TRUE(c.table->isDescendant(a, b));
    const CategoryIdList all(*c.table);
    // None of the three in the loop can be reached from the top level, yet the list must hold
    // them, each once.
    EXPECT_EQ(all.count(), 4);
    // Going down from b reaches a and then d, whose child is b again; all three are erased and
    // Other is left.
    EXPECT_EQ(c.table->erase(b), 1);
    EXPECT_EQ(c.table->usedCount(), 1) << "the whole loop lies below b";
}

// Ids in list order; checks that no category is listed twice or before a parent that the
// list also holds.
std::vector<int> listIds(CategoryIdList& list, const CategoryTable& table)
{
    std::vector<int> ids;
    // Rewinds first, so the same list can be walked again after the table has changed.
    list.reset();
    while (CategoryRecord* r = list.next()) {
        EXPECT_EQ(list.current(), r);
        ids.push_back(r->id);
    }
    EXPECT_EQ(list.current(), nullptr);
    for (size_t i = 0; i < ids.size(); ++i) {
        // Not finding the parent is fine: it is -1 for a top-level category, or lies outside the
        // list for the root of a subtree. When it is found, its position must be lower than the
        // child's.
        const auto parentAt = std::find(ids.begin(), ids.end(), table.get(ids[i])->parent);
        EXPECT_TRUE(parentAt == ids.end() || parentAt < ids.begin() + static_cast<std::ptrdiff_t>(i))
            << table.get(ids[i])->name << " before its parent";
        EXPECT_EQ(std::count(ids.begin(), ids.end(), ids[i]), 1) << table.get(ids[i])->name << " twice";
    }
    return ids;
}

TEST(CategoryIdList, ListsParentsBeforeChildrenForAllCategoriesAndForSubtrees)
{
    CategoryVolume c = CategoryVolume::create("idlist.vol");
    const int leaf = c.add("Leaf", -1); // id 0, moved below later
    const int photos = c.add("Photos", -1);
    const int beach = c.add("Beach", photos);
    const int sand = c.add("Sand", beach);
    const int music = c.add("Music", -1);
    // Move Leaf (the lowest id) below Sand: it must still come after Sand.
    c.table->get(leaf)->parent = static_cast<int16_t>(sand);
    c.table->markDirtyById(leaf);

    CategoryIdList all(*c.table);
    // Each subtree is finished before the next top-level category: Leaf has id 0 but comes after
    // Sand, its new parent, and before Music.
    EXPECT_EQ(listIds(all, *c.table), (std::vector<int> { photos, beach, sand, leaf, music }));

    CategoryIdList sub(*c.table, photos);
    EXPECT_EQ(listIds(sub, *c.table), (std::vector<int> { photos, beach, sand, leaf }))
        << "the subtree starts with its root";
    CategoryIdList mid(*c.table, beach);
    EXPECT_EQ(listIds(mid, *c.table), (std::vector<int> { beach, sand, leaf }));

    // Music itself is left out as well, although a root that has descendants is the first entry of
    // its own list.
    CategoryIdList none(*c.table, music);
    EXPECT_EQ(none.count(), 0) << "a category without descendants gives an empty list";
    EXPECT_EQ(none.next(), nullptr);
    CategoryIdList bad(*c.table, -1);
    EXPECT_EQ(bad.count(), 0);

    // Entries erased after the list was built are skipped.
    ASSERT_EQ(c.table->erase(sand), 1);
    EXPECT_EQ(listIds(all, *c.table), (std::vector<int> { photos, beach, music }));
    // The count is that of the entries gathered when the list was built; a walk may give fewer.
    EXPECT_EQ(all.count(), 5);
}

TEST(CategoryTable, RecordsEditedInPlaceReachTheFileWhenMarkedDirty)
{
    CategoryVolume c = CategoryVolume::create("edit.vol");
    std::vector<int> ids;
    // 260 records put 3 and 4 in the first block and 258 in the second, at slot 2.
    for (int i = 0; i < 260; ++i)
        ids.push_back(c.add(("C" + std::to_string(i)).c_str(), -1));
    ASSERT_TRUE(c.table->writeAll());
    EXPECT_FALSE(c.table->isDirty(3));
    EXPECT_FALSE(c.table->isDirty(258));

    CategoryRecord* r = c.table->get(258);
    r->setName("Renamed");
    r->parent = static_cast<int16_t>(ids[3]);
    // Finds the block from the record pointer, which must therefore be one the table gave out, not
    // a copy.
    c.table->markDirty(r);
    EXPECT_TRUE(c.table->isDirty(258));
    EXPECT_FALSE(c.table->isDirty(3)) << "only the block holding the record";
    // Record 4 is in the first block, which nothing marks, so this name is lost when the table is
    // dropped.
    c.table->get(4)->setName("Unmarked");

    c.reopen();
    EXPECT_STREQ(c.table->get(258)->name, "Renamed");
    EXPECT_EQ(c.table->get(258)->parent, ids[3]);
    EXPECT_TRUE(c.table->isDescendant(258, ids[3]));
    EXPECT_STREQ(c.table->get(4)->name, "C4") << "a change never marked is not written";
}

TEST(CategoryTable, RefusesIdsBeyondSixteenBits)
{
    CategoryVolume c = CategoryVolume::create("full.vol");
    // Spares each of the 32768 adds a scan of the records before it.
    c.table->buildNameIndex(true);
    char name[16];
    // 128 blocks of 256 give ids 0 to 32767, the largest value a signed 16-bit id can hold; one
    // more would turn negative.
    for (int i = 0; i < 128 * 256; ++i) {
        std::snprintf(name, sizeof name, "n%d", i);
        int created = 0;
        ASSERT_EQ(c.table->findOrAdd(name, -1, created), i);
    }
    EXPECT_EQ(c.table->blockCount(), CategoryTable::kMaxBlocks);
    int created = -1;
    EXPECT_EQ(c.table->findOrAdd("one too many", -1, created), -1);
    EXPECT_EQ(created, 0);
    EXPECT_EQ(c.table->findOrAdd("n32767", -1, created), 32767) << "finding still works";
    // The limit is on slots, not on adds: once a slot is freed, its id can be given out again.
    ASSERT_EQ(c.table->erase(500), 1);
    EXPECT_EQ(c.table->findOrAdd("fits again", -1, created), 500);
}

// A volume with a second category block whose first block's forward link is then damaged.
class DamagedCategories : public ::testing::Test {
protected:
    void SetUp() override
    {
        c_ = CategoryVolume::create("damaged.vol");
        // One record more than a block holds, so the second block has just C256, and its parent,
        // 6, is in the first.
        for (int i = 0; i < 257; ++i)
            c_.add(("C" + std::to_string(i)).c_str(), i < 10 ? -1 : i % 10);
        ASSERT_TRUE(c_.table->writeAll());
        // The table goes before the file is closed; the path and the block's offset are kept
        // because the tests patch the file while it is closed.
        c_.table.reset();
        path_ = c_.volume->path;
        first_ = c_.first();
        c_.volume->close();
    }
    void reload()
    {
        c_.volume = OpenVolume::open(path_);
        c_.load(nullptr);
    }
    void patchRecord(int slot, const CategoryRecord& r)
    {
        uint8_t b[CategoryRecord::kSize];
        r.encode(b);
        // Records start after the 32-byte map, 64 bytes apart: slot 21 is at 32 + 64 * 21 = 1376
        // from the start of the block. Only slots 0 to 255 fall in this block, and the bytes are
        // written in plain.
        patchFile(path_, first_ + 32 + CategoryRecord::kSize * static_cast<uint32_t>(slot), b, sizeof b);
    }
    CategoryVolume c_;
    std::string path_;
    uint32_t first_ = 0;
};

TEST_F(DamagedCategories, ABadLinkKeepsTheGoodBlockReportsAndNeverGrowsTheChain)
{
    struct Case {
        const char* what;
        uint32_t link;
    };
    const uint32_t size = static_cast<uint32_t>(fileBytes(path_).size());
    // The third link falls inside the first block itself, which is 16424 bytes long, and the last
    // would make the chain endless. Each must be refused before it is followed.
    const Case cases[] = {
        { "past the end", size + 100 },
        { "into the header", 8 },
        { "into other data", first_ + 4096 },
        { "to itself", first_ },
    };
    const auto original = fileBytes(path_);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        patchWord(path_, first_ + kForwardLinkAt, k.link);
        const auto damaged = fileBytes(path_);
        reload();
        EXPECT_TRUE(c_.table->damaged());
        EXPECT_TRUE(c_.volume->header.damaged());
        EXPECT_EQ(c_.table->blockCount(), 1);
        EXPECT_EQ(c_.table->usedCount(), 256) << "every record of the good block";
        EXPECT_STREQ(c_.table->get(255)->name, "C255");
        int created = -1;
        // The good block is full, so a new category would need another block, and linking that
        // would overwrite the bad link.
        EXPECT_EQ(c_.table->findOrAdd("New", -1, created), -1) << "no block may be appended";
        // Records of the good block can still be edited and written while growth is refused.
        c_.table->get(7)->setName("Seven");
        c_.table->markDirtyById(7);
        EXPECT_TRUE(c_.table->writeAll());
        c_.table.reset();
        c_.volume->file->close();
        auto after = fileBytes(path_);
        ASSERT_EQ(after.size(), damaged.size()) << "nothing appended";
        // Only record 7's name changed; the bad link stays as it was.
        const uint32_t nameAt = first_ + 32 + 64 * 7 + 12;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&after[nameAt])), "Seven");
        // Puts the old 51 bytes of the name field back into the copy, so that the comparison
        // covers the whole file and leaves out just the one intended change.
        std::copy(damaged.begin() + nameAt, damaged.begin() + nameAt + 51, after.begin() + nameAt);
        EXPECT_EQ(after, damaged);
        // Nothing was appended, so writing the original bytes over the file restores it in full
        // for the next case.
        patchFile(path_, 0, original.data(), original.size());
    }
    reload();
    EXPECT_FALSE(c_.table->damaged());
    EXPECT_EQ(c_.table->usedCount(), 257);
}

TEST_F(DamagedCategories, InconsistentRecordsAreMendedInMemoryAndNamedRecordsKeepTheirSlots)
{
    // Slot 20: named, but its used bit cleared. Slot 21: a wrong id. Slot 22: a name with no
    // terminator. Slot 23: used bit set, name empty.
    uint8_t map[4];
    std::memcpy(map, &fileBytes(path_)[first_], 4);
    // Bit 20 of the map's first word belongs to slot 20.
    const uint32_t word0 = getU32(map) & ~(1u << 20);
    patchWord(path_, first_, word0);
    CategoryRecord wrongId;
    wrongId.id = 999;
    wrongId.parent = -1;
    wrongId.setName("WrongId");
    patchRecord(21, wrongId);
    CategoryRecord unterminated;
    unterminated.id = 22;
    unterminated.parent = -1;
    // Fills the field to its last byte; loading keeps 50 characters and ends the name there.
    std::memset(unterminated.name, 'u', sizeof unterminated.name);
    patchRecord(22, unterminated);
    CategoryRecord nameless;
    nameless.id = 23;
    nameless.parent = -1;
    // C23 stood here and its used bit is left set, so map and record now disagree.
    patchRecord(23, nameless);
    // Taken after the patches, so the last check compares with the damaged file, not with the
    // sound one.
    const auto before = fileBytes(path_);

    reload();
    EXPECT_TRUE(c_.table->damaged());
    EXPECT_TRUE(c_.volume->header.damaged());
    ASSERT_NE(c_.table->get(20), nullptr);
    EXPECT_STREQ(c_.table->get(20)->name, "C20");
    ASSERT_NE(c_.table->get(21), nullptr);
    EXPECT_EQ(c_.table->get(21)->id, 21) << "the id is the record's place";
    ASSERT_NE(c_.table->get(22), nullptr);
    EXPECT_EQ(std::string(c_.table->get(22)->name), std::string(50, 'u'));
    EXPECT_EQ(c_.table->get(23), nullptr);
    EXPECT_EQ(c_.table->find("wrongid", -1), 21);
    EXPECT_FALSE(c_.table->isDirty(0)) << "loading alone rewrites nothing";

    int created = -1;
    // The name decides, not the used bit: slot 20 is kept although its bit was clear, and slot 23
    // is free although its bit was set.
    EXPECT_EQ(c_.table->findOrAdd("Fresh", -1, created), 23) << "only the nameless slot is free";
    EXPECT_EQ(created, 1);
    EXPECT_STREQ(c_.table->get(20)->name, "C20");
    // Neither the mended records nor the new one may reach the file when the table is destroyed.
    c_.table.reset();
    c_.volume->file->close();
    EXPECT_EQ(fileBytes(path_), before) << "nothing written without a flush";
}

TEST(CategoryTable, AMissingFirstBlockLoadsNothingAndAddsNothing)
{
    CategoryVolume c = CategoryVolume::create("nofirst.vol");
    // Fails and also drops the block that create had loaded, so the table ends up with no slots at
    // all.
    EXPECT_FALSE(c.table->load(0));
    EXPECT_TRUE(c.volume->header.damaged());
    EXPECT_EQ(c.table->blockCount(), 0);
    int created = -1;
    EXPECT_EQ(c.table->findOrAdd("Any", -1, created), -1);
    EXPECT_EQ(c.table->get(0), nullptr);
    // With no block there is nothing to write, and that counts as success.
    EXPECT_TRUE(c.table->writeAll());
}

TEST(CategoryTable, RekeyRewritesEveryBlockWithTheNewCipher)
{
    const Blowfish key = keyed("slot nine");
    CategoryVolume c = CategoryVolume::create("rekey.vol");
    for (int i = 0; i < 300; ++i)
        c.add(("Name" + std::to_string(i)).c_str(), -1);
    ASSERT_TRUE(c.table->writeAll());
    // The 300 records span two blocks, so reading Name299 back shows that the second was
    // enciphered as well as the first.
    ASSERT_TRUE(c.table->rekey(&key));
    // The new table knows just the cipher it is given, so this has to be the one last set by
    // rekey.
    c.reopen(&key);
    EXPECT_FALSE(c.table->damaged());
    EXPECT_EQ(c.table->usedCount(), 300);
    EXPECT_STREQ(c.table->get(299)->name, "Name299");
    // A null cipher turns the volume back into plain, which the next reopen reads without a key.
    ASSERT_TRUE(c.table->rekey(nullptr));
    c.reopen(nullptr);
    EXPECT_EQ(c.table->usedCount(), 300);
    EXPECT_STREQ(c.table->get(0)->name, "Name0");
}

} // namespace
} // namespace quarn
