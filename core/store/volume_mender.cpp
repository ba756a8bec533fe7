#include "core/store/volume_mender.h"

#include "core/store/category_alias_table.h"
#include "core/store/category_table.h"
#include "core/store/data_blocks.h"
#include "core/store/file_record_links.h"
#include "core/store/file_record_thumbnail.h"
#include "core/store/file_table.h"
#include "core/store/record_pages.h"
#include "core/store/record_tables.h"
#include "core/store/volume_store.h"
#include "core/store/volume_store_repair.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn {

namespace {

BlockKind kindOfSlot(uint32_t slot)
{
    using H = VolumeHeader;
    switch (slot) {
    case H::kFileRecordSlot:
        return BlockKind::FileRecordBlock;
    case H::kCategorySlot:
        return BlockKind::CategoryBlock;
    case H::kAliasSlot:
        return BlockKind::AliasBlock;
    case H::kFiftyEntrySlot:
        return BlockKind::FiftyEntryBlock;
    case H::kKeyDirectorySlot:
        return BlockKind::NarrowDirectory;
    case H::kEntryDirectorySlot:
    case H::kDataDirectorySlot:
        return BlockKind::WideDirectory;
    case H::kCollectionDirectorySlot:
    case H::kAdjustmentDirectorySlot:
        return BlockKind::SmallDirectory;
    default:
        return BlockKind::TextDirectory;
    }
}

// Empties the free list of the pages' block class while it lives, so that the pages taken
// meanwhile are added at the end of the file.
class PageListHold {
public:
    explicit PageListHold(VolumeHeader& header)
        : head_(header.freeData[kPageClass - 1])
        , held_(head_)
    {
        head_ = 0;
    }
    ~PageListHold() { head_ = held_; }
    PageListHold(const PageListHold&) = delete;
    PageListHold& operator=(const PageListHold&) = delete;

private:
    static constexpr int kPageClass = 2;
    uint32_t& head_;
    const uint32_t held_;
};

// Whether a stored title reads as text: UTF-8 without control characters. Noise over a record
// almost never does.
bool plausibleTitle(const char* title)
{
    for (const auto* p = reinterpret_cast<const unsigned char*>(title); *p != 0;) {
        if (*p < 0x20 || *p == 0x7F)
            return false;
        const int more = *p < 0x80 ? 0
            : (*p & 0xE0) == 0xC0  ? 1
            : (*p & 0xF0) == 0xE0  ? 2
            : (*p & 0xF8) == 0xF0  ? 3
                                   : -1;
        if (more < 0)
            return false;
        ++p;
        for (int i = 0; i < more; ++i, ++p)
            if ((*p & 0xC0) != 0x80)
                return false; // a cut sequence ends in the terminator, which fails here too
    }
    return true;
}

// Calls visit(index) for each record in use in the existing pages of a paged table, in their
// order; visit may remove the record it is given.
template <typename Table, typename Visit> void forEachRecordInUse(Table& table, Visit visit)
{
    const auto perPage = static_cast<int>(table.recordsPerPage());
    const int pages = table.directory().count() * table.entriesPerDirectory();
    for (int p = 0; p < pages; ++p) {
        if (!table.pageExists(p))
            continue;
        for (int r = 0; r < perPage; ++r)
            if (const int index = p * perPage + r; table.inUse(index))
                visit(index);
    }
}

} // namespace

std::string reportedName(VolumeStore& store, FileRecord& record)
{
    const std::string path = record.storedPath(store);
    const size_t cut = path.find_last_of("/\\");
    std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    if (name.empty())
        name = record.name(store);
    return name.empty() ? "file " + std::to_string(record.id()) : name;
}

VolumeMender::VolumeMender(VolumeStore& store, VolumeState& state)
    : store_(store)
    , state_(state)
{ }

// ---------------------------------------------------------------------------------------------
// The header

bool VolumeMender::mendHeader()
{
    // The store's repair holds its lock; taken again here (it is re-entrant) so the rule shows.
    RecursiveLockGuard guard(state_.volumeLock);
    VolumeHeader& h = state_.header;
    VolumeFile& file = state_.file;
    if (state_.passwordMarks.fieldBroken) {
        std::memset(h.password, 0, sizeof h.password);
        state_.passwordMarks.fieldBroken = false;
        h.markChanged();
        state_.publishHeader();
    }
    KeyTable* keys = state_.tables.keys.get();
    for (int k = 2; k < VolumeHeader::kKeySlots; ++k) {
        const int index = h.keyRecord[k];
        if (index != -1 && (index < 0 || keys == nullptr || !keys->inUse(index))) {
            h.keyRecord[k] = -1;
            h.markChanged();
        }
    }
    for (int c = 1; c <= VolumeHeader::kDataClasses; ++c) {
        if (h.freeData[c - 1] != 0 && !blockFitsInFile(file, h.freeData[c - 1], dataBlockBytes(c))) {
            h.freeData[c - 1] = 0;
            h.markChanged();
        }
    }
    if (h.freeRelease != 0 && !blockFitsInFile(file, h.freeRelease, kReleasedBlockBytes)) {
        h.freeRelease = 0;
        h.markChanged();
    }
    bool moved = false;
    for (const VolumeStoreRepair::PagedSlots& t : store_.repairs().pagedTables())
        moved = rescueSlot(t.directorySlot, t.pageSlot) || moved;
    using H = VolumeHeader;
    for (uint32_t slot : { H::kCategorySlot, H::kAliasSlot, H::kFiftyEntrySlot, H::kFileRecordSlot })
        moved = rescueSlot(slot, 0) || moved;
    return moved;
}

bool VolumeMender::rescueSlot(uint32_t slot, uint32_t pageSlot)
{
    VolumeHeader& h = state_.header;
    VolumeFile& file = state_.file;
    const BlockKind kind = kindOfSlot(slot);
    const bool directory = directoryEntries(kind) > 0;
    // The first block of a chain: readable as a chain (every link checked), and for a directory,
    // naming as its first page one of the places the header or a new volume put it.
    // File records are read through their table's cipher, and the first page must be page 0
    // holding its own records: a place a few bytes off reads as a chain too.
    const bool records = kind == BlockKind::FileRecordBlock;
    const Blowfish* cipher = records && state_.tables.fileTable ? state_.tables.fileTable->cipher() : nullptr;
    auto firstPageAt = [&](uint32_t at, uint32_t& firstPage) {
        BlockChain chain(kind, cipher);
        if (at == 0 || chain.read(file, at) != BlockChain::ReadStatus::Ok || chain.count() == 0)
            return false;
        if (records && !RecordPage::holdsItsOwn(chain.at(0).body(), 0))
            return false;
        firstPage = directory ? directoryEntry(chain.at(0), 0) : 0;
        return true;
    };
    const uint32_t promisedPage = pageSlot != 0 ? h.firstBlock(pageSlot) : 0;
    const uint32_t newPage = pageSlot != 0 ? newVolumeFirstBlock(pageSlot) : 0;
    auto pageAgrees = [&](uint32_t firstPage) {
        return !directory || (firstPage != 0 && (firstPage == promisedPage || firstPage == newPage));
    };
    uint32_t firstPage = 0;
    const uint32_t at = h.firstBlock(slot);
    bool found = firstPageAt(at, firstPage) && pageAgrees(firstPage);
    if (!found) {
        const uint32_t fresh = newVolumeFirstBlock(slot);
        if (fresh == at || !firstPageAt(fresh, firstPage) || !pageAgrees(firstPage))
            return false;
        h.setFirstBlock(slot, fresh);
        found = true;
    }
    if (directory && firstPage != promisedPage)
        h.setFirstBlock(pageSlot, firstPage);
    h.markChanged();
    return at != h.firstBlock(slot) || (directory && firstPage != promisedPage);
}

// ---------------------------------------------------------------------------------------------
// The contents

bool VolumeMender::mendContents(VolumeRepairReport& report)
{
    // The store's repair holds its lock; taken again here (it is re-entrant) so the rule shows.
    RecursiveLockGuard guard(state_.volumeLock);
    VolumeHeader& h = state_.header;
    FileTable& files = *state_.tables.fileTable;
    endBefore_ = state_.file.size();
    report.recordsUnread = report.recordsUnread || files.chain().damaged();
    state_.tables.categories->mend();
    state_.tables.aliases->mend();
    BlockChain& fifty = *state_.tables.fiftyChain;
    fifty.mend();
    for (int b = 0; b < fifty.count(); ++b) {
        if (!fiftyEntryBlockIsNew(fifty.at(b))) {
            initBlockBody(BlockKind::FiftyEntryBlock, fifty.at(b).body());
            fifty.at(b).changed = true;
        }
    }
    files.mend();
    // A chain none of whose blocks could be read starts again, empty.
    if (state_.tables.categories->blockCount() == 0)
        state_.tables.categories->startNew();
    if (state_.tables.aliases->blockCount() == 0)
        state_.tables.aliases->startNew();
    if (fifty.count() == 0)
        fifty.startNew();
    if (files.blockCount() == 0) {
        report.recordsUnread = true;
        files.startNew();
    }
    bool ok = true;
    {
        // Pages the repair adds (links made again, made-up names) are taken at the end of the
        // file: the free list they would come from is not checked before the end.
        PageListHold hold(h);
        for (const VolumeStoreRepair::PagedSlots& t : store_.repairs().pagedTables()) {
            t.table->mend(h.firstBlock(t.pageSlot));
            ok = t.table->mendPages() && ok;
            // A first page mended went to a new place: the header names it there.
            const BlockChain& directory = t.table->directory();
            if (const uint32_t first = directory.count() > 0 ? directoryEntry(directory.at(0), 0) : 0;
                first != 0 && first != h.firstBlock(t.pageSlot)) {
                h.setFirstBlock(t.pageSlot, first);
                h.markChanged();
            }
        }
        forEachTablePlace([this](uint32_t from, uint32_t bytes) { tablePlaces_.add(from, bytes); });
        tablePlaces_.sort();
        reclaimRecords(report);
        const int records = std::max(files.fileCount(), 1);
        int mended = 0;
        noteNamedData();
        collectOwners();
        choosePathHolders();

        std::vector<std::pair<FileRecord*, std::string>> lost;
        std::vector<FileRecord*> renamed;
        // Files none of whose stored bytes a link leads to: the chains found in the file may
        // hold them.
        std::vector<FileRecord*> wanting;
        std::vector<std::pair<FileRecord*, std::string>> toOriginals;
        files.forEachRecord([&](FileRecord& record) {
            state_.volumeLock.AssertHeld();
            std::string name = reportedName(store_, record);
            switch (mendRecord(record, report)) {
            case Verdict::Lost:
                lost.emplace_back(&record, std::move(name));
                wanting.push_back(&record);
                break;
            case Verdict::Renamed:
                renamed.push_back(&record);
                break;
            case Verdict::ToOriginal:
                toOriginals.emplace_back(&record, std::move(name));
                wanting.push_back(&record);
                break;
            case Verdict::Kept:
                break;
            }
            return reportProgress(
                RepairStage::Mending, static_cast<uint64_t>(++mended), static_cast<uint64_t>(records));
        });
        std::vector<FileRecord*> alike;
        if (stopped_ || !findLostChains() || !giveBackData(wanting, alike, report))
            return false;
        for (FileRecord* record : alike)
            files.forgetRecord(record);
        auto stillWanting = [&wanting](FileRecord* record) {
            return std::find(wanting.begin(), wanting.end(), record) != wanting.end();
        };
        for (auto& [record, name] : toOriginals)
            if (stillWanting(record))
                report.toOriginals.push_back(std::move(name));
        lost.erase(
            std::remove_if(lost.begin(), lost.end(), [&](const auto& l) { return !stillWanting(l.first); }),
            lost.end());
        for (auto& [record, name] : lost) {
            files.forgetRecord(record);
            report.lost.push_back(std::move(name));
        }
        for (FileRecord* record : renamed) {
            // The path index named another file's text or none: it is let go, never removed.
            record->setPathIndex(-1);
            (void)record->setPath(store_, madeUpPath(record->id(), record->title()));
            report.renamed.push_back(reportedName(store_, *record));
        }
        rebuildFromData(report);
        const size_t recoveredBefore = report.recovered.size();
        recoverFoundChains(report);
        // A file whose record was lost and whose stored data's record names no whole chain is lost,
        // unless its bytes were among the chains found whole in the file and kept as files of
        // their own (a stale record may name blocks amid its own data or another's).
        report.lostUnnamed
            += std::max(0, unreadOwnerless_ - static_cast<int>(report.recovered.size() - recoveredBefore));
        freeOrphans();
        freeUnheldPaths();
    }
    // Files found again from their bytes alone, other than files alike that could not be told
    // apart (whose records were read), had records that were lost.
    if (report.recovered.size() > report.undecided.size() || report.recordsFoundAgain > 0)
        report.recordsUnread = true;
    claimStructures();
    return mendFreeLists() && ok;
}

void VolumeMender::collectOwners()
{
    std::unordered_map<uint32_t, int> byFirst;
    state_.tables.data->forEachInUse([&](int index, const DataRecord& record) {
        if (record.refCount() <= 1)
            owned_[static_cast<int>(record.owner & 0xFFFFFFu)].push_back(index);
        // Two records that name one first block (a stale record beside the one the blocks are
        // now): nothing in the links tells whose the chain is, so it is neither's by its record;
        // it is found again among the chains of the file and given by what its bytes show.
        if (record.size == 0 || record.firstBlock == 0)
            return;
        const auto [at, first] = byFirst.emplace(record.firstBlock, index);
        if (!first) {
            contested_.insert(at->second);
            contested_.insert(index);
        }
    });
}

void VolumeMender::choosePathHolders()
{
    TextTable& paths = *state_.tables.texts[VolumeStore::kPathTexts - 1];
    std::unordered_map<int32_t, std::vector<FileRecord*>> byPath;
    state_.tables.fileTable->forEachRecord([&](FileRecord& record) {
        if (record.pathIndex() >= 0)
            byPath[record.pathIndex()].push_back(&record);
        return true;
    });
    for (const auto& [index, records] : byPath) {
        if (records.size() < 2)
            continue;
        // The file whose title was made from the path keeps it; when that is not one file
        // alone, none does.
        int holder = -1;
        if (const std::optional<std::string> path = paths.recordAt(index)) {
            FileRecord probe;
            probe.setTitleFromPath(*path);
            for (const FileRecord* record : records) {
                if (std::strcmp(record->title(), probe.title()) != 0)
                    continue;
                holder = holder == -1 ? record->id() : -2;
            }
        }
        pathHolders_[index] = std::max(holder, -1);
    }
}

std::string VolumeMender::madeUpPath(int id, std::string title) const
{
    const size_t slash = state_.path().find_last_of('/');
    const std::string folder
        = slash == std::string::npos ? std::string() : state_.path().substr(0, slash + 1);
    // The title, when it reads as one (a record hit by noise may hold control bytes there).
    if (std::any_of(title.begin(), title.end(),
            [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        title.clear();
    std::replace(title.begin(), title.end(), '/', '_');
    std::replace(title.begin(), title.end(), '\\', '_');
    return folder + "Recovered file " + std::to_string(id) + (title.empty() ? "" : " (" + title + ")");
}

void VolumeMender::rebuildFromData(VolumeRepairReport& report)
{
    FileTable& files = *state_.tables.fileTable;
    FileEntryTable& entries = *state_.tables.entries;
    // The data records a stored-data link names, whichever list the link was in: the bytes of a
    // file (never an annotation or an attachment, whose data names its file as owner too).
    std::unordered_set<int> storedData;
    forEachRecordInUse(entries, [&](int index) {
        if (const std::optional<FileEntry> entry = entries.entryAt(index);
            entry && entry->type() == kEntryStoredData)
            storedData.insert(static_cast<int>(entry->value));
    });
    std::vector<int> owners;
    for (const auto& [owner, indexes] : owned_)
        owners.push_back(owner);
    std::sort(owners.begin(), owners.end());
    for (int owner : owners) {
        if (files.usedRecord(owner) != nullptr)
            continue;
        for (int index : owned_[owner]) {
            if (data_.count(index) > 0 || storedData.count(index) == 0)
                continue;
            std::optional<DataRecord> data
                = state_.tables.data->inUse(index) ? state_.tables.data->recordAt(index) : std::nullopt;
            if (!data || data->size == 0)
                continue;
            if (!dataChainWhole(index, *data)) {
                ++unreadOwnerless_;
                continue;
            }
            // A new name, "Recovered 0001" with the extension its bytes call for, in "Recovered".
            FoundChain chain;
            chain.sizeClass = data->sizeClass();
            for (uint32_t at = data->firstBlock, n = 0;
                 at != 0 && n < (data->size - 1) / dataSize(chain.sizeClass) + 1; ++n) {
                chain.blocks.push_back(at);
                if (!state_.file.readWordAt(at + linkOffset(chain.sizeClass), at))
                    break;
            }
            const std::vector<uint8_t> bytes
                = readFoundChain(state_.volumeLock, state_.fileLock, state_.file, chain, data->size);
            // Blocks that read as zeros all through were lost (a disk's lost sectors, a tail
            // zeroed): nothing tells them from a file's bytes, so they are never made a file.
            if (!data->hasKey() && bytes.size() == data->size
                && std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; })) {
                data_[index] = false;
                ++unreadOwnerless_;
                continue;
            }
            const std::optional<RecognisedFile> kind = recogniseStoredBytes(bytes);
            FileRecord* record = newRecoveredRecord(kind ? kind->extension : std::string(),
                data->hasKey() || bytes.size() != data->size ? std::vector<uint8_t>() : bytes, report);
            if (record == nullptr) {
                data_[index] = false;
                ++report.lostUnnamed;
                continue;
            }
            // The record takes the id of the first free slot: the data names it as owner now.
            if (record->id() != owner) {
                data->setOwner(record->id(), static_cast<int>(data->owner >> 24));
                state_.tables.data->putRecord(index, *data);
            }
            record->setTypeByte(static_cast<int>(data->owner >> 24));
            record->setSize(data->size);
            int entry = -1;
            if (!FileRecordLinks(*record).addLink(
                    store_, FileEntry(static_cast<uint32_t>(index), kEntryStoredData), &entry)) {
                files.forgetRecord(record);
                data_[index] = false;
                ++report.lostUnnamed;
                continue;
            }
            entries_.insert(entry);
            report.recovered.push_back(reportedName(store_, *record));
            break;
        }
    }
}

VolumeMender::Verdict VolumeMender::mendRecord(FileRecord& record, VolumeRepairReport& report)
{
    TextTable& paths = *state_.tables.texts[VolumeStore::kPathTexts - 1];
    std::string path;
    bool pathLost = false;
    if (record.pathIndex() >= 0) {
        const auto holder = pathHolders_.find(record.pathIndex());
        std::optional<std::string> text = paths.recordAt(record.pathIndex());
        pathLost = !text || (holder != pathHolders_.end() && holder->second != record.id());
        if (!pathLost)
            path = std::move(*text);
    }
    // Categories that are not there are taken off the file's list.
    ShortList categories = record.categories();
    bool changed = false;
    for (int i = categories.count() - 1; i >= 0; --i) {
        if (state_.tables.categories->get(categories.getAt(i)) == nullptr) {
            categories.removeAt(i);
            changed = true;
        }
    }
    if (changed)
        record.setCategoryList(categories);
    Links links = mendLinks(record);
    if (!links.keptData)
        links.keptData = relinkOwnedData(record);
    if (!thumbnailWhole(record)) {
        FileRecordThumbnail(record).forgetThumbnail();
        ++report.thumbnailsDropped;
    }
    const bool noise = !plausibleTitle(record.title());
    if (noise) {
        // Noise over the record: its fields are made again from what is proven (the path, the
        // stored data and what was imported with it); the rest is cleared.
        if (!pathLost && !path.empty())
            record.setTitleFromPath(path);
        else
            record.setTitle(nullptr);
        int index = -1;
        if (std::optional<DataRecord> data
            = links.keptData ? FileRecordLinks(record).dataRecord(store_, index) : std::nullopt) {
            record.setTypeByte(static_cast<int>(data->owner >> 24));
            record.setSize(data->size);
        }
        record.setImageInfo(0, 0, 0);
        record.setCategoryList(ShortList());
    }
    if (links.keptData && !noise)
        mendStoredLength(record, pathLost ? std::string() : path);
    if (links.keptData)
        return pathLost ? Verdict::Renamed : Verdict::Kept;
    // Nothing of it is kept in the volume: what can still be read is the file at its path.
    if (pathLost)
        return Verdict::Lost;
    if (!links.hadData && !links.cut)
        return Verdict::Kept; // a file kept outside the volume, as it was
    struct stat st { };
    const bool original = !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)
        && ::access(path.c_str(), R_OK) == 0 && static_cast<uint64_t>(st.st_size) == record.size();
    if (!original)
        return Verdict::Lost;
    return links.hadData ? Verdict::ToOriginal : Verdict::Kept;
}

VolumeMender::Links VolumeMender::mendLinks(FileRecord& record)
{
    FileEntryTable& table = *state_.tables.entries;
    TextTable& labels = *state_.tables.texts[VolumeStore::kLabelTexts - 1];
    int32_t& head = FileRecordLinks(record).linksHead();
    Links links;
    int previous = -1;
    std::unordered_set<int> seen;
    // The link before `index` (or the head) takes `next`.
    auto relink = [&](int next) {
        if (previous < 0) {
            head = next;
        } else if (std::optional<FileEntry> before = table.entryAt(previous)) {
            before->next = next;
            table.putEntry(previous, *before);
        }
        record.touch();
    };
    for (int index = head; index != -1;) {
        std::optional<FileEntry> entry;
        if (index >= 0 && seen.insert(index).second && entries_.count(index) == 0 && table.inUse(index))
            entry = table.entryAt(index);
        if (!entry) {
            relink(-1); // the rest of the list cannot be trusted
            links.cut = true;
            break;
        }
        if (entry->type() == kEntryStoredData)
            links.hadData = true;
        if (!entryTargetWhole(record, entry->type(), entry->value)) {
            relink(entry->next);
            index = entry->next;
            continue;
        }
        if (entry->label >= 0 && !labels.recordAt(entry->label)) {
            entry->label = -1;
            table.putEntry(index, *entry);
        }
        entries_.insert(index);
        links.keptData = links.keptData || entry->type() == kEntryStoredData;
        previous = index;
        index = entry->next;
    }
    return links;
}

bool VolumeMender::relinkOwnedData(FileRecord& record)
{
    const auto owned = owned_.find(record.id());
    if (owned == owned_.end())
        return false;
    for (int index : owned->second) {
        if (!dataWhole(record, index))
            continue;
        int entry = -1;
        if (!FileRecordLinks(record).addLink(
                store_, FileEntry(static_cast<uint32_t>(index), kEntryStoredData), &entry))
            return false;
        entries_.insert(entry);
        return true;
    }
    return false;
}

bool VolumeMender::entryTargetWhole(const FileRecord& record, int type, uint32_t value)
{
    const auto index = static_cast<int>(value);
    auto textThere
        = [index](TextTable* table) { return table != nullptr && table->recordAt(index).has_value(); };
    switch (type) {
    case kEntryStoredData:
    case kEntryAnnotation:
    case kEntryAttachment:
        return dataWhole(record, index);
    case kEntryBlockChain: {
        // A chain of 1024-byte blocks of unknown length: each inside the file and never another's.
        std::unordered_set<uint32_t> chain;
        for (uint32_t at = value; at != 0;) {
            if (!blockWasThere(at, dataBlockBytes(1)) || chainBlocks_.count(at) > 0
                || !chain.insert(at).second || !state_.file.readWordAt(at + linkOffset(1), at))
                return false;
        }
        for (uint32_t block : chain) {
            chainBlocks_.insert(block);
            claim(block, dataBlockBytes(1));
        }
        return true;
    }
    case kEntryReleasedBlock:
        return value == 0 || blockFitsInFile(state_.file, value, kReleasedBlockBytes);
    case kEntryLinkedPath:
    case kEntryLinkedAttachment:
        return textThere(store_.textTable(VolumeStore::kPathTexts));
    case 10:
    case 11:
    case kEntryHost:
    case kEntryGroup:
        return textThere(store_.textTable(VolumeStore::kFolderTexts));
    case kEntryAuthor:
        return textThere(store_.textTable(VolumeStore::kNameTexts));
    case kEntrySourceAddress:
    case kEntryPageAddress:
        return textThere(store_.textTable(VolumeStore::kAddressTexts));
    case kEntryAdjustment:
        return state_.tables.adjustments->inUse(index);
    case kEntryKey:
        return state_.tables.keys->inUse(index);
    case kEntryCollection:
        return state_.tables.collections->inUse(index);
    default:
        return true; // a plain value, or a kind this program does not read: kept as it is
    }
}

bool VolumeMender::dataWhole(const FileRecord& record, int index)
{
    DataTable& table = *state_.tables.data;
    std::optional<DataRecord> data = table.inUse(index) ? table.recordAt(index) : std::nullopt;
    if (!data || dataSize(data->sizeClass()) == 0)
        return false;
    // Data of one reference is its owner's alone; shared data names one of the files that share
    // it. Which file asks matters, so this is looked at on every call; the chain only once.
    const int owner = static_cast<int>(data->owner & 0xFFFFFFu);
    if (owner != record.id()
        && (data->refCount() <= 1 || state_.tables.fileTable->usedRecord(owner) == nullptr))
        return false;
    return dataChainWhole(index, *data);
}

bool VolumeMender::dataChainWhole(int index, const DataRecord& data)
{
    if (auto known = data_.find(index); known != data_.end())
        return known->second;
    if (contested_.count(index) > 0) {
        data_[index] = false;
        return false;
    }
    const bool keyed = !data.hasKey() || state_.tables.keys->inUse(data.keyIndex());
    const uint32_t d = dataSize(data.sizeClass());
    const bool whole = keyed && d != 0
        && (data.size == 0
            || chainWhole(data.firstBlock, data.lastBlock, (data.size - 1) / d + 1, data.sizeClass()));
    data_[index] = whole;
    return whole;
}

bool VolumeMender::chainWhole(uint32_t first, uint32_t last, uint32_t count, int sizeClass, bool claimIt)
{
    VolumeFile& file = state_.file;
    const uint32_t bytes = dataBlockBytes(sizeClass);
    const uint32_t d = dataSize(sizeClass);
    std::vector<uint32_t> blocks;
    std::unordered_set<uint32_t> seen;
    uint32_t previous = 0;
    uint32_t at = first;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t back = 0;
        uint32_t next = 0;
        if (at == 0 || !blockWasThere(at, bytes) || chainBlocks_.count(at) > 0 || !seen.insert(at).second
            || !file.readWordAt(at + d, back) || !file.readWordAt(at + d + 4, next) || back != previous)
            return false;
        blocks.push_back(at);
        if (i + 1 == count) {
            if (next != 0 || (last != 0 && at != last))
                return false;
            break;
        }
        previous = at;
        at = next;
    }
    if (!claimIt)
        return true;
    for (uint32_t block : blocks) {
        chainBlocks_.insert(block);
        claim(block, bytes);
    }
    return true;
}

void VolumeMender::mendStoredLength(FileRecord& record, const std::string& original)
{
    int index = -1;
    std::optional<DataRecord> data = FileRecordLinks(record).dataRecord(store_, index);
    const uint32_t d = data ? dataSize(data->sizeClass()) : 0;
    // Shared data is every sharer's: its length is left as it is.
    if (!data || d == 0 || data->size == record.size() || data->refCount() > 1
        || static_cast<int>(data->owner & 0xFFFFFFu) != record.id())
        return;
    const uint32_t shorter = std::min(data->size, record.size());
    const uint32_t longer = std::max(data->size, record.size());
    uint32_t length = data->size;
    struct stat st { };
    const bool originalThere = !original.empty() && ::stat(original.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    const auto originalSize = originalThere ? static_cast<uint64_t>(st.st_size) : UINT64_MAX;
    if (originalSize == data->size || originalSize == record.size()) {
        // The original the file was imported from says which.
        length = static_cast<uint32_t>(originalSize);
    } else if (shorter > 0 && (shorter - 1) / d == (longer - 1) / d && data->lastBlock != 0) {
        // Both fit the chain, which was found whole: its last block tells. The bytes of a new
        // block past the file's data were never written and are zeros; bytes that hold
        // something there are taken for the file's, and the longer length for its own. (A
        // block taken again from a free list may still hold old bytes there: with nothing else
        // to go by, they count as the file's.)
        const uint32_t blockStart = (longer - 1) / d * d;
        std::vector<uint8_t> between(longer - shorter);
        CipherScope plain(state_.file, nullptr);
        const bool read = state_.file.readAt(data->lastBlock + (shorter - blockStart), between.data(),
                              static_cast<uint32_t>(between.size()))
            == between.size();
        const bool used
            = read && std::any_of(between.begin(), between.end(), [](uint8_t b) { return b != 0; });
        length = used ? longer : shorter;
    }
    // Else the chain was found whole for the stored data's length: it is kept.
    if (length != data->size) {
        data->size = length;
        state_.tables.data->putRecord(index, *data);
    }
    if (length != record.size())
        record.setSize(length);
}

bool VolumeMender::thumbnailWhole(const FileRecord& record)
{
    const uint32_t size = record.thumbSize();
    if (record.thumbBlock() == 0 || size == 0)
        return true;
    return chainWhole(record.thumbBlock(), 0, (size - 1) / FileRecord::kThumbBlockData + 1, 1);
}

void VolumeMender::freeOrphans()
{
    FileEntryTable& entries = *state_.tables.entries;
    forEachRecordInUse(entries, [&](int index) {
        if (entries_.count(index) == 0)
            entries.removeRecord(index);
    });
    DataTable& data = *state_.tables.data;
    forEachRecordInUse(data, [&](int index) {
        const auto verdict = data_.find(index);
        if (verdict == data_.end() || !verdict->second)
            data.removeRecord(index);
    });
}

// ---------------------------------------------------------------------------------------------
// Places

bool VolumeMender::blockWasThere(uint32_t at, uint32_t bytes) const
{
    return at >= VolumeHeader::kSize && static_cast<uint64_t>(at) + bytes <= endBefore_
        && !tablePlaces_.overlaps(at, at + bytes);
}

template <typename Place> void VolumeMender::forEachTablePlace(Place&& place)
{
    place(0, VolumeHeader::kSize);
    auto chainPlaces = [&place](const BlockChain& chain) {
        for (int b = 0; b < chain.count(); ++b)
            if (chain.at(b).offset != 0)
                place(chain.at(b).offset, blockBytes(chain.kind()));
    };
    for (const VolumeStoreRepair::PagedSlots& t : store_.repairs().pagedTables()) {
        const BlockChain& directory = t.table->directory();
        chainPlaces(directory);
        for (int b = 0; b < directory.count(); ++b)
            for (int e = 0; e < t.table->entriesPerDirectory(); ++e)
                if (const uint32_t page = directoryEntry(directory.at(b), e); page != 0)
                    place(page, kPageBytes);
    }
    chainPlaces(state_.tables.categories->chain());
    chainPlaces(state_.tables.aliases->chain());
    chainPlaces(*state_.tables.fiftyChain);
    chainPlaces(state_.tables.fileTable->chain());
}

// The search for lost stored data (volume_mender_salvage.cpp) walks the same places.
template void VolumeMender::forEachTablePlace(std::function<void(uint32_t, uint32_t)>&);

void VolumeMender::claimStructures()
{
    forEachTablePlace([this](uint32_t from, uint32_t bytes) { claim(from, bytes); });
    claimed_.sort();
}

void VolumeMender::Places::sort()
{
    std::sort(ranges_.begin(), ranges_.end(), [](const Range& a, const Range& b) { return a.from < b.from; });
    runningEnd_.resize(ranges_.size());
    uint32_t end = 0;
    for (size_t i = 0; i < ranges_.size(); ++i) {
        end = std::max(end, ranges_[i].to);
        runningEnd_[i] = end;
    }
}

bool VolumeMender::Places::overlaps(uint32_t from, uint32_t to) const
{
    // The ranges that start before `to`; one of them reaching past `from` overlaps.
    const auto after = std::lower_bound(
        ranges_.begin(), ranges_.end(), to, [](const Range& r, uint32_t v) { return r.from < v; });
    const auto n = static_cast<size_t>(after - ranges_.begin());
    return n > 0 && runningEnd_[n - 1] > from;
}

// ---------------------------------------------------------------------------------------------
// Free lists

bool VolumeMender::mendFreeLists()
{
    // The store's repair holds its lock; taken again here (it is re-entrant) so the rule shows.
    RecursiveLockGuard guard(state_.volumeLock);
    VolumeHeader& h = state_.header;
    VolumeFile& file = state_.file;
    std::unordered_set<uint32_t> listed;
    bool ok = true;
    for (int c = 1; c <= VolumeHeader::kDataClasses; ++c) {
        const uint32_t bytes = dataBlockBytes(c);
        const uint64_t most = file.size() / bytes + 1;
        uint32_t previous = 0;
        uint64_t n = 0;
        for (uint32_t at = h.freeData[c - 1]; at != 0;) {
            uint32_t next = 0;
            const bool good = blockFitsInFile(file, at, bytes) && !claimed_.overlaps(at, at + bytes)
                && listed.insert(at).second && ++n <= most && file.readWordAt(at + linkOffset(c), next);
            if (!good) {
                // The list ends at the last block that is free for certain.
                if (previous == 0) {
                    h.freeData[c - 1] = 0;
                    h.markChanged();
                } else {
                    CipherScope plain(file, nullptr);
                    const uint32_t zero = 0;
                    file.Seek(previous + linkOffset(c));
                    ok = file.writeWords(&zero, 1) == 4 && ok;
                }
                break;
            }
            previous = at;
            at = next;
        }
    }
    return ok;
}

} // namespace quarn
