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

VolumeMender::VolumeMender(VolumeStore& store)
    : store_(store)
{ }

// ---------------------------------------------------------------------------------------------
// The header

bool VolumeMender::mendHeader()
{
    // The store's repair holds its lock; taken again here (it is re-entrant) so the rule shows.
    RecursiveLockGuard guard(store_.lock());
    VolumeHeader& h = store_.header_;
    VolumeFile& file = store_.file_;
    if (store_.passwordFieldBroken_) {
        std::memset(h.password, 0, sizeof h.password);
        store_.passwordFieldBroken_ = false;
        h.markChanged();
    }
    KeyTable* keys = store_.keys_.get();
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
    VolumeHeader& h = store_.header_;
    VolumeFile& file = store_.file_;
    const BlockKind kind = kindOfSlot(slot);
    const bool directory = directoryEntries(kind) > 0;
    // The first block of a chain: readable as a chain (every link checked), and for a directory,
    // naming as its first page one of the places the header or a new volume put it.
    auto firstPageAt = [&](uint32_t at, uint32_t& firstPage) {
        BlockChain chain(kind, nullptr);
        if (at == 0 || chain.read(file, at) != BlockChain::ReadStatus::Ok || chain.count() == 0)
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
    RecursiveLockGuard guard(store_.lock());
    VolumeHeader& h = store_.header_;
    FileTable& files = *store_.fileTable_;
    report.recordsUnread = report.recordsUnread || files.chain().damaged();
    store_.categories_->mend();
    store_.aliases_->mend();
    BlockChain& fifty = *store_.fiftyChain_;
    fifty.mend();
    for (int b = 0; b < fifty.count(); ++b) {
        if (!fiftyEntryBlockIsNew(fifty.at(b))) {
            initBlockBody(BlockKind::FiftyEntryBlock, fifty.at(b).body());
            fifty.at(b).changed = true;
        }
    }
    files.mend();
    // A chain none of whose blocks could be read starts again, empty.
    if (store_.categories_->blockCount() == 0)
        store_.categories_->startNew();
    if (store_.aliases_->blockCount() == 0)
        store_.aliases_->startNew();
    if (fifty.count() == 0)
        fifty.startNew();
    if (files.blockCount() == 0) {
        report.recordsUnread = true;
        files.startNew();
    }
    bool ok = true;
    for (const VolumeStoreRepair::PagedSlots& t : store_.repairs().pagedTables()) {
        t.table->mend(h.firstBlock(t.pageSlot));
        ok = t.table->mendPages() && ok;
    }

    std::vector<std::pair<FileRecord*, std::string>> lost;
    files.forEachRecord([&](FileRecord& record) {
        std::string name = reportedName(store_, record);
        if (!mendRecord(record, report))
            lost.emplace_back(&record, std::move(name));
        return true;
    });
    for (auto& [record, name] : lost) {
        files.forgetRecord(record);
        report.lost.push_back(std::move(name));
    }
    freeOrphans();
    claimStructures();
    return mendFreeLists() && ok;
}

bool VolumeMender::mendRecord(FileRecord& record, VolumeRepairReport& report)
{
    TextTable& paths = *store_.texts_[VolumeStore::kPathTexts - 1];
    if (record.pathIndex() >= 0 && !paths.recordAt(record.pathIndex()))
        return false;
    // Categories that are not there are taken off the file's list.
    ShortList categories = record.categories();
    bool changed = false;
    for (int i = categories.count() - 1; i >= 0; --i) {
        if (store_.categories_->get(categories.getAt(i)) == nullptr) {
            categories.removeAt(i);
            changed = true;
        }
    }
    if (changed)
        record.setCategoryList(categories);
    if (!mendLinks(record))
        return false;
    if (!thumbnailWhole(record)) {
        FileRecordThumbnail(record).forgetThumbnail();
        ++report.thumbnailsDropped;
    }
    return true;
}

bool VolumeMender::mendLinks(FileRecord& record)
{
    FileEntryTable& table = *store_.entries_;
    TextTable& labels = *store_.texts_[VolumeStore::kLabelTexts - 1];
    int32_t& head = FileRecordLinks(record).linksHead();
    bool hadData = false;
    bool keptData = false;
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
            break;
        }
        if (entry->type() == kEntryStoredData)
            hadData = true;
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
        keptData = keptData || entry->type() == kEntryStoredData;
        previous = index;
        index = entry->next;
    }
    return !hadData || keptData;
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
            if (!blockFitsInFile(store_.file_, at, dataBlockBytes(1)) || chainBlocks_.count(at) > 0
                || !chain.insert(at).second || !store_.file_.readWordAt(at + linkOffset(1), at))
                return false;
        }
        for (uint32_t block : chain) {
            chainBlocks_.insert(block);
            claim(block, dataBlockBytes(1));
        }
        return true;
    }
    case kEntryReleasedBlock:
        return value == 0 || blockFitsInFile(store_.file_, value, kReleasedBlockBytes);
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
        return store_.adjustments_->inUse(index);
    case kEntryKey:
        return store_.keys_->inUse(index);
    case kEntryCollection:
        return store_.collections_->inUse(index);
    default:
        return true; // a plain value, or a kind this program does not read: kept as it is
    }
}

bool VolumeMender::dataWhole(const FileRecord& record, int index)
{
    if (auto known = data_.find(index); known != data_.end())
        return known->second;
    DataTable& table = *store_.data_;
    bool whole = false;
    std::optional<DataRecord> data = table.inUse(index) ? table.recordAt(index) : std::nullopt;
    if (data && dataSize(data->sizeClass()) != 0) {
        const bool owned = static_cast<int>(data->owner & 0xFFFFFFu) == record.id() || data->refCount() > 1;
        const bool keyed = !data->hasKey() || store_.keys_->inUse(data->keyIndex());
        const uint32_t d = dataSize(data->sizeClass());
        whole = owned && keyed
            && (data->size == 0
                || chainWhole(
                    data->firstBlock, data->lastBlock, (data->size - 1) / d + 1, data->sizeClass()));
    }
    data_[index] = whole;
    return whole;
}

bool VolumeMender::chainWhole(uint32_t first, uint32_t last, uint32_t count, int sizeClass)
{
    VolumeFile& file = store_.file_;
    const uint32_t bytes = dataBlockBytes(sizeClass);
    const uint32_t d = dataSize(sizeClass);
    std::vector<uint32_t> blocks;
    std::unordered_set<uint32_t> seen;
    uint32_t previous = 0;
    uint32_t at = first;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t back = 0;
        uint32_t next = 0;
        if (at == 0 || !blockFitsInFile(file, at, bytes) || chainBlocks_.count(at) > 0
            || !seen.insert(at).second || !file.readWordAt(at + d, back) || !file.readWordAt(at + d + 4, next)
            || back != previous)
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
    for (uint32_t block : blocks) {
        chainBlocks_.insert(block);
        claim(block, bytes);
    }
    return true;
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
    FileEntryTable& entries = *store_.entries_;
    const auto perEntryPage = static_cast<int>(entries.recordsPerPage());
    const int entryPages = entries.directory().count() * entries.entriesPerDirectory();
    for (int p = 0; p < entryPages; ++p) {
        if (!entries.pageExists(p))
            continue;
        for (int r = 0; r < perEntryPage; ++r) {
            const int index = p * perEntryPage + r;
            if (entries_.count(index) == 0 && entries.inUse(index))
                entries.removeRecord(index);
        }
    }
    DataTable& data = *store_.data_;
    const auto perDataPage = static_cast<int>(data.recordsPerPage());
    const int dataPages = data.directory().count() * data.entriesPerDirectory();
    for (int p = 0; p < dataPages; ++p) {
        if (!data.pageExists(p))
            continue;
        for (int r = 0; r < perDataPage; ++r) {
            const int index = p * perDataPage + r;
            const auto verdict = data_.find(index);
            if ((verdict == data_.end() || !verdict->second) && data.inUse(index))
                data.removeRecord(index);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Free lists

void VolumeMender::claimStructures()
{
    // The store's repair holds its lock; taken again here (it is re-entrant) so the rule shows.
    RecursiveLockGuard guard(store_.lock());
    claim(0, VolumeHeader::kSize);
    auto claimChain = [this](const BlockChain& chain) {
        for (int b = 0; b < chain.count(); ++b)
            if (chain.at(b).offset != 0)
                claim(chain.at(b).offset, blockBytes(chain.kind()));
    };
    for (const VolumeStoreRepair::PagedSlots& t : store_.repairs().pagedTables()) {
        const BlockChain& directory = t.table->directory();
        claimChain(directory);
        for (int b = 0; b < directory.count(); ++b)
            for (int e = 0; e < t.table->entriesPerDirectory(); ++e)
                if (const uint32_t page = directoryEntry(directory.at(b), e); page != 0)
                    claim(page, kPageBytes);
    }
    claimChain(store_.categories_->chain());
    claimChain(store_.aliases_->chain());
    claimChain(*store_.fiftyChain_);
    claimChain(store_.fileTable_->chain());
    std::sort(
        claimed_.begin(), claimed_.end(), [](const Range& a, const Range& b) { return a.from < b.from; });
    runningEnd_.resize(claimed_.size());
    uint32_t end = 0;
    for (size_t i = 0; i < claimed_.size(); ++i) {
        end = std::max(end, claimed_[i].to);
        runningEnd_[i] = end;
    }
}

bool VolumeMender::overlapsClaimed(uint32_t from, uint32_t to) const
{
    // The ranges that start before `to`; one of them reaching past `from` overlaps.
    const auto after = std::lower_bound(
        claimed_.begin(), claimed_.end(), to, [](const Range& r, uint32_t v) { return r.from < v; });
    const auto n = static_cast<size_t>(after - claimed_.begin());
    return n > 0 && runningEnd_[n - 1] > from;
}

bool VolumeMender::mendFreeLists()
{
    VolumeHeader& h = store_.header_;
    VolumeFile& file = store_.file_;
    std::unordered_set<uint32_t> listed;
    bool ok = true;
    for (int c = 1; c <= VolumeHeader::kDataClasses; ++c) {
        const uint32_t bytes = dataBlockBytes(c);
        const uint64_t most = file.size() / bytes + 1;
        uint32_t previous = 0;
        uint64_t n = 0;
        for (uint32_t at = h.freeData[c - 1]; at != 0;) {
            uint32_t next = 0;
            const bool good = blockFitsInFile(file, at, bytes) && !overlapsClaimed(at, at + bytes)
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
