/*
 * Runs the record tables of a volume against real files: page cache and eviction, growing
 * directories, ciphers, text lookup and damaged directories. A table starts from the first
 * directory block named in the volume header; a record is first added to get its index and then
 * put, and flush hands changed pages to the volume file. That file has a write-behind window of
 * its own, so the round-trip and rekeying tests close the volume or flush the window before they
 * look at the bytes on disk. A second table object starts with an empty cache, which makes it the
 * way to check what was really stored.
 */
#include "core/crypto/security_key.h"
#include "core/store/record_tables.h"
#include "core/store/volume_file.h"
#include "core/store/volume_format.h"
#include "core/tests/volume_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

namespace quarn {
namespace {

using namespace testing_support;
using H = VolumeHeader;

// Shared by the tests and never reset; only the growth from call to call matters.
uint32_t gTick = 0;
// Gives a later stamp on each call, so pages differ in age however fast the test runs.
uint32_t tickingClock()
{
    return ++gTick;
}
// Gives equal stamps, so that eviction has to settle a tie.
uint32_t frozenClock()
{
    return 7;
}

// Every table of a volume, over the first directories that a new volume holds.
struct Tables {
    // The tables report damage and fullness through v.header and read through v.file, so v has to
    // outlive them. The flags differ on purpose: paths may repeat, labels are unique and kept, and
    // authors are unique and counted.
    Tables(OpenVolume& v, const Blowfish* cipher)
        : entries(*v.file, v.header, v.header.firstBlock(H::kEntryDirectorySlot), cipher)
        , data(*v.file, v.header, v.header.firstBlock(H::kDataDirectorySlot), cipher)
        , keys(*v.file, v.header, v.header.firstBlock(H::kKeyDirectorySlot), cipher)
        , adjustments(*v.file, v.header, v.header.firstBlock(H::kAdjustmentDirectorySlot), cipher)
        , collections(*v.file, v.header, v.header.firstBlock(H::kCollectionDirectorySlot), cipher)
        , paths(*v.file, v.header, v.header.firstBlock(H::kText1DirectorySlot), cipher, 0)
        , labels(*v.file, v.header, v.header.firstBlock(H::kText2DirectorySlot), cipher,
              TextTable::kUnique | TextTable::kKeep)
        , authors(*v.file, v.header, v.header.firstBlock(H::kText4DirectorySlot), cipher,
              TextTable::kUnique | TextTable::kCounted)
    { }
    // Enciphers every table's pages (a new volume is written in plain).
    void encipher(const Blowfish* cipher)
    {
        // The first argument is the cipher in use and the second the new one, with null for plain
        // pages. Passing null here therefore rekeys plain to plain, which must succeed as well.
        for (PagedTable* t : all())
            EXPECT_TRUE(t->rekey(nullptr, cipher));
    }
    // The pointers aim at members, so they are good only while this object lives. A table added to
    // the struct must be added here too, or encipher and flush will pass it by.
    std::array<PagedTable*, 8> all()
    {
        return { &entries, &data, &keys, &adjustments, &collections, &paths, &labels, &authors };
    }
    bool flush()
    {
        bool ok = true;
        // The call stands left of the && so that the remaining tables are still flushed after one
        // has failed.
        for (PagedTable* t : all())
            ok = t->flush() && ok;
        return ok;
    }
    FileEntryTable entries;
    DataTable data;
    KeyTable keys;
    AdjustmentTable adjustments;
    CollectionTable collections;
    TextTable paths;
    TextTable labels;
    TextTable authors;
};

// Derives an entry from its index, so the reading side can build the expected value again. Index
// 25 gives value 76 and type 5; the mask keeps the index in the low 24 bits of typeWord and leaves
// the top byte as the constructor set it.
FileEntry entryFor(int i)
{
    FileEntry e(static_cast<uint32_t>(i) * 3 + 1, i % 20);
    e.label = i;
    e.typeWord |= static_cast<uint32_t>(i) & 0xFFFFFF;
    return e;
}
// Gives the fields different values so that swapped fields show: index 2 has blocks 1002 and 2002
// and size 154. The offsets name no real blocks; these tests only store and compare them.
DataRecord dataFor(int i)
{
    DataRecord r;
    r.firstBlock = 1000u + static_cast<uint32_t>(i);
    r.lastBlock = 2000u + static_cast<uint32_t>(i);
    r.size = static_cast<uint32_t>(i) * 77;
    r.owner = static_cast<uint32_t>(i);
    r.keyRef = 0x01000000u | static_cast<uint32_t>(i);
    return r;
}
// Bytes 3 to 23 depend on the index and wrap at 256: for index 40, byte 3 is 283 - 256 = 27. Bytes
// 1 and 2 keep their default.
KeyRecord keyFor(int i)
{
    KeyRecord k;
    k.bytes[0] = 21;
    for (int b = 3; b < 24; ++b)
        k.bytes[static_cast<size_t>(b)] = static_cast<uint8_t>(i * 7 + b);
    return k;
}
// Each byte is the index plus its position, cut to 8 bits. Record 256 therefore equals record 0,
// but a mix-up of neighbours still shows.
AdjustmentRecord adjustmentFor(int i)
{
    AdjustmentRecord a;
    for (size_t b = 0; b < a.bytes.size(); ++b)
        a.bytes[b] = static_cast<uint8_t>(i + static_cast<int>(b));
    return a;
}
// Mixes in negative numbers, so a signed 16-bit field that is read back as unsigned would be
// caught.
PictureCollection collectionFor(int i)
{
    PictureCollection c;
    c.setRect1({ static_cast<int16_t>(i), 2, 3, static_cast<int16_t>(-i) });
    c.setRect2({ 5, static_cast<int16_t>(i * 2), 7, 8 });
    c.setValue1(static_cast<int16_t>(i));
    c.setValue2(-9);
    return c;
}
// The run of letters is 0 to 324 long, so texts of many sizes share the pages. The number after
// "file" tells the texts apart and lets a reader recover the index: 38 gives nine letters and
// file38.jpg.
std::string pathFor(int i)
{
    return "/media/pictures/" + std::string(static_cast<size_t>(i % 37) * 9, 'p') + "/file"
        + std::to_string(i) + ".jpg";
}

TEST(RecordTables, EveryRecordSurvivesFlushCloseAndReopenWithAndWithoutACipher)
{
    const Blowfish key = keyed("table key");
    // The cast gives both list elements the same type, which the initializer list needs.
    for (const Blowfish* cipher : { static_cast<const Blowfish*>(nullptr), &key }) {
        SCOPED_TRACE(cipher ? "enciphered" : "plain");
        std::string path;
        const int n = 300;
        {
            auto v = OpenVolume::create("roundtrip.vol");
            path = v->path;
            Tables t(*v, nullptr);
            t.encipher(cipher);
            for (int i = 0; i < n; ++i) {
                ASSERT_EQ(t.entries.addRecord(), i);
                ASSERT_TRUE(t.entries.putEntry(i, entryFor(i)));
                ASSERT_EQ(t.data.addRecord(), i);
                ASSERT_TRUE(t.data.putRecord(i, dataFor(i)));
                ASSERT_EQ(t.keys.addRecord(), i);
                ASSERT_TRUE(t.keys.putRecord(i, keyFor(i)));
                ASSERT_EQ(t.adjustments.allocRecord(), i);
                ASSERT_TRUE(t.adjustments.putRecord(i, adjustmentFor(i)));
                ASSERT_EQ(t.collections.allocRecord(), i);
                ASSERT_TRUE(t.collections.putRecord(i, collectionFor(i)));
                // Only success is checked, because a text goes where it fits and its index need
                // not be i.
                ASSERT_GE(t.paths.add(pathFor(i)), 0);
            }
            // The tables must hand over their pages while the file is still open; closing comes
            // after.
            ASSERT_TRUE(t.flush());
            v->close();
        }
        if (cipher) {
            // The first file-entry page on disk is not the plain record.
            const auto bytes = fileBytes(path);
            const uint32_t page = wordAt(bytes, H::kEntryPageSlot);
            uint8_t plain[16];
            entryFor(0).encode(plain);
            // Record 0 starts 20 bytes into its page, after the 4-byte free count and the 16-byte
            // slot map.
            EXPECT_FALSE(std::equal(plain, plain + 16, bytes.begin() + page + 20));
        }
        auto v = OpenVolume::open(path);
        // The pages are already enciphered on disk, so the cipher is given at construction and no
        // rekeying takes place.
        Tables t(*v, cipher);
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(t.entries.entryAt(i), entryFor(i)) << i;
            ASSERT_TRUE(t.entries.inUse(i));
            ASSERT_EQ(t.data.recordAt(i), dataFor(i)) << i;
            ASSERT_EQ(t.keys.recordAt(i), keyFor(i)) << i;
            ASSERT_EQ(t.adjustments.recordAt(i), adjustmentFor(i)) << i;
            const auto c = t.collections.recordAt(i);
            ASSERT_TRUE(c);
            EXPECT_EQ(c->rect1(), collectionFor(i).rect1());
            EXPECT_EQ(c->rect2(), collectionFor(i).rect2());
            EXPECT_EQ(c->value1(), i);
            EXPECT_EQ(c->value2(), -9);
        }
        std::vector<bool> found(n, false);
        // A text page has 100 slots, so an index is 100 times the page plus the slot. This walk
        // covers the existing pages, and unused slots give no text.
        for (int index = 0; index < 100 * t.paths.existingPages(); ++index) {
            const auto text = t.paths.recordAt(index);
            if (!text)
                continue;
            // Moves past the four letters of "file"; stoi then stops at the dot.
            const int i = std::stoi(text->substr(text->rfind("file") + 4));
            EXPECT_EQ(*text, pathFor(i));
            // Repeats are allowed in this table, but the generated paths all differ, so the lookup
            // must lead back to the same index.
            EXPECT_EQ(t.paths.find(*text), index);
            found[static_cast<size_t>(i)] = true;
        }
        EXPECT_EQ(std::count(found.begin(), found.end(), true), n);
        EXPECT_FALSE(v->header.damaged());
    }
}

TEST(RecordTables, TheOldestPageIsEvictedWrittenFirstAndReadBackTheSame)
{
    auto v = OpenVolume::create("evict.vol");
    const Blowfish key = keyed("evict");
    DataTable data(*v->file, v->header, v->header.firstBlock(H::kDataDirectorySlot), nullptr);
    ASSERT_TRUE(data.rekey(nullptr, &key));
    // The table's own use counter orders the uses, however close together they come.
    const int perPage = 84;
    // Fills 25 pages, 2100 records, which is just what the 25 cache slots can hold.
    for (int i = 0; i < 25 * perPage; ++i) {
        ASSERT_EQ(data.addRecord(), i);
        ASSERT_TRUE(data.putRecord(i, dataFor(i)));
    }
    for (int s = 0; s < 25; ++s)
        ASSERT_EQ(data.slotPage(s), s);
    ASSERT_TRUE(data.recordAt(0)); // page 0 is now the most recently used
    // The 26th page takes the slot of the oldest page: page 1 in slot 1.
    ASSERT_EQ(data.addRecord(), 25 * perPage);
    EXPECT_EQ(data.slotPage(0), 0);
    EXPECT_EQ(data.slotPage(1), 25);
    {
        // The room for the new page is taken at once; its bytes wait in the write-behind window.
        const std::vector<uint8_t> disk = fileBytes(v->path);
        ASSERT_EQ(disk.size(), v->file->size());
        EXPECT_TRUE(std::all_of(disk.end() - 2048, disk.end(), [](uint8_t b) { return b == 0; }))
            << "the evicted page is still in the write-behind window";
    }
    // These records lie on page 1, which lost its slot above. Reading them takes the page through
    // enciphering, the write-behind window and deciphering again.
    for (int i = perPage; i < 2 * perPage; ++i)
        ASSERT_EQ(data.recordAt(i), dataFor(i)) << "record " << i << " after its page came back";
    EXPECT_FALSE(v->header.damaged());

    // Equal stamps: the lowest slot goes.
    ASSERT_TRUE(data.flush());
    DataTable frozen(*v->file, v->header, v->header.firstBlock(H::kDataDirectorySlot), &key);
    frozen.setClock(frozenClock);
    // One record per page is enough to bring the pages into slots 0 to 24 in order.
    for (int p = 0; p < 25; ++p)
        ASSERT_TRUE(frozen.recordAt(p * perPage));
    ASSERT_TRUE(frozen.recordAt(25 * perPage));
    EXPECT_EQ(frozen.slotPage(0), 25);
    EXPECT_EQ(frozen.slotPage(1), 1);
}

TEST(RecordTables, ReadingAMissingRecordCreatesNothingAndLimitsAreRespected)
{
    auto v = OpenVolume::create("missing.vol");
    Tables t(*v, nullptr);
    ASSERT_EQ(t.entries.addRecord(), 0);
    // The file size and the cached pages are noted here, because a failed lookup must neither grow
    // the file nor push out a page.
    const uint32_t size = v->file->size();
    std::vector<int> pages;
    for (int s = 0; s < t.entries.slotCount(); ++s)
        pages.push_back(t.entries.slotPage(s));

    EXPECT_FALSE(t.entries.entryAt(FileEntryTable::kMaxIndex + 1));
    EXPECT_FALSE(t.entries.entryAt(-1));
    EXPECT_FALSE(t.entries.putEntry(FileEntryTable::kMaxIndex + 1, FileEntry()));
    // An entry page holds indices 0 to 125, so 126 would be the first one of the next page.
    EXPECT_FALSE(t.entries.entryAt(126)) << "page 1 does not exist";
    EXPECT_FALSE(t.data.recordAt(2000000000));
    EXPECT_FALSE(t.data.putRecord(2000000000, DataRecord()));
    EXPECT_FALSE(t.data.removeRecord(2000000000));
    EXPECT_FALSE(t.paths.recordAt(1000000));
    EXPECT_EQ(v->file->size(), size);
    EXPECT_EQ(t.data.directory().count(), 1);
    for (int s = 0; s < t.entries.slotCount(); ++s)
        EXPECT_EQ(t.entries.slotPage(s), pages[static_cast<size_t>(s)]);
    // The page exists, but only record 0 was ever taken from it.
    EXPECT_FALSE(t.entries.removeRecord(5)) << "a free record";
}

TEST(RecordTables, FillingAWholeDirectoryAppendsTheNextBlockAtFlush)
{
    std::string path;
    // 63 collections on a page and 100 pages in a directory block: 6300 records fill the first
    // block.
    const int perBlock = 63 * 100;
    {
        auto v = OpenVolume::create("grow.vol");
        path = v->path;
        CollectionTable c(*v->file, v->header, v->header.firstBlock(H::kCollectionDirectorySlot), nullptr);
        // The bound is inclusive. Record 6300 opens page 100, the first page that needs a second
        // directory block.
        for (int i = 0; i <= perBlock; ++i)
            ASSERT_EQ(c.allocRecord(), i) << "pages " << c.existingPages();
        ASSERT_TRUE(c.putRecord(perBlock, collectionFor(5)));
        EXPECT_EQ(c.directory().count(), 2);
        EXPECT_EQ(c.directory().at(1).offset, 0u) << "the new block reaches the file at flush";
        // The value reads the other way round from its name: 1 marks a full page and 0 one with
        // room.
        EXPECT_EQ(directoryRoom(c.directory().at(0), 99), 1u) << "a full page has no room";
        ASSERT_TRUE(c.flush());
        EXPECT_NE(c.directory().at(1).offset, 0u);
        v->close();
    }
    auto v = OpenVolume::open(path);
    CollectionTable c(*v->file, v->header, v->header.firstBlock(H::kCollectionDirectorySlot), nullptr);
    EXPECT_EQ(c.directory().count(), 2);
    const auto back = c.recordAt(perBlock);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->rect2(), collectionFor(5).rect2());
    // Record 7 lies on page 0, which this call also brings into the cache.
    EXPECT_TRUE(c.removeRecord(7));
    EXPECT_EQ(directoryRoom(c.directory().at(0), 0), 0u) << "a freed record gives its page room again";
    // Page 100 was read before page 0 and takes the record, although page 0 has a free slot as
    // well.
    EXPECT_EQ(c.allocRecord(), perBlock + 1) << "a cached page with room comes first";
    ASSERT_TRUE(c.flush());
    // With nothing cached the directory decides, and page 0 is the first with room, at the slot
    // freed above.
    CollectionTable uncached(*v->file, v->header, v->header.firstBlock(H::kCollectionDirectorySlot), nullptr);
    EXPECT_EQ(uncached.allocRecord(), 7) << "then the first page in directory order with room";
}

TEST(RecordTables, ANewPageIsRefusedWhenTheVolumeIsFull)
{
    auto v = OpenVolume::create("tablefull.vol");
    KeyTable keys(*v->file, v->header, v->header.firstBlock(H::kKeyDirectorySlot), nullptr);
    // 84 keys fill the first page, so the next one needs a new page.
    for (int i = 0; i < 84; ++i)
        ASSERT_EQ(keys.addRecord(), i);
    const uint8_t one = 1;
    // Writing one byte here leaves 999 bytes below the size limit, too few for a page of 2048.
    v->file->Seek(VolumeFile::kSizeLimit - 1000);
    ASSERT_EQ(v->file->write(&one, 1), 1u);
    const uint32_t size = v->file->size();
    EXPECT_EQ(keys.addRecord(), -1);
    EXPECT_TRUE(v->header.full());
    EXPECT_EQ(v->file->size(), size);
    EXPECT_EQ(keys.existingPages(), 1);
    // The freed slot lies on the existing page, so adding a record needs no growth even though the
    // volume is marked full.
    ASSERT_TRUE(keys.removeRecord(3));
    EXPECT_EQ(keys.addRecord(), 3) << "room in existing pages is still used";
    // The file now reaches almost to the size limit, so it is closed and deleted at once.
    v->file->close();
    std::filesystem::remove(v->path);
}

TEST(KeyTable, HoldsSecurityKeyRecords)
{
    auto v = OpenVolume::create("keys.vol");
    KeyTable keys(*v->file, v->header, v->header.firstBlock(H::kKeyDirectorySlot), nullptr);
    SecurityKey key(true);
    KeyRecord record;
    key.writeRecord(record.bytes.data());
    const int i = keys.addRecord();
    ASSERT_TRUE(keys.putRecord(i, record));
    ASSERT_TRUE(keys.flush());
    // Has a cache of its own, so the record comes from what the flush wrote.
    KeyTable again(*v->file, v->header, v->header.firstBlock(H::kKeyDirectorySlot), nullptr);
    const auto back = again.recordAt(i);
    ASSERT_TRUE(back);
    // Starts as a key built in another way, so the match below has to come from readRecord.
    SecurityKey read(false, 1);
    ASSERT_TRUE(read.readRecord(back->bytes.data()));
    EXPECT_TRUE(read == key);
}

TEST(RecordTables, CollectionPutCopiesOnlyRectanglesAndValues)
{
    auto v = OpenVolume::create("collection.vol");
    Tables t(*v, nullptr);
    const int i = t.collections.allocRecord();
    PictureCollection other = collectionFor(3);
    // The id and word0 get values that must not arrive; the stored record keeps the -1 and 0 of a
    // new one.
    other.id = 99;
    other.word0 = 1;
    ASSERT_TRUE(t.collections.putRecord(i, other));
    const auto back = t.collections.recordAt(i);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->id, -1);
    EXPECT_EQ(back->word0, 0u);
    EXPECT_EQ(back->rect1(), other.rect1());
    EXPECT_EQ(back->value1(), 3);
}

TEST(RecordTables, RekeyingThereAndBackGivesThePlainPagesByteForByte)
{
    auto v = OpenVolume::create("rekey.vol");
    // The tables keep a pointer to it, as cipher() shows, so it is declared before them and
    // outlives them.
    const Blowfish key = keyed("rekey");
    Tables t(*v, nullptr);
    for (int i = 0; i < 200; ++i) {
        t.entries.addRecord();
        t.entries.putEntry(i, entryFor(i));
        t.paths.add(pathFor(i));
    }
    // Two steps bring the bytes to disk: the tables hand pages to the file, then the file empties
    // its window. Without the second, the snapshot could miss the latest pages.
    ASSERT_TRUE(t.flush());
    v->file->flushWindow();
    const auto plain = fileBytes(v->path);

    ASSERT_TRUE(t.entries.rekey(nullptr, &key));
    ASSERT_TRUE(t.paths.rekey(nullptr, &key));
    EXPECT_EQ(t.entries.cipher(), &key);
    v->file->flushWindow();
    const auto ciphered = fileBytes(v->path);
    // Pages are enciphered in place, so the length stays the same and only the contents change.
    ASSERT_EQ(ciphered.size(), plain.size());
    EXPECT_NE(ciphered, plain);
    EXPECT_EQ(t.entries.entryAt(150), entryFor(150)) << "cached pages stay plain";

    // A fresh table with the key reads the re-enciphered pages.
    FileEntryTable fresh(*v->file, v->header, v->header.firstBlock(H::kEntryDirectorySlot), &key);
    EXPECT_EQ(fresh.entryAt(150), entryFor(150));

    ASSERT_TRUE(t.entries.rekey(&key, nullptr));
    ASSERT_TRUE(t.paths.rekey(&key, nullptr));
    v->file->flushWindow();
    // Going there and back must restore the whole file, so neither pass may disturb a byte outside
    // the pages it converts.
    EXPECT_EQ(fileBytes(v->path), plain);
    EXPECT_TRUE(t.entries.rekey(nullptr, nullptr));
}

TEST(FileEntryTable, IndexOfIdSearchesPagesThatAreNotCached)
{
    auto v = OpenVolume::create("ids.vol");
    FileEntryTable entries(*v->file, v->header, v->header.firstBlock(H::kEntryDirectorySlot), nullptr);
    entries.setClock(tickingClock);
    // 27 pages are two more than the cache can hold, so the oldest ones have been pushed out.
    const int n = 27 * 126;
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(entries.addRecord(), i);
        // The ids start at 5000, so an index returned by mistake for an id, or the reverse, cannot
        // pass.
        ASSERT_TRUE(entries.putEntry(i, FileEntry(static_cast<uint32_t>(i) + 5000, 1)));
    }
    bool page0Cached = false;
    for (int s = 0; s < entries.slotCount(); ++s)
        page0Cached = page0Cached || entries.slotPage(s) == 0;
    ASSERT_FALSE(page0Cached);
    // Id 5003 is on page 0, which the assertion above showed to be uncached, so the search has to
    // go to the file.
    EXPECT_EQ(entries.indexOfId(5000 + 3), 3);
    EXPECT_EQ(entries.indexOfId(5000 + n - 1), n - 1);
    EXPECT_EQ(entries.indexOfId(4999), -1);
    ASSERT_TRUE(entries.removeRecord(10));
    EXPECT_EQ(entries.indexOfId(5010), -1) << "a freed entry is not found";
    EXPECT_EQ(entries.indexOfId(0), -1) << "the new value of free entries is not an id";
}

TEST(FileEntryTable, MovePathsVisitsEveryUsedEntryAndStoresChanges)
{
    auto v = OpenVolume::create("move.vol");
    FileEntryTable entries(*v->file, v->header, v->header.firstBlock(H::kEntryDirectorySlot), nullptr);
    // 300 entries take three pages of 126 and leave 78 slots of the last one free; the walk must
    // pass those by.
    for (int i = 0; i < 300; ++i) {
        entries.addRecord();
        entries.putEntry(i, FileEntry(static_cast<uint32_t>(i), i % 3 == 0 ? 6 : 2));
    }
    const int pagesBefore = entries.existingPages();
    int visited = 0;
    // The return value tells the table whether the entry was changed and has to be stored. Entries
    // of type 6 sit at multiples of 3, which makes 100 of them.
    const int changed = entries.movePaths([&](FileEntry& e) {
        ++visited;
        if (e.type() != 6)
            return false;
        e.value += 100000;
        return true;
    });
    EXPECT_EQ(visited, 300);
    EXPECT_EQ(changed, 100);
    EXPECT_EQ(entries.existingPages(), pagesBefore) << "no page is made for the walk";
    EXPECT_EQ(entries.entryAt(3)->value, 100003u);
    EXPECT_EQ(entries.entryAt(4)->value, 4u);
}

TEST(TextTable, CountedUniqueTextsShareOneRecord)
{
    auto v = OpenVolume::create("counted.vol");
    Tables t(*v, nullptr);
    const int a = t.authors.add("Ansel Adams");
    ASSERT_GE(a, 0);
    // Adding a text that is already there raises its count instead of making a second record.
    EXPECT_EQ(t.authors.add("Ansel Adams"), a);
    // Adding 0 reads the count without changing it.
    EXPECT_EQ(t.authors.addCount(a, 0), 2) << "counter 000002";
    // The counter is stored together with the text but must not appear in what callers get.
    EXPECT_EQ(t.authors.recordAt(a), "Ansel Adams");
    // Each removal takes one from the count, and the record is freed only when the count reaches
    // 0.
    EXPECT_TRUE(t.authors.remove(a));
    EXPECT_EQ(t.authors.addCount(a, 0), 1);
    EXPECT_TRUE(t.authors.remove(a));
    EXPECT_FALSE(t.authors.recordAt(a)) << "freed at count 0";
    EXPECT_EQ(t.authors.find("Ansel Adams"), -1);

    const int b = t.authors.add("Cartier");
    // The sum 1 + 5000000 is held at 999999, and the subtraction below stops at 0 instead of going
    // negative.
    EXPECT_EQ(t.authors.addCount(b, 5000000), 999999) << "the counter stays six digits";
    EXPECT_EQ(t.authors.recordAt(b), "Cartier");
    EXPECT_EQ(t.authors.addCount(b, -5000000), 0);
    EXPECT_EQ(t.paths.addCount(0, 1), -1) << "not a counted table";
}

TEST(TextTable, KeptTextsAreNeverRemoved)
{
    auto v = OpenVolume::create("keep.vol");
    Tables t(*v, nullptr);
    const int i = t.labels.add("DISK_LABEL");
    // Removing reports success although the text stays, so the result does not prove that the text
    // is gone.
    EXPECT_TRUE(t.labels.remove(i));
    EXPECT_EQ(t.labels.recordAt(i), "DISK_LABEL");
    EXPECT_EQ(t.labels.add("DISK_LABEL"), i);
}

TEST(TextTable, TextsTooLongForAPageAreRefusedWithoutGrowingTheFile)
{
    auto v = OpenVolume::create("long.vol");
    Tables t(*v, nullptr);
    const uint32_t size = v->file->size();
    // The text fills the heap by itself and leaves no byte for its terminator.
    EXPECT_EQ(t.paths.add(std::string(TextPage::kHeapBytes, 'x')), -1);
    EXPECT_EQ(t.authors.add(std::string(TextPage::kHeapBytes - 7, 'x')), -1) << "the counter needs 7 bytes";
    // The refusal has to come before a page is made for the text.
    EXPECT_EQ(v->file->size(), size);
    EXPECT_GE(t.paths.add(std::string(TextPage::kHeapBytes - 1, 'x')), 0);
    // 7 bytes of counter and 1 of terminator leave kHeapBytes - 8 for the name, so this one just
    // fits.
    EXPECT_GE(t.authors.add(std::string(TextPage::kHeapBytes - 8, 'y')), 0);
}

TEST(TextTable, FindReachesUncachedPagesAndTheHashIndexAgrees)
{
    auto v = OpenVolume::create("find.vol");
    TextTable texts(
        *v->file, v->header, v->header.firstBlock(H::kText1DirectorySlot), nullptr, TextTable::kUnique);
    texts.setClock(tickingClock);
    // Two texts per page: 60 texts need 30 pages, more than the 25 slots.
    auto textFor
        = [](int i) { return std::to_string(i) + std::string(900, 'a' + static_cast<char>(i % 26)); };
    // Holds the record index given to text i. The fill letter repeats after 26 texts, as in 0 and
    // 26, so the number in front is what keeps the texts unique.
    std::vector<int> index;
    for (int i = 0; i < 60; ++i) {
        index.push_back(texts.add(textFor(i)));
        ASSERT_GE(index.back(), 0);
    }
    EXPECT_EQ(texts.existingPages(), 30);
    // At least 5 of the 30 pages are out of the cache at any moment, so finding all the texts
    // takes reads from the file.
    for (int i = 0; i < 60; ++i)
        ASSERT_EQ(texts.find(textFor(i)), index[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(texts.add(textFor(0)), index[0]) << "unique: the same record";

    // Switching the index on takes in the texts already stored, one node each, and lookups must
    // give the same answers as the page search.
    texts.setIndexed(true);
    ASSERT_TRUE(texts.indexed());
    EXPECT_EQ(texts.indexNodes(), 60);
    for (int i = 0; i < 60; ++i)
        ASSERT_EQ(texts.find(textFor(i)), index[static_cast<size_t>(i)]) << i;
    // Removing and adding must keep the index in step: a node left behind would still find the
    // removed text, and a missing one would hide the new text.
    ASSERT_TRUE(texts.remove(index[7]));
    EXPECT_EQ(texts.find(textFor(7)), -1);
    EXPECT_EQ(texts.indexNodes(), 59);
    const int again = texts.add("short");
    EXPECT_EQ(texts.find("short"), again);
    // Lookups fall back to the page search, which must know the text added while the index was on.
    texts.setIndexed(false);
    EXPECT_EQ(texts.find("short"), again);

    TextTable plain(*v->file, v->header, v->header.firstBlock(H::kText3DirectorySlot), nullptr, 0);
    plain.setIndexed(true);
    EXPECT_FALSE(plain.indexed()) << "only unique tables keep an index";
}

// Damaged tables: what a bad directory leads to, and that nothing is written over good data.
class DamagedTable : public ::testing::Test {
protected:
    // Stores 90 data records, 84 on page 0 and 6 on page 1, and notes where the directory and both
    // pages lie. The volume is closed at the end so that the tests can patch the file by path and
    // open it again.
    void SetUp() override
    {
        auto v = OpenVolume::create("damaged.vol");
        path_ = v->path;
        DataTable data(*v->file, v->header, v->header.firstBlock(H::kDataDirectorySlot), nullptr);
        for (int i = 0; i < 90; ++i) {
            data.addRecord();
            data.putRecord(i, dataFor(i));
        }
        ASSERT_TRUE(data.flush());
        directory_ = v->header.firstBlock(H::kDataDirectorySlot);
        page0_ = directoryEntry(data.directory().at(0), 0);
        page1_ = directoryEntry(data.directory().at(0), 1);
        v->close();
    }

    std::string path_;
    // File offsets of the first directory block and of the two data pages.
    uint32_t directory_ = 0, page0_ = 0, page1_ = 0;
};

TEST_F(DamagedTable, ADirectoryEntryOutsideTheFileIsReportedAndSkipped)
{
    const uint32_t size = static_cast<uint32_t>(fileBytes(path_).size());
    // One offset past the end, one where a page would begin inside the file but run over its end,
    // and one close to the start.
    for (uint32_t bad : { size + 4096, size - 1000, 100u }) {
        SCOPED_TRACE(bad);
        // The directory block begins with the offset of page 0.
        patchWord(path_, directory_, bad);
        const auto before = fileBytes(path_);
        {
            auto v = OpenVolume::open(path_);
            DataTable data(*v->file, v->header, directory_, nullptr);
            EXPECT_FALSE(data.recordAt(0));
            EXPECT_FALSE(data.putRecord(1, dataFor(5)));
            EXPECT_TRUE(data.damaged());
            EXPECT_TRUE(v->header.damaged());
            // Record 84 is the first on page 1, whose directory entry is intact.
            EXPECT_EQ(data.recordAt(84), dataFor(84)) << "other pages still read";
            const int added = data.addRecord();
            EXPECT_GE(added, 90) << "a new record never lands on the bad page";
            ASSERT_TRUE(data.flush());
            v->file->close();
        }
        const auto after = fileBytes(path_);
        ASSERT_GE(after.size(), before.size());
        // The bytes before the end of the old file changed only in page 1 and the directory.
        for (size_t i = 0; i < before.size(); ++i) {
            // Skips the places that may change: page 1, which can take the new record, and the
            // directory block of 2500 bytes plus two link words.
            if ((i >= page1_ && i < page1_ + 2048) || (i >= directory_ && i < directory_ + 2508))
                continue;
            ASSERT_EQ(before[i], after[i]) << "byte " << i;
        }
        EXPECT_EQ(wordAt(after, directory_), bad) << "the bad entry is left for repair, not overwritten";
        // Puts the true offset of page 0 back, so the next case starts from a readable directory.
        patchWord(path_, directory_, page0_);
    }
}

TEST_F(DamagedTable, AnUnreadableDirectoryChainMakesTheTableRefuseChanges)
{
    // The first block has none before it, so a back link here makes the chain invalid from the
    // start.
    patchWord(path_, directory_ + 2500, 12345); // the first block's back link
    const auto before = fileBytes(path_);
    {
        auto v = OpenVolume::open(path_);
        DataTable data(*v->file, v->header, directory_, nullptr);
        EXPECT_TRUE(data.damaged());
        EXPECT_FALSE(data.recordAt(0));
        EXPECT_EQ(data.addRecord(), -1);
        // No change was accepted, so the flush succeeds with nothing to write and the file stays
        // the same byte for byte.
        EXPECT_TRUE(data.flush());
        v->file->close();
    }
    EXPECT_EQ(fileBytes(path_), before);
}

} // namespace
} // namespace quarn
