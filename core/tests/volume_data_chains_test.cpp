// Damage inside the stored files' data, on a volume opened as the program opens it (the walk of
// the chains left for the background): a page of zeros amid a chain, a stale data record naming
// another photo's blocks, a free list bent into the middle of a chain, a zeroed tail. Each is
// found (at the open where it is cheap to see, else by the walk), told, and nothing more is
// written; until the walk has run, new blocks are never taken from a free list; the repair then
// keeps every photo whose bytes it can read whole, each with its own bytes.
#include "core/store/data_blocks.h"
#include "core/store/file_record.h"
#include "core/store/file_record_links.h"
#include "core/store/file_table.h"
#include "core/store/record_cursor.h"
#include "core/store/record_pages.h"
#include "core/store/volume_format.h"
#include "core/store/volume_journal.h"
#include "core/store/volume_store.h"
#include "core/store/volume_store_files.h"
#include "core/store/volume_store_notices.h"
#include "core/store/volume_store_repair.h"
#include "core/tests/volume_test_support.h"
#include "testing/volume_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace quarn {
namespace {

using namespace testing_support;
using test::testName;
using Bytes = std::vector<uint8_t>;

constexpr int kPhotos = 120;

Bytes photoBytes(int n)
{
    std::mt19937 random(static_cast<uint32_t>(n) * 131u + 7u);
    Bytes bytes(40000 + static_cast<size_t>(random() % 20000));
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random() | 1u); // never a zero: a zeroed stretch always shows
    return bytes;
}

// A photo's stored data: its data record's index and the blocks of its chain.
struct Stored {
    int index = -1;
    DataRecord data;
    std::vector<uint32_t> blocks;
};

Stored storedOf(VolumeStore& store, FileRecord& record, const Bytes& file)
{
    Stored s;
    std::optional<DataRecord> data = FileRecordLinks(record).dataRecord(store, s.index);
    if (!data)
        return s;
    s.data = *data;
    const uint32_t count = (data->size - 1) / dataSize(data->sizeClass()) + 1;
    for (uint32_t at = data->firstBlock; at != 0 && s.blocks.size() < count;
         at = wordAt(file, at + linkOffset(data->sizeClass())))
        s.blocks.push_back(at);
    return s;
}

Bytes readStored(VolumeStore& store, FileRecord& record)
{
    RecursiveLockGuard hold(store.lock());
    RecordCursor cursor;
    cursor.Init(&store, &record);
    if (!cursor.SetIndex(-1))
        return {};
    cursor.useRecordKey();
    Bytes bytes(cursor.size());
    bytes.resize(cursor.read(bytes.data(), static_cast<uint32_t>(bytes.size())));
    return bytes;
}

struct Photos {
    std::string volume;
    std::vector<std::string> paths;
    std::vector<Bytes> bytes;
    std::vector<Stored> stored;
    uint32_t dataPage = 0; // the first page of stored-data records
    Bytes file;
};

// kPhotos photos stored in a new volume, and one more amid them whose stored bytes were cut away
// (its blocks wait on a free list).
Photos makePhotos(const std::string& name)
{
    Photos p;
    p.volume = freshPath(name + ".vol");
    const std::filesystem::path folder = std::filesystem::path(p.volume).parent_path() / (name + " photos");
    std::filesystem::create_directories(folder);
    {
        VolumeStore store(p.volume);
        RecursiveLockGuard hold(store.lock());
        EXPECT_TRUE(store.loaded());
        int cutAway = -1;
        for (int n = 0; n <= kPhotos; ++n) {
            // Named so that no kind is asked of their bytes (drawn at random, they are of none).
            const std::string path = (folder / ("photo " + std::to_string(n) + ".dat")).string();
            writeFile(path, photoBytes(n));
            const int id = store.files().fileIdForPath(path, VolumeStore::kImportStore);
            EXPECT_GE(id, 0);
            if (n == kPhotos / 2) {
                cutAway = id;
                continue;
            }
            p.paths.push_back(path);
            p.bytes.push_back(photoBytes(n));
        }
        // Its stored bytes are cut away: their blocks go back to the free list.
        RecordCursor cursor;
        cursor.Init(&store, store.fileTable()->usedRecord(cutAway));
        EXPECT_TRUE(cursor.SetIndex(-1));
        cursor.seek(0);
        EXPECT_EQ(cursor.truncate(), 0u);
        cursor.Reset();
        store.fileTable()->usedRecord(cutAway)->setSize(0);
        EXPECT_TRUE(store.close());
    }
    p.file = fileBytes(p.volume);
    VolumeStore store(p.volume, VolumeStore::kOpenReadOnly);
    RecursiveLockGuard hold(store.lock());
    for (const std::string& path : p.paths)
        p.stored.push_back(storedOf(store, *store.fileTable()->findByPath(path), p.file));
    p.dataPage = wordAt(p.file, wordAt(p.file, VolumeHeader::kDataDirectorySlot));
    return p;
}

uint32_t recordAt(const Photos& p, int photo)
{
    const int index = p.stored[static_cast<size_t>(photo)].index;
    EXPECT_LT(index, static_cast<int>(kDataPageLayout.slots));
    return p.dataPage + kDataPageLayout.recordsAt + static_cast<uint32_t>(index) * DataRecord::kSize;
}

void putWord(Bytes& bytes, uint32_t at, uint32_t value)
{
    for (uint32_t b = 0; b < 4; ++b)
        bytes.at(at + b) = static_cast<uint8_t>(value >> (8 * b));
}

struct Damage {
    const char* name;
    std::function<void(const Photos&, Bytes&)> apply;
    bool foundAtOpen; // seen at the open though the walk is left for later
    const char* told; // words of the damage's description
    int hitPhoto; // the photo whose bytes the damage took (-1: none: every photo is kept whole)
};

TEST(VolumeDataChainsTest, DamageInsideStoredDataIsFoundToldNeverWrittenIntoAndRepairedKeepingEveryWholePhoto)
{
    const Photos p = makePhotos(testName());
    ASSERT_EQ(p.stored.size(), static_cast<size_t>(kPhotos));
    // An early photo of three blocks or more (its chain is walked only by the background walk),
    // and the photo after it.
    // Its class has free blocks (the removed photo's).
    auto freeHeadOf = [&p](int c) { return wordAt(p.file, 412 + 4 * static_cast<uint32_t>(c - 1)); };
    int x = -1;
    for (int n = 5; n + 1 < kPhotos && x < 0; ++n) {
        const Stored& s = p.stored[static_cast<size_t>(n)];
        if (s.blocks.size() >= 3 && p.stored[static_cast<size_t>(n + 1)].blocks.size() >= 2
            && freeHeadOf(s.data.sizeClass()) != 0)
            x = n;
    }
    ASSERT_GE(x, 0);
    const int y = x + 1;
    const Stored& sx = p.stored[static_cast<size_t>(x)];
    const Stored& sy = p.stored[static_cast<size_t>(y)];

    const Damage damages[] = {
        { "a 2 KiB page of zeros amid a chain",
            [&](const Photos&, Bytes& b) {
                const uint32_t end = sx.blocks[1] + dataBlockBytes(sx.data.sizeClass());
                std::fill(b.begin() + end - kPageBytes, b.begin() + end, 0);
            },
            false, "is not whole", x },
        { "a stale data record naming another photo's first and last block",
            [&](const Photos& photos, Bytes& b) {
                putWord(b, recordAt(photos, x), sy.blocks.front());
                putWord(b, recordAt(photos, x) + 4, sy.blocks.back());
            },
            true, "reach the same block", -1 },
        // Two records of one chain: the stale one a copy of the other's place and length.
        { "a stale data record that is a copy of another photo's",
            [&](const Photos& photos, Bytes& b) {
                putWord(b, recordAt(photos, x), sy.blocks.front());
                putWord(b, recordAt(photos, x) + 4, sy.blocks.back());
                putWord(b, recordAt(photos, x) + 8, sy.data.size);
            },
            true, "stored data", -1 },
        { "a stale data record starting at another photo's second block",
            [&](const Photos& photos, Bytes& b) { putWord(b, recordAt(photos, x), sy.blocks[1]); }, false,
            "is not whole", -1 },
        { "a free list bent into the middle of a chain",
            [&](const Photos&, Bytes& b) {
                putWord(b, 412 + 4 * static_cast<uint32_t>(sx.data.sizeClass() - 1), sx.blocks[1]);
            },
            false, "runs into a free block", -1 },
        // The photo written last (its blocks are the last of the file's photo data), zeroed from
        // a little before its last block's end on: a copy that lost its tail.
        { "the tail of the last photo's data zeroed",
            [&](const Photos& photos, Bytes& b) {
                const Stored& last = photos.stored.back();
                const uint32_t end = last.blocks.back() + dataBlockBytes(last.data.sizeClass());
                std::fill(b.begin() + end - 6000, b.begin() + end, 0);
            },
            true, "is not whole", kPhotos - 1 },
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        Bytes bytes = p.file;
        damage.apply(p, bytes);
        writeFile(p.volume, bytes);
        std::filesystem::remove(VolumeJournal::pathFor(p.volume));
        {
            VolumeStore store(p.volume, VolumeStore::kOpenExisting | VolumeStore::kCheckThumbnailsLater);
            ASSERT_TRUE(store.loaded());
            std::vector<VolumeNotice> told;
            store.notices().setListener([&](const VolumeNotice& notice) { told.push_back(notice); });
            EXPECT_EQ(store.damaged(), damage.foundAtOpen) << store.damage();
            if (!store.damaged()) {
                EXPECT_TRUE(store.dataChainsUnchecked());
                // Meanwhile a new photo takes blocks at the end of the file, never the free
                // list's: a free block may still lie inside a chain not walked yet.
                const std::string added = p.paths[0] + ".new.dat";
                writeFile(added, photoBytes(1000));
                ASSERT_GE(store.files().fileIdForPath(added, VolumeStore::kImportStore), 0);
                const Stored sa = [&] {
                    RecursiveLockGuard hold(store.lock());
                    return storedOf(store, *store.fileTable()->findByPath(added), fileBytes(p.volume));
                }();
                ASSERT_FALSE(sa.blocks.empty());
                EXPECT_GE(sa.blocks.front(), static_cast<uint32_t>(bytes.size()));
                EXPECT_TRUE(store.flush(-1));
                bytes = fileBytes(p.volume);
                EXPECT_TRUE(store.repairs().checkDataChains());
                EXPECT_FALSE(store.dataChainsUnchecked());
                ASSERT_TRUE(store.damaged());
                ASSERT_EQ(told.size(), 1u);
                EXPECT_EQ(told[0].kind, VolumeNotice::Kind::Damaged);
            }
            EXPECT_NE(store.damage().find(damage.told), std::string::npos) << store.damage();
            EXPECT_FALSE(store.canWrite());
            ASSERT_TRUE(store.close());
        }
        EXPECT_EQ(fileBytes(p.volume), bytes) << "the damaged volume was written";

        // The repair keeps every photo it can read whole, each with its own bytes.
        {
            VolumeStore store(p.volume, VolumeStore::kOpenExisting);
            ASSERT_TRUE(store.damaged());
            ASSERT_TRUE(store.repairs().repair()) << store.repairs().failureReason();
            ASSERT_TRUE(store.close());
        }
        VolumeStore store(p.volume, VolumeStore::kOpenExisting);
        ASSERT_TRUE(store.loaded());
        EXPECT_FALSE(store.damaged()) << store.damage();
        RecursiveLockGuard hold(store.lock());
        int kept = 0;
        store.fileTable()->forEachRecord([&](FileRecord& record) {
            const Bytes read = readStored(store, record);
            const auto own = std::find(p.paths.begin(), p.paths.end(), record.storedPath(store));
            if (own == p.paths.end())
                return true; // the photo added meanwhile, or one found again under a new name
            const size_t n = static_cast<size_t>(own - p.paths.begin());
            if (!read.empty()) {
                EXPECT_EQ(read, p.bytes[n]) << p.paths[n] << " holds bytes that are not its own";
                ++kept;
            }
            return true;
        });
        EXPECT_GE(kept, kPhotos - 1);
        if (damage.hitPhoto < 0) {
            EXPECT_EQ(kept, kPhotos);
        }
        ASSERT_TRUE(store.close());
    }
}

} // namespace
} // namespace quarn
