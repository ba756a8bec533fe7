// A repair keeps every photo whose bytes are still whole in the volume, whichever table lost the
// page that names its owner: a file record names its stored data through its links, and the
// stored data's record names its file as owner; when one side is gone the other leads to the
// bytes, and when both are gone the chain of blocks itself is found in the file and given a
// clear new name in the category "Recovered". The report says what it could not read, how many
// files the volume held, which files were found again from their bytes alone, and says "Lost: no
// file." only when nothing was lost.
//
// One table, one row per damage (which pages and blocks were zeroed), over a volume of 32 photos
// of the kinds a camera or a scanner makes (JPEG, PNG and BMP pictures, two of the same length,
// BMPs whose last rows are black and so end in zero bytes), imported by copy and with their
// originals gone as after an import by move; every third with a stored thumbnail.
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/tests/repair_test_photos.h"
#include "catalogue/volume_repair.h"
#include "core/store/data_blocks.h"
#include "core/store/file_record_links.h"
#include "core/store/volume_journal.h"
#include "core/store/volume_store_repair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quarn {
namespace {

using namespace repair_testing;

// ---------------------------------------------------------------------------------------------
// The table.

struct Row {
    const char* damage;
    std::function<void(Bytes&)> apply;
    bool originalsGone; // as after an import by move: only the volume holds the photos
    int keptByName; // photos kept under their own names
    int recovered; // photos whose records were lost, found again from their bytes (in "Recovered")
    int madeUp; // of those, photos whose names could not be told either: "Recovered 0001.jpg"
    bool recordsUnread; // the report says records could not be read
    int lostPhoto = -1; // the photo whose bytes the damage broke too: it is lost, and told
    bool lostByName = false; // the report names it (its record was read)
    // Photos whose records were read whole but whose bytes could not be told apart from others'
    // (one length, one kind, nothing else to go by): named as among the recovered files.
    std::vector<std::string> undecided = {};
    // Photos 10 and 12 (of one length) were matched with their bytes by the order the volume
    // stored its data in, which every other photo's place shows, and the report says so.
    bool byOrder = false;
};

// The second block of photo n's stored data (its chain must have one).
uint32_t secondBlockOf(const Healthy& h, int n, uint32_t& bytes)
{
    VolumeStore store(h.path, VolumeStore::kOpenExisting | VolumeStore::kOpenReadOnly);
    RecursiveLockGuard hold(store.lock());
    FileRecord* record = store.fileTable()->findByPath(h.photos.at(static_cast<size_t>(n)).path);
    int index = -1;
    const std::optional<DataRecord> data
        = record ? FileRecordLinks(*record).dataRecord(store, index) : std::nullopt;
    if (!data)
        return 0;
    bytes = dataBlockBytes(data->sizeClass());
    return wordAt(h.bytes, data->firstBlock + linkOffset(data->sizeClass()));
}

TEST(VolumeRepairRecovery, EveryPhotoWhoseBytesAreWholeIsKeptWhicheverTableLostItsOwnersPage)
{
    const Healthy& h = healthyVolume();
    const uint32_t records = fileRecordBlock(h.bytes);
    const uint32_t dataPage = pageOf(h.bytes, VolumeHeader::kDataDirectorySlot, 0);
    const uint32_t entryPage = pageOf(h.bytes, VolumeHeader::kEntryDirectorySlot, 0);
    ASSERT_NE(dataPage, 0u);
    // The longest JPEG, stored in several blocks.
    int big = 0;
    for (int i = 0; i < kPhotos; i += 2)
        if (h.photos[static_cast<size_t>(i)].bytes.size() > h.photos[static_cast<size_t>(big)].bytes.size())
            big = i;
    uint32_t blockBytes = 0;
    const uint32_t bigBlock = secondBlockOf(h, big, blockBytes);
    ASSERT_NE(bigBlock, 0u) << h.photos[static_cast<size_t>(big)].name << " is stored in one block";
    const Row rows[] = {
        { "the stored-data records page zeroed", [&](Bytes& b) { zero(b, dataPage, kPageBytes); }, true, 32,
            0, 0, false, -1, false, {}, true },
        { "the first 512 bytes of the file-record block zeroed", [&](Bytes& b) { zero(b, records, 512); },
            true, 28, 4, 4, true },
        { "both",
            [&](Bytes& b) {
                zero(b, records, 512);
                zero(b, dataPage, kPageBytes);
            },
            true, 28, 4, 4, true, -1, false, {}, true },
        { "both, the originals still on disk",
            [&](Bytes& b) {
                zero(b, records, 512);
                zero(b, dataPage, kPageBytes);
            },
            false, 32, 4, 0, true },
        { "the stored-data page and the file entries' page zeroed",
            [&](Bytes& b) {
                zero(b, dataPage, kPageBytes);
                zero(b, entryPage, kPageBytes);
            },
            // Photos 10 and 12 are of one length, and no link tells which data was whose.
            true, 30, 2, 2, false, -1, false, { "photo 10.jpg", "photo 12.jpg" } },
        { "the data directory zeroed",
            [&](Bytes& b) { zero(b, wordAt(b, VolumeHeader::kDataDirectorySlot), 2508); }, true, 32, 0, 0,
            false },
        { "the whole file-record block zeroed", [&](Bytes& b) { zero(b, records, 13228); }, true, 0, 32, 32,
            true },
        // Nothing names any photo's bytes any more: the chains of blocks alone are left.
        { "the whole file-record block and the stored-data page zeroed",
            [&](Bytes& b) {
                zero(b, records, 13228);
                zero(b, dataPage, kPageBytes);
            },
            true, 0, 32, 32, true },
        { "the whole file-record block and the stored-data page zeroed, the originals on disk",
            [&](Bytes& b) {
                zero(b, records, 13228);
                zero(b, dataPage, kPageBytes);
            },
            false, 32, 32, 0, true },
        // The first 512 bytes of the file-record block zeroed, and stale stored-data records (a
        // page written back from long ago) all naming a chain that starts amid the longest photo's
        // data: none reads whole, and none hides that photo's blocks from the search for lost data.
        { "the file records' first 512 bytes zeroed, every stored-data record naming the longest photo's "
          "second block",
            [&](Bytes& b) {
                zero(b, records, 512);
                for (uint32_t r = 0; r < 84; ++r)
                    if (const uint32_t at = dataPage + 16 + r * DataRecord::kSize; wordAt(b, at + 8) != 0)
                        put32(b, at, bigBlock);
            },
            true, 28, 4, 4, true, -1, false, {}, true },
        // Where a photo's own bytes went too, it is lost, and the report says so.
        { "the stored-data page zeroed, and a block of the longest photo's data",
            [&](Bytes& b) {
                zero(b, dataPage, kPageBytes);
                zero(b, bigBlock, blockBytes);
            },
            true, 31, 0, 0, false, big, true, {}, true },
        { "the whole file-record block zeroed, and a block of the longest photo's data",
            [&](Bytes& b) {
                zero(b, records, 13228);
                zero(b, bigBlock, blockBytes);
            },
            true, 0, 31, 31, true, big, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.damage);
        Bytes bytes = h.bytes;
        row.apply(bytes);
        const std::string path = (fs::path(h.path).parent_path() / "damaged.vol").string();
        writeFile(path, bytes);
        fs::remove(VolumeJournal::pathFor(path));
        const fs::path camera = fs::path(h.path).parent_path() / "camera";
        const fs::path away = fs::path(h.path).parent_path() / "away";
        if (row.originalsGone)
            fs::rename(camera, away);
        VolumeRepairReport report;
        {
            Volume volume(path, VolumeStore::kOpenExisting);
            ASSERT_TRUE(volume.loaded());
            ASSERT_TRUE(volume.damaged());
            ASSERT_TRUE(storeOf(volume).repairs().repair()) << storeOf(volume).repairs().failureReason();
            report = storeOf(volume).repairs().repairReport();
            EXPECT_TRUE(volume.close());
        }
        const std::vector<KeptFile> kept = keptFiles(path);
        if (row.originalsGone)
            fs::rename(away, camera);
        int byName = 0;
        int madeUp = 0;
        for (const KeptFile& k : kept) {
            const auto own = std::find_if(
                h.photos.begin(), h.photos.end(), [&](const Photo& p) { return p.path == k.path; });
            if (own != h.photos.end()) {
                EXPECT_EQ(k.bytes, own->bytes) << k.path << " does not read its own bytes";
                ++byName;
                continue;
            }
            const auto whose = std::find_if(
                h.photos.begin(), h.photos.end(), [&](const Photo& p) { return p.bytes == k.bytes; });
            EXPECT_NE(whose, h.photos.end())
                << k.path << " holds bytes of no photo (" << k.bytes.size() << " bytes)";
            EXPECT_TRUE(nameOf(k.path).rfind("Recovered ", 0) == 0) << k.path;
            if (whose != h.photos.end()) {
                EXPECT_EQ(fs::path(k.path).extension(), fs::path(whose->path).extension()) << k.path;
            }
            EXPECT_EQ(k.category, "Recovered") << k.path;
            ++madeUp;
        }
        // Every photo once, whole (but the one whose bytes were broken).
        for (size_t i = 0; i < h.photos.size(); ++i)
            EXPECT_EQ(std::count_if(kept.begin(), kept.end(),
                          [&](const KeptFile& k) { return k.bytes == h.photos[i].bytes; }),
                static_cast<int>(i) == row.lostPhoto ? 0 : 1)
                << h.photos[i].name;
        EXPECT_EQ(byName, row.keptByName);
        EXPECT_EQ(madeUp, row.madeUp);
        EXPECT_EQ(report.kept.size(), kept.size());
        const std::string lostName
            = row.lostPhoto >= 0 ? h.photos[static_cast<size_t>(row.lostPhoto)].name : "";
        EXPECT_EQ(
            report.lost, row.lostByName ? std::vector<std::string> { lostName } : std::vector<std::string>());
        EXPECT_EQ(report.lostUnnamed, row.lostPhoto >= 0 && !row.lostByName ? 1 : 0);
        EXPECT_EQ(report.recordsUnread, row.recordsUnread);
        EXPECT_EQ(static_cast<int>(report.recovered.size()), row.recovered);
        EXPECT_EQ(report.filesHeld, kPhotos);
        EXPECT_EQ(report.undecided, row.undecided);
        const std::vector<std::string> byOrder = row.byOrder
            ? std::vector<std::string> { "photo 10.jpg", "photo 12.jpg" }
            : std::vector<std::string>();
        EXPECT_EQ(report.matchedByOrder, byOrder);
        const std::string text = RepairReportText(path, "copy.vol", report);
        EXPECT_EQ(text.find("Lost: no file.") != std::string::npos, row.lostPhoto < 0) << text;
        if (row.lostPhoto >= 0) {
            EXPECT_NE(text.find(row.lostByName ? "Lost: 1 file: " + lostName + "."
                                               : "Lost: 1 file: 1 file whose names could not be read."),
                std::string::npos)
                << text;
        }
        if (row.recordsUnread) {
            EXPECT_NE(text.find("the volume held 32 files"), std::string::npos) << text;
        }
        std::printf("%-60s kept %2d by name, %2d under made-up names\n%s\n\n", row.damage, byName, madeUp,
            text.c_str());
    }
}

} // namespace
} // namespace quarn
