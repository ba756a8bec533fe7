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
#include "catalogue/category_kind.h"
#include "catalogue/file_item.h"
#include "catalogue/file_item_stream.h"
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/tests/catalogue_test_files.h"
#include "catalogue/volume.h"
#include "catalogue/volume_repair.h"
#include "core/store/category_table.h"
#include "core/store/data_blocks.h"
#include "core/store/file_record.h"
#include "core/store/file_record_links.h"
#include "core/store/file_record_thumbnail.h"
#include "core/store/file_table.h"
#include "core/store/record_pages.h"
#include "core/store/volume_format.h"
#include "core/store/volume_journal.h"
#include "core/store/volume_store.h"
#include "core/store/volume_store_files.h"
#include "core/store/volume_store_repair.h"
#include "core/tests/volume_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace quarn {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using catalogue_testing::readFile;
using catalogue_testing::writeFile;
using testing_support::wordAt;

constexpr int kPhotos = 32;

void put32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.at(at + static_cast<size_t>(i)) = static_cast<uint8_t>(v >> (8 * i));
}

// A camera's JPEG: start of image, an Exif segment (mostly zeros, as its tags are), a
// quantisation table, the frame and scan headers, entropy-coded noise (every 0xFF followed by a
// stuffed 0), end of image.
Bytes jpegPhoto(size_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes b = { 0xFF, 0xD8, 0xFF, 0xE1, 0x01, 0x00, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0 };
    b.resize(4 + 0x100, 0);
    b.insert(b.end(), { 0xFF, 0xDB, 0x00, 0x43, 0x00 });
    for (int i = 0; i < 64; ++i)
        b.push_back(static_cast<uint8_t>(1 + random() % 50));
    b.insert(b.end(),
        { 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x01, 0x00, 0x01, 0x40, 0x03, 0x01, 0x22, 0x00, 0x02, 0x11, 0x01,
            0x03, 0x11, 0x01 });
    b.insert(b.end(), { 0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00 });
    while (b.size() < n - 2) {
        const auto byte = static_cast<uint8_t>(random());
        b.push_back(byte);
        if (byte == 0xFF)
            b.push_back(0x00);
    }
    b.resize(n - 2);
    if (b.back() == 0xFF)
        b.back() = 0x7F;
    b.push_back(0xFF);
    b.push_back(0xD9);
    return b;
}

// A PNG: the signature, chunks of noise, and the IEND chunk with its check bytes.
Bytes pngPhoto(size_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes b = { 0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A };
    const Bytes end = { 0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82 };
    while (b.size() < n - end.size())
        b.push_back(static_cast<uint8_t>(random()));
    b.insert(b.end(), end.begin(), end.end());
    return b;
}

// A 24-bit BMP whose lower half is grey noise and whose upper rows are black: stored bottom-up,
// so the file ends in a run of zero bytes.
Bytes bmpPhoto(int width, int height, uint32_t seed)
{
    std::mt19937 random(seed);
    const size_t row = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
    const size_t size = 54 + row * static_cast<size_t>(height);
    Bytes b(size, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, static_cast<uint32_t>(size));
    put32(b, 10, 54);
    put32(b, 14, 40);
    put32(b, 18, static_cast<uint32_t>(width));
    put32(b, 22, static_cast<uint32_t>(height));
    b[26] = 1;
    b[28] = 24;
    for (int y = 0; y < height / 2; ++y)
        for (size_t x = 0; x < static_cast<size_t>(width) * 3; ++x)
            b[54 + static_cast<size_t>(y) * row + x] = static_cast<uint8_t>(random() | 1u);
    return b;
}

struct Photo {
    std::string path;
    std::string name; // the last part of its path
    Bytes bytes;
};

std::vector<Photo> makePhotos(const fs::path& folder)
{
    std::vector<Photo> photos;
    std::mt19937 sizes(74);
    for (int i = 0; i < kPhotos; ++i) {
        Photo p;
        Bytes bytes;
        std::string ext;
        if (i % 4 == 3) {
            bytes = bmpPhoto(40 + static_cast<int>(sizes() % 60), 30 + static_cast<int>(sizes() % 40),
                static_cast<uint32_t>(i));
            ext = ".bmp";
        } else if (i % 4 == 1) {
            bytes = pngPhoto(1500 + sizes() % 30000, static_cast<uint32_t>(i));
            ext = ".png";
        } else {
            // Photos 10 and 12 are of one length.
            bytes = jpegPhoto(
                i == 12 ? photos[10].bytes.size() : 2000 + sizes() % 60000, static_cast<uint32_t>(i));
            ext = ".jpg";
        }
        p.name = "photo " + std::to_string(i) + ext;
        p.path = (folder / p.name).string();
        p.bytes = std::move(bytes);
        writeFile(p.path, p.bytes);
        photos.push_back(std::move(p));
    }
    return photos;
}

struct Healthy {
    std::string path;
    Bytes bytes;
    std::vector<Photo> photos;
};

const Healthy& healthyVolume()
{
    static Healthy h = [] {
        Healthy made;
        const fs::path folder = fs::path(std::getenv("HOME")) / "repair-recovery";
        fs::remove_all(folder);
        fs::create_directories(folder / "camera");
        made.photos = makePhotos(folder / "camera");
        made.path = (folder / "healthy.vol").string();
        {
            Volume volume(made.path);
            EXPECT_TRUE(volume.loaded());
            const int holidays = volume.addCategory("Holidays", volume.idArrayAt(CategoryKind::kUser));
            volume.selectCategory(holidays);
            for (size_t i = 0; i < made.photos.size(); ++i) {
                FileItem item;
                EXPECT_EQ(volume.addFileByPath(item, made.photos[i].path.c_str()), 1)
                    << volume.lastAddError();
                if (i % 3 == 0) {
                    // A thumbnail of raw pixels, as the program stores them.
                    Bytes pixels(3072);
                    for (size_t k = 0; k < pixels.size(); ++k)
                        pixels[k] = static_cast<uint8_t>(i * 13 + k * 5);
                    const uint32_t info[2] = { 0x00200020u, static_cast<uint32_t>(pixels.size()) << 8 };
                    FileRecord* record = storeOf(volume).fileTable()->findByPath(made.photos[i].path);
                    EXPECT_NE(record, nullptr);
                    if (record != nullptr) {
                        EXPECT_TRUE(FileRecordThumbnail(*record).storeThumbnail(
                            storeOf(volume), info, pixels.data()));
                    }
                }
            }
            // Two more photos, removed again: their blocks wait on the free lists and must never
            // come back as files.
            for (int i = 0; i < 2; ++i) {
                const std::string gone
                    = (folder / "camera" / ("removed " + std::to_string(i) + ".jpg")).string();
                writeFile(
                    gone, jpegPhoto(9000 + 3000 * static_cast<size_t>(i), 900u + static_cast<uint32_t>(i)));
                FileItem item;
                EXPECT_EQ(volume.addFileByPath(item, gone.c_str()), 1) << volume.lastAddError();
                const FileRecord* record = storeOf(volume).fileTable()->findByPath(gone);
                EXPECT_NE(record, nullptr);
                if (record != nullptr) {
                    EXPECT_TRUE(storeOf(volume).files().removeFile(record->id()));
                }
                std::filesystem::remove(gone);
            }
            EXPECT_TRUE(volume.close());
        }
        made.bytes = readFile(made.path);
        return made;
    }();
    return h;
}

// ---------------------------------------------------------------------------------------------
// Where things lie in the healthy volume.

uint32_t fileRecordBlock(const Bytes& b)
{
    return wordAt(b, VolumeHeader::kFileRecordSlot);
}

uint32_t pageOf(const Bytes& b, uint32_t directorySlot, int page)
{
    return wordAt(b, wordAt(b, directorySlot) + 4u * static_cast<uint32_t>(page));
}

void zero(Bytes& b, uint32_t from, uint32_t n)
{
    std::fill(b.begin() + from, b.begin() + from + n, 0);
}

// ---------------------------------------------------------------------------------------------
// Reading the repaired volume from outside.

struct KeptFile {
    std::string path;
    std::string category;
    Bytes bytes;
};

std::vector<KeptFile> keptFiles(const std::string& path)
{
    std::vector<KeptFile> kept;
    Volume volume(path, VolumeStore::kOpenExisting | VolumeStore::kOpenReadOnly);
    EXPECT_TRUE(volume.loaded());
    EXPECT_FALSE(volume.damaged()) << volume.damage();
    if (!volume.loaded())
        return kept;
    storeOf(volume).fileTable()->forEachRecord([&](FileRecord& record) {
        FileItem item(&volume, &record);
        KeptFile k;
        k.path = record.storedPath(storeOf(volume));
        for (int i = 0; i < record.categories().count(); ++i)
            if (const CategoryRecord* c = storeOf(volume).categories()->get(record.categories().getAt(i)))
                k.category += (k.category.empty() ? "" : ",") + std::string(c->name);
        k.bytes = catalogue_testing::readThroughStream(item);
        kept.push_back(std::move(k));
        return true;
    });
    (void)volume.close();
    return kept;
}

std::string nameOf(const std::string& path)
{
    return fs::path(path).filename().string();
}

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
};

// The second block of photo n's stored data (its chain must have one).
uint32_t secondBlockOf(const Healthy& h, int n, uint32_t& bytes)
{
    VolumeStore store(h.path, VolumeStore::kOpenExisting | VolumeStore::kOpenReadOnly);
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
            0, 0, false },
        { "the first 512 bytes of the file-record block zeroed", [&](Bytes& b) { zero(b, records, 512); },
            true, 28, 4, 4, true },
        { "both",
            [&](Bytes& b) {
                zero(b, records, 512);
                zero(b, dataPage, kPageBytes);
            },
            true, 28, 4, 4, true },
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
        // Where a photo's own bytes went too, it is lost, and the report says so.
        { "the stored-data page zeroed, and a block of the longest photo's data",
            [&](Bytes& b) {
                zero(b, dataPage, kPageBytes);
                zero(b, bigBlock, blockBytes);
            },
            true, 31, 0, 0, false, big, true },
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
            ASSERT_TRUE(volume.repairs().repair()) << volume.repairs().failureReason();
            report = volume.repairs().repairReport();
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
