// Damage of every kind a volume file meets (a copy or a disk that lost its tail, a page of zeros
// or of noise where a disk lost a sector, a bit flipped anywhere), held against what the store
// promises: the open finds it (or reading the files does), a damage the open does not find has
// lost no file and no category, a repair ends in a volume the next open finds whole, and
//   - every file whose record, path, links, data record and data blocks were untouched is kept
//     with its own stored bytes;
//   - every file a read-only open of the damaged volume reads whole (from the volume, or from its
//     original on disk where the volume's copy cannot be read) is kept and reads the same bytes;
//   - every file whose stored data (its data record, the link that names it and its blocks) was
//     untouched keeps those bytes, under its own name or, where its record was lost, a made-up
//     one;
//   - no file ever shows bytes that are not its own.
// One table, one row per kind of damage, run over volumes of several layouts (path lengths, file
// counts, page fill, originals left on disk or gone as after an import by move, files filed in
// categories or in none): where a damage lands moves with the layout, so no row passes by where
// its damage happens to fall. Two damages at once (a table's and the header's, a lost tail and
// the header's) are rows of their own.
//
// What a file depends on is taken from the healthy volume through the store itself (the pages,
// directory entries, links and blocks that lead to its record and its data): a damage that
// touches none of them leaves the file whole.
#include "catalogue/file_item.h"
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/tests/catalogue_test_files.h"
#include "catalogue/volume.h"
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

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace quarn {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// How a volume of the table is laid out: how many files, and how long their paths are (which
// sets how many paths a text page holds, and so where every later page and block lands).
struct Layout {
    const char* name;
    int files;
    size_t folderChars; // the length of the files' folder's own name
    const char* stem; // the files are "<n> <stem>.dat"
    bool moved = false; // imported by move: the originals are gone from disk
    bool filed = true; // each file in one of the user's categories (else in none)
};

const Layout kLayouts[] = {
    { "TwoHundredFiftyShortPaths", 250, 1, "pic" },
    { "TwoHundredFiftyLongPaths", 250, 150, "holiday photograph from the long summer" },
    { "OneHundredThirtyMediumPaths", 130, 40, "photo of the day" },
    { "TenPhotos", 10, 8, "photo" },
    // The same volumes imported by move: only the volume keeps the files' bytes.
    { "TwoHundredFiftyShortPathsMoved", 250, 1, "pic", true },
    { "TwoHundredFiftyLongPathsMoved", 250, 150, "holiday photograph from the long summer", true },
    { "OneHundredThirtyMediumPathsMoved", 130, 40, "photo of the day", true },
    { "TenPhotosMoved", 10, 8, "photo", true },
    // Files in no category: only the category blocks tell that the user's categories are there.
    { "TenPhotosUnfiled", 10, 8, "photo", false, false },
};

// A stretch of the file: [from, to).
struct Range {
    uint32_t from = 0;
    uint32_t to = 0;
    bool meets(const Range& other) const { return from < other.to && other.from < to; }
};

// What a damage changed: one stretch, or one for each damage of several at once.
struct Hit {
    std::vector<Range> ranges;
    Hit(Range r)
        : ranges { r }
    { }
    Hit(std::vector<Range> rs)
        : ranges(std::move(rs))
    { }
    bool meets(const Range& r) const
    {
        return std::any_of(ranges.begin(), ranges.end(), [&](const Range& h) { return h.meets(r); });
    }
};

struct FileFacts {
    std::string path;
    std::string title;
    Bytes contents;
    Bytes thumbnail;
    std::vector<Range> needs; // the record, its path, links, data record and data blocks
    std::vector<Range> dataNeeds; // its stored-data link, data record and data blocks
};

struct Healthy {
    std::string path;
    Bytes bytes;
    std::vector<FileFacts> files;
    std::set<std::string> categories; // every category, by the names from its top down
};

// Every category of a table in use, by the names from its top down ("Subject 3", "A/B").
std::set<std::string> categoryPaths(CategoryTable& table)
{
    std::set<std::string> paths;
    for (int id = 0; id < table.slotCount(); ++id) {
        const CategoryRecord* r = table.get(id);
        if (r == nullptr)
            continue;
        std::string path = r->name;
        for (int up = r->parent, steps = 0; up >= 0 && steps < 64; ++steps) {
            const CategoryRecord* parent = table.get(up);
            if (parent == nullptr)
                break;
            path = std::string(parent->name) + "/" + path;
            up = parent->parent;
        }
        paths.insert(path);
    }
    return paths;
}

Bytes contentsOf(int id)
{
    std::mt19937 random(static_cast<uint32_t>(id) * 7919u + 3u);
    Bytes bytes(static_cast<size_t>(random() % 9000) + 1);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

Bytes thumbnailOf(int id)
{
    Bytes bytes(2500);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(id * 29 + i * 7);
    return bytes;
}

// The bytes kept in the volume for a file (its stored data), empty when none can be read.
Bytes storedBytes(VolumeStore& store, FileRecord& record)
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

Bytes thumbnailBytes(VolumeStore& store, FileRecord& record)
{
    uint32_t info[2] = { 0, 0 };
    FileRecordThumbnail(record).readThumbnail(store, info, nullptr, 0, nullptr);
    Bytes bytes(info[1] >> 8);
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
void chainNeeds(const Bytes& bytes, uint32_t first, int sizeClass, std::vector<Range>& needs)
{
    const uint32_t size = dataBlockBytes(sizeClass);
    for (uint32_t at = first, n = 0; at != 0 && n < 100000; ++n) {
        needs.push_back({ at, at + size });
        at = wordAt(bytes, at + linkOffset(sizeClass));
    }
}

// The files of a layout stored with their bytes (their originals left where they were), each in
// one of 12 categories, a thumbnail for every third.
Healthy makeHealthy(const Layout& layout)
{
    Healthy h;
    const fs::path folder
        = fs::path(std::getenv("HOME")) / "damage-table" / layout.name / std::string(layout.folderChars, 'f');
    fs::remove_all(folder);
    fs::create_directories(folder);
    h.path = (folder.parent_path() / "healthy.vol").string();
    fs::remove(h.path);
    {
        VolumeStore store(h.path);
        RecursiveLockGuard hold(store.lock());
        EXPECT_TRUE(store.loaded());
        int created = 0;
        for (int c = 0; c < 12; ++c)
            store.categories()->findOrAdd(("Subject " + std::to_string(c)).c_str(), -1, created);
        // The user's categories that hold no file, one below another.
        const int family = store.categories()->findOrAdd("Family", -1, created);
        store.categories()->findOrAdd("Birthdays", family, created);
        for (int id = 0; id < layout.files; ++id) {
            FileFacts facts;
            const std::string name = std::to_string(id) + " " + layout.stem;
            facts.path = (folder / (name + ".dat")).string();
            facts.title = name.substr(0, FileRecord::kTitleChars);
            facts.contents = contentsOf(id);
            writeFile(facts.path, facts.contents);
            const int fileId = store.files().fileIdForPath(facts.path, VolumeStore::kImportStore);
            EXPECT_GE(fileId, 0);
            if (layout.filed) {
                ShortList categories;
                categories.add(static_cast<uint16_t>(id % 12));
                store.fileTable()->usedRecord(fileId)->setCategoryList(categories);
            }
            if (id % 3 == 0) {
                facts.thumbnail = thumbnailOf(id);
                const uint32_t info[2] = { 0x00200020u, static_cast<uint32_t>(facts.thumbnail.size()) << 8 };
                EXPECT_TRUE(FileRecordThumbnail(*store.fileTable()->usedRecord(fileId))
                                .storeThumbnail(store, info, facts.thumbnail.data()));
            }
            h.files.push_back(std::move(facts));
        }
        EXPECT_TRUE(store.close());
    }
    h.bytes = fileBytes(h.path);
    VolumeStore store(h.path, VolumeStore::kOpenReadOnly);
    RecursiveLockGuard hold(store.lock());
    h.categories = categoryPaths(*store.categories());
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
            facts.needs.push_back({ offset + RecordPage::kBodyBytes, offset + RecordPage::kBodyBytes + 8 });
        }
        const uint32_t at = store.fileTable()->pageAt(page).offset;
        const uint32_t slot = static_cast<uint32_t>(record->id() % RecordPage::kRecords);
        facts.needs.push_back({ at, at + RecordPage::kRecordsAt });
        const uint32_t recordAt = at + RecordPage::kRecordsAt + slot * FileRecord::kSize;
        facts.needs.push_back({ recordAt, recordAt + FileRecord::kSize });
        // Its path text.
        pageNeeds(*store.textTable(VolumeStore::kPathTexts), record->pathIndex() / TextPage::kTexts,
            H::kText1DirectorySlot, facts.needs);
        // Its links, and the data record and blocks the stored data is kept in.
        int index = -1;
        for (std::optional<FileEntry> e = FileRecordLinks(*record).nextLink(store, -1, index); e;
             e = FileRecordLinks(*record).nextLink(store, index, index))
            pageNeeds(*store.fileEntryTable(), index / static_cast<int>(kEntryPageLayout.slots),
                H::kEntryDirectorySlot, e->type() == kEntryStoredData ? facts.dataNeeds : facts.needs);
        int dataIndex = -1;
        if (std::optional<DataRecord> data = FileRecordLinks(*record).dataRecord(store, dataIndex)) {
            pageNeeds(*store.dataTable(), dataIndex / static_cast<int>(kDataPageLayout.slots),
                H::kDataDirectorySlot, facts.dataNeeds);
            chainNeeds(h.bytes, data->firstBlock, data->sizeClass(), facts.dataNeeds);
        }
        facts.needs.insert(facts.needs.end(), facts.dataNeeds.begin(), facts.dataNeeds.end());
    }
    if (layout.moved)
        fs::remove_all(folder);
    return h;
}

const Healthy& healthyVolume(const Layout& layout)
{
    static std::map<std::string, Healthy> made;
    auto it = made.find(layout.name);
    if (it == made.end())
        it = made.emplace(layout.name, makeHealthy(layout)).first;
    return it->second;
}

// ---------------------------------------------------------------------------------------------
// The kinds of damage.

struct Damage {
    std::string name;
    // Changes the volume's bytes; returns the stretches it damaged (a cut: from the cut on).
    std::function<Hit(Bytes&)> apply;
    // The open cannot find it: a stored file's own bytes carry no checksum, and a block of
    // aliases that lost its contents reads as an empty one.
    bool unseen = false;
    // The volume is refused at the open (in words), never opened or repaired.
    bool refused = false;
    // A file (by its number) the repair keeps with its own stored bytes though the damage hit
    // what it depends on: what is left of the volume still tells them. -1: none.
    int keeps = -1;
    // It changes bytes inside stored files' data, which no check can find (the format keeps no
    // check of a file's bytes): a file whose data blocks it hit may keep the bytes it holds now.
    bool insideData = false;
};

Range cut(Bytes& bytes, size_t keep)
{
    const Range r { static_cast<uint32_t>(keep), static_cast<uint32_t>(bytes.size()) };
    bytes.resize(keep);
    return r;
}

Range zero(Bytes& bytes, uint32_t from, uint32_t n)
{
    std::fill(bytes.begin() + from, bytes.begin() + from + n, 0);
    return { from, from + n };
}

// Noise where a disk lost a sector: bytes drawn from a seed of the place.
Range noise(Bytes& bytes, uint32_t from, uint32_t n)
{
    std::mt19937 random(from * 31u + n);
    for (uint32_t i = 0; i < n; ++i)
        bytes.at(from + i) = static_cast<uint8_t>(random());
    return { from, from + n };
}

Range flip(Bytes& bytes, uint32_t at, int bit)
{
    bytes.at(at) ^= static_cast<uint8_t>(1u << bit);
    return { at, at + 1 };
}

Range setWord(Bytes& bytes, uint32_t at, uint32_t value)
{
    for (uint32_t b = 0; b < 4; ++b)
        bytes.at(at + b) = static_cast<uint8_t>(value >> (8 * b));
    return { at, at + 4 };
}

uint32_t headerWord(const Bytes& bytes, uint32_t slot)
{
    return wordAt(bytes, slot);
}

// The offset of page p of the paged table whose directory slot is given (first directory block).
uint32_t pageOf(const Bytes& bytes, uint32_t directorySlot, int page)
{
    return wordAt(bytes, headerWord(bytes, directorySlot) + 4u * static_cast<uint32_t>(page));
}

// The offset of block n of the chain whose first block the slot names (links at `linksAt`).
uint32_t chainBlock(const Bytes& bytes, uint32_t slot, uint32_t linksAt, int n)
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
    RecursiveLockGuard hold(store.lock());
    FileRecord* record = store.fileTable()->findByPath(h.files.at(static_cast<size_t>(n)).path);
    int index = -1;
    std::optional<DataRecord> data
        = record ? FileRecordLinks(*record).dataRecord(store, index) : std::nullopt;
    return data ? std::pair { data->firstBlock, data->sizeClass() } : std::pair { 0u, 0 };
}

// The blocks of file n's stored data in their chain's order, its class, and where its data
// record lies in the file.
struct StoredChain {
    std::vector<uint32_t> blocks;
    int sizeClass = 0;
    uint32_t recordAt = 0;
};

StoredChain chainOf(const Healthy& h, int n)
{
    StoredChain chain;
    VolumeStore store(h.path, VolumeStore::kOpenReadOnly);
    RecursiveLockGuard hold(store.lock());
    FileRecord* record = store.fileTable()->findByPath(h.files.at(static_cast<size_t>(n)).path);
    int index = -1;
    std::optional<DataRecord> data
        = record ? FileRecordLinks(*record).dataRecord(store, index) : std::nullopt;
    if (!data || data->size == 0)
        return chain;
    chain.sizeClass = data->sizeClass();
    const uint32_t count = (data->size - 1) / dataSize(chain.sizeClass) + 1;
    for (uint32_t at = data->firstBlock; at != 0 && chain.blocks.size() < count;
         at = wordAt(h.bytes, at + linkOffset(chain.sizeClass)))
        chain.blocks.push_back(at);
    const int perPage = static_cast<int>(kDataPageLayout.slots);
    chain.recordAt = pageOf(h.bytes, VolumeHeader::kDataDirectorySlot, index / perPage)
        + kDataPageLayout.recordsAt + static_cast<uint32_t>(index % perPage) * DataRecord::kSize;
    return chain;
}

// The number of a file whose stored data takes at least `blocks` blocks, from `from` on (-1: none).
int fileOfBlocks(const Healthy& h, size_t blocks, int from)
{
    for (int n = from; n < static_cast<int>(h.files.size()); ++n)
        if (chainOf(h, n).blocks.size() >= blocks)
            return n;
    return -1;
}

// The first block of file n's stored thumbnail (0 when it has none).
uint32_t thumbnailOf(const Healthy& h, int n)
{
    VolumeStore store(h.path, VolumeStore::kOpenReadOnly);
    RecursiveLockGuard hold(store.lock());
    FileRecord* record = store.fileTable()->findByPath(h.files.at(static_cast<size_t>(n)).path);
    return record ? record->thumbBlock() : 0;
}

// A free list bent to `into`: the list of class c starts there (`link` false), or starts at a
// block appended at the end of the file whose link leads there (`link` true).
Hit bendFreeList(Bytes& bytes, int c, uint32_t into, bool link)
{
    const uint32_t head = 412 + 4 * static_cast<uint32_t>(c - 1);
    if (!link)
        return setWord(bytes, head, into);
    const auto end = static_cast<uint32_t>(bytes.size());
    bytes.resize(end + dataBlockBytes(c), 0);
    setWord(bytes, end + linkOffset(c), into);
    return std::vector<Range> { setWord(bytes, head, end), { end, end + dataBlockBytes(c) } };
}

// Two damages at once: `first` applied, then `then`.
Damage both(const Damage& first, const Damage& then)
{
    return { first.name + " + " + then.name,
        [a = first.apply, b = then.apply](Bytes& bytes) {
            Hit hit = a(bytes);
            const Hit more = b(bytes);
            hit.ranges.insert(hit.ranges.end(), more.ranges.begin(), more.ranges.end());
            return hit;
        },
        false, false, -1, first.insideData || then.insideData };
}

// The number of the file whose record has the id, or whose own stored data is the data record
// at the index; -1 when none.
int fileWith(const Healthy& h, int recordId, int dataIndex)
{
    VolumeStore store(h.path, VolumeStore::kOpenReadOnly);
    RecursiveLockGuard hold(store.lock());
    for (size_t n = 0; n < h.files.size(); ++n) {
        FileRecord* record = store.fileTable()->findByPath(h.files[n].path);
        int index = -1;
        if (record != nullptr
            && (record->id() == recordId
                || (FileRecordLinks(*record).dataRecord(store, index) && index == dataIndex)))
            return static_cast<int>(n);
    }
    return -1;
}

std::vector<Damage> damageKinds(const Healthy& h)
{
    using H = VolumeHeader;
    const auto size = static_cast<uint32_t>(h.bytes.size());
    const int files = static_cast<int>(h.files.size());
    std::vector<Damage> kinds;
    // Cut short: a copy or a disk that lost its tail.
    for (uint32_t keep :
        { size - 1, size - 4096, size - size / 20, size - size / 4, size / 2, kNewVolumeSize + 2048 })
        if (keep > kNewVolumeSize)
            kinds.push_back(
                { "cut to " + std::to_string(keep) + " bytes", [keep](Bytes& b) { return cut(b, keep); } });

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
        kinds.push_back(
            { std::string("zeroed first ") + c.name, [at, n](Bytes& b) { return zero(b, at, n); }, unseen });
    }
    const uint32_t records = chainBlock(h.bytes, H::kFileRecordSlot, RecordPage::kBodyBytes, 0);
    kinds.push_back({ "zeroed first 4 KiB of the file-record chain",
        [records](Bytes& b) { return zero(b, records, 4096); } });
    // A lost 2 KiB sector across the start of the first file-record page: its number, its used map
    // and the first records go, the files' data and links stay.
    kinds.push_back({ "zeroed 2 KiB across the start of the first file-record page",
        [records](Bytes& b) { return zero(b, records - 104, 2048); } });
    if (const uint32_t inner = chainBlock(h.bytes, H::kFileRecordSlot, RecordPage::kBodyBytes, 1);
        inner != 0) {
        kinds.push_back({ "zeroed inner file-record page",
            [inner](Bytes& b) { return zero(b, inner, RecordPage::kBodyBytes + 8); } });
        // Cut at the stored data of a file halfway through the records of the later pages (which
        // are written at the end, so they go too): the files before it are made again from their
        // data, and the pages the repair adds for them at the new end lie where its data was.
        const int halfway = RecordPage::kRecords + (files - RecordPage::kRecords) / 2;
        if (const uint32_t keep = dataOf(h, halfway).first; keep != 0 && keep < inner)
            kinds.push_back({ "cut at the stored data of file " + std::to_string(halfway),
                [keep](Bytes& b) { return cut(b, keep); } });
    }
    // Noise over a stretch of the file records: over the page's count and map, over the records
    // of the first files, and over records further in.
    for (uint32_t from : { 0u, RecordPage::kRecordsAt + 2 * FileRecord::kSize + 40, 6000u })
        kinds.push_back({ "256 random bytes in the first file-record page at " + std::to_string(from),
            [records, from](Bytes& b) { return noise(b, records + from, 256); } });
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
            const std::string which = std::string(page == 0 ? "first " : "inner ") + t.name + " page";
            kinds.push_back({ "zeroed " + which, [at](Bytes& b) { return zero(b, at, kPageBytes); } });
            kinds.push_back({ "random " + which, [at](Bytes& b) { return noise(b, at, kPageBytes); } });
        }
    }

    // Bits flipped in the header.
    kinds.push_back({ "header: a byte of the password field", [](Bytes& b) { return flip(b, 50, 2); } });
    kinds.push_back({ "header: key slot 3's record index", [](Bytes& b) { return flip(b, 92 + 12, 1); } });
    kinds.push_back({ "header: free list of class 2", [](Bytes& b) { return flip(b, 412 + 4 + 2, 3); } });
    kinds.push_back(
        { "header: free list of class 1, high bit", [](Bytes& b) { return flip(b, 412 + 3, 6); } });
    kinds.push_back({ "header: first block of the data directory",
        [](Bytes& b) { return flip(b, H::kDataDirectorySlot + 1, 4); } });
    kinds.push_back({ "header: first block of the file records",
        [](Bytes& b) { return flip(b, H::kFileRecordSlot, 3); } });
    kinds.push_back({ "header: first block of the category chain",
        [](Bytes& b) { return flip(b, H::kCategorySlot + 2, 5); } });
    kinds.push_back({ "header: version 3.0", [](Bytes& b) { return flip(b, 0, 1); }, false, true });
    kinds.push_back({ "header: version 1.4", [](Bytes& b) { return flip(b, 4, 2); }, false, true });

    // Bits flipped in the tables (records of the first page, as many as the layout has).
    auto recordField = [records](int slot, uint32_t field) {
        return records + RecordPage::kRecordsAt + static_cast<uint32_t>(slot) * FileRecord::kSize + field;
    };
    auto some = [files](int n) { return std::min(n, files - 1); };
    const int r5 = some(5), r7 = some(7), r9 = some(9), r12 = some(12);
    kinds.push_back({ "record " + std::to_string(r5) + ": its id",
        [=](Bytes& b) { return flip(b, recordField(r5, 0), 4); } });
    kinds.push_back({ "record " + std::to_string(r7) + ": its link head",
        [=](Bytes& b) { return flip(b, recordField(r7, 116 + 1), 3); } });
    for (int bit : { 0, 2, 5 })
        kinds.push_back({ "record " + std::to_string(r9) + ": its path index, bit " + std::to_string(8 + bit),
            [=](Bytes& b) { return flip(b, recordField(r9, 112 + 1), bit); } });
    const int other = files > 1 ? (r9 + 1) % files : r9;
    const uint32_t otherPath = wordAt(h.bytes, recordField(other, 112));
    kinds.push_back({ "record " + std::to_string(r9) + ": its path index bent to another's path",
        [=](Bytes& b) { return setWord(b, recordField(r9, 112), otherPath); } });
    kinds.push_back({ "record " + std::to_string(r12) + ": its thumbnail block",
        [=](Bytes& b) { return flip(b, recordField(r12, 128 + 3), 6); } });
    kinds.push_back({ "file-record page: its used map", [=](Bytes& b) { return flip(b, records + 4, 3); } });
    kinds.push_back({ "file-record page: its forward link",
        [=](Bytes& b) { return flip(b, records + RecordPage::kBodyBytes + 4 + 2, 1); } });
    const uint32_t entries = pageOf(h.bytes, H::kEntryDirectorySlot, 0);
    const uint32_t e20 = static_cast<uint32_t>(some(20));
    kinds.push_back({ "entry " + std::to_string(e20) + ": its next",
        [=](Bytes& b) { return flip(b, entries + 20 + e20 * 16 + 4 + 1, 0); } });
    kinds.push_back({ "entry page: its used map", [=](Bytes& b) { return flip(b, entries + 4, 5); } });
    const uint32_t data = pageOf(h.bytes, H::kDataDirectorySlot, 0);
    const uint32_t d11 = static_cast<uint32_t>(some(11)), d13 = static_cast<uint32_t>(some(13));
    kinds.push_back({ "data record " + std::to_string(d11) + ": its first block",
        [=](Bytes& b) { return flip(b, data + 16 + d11 * 24 + 2, 2); } });
    kinds.push_back({ "data record " + std::to_string(d13) + ": its size",
        [=](Bytes& b) { return flip(b, data + 16 + d13 * 24 + 8 + 1, 5); } });
    // A low bit of a stored length, in the data record or in the file's record: the chain keeps
    // its number of blocks, the file would read a few bytes off. The open holds the two against
    // each other; the repair gives both the length the chain's last block shows.
    const int ownerOfD13 = fileWith(h, -1, static_cast<int>(d13));
    for (int bit : { 0, 1, 3 })
        kinds.push_back({ "data record " + std::to_string(d13) + ": its size, bit " + std::to_string(bit),
            [=](Bytes& b) { return flip(b, data + 16 + d13 * 24 + 8, bit); }, false, false, ownerOfD13 });
    for (int bit : { 0, 2 })
        kinds.push_back({ "record " + std::to_string(r7) + ": its size, bit " + std::to_string(bit),
            [=](Bytes& b) { return flip(b, recordField(r7, 28), bit); }, false, false, fileWith(h, r7, -1) });
    const uint32_t dataDirectory = headerWord(h.bytes, H::kDataDirectorySlot);
    for (int entry : { 0, 1 })
        for (int bit : { 4, 6 })
            kinds.push_back(
                { "data directory: entry " + std::to_string(entry) + ", bit " + std::to_string(8 + bit),
                    [=](Bytes& b) {
                        return flip(b, dataDirectory + 4 * static_cast<uint32_t>(entry) + 1, bit);
                    } });
    const uint32_t pathDirectory = headerWord(h.bytes, H::kText1DirectorySlot);
    kinds.push_back({ "path text directory: entry 1, bit 12",
        [=](Bytes& b) { return flip(b, pathDirectory + 4 + 1, 4); } });
    const uint32_t paths = pageOf(h.bytes, H::kText1DirectorySlot, 0);
    kinds.push_back(
        { "path text page: a text's offset", [=](Bytes& b) { return flip(b, paths + 4 + 2 * 3 + 1, 2); } });
    kinds.push_back({ "path text page: its free count", [=](Bytes& b) { return flip(b, paths, 3); } });
    kinds.push_back({ "path text page: its text count", [=](Bytes& b) { return flip(b, paths + 2, 1); } });
    const auto firstPathEnd = TextPage::kHeapAt + static_cast<uint32_t>(h.files.front().path.size());
    kinds.push_back({ "path text page: the first text's terminator",
        [=](Bytes& b) { return flip(b, paths + firstPathEnd, 0); } });

    // Bits flipped in the data blocks.
    const auto storedData = dataOf(h, files * 4 / 10);
    const uint32_t block = storedData.first;
    const int sizeClass = storedData.second;
    const std::string stored = "stored file " + std::to_string(files * 4 / 10);
    kinds.push_back(
        { stored + ": a byte of its data", [=](Bytes& b) { return flip(b, block + 100, 0); }, true });
    kinds.push_back({ stored + ": its first block's forward link",
        [=](Bytes& b) { return flip(b, block + linkOffset(sizeClass) + 1, 7); } });
    // Free lists bent where the next add would write over what is kept: their head, or the link
    // of their first block, leads into a table's block or a stored file's.
    const struct {
        const char* what;
        uint32_t at;
    } kept[] = {
        { "the first file-record page", records + 3000 },
        { "the first category block", headerWord(h.bytes, H::kCategorySlot) + 100 },
        { "the first path text page", paths + 8 },
        { "the data directory", dataDirectory },
        { "stored file's first block", block + 16 },
        { "file 0's thumbnail", thumbnailOf(h, 0) },
    };
    for (const auto& k : kept) {
        const uint32_t into = k.at;
        kinds.push_back({ std::string("free list of class 2 bent into ") + k.what,
            [into](Bytes& b) { return bendFreeList(b, 2, into, false); } });
        kinds.push_back({ std::string("free list of class 1 linking into ") + k.what,
            [into](Bytes& b) { return bendFreeList(b, 1, into, true); } });
    }
    kinds.push_back({ stored + ": its first block's back link",
        [=](Bytes& b) { return flip(b, block + linkOffset(sizeClass) - 4 + 2, 3); } });

    // Damage inside the stored files' data: the chains are walked at the open. A page of zeros
    // amid a file's chain (its links with it), the file's tail zeroed, a free list bent into the
    // middle of a chain, and stale records of stored data that name another file's blocks (its
    // first and last, or its second): the file the blocks are the data of keeps its bytes.
    if (const int x = fileOfBlocks(h, 3, files / 3); x >= 0) {
        const StoredChain chain = chainOf(h, x);
        const uint32_t middle = chain.blocks[1];
        const uint32_t end = middle + dataBlockBytes(chain.sizeClass);
        const std::string name = "stored file " + std::to_string(x);
        kinds.push_back({ "zeroed 2 KiB page amid " + name + "'s chain",
            [=](Bytes& b) { return zero(b, end - kPageBytes, kPageBytes); } });
        kinds.push_back({ "free list of class " + std::to_string(chain.sizeClass)
                + " bent into the middle of " + name + "'s chain",
            [=, c = chain.sizeClass](Bytes& b) { return bendFreeList(b, c, middle, false); } });
        if (const int y = fileOfBlocks(h, 2, x + 1); y >= 0) {
            const StoredChain victim = chainOf(h, y);
            const uint32_t first = victim.blocks.front();
            const uint32_t last = victim.blocks.back();
            const uint32_t second = victim.blocks[1];
            const uint32_t at = chain.recordAt;
            const std::string whose = name + "'s data record";
            kinds.push_back({ whose + " names stored file " + std::to_string(y) + "'s first and last block",
                [=](Bytes& b) {
                    return std::vector<Range> { setWord(b, at, first), setWord(b, at + 4, last) };
                },
                false, false, y });
            kinds.push_back({ whose + " starts at the second block of stored file " + std::to_string(y),
                [=](Bytes& b) { return setWord(b, at, second); }, false, false, y });
        }
    }
    // The tail zeroed: what was written last (data, thumbnails, pages) reads as zeros. A file of
    // one block whose links the zeros left as they were (0 and 0) cannot be told from a whole one.
    for (uint32_t tail : { 4096u, 65536u })
        if (size - tail > kNewVolumeSize)
            kinds.push_back({ "last " + std::to_string(tail) + " bytes zeroed",
                [=](Bytes& b) { return zero(b, size - tail, tail); }, false, false, -1, true });

    // Two damages at once: one of the header's with one of a table's, and with a lost tail.
    auto named = [&kinds](const std::string& name) {
        const auto it
            = std::find_if(kinds.begin(), kinds.end(), [&](const Damage& d) { return d.name == name; });
        EXPECT_NE(it, kinds.end()) << name;
        return it != kinds.end() ? *it : Damage { name, [](Bytes&) { return Hit(Range {}); } };
    };
    const Damage headerFaults[] = {
        named("header: a byte of the password field"),
        named("header: key slot 3's record index"),
        named("header: first block of the category chain"),
        named("header: first block of the data directory"),
        named("free list of class 2 bent into the first file-record page"),
    };
    std::vector<Damage> tableFaults = {
        named("zeroed first category block"),
        named("random first data page"),
        named("entry " + std::to_string(e20) + ": its next"),
        named("data directory: entry 1, bit 12"),
        named("path text page: the first text's terminator"),
        named(stored + ": its first block's forward link"),
        named("last 4096 bytes zeroed"),
    };
    for (uint32_t keep : { size - size / 20, size / 2 })
        if (keep > kNewVolumeSize)
            tableFaults.push_back(
                { "cut to " + std::to_string(keep) + " bytes", [keep](Bytes& b) { return cut(b, keep); } });
    for (const Damage& table : tableFaults)
        for (const Damage& header : headerFaults)
            kinds.push_back(both(header, table));
    return kinds;
}

// ---------------------------------------------------------------------------------------------
// Reading a volume as the program does.

// Every file of a volume read through its stream, as the program reads it (the volume's copy, or
// the original at its path where the volume keeps none it can read), with what the record says
// of it.
struct ReadFile {
    std::string path;
    std::string title;
    Bytes bytes;
    Bytes stored; // what the volume keeps of it
};

std::vector<ReadFile> readEveryFile(Volume& volume)
{
    std::vector<ReadFile> read;
    RecursiveLockGuard hold(storeOf(volume).lock());
    storeOf(volume).fileTable()->forEachRecord([&](FileRecord& record) {
        FileItem item(&volume, &record);
        read.push_back({ record.storedPath(storeOf(volume)), record.title(),
            catalogue_testing::readThroughStream(item), storedBytes(storeOf(volume), record) });
        (void)thumbnailBytes(storeOf(volume), record);
        return true;
    });
    return read;
}

// What became of one kind of damage.
struct Outcome {
    bool found = false; // at the open
    bool foundOnReading = false; // when every file was read afterwards
    bool repaired = false;
    bool whole = false; // the reopen found no damage, nor did reading every file
    int wholeFiles = 0; // files the damage did not touch
    int keptWholeFiles = 0; // of those, kept with their own stored bytes after the repair
    int readOnlyWhole = 0; // files the read-only open read whole
    int keptReadable = 0; // of those, read whole after the repair
    int dataWholeFiles = 0; // files whose stored data the damage did not touch
    int keptData = 0; // of those, kept with their stored bytes (by any name)
    int renamed = 0;
    int toOriginals = 0;
    std::string problem; // what broke a promise
};

Outcome run(const Healthy& h, const Damage& damage)
{
    Outcome out;
    Bytes bytes = h.bytes;
    const Hit hit = damage.apply(bytes);
    const std::string path = (fs::path(h.path).parent_path() / "damaged.vol").string();
    writeFile(path, bytes);
    fs::remove(VolumeJournal::pathFor(path));
    std::vector<const FileFacts*> whole;
    for (const FileFacts& f : h.files)
        if (std::none_of(f.needs.begin(), f.needs.end(), [&](const Range& r) { return hit.meets(r); }))
            whole.push_back(&f);
    out.wholeFiles = static_cast<int>(whole.size());
    std::vector<const FileFacts*> dataWhole;
    for (const FileFacts& f : h.files)
        if (!f.dataNeeds.empty() && std::none_of(f.dataNeeds.begin(), f.dataNeeds.end(), [&](const Range& r) {
                return hit.meets(r);
            }))
            dataWhole.push_back(&f);
    out.dataWholeFiles = static_cast<int>(dataWhole.size());
    auto fail = [&](const std::string& what) {
        if (out.problem.empty())
            out.problem = what;
    };

    // The oracle: what a read-only open reads whole.
    std::set<const FileFacts*> readable;
    {
        Volume readOnly(path, VolumeStore::kOpenExisting | VolumeStore::kOpenReadOnly);
        if (readOnly.loaded())
            for (const ReadFile& r : readEveryFile(readOnly))
                for (const FileFacts& f : h.files)
                    if (r.bytes == f.contents)
                        readable.insert(&f);
        (void)readOnly.close();
    }
    out.readOnlyWhole = static_cast<int>(readable.size());

    VolumeRepairReport report;
    {
        Volume volume(path, VolumeStore::kOpenExisting);
        if (volume.isOpen() && !volume.loaded() && volume.password().HasPassword()) {
            fail("a password is asked for");
            return out;
        }
        if (!volume.isOpen() || !volume.loaded()) {
            out.found = true;
            if (!damage.refused)
                fail("not opened: " + volume.sentences().openProblem());
            return out;
        }
        if (damage.refused)
            fail("opened");
        out.found = volume.damaged();
        if (!out.found) {
            // What opens as whole has lost nothing: every file and every category is there. (A
            // file is known by its record's title: a lost path is found when it is read.)
            std::set<std::string> titles;
            storeOf(volume).fileTable()->forEachRecord([&](FileRecord& record) {
                titles.insert(record.title());
                return true;
            });
            int missing = 0;
            for (const FileFacts& f : h.files)
                missing += titles.count(f.title) == 0 ? 1 : 0;
            if (missing > 0)
                fail("opened as whole without " + std::to_string(missing) + " of its files");
            const std::set<std::string> categories = [&] {
                RecursiveLockGuard hold(storeOf(volume).lock());
                return categoryPaths(*categoryTableOf(volume));
            }();
            for (const std::string& category : h.categories)
                if (categories.count(category) == 0) {
                    fail("opened as whole without the category \"" + category + "\"");
                    break;
                }
        }
        if (!out.found) {
            // As a user who looks at every file does (its properties: every link is looked at).
            RecursiveLockGuard hold(storeOf(volume).lock());
            storeOf(volume).fileTable()->forEachRecord([&](FileRecord& record) {
                (void)record.name(storeOf(volume));
                int link = -1;
                for (std::optional<FileEntry> e = FileRecordLinks(record).nextLink(storeOf(volume), -1, link);
                     e; e = FileRecordLinks(record).nextLink(storeOf(volume), link, link)) { }
                return true;
            });
            (void)readEveryFile(volume);
            out.foundOnReading = volume.damaged();
        }
        if (!out.found && !out.foundOnReading) {
            if (!damage.unseen)
                fail("not found");
            return out;
        }
        out.repaired = storeOf(volume).repairs().repair();
        if (!out.repaired)
            fail("the repair failed: " + storeOf(volume).repairs().failureReason());
        report = storeOf(volume).repairs().repairReport();
        (void)volume.close();
    }
    out.renamed = static_cast<int>(report.renamed.size());
    out.toOriginals = static_cast<int>(report.toOriginals.size());

    Volume volume(path, VolumeStore::kOpenExisting);
    if (!volume.loaded()) {
        fail("the repaired volume does not open: " + volume.sentences().openProblem());
        return out;
    }
    if (volume.damaged())
        fail("the repaired volume is still damaged: " + volume.damage());
    const std::vector<ReadFile> after = readEveryFile(volume);
    if (volume.damaged())
        fail("reading the repaired volume's files finds damage: " + volume.damage());
    out.whole = !volume.damaged();
    if (out.repaired && report.kept.size() != after.size())
        fail("the report names " + std::to_string(report.kept.size()) + " files kept, the volume holds "
            + std::to_string(after.size()));

    // Whose a file is: the original its path names, else the one its title was made from.
    auto ownerOf = [&](const ReadFile& r) -> const FileFacts* {
        for (const FileFacts& f : h.files)
            if (f.path == r.path)
                return &f;
        for (const FileFacts& f : h.files)
            if (f.title == r.title)
                return &f;
        return nullptr;
    };
    std::set<const FileFacts*> keptStored;
    std::set<const FileFacts*> keptReadable;
    auto dataHit = [&](const FileFacts& f) {
        return std::any_of(
            f.dataNeeds.begin(), f.dataNeeds.end(), [&](const Range& r) { return hit.meets(r); });
    };
    for (const ReadFile& r : after) {
        const FileFacts* owner = ownerOf(r);
        const std::string who = owner ? owner->path : "a file named \"" + r.path + "\"";
        for (const Bytes* shown : { &r.bytes, &r.stored }) {
            if (shown->empty())
                continue;
            const bool own = owner != nullptr ? *shown == owner->contents
                                              : std::any_of(h.files.begin(), h.files.end(),
                                                  [&](const FileFacts& f) { return f.contents == *shown; });
            // A file whose data the damage zeroed in part keeps its bytes with those zeros.
            auto zeroedCopyOf = [&](const FileFacts& f) {
                if (!damage.insideData || f.contents.size() != shown->size() || !dataHit(f))
                    return false;
                for (size_t i = 0; i < shown->size(); ++i)
                    if ((*shown)[i] != 0 && (*shown)[i] != f.contents[i])
                        return false;
                return true;
            };
            const bool zeroed = owner != nullptr ? zeroedCopyOf(*owner)
                                                 : std::any_of(h.files.begin(), h.files.end(), zeroedCopyOf);
            if (!own && !zeroed)
                fail(who + " shows bytes that are not its own");
        }
        if (owner != nullptr && r.stored == owner->contents)
            keptStored.insert(owner);
        if (owner != nullptr && r.bytes == owner->contents)
            keptReadable.insert(owner);
    }
    for (const FileFacts* f : whole)
        out.keptWholeFiles += keptStored.count(f) > 0 ? 1 : 0;
    if (damage.keeps >= 0 && keptStored.count(&h.files.at(static_cast<size_t>(damage.keeps))) == 0)
        fail("did not keep the stored bytes of " + h.files.at(static_cast<size_t>(damage.keeps)).path);
    for (const FileFacts* f : dataWhole)
        out.keptData += std::any_of(after.begin(), after.end(),
                            [&](const ReadFile& r) { return r.stored == f->contents; })
            ? 1
            : 0;
    if (out.keptData < out.dataWholeFiles)
        fail("kept the stored bytes of " + std::to_string(out.keptData) + " of the "
            + std::to_string(out.dataWholeFiles) + " files whose stored data the damage did not touch");
    // A file whose stored bytes the damage changed unseen reads them after the repair, where a
    // read-only open that could not reach them read its original.
    for (auto f = readable.begin(); f != readable.end();)
        f = damage.insideData && dataHit(**f) ? readable.erase(f) : std::next(f);
    out.readOnlyWhole = static_cast<int>(readable.size());
    for (const FileFacts* f : readable)
        out.keptReadable += keptReadable.count(f) > 0 ? 1 : 0;
    if (out.keptWholeFiles < out.wholeFiles)
        fail("kept " + std::to_string(out.keptWholeFiles) + " of the " + std::to_string(out.wholeFiles)
            + " files the damage did not touch");
    if (out.keptReadable < out.readOnlyWhole) {
        std::string missing;
        for (const FileFacts* f : readable)
            if (keptReadable.count(f) == 0)
                missing += " \"" + f->title + "\"";
        std::string lost;
        for (const std::string& name : report.lost)
            lost += " \"" + name + "\"";
        fail("kept " + std::to_string(out.keptReadable) + " of the " + std::to_string(out.readOnlyWhole)
            + " files a read-only open read whole (missing:" + missing + "; reported lost:" + lost + ")");
    }
    return out;
}

class VolumeDamageTableTest : public ::testing::TestWithParam<Layout> { };

TEST_P(
    VolumeDamageTableTest, EveryKindOfDamageIsFoundAndRepairedIntoAWholeVolumeKeepingEveryFileThatReadsWhole)
{
    const Healthy& h = healthyVolume(GetParam());
    ASSERT_EQ(h.files.size(), static_cast<size_t>(GetParam().files));
    int kinds = 0, found = 0, foundOnReading = 0, opened = 0, repairedWhole = 0;
    for (const Damage& damage : damageKinds(h)) {
        SCOPED_TRACE(damage.name);
        const Outcome out = run(h, damage);
        ++kinds;
        found += out.found ? 1 : 0;
        foundOnReading += out.foundOnReading ? 1 : 0;
        if (!damage.refused && !damage.unseen) {
            ++opened;
            repairedWhole += out.repaired && out.whole && out.problem.empty() ? 1 : 0;
        }
        std::printf("%-58s found %-7s repaired %-3s whole %-3s kept %3d of %3d whole, %3d of %3d read "
                    "whole read-only, %3d of %3d with whole data (%d renamed, %d to originals) %s\n",
            damage.name.c_str(),
            out.found                ? "open"
                : out.foundOnReading ? "reading"
                                     : "no",
            out.repaired ? "yes" : "no", out.whole ? "yes" : "no", out.keptWholeFiles, out.wholeFiles,
            out.keptReadable, out.readOnlyWhole, out.keptData, out.dataWholeFiles, out.renamed,
            out.toOriginals, out.problem.c_str());
        EXPECT_TRUE(out.problem.empty()) << out.problem;
    }
    std::printf("damage kinds: %d; found at the open: %d; found only when the files were read: %d; of the %d "
                "that open and can be found, repaired whole (every whole file kept): %d\n",
        kinds, found, foundOnReading, opened, repairedWhole);
}

INSTANTIATE_TEST_SUITE_P(Layouts, VolumeDamageTableTest, ::testing::ValuesIn(kLayouts),
    [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

} // namespace
} // namespace quarn
