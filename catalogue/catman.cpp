/*
 * Keeps a volume's categories in step with its files: it counts files per category, makes and
 * deletes index and folder categories, and files new items by alias, path and sequence.
 * Construction finds the root category of each kind and marks the files for a scan, which then
 * runs in timed steps or is finished by the first call that depends on it. CATMAN holds the state;
 * the settings, folder, filing and change log parts work on it through manager_ under
 * CategoryLockGuard. Additions and deletions made here go through findOrAddCategory and
 * deleteCategory, which keep the log, the kind map and the tree-changed mark in step.
 */
#include "catalogue/catman.h"

#include "catalogue/category_file.h"
#include "catalogue/file_item.h"
#include "catalogue/file_query.h"
#include "core/containers/hash_key.h"
#include "core/containers/prime_hash_table.h"
#include "core/debug_printf.h"
#include "core/stop_watch.h"
#include "core/store/category_alias_table.h"
#include "core/store/category_table.h"
#include "core/store/file_record.h"
#include "core/store/file_table.h"
#include "core/store/record_tables.h"
#include "core/store/volume_store.h"
#include "core/store/volume_store_files.h"
#include "core/store/volume_store_flags.h"
#include "core/text/pattern_set.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

namespace quarn {

namespace {

constexpr int kAutoCatBuckets = 1100;
// Folder paths are read up to this length, so folders that differ only beyond it count as one
// folder.
constexpr size_t kMaxPathChars = 256;
constexpr size_t kMaxPathParts = 20;
constexpr size_t kMaxBookmarkParts = 80;
constexpr size_t kMaxAliasText = 100;
constexpr int kSequenceNameChars = 20;

bool isSlash(char c)
{
    return c == '/' || c == '\\';
}

// The last part of a path (after its last "/" or "\").
std::string lastPart(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    // Without a separator the whole text is the last part; with one at the very end the result is
    // empty.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name of the folder that holds the path's last part: the part between its last two
// separators; empty when there is no folder.
std::string folderName(const std::string& path)
{
    const size_t last = path.find_last_of("/\\");
    // A single separator at the front, as in "/a.jpg", has no folder name before it, and last - 1
    // below would wrap round.
    if (last == std::string::npos || last == 0)
        return {};
    const size_t before = path.find_last_of("/\\", last - 1);
    // For "a/b/c.jpg" the separators are at 1 and 3, so start is 2 and the one character "b" is
    // returned.
    const size_t start = before == std::string::npos ? 0 : before + 1;
    return path.substr(start, last - start);
}

// Calls part(text) for each folder of a path as splitFolders(path, SIZE_MAX, false) gives them
// (the first 256 characters, empty parts and a leading drive part left out), without copying
// the path: each part is handed over NUL-terminated in a buffer of its own.
template <typename Part> void forEachFolderPart(std::string_view path, const Part& part)
{
    // A NUL inside the view ends the path. When there is none, find gives npos and the minimum
    // leaves the length limit.
    path = path.substr(0, std::min(path.find('\0'), kMaxPathChars));
    // One more than the limit, so a single part that fills the whole path still has room for its
    // NUL.
    char text[kMaxPathChars + 1];
    bool first = true;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !isSlash(path[end]))
            ++end;
        const size_t length = end - start;
        if (length > 0) {
            // Only the first part that is not empty can be a drive: "C:/a/b" gives "a" and "b",
            // while "a/b:" keeps "b:".
            const bool drive = first && path[end - 1] == ':';
            first = false;
            if (!drive) {
                path.copy(text, length, start);
                text[length] = '\0';
                part(static_cast<const char*>(text));
            }
        }
        // Steps over the separator. At the end of the path start becomes size + 1, which ends the
        // loop.
        start = end + 1;
    }
}

// The folders of a path (the first 256 characters, empty parts and a leading drive part left
// out; at most maxParts), without its last part when cutFileName is set.
std::vector<std::string> splitFolders(const char* path, size_t maxParts, bool cutFileName)
{
    std::vector<std::string> parts;
    if (!path)
        return parts;
    std::string text(path, strnlen(path, kMaxPathChars));
    if (cutFileName) {
        // A bare file name has no separator and is cut to nothing, so it yields no folders;
        // "a/b/c.jpg" is cut to "a/b".
        const size_t slash = text.find_last_of("/\\");
        text.erase(slash == std::string::npos ? 0 : slash);
    }
    size_t start = 0;
    bool first = true;
    // maxParts counts the parts kept, from the top down; a drive or an empty part does not use up
    // a place.
    while (start <= text.size() && parts.size() < maxParts) {
        size_t end = start;
        while (end < text.size() && !isSlash(text[end]))
            ++end;
        std::string part = text.substr(start, end - start);
        const bool drive = first && !part.empty() && part.back() == ':';
        if (!part.empty())
            first = false;
        if (!part.empty() && !drive)
            parts.push_back(std::move(part));
        start = end + 1;
    }
    return parts;
}

} // namespace

// Takes the volume lock and then the manager's. The order is fixed because callers may already
// hold the volume lock when they call in, and two threads taking the locks in opposite orders
// could wait for each other for ever. Both locks can be taken again by the thread that holds them,
// which the methods here rely on when they call one another.
CategoryLockGuard::CategoryLockGuard(const CATMAN& manager)
    : volumeLock_(manager.volumeLock_)
    , managerLock_(manager.lock_)
{
    volumeLock_.lock(true);
    managerLock_.lock(true);
}

CategoryLockGuard::~CategoryLockGuard()
{
    // Released in reverse, so this guard does not hold the manager's lock without the volume's.
    managerLock_.unlock();
    volumeLock_.unlock();
}

// Finishes a pending scan before the index is handed out, so that a caller outside the scan does
// not read an index that some files have yet to enter. The lock is released on return.
IndexCategories& CATMAN::index()
{
    CategoryLockGuard guard(*this);
    finishScan();
    return *index_;
}

CATMAN::CATMAN(VolumeStore& volume)
    : volume_(volume)
    , volumeLock_(volume.lock())
    , categories_(volume.categories())
    , aliases_(volume.aliases())
    , directories_(std::make_unique<PrimeHashTable>(kAutoCatBuckets))
    , index_(std::make_unique<IndexCategories>(*this))
{
    kindRoots_.fill(-1);
    enabled_.fill(true);
    // In the folder table an element's kind() is the element number of its parent folder, below 0
    // at the top, and its value() is the id of the folder's category. The folder methods further
    // down depend on this use of the fields.
    directories_->setAddHook([this](HashKey& element, int) {
        // The table calls its hooks from the manager's own calls, with the lock held already.
        CategoryLockGuard guard(*this);
        // A folder entering the table gets its category below its parent folder's.
        int parent = kindRoots_[CategoryKind::kDirectories];
        if (element.kind() >= 0)
            if (HashKey* up = directories_->at(element.kind()))
                parent = up->value();
        // A folder whose parent has no live category gets none itself; its element stays in the
        // table all the same.
        if (!live(parent) || !element.text())
            return;
        int id = categories_->findExact(element.text(), parent);
        if (id < 0)
            id = findOrAddCategory(element.text(), parent);
        element.setValue(id);
        // The kind sends later questions about this category to fileInFolder, where the key plays
        // no part and can be 0.
        if (id >= 0)
            kinds_[id] = { CategoryKind::kDirectories, 0 };
    });
    // Undoes the add hook: the id is unmapped and the category, if it still lives, is deleted. One
    // that was erased earlier is only unmapped.
    directories_->setRemoveHook([this](HashKey& element, int) {
        CategoryLockGuard guard(*this);
        const int id = element.value();
        directories_->unmapId(id);
        if (live(id))
            deleteCategory(id);
    });

    // Copies of its own, read from the profile: a volume may load on a worker (a repair opens its
    // copy there), and the program-wide records belong to the user-interface thread.
    IndexSettings index;
    index.load();
    AutoCatSettings autoCat;
    autoCat.load();
    settings_.applyIndexSettingsRecord(index);
    settings_.applyAutoCatSettingsRecord(autoCat);
    setup();
    // Turned on last, so the categories that setup() makes are not logged as changes.
    logging_ = true;
}

CATMAN::~CATMAN()
{
    // Folders leaving the table must not delete categories of the volume going away.
    directories_->setRemoveHook(nullptr);
}

void CATMAN::markTreeChanged()
{
    volume_.flags().setTreeChanged(1);
}

// ---------------------------------------------------------------------------------------------
// Building

void CATMAN::setup()
{
    CategoryLockGuard guard(*this);
    DebugPrintf("**** CATMAN::setup() start\n");
    StopWatch total;
    if (categories_) {
        const int version = volume_.versionNumber();
        // Found by name where the volume has it and made otherwise, so an existing volume keeps
        // the ids its files refer to.
        const int root = findOrAddCategory(indexKindName(CategoryKind::kRoot, version), -1);
        setKindRoot(CategoryKind::kRoot, root);
        for (int kind : { CategoryKind::kUncategorised, CategoryKind::kBookmarks, CategoryKind::kDownloads,
                 CategoryKind::kWelcome, CategoryKind::kDirectories, CategoryKind::kUser })
            setKindRoot(kind, findOrAddCategory(indexKindName(kind, version), root));
        // Comes after the loop because its parent is the welcome root, which the loop has just
        // set.
        setKindRoot(CategoryKind::kDisplay,
            findOrAddCategory(
                indexKindName(CategoryKind::kDisplay, version), kindRoots_[CategoryKind::kWelcome]));

        StopWatch phase;
        locateIndexCategories(root);
        DebugPrintf("\tIndex cats: elapsed=%f sec\n", phase.Elapsed());
        phase.Start();
        scanCat();
        DebugPrintf("\tscanCat: elapsed=%f sec\n", phase.Elapsed());
        phase.Start();
        // Must stay after the steps that make categories: findOrAddCategory finishes a pending
        // scan, so marking the files earlier would run the whole scan during the open.
        beginScan();
        DebugPrintf("\tfiles left to scan: %zu (%f sec)\n", unscanned_.size(), phase.Elapsed());
        volume_.flags().setTreeChanged(1);
    }
    DebugPrintf("**** CATMAN::setup() total time = %f seconds\n", total.Elapsed());
}

void CATMAN::locateIndexCategories(int rootId)
{
    CategoryLockGuard guard(*this);
    if (!categories_)
        return;
    const int version = volume_.versionNumber();
    // The Index root is made when missing. The kinds below it are only looked up here; indexParent
    // makes them when one is needed.
    setKindRoot(
        CategoryKind::kIndex, findOrAddCategory(indexKindName(CategoryKind::kIndex, version), rootId));
    // Parent kinds have lower numbers than their children, except that none is below 6.
    for (int kind = CategoryKind::kLetter; kind < CategoryKind::kCount; ++kind) {
        const int parentKind = CategoryKind::parentKind(kind);
        const char* name = indexKindName(kind, version);
        if (!name || parentKind < CategoryKind::kIndex || !live(kindRoots_[parentKind])
            || live(kindRoots_[kind]))
            continue;
        const int id = categories_->findExact(name, kindRoots_[parentKind]);
        if (id >= 0)
            setKindRoot(kind, id);
    }
}

void CATMAN::scanCat()
{
    CategoryLockGuard guard(*this);
    if (!categories_)
        return;
    // The map is filled again from the tree alone. Each category gets its kind from the root above
    // it and its key from its own name.
    kinds_.clear();
    const int root = kindRoots_[CategoryKind::kRoot];
    if (!live(root))
        return;
    // The roots of the kinds the map knows, found once.
    std::vector<std::pair<int, int>> roots; // kind, root
    for (int kind = 0; kind < CategoryKind::kCount; ++kind) {
        if (kind != CategoryKind::kBookmarks && kind != CategoryKind::kDirectories
            && !CategoryKind::isIndexKind(kind))
            continue;
        if (live(kindRoots_[kind]))
            roots.emplace_back(kind, kindRoots_[kind]);
    }
    CategoryIdList list(*categories_, root);
    while (CategoryRecord* r = list.next()) {
        // There is no break, so where several of these roots lie above a category, the highest
        // kind number is written last and stays.
        for (const auto& [kind, kindRoot] : roots) {
            // This root is entered under its own kind, so fileInIndexCategory finds it in the map
            // like the categories below the others.
            const bool rootItself = kind == CategoryKind::kScreenDumpIndex && r->id == kindRoot;
            if (rootItself || categories_->hasAncestor(r, kindRoot))
                kinds_[r->id] = { kind, IndexKey::fromName(kind, r->name, &volume_, r->parent) };
        }
    }
}

void CATMAN::scanFiles()
{
    CategoryLockGuard guard(*this);
    // A scan of every file now takes the place of the one left for later.
    scanPending_ = false;
    unscanned_.clear();
    scanAt_ = 0;
    counts_.clear();
    index_->clear(volume_.fileTable() ? volume_.fileTable()->pageCount() * RecordPage::kRecords : 0);
    if (categories_)
        categories_->buildNameIndex(true);
    // Every file enters its folder afresh (the counts start again); the folders entered before
    // are released afterwards, so a folder still in use keeps its category.
    std::vector<int32_t> before = std::move(fileFolders_);
    // Each file must look as if it had no folder yet. With its old element still noted,
    // enterFileDirectory would take it as entered already and leave the fresh counts at 0.
    fileFolders_.assign(before.size(), -1);
    for (FileQuery query(volume_, this); FileRecord* record = query.record(); query.next())
        scanRecord(*record);
    for (int32_t element : before)
        if (element >= 0)
            folders_.releaseFolder(element);
    if (categories_) {
        locateIndexCategories(kindRoots_[CategoryKind::kRoot]);
        // Roots of index kinds that got no files go as well; the Index root is the top of this
        // walk and stays.
        deleteEmptyBelow(kindRoots_[CategoryKind::kIndex], true);
        categories_->buildNameIndex(false);
    }
}

// The work of a scan for one file. scanFiles and scanSome both come through here, so a scan made
// in steps ends with the same counts and folders as one made in a single run.
void CATMAN::scanRecord(FileRecord& record)
{
    addFileCategories(record.categories());
    index_->addFile(record, nullptr);
    folders_.enterFileDirectory(record);
}

void CATMAN::beginScan()
{
    counts_.clear();
    fileFolders_.clear();
    FileTable* table = volume_.fileTable();
    const int pages = table ? table->pageCount() : 0;
    index_->clear(pages * RecordPage::kRecords);
    // One byte for each slot of each page. The place is page * kRecords + slot, and scanSome gets
    // both back by division and remainder: if a page held 100 records, slot 5 of page 2 would be
    // place 205.
    unscanned_.assign(static_cast<size_t>(pages) * RecordPage::kRecords, 0);
    for (int p = 0; p < pages; ++p) {
        const RecordPage& page = table->pageAt(p);
        for (int slot = 0; slot < RecordPage::kRecords; ++slot)
            if (page.inUse(slot)) {
                const FileRecord& record = page.record(slot);
                unscanned_[static_cast<size_t>(p) * RecordPage::kRecords + static_cast<size_t>(slot)] = 1;
                // The file-count bins number the files in storage order, whenever each is scanned.
                if (categories_)
                    index_->number(record.id());
            }
    }
    scanAt_ = 0;
    scanPending_ = true;
}

bool CATMAN::scanSome(std::chrono::steady_clock::time_point deadline)
{
    if (!scanPending_ || scanning_)
        return !scanPending_;
    // scanRecord reaches methods that begin with finishScan(). While this is set they go straight
    // on instead of starting a scan inside the scan.
    scanning_ = true;
    // Categories are found by name through an index, built for the scan's first step and kept
    // until its end (a rename between steps rebuilds it: RenameCategory; adds and erases keep
    // it up to date).
    if (categories_ && !categories_->hasNameIndex())
        categories_->buildNameIndex(true);
    FileTable* table = volume_.fileTable();
    const size_t end = unscanned_.size();
    // The clock is read once per batch of this many places. A step may therefore overrun its
    // deadline by up to a batch, and it gets one batch done even when the deadline has already
    // passed.
    constexpr size_t kBetweenLooks = 256;
    while (scanAt_ < end) {
        const size_t stop = std::min(end, scanAt_ + kBetweenLooks);
        for (; scanAt_ < stop; ++scanAt_) {
            if (unscanned_[scanAt_] == 0)
                continue;
            // Every change of the files finishes the scan first: a place still to scan holds the
            // file it held at the open, or none.
            const int p = static_cast<int>(scanAt_ / RecordPage::kRecords);
            const int slot = static_cast<int>(scanAt_ % RecordPage::kRecords);
            if (table && p < table->pageCount() && table->pageAt(p).inUse(slot))
                scanRecord(table->pageAt(p).record(slot));
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
    }
    scanning_ = false;
    // Out of time: scanAt_ keeps the place and the name index stays up for the next step.
    if (scanAt_ < end)
        return false;
    if (categories_)
        categories_->buildNameIndex(false);
    endScan();
    return true;
}

void CATMAN::endScan()
{
    // Cleared first, because the steps below call finishScan(). With the scan still marked pending
    // they would come back here again and again.
    scanPending_ = false;
    unscanned_.clear();
    unscanned_.shrink_to_fit();
    scanAt_ = 0;
    StopWatch watch;
    if (categories_) {
        locateIndexCategories(kindRoots_[CategoryKind::kRoot]);
        deleteEmptyBelow(kindRoots_[CategoryKind::kIndex], true);
    }
    // These steps judge a category by its files and folders. Run on a half-finished scan, they
    // would delete categories whose files were still to come.
    checkDownloads();
    folders_.checkDirectoryCats();
    rebuildAliasPatterns();
    DebugPrintf("**** CATMAN: the files are scanned (the end in %f sec)\n", watch.Elapsed());
}

bool CATMAN::scanPending() const
{
    CategoryLockGuard guard(*this);
    return scanPending_;
}

bool CATMAN::scanFor(std::chrono::microseconds budget)
{
    CategoryLockGuard guard(*this);
    return scanSome(std::chrono::steady_clock::now() + budget);
}

// Called at the start of methods that read or change what the scan gathers. The furthest possible
// deadline makes one call run to the end; with no scan pending, or inside a scan step, it does
// nothing.
void CATMAN::finishScan()
{
    CategoryLockGuard guard(*this);
    if (scanPending_ && !scanning_)
        scanSome(std::chrono::steady_clock::time_point::max());
}

void CATMAN::checkDownloads()
{
    CategoryLockGuard guard(*this);
    finishScan();
    // With false, a category that is the root of a kind is spared even when it is empty.
    deleteEmptyBelow(kindRoots_[CategoryKind::kDownloads], false);
}

// The folder table maps a category id to each folder it holds. A category below "Directories" that
// no folder maps to stands for no folder in use and is deleted.
void CategoryFolders::checkDirectoryCats()
{
    CategoryLockGuard guard(manager_);
    manager_.finishScan();
    const int top = manager_.kindRoots_[CategoryKind::kDirectories];
    if (!manager_.categories_ || !manager_.live(top))
        return;
    // Collected first and deleted afterwards, since deleting would change the tree while the list
    // walks it. A deletion takes the whole branch, so a later id may have gone with its parent;
    // live() tests for that.
    std::vector<int> gone;
    CategoryIdList list(*manager_.categories_, top);
    while (CategoryRecord* r = list.next())
        if (r->id != top && !manager_.directories_->contains(r->id))
            gone.push_back(r->id);
    for (int id : gone)
        if (manager_.live(id))
            manager_.deleteCategory(id);
}

void CATMAN::rebuildAliasPatterns()
{
    CategoryLockGuard guard(*this);
    volume_.files().rebuildPatternSet();
}

// Deletes the categories below top that hold neither files nor children, and returns how many
// went. In a chain A, B, C without files, C goes first, which brings B's child count to 0, then B
// goes, then A: the result is 3. The top itself is not touched.
int CATMAN::deleteEmptyBelow(int top, bool rootsToo)
{
    if (!categories_ || !live(top))
        return 0;
    std::vector<int> order;
    std::unordered_map<int, int> children;
    CategoryIdList list(*categories_, top);
    while (CategoryRecord* r = list.next()) {
        if (r->id == top)
            continue;
        order.push_back(r->id);
        ++children[r->parent];
    }
    int deleted = 0;
    // Children come after their parents in the list: walking it backwards empties a parent
    // before it is looked at.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const int id = *it;
        const CategoryRecord* r = categories_->get(id);
        if (!r || children[id] > 0 || fileCount(id) > 0 || (!rootsToo && isKindRoot(id)))
            continue;
        const int parent = r->parent;
        // The parent's child count falls only when the deletion succeeded, so a category that
        // could not be erased keeps its parents too.
        if (deleteCategory(id)) {
            --children[parent];
            ++deleted;
        }
    }
    return deleted;
}

// ---------------------------------------------------------------------------------------------
// Settings

void CategoryManagerSettings::applyIndexSettingsRecord(const IndexSettings& s)
{
    CategoryLockGuard guard(manager_);
    manager_.indexSettings_ = s;
    // Bins are divided by: never by 0, whatever the record holds.
    for (int32_t* bin : { &manager_.indexSettings_.binCount, &manager_.indexSettings_.binSize,
             &manager_.indexSettings_.binSequence, &manager_.indexSettings_.binPixWidth,
             &manager_.indexSettings_.binPixHeight, &manager_.indexSettings_.binPixArea,
             &manager_.indexSettings_.nameSeriesMinFiles, &manager_.indexSettings_.titleSeriesMinFiles,
             &manager_.indexSettings_.nameSeriesMinChars, &manager_.indexSettings_.titleSeriesMinChars })
        *bin = std::max(*bin, 1);
    // All kinds start switched on, so those without a line below, such as 12 and 35, stay on
    // whatever the settings say.
    manager_.enabled_.fill(true);
    auto set = [this](int first, int last, uint8_t on) {
        // Held already by the caller; taken again so the switches are written under it.
        CategoryLockGuard guard(manager_);
        for (int k = first; k <= last; ++k)
            manager_.enabled_[static_cast<size_t>(k)] = on != 0;
    };
    set(7, 7, s.letter);
    set(8, 8, s.type);
    set(9, 9, s.fileGroup);
    set(10, 10, s.count);
    set(11, 11, s.sequence);
    set(13, 13, s.pixWidth);
    set(14, 14, s.pixHeight);
    set(15, 15, s.pixArea);
    set(16, 16, s.pixDepth);
    set(17, 17, s.fileSize);
    set(18, 22, s.createDate);
    set(23, 27, s.importDate);
    set(28, 32, s.modifyDate);
    set(33, 34, s.fileGroup);
    set(36, 36, s.author);
    set(37, 37, s.device);
    set(38, 38, s.disk);
    set(39, 39, s.host);
    set(40, 40, s.group);
    set(48, 48, s.nameSeries);
    set(49, 49, s.titleSeries);
}

void CategoryManagerSettings::applyAutoCatSettingsRecord(const AutoCatSettings& s)
{
    CategoryLockGuard guard(manager_);
    manager_.autoCat_ = s;
}

void CategoryManagerSettings::applyIndexSettings(const IndexSettings& settings)
{
    CategoryLockGuard guard(manager_);
    // Ends a pending scan under the old settings, so that none is left to start in the middle of
    // the rebuild.
    manager_.finishScan();
    applyIndexSettingsRecord(settings);
    manager_.index_->clear();
    if (!manager_.categories_)
        return;
    if (manager_.live(manager_.kindRoots_[CategoryKind::kIndex]))
        manager_.deleteCategory(manager_.kindRoots_[CategoryKind::kIndex]);
    // Forgets the Index root and the kinds whose parent is Index or a kind after it, so they are
    // looked up or made afresh. Roots outside the index, such as bookmarks and downloads, keep
    // their ids.
    for (int kind = CategoryKind::kIndex; kind < CategoryKind::kCount; ++kind)
        if (kind == CategoryKind::kIndex || CategoryKind::parentKind(kind) >= CategoryKind::kIndex)
            manager_.kindRoots_[static_cast<size_t>(kind)] = -1;
    manager_.locateIndexCategories(manager_.kindRoots_[CategoryKind::kRoot]);
    // The kind map is refilled before the files are scanned; index categories made during the scan
    // are then added to it one by one.
    manager_.scanCat();
    manager_.scanFiles();
    manager_.checkDownloads();
    manager_.volume_.flags().setTreeChanged(1);
}

void CategoryManagerSettings::applyAutoCatSettings(const AutoCatSettings& settings)
{
    CategoryLockGuard guard(manager_);
    applyAutoCatSettingsRecord(settings);
}

const IndexSettings& CategoryManagerSettings::indexSettings() const
{
    CategoryLockGuard guard(manager_);
    return manager_.indexSettings_;
}

const AutoCatSettings& CategoryManagerSettings::autoCatSettings() const
{
    CategoryLockGuard guard(manager_);
    return manager_.autoCat_;
}

bool CategoryManagerSettings::kindEnabled(int kind) const
{
    CategoryLockGuard guard(manager_);
    // The range is tested before the array is read; a number outside it counts as switched off.
    return kind >= 0 && kind < CategoryKind::kCount && manager_.enabled_[static_cast<size_t>(kind)];
}

// Selector 1 is the sequence switch, stored as 0 or 1. Selector 0 is the number of trailing
// folders addPathCategories uses, stored as given. Another selector changes nothing and answers 0.
int CATMAN::exchangeSourceOption(int selector, int value)
{
    CategoryLockGuard guard(*this);
    int old = 0;
    if (selector == 1) {
        old = autoCat_.seq;
        autoCat_.seq = value != 0 ? 1 : 0;
    } else if (selector == 0) {
        old = autoCat_.dirSuffixUse;
        autoCat_.dirSuffixUse = value;
    }
    return old;
}

int CategoryManagerSettings::exchangeImportFlag(int on)
{
    CategoryLockGuard guard(manager_);
    const int old = manager_.importFlag_;
    manager_.importFlag_ = on;
    return old;
}

// ---------------------------------------------------------------------------------------------
// Categories

bool CATMAN::live(int id) const
{
    // The maps and roots hold plain numbers that can outlive their category, so an id kept there
    // goes through this test before it is relied on.
    return id >= 0 && categories_ && categories_->get(id) != nullptr;
}

bool CATMAN::isUnder(int id, int ancestor) const
{
    // A root that is missing (-1) has nothing below it, so callers may pass an entry of kindRoots_
    // without testing it.
    return live(ancestor) && categories_->isDescendant(id, ancestor);
}

void CATMAN::setKindRoot(int kind, int id)
{
    // Kind 0 is refused and keeps the -1 the constructor gave it; isKindRoot leaves that entry out
    // as well. A negative id is stored as -1.
    if (kind > 0 && kind < CategoryKind::kCount)
        kindRoots_[static_cast<size_t>(kind)] = id >= 0 ? id : -1;
}

int CATMAN::findOrAddCategory(const char* name, int parent, int* created)
{
    CategoryLockGuard guard(*this);
    // A category made while the files are still to be scanned would have no files yet when the scan
    // ends, and the end of the scan deletes empty download categories: the scan ends first.
    finishScan();
    // Set before the first return, so the caller reads 0 on failure as well.
    if (created)
        *created = 0;
    if (!categories_)
        return -1;
    int isNew = 0;
    const int id = categories_->findOrAdd(name, parent, isNew);
    if (id < 0)
        return -1;
    if (created)
        *created = isNew;
    // A category that was merely found changes nothing in the tree, so it is neither logged nor
    // marked.
    if (isNew) {
        changeLog_.logChange(kCategoryAdded, id);
        volume_.flags().setTreeChanged(1);
    }
    // A category below an index root (or the bookmark root) is known by its kind and key. A
    // category found rather than made (read from a category file, say) is entered as well.
    if (isNew || !kinds_.count(id)) {
        for (int kind = 0; kind < CategoryKind::kCount; ++kind) {
            if (kind != CategoryKind::kBookmarks && !CategoryKind::isIndexKind(kind))
                continue;
            if (isUnder(id, kindRoots_[kind])) {
                const CategoryRecord* r = categories_->get(id);
                kinds_[id] = { kind, IndexKey::fromName(kind, r->name, &volume_, r->parent) };
                break;
            }
        }
    }
    return id;
}

bool CATMAN::deleteCategory(int id)
{
    CategoryLockGuard guard(*this);
    finishScan();
    if (!live(id))
        return false;
    // The ids of the branch are gathered while it can still be walked. After the erase each of
    // them has to leave the aliases, counts, maps and roots.
    std::unordered_set<int> gone { id };
    CategoryIdList subtree(*categories_, id);
    while (CategoryRecord* r = subtree.next())
        gone.insert(r->id);
    if (!categories_->erase(id))
        return false;
    // One entry, for the top of the branch, stands for everything deleted with it.
    changeLog_.logChange(kCategoryDeleted, id);
    // In the loop the alias call stands to the left of the "||", so it runs for each id. The other
    // way round it would be skipped after the first hit.
    bool aliasesGone = false;
    if (aliases_)
        for (int g : gone)
            aliasesGone = aliases_->deleteCategory(g) != 0 || aliasesGone;
    forget(gone);
    // The pattern set is built from the aliases, so it is rebuilt only when some went.
    if (aliasesGone)
        rebuildAliasPatterns();
    volume_.flags().setTreeChanged(1);
    return true;
}

// The counterpart of deleteCategory for an erase the table has already carried out: it logs the
// change and clears the manager's own notes, without touching the table or the aliases.
void CATMAN::categoryErased(int id)
{
    CategoryLockGuard guard(*this);
    finishScan();
    changeLog_.logChange(kCategoryDeleted, id);
    // The records are gone already: whatever names a category no longer in use goes.
    std::unordered_set<int> gone { id };
    for (const auto& entry : kinds_)
        if (!live(entry.first))
            gone.insert(entry.first);
    for (size_t counted = 0; counted < counts_.size(); ++counted)
        if (counts_[counted] != 0 && !live(static_cast<int>(counted)))
            gone.insert(static_cast<int>(counted));
    for (const auto& entry : autoNames_)
        if (!live(entry.second))
            gone.insert(entry.second);
    for (int root : kindRoots_)
        if (root >= 0 && !live(root))
            gone.insert(root);
    forget(gone);
}

// Removes these ids from what the manager remembers. live() looks only at the number, so an id
// left behind would seem valid again if a new category came to use it.
void CATMAN::forget(const std::unordered_set<int>& ids)
{
    // The folder entered last may stand for a category that went.
    lastFolderElement_ = -1;
    for (int g : ids) {
        kinds_.erase(g);
        if (g >= 0 && static_cast<size_t>(g) < counts_.size())
            counts_[static_cast<size_t>(g)] = 0;
        directories_->unmapId(g);
    }
    for (int& root : kindRoots_)
        if (ids.count(root))
            root = -1;
    std::erase_if(autoNames_, [&](const auto& entry) { return ids.count(entry.second) != 0; });
    index_->forget(ids);
}

const CategoryRecord* CATMAN::findCategory(int id) const
{
    CategoryLockGuard guard(*this);
    return categories_ ? categories_->get(id) : nullptr;
}

int CATMAN::categoryKind(int id) const
{
    CategoryLockGuard guard(*this);
    if (auto it = kinds_.find(id); it != kinds_.end())
        return it->second.kind;
    for (int kind = 1; kind < CategoryKind::kCount; ++kind)
        if (id >= 0 && kindRoots_[static_cast<size_t>(kind)] == id)
            return kind;
    // An id that is neither in the map nor a root is answered as a user category, even when no
    // category has it.
    return CategoryKind::kUser;
}

bool CATMAN::isKindRoot(int id)
{
    CategoryLockGuard guard(*this);
    if (id < 0)
        return false;
    return std::find(kindRoots_.begin() + 1, kindRoots_.end(), id) != kindRoots_.end();
}

bool CATMAN::isAutomatic(int id) const
{
    CategoryLockGuard guard(*this);
    // The two roots themselves answer false; what lies below them answers true.
    return isUnder(id, kindRoots_[CategoryKind::kIndex])
        || isUnder(id, kindRoots_[CategoryKind::kDirectories]);
}

// Gives the root category of a kind, or -1. With create set, a missing root is made, and before it
// the roots of the kinds above it, by recursion.
int CATMAN::indexParent(int kind, bool create)
{
    CategoryLockGuard guard(*this);
    if (kind < 1 || kind >= CategoryKind::kCount)
        return -1;
    const int known = kindRoots_[static_cast<size_t>(kind)];
    if (live(known))
        return known;
    // A root that is no longer live is forgotten even when none is to be made in its place.
    kindRoots_[static_cast<size_t>(kind)] = -1;
    const char* name = indexKindName(kind, volume_.versionNumber());
    if (!create || !name || !categories_)
        return -1;
    const int parentKind = CategoryKind::parentKind(kind);
    // The recursion stops at a kind whose root is live or at one without a parent kind, which is
    // placed at the top of the tree with parent -1.
    const int parent = parentKind > 0 ? indexParent(parentKind, true) : -1;
    if (parentKind > 0 && parent < 0)
        return -1;
    const int id = findOrAddCategory(name, parent);
    setKindRoot(kind, id);
    return id;
}

int CATMAN::kindRoot(int kind)
{
    CategoryLockGuard guard(*this);
    if (kind < 0 || kind >= CategoryKind::kCount)
        return -1;
    const int id = kindRoots_[static_cast<size_t>(kind)];
    return live(id) ? id : -1;
}

// The pointer leads into the kind map and is good until that entry is erased, as forget() and
// scanCat() do. A caller that keeps it needs the lock.
const CATMAN::KindEntry* CATMAN::kindEntry(int id) const
{
    CategoryLockGuard guard(*this);
    auto it = kinds_.find(id);
    return it == kinds_.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------------------------------------
// File counts

int CATMAN::adjustCount(int id, int delta)
{
    CategoryLockGuard guard(*this);
    finishScan();
    return countFiles(id, delta);
}

// Changes a count without taking the lock or finishing the scan, for callers that have seen to
// both. A negative id is ignored and answers 0.
int CATMAN::countFiles(int id, int delta)
{
    if (id < 0)
        return 0;
    const auto at = static_cast<size_t>(id);
    // Grows to 256 entries at first and then just far enough: id 300 gives 301.
    if (at >= counts_.size())
        counts_.resize(std::max<size_t>(at + 1, 256), 0);
    int& count = counts_[at];
    // Held at 0 from below, so one removal too many does not swallow the next file: 0 - 1 stays 0,
    // and the next add gives 1.
    count = std::max(count + delta, 0);
    return count;
}

int CATMAN::decrementOrDelete(int id)
{
    CategoryLockGuard guard(*this);
    finishScan();
    const int count = adjustCount(id, -1);
    if (count <= 0) {
        deleteCategory(id);
        if (id >= 0 && static_cast<size_t>(id) < counts_.size())
            counts_[static_cast<size_t>(id)] = 0;
    }
    return count;
}

int CATMAN::fileCount(int id) const
{
    CategoryLockGuard guard(*this);
    // The scan changes the object, but a count read before it ends would be too low, so const
    // callers finish it as well.
    const_cast<CATMAN*>(this)->finishScan();
    return id >= 0 && static_cast<size_t>(id) < counts_.size() ? counts_[static_cast<size_t>(id)] : 0;
}

void CATMAN::addFileCategories(const ShortList& list)
{
    CategoryLockGuard guard(*this);
    finishScan();
    for (int i = 0; i < list.count(); ++i)
        countFiles(list.getAt(i), 1);
}

void CATMAN::removeFileCategories(const ShortList& list)
{
    CategoryLockGuard guard(*this);
    finishScan();
    // Only noted inside the loop, so one check afterwards serves however many download categories
    // ran empty, and that check deletes nothing until the whole list is counted.
    bool downloadEmptied = false;
    for (int i = 0; i < list.count(); ++i) {
        const int id = list.getAt(i);
        if (adjustCount(id, -1) == 0 && isUnder(id, kindRoots_[CategoryKind::kDownloads]))
            downloadEmptied = true;
    }
    if (downloadEmptied)
        checkDownloads();
}

// Ids in both lists are left alone: going from 3, 5 to 5, 8 lowers the count of 3 and raises that
// of 8.
void CATMAN::applyCategoryDiff(const ShortList& before, const ShortList& after)
{
    CategoryLockGuard guard(*this);
    finishScan();
    ShortList gone, came;
    for (int i = 0; i < before.count(); ++i)
        if (after.find(static_cast<uint16_t>(before.getAt(i))) < 0)
            gone.add(static_cast<uint16_t>(before.getAt(i)));
    for (int i = 0; i < after.count(); ++i)
        if (before.find(static_cast<uint16_t>(after.getAt(i))) < 0)
            came.add(static_cast<uint16_t>(after.getAt(i)));
    // Added before removed. The removal may delete empty download categories, and a download
    // category the file has just moved into must have its file counted by then.
    addFileCategories(came);
    removeFileCategories(gone);
}

// ---------------------------------------------------------------------------------------------
// Files

void CATMAN::fileAdded(FileRecord& record, const char* path)
{
    CategoryLockGuard guard(*this);
    finishScan();
    // Index and folders come first, then the aliases, which may add categories to the record. The
    // categories the record already lists are not counted here; addFileCategories does that.
    index_->addFile(record, path);
    folders_.enterFileDirectory(record);
    filing_.autoCategorizeFile(record);
}

void CATMAN::fileRemoved(FileRecord& record)
{
    CategoryLockGuard guard(*this);
    finishScan();
    // Takes the file out of the index and its folder. The counts of its category list are left to
    // removeFileCategories.
    index_->removeFile(record);
    folders_.leaveFileDirectory(record);
}

void CATMAN::addIndexCategories(FileItem& file)
{
    if (FileRecord* record = file.record()) {
        CategoryLockGuard guard(*this);
        finishScan();
        index_->indexFile(*record);
        folders_.enterFileDirectory(*record);
    }
}

void CATMAN::removeIndexCategories(FileItem& file)
{
    if (FileRecord* record = file.record())
        fileRemoved(*record);
}

void CATMAN::autoCategorizeFile(FileItem& file)
{
    if (FileRecord* record = file.record())
        filing_.autoCategorizeFile(*record);
}

void CATMAN::addPathCategories(FileItem& file, const char* path)
{
    if (FileRecord* record = file.record())
        filing_.addPathCategories(*record, path);
}

std::unique_ptr<SelectionQuery> CATMAN::makeSelectionQuery(
    const IdSet& marked, int mode, const char* patterns, int fields)
{
    CategoryLockGuard guard(*this);
    // The scan of the files is left to go on: the query finishes it where a category it checks
    // needs it (fileInIndexCategory).
    auto query = std::make_unique<FileQuery>(volume_, this);
    query->setCategoryMatch(mode);
    // A folder stands for its whole branch, as a user category's branch does when it is ticked
    // (the tree ticks a folder alone).
    query->setIncludeSubfolders(true);
    query->setSelection(marked, patterns, fields);
    query->rewind();
    return query;
}

int CATMAN::importCategoryFile(const char* path)
{
    finishScan();
    return quarn::importCategoryFile(*this, path);
}

int CATMAN::exportCategoryFile(const char* path)
{
    finishScan();
    return quarn::exportCategoryFile(*this, path);
}

bool CategoryAutoFiling::putIntoCategory(FileRecord& record, int id)
{
    CategoryLockGuard guard(manager_);
    manager_.finishScan();
    if (!manager_.live(id))
        return false;
    ShortList list = record.categories();
    // When add refuses the id, the record and the count both stay as they were; the count rises
    // only together with the stored list.
    if (!list.add(static_cast<uint16_t>(id)))
        return false;
    record.setCategoryList(list);
    manager_.adjustCount(id, 1);
    return true;
}

std::string CategoryAutoFiling::sourceAddress(FileRecord& record)
{
    std::string address;
    recordProperty(manager_.volume_, record, kEntrySourceAddress, &address);
    return address;
}

void CategoryAutoFiling::matchAliases(FileRecord& record, const std::string& text)
{
    PatternSet* patterns = manager_.volume_.patternSet();
    // match() below takes no text of its own but reports the hits of this search, so the two calls
    // belong together.
    if (!patterns || text.empty() || patterns->search(text.c_str()) <= 0)
        return;
    GrowArray<PatternMatch> matches;
    patterns->match(matches);
    // A pattern's id is the category it files into. An id no longer live is refused by
    // putIntoCategory.
    for (int i = 0; i < matches.count(); ++i)
        putIntoCategory(record, matches.at(i).id);
}

void CategoryAutoFiling::autoCategorizeFile(FileRecord& record)
{
    CategoryLockGuard guard(manager_);
    manager_.finishScan();
    if (!manager_.autoCat_.alias)
        return;
    const std::string path = record.storedPath(manager_.volume_);
    if (manager_.autoCat_.aliasFileName && !path.empty()) {
        std::string name = lastPart(path).substr(0, kMaxAliasText);
        // Cut at the first dot, not the last: "beach.old.jpg" is matched as "beach".
        name = name.substr(0, name.find('.'));
        matchAliases(record, name);
    }
    if (manager_.autoCat_.aliasDirName) {
        matchAliases(record, folderName(path).substr(0, kMaxAliasText));
        // The folder in the file's source address is matched too, so a source ending in
        // "gallery/a.jpg" is compared as "gallery".
        const std::string source = sourceAddress(record);
        if (!source.empty())
            matchAliases(record, folderName(source).substr(0, kMaxAliasText));
    }
}

int CategoryAutoFiling::autoCategory(const std::string& name, int parent)
{
    CategoryLockGuard guard(manager_);
    auto it = manager_.autoNames_.find(name);
    if (it != manager_.autoNames_.end() && manager_.live(it->second))
        return it->second;
    const int id = manager_.findOrAddCategory(name.c_str(), parent);
    if (id >= 0)
        manager_.autoNames_[name] = id;
    return id;
}

void CategoryAutoFiling::addPathCategories(FileRecord& record, const char* path)
{
    CategoryLockGuard guard(manager_);
    manager_.finishScan();
    // Three settings must agree: a number of folders to use above 0, the path switch, and the
    // import flag. Without them no sequence category is made from here either.
    if (manager_.autoCat_.dirSuffixUse <= 0 || !manager_.autoCat_.path || !manager_.importFlag_)
        return;
    const std::vector<std::string> parts = splitFolders(path, kMaxPathParts, true);
    const int n = static_cast<int>(parts.size());
    int parent = manager_.indexParent(CategoryKind::kUser, true);
    if (n > 0 && parent >= 0) {
        // start is the first folder used. With 5 folders, dirSuffixUse 2 and dirPrefixIgn 1, it is
        // max(3, 1) = 3, so the last two are used; with dirPrefixIgn 4 it is 4 and one is left.
        int start = n > manager_.autoCat_.dirSuffixUse
            ? std::max(n - manager_.autoCat_.dirSuffixUse, manager_.autoCat_.dirPrefixIgn)
            : manager_.autoCat_.dirPrefixIgn;
        // When the folders to ignore cover the whole path, the last one is used all the same.
        if (start >= n)
            start = n - 1;
        for (int i = std::max(start, 0); i < n && parent >= 0; ++i) {
            const int id = autoCategory(parts[static_cast<size_t>(i)], parent);
            if (id < 0)
                break;
            // The file is put into the category of each level, not just the deepest, and each
            // level becomes the parent of the next.
            putIntoCategory(record, id);
            parent = id;
        }
    }
    // parent is now the deepest category reached, or the user root when the path had no folders.
    if (parent >= 0)
        addSequenceCategory(record, parent);
}

void CategoryAutoFiling::addSequenceCategory(FileRecord& record, int parent)
{
    CategoryLockGuard guard(manager_);
    manager_.finishScan();
    if (!manager_.autoCat_.seq || !manager_.importFlag_ || !manager_.live(parent))
        return;
    // The series name is what remains without the running number: "IMG_0042" loses its digits,
    // then the "_", and gives "IMG".
    std::string name = record.name(manager_.volume_).substr(0, kSequenceNameChars);
    const size_t n = name.size();
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // The number may be followed by one more character, as in "trip07b", so a digit is looked for
    // in the last two places. Names of one or two characters are passed over.
    if (n <= 2 || !(digit(name[n - 1]) || digit(name[n - 2])))
        return;
    if (!digit(name.back()))
        name.pop_back();
    while (!name.empty() && digit(name.back()))
        name.pop_back();
    if (!name.empty() && (name.back() == '-' || name.back() == '_'))
        name.pop_back();
    // Whatever stands before the first letter goes as well: "2020-trip07" has become "2020-trip"
    // by now and ends as "trip".
    size_t start = 0;
    while (start < name.size() && !std::isalpha(static_cast<unsigned char>(name[start])))
        ++start;
    name.erase(0, start);
    // A name of digits alone is used up by the steps above and makes no category.
    if (name.empty())
        return;
    const int id = autoCategory(name, parent);
    if (id >= 0)
        putIntoCategory(record, id);
}

bool CATMAN::fileInIndexCategory(int categoryId, FileRecord& record, int position, bool orBelow)
{
    CategoryLockGuard guard(*this);
    // The scan of the files is finished first only where the answer depends on what it finds
    // (the folders, the texts and series): a category that compares a file's own values with
    // its key (type, dates, sizes, letters ...) is answered at once, so that the first listing
    // after an open does not wait for the scan.
    const int folders = kindRoots_[CategoryKind::kDirectories];
    // The "Directories" root is no folder and scanCat gives it no entry in the map, so it is
    // answered here before the lookup.
    if (orBelow && categoryId == folders && live(folders))
        return folders_.fileInFolder(categoryId, record, true);
    auto it = kinds_.find(categoryId);
    // An unknown id may be a category the rest of the scan still has to enter, so the scan is
    // finished and the map asked a second time.
    if (it == kinds_.end() && scanPending_) {
        finishScan();
        it = kinds_.find(categoryId);
    }
    if (it == kinds_.end())
        return false;
    // Taken as a copy, because finishing the scan below can delete categories and with them the
    // entry the iterator points to.
    const KindEntry entry = it->second;
    if (entry.kind == CategoryKind::kDirectories)
        return folders_.fileInFolder(categoryId, record, orBelow);
    if (IndexCategories::membershipReadsScan(entry.kind, entry.key))
        finishScan();
    return index_->fileIn(categoryId, entry.kind, entry.key, record, position);
}

bool CategoryFolders::fileInFolder(int categoryId, FileRecord& record, bool orBelow)
{
    CategoryLockGuard guard(manager_);
    manager_.finishScan();
    // The folders of the file's path, from the top, down to the one it lies in; every folder
    // lies below "Directories".
    const std::string path = record.storedPath(manager_.volume_);
    bool below = categoryId == manager_.kindRoots_[CategoryKind::kDirectories];
    int element = -1;
    // For "a/b/c.jpg" the walk finds "a" and then "b" below it. The category of "b" is a direct
    // hit, while that of "a" counts only with orBelow.
    for (const std::string& part : splitFolders(path.c_str(), SIZE_MAX, true)) {
        if ((element = manager_.directories_->find(element, part.c_str())) < 0)
            return false;
        const HashKey* folder = manager_.directories_->at(element);
        below = below || (folder && folder->value() == categoryId);
    }
    // A path without folders leaves element at -1 and answers false, even for the "Directories"
    // root.
    const HashKey* folder = element >= 0 ? manager_.directories_->at(element) : nullptr;
    return folder && (folder->value() == categoryId || (orBelow && below));
}

std::vector<int> CATMAN::indexCategoriesBelow(int categoryId)
{
    CategoryLockGuard guard(*this);
    finishScan();
    std::vector<int> ids;
    if (!categories_ || !live(categoryId))
        return ids;
    CategoryIdList below(*categories_, categoryId);
    while (const CategoryRecord* r = below.next()) {
        auto it = kinds_.find(r->id);
        // Folders are left out by their kind. What remains is whatever else the kind map knows
        // below this category, bookmark categories included.
        if (r->id != categoryId && it != kinds_.end() && it->second.kind != CategoryKind::kDirectories)
            ids.push_back(r->id);
    }
    return ids;
}

// ---------------------------------------------------------------------------------------------
// Bookmarks

int CategoryAutoFiling::bookmarkDomainCategory(FileRecord& record)
{
    CategoryLockGuard guard(manager_);
    const int bookmarks = manager_.indexParent(CategoryKind::kBookmarks, true);
    const int domain = bookmarks >= 0 ? manager_.findOrAddCategory("Domain", bookmarks) : -1;
    if (domain < 0)
        return -1;
    const std::string host = hostOfAddress(sourceAddress(record));
    const size_t dot = host.rfind('.');
    // The word after the last dot names the category: a host ending in ".org" goes under "org",
    // and a host without a dot is used whole. An empty word, or one that starts with a digit as in
    // a numeric address, becomes "other".
    std::string word = dot == std::string::npos ? host : host.substr(dot + 1);
    if (word.empty() || std::isdigit(static_cast<unsigned char>(word[0])))
        word = "other";
    const int id = manager_.findOrAddCategory(word.c_str(), domain);
    if (id >= 0)
        putIntoCategory(record, id);
    return id;
}

int CategoryAutoFiling::bookmarkFolderCategories(ShortList& list, const char* folderPath)
{
    CategoryLockGuard guard(manager_);
    int parent = manager_.indexParent(CategoryKind::kBookmarks, true);
    if (parent < 0)
        return -1;
    const std::vector<std::string> parts = splitFolders(folderPath, kMaxBookmarkParts, false);
    if (parts.empty()) {
        parent = manager_.findOrAddCategory("Unassigned", parent);
    } else {
        for (const std::string& part : parts) {
            const int id = manager_.findOrAddCategory(part.c_str(), parent);
            // When a folder cannot be made, the deepest one reached so far takes its place.
            if (id < 0)
                break;
            parent = id;
        }
    }
    // Only the deepest folder enters the caller's list. No count is changed here, so the caller
    // has to store and count the list.
    if (parent >= 0)
        list.add(static_cast<uint16_t>(parent));
    return parent;
}

// ---------------------------------------------------------------------------------------------
// Directories

int CategoryFolders::addDirectory(const char* path)
{
    CategoryLockGuard guard(manager_);
    manager_.finishScan();
    // The root must be live before a folder is added, because the add hook hangs the top folders
    // below it.
    if (!manager_.live(manager_.indexParent(CategoryKind::kDirectories, true)))
        return -1;
    const std::vector<std::string> parts = splitFolders(path, SIZE_MAX, false);
    int element = -1;
    for (const std::string& part : parts) {
        element = manager_.directories_->add(element, part.c_str());
        HashKey* key = manager_.directories_->at(element);
        // Maps the category id back to its element. contains() asks this map, and
        // checkDirectoryCats deletes a folder category it does not know.
        if (key && manager_.live(key->value()) && !manager_.directories_->contains(key->value()))
            manager_.directories_->mapId(key->value(), element);
    }
    const HashKey* last = manager_.directories_->at(element);
    return last && manager_.live(last->value()) ? last->value() : -1;
}

bool CategoryFolders::removeDirectory(const char* path)
{
    CategoryLockGuard guard(manager_);
    manager_.finishScan();
    const std::vector<std::string> parts = splitFolders(path, SIZE_MAX, false);
    // The whole path is looked up before anything is removed, so a path with an unknown folder
    // changes nothing.
    std::vector<int> chain; // parent element of each part
    int element = -1;
    for (const std::string& part : parts) {
        chain.push_back(element);
        element = manager_.directories_->find(element, part.c_str());
        if (element < 0)
            return false;
    }
    // Deepest folder first, while its parent's element is still there: for "a/b" the "b" below "a"
    // goes, then "a" below -1.
    for (size_t i = parts.size(); i-- > 0;)
        manager_.directories_->remove(chain[i], parts[i].c_str());
    return !parts.empty();
}

int CategoryFolders::directoryCategory(const char* path) const
{
    CategoryLockGuard guard(manager_);
    manager_.finishScan();
    int element = -1;
    for (const std::string& part : splitFolders(path, SIZE_MAX, false)) {
        element = manager_.directories_->find(element, part.c_str());
        if (element < 0)
            return -1;
    }
    const HashKey* key = manager_.directories_->at(element);
    return key && manager_.live(key->value()) ? key->value() : -1;
}

// True when the record has a stored path, with folder left empty if that path has no separator;
// false, also with an empty folder, when there is none. The text is copied, since the view belongs
// to the path table.
bool CategoryFolders::storedFolder(FileRecord& record, std::string& folder)
{
    folder.clear();
    TextTable* paths = manager_.volume_.textTable(VolumeStore::kPathTexts);
    if (!paths || record.pathIndex() < 0)
        return false;
    const std::optional<std::string_view> path = paths->viewAt(record.pathIndex());
    if (!path)
        return false;
    const size_t slash = path->find_last_of("/\\");
    if (slash != std::string_view::npos)
        folder.assign(path->substr(0, slash));
    return true;
}

// Enters one more use of a folder and of each folder above it. Returns the folder's element, or -1
// when the text holds no folder, and sets category to its live category or -1.
int CategoryFolders::enterFolder(std::string_view folder, int& category)
{
    CategoryLockGuard guard(manager_);
    category = -1;
    // A run of files from one folder takes this short way and need not split the path and look up
    // each part again.
    if (manager_.lastFolderElement_ >= 0 && folder == manager_.lastFolder_) {
        if (HashKey* leaf = manager_.directories_->at(manager_.lastFolderElement_)) {
            // The folder entered last, still in the table with every folder above it: each
            // counts one entry more, as adding its key again does. Its ids were mapped when it
            // was entered, and nothing has been forgotten since.
            for (HashKey* key = leaf; key != nullptr; key = manager_.directories_->at(key->kind())) {
                key->setRefCount(key->refCount() + 1);
                if (key->kind() < 0)
                    break;
            }
            category = manager_.live(leaf->value()) ? leaf->value() : -1;
            return manager_.lastFolderElement_;
        }
    }
    // Cleared before anything below can return, so a folder that could not be entered leaves no
    // old element for the next call to use.
    manager_.lastFolderElement_ = -1;
    if (!manager_.live(manager_.indexParent(CategoryKind::kDirectories, true)))
        return -1;
    int element = -1;
    // The table is taken here, under the lock; the lambda works through it.
    PrimeHashTable& directories = *manager_.directories_;
    forEachFolderPart(folder, [&](const char* part) {
        element = directories.add(element, part);
        HashKey* key = directories.at(element);
        if (key && manager_.live(key->value()) && !directories.contains(key->value()))
            directories.mapId(key->value(), element);
    });
    if (const HashKey* leaf = manager_.directories_->at(element)) {
        category = manager_.live(leaf->value()) ? leaf->value() : -1;
        manager_.lastFolder_.assign(folder);
        manager_.lastFolderElement_ = element;
    }
    return element;
}

// Takes back one enterFolder: each folder from this one up to the top loses one use. A folder with
// no use left leaves the table, and the remove hook then deletes its category.
void CategoryFolders::releaseFolder(int element)
{
    CategoryLockGuard guard(manager_);
    // The deepest folder first, as removeDirectory does; a folder's key text is copied by the
    // table before its element may go.
    for (int e = element; e >= 0;) {
        const HashKey* key = manager_.directories_->at(e);
        if (key == nullptr)
            break;
        // Read before remove(), after which the element may be gone.
        const int parent = key->kind();
        manager_.directories_->remove(parent, key->text());
        e = parent;
    }
}

int CategoryFolders::enterFileDirectory(FileRecord& record)
{
    CategoryLockGuard guard(manager_);
    manager_.finishScan();
    if (!manager_.categories_ || record.id() < 0)
        return -1;
    std::string& folder = manager_.folderScratch_;
    // A record without a stored path leaves the text empty, and enterFolder then answers -1.
    storedFolder(record, folder);
    const auto at = static_cast<size_t>(record.id());
    if (at < manager_.fileFolders_.size() && manager_.fileFolders_[at] >= 0) {
        // Entered before: under the same folder nothing changes.
        int element = -1;
        bool found = true;
        PrimeHashTable& directories = *manager_.directories_;
        // Compared with find() rather than add(), so that looking does not count as another use of
        // the folders.
        forEachFolderPart(folder, [&](const char* part) {
            if (found && (element = directories.find(element, part)) < 0)
                found = false;
        });
        if (found && element >= 0 && element == manager_.fileFolders_[at]) {
            const HashKey* key = manager_.directories_->at(element);
            return key && manager_.live(key->value()) ? key->value() : -1;
        }
        // The file has moved: its old folder gives up the count and the use before the new one is
        // entered.
        leaveFileDirectory(record);
    }
    int category = -1;
    const int element = enterFolder(folder, category);
    if (element < 0)
        return -1;
    // Grown to at least double, so ids that rise one by one do not resize it each time: with 100
    // entries, id 100 gives max(101, 200) = 200.
    if (at >= manager_.fileFolders_.size())
        manager_.fileFolders_.resize(std::max(at + 1, 2 * manager_.fileFolders_.size()), -1);
    manager_.fileFolders_[at] = element;
    if (category >= 0)
        manager_.countFiles(category, 1);
    return category;
}

// Goes by the element noted for the file's id and not by its path, so the right folder is left
// even when the record's path has changed since.
void CategoryFolders::leaveFileDirectory(FileRecord& record)
{
    CategoryLockGuard guard(manager_);
    manager_.finishScan();
    const auto at = static_cast<size_t>(record.id());
    if (record.id() < 0 || at >= manager_.fileFolders_.size() || manager_.fileFolders_[at] < 0)
        return;
    const int element = manager_.fileFolders_[at];
    manager_.fileFolders_[at] = -1;
    const HashKey* key = manager_.directories_->at(element);
    const int id = key && manager_.live(key->value()) ? key->value() : -1;
    // The count is lowered before the release, which may delete the category.
    if (id >= 0)
        manager_.countFiles(id, -1);
    releaseFolder(element);
}

// ---------------------------------------------------------------------------------------------
// Change log

void CategoryChangeLog::logChange(int code, int id)
{
    CategoryLockGuard guard(manager_);
    if (!manager_.logging_)
        return;
    // A rebuild entry already tells the reader to take the whole tree, so further changes add
    // nothing to it.
    if (!manager_.changes_.empty()
        && (manager_.changes_.front().code == kRebuildAll || manager_.changes_.back().code == kRebuildAll))
        return;
    // A full log is replaced by a single rebuild entry with id -1, so a reader that falls behind
    // reads the tree again instead of a list with gaps.
    if (static_cast<int>(manager_.changes_.size()) >= kMaxChanges) {
        manager_.changes_.clear();
        manager_.changes_.push_back({ kRebuildAll, -1 });
        return;
    }
    manager_.changes_.push_back({ code, id });
}

// The pointer leads into the log itself: it is good until the entry is popped or a full log is
// cleared, so the reader holds the lock from here through its last popChange().
const CategoryChangeLog::Change* CategoryChangeLog::changeLogHead() const
{
    CategoryLockGuard guard(manager_);
    return manager_.changes_.empty() ? nullptr : &manager_.changes_.front();
}

// Drops the head and returns the one after it, or null when the log is or becomes empty.
const CategoryChangeLog::Change* CategoryChangeLog::popChange()
{
    CategoryLockGuard guard(manager_);
    if (!manager_.changes_.empty())
        manager_.changes_.pop_front();
    return manager_.changes_.empty() ? nullptr : &manager_.changes_.front();
}

int CategoryChangeLog::changeCount() const
{
    CategoryLockGuard guard(manager_);
    return static_cast<int>(manager_.changes_.size());
}

} // namespace quarn
