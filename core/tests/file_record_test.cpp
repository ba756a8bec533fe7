// File records: their stored layout, titles from paths, imports of disk files, stored
// thumbnails, freeing link entries of every type, and per-file keys.
#include "core/store/category_table.h"
#include "core/store/data_blocks.h"
#include "core/store/file_entry_links.h"
#include "core/store/file_key.h"
#include "core/store/file_record.h"
#include "core/store/file_record_links.h"
#include "core/store/file_record_thumbnail.h"
#include "core/store/file_table.h"
#include "core/store/graph_media_type.h"
#include "core/store/record_cursor.h"
#include "core/store/record_tables.h"
#include "core/store/store_security.h"
#include "core/store/volume_store.h"
#include "core/store/volume_store_files.h"
#include "core/tests/volume_test_support.h"
#include "testing/volume_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace quarn {
namespace {

using testing_support::freshPath;
using testing_support::headerOf;

using test::testName;

// Writes a file of the given size in a directory of its own for the running test, so equal names
// in different tests do not collide. HOME must be set. The stream closes on return, so the caller
// sees the whole file.
std::string diskFile(const std::string& name, size_t bytes)
{
    std::filesystem::path dir = std::filesystem::path(std::getenv("HOME")) / "disk" / testName();
    std::filesystem::create_directories(dir);
    const std::string path = (dir / name).string();
    std::ofstream out(path, std::ios::binary);
    // The bytes run 1, 14, 27 and so on; as 13 is odd, the pattern repeats only after 256 bytes.
    for (size_t i = 0; i < bytes; ++i)
        out.put(static_cast<char>(i * 13 + 1));
    return path;
}

// Gives the fields distinct values, encodes the record and reads the bytes back at fixed offsets.
// The offsets are the format of existing volumes, so a change that moves one makes stored records
// unreadable.
TEST(FileRecordTest, TheStoredLayoutHasEveryFieldAtItsOffset)
{
    FileRecord r(2);
    r.setId(1234);
    r.setTypeByte(6);
    r.setFolderIndex(0x1234);
    r.setFlagBit25(true);
    r.setImageInfo(640, 480, 24);
    r.setCreated(11);
    r.setModified(22);
    r.setImported(33);
    r.setSize(44);
    ShortList cats;
    cats.add(7);
    cats.add(300);
    r.setCategoryList(cats);
    r.setRect1({ 1, 2, 3, 4 });
    r.setRect2({ -11, -10, -9, -8 });
    r.setTitle("An exactly-20-char t");
    r.setPathIndex(55);
    uint8_t image[FileRecord::kSize];
    // Filled beforehand so that a byte encode() does not write keeps 0xCC and fails the checks
    // below.
    std::memset(image, 0xCC, sizeof image);
    r.encode(image);
    EXPECT_EQ(getI32(image + 0), 1234);
    // The type byte is lowest, the folder index takes the next 16 bits and bit 25 is the flag:
    // 0x06 + 0x123400 + 0x02000000.
    EXPECT_EQ(getU32(image + 4), 0x02123406u);
    EXPECT_EQ(getU16(image + 8), 640);
    EXPECT_EQ(getU16(image + 10), 480);
    EXPECT_EQ(image[12], 24);
    EXPECT_EQ(getU32(image + 16), 11u);
    EXPECT_EQ(getU32(image + 20), 22u);
    EXPECT_EQ(getU32(image + 24), 33u);
    EXPECT_EQ(getU32(image + 28), 44u);
    // The count is one byte; the categories follow from offset 34, two bytes each. Room for 20 of
    // them ends at 74, where the first rectangle starts.
    EXPECT_EQ(image[32], 2);
    EXPECT_EQ(getU16(image + 34), 7);
    EXPECT_EQ(getU16(image + 36), 300);
    EXPECT_EQ(getI16(image + 74), 1);
    // The second rectangle starts at 82, so its fourth 16-bit value is at 88.
    EXPECT_EQ(getI16(image + 88), -8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(image + 90)), "An exactly-20-char t");
    // The title has 20 bytes from offset 90, so its last letter is at 109 and the terminator at
    // 110.
    EXPECT_EQ(image[109], 't');
    EXPECT_EQ(image[110], 0);
    EXPECT_EQ(getI32(image + 112), 55);
    // Fields the test did not set are stored with their starting values, here -1 and below 0.
    EXPECT_EQ(getI32(image + 116), -1);
    EXPECT_EQ(getU32(image + 128), 0u);

    // Decoding and encoding again must give the same bytes over the whole record, which also
    // requires encode() to write every byte, since this second buffer is not filled first.
    FileRecord back;
    back.decode(image);
    uint8_t again[FileRecord::kSize];
    back.encode(again);
    EXPECT_EQ(0, std::memcmp(image, again, sizeof image));
}

// Stored bytes can hold anything, so decode() has to limit counts and lengths itself.
TEST(FileRecordTest, ADamagedStoredRecordDecodesWithinItsFields)
{
    uint8_t image[FileRecord::kSize];
    std::memset(image, 0xFF, sizeof image);
    image[32] = 200; // a category count past 20
    FileRecord r;
    r.decode(image);
    EXPECT_LE(r.categories().count(), ShortList::kMax);
    // With every byte 0xFF the stored title has no terminator; decode() stops after 20 bytes and
    // ends the string there.
    EXPECT_EQ(std::strlen(r.title()), 20u);
}

TEST(FileRecordTest, TitlesComeFromTheLastComponentCutAtItsLastDot)
{
    // Both kinds of slash separate components, and only the last dot starts the extension. The
    // limit of 20 counts bytes, not characters, and a multi-byte UTF-8 character is kept whole or
    // dropped. A path that ends in a slash has an empty last component and so an empty title.
    const struct {
        const char* path;
        const char* title;
    } cases[] = {
        { "/photos/holiday.photo.jpg", "holiday.photo" }, { "C:\\Pics\\Beach.JPG", "Beach" },
        { "/a/b/no extension", "no extension" },
        { "/a/b/a name far longer than twenty characters.txt", "a name far longer th" },
        { "plain.txt", "plain" }, { "/folder/", "" },
        // Cut before a character that would not fit whole in the 20 bytes.
        { "/p/\xC3\x9Cn\xC3\xAF"
          "c\xC3\xB8"
          "d\xC3\xA9 \xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x8E\xA8.jpg",
            "\xC3\x9Cn\xC3\xAF"
            "c\xC3\xB8"
            "d\xC3\xA9 \xE6\xBC\xA2\xE5\xAD\x97 " }, // 19 bytes kept
        { "/p/0123456789012345678\xC3\xA9.png", "0123456789012345678" }, // é would end at byte 21
        { "/p/01234567890123456789\xC3\xA9.png", "01234567890123456789" },
        { "/p/012345678901234567\xC3\xA9.png", "012345678901234567\xC3\xA9" }, // exactly 20
        { "/p/\xE6\xBC\xA2\xE6\xBC\xA2\xE6\xBC\xA2\xE6\xBC\xA2\xE6\xBC\xA2\xE6\xBC\xA2\xE6\xBC\xA2.gif",
            "\xE6\xBC\xA2\xE6\xBC\xA2\xE6\xBC\xA2\xE6\xBC\xA2\xE6\xBC\xA2\xE6\xBC\xA2" }, // 18 of 21
    };
    for (const auto& c : cases) {
        FileRecord r;
        r.setTitleFromPath(c.path);
        EXPECT_STREQ(r.title(), c.title) << c.path;
    }
    FileRecord r;
    r.setTitle("x");
    // A null title clears the old one.
    r.setTitle(nullptr);
    EXPECT_STREQ(r.title(), "");
}

TEST(FileRecordTest, InitForPathMakesABookmarkEntry)
{
    FileRecord r(3);
    r.initForPath("/web/saved/page.html");
    EXPECT_EQ(r.type(), FileRecord::kBookmarkType);
    EXPECT_TRUE(r.flagBit24());
    EXPECT_EQ(r.folderIndex(), -1);
    // All three times are the same value, so a new entry does not look modified since its import.
    EXPECT_EQ(r.created(), r.imported());
    EXPECT_EQ(r.modified(), r.imported());
    EXPECT_NE(r.imported(), 0u);
    EXPECT_STREQ(r.title(), "page");
}

// The record's operations work on the store's tables: the test holds the volume lock, as every
// caller does, from the open to its end.
struct RecordFixture : ::testing::Test {
    void SetUp() override
    {
        path = freshPath(testName() + ".vol");
        store = std::make_unique<VolumeStore>(path);
        // Taken before the first look at the store's state and kept until the fixture is
        // destroyed.
        hold = std::make_unique<RecursiveLockGuard>(store->lock());
        // A failed assertion here makes googletest skip the test body, so the tests can use record
        // without checking it.
        ASSERT_TRUE(store->loaded());
        record = store->files().addPathRecord("/pictures/2024/beach.jpg");
        ASSERT_NE(record, nullptr);
    }
    std::string path;
    std::unique_ptr<VolumeStore> store;
    // Declared after store, so it is destroyed first and the lock is released while the store
    // still exists.
    std::unique_ptr<RecursiveLockGuard> hold;
    // Belongs to the store's file table; valid only while store lives.
    FileRecord* record = nullptr;
};

using FileRecordStoreTest = RecordFixture;

TEST_F(FileRecordStoreTest, ThumbnailsStoreReadAndDrop)
{
    std::vector<uint8_t> thumb(2500);
    for (size_t i = 0; i < thumb.size(); ++i)
        thumb[i] = static_cast<uint8_t>(i * 3);
    // The second word carries the size in its upper 24 bits and leaves the low byte free: 2500 *
    // 256 + 7 = 640007. The size passed to the store comes from here, as storeThumbnail() gets no
    // separate length.
    const uint32_t info[2] = { 0xABCD, static_cast<uint32_t>(thumb.size()) << 8 | 7 };
    ASSERT_TRUE(FileRecordThumbnail(*record).storeThumbnail(*store, info, thumb.data()));
    EXPECT_NE(record->thumbBlock(), 0u);

    std::vector<uint8_t> back(thumb.size());
    uint32_t out[2] = {};
    EXPECT_TRUE(FileRecordThumbnail(*record).readThumbnail(
        *store, out, back.data(), static_cast<uint32_t>(back.size()), nullptr));
    EXPECT_EQ(back, thumb);
    EXPECT_EQ(out[0], 0xABCDu);
    EXPECT_EQ(out[1], info[1]);
    // A smaller buffer takes what fits; no buffer gives only the info.
    std::vector<uint8_t> part(100);
    EXPECT_TRUE(FileRecordThumbnail(*record).readThumbnail(*store, out, part.data(), 100, nullptr));
    EXPECT_TRUE(std::equal(part.begin(), part.end(), thumb.begin()));
    // The result says whether picture bytes were read, so it is false here although out has been
    // filled.
    EXPECT_FALSE(FileRecordThumbnail(*record).readThumbnail(*store, out, nullptr, 0, nullptr));
    EXPECT_EQ(out[0], 0xABCDu);

    // The picture state lives in the thumbnail bits of the type word (stored as they are) and
    // goes with the thumbnail.
    const uint32_t typeBits = record->typeWord() & 0x0FFFFFFFu;
    // The state takes the top four bits of the type word: 11 shifted up by 28 is 0xB0000000, and
    // the lower 28 bits must stay as they were.
    record->setPictureState(11);
    EXPECT_EQ(record->pictureState(), 11);
    EXPECT_EQ(record->typeWord(), 0xB0000000u | typeBits);
    uint8_t image[FileRecord::kSize];
    record->encode(image);
    FileRecord decoded;
    decoded.decode(image);
    EXPECT_EQ(decoded.pictureState(), 11);
    // Only four bits fit, so 0x13 is cut to 3 and does not spill into other bits.
    record->setPictureState(0x13);
    EXPECT_EQ(record->pictureState(), 3);

    // Dropping clears the state, the block and the info words together, so nothing is left that
    // points at the freed blocks.
    FileRecordThumbnail(*record).dropThumbnail(*store);
    EXPECT_EQ(record->pictureState(), 0);
    EXPECT_EQ(record->typeWord(), typeBits);
    EXPECT_EQ(record->thumbBlock(), 0u);
    EXPECT_EQ(record->thumbInfo(1), 0u);
    // The blocks go back to the volume: the first free list is no longer empty.
    EXPECT_NE(headerOf(*store).freeData[0], 0u);
    EXPECT_FALSE(FileRecordThumbnail(*record).readThumbnail(*store, out, back.data(), 10, nullptr));
}

TEST_F(FileRecordStoreTest, AThumbnailOfSizeZeroGivesOnlyItsInfo)
{
    const uint32_t info[2] = { 5, 0 };
    // With a size of 0 no bytes are read from the pointer, so null is allowed.
    ASSERT_TRUE(FileRecordThumbnail(*record).storeThumbnail(*store, info, nullptr));
    uint8_t buffer[8] = {};
    // Starts with ones so that the zero expected in the second word must have been written by the
    // read.
    uint32_t out[2] = { 1, 1 };
    EXPECT_FALSE(FileRecordThumbnail(*record).readThumbnail(*store, out, buffer, 8, nullptr));
    EXPECT_EQ(out[0], 5u);
    EXPECT_EQ(out[1], 0u);
}

// Once a file has a key, storeThumbnail() enciphers without being asked. Reading does not decipher
// by itself: the caller passes a cipher, or null to get the stored bytes.
TEST_F(FileRecordStoreTest, AKeyedFileStoresItsThumbnailEnciphered)
{
    std::optional<SecurityKey> key = createFileKey(*record, *store);
    ASSERT_TRUE(key);
    // A second call gives nothing and leaves the first key in place; a replaced key could not
    // decipher what was stored under the old one.
    EXPECT_FALSE(createFileKey(*record, *store)); // one key per file
    std::optional<SecurityKey> again = fileKey(*record, *store);
    ASSERT_TRUE(again);
    EXPECT_TRUE(*again == *key);

    std::vector<uint8_t> thumb(1500, 0x42);
    const uint32_t info[2] = { 0, static_cast<uint32_t>(thumb.size()) << 8 };
    ASSERT_TRUE(FileRecordThumbnail(*record).storeThumbnail(*store, info, thumb.data()));
    std::vector<uint8_t> raw(thumb.size());
    uint32_t out[2];
    ASSERT_TRUE(FileRecordThumbnail(*record).readThumbnail(
        *store, out, raw.data(), static_cast<uint32_t>(raw.size()), nullptr));
    EXPECT_NE(raw, thumb);
    // The cipher made from the file's key turns the stored bytes back into the picture.
    auto cipher = key->CreateCipher();
    ASSERT_TRUE(FileRecordThumbnail(*record).readThumbnail(
        *store, out, raw.data(), static_cast<uint32_t>(raw.size()), cipher.get()));
    EXPECT_EQ(raw, thumb);
}

TEST_F(FileRecordStoreTest, ImportingStoresTheBytesAndTheFileValues)
{
    const std::string disk = diskFile("Summer.Holiday.dat", 40000);
    FileRecord* r = store->files().addPathRecord(disk);
    ASSERT_NE(r, nullptr);
    // Returns the number of bytes imported, or -1 when the file cannot be read, as the last check
    // of this test shows.
    EXPECT_EQ(r->updateFromFile(*store, disk, true, false, true), 40000);
    EXPECT_EQ(r->size(), 40000u);
    EXPECT_STREQ(r->title(), "Summer.Holiday");
    // The folder is kept as an index into the folder texts, not as text in the record.
    EXPECT_GE(r->folderIndex(), 0);
    EXPECT_EQ(store->textTable(VolumeStore::kFolderTexts)->recordAt(r->folderIndex()).value_or(""),
        std::filesystem::path(disk).parent_path().string());
    struct stat st { };
    stat(disk.c_str(), &st);
    // The time comes from the file on disk, not from the moment of the import.
    EXPECT_EQ(r->modified(), static_cast<uint32_t>(st.st_mtime));
    int dataIndex = -1;
    std::optional<DataRecord> data = FileRecordLinks(*r).dataRecord(*store, dataIndex);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->size, 40000u);
    // One link refers to the data, so its count is 1.
    EXPECT_EQ(data->refCount(), 1);
    EXPECT_EQ(data->sizeClass(), chooseClass(40000));
    // The low 24 bits of the owner word are the id of the file record; the upper byte is masked
    // off.
    EXPECT_EQ(static_cast<int>(data->owner & 0xFFFFFF), r->id());
    // A second import replaces the stored copy instead of keeping both.
    EXPECT_EQ(r->updateFromFile(*store, disk, true, false, false), 40000);
    int entries = 0;
    int at = -1;
    // Passing the last index as the new start goes on behind it, so the loop counts every
    // stored-data entry in the chain.
    while (FileRecordLinks(*r).findLink(*store, kEntryStoredData, at, at))
        ++entries;
    EXPECT_EQ(entries, 1);
    EXPECT_EQ(r->updateFromFile(*store, disk + ".missing", true, false, false), -1);
}

// Counts calls since the program started and is not reset, so the expected value of 1 holds while
// one test alone installs the probe.
int gProbeCalls = 0;
// Returns more than a byte on purpose: the record keeps only the low byte, 0x34, as its type.
int probeType(const char*, int)
{
    ++gProbeCalls;
    return 0x1234;
}

// Reports type 20 for any file and puts that type in class 2, so an import asks the media probe
// whatever the file contains.
class TypedStore : public VolumeStore {
public:
    using VolumeStore::VolumeStore;

protected:
    int detectFileType(const std::string&) override { return 20; }
    int fileTypeClass(int type) override { return type == 20 ? 2 : 0; }
};

TEST(FileRecordImportTest, AudioAndMovieTypesComeFromTheMediaProbe)
{
    TypedStore store(freshPath(testName() + ".vol"));
    const std::string disk = diskFile("song.mp1", 10);
    GraphMediaType::SetProbe(probeType);
    const int id = store.files().fileIdForPath(disk, 0);
    // The probe is global. It is taken out before the assertion, which could leave the test early
    // and keep it set for later tests.
    GraphMediaType::SetProbe(nullptr);
    ASSERT_GE(id, 0);
    EXPECT_EQ(gProbeCalls, 1);
    EXPECT_EQ(store.fileTable()->usedRecord(id)->type(), 0x34);
    // With no probe installed the format lookup answers 0.
    EXPECT_EQ(GraphMediaType::FromFormat(disk.c_str(), 0), 0);
}

// Freeing an entry releases what its type refers to.
TEST_F(FileRecordStoreTest, FreeingEntriesReleasesWhatTheyReferTo)
{
    TextTable& paths = *store->textTable(VolumeStore::kPathTexts);
    TextTable& names = *store->textTable(VolumeStore::kNameTexts);
    TextTable& addresses = *store->textTable(VolumeStore::kAddressTexts);
    KeyTable& keys = *store->keyTable();
    AdjustmentTable& adjustments = *store->adjustmentTable();

    // Each kind of entry holds the index of a record in another table. One record of each kind is
    // made here, and its index is kept so the test can ask later whether it was freed.
    const int pathText = paths.add("/linked/attachment.doc");
    FileEntry linked(static_cast<uint32_t>(pathText), kEntryLinkedAttachment);
    // Stores the label text and writes its index into the entry, so this entry refers to two texts
    // and both must go with it.
    ASSERT_TRUE(assignLabel(*store, linked.label, "attachment.doc"));
    const int labelIndex = linked.label;
    const int author = names.add("An Author");
    const int address = addresses.add("http://example.invalid/page");
    const int keyIndex = keys.addRecord();
    const int adjustment = adjustments.allocRecord();
    // Only makes the record; the data blocks come with the write below.
    const int data = newDataRecord(*store, *record, 5000);
    {
        // Real bytes are written so that there are blocks to free; without them the free-list
        // check at the end would prove nothing. The block ends the cursor's life before the
        // entries are linked and freed.
        RecordCursor c;
        c.Init(store.get(), record);
        ASSERT_TRUE(c.SetIndex(data));
        std::vector<uint8_t> bytes(5000, 9);
        ASSERT_EQ(c.write(bytes.data(), 5000), 5000u);
    }
    int indexes[7];
    ASSERT_TRUE(FileRecordLinks(*record).addLink(*store, linked, &indexes[0]));
    ASSERT_TRUE(FileRecordLinks(*record).addLink(
        *store, FileEntry(static_cast<uint32_t>(author), kEntryAuthor), &indexes[1]));
    ASSERT_TRUE(FileRecordLinks(*record).addLink(
        *store, FileEntry(static_cast<uint32_t>(address), kEntrySourceAddress), &indexes[2]));
    ASSERT_TRUE(FileRecordLinks(*record).addLink(
        *store, FileEntry(static_cast<uint32_t>(keyIndex), kEntryKey), &indexes[3]));
    ASSERT_TRUE(FileRecordLinks(*record).addLink(
        *store, FileEntry(static_cast<uint32_t>(adjustment), kEntryAdjustment), &indexes[4]));
    ASSERT_TRUE(FileRecordLinks(*record).addLink(
        *store, FileEntry(static_cast<uint32_t>(data), kEntryAttachment), &indexes[5]));
    // The test makes nothing with the number 77; removing this entry must work all the same.
    ASSERT_TRUE(FileRecordLinks(*record).addLink(*store, FileEntry(77, kEntryCollection), &indexes[6]));

    // An entry of another chain is not freed through this one.
    int32_t otherHead = -1;
    // The index is valid but cannot be reached from an empty chain, so the call refuses and the
    // key stays in use.
    EXPECT_FALSE(removeFileEntry(*store, otherHead, indexes[3]));
    EXPECT_TRUE(keys.inUse(keyIndex));

    // Freed from the middle of the chain, then the rest from the head.
    EXPECT_TRUE(FileRecordLinks(*record).removeLink(*store, indexes[3]));
    EXPECT_FALSE(keys.inUse(keyIndex));
    // Each removal moves the head on to the next entry. The assertion also ends the loop if a
    // removal fails, since the head would then stay where it is.
    while (record->links() >= 0)
        ASSERT_TRUE(FileRecordLinks(*record).removeLink(*store, record->links()));
    EXPECT_FALSE(paths.recordAt(pathText).has_value());
    EXPECT_FALSE(store->textTable(VolumeStore::kLabelTexts)->recordAt(labelIndex).has_value());
    EXPECT_FALSE(names.recordAt(author).has_value());
    EXPECT_FALSE(addresses.recordAt(address).has_value());
    EXPECT_FALSE(adjustments.inUse(adjustment));
    EXPECT_FALSE(store->dataTable()->inUse(data));
    // Free lists are numbered from 0 and size classes from 1, hence the minus one.
    EXPECT_NE(headerOf(*store).freeData[chooseClass(5000) - 1], 0u);
    for (int index : indexes)
        EXPECT_FALSE(store->fileEntryTable()->inUse(index));
}

TEST_F(FileRecordStoreTest, SharedDataIsFreedWithItsLastReference)
{
    FileRecord* other = store->files().addPathRecord("/pictures/2024/copy.jpg");
    ASSERT_NE(other, nullptr);
    const int data = newDataRecord(*store, *record, 100);
    // recordAt() gives a copy, so the raised count reaches the table only through putRecord().
    DataRecord r = *store->dataTable()->recordAt(data);
    // A new data record already counts one reference. Adding a link does not change the count, so
    // the second reference is added by hand: 2, then 1 after the first removal, and the data is
    // freed at 0.
    EXPECT_EQ(r.addRef(), 2);
    store->dataTable()->putRecord(data, r);
    int first = -1, second = -1;
    ASSERT_TRUE(FileRecordLinks(*record).addLink(
        *store, FileEntry(static_cast<uint32_t>(data), kEntryStoredData), &first));
    ASSERT_TRUE(FileRecordLinks(*other).addLink(
        *store, FileEntry(static_cast<uint32_t>(data), kEntryStoredData), &second));
    EXPECT_TRUE(FileRecordLinks(*record).removeLink(*store, first));
    EXPECT_TRUE(store->dataTable()->inUse(data));
    EXPECT_EQ(store->dataTable()->recordAt(data)->refCount(), 1);
    EXPECT_TRUE(FileRecordLinks(*other).removeLink(*store, second));
    EXPECT_FALSE(store->dataTable()->inUse(data));
}

TEST_F(FileRecordStoreTest, LinkedEntriesUnderAFolderAreRemoved)
{
    TextTable& paths = *store->textTable(VolumeStore::kPathTexts);
    int inside = -1, outside = -1;
    ASSERT_TRUE(FileRecordLinks(*record).addLink(*store,
        FileEntry(static_cast<uint32_t>(paths.add("D:\\Docs\\Sub\\a.txt")), kEntryLinkedPath), &inside));
    // Begins with the same letters as the folder but is a sibling of it; a plain prefix comparison
    // would wrongly take it.
    ASSERT_TRUE(FileRecordLinks(*record).addLink(*store,
        FileEntry(static_cast<uint32_t>(paths.add("d:/docsother/b.txt")), kEntryLinkedPath), &outside));
    EXPECT_FALSE(removeEntryIfUnder(*store, FileRecordLinks(*record).linksHead(), outside, "D:/docs"));
    // Case, the kind of slash and a slash at the end of the folder make no difference.
    EXPECT_TRUE(removeEntryIfUnder(*store, FileRecordLinks(*record).linksHead(), inside, "d:/docs/"));
    EXPECT_TRUE(store->fileEntryTable()->inUse(outside));
    EXPECT_FALSE(store->fileEntryTable()->inUse(inside));
    EXPECT_TRUE(pathIsUnder("/a/b/c", "/A/B"));
    EXPECT_FALSE(pathIsUnder("/a/bc", "/a/b"));
    // A folder is not under itself.
    EXPECT_FALSE(pathIsUnder("/a/b", "/a/b"));
}

// Notes what the store asks for and then lets the basic implementation do the wiping, so a test
// can check both the request and its effect on disk. The starting values of 99 differ from the
// level the test sets, so a call that never came would show.
class RecordingSecurity : public StoreSecurity {
public:
    void wipeFile(const std::string& path, uint32_t level, uint32_t pattern) override
    {
        wiped.push_back(path);
        lastLevel = level;
        lastPattern = pattern;
        BasicStoreSecurity().wipeFile(path, level, pattern);
    }
    bool secureLinkedFile(VolumeStore&, FileRecord&, bool) override { return true; }
    std::vector<std::string> wiped;
    uint32_t lastLevel = 99;
    uint32_t lastPattern = 99;
};

TEST_F(FileRecordStoreTest, ClearingWithRemoveDataWipesTheDiskFile)
{
    const std::string disk = diskFile("to be wiped.bin", 3000);
    FileRecord* r = store->files().addPathRecord(disk);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->updateFromFile(*store, disk, true, false, false), 3000);
    const uint32_t thumbInfo[2] = { 1, 10u << 8 };
    const uint8_t thumb[10] = {};
    ASSERT_TRUE(FileRecordThumbnail(*r).storeThumbnail(*store, thumbInfo, thumb));
    // The value 2 set here is the level that wipeFile() is expected to receive.
    store->setSecurityOption(4, 2);
    RecordingSecurity security;
    // The store security is global and points at a local object, so it must be reset before that
    // object goes away. This is done ahead of the assertions, which may return early.
    SetStoreSecurity(&security);
    r->clear(*store, true);
    SetStoreSecurity(nullptr);
    // One wipe only, of the file on disk.
    ASSERT_EQ(security.wiped.size(), 1u);
    EXPECT_EQ(security.wiped[0], disk);
    EXPECT_EQ(security.lastLevel, 2u);
    EXPECT_FALSE(std::filesystem::exists(disk));
    // The record itself stays in its slot, with every reference back at its empty value.
    EXPECT_EQ(r->pathIndex(), -1);
    EXPECT_EQ(r->type(), 0);
    EXPECT_EQ(r->size(), 0u);
    EXPECT_EQ(r->thumbBlock(), 0u);
    EXPECT_EQ(r->folderIndex(), -1);
    int dataIndex;
    EXPECT_FALSE(FileRecordLinks(*r).dataRecord(*store, dataIndex));
    // The path index must forget the path too, or a lookup would return the cleared record.
    EXPECT_EQ(store->fileTable()->findByPath(disk), nullptr);
}

TEST_F(FileRecordStoreTest, FileSizeFallsBackOnTheDiskFile)
{
    const std::string disk = diskFile("linked.bin", 1234);
    FileRecord* r = store->files().addPathRecord(disk);
    ASSERT_NE(r, nullptr);
    // Nothing was imported, so the size is taken from the disk file and noted in the record.
    EXPECT_EQ(r->fileSize(*store), 1234u);
    EXPECT_EQ(r->size(), 1234u);
    std::filesystem::remove(disk);
    // The size noted before is not used once the file is gone; the disk is asked again.
    EXPECT_EQ(r->fileSize(*store), 0u);
    // Without a store, or without stored data, there is nothing to drop and the answer is false.
    EXPECT_FALSE(FileRecordLinks(*r).dropStoredData(nullptr));
    EXPECT_FALSE(FileRecordLinks(*r).dropStoredData(store.get()));
}

TEST_F(FileRecordStoreTest, DataRecordKeysAreAddedOnceAndRemoved)
{
    const int data = newDataRecord(*store, *record, 10);
    DataRecord r = *store->dataTable()->recordAt(data);
    EXPECT_FALSE(r.hasKey());
    // Changes both the caller's copy and the record in the table; the checks below read the key
    // through each of them.
    std::optional<SecurityKey> key = addKey(*store, r, data);
    ASSERT_TRUE(key);
    EXPECT_TRUE(store->dataTable()->recordAt(data)->hasKey());
    EXPECT_FALSE(addKey(*store, r, data));
    std::optional<SecurityKey> stored = keyOfRecord(*store, r);
    ASSERT_TRUE(stored);
    EXPECT_TRUE(*stored == *key);
    // Read while r still has its key, to check afterwards that the key's slot was freed.
    const int keyIndex = r.keyIndex();
    EXPECT_TRUE(removeKey(*store, r, data));
    EXPECT_FALSE(store->keyTable()->inUse(keyIndex));
    EXPECT_FALSE(store->dataTable()->recordAt(data)->hasKey());
    // With the key gone, a second removal reports false.
    EXPECT_FALSE(removeKey(*store, r, data));
}

} // namespace
} // namespace quarn
