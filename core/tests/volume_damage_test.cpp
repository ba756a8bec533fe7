// A volume with thousands of stored thumbnails: a chain cut short anywhere among them is found
// at the open. (The table of every kind of damage and its repair is the catalogue's
// volume_damage_table_test.cpp, whose oracle is the catalogue's read-only open.)
#include "core/store/file_record.h"
#include "core/store/file_record_thumbnail.h"
#include "core/store/file_table.h"
#include "core/store/volume_store.h"
#include "core/store/volume_store_files.h"
#include "core/store/volume_store_repair.h"
#include "core/tests/volume_test_support.h"
#include "testing/volume_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarn {
namespace {

using namespace testing_support;
using test::testName;

// A volume with thousands of stored thumbnails has their chains walked on several threads at the
// open: a chain cut short anywhere among them is still found there, named as one alone would
// be, and a volume without one is found whole.
TEST(VolumeDamageThumbnailChainsTest, AChainCutShortAmongThousandsIsFoundAtTheOpen)
{
    constexpr int kThumbnails = 6000;
    const std::string path = freshPath(testName() + ".vol");
    std::vector<uint32_t> firstBlocks;
    std::vector<int> ids;
    {
        VolumeStore store(path);
        ASSERT_TRUE(store.loaded());
        RecursiveLockGuard hold(store.lock()); // the records are filled as their callers do
        const std::vector<uint8_t> thumbnail(2100, 0x5A); // three blocks
        const uint32_t info[2] = { 0x00200020u, static_cast<uint32_t>(thumbnail.size()) << 8 };
        for (int n = 0; n < kThumbnails; ++n) {
            FileRecord* record
                = store.files().addPathRecord("/nowhere/picture " + std::to_string(n) + ".jpg");
            ASSERT_NE(record, nullptr);
            ASSERT_TRUE(FileRecordThumbnail(*record).storeThumbnail(store, info, thumbnail.data()));
            ids.push_back(record->id());
        }
        ASSERT_TRUE(store.close());
    }
    {
        VolumeStore store(path);
        ASSERT_TRUE(store.loaded());
        EXPECT_FALSE(store.damaged()) << store.damage();
        for (int id : ids)
            firstBlocks.push_back(store.fileTable()->usedRecord(id)->thumbBlock());
    }
    // One chain late in the records (walked by a helper thread) links its first block to itself.
    const size_t broken = ids.size() * 7 / 8;
    std::vector<uint8_t> bytes = fileBytes(path);
    const uint32_t link = firstBlocks[broken] + FileRecord::kThumbBlockData + 4;
    ASSERT_LT(link + 4, bytes.size());
    for (int b = 0; b < 4; ++b)
        bytes[link + static_cast<uint32_t>(b)] = static_cast<uint8_t>(firstBlocks[broken] >> (8 * b));
    writeFile(path, bytes);
    VolumeStore store(path);
    ASSERT_TRUE(store.loaded());
    EXPECT_TRUE(store.damaged());
    EXPECT_NE(
        store.damage().find("stored thumbnail of file " + std::to_string(ids[broken]) + " is cut short"),
        std::string::npos)
        << store.damage();
}

// A volume whose thumbnails' walk is left for later (as the program opens its volumes) opens
// without walking them, a chain cut short and all; the walk, taken in steps, finds that chain as
// the open would have, tells it as damage found while the volume is open and holds the writes. A
// walk asked to stop between steps leaves the chains unwalked; one of a whole volume ends with
// nothing told.
TEST(VolumeDamageThumbnailChainsTest, TheWalkLeftForLaterFindsAChainCutShort)
{
    constexpr int kThumbnails = 2500; // three steps of the walk
    const std::string path = freshPath(testName() + ".vol");
    std::vector<int> ids;
    std::vector<uint32_t> firstBlocks;
    {
        VolumeStore store(path);
        ASSERT_TRUE(store.loaded());
        RecursiveLockGuard hold(store.lock()); // the records are filled as their callers do
        const std::vector<uint8_t> thumbnail(2100, 0x5A); // three blocks
        const uint32_t info[2] = { 0x00200020u, static_cast<uint32_t>(thumbnail.size()) << 8 };
        for (int n = 0; n < kThumbnails; ++n) {
            FileRecord* record
                = store.files().addPathRecord("/nowhere/picture " + std::to_string(n) + ".jpg");
            ASSERT_NE(record, nullptr);
            ASSERT_TRUE(FileRecordThumbnail(*record).storeThumbnail(store, info, thumbnail.data()));
            ids.push_back(record->id());
            firstBlocks.push_back(record->thumbBlock());
        }
        ASSERT_TRUE(store.close());
    }
    const std::vector<uint8_t> whole = fileBytes(path);
    {
        VolumeStore store(path, VolumeStore::kOpenExisting | VolumeStore::kCheckThumbnailsLater);
        ASSERT_TRUE(store.loaded());
        EXPECT_TRUE(store.thumbnailChainsUnchecked());
        int steps = 0;
        EXPECT_FALSE(store.repairs().checkThumbnailChains([&] { return steps++ == 1; }));
        EXPECT_TRUE(store.thumbnailChainsUnchecked());
        EXPECT_TRUE(store.repairs().checkThumbnailChains());
        EXPECT_FALSE(store.thumbnailChainsUnchecked());
        EXPECT_FALSE(store.damaged()) << store.damage();
    }
    // A chain late in the records (the walk's last step) links its first block to itself.
    const size_t broken = ids.size() - 100;
    std::vector<uint8_t> bytes = whole;
    const uint32_t link = firstBlocks[broken] + FileRecord::kThumbBlockData + 4;
    for (int b = 0; b < 4; ++b)
        bytes[link + static_cast<uint32_t>(b)] = static_cast<uint8_t>(firstBlocks[broken] >> (8 * b));
    writeFile(path, bytes);
    VolumeStore store(path, VolumeStore::kOpenExisting | VolumeStore::kCheckThumbnailsLater);
    ASSERT_TRUE(store.loaded());
    EXPECT_FALSE(store.damaged()) << store.damage();
    std::vector<VolumeNotice> told;
    store.notices().setListener([&](const VolumeNotice& notice) { told.push_back(notice); });
    EXPECT_TRUE(store.repairs().checkThumbnailChains());
    EXPECT_TRUE(store.damaged());
    EXPECT_NE(
        store.damage().find("stored thumbnail of file " + std::to_string(ids[broken]) + " is cut short"),
        std::string::npos)
        << store.damage();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].kind, VolumeNotice::Kind::Damaged);
    EXPECT_FALSE(store.canWrite());
}

// A copy that lost its tail loses what was written last: here only thumbnails. Though the walk of
// the chains is left for later (as the program opens its volumes), the cut is found at the open
// and said to be a cut; the repair keeps every file and drops only the thumbnails that were cut.
TEST(VolumeDamageThumbnailChainsTest, AFileCutInItsLastThumbnailsIsFoundAtTheOpen)
{
    constexpr int kFiles = 40;
    const std::string path = freshPath(testName() + ".vol");
    {
        VolumeStore store(path);
        ASSERT_TRUE(store.loaded());
        RecursiveLockGuard hold(store.lock()); // the records are filled as their callers do
        const std::vector<uint8_t> thumbnail(2100, 0x5A); // three blocks
        const uint32_t info[2] = { 0x00200020u, static_cast<uint32_t>(thumbnail.size()) << 8 };
        for (int n = 0; n < kFiles; ++n) {
            FileRecord* record
                = store.files().addPathRecord("/nowhere/picture " + std::to_string(n) + ".jpg");
            ASSERT_NE(record, nullptr);
            ASSERT_TRUE(FileRecordThumbnail(*record).storeThumbnail(store, info, thumbnail.data()));
        }
        ASSERT_TRUE(store.close());
    }
    const std::vector<uint8_t> whole = fileBytes(path);
    struct Cut {
        const char* what;
        size_t bytes;
    };
    const Cut cuts[] = { { "its last byte", 1 }, { "one block", 1024 }, { "20000 bytes", 20000 } };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.what);
        writeFile(
            path, std::vector<uint8_t>(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(cut.bytes)));
        {
            VolumeStore store(path, VolumeStore::kOpenExisting | VolumeStore::kCheckThumbnailsLater);
            ASSERT_TRUE(store.loaded());
            EXPECT_TRUE(store.damaged());
            EXPECT_NE(store.damage().find("it was cut short"), std::string::npos) << store.damage();
            ASSERT_TRUE(store.repairs().repair()) << store.repairs().failureReason();
            EXPECT_EQ(store.repairs().repairReport().kept.size(), static_cast<size_t>(kFiles));
            EXPECT_GT(store.repairs().repairReport().thumbnailsDropped, 0);
            ASSERT_TRUE(store.close());
        }
        VolumeStore store(path);
        ASSERT_TRUE(store.loaded());
        EXPECT_FALSE(store.damaged()) << store.damage();
        EXPECT_EQ(store.fileTable()->fileCount(), kFiles);
    }
}

// Until the walk left for later has run, a chain's blocks are given back only once that chain
// has been walked: a chain cut short is told as damage and its blocks (which may be other data's
// now) stay where they are.
TEST(VolumeDamageThumbnailChainsTest, AChainNotWalkedYetIsWalkedBeforeItsBlocksGoBack)
{
    const std::string path = freshPath(testName() + ".vol");
    std::vector<int> ids;
    std::vector<uint32_t> firstBlocks;
    {
        VolumeStore store(path);
        ASSERT_TRUE(store.loaded());
        RecursiveLockGuard hold(store.lock()); // the records are filled as their callers do
        const std::vector<uint8_t> thumbnail(2100, 0x5A);
        const uint32_t info[2] = { 0x00200020u, static_cast<uint32_t>(thumbnail.size()) << 8 };
        // The chains stored last are walked at the open: those of the first three, walked later,
        // are followed by more than that.
        for (int n = 0; n < 3 + VolumeStoreRepair::kTailChains + 8; ++n) {
            FileRecord* record
                = store.files().addPathRecord("/nowhere/picture " + std::to_string(n) + ".jpg");
            ASSERT_NE(record, nullptr);
            ASSERT_TRUE(FileRecordThumbnail(*record).storeThumbnail(store, info, thumbnail.data()));
            ids.push_back(record->id());
            firstBlocks.push_back(record->thumbBlock());
        }
        ASSERT_TRUE(store.close());
    }
    std::vector<uint8_t> bytes = fileBytes(path);
    const uint32_t link = firstBlocks[1] + FileRecord::kThumbBlockData + 4;
    for (int b = 0; b < 4; ++b)
        bytes[link + static_cast<uint32_t>(b)] = static_cast<uint8_t>(firstBlocks[1] >> (8 * b));
    writeFile(path, bytes);
    VolumeStore store(path, VolumeStore::kOpenExisting | VolumeStore::kCheckThumbnailsLater);
    ASSERT_TRUE(store.loaded());
    ASSERT_TRUE(store.canWrite());
    RecursiveLockGuard hold(store.lock());
    // A whole chain goes back as always.
    const uint32_t freeBefore = headerOf(store).freeData[0];
    FileRecordThumbnail(*store.fileTable()->usedRecord(ids[0])).dropThumbnail(store);
    EXPECT_NE(headerOf(store).freeData[0], freeBefore);
    EXPECT_FALSE(store.damaged()) << store.damage();
    // The one cut short does not.
    const uint32_t freeThen = headerOf(store).freeData[0];
    FileRecordThumbnail(*store.fileTable()->usedRecord(ids[1])).dropThumbnail(store);
    EXPECT_EQ(headerOf(store).freeData[0], freeThen);
    EXPECT_TRUE(store.damaged());
    EXPECT_FALSE(store.canWrite());
}

} // namespace
} // namespace quarn
