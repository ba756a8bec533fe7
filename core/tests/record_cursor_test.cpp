// Stored data read and written through record cursors: block chains of every size class, the
// links between blocks, seeking, truncating, and enciphering by file position.
#include "core/store/data_blocks.h"
#include "core/store/file_key.h"
#include "core/store/file_record.h"
#include "core/store/file_record_links.h"
#include "core/store/file_table.h"
#include "core/store/record_cursor.h"
#include "core/store/record_tables.h"
#include "core/store/volume_store.h"
#include "core/store/volume_store_files.h"
#include "core/tests/volume_test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace quarn {
namespace {

using testing_support::fileBytes;
using testing_support::freshPath;
using testing_support::headerOf;
using testing_support::wordAt;

// Opens a fresh volume named after the running test and adds one file record to own the data
// records. Members are destroyed in reverse order, so the lock in hold is released before the
// store that it belongs to goes away.
struct StoreFixture : ::testing::Test {
    void SetUp() override
    {
        path = freshPath(
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".vol");
        store = std::make_unique<VolumeStore>(path);
        // The cursor's owner and its data records belong to the holder of the volume lock.
        hold = std::make_unique<RecursiveLockGuard>(store->lock());
        ASSERT_TRUE(store->loaded());
        record = store->files().addPathRecord("/pics/cursor/owner.jpg");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests use record
        // without checking it again.
        ASSERT_NE(record, nullptr);
    }

    // A data record of the class, linked to the record as its stored contents.
    int newRecord(int sizeClass)
    {
        const int index = newDataRecord(*store, *record, 1);
        EXPECT_GE(index, 0);
        // The class is changed on a copy and stored before the record has any block, because the
        // block size and the place of the links follow from it.
        DataRecord r = *store->dataTable()->recordAt(index);
        r.setSizeClass(sizeClass);
        store->dataTable()->putRecord(index, r);
        return index;
    }

    // Reads a link from the file itself, at an absolute offset, rather than trusting what a cursor
    // reports. The flush comes first because fileBytes reads by path and could miss changes that
    // the store still holds.
    uint32_t linkWord(uint32_t offset)
    {
        store->flush(-1);
        return wordAt(fileBytes(path), offset);
    }

    std::string path;
    std::unique_ptr<VolumeStore> store;
    std::unique_ptr<RecursiveLockGuard> hold;
    // Handed out by store->files(); the fixture does not delete it.
    FileRecord* record = nullptr;
};

using RecordCursorTest = StoreFixture;

TEST_F(RecordCursorTest, FillingOneBlockLinksTheNextByteIntoASecondBlock)
{
    // A class 2 block takes 2048 bytes: 2040 of data, then the back link at 2040 and the forward
    // link at 2044.
    const int index = newRecord(2);
    RecordCursor cursor;
    int changed = 0;
    cursor.Init(store.get(), record, &changed);
    ASSERT_TRUE(cursor.SetIndex(index));
    std::vector<uint8_t> block(2040, 0x5A);
    EXPECT_EQ(cursor.write(block.data(), 2040), 2040u);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(cursor.size(), 2040u);
    // A copy, so it still shows the one-block state after the next write changes the stored
    // record.
    const DataRecord one = *store->dataTable()->recordAt(index);
    EXPECT_NE(one.firstBlock, 0u);
    EXPECT_EQ(one.firstBlock, one.lastBlock);
    EXPECT_EQ(linkWord(one.firstBlock + 2040), 0u); // back link of the first block
    EXPECT_EQ(linkWord(one.firstBlock + 2044), 0u); // no next block yet

    // Offset 2040 is the first one past the block, so this single byte forces a second block. The
    // two blocks must then name each other, and the end of the chain keeps 0 as its forward link.
    const uint8_t extra = 0xA5;
    EXPECT_EQ(cursor.write(&extra, 1), 1u);
    const DataRecord two = *store->dataTable()->recordAt(index);
    EXPECT_EQ(two.size, 2041u);
    EXPECT_EQ(two.firstBlock, one.firstBlock);
    EXPECT_NE(two.lastBlock, one.firstBlock);
    EXPECT_EQ(linkWord(one.firstBlock + 2044), two.lastBlock);
    EXPECT_EQ(linkWord(two.lastBlock + 2040), one.firstBlock);
    EXPECT_EQ(linkWord(two.lastBlock + 2044), 0u);
}

TEST_F(RecordCursorTest, SeekBeyondTheSizeLandsOnTheSize)
{
    const int index = newRecord(1);
    RecordCursor cursor;
    cursor.Init(store.get(), record);
    ASSERT_TRUE(cursor.SetIndex(index));
    const char text[] = "twelve bytes";
    // Twelve characters are written; the terminating zero of the array is left out.
    cursor.write(text, 12);
    EXPECT_EQ(cursor.seek(1000), 12u);
    EXPECT_EQ(cursor.tell(), 12u);
    EXPECT_EQ(cursor.seek(4), 4u);
    char back[4] = {};
    EXPECT_EQ(cursor.read(back, 4), 4u);
    // Offsets 4 to 7 of "twelve bytes" are v, e, a space and b.
    EXPECT_EQ(std::string(back, 4), "ve b");
}

TEST_F(RecordCursorTest, WithoutStoredContentsTheOwnerGivesNoRecord)
{
    RecordCursor cursor;
    cursor.Init(store.get(), record);
    // Index -1 asks the cursor to find the owner's stored contents by itself. With none to find it
    // stays closed, and reads and writes then report 0 bytes instead of failing harder.
    EXPECT_FALSE(cursor.SetIndex(-1));
    EXPECT_FALSE(cursor.isOpen());
    char b = 0;
    EXPECT_EQ(cursor.write(&b, 1), 0u);
    EXPECT_EQ(cursor.read(&b, 1), 0u);
    EXPECT_EQ(cursor.size(), 0u);

    const int index = newRecord(2);
    ASSERT_TRUE(
        FileRecordLinks(*record).addLink(*store, FileEntry(static_cast<uint32_t>(index), kEntryStoredData)));
    // Now that the owner carries a stored-data entry, -1 resolves to the data record which that
    // entry names.
    EXPECT_TRUE(cursor.SetIndex(-1));
    EXPECT_EQ(cursor.index(), index);
}

TEST_F(RecordCursorTest, ReadingWithAnotherKeyGivesOtherBytesOfTheSameLength)
{
    const int index = newRecord(1);
    // Two keys built the same way must still differ, or the read with the wrong one would match.
    SecurityKey right(true);
    SecurityKey wrong(true);
    // 3000 bytes need three class 1 blocks of 1016 data bytes, so enciphering has to carry on
    // across block edges.
    std::vector<uint8_t> plain(3000);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<uint8_t>(i * 7);
    RecordCursor cursor;
    cursor.Init(store.get(), record);
    ASSERT_TRUE(cursor.SetIndex(index));
    cursor.setCipherKey(&right);
    ASSERT_EQ(cursor.write(plain.data(), 3000), 3000u);

    std::vector<uint8_t> back(3000);
    cursor.seek(0);
    ASSERT_EQ(cursor.read(back.data(), 3000), 3000u);
    EXPECT_EQ(back, plain);

    // A wrong key is not noticed by the cursor: the byte count is still 3000 and only the contents
    // differ. A caller cannot tell from the count whether the key fits.
    cursor.setCipherKey(&wrong);
    cursor.seek(0);
    ASSERT_EQ(cursor.read(back.data(), 3000), 3000u);
    EXPECT_NE(back, plain);

    // A null key switches deciphering off, so the read returns the bytes as stored.
    cursor.setCipherKey(nullptr);
    cursor.seek(0);
    ASSERT_EQ(cursor.read(back.data(), 3000), 3000u);
    EXPECT_NE(back, plain); // on disk the bytes are enciphered
}

// Random writes, reads, seeks and truncations against a plain byte vector, for every class,
// with and without a cipher, across a flush and a reopen.
TEST_F(RecordCursorTest, RandomEditsMatchAPlainModelInEveryClass)
{
    // The standard fixes the output of mt19937, so a failing sequence of edits comes back on the
    // next run.
    std::mt19937 random(20240611);
    for (int sizeClass = 1; sizeClass <= 5; ++sizeClass) {
        for (bool keyed : { false, true }) {
            SCOPED_TRACE("class " + std::to_string(sizeClass) + (keyed ? " keyed" : " plain"));
            const int index = newRecord(sizeClass);
            // Declared before the cursor, which is given its address, so that it outlives the
            // cursor.
            SecurityKey key(true);
            std::vector<uint8_t> model;
            RecordCursor cursor;
            cursor.Init(store.get(), record);
            ASSERT_TRUE(cursor.SetIndex(index));
            if (keyed)
                cursor.setCipherKey(&key);
            const uint32_t d = dataSize(sizeClass);
            for (int step = 0; step < 60; ++step) {
                const int op = static_cast<int>(random() % 10);
                // Ranges from 0 to d bytes past the end, so some seeks must be clamped. The added
                // 1 makes that last position reachable.
                const uint32_t at = static_cast<uint32_t>(random() % (model.size() + d + 1));
                // Of the ten outcomes, 0 to 5 write, 6 and 7 read, and 8 and 9 truncate.
                if (op < 6) {
                    // Lengths run from 1 to 2d + 7, so a single write can be longer than two
                    // stretches of d bytes.
                    const uint32_t n = 1 + static_cast<uint32_t>(random() % (2 * d + 7));
                    std::vector<uint8_t> bytes(n);
                    for (auto& b : bytes)
                        b = static_cast<uint8_t>(random());
                    const uint32_t pos = cursor.seek(at);
                    ASSERT_EQ(pos, std::min<uint32_t>(at, static_cast<uint32_t>(model.size())));
                    ASSERT_EQ(cursor.write(bytes.data(), n), n);
                    // Only a write that passes the end grows the contents; one that stays inside
                    // leaves the size alone.
                    if (model.size() < pos + n)
                        model.resize(pos + n);
                    std::copy(bytes.begin(), bytes.end(), model.begin() + pos);
                } else if (op < 8) {
                    const uint32_t pos = cursor.seek(at);
                    std::vector<uint8_t> back(d + 50);
                    const uint32_t got = cursor.read(back.data(), static_cast<uint32_t>(back.size()));
                    // The seek has clamped pos to the model's size, so this subtraction cannot
                    // wrap below zero. At the very end it gives 0 and the read must return
                    // nothing.
                    const uint32_t expect = std::min<uint32_t>(
                        static_cast<uint32_t>(back.size()), static_cast<uint32_t>(model.size()) - pos);
                    ASSERT_EQ(got, expect);
                    ASSERT_TRUE(std::equal(back.begin(), back.begin() + got, model.begin() + pos));
                } else {
                    // Truncating cuts at the current position, so the seek decides the new size.
                    const uint32_t pos = cursor.seek(at);
                    ASSERT_EQ(cursor.truncate(), pos);
                    model.resize(pos);
                }
                // Checked after each step, so a wrong size is caught at the edit that caused it.
                ASSERT_EQ(cursor.size(), model.size());
            }
            // The first cursor lets go of the record before a second one opens it, so the
            // comparison rests on what was stored and not on the state of the writer.
            cursor.Reset();
            // The stored record and the blocks read back whole.
            RecordCursor again;
            again.Init(store.get(), record);
            ASSERT_TRUE(again.SetIndex(index));
            if (keyed)
                again.setCipherKey(&key);
            std::vector<uint8_t> all(model.size());
            ASSERT_EQ(again.read(all.data(), static_cast<uint32_t>(all.size())), model.size());
            EXPECT_EQ(all, model);
        }
    }
}

TEST_F(RecordCursorTest, TruncatingGivesBlocksBackToTheFreeList)
{
    const int index = newRecord(1);
    RecordCursor cursor;
    cursor.Init(store.get(), record);
    ASSERT_TRUE(cursor.SetIndex(index));
    std::vector<uint8_t> bytes(1016 * 3, 1);
    ASSERT_EQ(cursor.write(bytes.data(), static_cast<uint32_t>(bytes.size())), bytes.size());
    const DataRecord full = cursor.record();
    // The cut falls exactly on a block edge: the first block stays full and becomes the last one,
    // and the other two are freed.
    cursor.seek(1016);
    EXPECT_EQ(cursor.truncate(), 1016u);
    EXPECT_EQ(cursor.record().firstBlock, full.firstBlock);
    EXPECT_EQ(cursor.record().lastBlock, full.firstBlock);
    EXPECT_NE(headerOf(*store).freeData[0], 0u);
    // The forward link of a class 1 block sits at 1016 + 4. It must be cleared, or the chain would
    // still lead into freed blocks.
    EXPECT_EQ(linkWord(full.firstBlock + 1020), 0u);
    // The freed blocks are reused before the file grows.
    const uint32_t size = store->file().size();
    cursor.seek(1016);
    // 2032 bytes are exactly the two blocks just freed, so the file has no reason to grow.
    ASSERT_EQ(cursor.write(bytes.data(), 2032), 2032u);
    EXPECT_EQ(store->file().size(), size);
    cursor.seek(0);
    EXPECT_EQ(cursor.truncate(), 0u);
    // With no contents left even the first block is given up, and 0 stands for no block.
    EXPECT_EQ(cursor.record().firstBlock, 0u);
}

TEST_F(RecordCursorTest, ALinkOutsideTheFileIsReportedAndEndsTheRead)
{
    const int index = newRecord(1);
    RecordCursor cursor;
    cursor.Init(store.get(), record);
    ASSERT_TRUE(cursor.SetIndex(index));
    std::vector<uint8_t> bytes(1016 * 3, 3);
    ASSERT_EQ(cursor.write(bytes.data(), 3048), 3048u);
    const uint32_t first = cursor.record().firstBlock;
    // The good links go out first; written later, they could cover the bad one placed below.
    store->flush(-1);
    // Point the first block's forward link past the end of the file.
    {
        FileLockScope scope(*store, nullptr);
        const uint32_t bad = store->file().size() + 4096;
        store->file().Seek(first + 1020);
        store->file().writeWords(&bad, 1);
    }
    // A new cursor starts from the stored record and has to follow the changed link.
    RecordCursor reader;
    reader.Init(store.get(), record);
    ASSERT_TRUE(reader.SetIndex(index));
    std::vector<uint8_t> back(3048);
    // The first block's 1016 bytes are still delivered. The short count ends the read, and the
    // store remembers the damage.
    EXPECT_EQ(reader.read(back.data(), 3048), 1016u);
    EXPECT_TRUE(store->damaged());
}

} // namespace
} // namespace quarn
