// Damage of every kind a volume file meets (a copy or a disk that lost its tail, a page of zeros
// where a disk lost a sector, a bit flipped anywhere), held against what the store promises:
// the open finds it, a repair ends in a volume the next open finds whole, and every file whose
// record, path, links, data record and data blocks were untouched is kept with its own bytes
// (and no file ever shows another's). One table, one row per kind of damage.
//
// What a file depends on is taken from the healthy volume through the store itself (the pages,
// directory entries, links and blocks that lead to its record and its data): a damage that
// touches none of them leaves the file whole.
#include "core/store/category_alias_table.h"
#include "core/store/category_table.h"
#include "core/store/data_blocks.h"
#include "core/store/file_record.h"
#include "core/store/file_record_links.h"
#include "core/store/file_record_thumbnail.h"
#include "core/store/file_table.h"
#include "core/store/record_cursor.h"
#include "core/store/record_pages.h"
#include "core/store/record_tables.h"
#include "core/store/volume_journal.h"
#include "core/store/volume_store.h"
#include "core/store/volume_store_files.h"
#include "core/store/volume_store_password.h"
#include "core/store/volume_store_repair.h"
#include "core/store/volume_store_sentences.h"
#include "core/tests/volume_test_support.h"
#include "testing/volume_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace quarn {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;
using test::testName;

constexpr int kFiles = 250;

// A stretch of the file: [from, to).
struct Range {
    uint32_t from = 0;
    uint32_t to = 0;
    bool meets(const Range& other) const { return from < other.to && other.from < to; }
};

struct FileFacts {
    std::string path;
    std::vector<uint8_t> contents;
    std::vector<uint8_t> thumbnail;
    std::vector<Range> needs; // the record, its path, links, data record and data blocks
    std::vector<Range> thumbnailNeeds;
};

struct Healthy {
    std::string path;
    std::vector<uint8_t> bytes;
    std::vector<FileFacts> files;
};

std::vector<uint8_t> contentsOf(int id)
{
    std::mt19937 random(static_cast<uint32_t>(id) * 7919u + 3u);
    std::vector<uint8_t> bytes(static_cast<size_t>(random() % 9000));
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

std::vector<uint8_t> thumbnailOf(int id)
{
    std::vector<uint8_t> bytes(2500);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(id * 29 + i * 7);
    return bytes;
}

std::vector<uint8_t> storedBytes(VolumeStore& store, FileRecord& record)
{
    RecordCursor cursor;
    cursor.Init(&store, &record);
    if (!cursor.SetIndex(-1))
        return {};
    cursor.useRecordKey();
    std::vector<uint8_t> bytes(cursor.size());
    bytes.resize(cursor.read(bytes.data(), static_cast<uint32_t>(bytes.size())));
    return bytes;
}

std::vector<uint8_t> thumbnailBytes(VolumeStore& store, FileRecord& record)
{
    uint32_t info[2] = { 0, 0 };
    FileRecordThumbnail(record).readThumbnail(store, info, nullptr, 0, nullptr);
    std::vector<uint8_t> bytes(info[1] >> 8);
    if (bytes.empty()
        || !FileRecordThumbnail(record).readThumbnail(
            store, nullptr, bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr))
        return {};
    return bytes;
}

// Where a paged table keeps page p: the page, and the directory entry and links that lead to it.
void pageNeeds(const PagedTable& table, int page, uint32_t slotOfDirectory, std::vector<Range>& needs)
{
    needs.push_back({ slotOfDirectory, slotOfDirectory + 4 });
    const BlockChain& directory = table.directory();
    const int block = page / table.entriesPerDirectory();
    for (int b = 0; b <= block && b < directory.count(); ++b) {
        const ChainBlock& dir = directory.at(b);
        const uint32_t links = dir.offset + dir.bodyBytes();
        needs.push_back({ links, links + 8 });
    }
    const ChainBlock& dir = directory.at(block);
    const uint32_t entry = dir.offset + 4u * static_cast<uint32_t>(page % table.entriesPerDirectory());
    needs.push_back({ entry, entry + 4 });
    const uint32_t offset = directoryEntry(dir, page % table.entriesPerDirectory());
    needs.push_back({ offset, offset + kPageBytes });
}

// A chain of data blocks of one class from `first`: every block whole.
void chainNeeds(const std::vector<uint8_t>& bytes, uint32_t first, int sizeClass, std::vector<Range>& needs)
{
    const uint32_t size = dataBlockBytes(sizeClass);
    for (uint32_t at = first, n = 0; at != 0 && n < 100000; ++n) {
        needs.push_back({ at, at + size });
        at = wordAt(bytes, at + linkOffset(sizeClass));
    }
}

// 250 files stored with their bytes, each in one of 12 categories, a thumbnail for every third.
const Healthy& healthyVolume()
{
    static const Healthy healthy = [] {
        Healthy h;
        h.path = freshPath("damage-table-healthy.vol");
        const fs::path folder = fs::path(std::getenv("HOME")) / "damage-table";
        fs::remove_all(folder);
        fs::create_directories(folder);
        {
            VolumeStore store(h.path);
            EXPECT_TRUE(store.loaded());
            int created = 0;
            for (int c = 0; c < 12; ++c)
                store.categories()->findOrAdd(("Subject " + std::to_string(c)).c_str(), -1, created);
            for (int id = 0; id < kFiles; ++id) {
                FileFacts facts;
                facts.path = (folder / ("picture " + std::to_string(id) + ".dat")).string();
                facts.contents = contentsOf(id);
                writeFile(facts.path, facts.contents);
                const int fileId = store.files().fileIdForPath(facts.path, VolumeStore::kImportStore);
                EXPECT_GE(fileId, 0);
                ShortList categories;
                categories.add(static_cast<uint16_t>(id % 12));
                store.fileTable()->usedRecord(fileId)->setCategoryList(categories);
                if (id % 3 == 0) {
                    facts.thumbnail = thumbnailOf(id);
                    const uint32_t info[2]
                        = { 0x00200020u, static_cast<uint32_t>(facts.thumbnail.size()) << 8 };
                    EXPECT_TRUE(FileRecordThumbnail(*store.fileTable()->usedRecord(fileId))
                                    .storeThumbnail(store, info, facts.thumbnail.data()));
                }
                h.files.push_back(std::move(facts));
            }
            EXPECT_TRUE(store.close());
        }
        h.bytes = fileBytes(h.path);
        VolumeStore store(h.path);
        using H = VolumeHeader;
        for (FileFacts& facts : h.files) {
            FileRecord* record = store.fileTable()->findByPath(facts.path);
            EXPECT_NE(record, nullptr) << facts.path;
            if (record == nullptr)
                continue;
            // The record, its page's number and map, and the links of the pages up to it.
            const int page = record->id() / RecordPage::kRecords;
            facts.needs.push_back({ H::kFileRecordSlot, H::kFileRecordSlot + 4 });
            for (int p = 0; p <= page; ++p) {
                const uint32_t offset = store.fileTable()->pageAt(p).offset;
                facts.needs.push_back(
                    { offset + RecordPage::kBodyBytes, offset + RecordPage::kBodyBytes + 8 });
            }
            const uint32_t at = store.fileTable()->pageAt(page).offset;
            const uint32_t slot = static_cast<uint32_t>(record->id() % RecordPage::kRecords);
            facts.needs.push_back({ at, at + RecordPage::kRecordsAt });
            const uint32_t recordAt = at + RecordPage::kRecordsAt + slot * FileRecord::kSize;
            facts.needs.push_back({ recordAt, recordAt + FileRecord::kSize });
            // Its path text.
            pageNeeds(*store.textTable(VolumeStore::kPathTexts), record->pathIndex() / 100,
                H::kText1DirectorySlot, facts.needs);
            // Its links, and the data record and blocks the stored data is kept in.
            int index = -1;
            for (std::optional<FileEntry> e = FileRecordLinks(*record).nextLink(store, -1, index); e;
                 e = FileRecordLinks(*record).nextLink(store, index, index))
                pageNeeds(*store.fileEntryTable(), index / 126, H::kEntryDirectorySlot, facts.needs);
            int dataIndex = -1;
            if (std::optional<DataRecord> data = FileRecordLinks(*record).dataRecord(store, dataIndex)) {
                pageNeeds(*store.dataTable(), dataIndex / 84, H::kDataDirectorySlot, facts.needs);
                chainNeeds(h.bytes, data->firstBlock, data->sizeClass(), facts.needs);
            }
            if (record->thumbBlock() != 0)
                chainNeeds(h.bytes, record->thumbBlock(), 1, facts.thumbnailNeeds);
        }
        return h;
    }();
    return healthy;
}

// ---------------------------------------------------------------------------------------------
// The kinds of damage.

struct Damage {
    std::string name;
    // Changes the volume's bytes; returns the stretch it damaged (a cut: from the cut on).
    std::function<Range(std::vector<uint8_t>&)> apply;
    // The open cannot find it: a stored file's own bytes carry no checksum.
    bool unseen = false;
    // The volume is refused at the open (in words), never opened or repaired.
    bool refused = false;
};

Range cut(std::vector<uint8_t>& bytes, size_t keep)
{
    const Range r { static_cast<uint32_t>(keep), static_cast<uint32_t>(bytes.size()) };
    bytes.resize(keep);
    return r;
}

Range zero(std::vector<uint8_t>& bytes, uint32_t from, uint32_t n)
{
    std::fill(bytes.begin() + from, bytes.begin() + from + n, 0);
    return { from, from + n };
}

Range flip(std::vector<uint8_t>& bytes, uint32_t at, int bit)
{
    bytes.at(at) ^= static_cast<uint8_t>(1u << bit);
    return { at, at + 1 };
}

uint32_t headerWord(const std::vector<uint8_t>& bytes, uint32_t slot)
{
    return wordAt(bytes, slot);
}

// The offset of page p of the paged table whose directory slot is given (first directory block).
uint32_t pageOf(const std::vector<uint8_t>& bytes, uint32_t directorySlot, int page)
{
    return wordAt(bytes, headerWord(bytes, directorySlot) + 4u * static_cast<uint32_t>(page));
}

// The offset of block n of the chain whose first block the slot names (links at `linksAt`).
uint32_t chainBlock(const std::vector<uint8_t>& bytes, uint32_t slot, uint32_t linksAt, int n)
{
    uint32_t at = headerWord(bytes, slot);
    for (int i = 0; i < n && at != 0; ++i)
        at = wordAt(bytes, at + linksAt + 4);
    return at;
}

// The first block of the stored data of file n and its class.
std::pair<uint32_t, int> dataOf(const Healthy& h, int n)
{
    VolumeStore store(h.path, VolumeStore::kOpenReadOnly);
    FileRecord* record = store.fileTable()->findByPath(h.files.at(static_cast<size_t>(n)).path);
    int index = -1;
    std::optional<DataRecord> data
        = record ? FileRecordLinks(*record).dataRecord(store, index) : std::nullopt;
    return data ? std::pair { data->firstBlock, data->sizeClass() } : std::pair { 0u, 0 };
}

std::vector<Damage> damageKinds()
{
    using H = VolumeHeader;
    const Healthy& h = healthyVolume();
    const auto size = static_cast<uint32_t>(h.bytes.size());
    std::vector<Damage> kinds;
    // Cut short: a copy or a disk that lost its tail.
    for (uint32_t keep :
        { size - 1, size - 4096, size - size / 20, size - size / 4, size / 2, kNewVolumeSize + 2048 })
        kinds.push_back({ "cut to " + std::to_string(keep) + " bytes",
            [keep](std::vector<uint8_t>& b) { return cut(b, keep); } });

    // Zeros where a disk lost a block: the first (and an inner) block of every chain and table.
    struct Chain {
        const char* name;
        uint32_t slot;
        uint32_t links; // where the block's two link words are
    };
    const Chain chains[] = { { "file-record page", H::kFileRecordSlot, RecordPage::kBodyBytes },
        { "category block", H::kCategorySlot, 16416 }, { "alias block", H::kAliasSlot, 15392 },
        { "50-entry block", H::kFiftyEntrySlot, 1012 }, { "key directory", H::kKeyDirectorySlot, 1000 },
        { "entry directory", H::kEntryDirectorySlot, 2500 },
        { "data directory", H::kDataDirectorySlot, 2500 },
        { "collection directory", H::kCollectionDirectorySlot, 500 },
        { "adjustment directory", H::kAdjustmentDirectorySlot, 500 },
        { "path text directory", H::kText1DirectorySlot, 3000 },
        { "folder text directory", H::kText2DirectorySlot, 3000 },
        { "label text directory", H::kText3DirectorySlot, 3000 },
        { "name text directory", H::kText4DirectorySlot, 3000 },
        { "address text directory", H::kText5DirectorySlot, 3000 } };
    for (const Chain& c : chains) {
        const uint32_t at = chainBlock(h.bytes, c.slot, c.links, 0);
        const uint32_t n = c.links + 8;
        // Nothing promises that aliases exist: a block of them zeroed reads as a new, empty one.
        const bool unseen = c.slot == H::kAliasSlot;
        kinds.push_back({ std::string("zeroed first ") + c.name,
            [at, n](std::vector<uint8_t>& b) { return zero(b, at, n); }, unseen });
    }
    {
        const uint32_t first = chainBlock(h.bytes, H::kFileRecordSlot, RecordPage::kBodyBytes, 0);
        kinds.push_back({ "zeroed first 4 KiB of the file-record chain",
            [first](std::vector<uint8_t>& b) { return zero(b, first, 4096); } });
        const uint32_t inner = chainBlock(h.bytes, H::kFileRecordSlot, RecordPage::kBodyBytes, 1);
        kinds.push_back({ "zeroed inner file-record page",
            [inner](std::vector<uint8_t>& b) { return zero(b, inner, RecordPage::kBodyBytes + 8); } });
    }
    struct Table {
        const char* name;
        uint32_t directorySlot;
    };
    const Table tables[] = { { "key", H::kKeyDirectorySlot }, { "entry", H::kEntryDirectorySlot },
        { "data", H::kDataDirectorySlot }, { "collection", H::kCollectionDirectorySlot },
        { "adjustment", H::kAdjustmentDirectorySlot }, { "path text", H::kText1DirectorySlot },
        { "folder text", H::kText2DirectorySlot } };
    for (const Table& t : tables) {
        for (int page : { 0, 1 }) {
            const uint32_t at = pageOf(h.bytes, t.directorySlot, page);
            if (at == 0)
                continue;
            kinds.push_back({ std::string("zeroed ") + (page == 0 ? "first " : "inner ") + t.name + " page",
                [at](std::vector<uint8_t>& b) { return zero(b, at, kPageBytes); } });
        }
    }

    // Bits flipped in the header.
    kinds.push_back(
        { "header: a byte of the password field", [](std::vector<uint8_t>& b) { return flip(b, 50, 2); } });
    kinds.push_back(
        { "header: key slot 3's record index", [](std::vector<uint8_t>& b) { return flip(b, 92 + 12, 1); } });
    kinds.push_back(
        { "header: free list of class 2", [](std::vector<uint8_t>& b) { return flip(b, 412 + 4 + 2, 3); } });
    kinds.push_back({ "header: free list of class 1, high bit",
        [](std::vector<uint8_t>& b) { return flip(b, 412 + 3, 6); } });
    kinds.push_back({ "header: first block of the data directory",
        [](std::vector<uint8_t>& b) { return flip(b, H::kDataDirectorySlot + 1, 4); } });
    kinds.push_back({ "header: first block of the file records",
        [](std::vector<uint8_t>& b) { return flip(b, H::kFileRecordSlot, 3); } });
    kinds.push_back({ "header: first block of the category chain",
        [](std::vector<uint8_t>& b) { return flip(b, H::kCategorySlot + 2, 5); } });
    kinds.push_back(
        { "header: version 3.0", [](std::vector<uint8_t>& b) { return flip(b, 0, 1); }, false, true });
    kinds.push_back(
        { "header: version 1.4", [](std::vector<uint8_t>& b) { return flip(b, 4, 2); }, false, true });

    // Bits flipped in the tables.
    const uint32_t records = chainBlock(h.bytes, H::kFileRecordSlot, RecordPage::kBodyBytes, 0);
    auto recordField = [records](int slot, uint32_t field) {
        return records + RecordPage::kRecordsAt + static_cast<uint32_t>(slot) * FileRecord::kSize + field;
    };
    kinds.push_back(
        { "record 5: its id", [=](std::vector<uint8_t>& b) { return flip(b, recordField(5, 0), 4); } });
    kinds.push_back({ "record 7: its link head",
        [=](std::vector<uint8_t>& b) { return flip(b, recordField(7, 116 + 1), 3); } });
    kinds.push_back({ "record 9: its path index",
        [=](std::vector<uint8_t>& b) { return flip(b, recordField(9, 112 + 1), 2); } });
    kinds.push_back({ "record 12: its thumbnail block",
        [=](std::vector<uint8_t>& b) { return flip(b, recordField(12, 128 + 3), 6); } });
    kinds.push_back({ "file-record page: its used map",
        [=](std::vector<uint8_t>& b) { return flip(b, records + 4, 3); } });
    kinds.push_back({ "file-record page: its forward link",
        [=](std::vector<uint8_t>& b) { return flip(b, records + RecordPage::kBodyBytes + 4 + 2, 1); } });
    const uint32_t entries = pageOf(h.bytes, H::kEntryDirectorySlot, 0);
    kinds.push_back({ "entry 20: its next",
        [=](std::vector<uint8_t>& b) { return flip(b, entries + 20 + 20 * 16 + 4 + 1, 0); } });
    kinds.push_back(
        { "entry page: its used map", [=](std::vector<uint8_t>& b) { return flip(b, entries + 4, 5); } });
    const uint32_t data = pageOf(h.bytes, H::kDataDirectorySlot, 0);
    kinds.push_back({ "data record 11: its first block",
        [=](std::vector<uint8_t>& b) { return flip(b, data + 16 + 11 * 24 + 2, 2); } });
    kinds.push_back({ "data record 13: its size",
        [=](std::vector<uint8_t>& b) { return flip(b, data + 16 + 13 * 24 + 8 + 1, 5); } });
    const uint32_t dataDirectory = headerWord(h.bytes, H::kDataDirectorySlot);
    kinds.push_back({ "data directory: entry 1",
        [=](std::vector<uint8_t>& b) { return flip(b, dataDirectory + 4 + 1, 4); } });
    const uint32_t paths = pageOf(h.bytes, H::kText1DirectorySlot, 0);
    kinds.push_back({ "path text page: a text's offset",
        [=](std::vector<uint8_t>& b) { return flip(b, paths + 4 + 2 * 3 + 1, 2); } });

    // Bits flipped in the data blocks.
    const auto [block, sizeClass] = dataOf(h, 40);
    kinds.push_back({ "stored file 40: a byte of its data",
        [=](std::vector<uint8_t>& b) { return flip(b, block + 100, 0); }, true });
    kinds.push_back({ "stored file 40: its first block's forward link",
        [=](std::vector<uint8_t>& b) { return flip(b, block + linkOffset(sizeClass) + 1, 7); } });
    kinds.push_back({ "stored file 40: its first block's back link",
        [=](std::vector<uint8_t>& b) { return flip(b, block + linkOffset(sizeClass) - 4 + 2, 3); } });
    return kinds;
}

// What became of one kind of damage.
struct Outcome {
    bool found = false; // at the open
    bool foundOnReading = false; // when every file was read afterwards
    bool repaired = false;
    bool whole = false; // the reopen found no damage
    int wholeFiles = 0; // files the damage did not touch
    int keptWholeFiles = 0; // of those, kept with their own bytes after the repair
    std::string problem; // what broke a promise
};

Outcome run(const Healthy& h, const Damage& damage)
{
    Outcome out;
    std::vector<uint8_t> bytes = h.bytes;
    const Range hit = damage.apply(bytes);
    const std::string path = freshPath("damage-table.vol");
    writeFile(path, bytes);
    fs::remove(VolumeJournal::pathFor(path));
    std::vector<const FileFacts*> whole;
    for (const FileFacts& f : h.files)
        if (std::none_of(f.needs.begin(), f.needs.end(), [&](const Range& r) { return r.meets(hit); }))
            whole.push_back(&f);
    out.wholeFiles = static_cast<int>(whole.size());
    {
        VolumeStore store(path, VolumeStore::kOpenExisting);
        if (store.isOpen() && !store.loaded() && store.password().HasPassword()) {
            out.problem = "a password is asked for";
            return out;
        }
        if (!store.isOpen() || !store.loaded()) {
            out.found = true;
            if (!damage.refused)
                out.problem = "not opened: " + store.sentences().openProblem();
            return out;
        }
        if (damage.refused)
            out.problem = "opened";
        out.found = store.damaged();
        if (!out.found) {
            // As a user who looks at every file does.
            store.fileTable()->forEachRecord([&](FileRecord& record) {
                (void)record.name(store);
                (void)record.storedPath(store);
                // Its properties: every link is looked at.
                int link = -1;
                for (std::optional<FileEntry> e = FileRecordLinks(record).nextLink(store, -1, link); e;
                     e = FileRecordLinks(record).nextLink(store, link, link)) { }
                (void)storedBytes(store, record);
                (void)thumbnailBytes(store, record);
                return true;
            });
            out.foundOnReading = store.damaged();
        }
        if (!out.found && !out.foundOnReading) {
            if (!damage.unseen && out.problem.empty())
                out.problem = "not found";
            return out;
        }
        out.repaired = store.repairs().repair();
        if (!out.repaired)
            out.problem = "the repair failed";
        store.close();
    }
    VolumeStore store(path, VolumeStore::kOpenExisting);
    if (!store.loaded()) {
        out.problem = "the repaired volume does not open: " + store.sentences().openProblem();
        return out;
    }
    out.whole = !store.damaged();
    if (!out.whole)
        out.problem = "the repaired volume is still damaged: " + store.damage();
    for (const FileFacts& f : h.files) {
        FileRecord* record = store.fileTable()->findByPath(f.path);
        const bool needed = std::find(whole.begin(), whole.end(), &f) != whole.end();
        if (record == nullptr)
            continue;
        const std::vector<uint8_t> kept = storedBytes(store, *record);
        if (needed && kept == f.contents)
            ++out.keptWholeFiles;
        if (!kept.empty() && kept != f.contents && out.problem.empty())
            out.problem = f.path + " shows bytes that are not its own";
        const std::vector<uint8_t> thumbnail = thumbnailBytes(store, *record);
        if (!thumbnail.empty() && thumbnail != f.thumbnail && out.problem.empty())
            out.problem = f.path + " shows a thumbnail that is not its own";
    }
    if (out.keptWholeFiles < out.wholeFiles && out.problem.empty())
        out.problem = "kept " + std::to_string(out.keptWholeFiles) + " of the "
            + std::to_string(out.wholeFiles) + " files the damage did not touch";
    return out;
}

TEST(VolumeDamageTableTest, EveryKindOfDamageIsFoundAtTheOpenAndRepairedIntoAWholeVolumeKeepingEveryWholeFile)
{
    const Healthy& h = healthyVolume();
    ASSERT_EQ(h.files.size(), static_cast<size_t>(kFiles));
    int kinds = 0, found = 0, foundOnReading = 0, opened = 0, repairedWhole = 0;
    for (const Damage& damage : damageKinds()) {
        SCOPED_TRACE(damage.name);
        const Outcome out = run(h, damage);
        ++kinds;
        found += out.found ? 1 : 0;
        foundOnReading += out.foundOnReading ? 1 : 0;
        if (!damage.refused && !damage.unseen) {
            ++opened;
            repairedWhole += out.repaired && out.whole && out.problem.empty() ? 1 : 0;
        }
        std::printf("%-52s found %-7s repaired %-3s whole %-3s kept %3d of %3d whole files %s\n",
            damage.name.c_str(),
            out.found                ? "open"
                : out.foundOnReading ? "reading"
                                     : "no",
            out.repaired ? "yes" : "no", out.whole ? "yes" : "no", out.keptWholeFiles, out.wholeFiles,
            out.problem.c_str());
        EXPECT_TRUE(out.problem.empty()) << out.problem;
    }
    std::printf("damage kinds: %d; found at the open: %d; found only when the files were read: %d; of the %d "
                "that open and can be found, repaired whole (every whole file kept): %d\n",
        kinds, found, foundOnReading, opened, repairedWhole);
}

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

} // namespace
} // namespace quarn
