/*
 * Checks how a volume's category aliases are stored, found, deleted, iterated and turned into
 * patterns, and what is kept when their blocks are damaged. The tests work on an open volume file
 * paired with a table loaded from it. Edits stay in the table until a flush writes them, and a
 * reopen flushes, drops the table and builds a new one from the file. The damage tests flush and
 * close first, patch bytes in the closed file and then load again. Expected numbers are alias
 * numbers, which run on along the block chain: 256 is the first slot of the second block.
 */
#include "core/debug_printf.h"
#include "core/little_endian.h"
#include "core/store/category_alias_table.h"
#include "core/store/volume_file.h"
#include "core/store/volume_format.h"
#include "core/tests/volume_test_support.h"
#include "core/text/pattern_set.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace quarn {
namespace {

using namespace testing_support;
using H = VolumeHeader;

// A block is a 32-byte map of used bits, 256 entries of 60 bytes and two 4-byte links: 32 + 256 *
// 60 = 15392 is where the back link starts, and 8 more bytes make 15400.
constexpr uint32_t kBlockBytes = 15400;
constexpr uint32_t kBackLinkAt = 15392;
constexpr uint32_t kForwardLinkAt = 15396;

// A volume with its alias table loaded from the header's alias slot.
struct AliasVolume {
    // Declared before the table so that it is destroyed after it: the table works on this volume's
    // file and header.
    std::unique_ptr<OpenVolume> volume;
    std::unique_ptr<CategoryAliasTable> table;

    static AliasVolume create(const std::string& name)
    {
        AliasVolume a;
        a.volume = OpenVolume::create(name);
        a.load(nullptr);
        return a;
    }
    // Replaces the table with a new one over the current file. The result of the load is not
    // checked here, so that tests of damage can ask damaged() themselves.
    void load(const Blowfish* cipher)
    {
        table = std::make_unique<CategoryAliasTable>(*volume->file, volume->header, cipher);
        table->load(first());
    }
    uint32_t first() const { return volume->header.firstBlock(H::kAliasSlot); }
    void reopen(const Blowfish* cipher = nullptr)
    {
        // The flush has to come before the table is dropped, or unsaved edits are lost. The cipher
        // passed in must be the one the blocks were written with; null means plain.
        EXPECT_TRUE(table->flush());
        table.reset();
        const std::string path = volume->path;
        volume->close();
        volume = OpenVolume::open(path);
        load(cipher);
    }
    int add(const char* name, int id) { return table->add(CategoryAlias(name, id)); }
};

// The aliases an iterator visits, as "name/id".
std::vector<std::string> visit(CategoryIterator& it)
{
    std::vector<std::string> seen;
    // Starts from wherever the iterator stands and leaves it at its end, so a caller has to
    // restart it before a second walk.
    while (it.next())
        seen.push_back(std::string(it.alias()->name) + "/" + std::to_string(it.alias()->categoryId));
    EXPECT_EQ(it.alias(), nullptr);
    return seen;
}

TEST(CategoryAlias, ValuesAndStoredImage)
{
    const CategoryAlias made;
    EXPECT_EQ(made.categoryId, 0);
    EXPECT_EQ(made.reference, -1);
    EXPECT_TRUE(made.empty());

    CategoryAlias a("Holiday", 7);
    EXPECT_STREQ(a.name, "Holiday");
    EXPECT_EQ(a.categoryId, 7);
    EXPECT_EQ(a.reference, -1);
    EXPECT_TRUE(CategoryAlias(nullptr, 3).empty());
    // The stored name field has 51 bytes, offsets 8 to 58, which leaves 50 characters and a
    // terminator.
    EXPECT_EQ(std::strlen(CategoryAlias(std::string(80, 'z').c_str(), 1).name), 50u);

    a.reference = 1234;
    CategoryAlias b("Other", 9);
    b.reference = 55;
    b.assign(a);
    EXPECT_STREQ(b.name, "Holiday");
    EXPECT_EQ(b.categoryId, 7);
    EXPECT_EQ(b.reference, 55) << "assign copies the name and id only";

    b.clear();
    // A cleared entry has id 0xFFFF, while a default one has id 0; both count as empty because the
    // name is what decides.
    EXPECT_EQ(b.categoryId, 0xFFFF);
    EXPECT_TRUE(b.empty());

    // Distinct values, so that a reserved byte lost or swapped in the image shows up.
    a.reserved2[0] = 0xA1;
    a.reserved2[1] = 0xA2;
    a.reserved59 = 0xA3;
    uint8_t image[CategoryAlias::kSize];
    a.encode(image);
    EXPECT_EQ(getU16(image), 7);
    EXPECT_EQ(image[2], 0xA1);
    EXPECT_EQ(image[3], 0xA2);
    EXPECT_EQ(getI32(image + 4), 1234);
    EXPECT_STREQ(reinterpret_cast<const char*>(image + 8), "Holiday");
    EXPECT_EQ(image[59], 0xA3);
    uint8_t again[CategoryAlias::kSize];
    // Compares all 60 bytes, so decoding must carry the reserved bytes through as well as the
    // fields in use.
    CategoryAlias::decode(image).encode(again);
    EXPECT_EQ(std::memcmp(image, again, sizeof image), 0);
}

TEST(CategoryAliasTable, AnAliasIsStoredOncePerCategoryIgnoringCase)
{
    AliasVolume v = AliasVolume::create("aliases.vol");
    const int holiday = v.add("Holiday", 7);
    EXPECT_EQ(holiday, 0);
    EXPECT_EQ(v.add("Holiday", 7), holiday);
    EXPECT_EQ(v.add("HOLIDAY", 7), holiday);
    // The category is part of what makes an alias unique, so the same name under 8 gets a slot of
    // its own.
    const int other = v.add("Holiday", 8);
    EXPECT_EQ(other, 1);
    EXPECT_EQ(v.table->find(CategoryAlias("holiday", 8)), other);
    EXPECT_EQ(v.table->find(CategoryAlias("holidays", 8)), -1);
    EXPECT_EQ(v.table->usedCount(), 2);

    // Names are cut to 50 characters; an empty name is not stored.
    const std::string longName = std::string(50, 'a') + "bcdef";
    // 55 characters go in and 50 are kept, so 50 capital letters then find the same entry and the
    // count rises by one only.
    const int cut = v.add(longName.c_str(), 7);
    EXPECT_EQ(v.add(std::string(50, 'A').c_str(), 7), cut);
    EXPECT_EQ(std::string(v.table->at(cut)->name), std::string(50, 'a'));
    EXPECT_EQ(v.add("", 7), -1);
    EXPECT_EQ(v.add(nullptr, 7), -1);
    EXPECT_EQ(v.table->usedCount(), 3);
}

class AliasRoundTrip : public ::testing::TestWithParam<bool> { };

// A full first block makes the next alias number 256; the new block reaches the file at the
// flush, appended and linked; with a key, everything reads back after a reopen.
TEST_P(AliasRoundTrip, AFullBlockAppendsANewOneThatSurvivesReopen)
{
    // Declared before the volume so that it outlives the table that is given its address.
    const Blowfish key = keyed("key slot nine");
    const Blowfish* cipher = GetParam() ? &key : nullptr;
    AliasVolume v = AliasVolume::create("alias_blocks.vol");
    ASSERT_TRUE(v.table->rekey(cipher)); // a volume gets its keys by re-enciphering
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(v.add(("alias" + std::to_string(i)).c_str(), i % 5), i);
    EXPECT_EQ(v.table->blockCount(), 1);
    // Numbers 0 to 255 fill the first block, so this one is slot 0 of the second.
    EXPECT_EQ(v.add("one more", 3), 256);
    EXPECT_EQ(v.table->blockCount(), 2);
    EXPECT_TRUE(v.table->isChanged(256));

    // The new block exists in memory only at this point, so the size read here is also the offset
    // at which the flush puts it.
    const uint32_t oldSize = v.volume->file->size();
    ASSERT_TRUE(v.table->flush());
    EXPECT_FALSE(v.table->isChanged(256));
    EXPECT_EQ(v.volume->file->size(), oldSize + kBlockBytes);
    v.reopen(cipher);

    EXPECT_FALSE(v.table->damaged());
    EXPECT_FALSE(v.volume->header.damaged());
    ASSERT_EQ(v.table->blockCount(), 2);
    EXPECT_EQ(v.table->usedCount(), 257);
    EXPECT_STREQ(v.table->at(256)->name, "one more");
    EXPECT_EQ(v.table->at(256)->categoryId, 3);
    EXPECT_EQ(v.table->at(256)->reference, -1);
    EXPECT_STREQ(v.table->at(255)->name, "alias255");
    // 17 % 5 = 2, the category this alias was added under.
    EXPECT_EQ(v.table->find(CategoryAlias("ALIAS17", 2)), 17);

    v.volume->file->close();
    const auto bytes = fileBytes(v.volume->path);
    EXPECT_EQ(bytes.size(), oldSize + kBlockBytes);
    // The links are read straight from the file bytes in both runs, so they are stored in clear
    // even when the entries are enciphered.
    EXPECT_EQ(wordAt(bytes, v.first() + kForwardLinkAt), oldSize);
    EXPECT_EQ(wordAt(bytes, oldSize + kBackLinkAt), v.first());
    const std::string text(bytes.begin(), bytes.end());
    // One check for both runs: the name can be found in a plain file and must not be found in a
    // keyed one.
    EXPECT_EQ(text.find("one more") == std::string::npos, cipher != nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cipher, AliasRoundTrip, ::testing::Values(false, true),
    [](const auto& info) { return info.param ? "Keyed" : "Plain"; });

TEST(CategoryAliasTable, DeletingACategoryFreesItsSlotsForReuseLowestFirst)
{
    AliasVolume v = AliasVolume::create("alias_delete.vol");
    v.add("sun", 7); // 0
    v.add("beach", 8); // 1
    v.add("sea", 7); // 2
    v.add("sand", 7); // 3
    ASSERT_TRUE(v.table->flush());

    ScopedTraceToStandardError trace;
    ::testing::internal::CaptureStderr();
    // The result says whether anything was deleted, not how many: three aliases go and it is 1.
    EXPECT_EQ(v.table->deleteCategory(7), 1);
    // One line for the call and one for each alias removed, compared to the letter, so a change of
    // the trace text has to be made here too.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
        "ALIAS: delCat(7)\n\tDEL cid=7\n\tDEL cid=7\n\tDEL cid=7\n");
    EXPECT_TRUE(v.table->isChanged(0));
    EXPECT_EQ(v.table->at(0), nullptr);
    EXPECT_EQ(v.table->usedCount(), 1);

    EXPECT_EQ(v.add("hills", 9), 0) << "the lowest freed slot";
    // Slots 0, 2 and 3 were freed; the first add took 0, this one takes 2, and 3 stays free.
    EXPECT_EQ(v.add("rocks", 9), 2);
    v.reopen();
    CategoryIterator all(*v.table);
    EXPECT_EQ(visit(all), (std::vector<std::string> { "hills/9", "beach/8", "rocks/9" }));
}

TEST(CategoryAliasTable, DeletingACategoryWithoutAliasesChangesNothing)
{
    // A new volume's alias block holds entries with id 0 in every free slot; none of them
    // is an alias of category 0.
    AliasVolume v = AliasVolume::create("alias_none.vol");
    v.add("sun", 7);
    ASSERT_TRUE(v.table->flush());
    ScopedTraceToStandardError trace;
    // The last id is 65541, which narrows to 5 in the trace. As 16 bits, -1 equals the 0xFFFF of a
    // cleared entry, which must not count as an alias either.
    for (int id : { 0, 5, -1, 65536 + 5 }) {
        SCOPED_TRACE(id);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(v.table->deleteCategory(id), 0);
        const int16_t id16 = static_cast<int16_t>(id);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ALIAS: delCat(" + std::to_string(id16) + ")\n");
        EXPECT_FALSE(v.table->isChanged(0));
        EXPECT_EQ(v.table->usedCount(), 1);
    }
}

TEST(CategoryIterator, VisitsOneCategoryOrAllInChainAndSlotOrder)
{
    AliasVolume v = AliasVolume::create("alias_iter.vol");
    for (int i = 0; i < 256; ++i)
        v.add(("filler" + std::to_string(i)).c_str(), 1);
    // The fillers take the whole first block, so this alias lands in the second. Once they are
    // deleted, later adds go to slots 0 to 2, and the walk meets the oldest alias last.
    v.add("beach", 7); // 256
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(v.table->deleteCategory(1), 1);
    ::testing::internal::GetCapturedStderr();
    v.add("sun", 7); // 0
    v.add("sea", 8); // 1
    v.add("sand", 7); // 2

    CategoryIterator it(*v.table, 7);
    EXPECT_EQ(visit(it), (std::vector<std::string> { "sun/7", "sand/7", "beach/7" }));
    // Without an argument the iterator keeps its category, here 7.
    it.restart();
    ASSERT_TRUE(it.next());
    EXPECT_EQ(it.number(), 0);
    it.restart(8);
    EXPECT_EQ(visit(it), (std::vector<std::string> { "sea/8" }));
    // -1 stands for all categories: sun, sea, sand and beach make four.
    it.restart(-1);
    EXPECT_EQ(visit(it).size(), 4u);
    it.restart(1);
    EXPECT_TRUE(visit(it).empty());

    // Deleting during a walk: what is left from the current position on is seen.
    it.restart(7);
    ASSERT_TRUE(it.next());
    ::testing::internal::CaptureStderr();
    v.table->deleteCategory(7);
    ::testing::internal::GetCapturedStderr();
    // The iterator stood on slot 0, which is now free, so it has no alias there, and no later slot
    // holds one of category 7.
    EXPECT_EQ(it.alias(), nullptr);
    EXPECT_FALSE(it.next());
}

TEST(CategoryAliasTable, AliasesFeedThePatternSetOfTheirCategories)
{
    AliasVolume v = AliasVolume::create("alias_patterns.vol");
    v.add("Holiday", 3);
    v.add("beach", 5);
    v.add("sea(side)?", 5);
    v.add("bad(", 6); // a pattern the set refuses
    PatternSet set;
    EXPECT_EQ(v.table->addPatterns(set, 3), 1);
    EXPECT_EQ(v.table->addPatterns(set, 5), 2);
    EXPECT_EQ(v.table->addPatterns(set, 9), 0);
    // The result counts accepted patterns, so a refused one gives 0 just as a category without
    // aliases does; syntaxError tells them apart. The three patterns added before it go on
    // matching below.
    EXPECT_EQ(v.table->addPatterns(set, 6), 0);
    EXPECT_TRUE(set.syntaxError());

    struct Case {
        const char* text;
        int length;
        int id;
    };
    // A match has to begin at the start of the text, ignores case and takes the optional part when
    // present: SEASIDE gives 7, not 3, and "my holiday" gives 0.
    const Case cases[] = {
        { "holiday.jpg", 7, 3 },
        { "HOLIDAY", 7, 3 },
        { "Beach 2.jpg", 5, 5 },
        { "SEASIDE.png", 7, 5 },
        { "my holiday", 0, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(set.search(c.text), c.length);
        GrowArray<PatternMatch> matches(5);
        // Takes no text of its own: it reports on the search just made, so the order of the two
        // calls matters.
        const int n = set.match(matches);
        if (c.id < 0) {
            EXPECT_EQ(n, 0);
        } else {
            ASSERT_EQ(n, 1);
            EXPECT_EQ(matches.at(0).id, c.id);
        }
    }
}

// A volume whose alias chain has two blocks, then damage.
class DamagedAliases : public ::testing::Test {
protected:
    void SetUp() override
    {
        v_ = AliasVolume::create("alias_damaged.vol");
        // 257 aliases leave just a256 in the second block, so losing that block costs one alias.
        for (int i = 0; i < 257; ++i)
            v_.add(("a" + std::to_string(i)).c_str(), i % 3);
        ASSERT_TRUE(v_.table->flush());
        v_.table.reset();
        path_ = v_.volume->path;
        first_ = v_.first();
        v_.volume->close();
    }
    void reload()
    {
        v_.volume = OpenVolume::open(path_);
        v_.load(nullptr);
    }
    AliasVolume v_;
    std::string path_;
    uint32_t first_ = 0;
};

TEST_F(DamagedAliases, ABadLinkKeepsTheGoodBlockAndNeverGrowsTheChain)
{
    // The first block now names itself as its successor, which would make an unguarded walk
    // endless.
    patchWord(path_, first_ + kForwardLinkAt, first_);
    const auto damaged = fileBytes(path_);
    reload();
    EXPECT_TRUE(v_.table->damaged());
    EXPECT_TRUE(v_.volume->header.damaged());
    EXPECT_EQ(v_.table->blockCount(), 1);
    EXPECT_EQ(v_.table->usedCount(), 256);
    // All 256 slots of the remaining block are taken, so storing this alias would need a new block
    // and a new link in place of the bad one.
    EXPECT_EQ(v_.add("new alias", 1), -1) << "no block may be appended";
    EXPECT_EQ(v_.add("a5", 2), 5) << "stored aliases are still found";
    EXPECT_TRUE(v_.table->flush());
    v_.table.reset();
    v_.volume->file->close();
    // Neither the refused add nor the flush may change a byte, the bad link included.
    EXPECT_EQ(fileBytes(path_), damaged);
}

TEST_F(DamagedAliases, ANamedEntryWithoutItsUsedBitKeepsItsSlot)
{
    // Slot 4: named but unmarked. Slot 9: marked but nameless. Slot 10: no terminator.
    const auto bytes = fileBytes(path_);
    // Bit n of the map's first word belongs to slot n.
    patchWord(path_, first_, wordAt(bytes, first_) & ~(1u << 4));
    const uint8_t zero = 0;
    // Past the 32-byte map and nine 60-byte entries, offset 8 is the first character of slot 9's
    // name.
    patchFile(path_, first_ + 32 + 60 * 9 + 8, &zero, 1);
    // 51 characters fill the name field to its last byte; loading keeps 50 and ends the name
    // there.
    const std::string full(51, 'x');
    patchFile(path_, first_ + 32 + 60 * 10 + 8, full.data(), full.size());
    reload();
    EXPECT_TRUE(v_.table->damaged());
    EXPECT_TRUE(v_.volume->header.damaged());
    ASSERT_NE(v_.table->at(4), nullptr);
    EXPECT_STREQ(v_.table->at(4)->name, "a4");
    EXPECT_EQ(v_.table->at(9), nullptr);
    ASSERT_NE(v_.table->at(10), nullptr);
    EXPECT_EQ(std::string(v_.table->at(10)->name), std::string(50, 'x'));
    EXPECT_EQ(v_.add("fresh", 2), 9) << "only the nameless slot is free";
    EXPECT_STREQ(v_.table->at(4)->name, "a4");
}

TEST(CategoryAliasTable, AMissingFirstBlockLoadsNothingAndStoresNothing)
{
    AliasVolume v = AliasVolume::create("alias_nofirst.vol");
    // Loading from offset 0 fails and also drops the block that create had loaded.
    EXPECT_FALSE(v.table->load(0));
    EXPECT_TRUE(v.volume->header.damaged());
    EXPECT_EQ(v.table->blockCount(), 0);
    EXPECT_EQ(v.add("any", 1), -1);
    EXPECT_EQ(v.table->deleteCategory(1), 0);
    // Having nothing to write counts as success.
    EXPECT_TRUE(v.table->flush());
}

} // namespace
} // namespace quarn
