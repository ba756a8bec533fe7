// Damage and repair: writes held back while a volume is damaged, the open's check of the chains
// the load does not read, and the repair that cuts broken chains at their last good block.
#include "core/store/volume_store_repair.h"
#include "core/store/volume_store.h"
#include "core/store/volume_store_files.h"
#include "core/store/volume_store_flags.h"
#include "core/store/volume_store_keys.h"
#include "core/store/volume_store_opening.h"
#include "core/store/volume_store_password.h"
#include "core/store/volume_store_rekey.h"
#include "core/store/volume_store_saving.h"
#include "core/store/volume_store_sentences.h"

#include "core/debug_printf.h"
#include "core/store/category_alias_table.h"
#include "core/store/category_table.h"
#include "core/store/data_blocks.h"
#include "core/store/data_chain_check.h"
#include "core/store/file_record_links.h"
#include "core/store/file_record_thumbnail.h"
#include "core/store/file_table.h"
#include "core/store/record_pages.h"
#include "core/store/record_tables.h"
#include "core/store/thumbnail_chains.h"
#include "core/store/volume_journal.h"
#include "core/store/volume_mender.h"
#include "core/store/volume_place_check.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace quarn {

namespace {

// Where the checks a load and a repair run tell the damage they meet: the header's report, as
// the store's own reads tell it.
std::function<void(const std::string&)> headerReport(VolumeState& state)
{
    return [&state](const std::string& what) { state.reportDamage(what); };
}

} // namespace

void VolumeStore::holdWritesIfDamaged()
{
    saver_->holdWritesIfDamaged();
}

void VolumeStoreSaving::holdWritesIfDamaged()
{
    RecursiveLockGuard guard(state_.volumeLock);
    if (state_.loaded() && state_.damaged()) {
        state_.file.holdWrites(true);
        // The open's damage is asked about once; later damage is not told again.
        state_.notices.setDamageTold(true);
    }
}

bool VolumeStore::damaged() const
{
    return state_.damaged();
}

bool VolumeStore::dataChainsUnchecked() const
{
    RecursiveLockGuard guard(state_.volumeLock);
    return state_.chainChecks.dataChainsUnchecked;
}

bool VolumeStore::thumbnailChainsUnchecked() const
{
    RecursiveLockGuard guard(state_.volumeLock);
    return state_.chainChecks.thumbnailsUnchecked;
}

std::string VolumeStore::damage() const
{
    return state_.damage();
}
std::vector<VolumeStoreRepair::PagedSlots> VolumeStoreRepair::pagedTables()
{
    RecursiveLockGuard guard(state_.volumeLock);
    using H = VolumeHeader;
    return { { state_.tables.keys.get(), H::kKeyPageSlot, H::kKeyDirectorySlot },
        { state_.tables.entries.get(), H::kEntryPageSlot, H::kEntryDirectorySlot },
        { state_.tables.collections.get(), H::kCollectionPageSlot, H::kCollectionDirectorySlot },
        { state_.tables.data.get(), H::kDataPageSlot, H::kDataDirectorySlot },
        { state_.tables.texts[0].get(), H::kText1PageSlot, H::kText1DirectorySlot },
        { state_.tables.texts[1].get(), H::kText2PageSlot, H::kText2DirectorySlot },
        { state_.tables.texts[2].get(), H::kText3PageSlot, H::kText3DirectorySlot },
        { state_.tables.texts[3].get(), H::kText4PageSlot, H::kText4DirectorySlot },
        { state_.tables.texts[4].get(), H::kText5PageSlot, H::kText5DirectorySlot },
        { state_.tables.adjustments.get(), H::kAdjustmentPageSlot, H::kAdjustmentDirectorySlot } };
}

bool VolumeStoreRepair::dataOwnerHolds(const DataRecord& data)
{
    RecursiveLockGuard guard(state_.volumeLock);
    const int owner = static_cast<int>(data.owner & 0xFFFFFFu);
    return state_.tables.fileTable->usedRecord(owner) != nullptr;
}

void VolumeStoreRepair::checkStoredChains(bool thumbnails)
{
    RecursiveLockGuard guard(state_.volumeLock);
    // Every check here works on what the open reads anyway (the directories, the file records,
    // the data records, each table's first page, the thumbnails' links), so it adds no pass over
    // the stored files' blocks.
    for (const PagedSlots& t : pagedTables()) {
        t.table->checkPages();
        t.table->checkFirstPage(state_.header.firstBlock(t.pageSlot));
    }
    // The check runs under the store's lock; the callback takes it again (re-entrant) so the
    // rule shows inside it.
    // The first and last block of every stored file, for the check of the places.
    std::vector<std::pair<uint32_t, uint32_t>> dataBlocks;
    // The length of every stored data a file owns alone, for the check of the files' sizes.
    std::vector<std::pair<int32_t, uint32_t>> ownedSizes;
    state_.tables.data->checkChains(
        false,
        [this](const DataRecord& data) {
            RecursiveLockGuard guard(state_.volumeLock);
            return dataOwnerHolds(data);
        },
        [this, &dataBlocks, &ownedSizes](const DataRecord& data) {
            if (data.refCount() <= 1)
                ownedSizes.emplace_back(static_cast<int32_t>(data.owner & 0xFFFFFFu), data.size);
            const uint32_t bytes = dataBlockBytes(data.sizeClass());
            if (bytes == 0 || data.size == 0)
                return;
            for (uint32_t at : { data.firstBlock, data.lastBlock })
                if (at != 0 && blockFitsInFile(state_.file, at, bytes))
                    dataBlocks.emplace_back(at, bytes);
        });
    checkHeaderPromises();
    // The first block of every stored thumbnail joins them, taken in the same walk of the records.
    std::sort(ownedSizes.begin(), ownedSizes.end());
    checkFileRecords(thumbnails, &dataBlocks, &ownedSizes);
    std::vector<PagedTable*> tables;
    for (const PagedSlots& t : pagedTables())
        tables.push_back(t.table);
    // The load that runs this check holds the file lock too (the check asserts it as well): the
    // places it fills are that lock's to guard.
    state_.fileLock.AssertHeld();
    VolumePlaceCheck(state_.volumeLock, state_.fileLock, state_.file, state_.header, state_.tables,
        state_.places, headerReport(state_))
        .run(tables, dataBlocks);
    checkDataChainsAtOpen(thumbnails);
}

void VolumeStoreRepair::checkDataChainsAtOpen(bool all)
{
    RecursiveLockGuard guard(state_.volumeLock);
    RecursiveLockGuard fileGuard(state_.fileLock);
    VolumeHeader& header = state_.header;
    DataChainCheck check(
        state_.volumeLock, state_.fileLock, state_.file, state_.places, headerReport(state_));
    DataTable& data = *state_.tables.data;
    if (all) {
        data.forEachInUse([&check](int index, const DataRecord& record) { (void)check.walk(index, record); });
        check.walkFreeLists(header.freeData);
        (void)check.finish();
        return;
    }
    // The first and last block of every record against every other's (no block is read), and
    // the chains that end last in the file.
    struct End {
        uint32_t block;
        int index;
    };
    std::vector<End> ends;
    std::vector<std::pair<int, DataRecord>> last;
    data.forEachInUse([&](int index, const DataRecord& record) {
        if (record.size == 0 || dataBlockBytes(record.sizeClass()) == 0)
            return;
        ends.push_back({ record.firstBlock, index });
        if (record.lastBlock != 0 && record.lastBlock != record.firstBlock)
            ends.push_back({ record.lastBlock, index });
        last.emplace_back(index, record);
    });
    std::sort(ends.begin(), ends.end(), [](const End& a, const End& b) { return a.block < b.block; });
    for (size_t i = 1; i < ends.size(); ++i)
        if (ends[i].block != 0 && ends[i].block == ends[i - 1].block && ends[i].index != ends[i - 1].index) {
            header.reportDamage("stored data " + std::to_string(ends[i - 1].index) + " and stored data "
                + std::to_string(ends[i].index)
                + " reach the same block: one of them would read the other's bytes (at offset "
                + std::to_string(ends[i].block) + ")");
            break;
        }
    auto endOf = [](const std::pair<int, DataRecord>& r) {
        return std::max(r.second.firstBlock, r.second.lastBlock);
    };
    const size_t n = std::min(last.size(), static_cast<size_t>(kTailChains));
    std::partial_sort(last.begin(), last.begin() + static_cast<std::ptrdiff_t>(n), last.end(),
        [&endOf](const auto& a, const auto& b) { return endOf(a) > endOf(b); });
    for (size_t i = 0; i < n; ++i)
        if (!check.walk(last[i].first, last[i].second))
            break;
    (void)check.finish();
}

bool VolumeStoreRepair::checkDataChains(const std::function<bool()>& stop)
{
    DataChainCheck* check = nullptr;
    std::unique_ptr<DataChainCheck> held;
    for (int index = 0;;) {
        if (stop && stop())
            return false;
        RecursiveLockGuard guard(state_.volumeLock);
        if (!state_.loaded() || !state_.chainChecks.dataChainsUnchecked)
            return !state_.chainChecks.dataChainsUnchecked;
        RecursiveLockGuard fileGuard(state_.fileLock);
        DataTable& data = *state_.tables.data;
        if (check == nullptr) {
            held = std::make_unique<DataChainCheck>(
                state_.volumeLock, state_.fileLock, state_.file, state_.places, headerReport(state_));
            check = held.get();
        }
        // Records come and go between the steps: each step walks what the pages hold now, and a
        // meeting of two chains walked in different steps is walked again before it is told.
        const int perPage = static_cast<int>(data.recordsPerPage());
        const int end = data.directory().count() * data.entriesPerDirectory() * perPage;
        uint32_t walked = 0;
        for (; index < end && walked < kChainCheckBlocks; ++index) {
            if (!data.pageExists(index / perPage)) {
                index = (index / perPage + 1) * perPage - 1;
                continue;
            }
            if (!data.inUse(index))
                continue;
            const std::optional<DataRecord> record = data.recordAt(index);
            if (!record)
                continue;
            if (const uint32_t d = dataSize(record->sizeClass()); d != 0 && record->size != 0)
                walked += (record->size - 1) / d + 1;
            if (!check->walk(index, *record))
                break;
        }
        if (index < end && !check->told())
            continue;
        if (!check->told()) {
            check->walkFreeLists(state_.header.freeData);
            (void)check->finish([&data](int i) { return data.inUse(i) ? data.recordAt(i) : std::nullopt; });
        }
        state_.chainChecks.dataChainsUnchecked = false;
        state_.places.holdFreeLists(false);
        DebugPrintf("Volume %s: every stored file's chain of blocks was walked%s\n", state_.path().c_str(),
            check->told() ? " (one is not whole)" : "");
        return true;
    }
}

void VolumeStoreRepair::checkHeaderPromises()
{
    RecursiveLockGuard guard(state_.volumeLock);
    if (state_.passwordMarks.fieldBroken)
        state_.reportDamage("its password field holds bytes, but its keys are not protected by a password");
    for (int k = 2; k < VolumeStore::kKeySlots; ++k) {
        const int index = state_.header.keyRecord[k];
        if (index != -1 && (index < 0 || !state_.tables.keys->inUse(index)))
            state_.reportDamage("key slot " + std::to_string(k) + " names a key that is not there");
    }
    for (int c = 1; c <= VolumeHeader::kDataClasses; ++c) {
        // The first free block must be a block: inside the file, its two link words 0 or blocks
        // of its class. (Read here: five blocks at most.)
        const uint32_t head = state_.header.freeData[c - 1];
        const uint32_t bytes = dataBlockBytes(c);
        uint32_t back = 0;
        uint32_t next = 0;
        auto aBlock = [&](uint32_t at) { return at == 0 || blockFitsInFile(state_.file, at, bytes); };
        if (head != 0
            && (!blockFitsInFile(state_.file, head, bytes)
                || !state_.file.readWordAt(head + dataSize(c), back)
                || !state_.file.readWordAt(head + linkOffset(c), next) || !aBlock(back) || !aBlock(next)))
            state_.reportDamage(
                "the free list of size class " + std::to_string(c) + " does not start at a block");
    }
    if (state_.header.freeRelease != 0
        && !blockFitsInFile(state_.file, state_.header.freeRelease, kReleasedBlockBytes))
        state_.reportDamage("the list of released blocks starts outside the file");
    for (int b = 0; b < state_.tables.fiftyChain->count(); ++b)
        if (!fiftyEntryBlockIsNew(state_.tables.fiftyChain->at(b)))
            state_.reportDamage("50-entry block " + std::to_string(b) + " holds other values than its own");
}

void VolumeStoreRepair::checkFileRecords(bool thumbnails,
    std::vector<std::pair<uint32_t, uint32_t>>* thumbnailBlocks,
    const std::vector<std::pair<int32_t, uint32_t>>* ownedSizes)
{
    RecursiveLockGuard guard(state_.volumeLock);
    TextTable& paths = *state_.tables.texts[VolumeStore::kPathTexts - 1];
    const auto entriesPerPage = static_cast<int>(state_.tables.entries->recordsPerPage());
    // Read in the walk below, which runs within this lock.
    const FileEntryTable& entries = *state_.tables.entries;
    const CategoryTable& categories = *state_.tables.categories;
    int lost = 0;
    int mismatched = 0;
    // The thumbnails' chains are walked first, all at once (see thumbnail_chains.h); a chain
    // found cut short is walked again in the records' order below, which reports it as before.
    std::vector<const FileRecord*> records;
    if (thumbnails)
        state_.tables.fileTable->forEachRecord([&](FileRecord& record) {
            records.push_back(&record);
            return true;
        });
    // The walk reads the file by offset on helper threads: no write may come between (the file
    // lock, after the volume lock in the one order).
    std::vector<uint8_t> whole;
    {
        RecursiveLockGuard fileGuard(state_.fileLock);
        whole = wholeThumbnailChains(state_.volumeLock, state_.fileLock, state_.file, records);
    }
    if (!thumbnails)
        checkTailThumbnails();
    // Every path text is one file's: two records naming one means an index was bent. The owners
    // of the indices the path table's directory can reach are kept in a flat table, as large as
    // the pages that exist hold (a volume's pages lie close together) and grown when a higher
    // index comes; an index beyond the directory's reach goes to a map.
    constexpr int32_t kNoOwner = -1;
    const size_t reach = static_cast<size_t>(paths.directory().count())
        * static_cast<size_t>(paths.entriesPerDirectory()) * static_cast<size_t>(TextPage::kTexts);
    std::vector<int32_t> nearOwners(
        std::min(reach, static_cast<size_t>(paths.existingPages() + 1) * TextPage::kTexts), kNoOwner);
    std::unordered_map<int32_t, int32_t> farOwners;
    // The record that named the path first, or kNoOwner when `id` is the first.
    auto claimPath = [&](int32_t path, int32_t id) {
        const auto at = static_cast<size_t>(path);
        if (at < reach) {
            if (at >= nearOwners.size())
                nearOwners.resize(std::min(reach, std::max(at + 1, 2 * nearOwners.size())), kNoOwner);
            int32_t& owner = nearOwners[at];
            if (owner != kNoOwner)
                return owner;
            owner = id;
            return kNoOwner;
        }
        const auto [owner, first] = farOwners.emplace(path, id);
        return first ? kNoOwner : owner->second;
    };
    const uint32_t thumbnailBytes = dataBlockBytes(1);
    if (thumbnailBlocks != nullptr)
        thumbnailBlocks->reserve(thumbnailBlocks->size() + records.size());
    size_t next = 0;
    state_.tables.fileTable->forEachRecord([&](FileRecord& record) {
        const size_t at = next++;
        if (thumbnailBlocks != nullptr && record.thumbBlock() != 0
            && blockFitsInFile(state_.file, record.thumbBlock(), thumbnailBytes))
            thumbnailBlocks->emplace_back(record.thumbBlock(), thumbnailBytes);
        if (thumbnails && (at >= records.size() || records[at] != &record || whole[at] == 0))
            FileRecordThumbnail(record).checkThumbnail(store_, false);
        // What the record names must exist: its path's page, its first link's page, its categories.
        const bool pathThere
            = record.pathIndex() < 0 || paths.pageExists(record.pathIndex() / TextPage::kTexts);
        const bool linksThere = record.links() == -1
            || (record.links() >= 0 && entries.pageExists(record.links() / entriesPerPage));
        bool categoriesThere = true;
        for (int i = 0; i < record.categories().count(); ++i)
            categoriesThere = categoriesThere && categories.get(record.categories().getAt(i)) != nullptr;
        if (ownedSizes != nullptr)
            checkStoredLength(record, *ownedSizes, mismatched);
        if (record.pathIndex() >= 0) {
            if (const int32_t owner = claimPath(record.pathIndex(), record.id()); owner != kNoOwner)
                state_.reportDamage("file records " + std::to_string(owner) + " and "
                    + std::to_string(record.id()) + " name the same path");
        }
        if (!pathThere || !linksThere || !categoriesThere) {
            if (lost++ == 0)
                state_.reportDamage("file record " + std::to_string(record.id()) + " names "
                    + (!pathThere         ? "a path"
                            : !linksThere ? "links"
                                          : "categories")
                    + " that are not there");
        }
        return true;
    });
}

void VolumeStoreRepair::checkStoredLength(
    FileRecord& record, const std::vector<std::pair<int32_t, uint32_t>>& ownedSizes, int& mismatched)
{
    RecursiveLockGuard guard(state_.volumeLock);
    const auto [from, to]
        = std::equal_range(ownedSizes.begin(), ownedSizes.end(), std::pair<int32_t, uint32_t>(record.id(), 0),
            [](const auto& a, const auto& b) { return a.first < b.first; });
    if (from == to || std::any_of(from, to, [&](const auto& owned) { return owned.second == record.size(); }))
        return;
    // The file owns data of another length: its annotations and attachments do, and so does
    // its own stored data when a length was hit. Its link to its own tells which it is.
    int index = -1;
    const std::optional<DataRecord> data = FileRecordLinks(record).dataRecord(store_, index);
    if (!data || data->refCount() > 1 || static_cast<int32_t>(data->owner & 0xFFFFFFu) != record.id()
        || data->size == record.size())
        return;
    if (mismatched++ == 0)
        state_.reportDamage("file record " + std::to_string(record.id()) + " says the file is "
            + std::to_string(record.size()) + " bytes long, its stored data (" + std::to_string(index)
            + ") is " + std::to_string(data->size) + " bytes long");
}

void VolumeStoreRepair::checkTailThumbnails()
{
    RecursiveLockGuard guard(state_.volumeLock);
    RecursiveLockGuard fileGuard(state_.fileLock);
    std::vector<const FileRecord*> last;
    state_.tables.fileTable->forEachRecord([&](FileRecord& record) {
        if (record.thumbBlock() != 0 && record.thumbSize() > 0)
            last.push_back(&record);
        return true;
    });
    const size_t n = std::min(last.size(), static_cast<size_t>(kTailChains));
    std::partial_sort(last.begin(), last.begin() + static_cast<std::ptrdiff_t>(n), last.end(),
        [](const FileRecord* a, const FileRecord* b) { return a->thumbBlock() > b->thumbBlock(); });
    last.resize(n);
    const std::vector<uint8_t> whole
        = wholeThumbnailChains(state_.volumeLock, state_.fileLock, state_.file, last, false);
    for (size_t i = 0; i < last.size(); ++i) {
        if (whole[i] != 0)
            continue;
        state_.reportDamage("the file ends before the stored thumbnail of file "
            + std::to_string(last[i]->id()) + " does: it was cut short (" + std::to_string(state_.file.size())
            + " bytes are left); lost thumbnails are made again when shown");
        return;
    }
}

bool VolumeStoreRepair::checkThumbnailChains(const std::function<bool()>& stop)
{
    for (int page = 0;;) {
        if (stop && stop())
            return false;
        RecursiveLockGuard guard(state_.volumeLock);
        if (!state_.loaded() || !state_.chainChecks.thumbnailsUnchecked)
            return !state_.chainChecks.thumbnailsUnchecked;
        // Records come and go between the steps: each step walks what its pages hold now.
        FileTable& table = *state_.tables.fileTable;
        const int end = std::min(table.pageCount(), page + kChainCheckPages);
        std::vector<FileRecord*> records;
        for (; page < end; ++page) {
            RecordPage& held = table.pageAt(page);
            for (int slot = 0; slot < RecordPage::kRecords; ++slot)
                if (held.inUse(slot))
                    records.push_back(&held.record(slot));
        }
        if (records.empty() && page >= table.pageCount()) {
            state_.chainChecks.thumbnailsUnchecked = false;
            DebugPrintf("Volume %s: every stored thumbnail's chain was walked\n", state_.path().c_str());
            return true;
        }
        RecursiveLockGuard fileGuard(state_.fileLock);
        const std::vector<uint8_t> whole = wholeThumbnailChains(state_.volumeLock, state_.fileLock,
            state_.file, std::vector<const FileRecord*>(records.begin(), records.end()), false);
        // A chain found cut short is walked again through the file's own reads, which tells it.
        for (size_t i = 0; i < records.size(); ++i)
            if (whole[i] == 0)
                FileRecordThumbnail(*records[i]).checkThumbnail(store_, false);
    }
}

bool VolumeStoreRepair::reloadTables()
{
    RecursiveLockGuard guard(state_.volumeLock);
    const Blowfish* volumeCipher = store_.keys().volumeCipher();
    auto cipher = volumeCipher ? std::make_unique<Blowfish>(*volumeCipher) : nullptr;
    hooks_.beforeReload();
    saving_.loadTables(std::move(cipher));
    hooks_.afterReload();
    return state_.loaded();
}

void VolumeStoreRepair::syncFirstBlocks()
{
    RecursiveLockGuard guard(state_.volumeLock);
    auto sync = [this](uint32_t slot, const BlockChain& chain) REQUIRES(state_.volumeLock) {
        if (chain.count() > 0 && chain.at(0).offset != 0
            && state_.header.firstBlock(slot) != chain.at(0).offset) {
            state_.header.setFirstBlock(slot, chain.at(0).offset);
            state_.header.markChanged();
        }
    };
    for (const PagedSlots& t : pagedTables())
        sync(t.directorySlot, t.table->directory());
    sync(VolumeHeader::kCategorySlot, state_.tables.categories->chain());
    sync(VolumeHeader::kAliasSlot, state_.tables.aliases->chain());
    sync(VolumeHeader::kFiftyEntrySlot, *state_.tables.fiftyChain);
    sync(VolumeHeader::kFileRecordSlot, state_.tables.fileTable->chain());
}

bool VolumeStoreRepair::loadWithKeysOf(VolumeStore& other)
{
    std::unique_ptr<Blowfish> cipher;
    {
        RecursiveLockGuard otherGuard(other.lock());
        if (!other.loaded()
            || std::memcmp(other.header().password, state_.header.password, sizeof state_.header.password)
                != 0)
            return false;
        if (const Blowfish* key = other.keys().volumeCipher())
            cipher = std::make_unique<Blowfish>(*key);
    }
    return loadWithVolumeKey(cipher.get());
}

bool VolumeStoreRepair::loadWithVolumeKey(const Blowfish* key)
{
    RecursiveLockGuard guard(state_.volumeLock);
    if (state_.loaded() || !store_.isOpen())
        return state_.loaded();
    hooks_.beforeReload();
    saving_.loadTables(key != nullptr ? std::make_unique<Blowfish>(*key) : nullptr);
    hooks_.afterReload();
    return state_.loaded();
}

void VolumeStoreRepair::noteDamage(const std::string& what)
{
    RecursiveLockGuard guard(state_.volumeLock);
    if (state_.loaded() && !what.empty())
        state_.reportDamage(what);
}

int VolumeStoreRepair::countPathTexts()
{
    RecursiveLockGuard guard(state_.volumeLock);
    TextTable* paths = state_.tables.texts[VolumeStore::kPathTexts - 1].get();
    if (paths == nullptr || paths->damaged())
        return -1;
    int texts = 0;
    const int pages = paths->directory().count() * paths->entriesPerDirectory();
    for (int p = 0; p < pages; ++p) {
        if (!paths->pageExists(p))
            continue;
        for (int t = 0; t < TextPage::kTexts; ++t)
            texts += paths->viewAt(p * TextPage::kTexts + t) ? 1 : 0;
    }
    return texts;
}

bool VolumeStoreRepair::repair(const RepairProgress& progress)
{
    RecursiveLockGuard guard(state_.volumeLock);
    report_ = VolumeRepairReport();
    failure_.clear();
    cancelled_ = false;
    if (!state_.loaded() || state_.file.readOnly()) {
        failure_ = state_.loaded() ? "it can only be read" : "it could not be read";
        return false;
    }
    RecursiveLockGuard fileGuard(state_.fileLock);
    // A journal that belongs to no state of this file is set aside first.
    if (!state_.file.discardJournal()) {
        failure_ = "a journal beside it could not be set aside ("
            + VolumeStoreNotices::saveFailureReason(state_.file.lastError()) + ")";
        return false;
    }
    const std::string damage = state_.damage();
    // How many files the volume holds, told before anything is mended.
    report_.filesHeld = countPathTexts();
    // The repair reads the volume again as a plain open does: every chain walked.
    state_.chainChecks.walkThumbnailsAtLoad = true;
    bool ok = true;
    auto saving = [&progress](uint64_t done) { return !progress || progress(RepairStage::Saving, done, 1); };
    {
        // The whole repair is one save: a crash or a failure leaves the volume as it was.
        CommitHold hold(saving_);
        // Each round mends what the open found, writes it, and reads the volume again as the
        // next open will; a volume that still shows damage gets another round.
        for (int round = 0; ok && round < kRepairRounds && state_.damaged(); ++round) {
            DebugPrintf("Volume %s: repairing (%s)\n", state_.path().c_str(), state_.damage().c_str());
            state_.file.holdWrites(false);
            state_.setMending(true);
            VolumeMender mender(store_, state_);
            mender.setProgress(&progress);
            mender.setHooks(&hooks_);
            if (mender.mendHeader()) {
                // A first block was found again: the tables are read from it before they are mended.
                saving_.flushAll(false);
                reloadTables();
                state_.file.holdWrites(false);
                state_.setMending(true);
            }
            ok = mender.mendContents(report_);
            if (mender.stopped()) {
                cancelled_ = true;
                break;
            }
            if (!saving(0)) {
                cancelled_ = true;
                break;
            }
            state_.header.clearDamage();
            state_.header.markChanged();
            state_.setMending(false);
            ok = ok && saving_.flushAll(false);
            syncFirstBlocks();
            ok = ok && saving_.flushAll(false) && reloadTables();
        }
    }
    if (cancelled_ || !ok || state_.damaged()) {
        failure_ = cancelled_ ? "it was cancelled"
            : !ok             ? VolumeStoreNotices::saveFailureReason(state_.file.lastError())
                  : "it still showed damage after " + std::to_string(kRepairRounds) + " rounds of mending ("
                + state_.damage() + ")";
        DebugPrintf("Volume %s: the repair did not make it whole (%s); it is left as it was\n",
            state_.path().c_str(), failure_.c_str());
        state_.setMending(false);
        saving_.rollbackAndReload(store_.keys().volumeCipher());
        report_ = VolumeRepairReport();
        return false;
    }
    state_.file.holdWrites(false);
    state_.notices.setDamageTold(false);
    if (!store_.flush(-1)) {
        failure_ = VolumeStoreNotices::saveFailureReason(state_.file.lastError());
        saving_.rollbackAndReload(store_.keys().volumeCipher());
        report_ = VolumeRepairReport();
        return false;
    }
    report_.repaired = true;
    state_.tables.fileTable->forEachRecord([this](FileRecord& record) {
        report_.kept.push_back(reportedName(store_, record));
        return true;
    });
    // Files the volume held that are neither kept nor named as lost were lost with their
    // records and their bytes.
    if (report_.filesHeld >= 0) {
        const auto accounted = static_cast<int64_t>(report_.kept.size() + report_.lost.size());
        report_.lostUnnamed = static_cast<int>(
            std::max<int64_t>(report_.lostUnnamed, static_cast<int64_t>(report_.filesHeld) - accounted));
    }
    (void)saving(1);
    if (!damage.empty())
        DebugPrintf("Volume %s: repaired; %zu files kept, %zu lost\n", state_.path().c_str(),
            report_.kept.size(), report_.lost.size());
    return true;
}

} // namespace quarn
