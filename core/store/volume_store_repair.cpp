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
#include "core/store/file_record_links.h"
#include "core/store/file_record_thumbnail.h"
#include "core/store/file_table.h"
#include "core/store/record_pages.h"
#include "core/store/record_tables.h"
#include "core/store/thumbnail_chains.h"
#include "core/store/volume_journal.h"
#include "core/store/volume_mender.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace quarn {

void VolumeStore::holdWritesIfDamaged()
{
    if (loaded_ && header_.damaged()) {
        file_.holdWrites(true);
        // The open's damage is asked about once; later damage is not told again.
        notices_.setDamageTold(true);
    }
}

bool VolumeStore::damaged() const
{
    return header_.damaged();
}

bool VolumeStore::thumbnailChainsUnchecked() const
{
    RecursiveLockGuard guard(volumeLock_);
    return thumbnailsUnchecked_;
}

std::string VolumeStore::damage() const
{
    return header_.damage();
}
std::vector<VolumeStoreRepair::PagedSlots> VolumeStoreRepair::pagedTables()
{
    RecursiveLockGuard guard(store_.volumeLock_);
    using H = VolumeHeader;
    return { { store_.keys_.get(), H::kKeyPageSlot, H::kKeyDirectorySlot },
        { store_.entries_.get(), H::kEntryPageSlot, H::kEntryDirectorySlot },
        { store_.collections_.get(), H::kCollectionPageSlot, H::kCollectionDirectorySlot },
        { store_.data_.get(), H::kDataPageSlot, H::kDataDirectorySlot },
        { store_.texts_[0].get(), H::kText1PageSlot, H::kText1DirectorySlot },
        { store_.texts_[1].get(), H::kText2PageSlot, H::kText2DirectorySlot },
        { store_.texts_[2].get(), H::kText3PageSlot, H::kText3DirectorySlot },
        { store_.texts_[3].get(), H::kText4PageSlot, H::kText4DirectorySlot },
        { store_.texts_[4].get(), H::kText5PageSlot, H::kText5DirectorySlot },
        { store_.adjustments_.get(), H::kAdjustmentPageSlot, H::kAdjustmentDirectorySlot } };
}

bool VolumeStoreRepair::dataOwnerHolds(const DataRecord& data)
{
    RecursiveLockGuard guard(store_.volumeLock_);
    const int owner = static_cast<int>(data.owner & 0xFFFFFFu);
    return store_.fileTable_->usedRecord(owner) != nullptr;
}

void VolumeStoreRepair::checkStoredChains(bool thumbnails)
{
    RecursiveLockGuard guard(store_.volumeLock_);
    // Every check here works on what the open reads anyway (the directories, the file records,
    // the data records, each table's first page, the thumbnails' links), so it adds no pass over
    // the stored files' blocks.
    for (const PagedSlots& t : pagedTables()) {
        t.table->checkPages();
        t.table->checkFirstPage(store_.header_.firstBlock(t.pageSlot));
    }
    // The check runs under the store's lock; the callback takes it again (re-entrant) so the
    // rule shows inside it.
    // The first and last block of every stored file, for the check of the pages' places.
    std::vector<std::pair<uint32_t, uint32_t>> dataBlocks;
    // The length of every stored data a file owns alone, for the check of the files' sizes.
    std::vector<std::pair<int32_t, uint32_t>> ownedSizes;
    store_.data_->checkChains(
        false,
        [this](const DataRecord& data) {
            RecursiveLockGuard guard(store_.volumeLock_);
            return dataOwnerHolds(data);
        },
        [this, &dataBlocks, &ownedSizes](const DataRecord& data) {
            if (data.refCount() <= 1)
                ownedSizes.emplace_back(static_cast<int32_t>(data.owner & 0xFFFFFFu), data.size);
            const uint32_t bytes = dataBlockBytes(data.sizeClass());
            if (bytes == 0 || data.size == 0)
                return;
            for (uint32_t at : { data.firstBlock, data.lastBlock })
                if (at != 0 && blockFitsInFile(store_.file_, at, bytes))
                    dataBlocks.emplace_back(at, bytes);
        });
    checkHeaderPromises();
    // The first block of every stored thumbnail joins them, taken in the same walk of the records.
    std::sort(ownedSizes.begin(), ownedSizes.end());
    checkFileRecords(thumbnails, &dataBlocks, &ownedSizes);
    checkPagePlaces(dataBlocks);
}

void VolumeStoreRepair::checkPagePlaces(const std::vector<std::pair<uint32_t, uint32_t>>& blocks)
{
    RecursiveLockGuard guard(store_.volumeLock_);
    struct Place {
        uint32_t from;
        uint32_t to;
        const PagedTable* table; // null for what is not a page
        int page;
    };
    std::vector<Place> pages;
    std::vector<Place> others = { { 0, VolumeHeader::kSize, nullptr, 0 } };
    // Places past the end were told by the checks before; only those inside the file are held
    // against each other.
    auto inside
        = [this](uint32_t at, uint32_t bytes) { return at != 0 && blockFitsInFile(store_.file_, at, bytes); };
    auto chainPlaces = [&](const BlockChain& chain) {
        for (int b = 0; b < chain.count(); ++b)
            if (const uint32_t at = chain.at(b).offset; inside(at, blockBytes(chain.kind())))
                others.push_back({ at, at + blockBytes(chain.kind()), nullptr, 0 });
    };
    for (const PagedSlots& t : pagedTables()) {
        const BlockChain& directory = t.table->directory();
        chainPlaces(directory);
        for (int b = 0; b < directory.count(); ++b)
            for (int e = 0; e < t.table->entriesPerDirectory(); ++e)
                if (const uint32_t at = directoryEntry(directory.at(b), e); inside(at, kPageBytes))
                    pages.push_back({ at, at + kPageBytes, t.table, b * t.table->entriesPerDirectory() + e });
    }
    chainPlaces(store_.categories_->chain());
    chainPlaces(store_.aliases_->chain());
    chainPlaces(*store_.fiftyChain_);
    chainPlaces(store_.fileTable_->chain());
    auto tell = [this](const Place& page, const std::string& what) {
        store_.header_.reportDamage(page.table->name() + ": page " + std::to_string(page.page)
            + " (at offset " + std::to_string(page.from) + ") and " + what + " share their place");
    };
    std::sort(pages.begin(), pages.end(), [](const Place& a, const Place& b) { return a.from < b.from; });
    for (size_t i = 1; i < pages.size(); ++i)
        if (pages[i].from < pages[i - 1].to)
            tell(pages[i],
                "page " + std::to_string(pages[i - 1].page) + " of the " + pages[i - 1].table->name());
    // Pages do not overlap one another now (or that was told): the page that starts last before
    // a place ends is the only one that can reach into it.
    auto checkPlace = [&](uint32_t from, uint32_t to) {
        const auto after = std::lower_bound(
            pages.begin(), pages.end(), to, [](const Place& page, uint32_t end) { return page.from < end; });
        if (after != pages.begin() && std::prev(after)->to > from)
            tell(*std::prev(after), "another block of the volume");
    };
    for (const Place& other : others)
        checkPlace(other.from, other.to);
    // The stored files' and thumbnails' blocks, as they are given (there may be one for each file).
    for (const auto& [at, bytes] : blocks)
        checkPlace(at, at + bytes);
}

void VolumeStoreRepair::checkHeaderPromises()
{
    RecursiveLockGuard guard(store_.volumeLock_);
    if (store_.passwordFieldBroken_)
        store_.header_.reportDamage(
            "its password field holds bytes, but its keys are not protected by a password");
    for (int k = 2; k < VolumeStore::kKeySlots; ++k) {
        const int index = store_.header_.keyRecord[k];
        if (index != -1 && (index < 0 || !store_.keys_->inUse(index)))
            store_.header_.reportDamage("key slot " + std::to_string(k) + " names a key that is not there");
    }
    for (int c = 1; c <= VolumeHeader::kDataClasses; ++c) {
        // The first free block must be a block: inside the file, its two link words 0 or blocks
        // of its class. (Read here: five blocks at most.)
        const uint32_t head = store_.header_.freeData[c - 1];
        const uint32_t bytes = dataBlockBytes(c);
        uint32_t back = 0;
        uint32_t next = 0;
        auto aBlock = [&](uint32_t at) { return at == 0 || blockFitsInFile(store_.file_, at, bytes); };
        if (head != 0
            && (!blockFitsInFile(store_.file_, head, bytes)
                || !store_.file_.readWordAt(head + dataSize(c), back)
                || !store_.file_.readWordAt(head + linkOffset(c), next) || !aBlock(back) || !aBlock(next)))
            store_.header_.reportDamage(
                "the free list of size class " + std::to_string(c) + " does not start at a block");
    }
    if (store_.header_.freeRelease != 0
        && !blockFitsInFile(store_.file_, store_.header_.freeRelease, kReleasedBlockBytes))
        store_.header_.reportDamage("the list of released blocks starts outside the file");
    for (int b = 0; b < store_.fiftyChain_->count(); ++b)
        if (!fiftyEntryBlockIsNew(store_.fiftyChain_->at(b)))
            store_.header_.reportDamage(
                "50-entry block " + std::to_string(b) + " holds other values than its own");
}

void VolumeStoreRepair::checkFileRecords(bool thumbnails,
    std::vector<std::pair<uint32_t, uint32_t>>* thumbnailBlocks,
    const std::vector<std::pair<int32_t, uint32_t>>* ownedSizes)
{
    RecursiveLockGuard guard(store_.volumeLock_);
    TextTable& paths = *store_.texts_[VolumeStore::kPathTexts - 1];
    const auto entriesPerPage = static_cast<int>(store_.entries_->recordsPerPage());
    int lost = 0;
    int mismatched = 0;
    // The thumbnails' chains are walked first, all at once (see thumbnail_chains.h); a chain
    // found cut short is walked again in the records' order below, which reports it as before.
    std::vector<const FileRecord*> records;
    if (thumbnails)
        store_.fileTable_->forEachRecord([&](FileRecord& record) {
            records.push_back(&record);
            return true;
        });
    const std::vector<uint8_t> whole = wholeThumbnailChains(store_.file_, records);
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
    store_.fileTable_->forEachRecord([&](FileRecord& record) {
        const size_t at = next++;
        if (thumbnailBlocks != nullptr && record.thumbBlock() != 0
            && blockFitsInFile(store_.file_, record.thumbBlock(), thumbnailBytes))
            thumbnailBlocks->emplace_back(record.thumbBlock(), thumbnailBytes);
        if (thumbnails && (at >= records.size() || records[at] != &record || whole[at] == 0))
            FileRecordThumbnail(record).checkThumbnail(store_, false);
        // What the record names must exist: its path's page, its first link's page, its categories.
        const bool pathThere
            = record.pathIndex() < 0 || paths.pageExists(record.pathIndex() / TextPage::kTexts);
        const bool linksThere = record.links() == -1
            || (record.links() >= 0 && store_.entries_->pageExists(record.links() / entriesPerPage));
        bool categoriesThere = true;
        for (int i = 0; i < record.categories().count(); ++i)
            categoriesThere
                = categoriesThere && store_.categories_->get(record.categories().getAt(i)) != nullptr;
        if (ownedSizes != nullptr)
            checkStoredLength(record, *ownedSizes, mismatched);
        if (record.pathIndex() >= 0) {
            if (const int32_t owner = claimPath(record.pathIndex(), record.id()); owner != kNoOwner)
                store_.header_.reportDamage("file records " + std::to_string(owner) + " and "
                    + std::to_string(record.id()) + " name the same path");
        }
        if (!pathThere || !linksThere || !categoriesThere) {
            if (lost++ == 0)
                store_.header_.reportDamage("file record " + std::to_string(record.id()) + " names "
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
    RecursiveLockGuard guard(store_.volumeLock_);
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
        store_.header_.reportDamage("file record " + std::to_string(record.id()) + " says the file is "
            + std::to_string(record.size()) + " bytes long, its stored data (" + std::to_string(index)
            + ") is " + std::to_string(data->size) + " bytes long");
}

void VolumeStoreRepair::checkTailThumbnails()
{
    RecursiveLockGuard guard(store_.volumeLock_);
    RecursiveLockGuard fileGuard(store_.fileLock_);
    std::vector<const FileRecord*> last;
    store_.fileTable_->forEachRecord([&](FileRecord& record) {
        if (record.thumbBlock() != 0 && record.thumbSize() > 0)
            last.push_back(&record);
        return true;
    });
    const size_t n = std::min(last.size(), static_cast<size_t>(kTailChains));
    std::partial_sort(last.begin(), last.begin() + static_cast<std::ptrdiff_t>(n), last.end(),
        [](const FileRecord* a, const FileRecord* b) { return a->thumbBlock() > b->thumbBlock(); });
    last.resize(n);
    const std::vector<uint8_t> whole = wholeThumbnailChains(store_.file_, last, false);
    for (size_t i = 0; i < last.size(); ++i) {
        if (whole[i] != 0)
            continue;
        store_.header_.reportDamage("the file ends before the stored thumbnail of file "
            + std::to_string(last[i]->id()) + " does: it was cut short ("
            + std::to_string(store_.file_.size())
            + " bytes are left); lost thumbnails are made again when shown");
        return;
    }
}

bool VolumeStoreRepair::checkThumbnailChains(const std::function<bool()>& stop)
{
    for (int page = 0;;) {
        if (stop && stop())
            return false;
        RecursiveLockGuard guard(store_.volumeLock_);
        if (!store_.loaded_ || !store_.thumbnailsUnchecked_)
            return !store_.thumbnailsUnchecked_;
        // Records come and go between the steps: each step walks what its pages hold now.
        FileTable& table = *store_.fileTable_;
        const int end = std::min(table.pageCount(), page + kChainCheckPages);
        std::vector<FileRecord*> records;
        for (; page < end; ++page) {
            RecordPage& held = table.pageAt(page);
            for (int slot = 0; slot < RecordPage::kRecords; ++slot)
                if (held.inUse(slot))
                    records.push_back(&held.record(slot));
        }
        if (records.empty() && page >= table.pageCount()) {
            store_.thumbnailsUnchecked_ = false;
            DebugPrintf("Volume %s: every stored thumbnail's chain was walked\n", store_.path_.c_str());
            return true;
        }
        RecursiveLockGuard fileGuard(store_.fileLock_);
        const std::vector<uint8_t> whole = wholeThumbnailChains(
            store_.file_, std::vector<const FileRecord*>(records.begin(), records.end()), false);
        // A chain found cut short is walked again through the file's own reads, which tells it.
        for (size_t i = 0; i < records.size(); ++i)
            if (whole[i] == 0)
                FileRecordThumbnail(*records[i]).checkThumbnail(store_, false);
    }
}

bool VolumeStoreRepair::keepDamagedCopy(std::string& copyPath, int& error)
{
    RecursiveLockGuard guard(store_.volumeLock_);
    copyPath.clear();
    error = 0;
    if (!store_.isOpen()) {
        error = EBADF;
        return false;
    }
    RecursiveLockGuard fileGuard(store_.fileLock_);
    // "<stem> (damaged copy).vol", numbered from 2 when taken: made whole under a name of its own,
    // then linked to its name, which never replaces a file that is there.
    const size_t slash = store_.path_.find_last_of('/');
    const size_t dot = store_.path_.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string stem = hasExtension ? store_.path_.substr(0, dot) : store_.path_;
    const std::string extension = hasExtension ? store_.path_.substr(dot) : std::string();
    const std::string part = store_.path_ + ".copy-part";
    ::unlink(part.c_str());
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = errno;
        return false;
    }
    bool made = store_.file_.copyStoredBytes(fd, error);
    if (made && fsync(fd) != 0) {
        error = errno;
        made = false;
    }
    ::close(fd);
    for (int n = 1; made && n < 1000; ++n) {
        const std::string name
            = stem + (n == 1 ? " (damaged copy)" : " (damaged copy " + std::to_string(n) + ")") + extension;
        if (::link(part.c_str(), name.c_str()) == 0) {
            copyPath = name;
            break;
        }
        if (errno != EEXIST) {
            error = errno;
            made = false;
        }
    }
    ::unlink(part.c_str());
    syncFolderOf(store_.path_);
    if (made && copyPath.empty())
        error = EEXIST;
    if (!copyPath.empty())
        DebugPrintf(
            "Volume %s: a copy of it as it is was kept as %s\n", store_.path_.c_str(), copyPath.c_str());
    return !copyPath.empty();
}

bool VolumeStoreRepair::reloadTables()
{
    RecursiveLockGuard guard(store_.volumeLock_);
    auto cipher = store_.volumeCipher_ ? std::make_unique<Blowfish>(*store_.volumeCipher_) : nullptr;
    store_.beforeReload();
    store_.saver_->loadTables(std::move(cipher));
    store_.afterReload();
    return store_.loaded_;
}

void VolumeStoreRepair::syncFirstBlocks()
{
    RecursiveLockGuard guard(store_.volumeLock_);
    auto sync = [this](uint32_t slot, const BlockChain& chain) {
        if (chain.count() > 0 && chain.at(0).offset != 0
            && store_.header_.firstBlock(slot) != chain.at(0).offset) {
            store_.header_.setFirstBlock(slot, chain.at(0).offset);
            store_.header_.markChanged();
        }
    };
    for (const PagedSlots& t : pagedTables())
        sync(t.directorySlot, t.table->directory());
    sync(VolumeHeader::kCategorySlot, store_.categories_->chain());
    sync(VolumeHeader::kAliasSlot, store_.aliases_->chain());
    sync(VolumeHeader::kFiftyEntrySlot, *store_.fiftyChain_);
    sync(VolumeHeader::kFileRecordSlot, store_.fileTable_->chain());
}

bool VolumeStoreRepair::repair()
{
    RecursiveLockGuard guard(store_.volumeLock_);
    report_ = VolumeRepairReport();
    failure_.clear();
    if (!store_.loaded_ || store_.file_.readOnly()) {
        failure_ = store_.loaded_ ? "it can only be read" : "it could not be read";
        return false;
    }
    RecursiveLockGuard fileGuard(store_.fileLock_);
    // A journal that belongs to no state of this file is set aside first.
    if (!store_.file_.discardJournal()) {
        failure_ = "a journal beside it could not be set aside ("
            + VolumeStoreNotices::saveFailureReason(store_.file_.lastError()) + ")";
        return false;
    }
    const std::string damage = store_.header_.damage();
    // The repair reads the volume again as a plain open does: every chain walked.
    store_.walkThumbnailsAtLoad_ = true;
    bool ok = true;
    {
        // The whole repair is one save: a crash or a failure leaves the volume as it was.
        VolumeStore::CommitHold hold(store_);
        // Each round mends what the open found, writes it, and reads the volume again as the
        // next open will; a volume that still shows damage gets another round.
        for (int round = 0; ok && round < kRepairRounds && store_.header_.damaged(); ++round) {
            DebugPrintf("Volume %s: repairing (%s)\n", store_.path_.c_str(), store_.header_.damage().c_str());
            store_.file_.holdWrites(false);
            store_.mending_ = true;
            VolumeMender mender(store_);
            if (mender.mendHeader()) {
                // A first block was found again: the tables are read from it before they are mended.
                store_.saver_->flushAll(false);
                reloadTables();
                store_.file_.holdWrites(false);
                store_.mending_ = true;
            }
            ok = mender.mendContents(report_);
            store_.header_.clearDamage();
            store_.header_.markChanged();
            store_.mending_ = false;
            ok = ok && store_.saver_->flushAll(false);
            syncFirstBlocks();
            ok = ok && store_.saver_->flushAll(false) && reloadTables();
        }
    }
    if (!ok || store_.header_.damaged()) {
        failure_ = !ok ? VolumeStoreNotices::saveFailureReason(store_.file_.lastError())
                       : "it still showed damage after " + std::to_string(kRepairRounds)
                + " rounds of mending (" + store_.header_.damage() + ")";
        DebugPrintf("Volume %s: the repair did not make it whole (%s); it is left as it was\n",
            store_.path_.c_str(), failure_.c_str());
        store_.mending_ = false;
        store_.saver_->rollbackAndReload(store_.volumeCipher_.get());
        report_ = VolumeRepairReport();
        return false;
    }
    store_.file_.holdWrites(false);
    store_.notices_.setDamageTold(false);
    if (!store_.flush(-1)) {
        failure_ = VolumeStoreNotices::saveFailureReason(store_.file_.lastError());
        store_.saver_->rollbackAndReload(store_.volumeCipher_.get());
        report_ = VolumeRepairReport();
        return false;
    }
    report_.repaired = true;
    store_.fileTable_->forEachRecord([this](FileRecord& record) {
        report_.kept.push_back(reportedName(store_, record));
        return true;
    });
    if (!damage.empty())
        DebugPrintf("Volume %s: repaired; %zu files kept, %zu lost\n", store_.path_.c_str(),
            report_.kept.size(), report_.lost.size());
    return true;
}

} // namespace quarn
