// A volume's tables, its stored files' known blocks and the blocks its free lists hand out next
// lie apart. A free list bent into a table, into a stored file or into another list is found at
// the open, and the add that follows writes nothing anywhere; a link further down a list that
// leads into a table is refused when the allocator reaches it, and the table is never written
// over. A first category block that lost its contents (zeros where a disk lost it) is found too,
// though no file names a category; a new volume never saved and an older volume whose free
// category slots were written as zeros are not damaged.
#include "core/store/category_table.h"
#include "core/store/data_blocks.h"
#include "core/store/file_record.h"
#include "core/store/file_record_links.h"
#include "core/store/file_record_thumbnail.h"
#include "core/store/file_table.h"
#include "core/store/record_cursor.h"
#include "core/store/record_tables.h"
#include "core/store/volume_store.h"
#include "core/store/volume_store_files.h"
#include "core/store/volume_store_repair.h"
#include "core/tests/volume_test_support.h"
#include "testing/volume_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quarn {
namespace {

using namespace testing_support;
using test::testName;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Every file's stored bytes (by path), as the engine reads them; a file that cannot be read
// whole maps to nothing.
std::map<std::string, Bytes> storedFiles(const std::string& volume)
{
    std::map<std::string, Bytes> files;
    VolumeStore store(volume, VolumeStore::kOpenExisting | VolumeStore::kOpenReadOnly);
    if (!store.loaded())
        return files;
    RecursiveLockGuard hold(store.lock());
    store.fileTable()->forEachRecord([&](FileRecord& record) {
        RecordCursor cursor;
        cursor.Init(&store, &record);
        Bytes bytes;
        if (cursor.SetIndex(-1)) {
            bytes.resize(cursor.size());
            bytes.resize(cursor.read(bytes.data(), static_cast<uint32_t>(bytes.size())));
        }
        files[record.storedPath(store)] = bytes;
        return true;
    });
    return files;
}

Bytes photo(int n, size_t size)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(n * 31 + i * 7 + (i >> 8));
    return bytes;
}

// A volume of photos kept in it (`size` bytes each), some with thumbnails; the photos named in
// `removed` were removed again, so the free list of their size class holds their blocks.
struct Made {
    std::string volume;
    std::string sources;
    int sizeClass = 0;
    std::map<std::string, Bytes> photos; // the photos the volume holds, by path
};

Made makeVolume(const std::string& name, int photos, size_t size, const std::vector<int>& removed)
{
    Made m;
    m.volume = freshPath(name + ".vol");
    m.sources = (fs::path(m.volume).parent_path() / (name + " photos")).string();
    fs::remove_all(m.sources);
    fs::create_directories(m.sources);
    m.sizeClass = chooseClass(static_cast<int64_t>(size));
    VolumeStore store(m.volume);
    RecursiveLockGuard hold(store.lock());
    EXPECT_TRUE(store.loaded());
    int created = 0;
    store.categories()->findOrAdd("Holidays", -1, created);
    std::vector<int> ids;
    for (int n = 0; n < photos; ++n) {
        const std::string path = m.sources + "/photo " + std::to_string(n) + ".jpg";
        writeFile(path, photo(n, size));
        const int id = store.files().fileIdForPath(path, VolumeStore::kImportStore);
        EXPECT_GE(id, 0);
        ids.push_back(id);
        m.photos[path] = photo(n, size);
        if (n % 2 == 0) {
            const Bytes thumbnail(1500, static_cast<uint8_t>(n));
            const uint32_t info[2] = { 0x00200020u, static_cast<uint32_t>(thumbnail.size()) << 8 };
            EXPECT_TRUE(FileRecordThumbnail(*store.fileTable()->usedRecord(id))
                            .storeThumbnail(store, info, thumbnail.data()));
        }
    }
    for (int n : removed) {
        EXPECT_TRUE(store.files().removeFile(ids.at(static_cast<size_t>(n))));
        m.photos.erase(m.sources + "/photo " + std::to_string(n) + ".jpg");
    }
    EXPECT_TRUE(store.close());
    return m;
}

// An ordinary add of a new photo and a close, as the program's import saves it.
void addAPhoto(const std::string& volume, const std::string& sources, int n)
{
    VolumeStore store(volume, VolumeStore::kOpenExisting);
    ASSERT_TRUE(store.loaded());
    const std::string path = sources + "/new photo " + std::to_string(n) + ".jpg";
    writeFile(path, photo(100 + n, 5000));
    (void)store.files().fileIdForPath(path, VolumeStore::kImportStore);
    (void)store.close();
}

TEST(VolumePlacesTest, AFreeListBentIntoATableOrAStoredFileIsFoundAtTheOpenAndNothingIsWritten)
{
    // Photos of one block each: their free list links block to block.
    const Made m = makeVolume(testName(), 8, 1500, { 1, 5 });
    const int c = m.sizeClass;
    const uint32_t headAt = 412 + 4 * static_cast<uint32_t>(c - 1);
    const Bytes healthy = fileBytes(m.volume);
    const uint32_t head = wordAt(healthy, headAt);
    ASSERT_NE(head, 0u);
    ASSERT_NE(wordAt(healthy, head + linkOffset(c)), 0u) << "the list holds two blocks";

    // Where the tables and the kept photos lie.
    uint32_t records = 0, categories = 0, pathPage = 0, dataDirectory = 0, photoBlock = 0, thumbnail = 0;
    {
        VolumeStore store(m.volume, VolumeStore::kOpenExisting | VolumeStore::kOpenReadOnly);
        ASSERT_TRUE(store.loaded());
        EXPECT_FALSE(store.damaged()) << store.damage();
        RecursiveLockGuard hold(store.lock());
        records = store.fileTable()->chain().at(0).offset;
        categories = store.categories()->chain().at(0).offset;
        pathPage = directoryEntry(store.textTable(VolumeStore::kPathTexts)->directory().at(0), 0);
        dataDirectory = store.dataTable()->directory().at(0).offset;
        FileRecord* kept = store.fileTable()->findByPath(m.sources + "/photo 2.jpg");
        ASSERT_NE(kept, nullptr);
        int index = -1;
        photoBlock = FileRecordLinks(*kept).dataRecord(store, index)->firstBlock;
        thumbnail = kept->thumbBlock();
        ASSERT_NE(thumbnail, 0u);
    }
    const struct {
        const char* what;
        uint32_t into;
    } places[] = {
        { "the file-record block", records + 3000 },
        { "the category block", categories + 100 },
        { "the first page of the paths", pathPage + 8 },
        { "the data directory", dataDirectory },
        { "a kept photo's first block", photoBlock + 16 },
        { "a kept photo's thumbnail", thumbnail },
        { "the list's own head", head + 4 },
    };
    for (const bool firstLink : { false, true }) {
        for (const auto& place : places) {
            SCOPED_TRACE(
                std::string(firstLink ? "the head's link bent into " : "the head bent into ") + place.what);
            if (!firstLink && place.into == head + 4)
                continue;
            Bytes bent = healthy;
            const uint32_t word = firstLink ? head + linkOffset(c) : headAt;
            for (uint32_t b = 0; b < 4; ++b)
                bent[word + b] = static_cast<uint8_t>(place.into >> (8 * b));
            writeFile(m.volume, bent);
            {
                VolumeStore store(m.volume, VolumeStore::kOpenExisting);
                ASSERT_TRUE(store.loaded());
                EXPECT_TRUE(store.damaged());
                EXPECT_NE(
                    store.damage().find("free list of size class " + std::to_string(c)), std::string::npos)
                    << store.damage();
                EXPECT_FALSE(store.canWrite());
            }
            addAPhoto(m.volume, m.sources, 1);
            EXPECT_EQ(fileBytes(m.volume), bent) << "the volume was written";
        }
    }
    writeFile(m.volume, healthy);
    EXPECT_EQ(storedFiles(m.volume), m.photos);
}

// The head and its first link are free blocks; the link after them leads into the file-record
// block. Adds take the free blocks one by one until the allocator reaches that link: it is
// refused and told, nothing more is written, and every photo kept before reads whole.
TEST(VolumePlacesTest, ALinkFurtherDownAFreeListThatLeadsIntoATableIsRefusedWhenReached)
{
    // A photo of three blocks, removed: its chain leads the free list.
    const Made m = makeVolume(testName(), 6, 1500, {});
    const int c = m.sizeClass;
    Bytes bytes = fileBytes(m.volume);
    const uint32_t records = wordAt(bytes, VolumeHeader::kFileRecordSlot);
    // Three photos removed, one block each: the list is their blocks, last removed first.
    {
        VolumeStore store(m.volume, VolumeStore::kOpenExisting);
        RecursiveLockGuard hold(store.lock());
        ASSERT_TRUE(store.loaded());
        for (int n : { 0, 2, 4 }) {
            FileRecord* record
                = store.fileTable()->findByPath(m.sources + "/photo " + std::to_string(n) + ".jpg");
            ASSERT_NE(record, nullptr);
            ASSERT_TRUE(store.files().removeFile(record->id()));
        }
        ASSERT_TRUE(store.close());
    }
    std::map<std::string, Bytes> kept = m.photos;
    for (int n : { 0, 2, 4 })
        kept.erase(m.sources + "/photo " + std::to_string(n) + ".jpg");
    bytes = fileBytes(m.volume);
    const uint32_t head = wordAt(bytes, 412 + 4 * static_cast<uint32_t>(c - 1));
    const uint32_t second = wordAt(bytes, head + linkOffset(c));
    ASSERT_NE(second, 0u);
    ASSERT_NE(wordAt(bytes, second + linkOffset(c)), 0u);
    patchWord(m.volume, second + linkOffset(c), records + 2000);
    Bytes beforeTheRefusal;
    {
        VolumeStore store(m.volume, VolumeStore::kOpenExisting);
        ASSERT_TRUE(store.loaded());
        EXPECT_FALSE(store.damaged())
            << "the open reads the head and its first link only: " << store.damage();
        std::vector<VolumeNotice> told;
        store.notices().setListener([&](const VolumeNotice& notice) { told.push_back(notice); });
        for (int n = 0; n < 4 && !store.damaged(); ++n) {
            beforeTheRefusal = fileBytes(m.volume);
            const std::string path = m.sources + "/new photo " + std::to_string(n) + ".jpg";
            writeFile(path, photo(200 + n, 1500));
            if (store.files().fileIdForPath(path, VolumeStore::kImportStore) >= 0 && !store.damaged())
                kept[path] = photo(200 + n, 1500);
            ASSERT_TRUE(store.flush(-1) || store.damaged());
        }
        EXPECT_TRUE(store.damaged());
        EXPECT_NE(store.damage().find("leads into the file-record block 0"), std::string::npos)
            << store.damage();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].kind, VolumeNotice::Kind::Damaged);
        EXPECT_FALSE(store.canWrite());
        (void)store.close();
    }
    EXPECT_EQ(fileBytes(m.volume), beforeTheRefusal) << "the volume was written after the refusal";
    EXPECT_EQ(storedFiles(m.volume), kept);
}

// Categories no file is filed under, in a volume of photos: a first category block of zeros is
// found at the open. A volume whose categories are whole is not damaged, neither is one made and
// never saved since, nor one whose free category slots were written as zeros.
TEST(VolumePlacesTest, AFirstCategoryBlockThatLostItsContentsIsFoundThoughNoFileNamesACategory)
{
    const Made m = makeVolume(testName(), 3, 1500, {});
    const Bytes healthy = fileBytes(m.volume);
    const uint32_t block = wordAt(healthy, VolumeHeader::kCategorySlot);
    const uint32_t body = blockBodyBytes(BlockKind::CategoryBlock);
    auto zeroed = [&](uint32_t from, uint32_t to) {
        Bytes bytes = healthy;
        std::fill(bytes.begin() + block + from, bytes.begin() + block + to, 0);
        return bytes;
    };
    // The free slots of an old volume: every record but the one in use written as zeros.
    Bytes zeroSlots = healthy;
    std::fill(zeroSlots.begin() + block + 32 + 64, zeroSlots.begin() + block + body, 0);
    const struct {
        const char* what;
        Bytes bytes;
        bool damaged;
    } cases[] = {
        { "whole", healthy, false },
        { "the block's body zeroed", zeroed(0, body), true },
        { "the whole block zeroed, its links too", zeroed(0, body + 8), true },
        { "its first 2 KiB zeroed", zeroed(0, 2048), true },
        { "free slots written as zeros", zeroSlots, false },
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        writeFile(m.volume, k.bytes);
        {
            VolumeStore store(m.volume, VolumeStore::kOpenExisting);
            ASSERT_TRUE(store.loaded());
            EXPECT_EQ(store.damaged(), k.damaged) << store.damage();
            if (!k.damaged)
                continue;
            EXPECT_NE(store.damage().find("category"), std::string::npos) << store.damage();
        }
        addAPhoto(m.volume, m.sources, 1);
        EXPECT_EQ(fileBytes(m.volume), k.bytes) << "the volume was written";
        // The repair writes the block again as a new one: its categories are gone, the photos stay.
        {
            VolumeStore store(m.volume, VolumeStore::kOpenExisting);
            ASSERT_TRUE(store.repairs().repair()) << store.repairs().failureReason();
        }
        VolumeStore store(m.volume, VolumeStore::kOpenExisting);
        EXPECT_FALSE(store.damaged()) << store.damage();
        {
            RecursiveLockGuard hold(store.lock());
            EXPECT_EQ(store.categories()->usedCount(), 0);
        }
        store.close();
        EXPECT_EQ(storedFiles(m.volume), m.photos);
    }

    // A new volume, as it was made (its category block holds free slots only), and one made by
    // an older program (that block written as zeros) before its first save.
    const std::string fresh = freshPath(testName() + " new.vol");
    {
        VolumeStore store(fresh);
        ASSERT_TRUE(store.loaded());
    }
    const Bytes made = fileBytes(fresh);
    ASSERT_EQ(made.size(), kNewVolumeSize);
    const uint32_t freshBlock = wordAt(made, VolumeHeader::kCategorySlot);
    for (uint32_t r = 0; r < 256; ++r)
        EXPECT_EQ(wordAt(made, freshBlock + 32 + 64 * r), 0xFFFFFFFFu)
            << "record " << r << ": id and parent -1";
    const Bytes older = [&] {
        Bytes bytes = made;
        std::fill(bytes.begin() + freshBlock, bytes.begin() + freshBlock + body, 0);
        return bytes;
    }();
    for (const Bytes* bytes : { &made, &older }) {
        writeFile(fresh, *bytes);
        VolumeStore store(fresh, VolumeStore::kOpenExisting);
        ASSERT_TRUE(store.loaded());
        EXPECT_FALSE(store.damaged()) << store.damage();
    }
}

} // namespace
} // namespace quarn
