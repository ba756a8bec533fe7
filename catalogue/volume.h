// Volume: the catalogue as the rest of the program sees it: one open volume file (its
// store, held privately) plus what the user interface keeps about it: the category selection and
// the files walked through it, the categories every added file is given, the thumbnail size and
// the eight security option words. It owns the road by which a file enters the catalogue:
// addFileByPath (a copy of its bytes kept inside the volume), moveFileByPath (the same, then
// the source deleted once the stored copy has been read back equal) and addLinkByPath (only a
// link to the file on disk). Each file gets its type (from its name, corrected by its first
// bytes), its size and dates, the host it came from and the disk it was found on, and is filed
// under the selected categories and, through the category manager, the automatic ones.
//
// Bad input never stops a run of adds: a file that cannot be read, vanishes, or cannot be
// stored whole is left out with a reason in lastAddError(), and what is catalogued stays.
//
// The store under it is the volume's own: its lock, its tables and the parts that work on them are
// not reachable through the volume's public face. What the rest of the program may do with the
// volume is an operation here (or of one of the volume's parts), taken under the lock and
// answered with values and ids. The engines that work on the store's tables themselves reach the
// store through catalogue/store_access/volume_store_access.h, which no user-interface library
// links.
//
// Ownership: the volume owns its category manager, its parts (the selection, the options, the
// links, the collections: each handed out by reference and living as long as the volume) and the
// security adapter. FileItems handed out refer to the volume and must not outlive it.
//
// Threads: every operation takes the volume lock (recursive); readers on other threads that
// read stored data bracket their reads with the file lock (FileItem::lockVolume).
//
// This header is the face; the volume's jobs live in files and parts of their own:
//   volume.cpp              life and loading, the category manager, platform facts, store hooks
//   volume_selection.cpp    categories added and erased; VolumeSelection: the selection, its walk
//   volume_adding.cpp       adding files by path, method, download and folder tree
//   volume_kept.cpp         a volume whose file was replaced: kept beside it; the hidden second
//                           name of a file that holds files moved in (see kept_volume.h)
//   volume_links.cpp        VolumeLinks: the address index, linked paths, the file-access callback
//   volume_collections.cpp  VolumeCollections: picture collections, category files
//   volume_options.cpp      VolumeOptions: thumbnail size, security option words, secured names
//   file_name_folds.cpp     FileNameFolds: the folded file names kept for keyword searches
#pragma once

#include "catalogue/add_problem.h"
#include "catalogue/file_name_folds.h"
#include "catalogue/id_set.h"
#include "catalogue/kept_volume.h"
#include "catalogue/media_type.h"
#include "catalogue/volume_collections.h"
#include "catalogue/volume_links.h"
#include "catalogue/volume_options.h"
#include "catalogue/volume_selection.h"
#include "core/store/short_list.h"
#include "core/store/volume_store.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quarn {

class CategoryIdList;
class FileItem;
class SecuredVolume;
class SecuringJournal;
class SelectionQuery;
class VolumeCategories;

// What one run of adds did: the files added and, for each file or folder left out, its path and
// the reason.
struct AddReport {
    struct Failure {
        std::string path;
        std::string reason; // the detail (the system's words, what was done instead)
        AddProblem problem = AddProblem::kOther;
    };
    int added = 0; // files new to the volume
    int already = 0; // files the volume held already (given as they were; not in added)
    std::vector<Failure> failures;
    // Files added with a remark (a moved file whose source had to be kept).
    std::vector<Failure> notices;
    // Files added whose picture could not be read (when the run read them).
    std::vector<Failure> pictures;
};

class Volume : public SecuredNameLookup {
public:
    // The store's constants and open flags, as the volume's callers name them.
    static constexpr int kWindowBytes = VolumeStore::kWindowBytes;
    static constexpr int kKeySlots = VolumeStore::kKeySlots;
    static constexpr int kPasswordBytes = VolumeStore::kPasswordBytes;
    static constexpr uint32_t kPasswordSeed = VolumeStore::kPasswordSeed;
    static constexpr uint32_t kPasswordPosition = VolumeStore::kPasswordPosition;
    static constexpr int kMasterKeySlot = VolumeStore::kMasterKeySlot;
    static constexpr uint32_t kImportStore = VolumeStore::kImportStore;
    static constexpr uint32_t kImportIndex = VolumeStore::kImportIndex;
    using TextTableId = VolumeStore::TextTableId;
    using enum VolumeStore::TextTableId;
    using OpenFlags = VolumeStore::OpenFlags;
    using enum VolumeStore::OpenFlags;

    // What the store tells the windows about the volume: the open's verdict and words, the saves,
    // the state bytes, the protection's password, damage (see core/store/volume_store.h for each).
    // Each is a value, or a reference into the store that lives as long as the volume. None
    // hands out a table: the key slots, the repair's steps and the store's other answers stay
    // with the store; the engines reach them through the store access, windows through the
    // operations below and the repairer (catalogue/volume_repair.h).
    //
    // Set once by the open, never changed after: any thread.
    VolumeCheck openStatus() const { return store_.openStatus(); }
    bool isOpen() const { return store_.isOpen(); }
    // The store's sentences; the reference lives as long as the volume. Any thread.
    const VolumeStoreSentences& sentences() const { return store_.sentences(); }
    // Kept by the volume file under its own lock: any thread, no volume lock taken.
    bool readOnly() const { return store_.readOnly(); }
    bool canWrite() const { return store_.canWrite(); }
    // The store's notices (set the listener on the thread that shows the volume); the reference
    // lives as long as the volume.
    VolumeStoreNotices& notices() { return store_.notices(); }
    // Kept by the volume file under its own lock: any thread, no volume lock taken.
    bool replaced() const { return store_.replaced(); }
    bool overwritten() const { return store_.overwritten(); }
    bool fileGoneFromDisk() const { return store_.fileGoneFromDisk(); }
    // The volume's file was replaced, or a look now finds its name no longer leads to the file
    // this volume saved (VolumeStore::confirmOwnFile; the look is made only when the file was not
    // known to be replaced). Before the volume is let go or the program ends: what only memory
    // holds of it is to be kept. Takes the file's own lock, not the volume's, so a window asks it
    // while an add holds the volume; any thread.
    [[nodiscard]] bool ownFileLost();
    // Nothing of the volume lives only in this program: no file was moved in (their originals are
    // gone) and a save now leaves no change waiting in memory (VolumeStore::nothingUnsaved).
    // Under the volume lock (it saves); any thread.
    [[nodiscard]] bool nothingHeldOnlyHere();
    // A copy of the files moved in, by their original paths, under the list's own lock (never
    // the volume's): any thread. Whether the tables are loaded. The volume file's path: a copy,
    // read under the path's own lock (saveAs and keepReplaced change it); any thread.
    std::vector<std::string> movedIn() const { return store_.movedIn(); }
    bool loaded() const { return store_.loaded(); }
    std::string path() const { return store_.path(); }
    // The open or a later load left chains of stored thumbnails or files unwalked
    // (kCheckThumbnailsLater) for checkChainsLeftForLater. Both read under the volume lock at
    // once; any thread.
    [[nodiscard]] bool chainsLeftForLater();
    // How many times the tables were loaded since the open (a new load leaves the chains
    // unwalked again). Takes no lock; any thread.
    uint32_t loadCount() const { return store_.loadCount(); }
    // Damage met by any reader, and its first description (a copy). Any thread.
    bool damaged() const { return store_.damaged(); }
    std::string damage() const { return store_.damage(); }
    // Damage found by another store open on the same bytes (a reader that met it after the
    // open), so that a repair of this volume mends it too.
    void noteDamage(const std::string& what);
    // The walks of the stored thumbnails' and files' chains that an open with
    // kCheckThumbnailsLater left, one after the other, each step under the store's lock (held a
    // few milliseconds at a time) on the calling thread, until every chain is walked or `stop`
    // answers true between steps. A chain found not whole is damage found while the volume is
    // open: it is told (notices()), and nothing more is written. True once both walks are done
    // (at once when nothing was left).
    [[nodiscard]] bool checkChainsLeftForLater(const std::function<bool()>& stop = {});
    // Saves what changed (VolumeStore::flush); under the volume lock, any thread (a window waits
    // while an add holds the volume).
    bool flush(int n) { return store_.flush(n); }
    // The state bytes (tree changed, busy, suspend); each step takes what lock it needs. The
    // reference lives as long as the volume.
    VolumeStoreFlags& flags() { return store_.flags(); }
    // The header's version (major * 100 + minor), read from the copy of the header values the
    // store publishes under a lock of its own, and the number of files, read under the volume
    // lock: any thread.
    int versionNumber() const { return store_.versionNumber(); }
    int fileCount() const { return store_.fileCount(); }
    // The password field, its proof and its change; each step takes the volume lock itself. The
    // reference lives as long as the volume.
    VolumeStorePassword& password() { return store_.password(); }
    const VolumeStorePassword& password() const { return store_.password(); }

    static constexpr int kMaxSelected = ShortList::kMax;
    static constexpr int kVisitedLimit = VolumeSelection::kVisitedLimit;
    static constexpr int kDefaultSelectionMode = VolumeSelection::kDefaultSelectionMode;
    static constexpr int kDefaultThumbnailSide = VolumeOptions::kDefaultThumbnailSide;
    static constexpr int kCollectionType = VolumeCollections::kCollectionType;
    static constexpr int kSecurityOptions = VolumeOptions::kSecurityOptions;

    // How a file comes into the volume. The numbers are the setting "copyFiles" stores.
    enum class AddMethod : int { kAddCopy = 1, kAddMove = 2, kAddLink = 3 };
    using enum AddMethod;
    // The method a stored "copyFiles" value names; any other value copies.
    static AddMethod addMethodOfSetting(int copyFiles);

    // Opens (or creates) the volume file as the flags say (VolumeStore::OpenFlags); a volume
    // without a password is loaded at once.
    explicit Volume(const std::string& path, uint32_t flags = kOpenOrCreate);
    ~Volume() override;
    Volume(const Volume&) = delete;
    Volume& operator=(const Volume&) = delete;

    // The store's load, then the category manager is made afresh and the selection rebound.
    // The store's own loads (the password's check) come here too.
    bool load(const char* passPhrase);

    // ---- category manager ----
    // Null when the volume works without one.
    VolumeCategories* categoryManager() { return categories_.get(); }
    // Replaces the manager (the old one is destroyed).
    void setCategoryManager(std::unique_ptr<VolumeCategories> manager);
    // Takes on, for about the given time, the work the manager left for later after the load
    // (the scan of the files: see catalogue/catman.h). For the idle time of the thread that shows
    // the volume: whatever needs that work done does it at once. It never waits for the volume:
    // while another thread holds it (an add on a slow disk) it says so and does nothing.
    enum class Settling { Done, MoreLeft, VolumeBusy };
    [[nodiscard]] Settling settleCategories(std::chrono::microseconds budget);
    // The root category id of a kind; -1 without a manager or root.
    int idArrayAt(int kind);

    // ---- categories and selection ----
    // The id of a new (or existing) category of that name under the parent; -1 when refused.
    int addCategory(const char* name, int parent);
    // Erases the category with everything below it (records, aliases, file links; a root of
    // the category manager is never erased) and drops them from the marked set and the
    // selected list. True when it was erased.
    bool deleteCategory(int id);
    // Adds a non-negative id to the categories given to every added file (at most 20).
    void selectCategory(int id);
    void clearSelectedCategories();
    ShortList selectedCategories() const;
    // The selection and its walk (the marked categories, patterns and mode; see
    // volume_selection.h).
    VolumeSelection& selection() { return selection_; }
    const VolumeSelection& selection() const { return selection_; }

    // ---- files ----
    // Adds the file at path with a copy of its bytes inside the volume (a path already
    // catalogued gives its record as it is) and files it under the selected categories. 1 with
    // out bound to the file; 0 with out empty and lastAddError() saying why.
    int addFileByPath(FileItem& out, const char* path);
    // As addFileByPath, then the source is deleted, but only when the stored copy reads back
    // equal to it from the volume file, saved, and the volume's path still leads to that file
    // (VolumeStore::confirmOwnFile); the deleted source is noted (VolumeStore::movedIn).
    int moveFileByPath(FileItem& out, const char* path);
    // Catalogues the file at path as a linked file (its bytes stay on disk), secured as the
    // linked-file options say.
    int addLinkByPath(FileItem& out, const char* path);
    // Source kinds of downloaded files and source categories.
    enum SourceKind : int { kSourceDisk = 0, kSourceWeb = 1, kSourceNews = 2, kSourceFtp = 3 };
    // The source category of a kind ("Disk", "Web", "News", "FTP", any other kind "Other"),
    // with a category of the name below it when a name is given; made where missing, under
    // the download category when the volume has one. -1 when it cannot be had.
    int sourceCategory(int kind, const char* name);
    // A file not yet catalogued is linked under its source category (the automatic path and
    // sequence categories are off meanwhile); a catalogued one is given as it is. 1 with out
    // bound to the file, 0 when it was not added.
    int sourceCategoryPath(FileItem& out, const char* path, const char* name, int kind);
    // A downloaded file (kind 1 web, 2 news): linked under its source category (named by the
    // host, else the group) with its host, group, subject (as annotation title) and sender
    // (as author). 1 with out bound to the file, 0 when it was not added.
    int addDownloadedFile(FileItem& out, const char* path, const char* host, const char* group,
        const char* subject, const char* sender, int kind);
    // addFileByPath, moveFileByPath or addLinkByPath by method.
    int addByMethod(FileItem& out, const char* path, AddMethod method);
    // Adds every regular file of a folder tree (symbolic links to folders are not followed)
    // by method. Files and folders that cannot be read or vanish on the way, and entries that
    // are not regular files (pipes, devices, links that lead nowhere), are reported and passed
    // over; the run goes on. The number of files new to the volume (those it held already are
    // counted in the report's `already`).
    int addFolderTree(const char* folder, AddMethod method, AddReport* report = nullptr);
    // Why the last add failed (empty after a success).
    const std::string& lastAddError() const { return lastAddError_; }
    // The same reason as a problem a user is told of (kNone after a success, also after one
    // with a remark).
    AddProblem lastAddProblem() const { return lastAddProblem_; }
    // Whether the last add found its path catalogued already and gave that file as it was.
    bool lastAddWasCatalogued() const { return lastAddCatalogued_; }
    // Whether a file of that many bytes can still be kept inside the volume (a volume file may
    // not grow past VolumeFile::kSizeLimit, the largest the volume format allows: an offset with
    // its top bit set means the end of the file).
    bool canKeepBytes(uint64_t bytes);
    // The bytes the volume may still grow by before it reaches that size.
    uint64_t roomLeft();
    // The bytes a stored copy of a file of that many bytes takes in a volume: its data blocks,
    // with room for its thumbnail and records.
    static uint64_t bytesToKeep(uint64_t bytes);
    // Whether a copy of that many bytes could be kept even in a new, empty volume.
    static bool fitsAnyVolume(uint64_t bytes);
    // How large a volume may be, in words: "2 GB (2,147,483,620 bytes)".
    static std::string largestVolumeWords();
    // Without an id the file count; with one, whether that file is in use (its id) or -1.
    int findFileIndex(int id = -1);
    // A handle on the file with that id (empty when it is not in use).
    FileItem fileItem(int id);
    // The source addresses, linked paths and file-access callback (see volume_links.h).
    VolumeLinks& links() { return links_; }
    // Picture collections and category files (see volume_collections.h).
    VolumeCollections& collections() { return collections_; }

    // The host name of this computer (at most 256 bytes).
    static std::string computerName();
    // The label of the disk holding path (file system label, else UUID), cached per device.
    std::string diskLabelOf(const std::string& path);

    // ---- a volume whose file another program replaced (see catalogue/kept_volume.h) ----
    // The store's saveAs (the volume as it is in memory to a new file at newPath, which the
    // user chose): the volume goes on there, and the hidden name of the file it leaves goes.
    bool saveAs(const std::string& newPath, std::string& problem);
    // When the volume's file was replaced while the volume holds changes not saved or files
    // moved in (their only copies), saves it at once beside its old name, at the next free
    // "<name> (kept).vol", and goes on there; the old name's hidden name then leads to the kept
    // file until keptTold(). Nothing happens otherwise (see KeptCopy for what it did).
    KeptCopy keepReplaced();
    // The user has been told where the volumes kept by keepReplaced are: their hidden names go.
    void keptTold();
    // The files moved into the volume's file since it was opened are on the disk under its
    // hidden name, whatever becomes of its own name (false: there are none, or the file system
    // gives no second names).
    bool movedInKeptOnDisk();
    // The store's close. When the volume's name no longer leads to its file then, and that file
    // holds files moved in, the file (as it was last saved) is given a kept name beside the
    // volume (keptAtClose); its hidden name stays until the caller has told the user
    // (keptAtCloseLink, KeptVolumes::removeLink). Otherwise the hidden name goes.
    bool close();
    const std::string& keptAtClose() const { return keptAtClose_; }
    const KeptLink& keptAtCloseLink() const { return keptAtCloseLink_; }

    // ---- thumbnail size and security options ----
    // The thumbnail size and the header's security option words (see volume_options.h).
    VolumeOptions& options() { return options_; }
    const VolumeOptions& options() const { return options_; }

    // ---- security ----
    // The volume as the security engine sees it.
    SecuredVolume& securedVolume();
    // The journal of the changes the volume makes to files outside it (securing_journal.h); one
    // per volume, living as long as it.
    SecuringJournal& securingJournal();
    // The clear name behind a secured (".sm!", ".sx!") path, by the volume's name key.
    std::string clearNameOf(std::string_view securedPath) const override;

private:
    // The store under the volume, answering its hooks with the volume's own steps below: the
    // types of files, the index categories, the category manager's counts and automatic
    // categories, the downloads accepted, and the volume's part of a load.
    class Store final : public VolumeStore {
    public:
        Store(Volume& volume, const std::string& path, uint32_t flags)
            : VolumeStore(path, flags)
            , volume_(volume)
        { }
        Volume& volume() { return volume_; }
        // The store's load alone, for the volume's load that wraps it.
        bool loadTables(const char* passPhrase) { return VolumeStore::load(passPhrase); }
        bool load(const char* passPhrase) override { return volume_.load(passPhrase); }
        using VolumeStore::holdWritesIfDamaged;
        // The store's own automatic categories (the alias patterns), for a volume without a
        // category manager.
        void autoCategoriseByAliases(FileRecord& record) { VolumeStore::autoCategoriseFile(record); }

    protected:
        void beforeReload() override { volume_.beforeReload(); }
        void afterReload() override { volume_.afterReload(); }
        int detectFileType(const std::string& path) override { return volume_.detectFileType(path); }
        int fileTypeClass(int type) override { return volume_.fileTypeClass(type); }
        void indexFile(FileRecord& record) override { volume_.indexFile(record); }
        void unindexFile(FileRecord& record) override { volume_.unindexFile(record); }
        void categoriesChanged(
            FileRecord& record, const ShortList& before, const ShortList& after, bool recategorised) override
        {
            volume_.categoriesChanged(record, before, after, recategorised);
        }
        void autoCategoriseFile(FileRecord& record) override { volume_.autoCategoriseFile(record); }
        bool isProtectedCategory(int id) override { return volume_.isProtectedCategory(id); }
        int userCategoryRoot() override;

    private:
        Volume& volume_;
    };

    // The engines' way to the store (catalogue/store_access/volume_store_access.h).
    friend class VolumeStoreAccess;
    // The volume's category table (null while not loaded); engines reach it through
    // catalogueTableOf (catalogue/store_access/volume_store_access.h).
    CategoryTable* categoryTable();
    friend class FileItem;
    friend class FileItemProperties;
    friend class VolumeSecurity;
    // The parts that file records themselves (collections) or re-file them (repaired links)
    // call the store's index hooks.
    friend class VolumeCollections;
    friend class VolumeLinks;
    // A repair copies the damaged volume's bytes and opens the copy with its keys.
    friend class VolumeRepairer;

    // The store's hooks (see VolumeStore).
    void beforeReload();
    void afterReload();
    int detectFileType(const std::string& path);
    int fileTypeClass(int type);
    void indexFile(FileRecord& record);
    void unindexFile(FileRecord& record);
    void categoriesChanged(
        FileRecord& record, const ShortList& before, const ShortList& after, bool recategorised);
    void autoCategoriseFile(FileRecord& record);
    bool isProtectedCategory(int id);

    void afterLoad();
    // The shared road of adding one file: found or made, filled, categorised.
    int addPath(FileItem& out, const char* path, int importMode);
    // Keeps the reason of a failed add and answers 0.
    int fail(const std::string& why, AddProblem problem = AddProblem::kOther);
    // An add refused because a write of the volume failed: the reason is its cause (the volume
    // full, the disk full ...); `error` is the reader's errno when the volume had no cause.
    int failedWrite(const std::string& what, int error);
    // The file left the download categories: its linked disk file goes to the target folder
    // of the download category it was in.
    void acceptDownload(FileRecord& record, int categoryId);
    bool verifyStoredCopy(FileItem& item, const char* path);
    // Before an original moved in is deleted: the volume's file has its hidden second name (made
    // now when it has none yet). False, with the reason in `why`, when it cannot have one; true
    // also where the file system gives no second names (the original then goes as before).
    bool keepMovedInLink(std::string& why);
    // saveAs, the old name's hidden name moved to the new file when `untold` (the user has not
    // chosen the new file, and is told of it later), else removed.
    bool saveElsewhere(const std::string& newPath, std::string& problem, bool untold);

    // First of the members: the parts below are made over it and go before it.
    Store store_;
    std::unique_ptr<VolumeCategories> categories_;
    ShortList selected_;
    int reserved_[2] = { 0, 0 };
    std::string lastAddError_;
    AddProblem lastAddProblem_ = AddProblem::kNone;
    bool lastAddCatalogued_ = false;
    std::map<uint64_t, std::string> diskLabels_;
    bool accepting_ = false;
    std::unique_ptr<SecuredVolume> securedVolume_;
    std::unique_ptr<SecuringJournal> securingJournal_;
    VolumeSelection selection_;
    // The folded file names of the path texts kept for keyword searches (file_name_folds.h),
    // used under the store's lock; engines reach them through fileNameFoldsOf
    // (catalogue/store_access/volume_store_access.h).
    FileNameFolds fileNameFolds_;
    VolumeOptions options_;
    VolumeLinks links_;
    VolumeCollections collections_;
    // The hidden second name of the volume's file while it holds files moved in; the hidden names
    // of volumes kept beside this one's earlier files that the user has not been told of; what a
    // close kept. Under the volume lock.
    KeptLink movedInLink_;
    std::vector<KeptLink> untoldLinks_;
    std::string keptAtClose_;
    KeptLink keptAtCloseLink_;
};

} // namespace quarn
