// CATMAN: the category manager of one open volume. It owns the volume's view of its categories:
// the fixed categories of each kind (the root, "Uncategorized", the bookmark root, "Downloads",
// "Welcome" with "Display", "Directories", "Subject", "Index" and the roots of the index kinds),
// a file count per category, the automatic index categories (IndexCategories), the directory,
// path, sequence and alias categories that files are put into automatically, and a log of the
// changes of the category tree for the tree view. Category files (".cat") are read and
// written over it (catalogue/category_file.h).
//
// The volume makes one at each load (createCategoryManager) and talks to it through
// VolumeCategories; the constructor runs setup(), which finds the fixed categories and the kinds
// of the others at once and leaves the scan of the files (every count and index category rebuilt
// from them) for later: the window that opens the volume need not wait for it. The scan is taken
// on in steps (scanFor, from the program's idle time) and finished at once by the first call
// that needs what it finds (counts, index and directory categories, the membership of folder,
// text and series categories, any change of a file or category); until then the tree of
// categories can be shown, and a query of categories that compare a file's own values (type,
// dates, sizes ...) lists its files. A volume without a
// category table gets no categories at all. What the volume calls, all with the volume lock held:
//   - a new file entered the volume (its record is filled: type, sizes, dates, name, path,
//     properties): addIndexCategories(file) files it under every index category that is
//     switched on; autoCategorizeFile(file) under the categories whose aliases match its name,
//     its folder and its source address; addPathCategories(file, path) under its path and
//     sequence categories while an import runs (exchangeImportFlag). fileAdded(record, path)
//     does all three for a bare record.
//   - a file's own category list is about to change (the store's categoriesChanged hook):
//     applyCategoryDiff(before, after). The manager's own additions (path, sequence, alias and
//     bookmark categories) write the list themselves and count it; they do not call the hook.
//   - a file's indexed values (type, sizes, dates, name, properties) are about to change, or the
//     file is about to leave the volume: removeIndexCategories(file) while the record still
//     holds the values it was indexed with, then addIndexCategories(file) after the change.
//     A removed file's own categories are uncounted by the store's removal, which empties the
//     list through the hook.
//   - the volume erased a category with its subtree: categoryErased(id).
//   - the selection is walked: makeSelectionQuery(...) gives a FileQuery, in which a folder
//     category holds the files of the folders below it too.
//   - after editing aliases: rebuildAliasPatterns().
//
// Ownership and lifetime: the manager refers to the store and its category and alias tables
// (either may be absent), which must outlive it; it owns its maps, the index tables, the
// directory table and the change log. Records handed out are the category table's.
// Threads: every public operation takes the volume lock and then the manager's RecursiveLock
// (CategoryLockGuard, the one way to take it): the order of core/threads/lock_order.h, so that a
// store call made with the manager's lock held never waits for the volume lock another thread
// holds while it waits for the manager's. Both are re-entrant, as callers hold them across
// operations that make one step (category export). The compiler checks the rule: the state is
// GUARDED_BY the lock, the private steps that run with it held REQUIRE it, every call of a part
// takes it on entry, and the lock is ACQUIRED_AFTER the volume lock; a wait out of that order
// stops the program in builds with assertions on (the lock's rank).
//
// This header is the face; the manager's jobs that have a type of their own, each a part of the
// manager handed out by reference and working over its state under its lock:
//   CategoryFolders          folders(): the directory table, the folder of each file
//   CategoryAutoFiling       filing(): alias, path, sequence and bookmark categories
//   CategoryChangeLog        changes(): the changes of the tree for the tree view
//   CategoryManagerSettings  settings(): index and auto-category settings, the import flag
// Their code lives in catman.cpp beside the manager's, in the sections of the same names.
#pragma once

#include "catalogue/category_auto_filing.h"
#include "catalogue/category_change_log.h"
#include "catalogue/category_folders.h"
#include "catalogue/category_kind.h"
#include "catalogue/category_manager_settings.h"
#include "catalogue/index_categories.h"
#include "catalogue/volume_categories.h"
#include "core/settings/index_settings.h"
#include "core/store/short_list.h"
#include "core/threads/recursive_lock.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quarn {

class CategoryAliasTable;
class CategoryTable;
struct CategoryRecord;
class FileRecord;
class PrimeHashTable;
class VolumeStore;

class CATMAN : public VolumeCategories {
public:
    // Change log codes (see category_change_log.h).
    static constexpr int kCategoryDeleted = CategoryChangeLog::kCategoryDeleted;
    static constexpr int kCategoryAdded = CategoryChangeLog::kCategoryAdded;
    static constexpr int kRebuildAll = CategoryChangeLog::kRebuildAll;
    static constexpr int kMaxChanges = CategoryChangeLog::kMaxChanges;
    using Change = CategoryChangeLog::Change;

    // What the manager knows of a category of an index kind: its kind and the key computed
    // from its name (IndexKey::fromName).
    struct KindEntry {
        int kind = 0;
        int64_t key = 0;
    };

    // Over the store's category and alias tables: reads its own IndexSettings and
    // AutoCatSettings from the profile (never the program-wide records: it may be made on a
    // worker), and runs setup(). The change log records from the end of
    // construction on.
    explicit CATMAN(VolumeStore& volume);
    ~CATMAN() override;
    CATMAN(const CATMAN&) = delete;
    CATMAN& operator=(const CATMAN&) = delete;

    CategoryTable* categories() { return categories_; }
    // Tells whoever shows the category tree that it changed (the store's tree-changed byte).
    void markTreeChanged();
    CategoryAliasTable* aliases() { return aliases_; }
    // The index tables (the files' scan finished first).
    IndexCategories& index();

    // ---- building ----
    // Finds or makes the fixed categories, locates the index roots, rebuilds the kind map,
    // every file count and index category from the files, drops empty download and index
    // categories and directory categories without a directory, and marks the tree changed.
    // Each phase is timed on the trace.
    void setup();
    // Finds or makes "Index" under the root, then looks up (without making) the root of every
    // index kind by its exact name under its parent kind's root.
    void locateIndexCategories(int rootId);
    // Rebuilds the kind map from every category under the root.
    void scanCat();
    // Counts every file again: a fresh count map and file counter, each file's own categories
    // counted and the file filed under the index categories; then empty index categories go.
    void scanFiles();
    // The scan that setup leaves for later: true while it has not finished.
    bool scanPending() const override;
    // Takes the scan on for about the given time (at least a few files); true once it has
    // finished, with what follows it (empty download, index and directory categories dropped).
    bool scanFor(std::chrono::microseconds budget) override;
    // Finishes the scan at once (nothing when none is pending).
    void finishScan();
    // Deletes every category below "Downloads" (not itself) that holds no file and has no
    // child, until none is left.
    void checkDownloads();
    // Makes the store's alias pattern set afresh from every alias of the alias table.
    void rebuildAliasPatterns();

    // ---- settings ----
    // The index and auto-category settings and the import flag (see
    // category_manager_settings.h).
    CategoryManagerSettings& settings() { return settings_; }
    // Selector 1 sets the sequence-category option (0 or 1), selector 0 the number of trailing
    // folder levels used for path categories; returns the old value. Other selectors: 0.
    int exchangeSourceOption(int selector, int value) override;

    // ---- categories ----
    // The id of the category of that name under that parent (-1: top level), made when missing
    // (created, when given, says which). A new category is logged, and a category below the
    // root of an index kind or of the bookmark root enters the kind map. -1 when refused.
    int findOrAddCategory(const char* name, int parent, int* created);
    int findOrAddCategory(const char* name, int parent) override
    {
        return findOrAddCategory(name, parent, nullptr);
    }
    // Erases the category with its subtree and forgets everything kept about them (kind map,
    // counts, kind roots, aliases, index tables, directories). True when anything was erased.
    // Kind roots may go too: this is the manager's own erase, not the user's.
    bool deleteCategory(int id);
    // The volume erased the category and its subtree: everything kept about categories no
    // longer in use is forgotten.
    void categoryErased(int id) override;
    const CategoryRecord* findCategory(int id) const;
    // The kind of a category: its kind map entry's, else the kind whose root it is, else 46.
    int categoryKind(int id) const;
    // True when the category is the root of some kind; such categories are not exported and
    // get no aliases on import.
    bool isKindRoot(int id) override;
    // True when the category lies below "Index" or below "Directories".
    bool isAutomatic(int id) const;
    // The root category of a kind, -1 when none; with create, made when missing under its
    // parent kind's root (made first, the same way) and recorded.
    int indexParent(int kind, bool create);
    int kindRoot(int kind) override;
    // The kind map entry of a category, null when it has none.
    const KindEntry* kindEntry(int id) const;

    // ---- file counts ----
    // Adds delta to the file count of a category (never below 0) and returns it; an id that
    // has no count yet starts from 0. Negative ids give 0.
    int adjustCount(int id, int delta);
    // Lowers the count by 1; at 0 the category is deleted. Returns the new count.
    int decrementOrDelete(int id);
    int fileCount(int id) const;
    // Raise or lower the count of every id of a list. A download category that loses its last
    // file is removed (checkDownloads).
    void addFileCategories(const ShortList& list);
    void removeFileCategories(const ShortList& list);
    // Ids only in `before` are uncounted, ids only in `after` counted.
    void applyCategoryDiff(const ShortList& before, const ShortList& after) override;

    // ---- files ----
    // A new file: index categories, path and sequence categories (path may be null), alias
    // categories.
    void fileAdded(FileRecord& record, const char* path);
    // The file leaves the index categories (call before its values change or it is removed).
    void fileRemoved(FileRecord& record);
    // The alias, path and sequence categories of a file, and the bookmark categories (see
    // category_auto_filing.h).
    CategoryAutoFiling& filing() { return filing_; }
    // The alias categories of a catalogued file, and its path and sequence categories (as
    // filing() does for its record).
    void autoCategorizeFile(FileItem& file) override;
    void addPathCategories(FileItem& file, const char* path) override;
    // The index categories of a catalogued file, and dropping it from them.
    void addIndexCategories(FileItem& file) override;
    void removeIndexCategories(FileItem& file) override;
    // Sequence category: the file's name without its trailing number, under the parent.
    void addSequenceCategory(FileRecord& record, int parent);
    // Adds the category to the file's list and counts it; false when it was listed already,
    // the list is full or the id is not a category.
    bool putIntoCategory(FileRecord& record, int id);
    // Membership of a file in an automatic category (kind map entry needed): the value the
    // index builder computes for the file equals the category's key. position is the file's
    // place in the caller's walk over the file table, counted from 0 (file-count bins).
    // A folder category holds the files directly in its folder; with orBelow, also those in the
    // folders below it, and "Directories" itself every file that lies in a catalogued folder.
    bool fileInIndexCategory(int categoryId, FileRecord& record, int position, bool orBelow = false);
    // The index categories anywhere below a category (folders left out: orBelow above finds the
    // files of the folders below a folder).
    std::vector<int> indexCategoriesBelow(int categoryId);

    // ---- directories ----
    // The folders files lie in and their categories (see category_folders.h).
    CategoryFolders& folders() { return folders_; }

    // ---- queries ----
    // A FileQuery over the marked categories in the mode with the patterns on the fields,
    // standing on its first match.
    std::unique_ptr<SelectionQuery> makeSelectionQuery(
        const IdSet& marked, int mode, const char* patterns, int fields) override;

    // ---- category files (catalogue/category_file.h) ----
    int importCategoryFile(const char* path) override;
    int exportCategoryFile(const char* path) override;

    // ---- change log ----
    // The changes of the category tree for the tree view (see category_change_log.h).
    CategoryChangeLog& changes() { return changeLog_; }

private:
    friend class IndexCategories;
    // The parts work over the manager's state, under its lock.
    friend class CategoryAutoFiling;
    friend class CategoryChangeLog;
    friend class CategoryFolders;
    friend class CategoryManagerSettings;

    // The store the manager works on: for its own parts, never handed to its holders.
    VolumeStore& volume() { return volume_; }

    void setKindRoot(int kind, int id) REQUIRES(lock_);
    // adjustCount for a caller that holds the manager's lock already (the index builders).
    int countFiles(int id, int delta) REQUIRES(lock_);
    bool live(int id) const;
    // Forgets every id of the set (erased categories).
    void forget(const std::unordered_set<int>& ids) REQUIRES(lock_);
    bool isUnder(int id, int ancestor) const;
    // Deletes every category below `top` (not `top` itself) that holds no file and has no child
    // (children first, so emptied parents go too); kind roots go only when `rootsToo` is set.
    int deleteEmptyBelow(int top, bool rootsToo) REQUIRES(lock_);

    // The files setup left to scan: 1 at the place in the table (page * RecordPage::kRecords +
    // slot) of every record in use at the open. Every change of a file or category goes through
    // a call that finishes the scan first, so a place still to scan holds the same file.
    void beginScan() REQUIRES(lock_);
    bool scanSome(std::chrono::steady_clock::time_point deadline) REQUIRES(lock_);
    void scanRecord(FileRecord& record) REQUIRES(lock_);
    void endScan() REQUIRES(lock_);
    // Re-entrant by need: callers hold it across operations that must be one step (see above).
    // It guards every field marked below; the parts reach them through it too. Taken only
    // through CategoryLockGuard, after the volume lock.
    friend class CategoryLockGuard;
    mutable RecursiveLock lock_ ACQUIRED_AFTER(volumeLock_) { LockRank::CategoryManager };
    std::vector<uint8_t> unscanned_ GUARDED_BY(lock_);
    size_t scanAt_ GUARDED_BY(lock_) = 0;
    bool scanPending_ GUARDED_BY(lock_) = false;
    bool scanning_ GUARDED_BY(lock_) = false;
    VolumeStore& volume_;
    // The store's volume lock (VolumeStore::lock()), taken before lock_.
    RecursiveLock& volumeLock_;
    CategoryTable* categories_;
    CategoryAliasTable* aliases_;
    // File count by category id (ids are 16-bit; the vector grows to the highest counted).
    std::vector<int> counts_ GUARDED_BY(lock_);
    std::unordered_map<int, KindEntry> kinds_ GUARDED_BY(lock_);
    std::unordered_map<std::string, int> autoNames_ GUARDED_BY(lock_);
    std::array<int, CategoryKind::kCount> kindRoots_ GUARDED_BY(lock_) {};
    std::unique_ptr<PrimeHashTable> directories_ GUARDED_BY(lock_);
    // The directory table element of the folder each file is entered under, by file id (-1:
    // none).
    std::vector<int32_t> fileFolders_ GUARDED_BY(lock_);
    // The folder entered last and its element (files of a folder mostly come in a row); the
    // element is -1 when nothing may be taken from it (forgotten whenever a category goes).
    std::string lastFolder_ GUARDED_BY(lock_);
    int lastFolderElement_ GUARDED_BY(lock_) = -1;
    // Reused for the folder of each file entered.
    std::string folderScratch_ GUARDED_BY(lock_);
    std::deque<Change> changes_ GUARDED_BY(lock_);
    bool logging_ GUARDED_BY(lock_) = false;
    std::array<bool, CategoryKind::kCount> enabled_ GUARDED_BY(lock_) {};
    IndexSettings indexSettings_ GUARDED_BY(lock_);
    AutoCatSettings autoCat_ GUARDED_BY(lock_);
    int importFlag_ GUARDED_BY(lock_) = 0;
    std::unique_ptr<IndexCategories> index_ GUARDED_BY(lock_);
    CategoryFolders folders_ { *this };
    CategoryAutoFiling filing_ { *this };
    CategoryChangeLog changeLog_ { *this };
    CategoryManagerSettings settings_ { *this };
};

// Holds the volume lock of the manager's store and then the manager's own lock, for its scope:
// the one order of the two (core/threads/lock_order.h). Re-entrant: a holder of either may make
// one. The calling thread alone; it must not outlive the manager.
class SCOPED_CAPABILITY CategoryLockGuard {
public:
    // Their bodies take and let go of the two through references, which the analysis cannot
    // follow; what they do is what their marks say.
    explicit CategoryLockGuard(const CATMAN& manager)
        ACQUIRE(manager.volumeLock_, manager.lock_) NO_THREAD_SAFETY_ANALYSIS;
    ~CategoryLockGuard() RELEASE() NO_THREAD_SAFETY_ANALYSIS;
    CategoryLockGuard(const CategoryLockGuard&) = delete;
    CategoryLockGuard& operator=(const CategoryLockGuard&) = delete;

private:
    RecursiveLock& volumeLock_;
    RecursiveLock& managerLock_;
};

} // namespace quarn
