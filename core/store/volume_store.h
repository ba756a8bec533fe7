// VolumeStore: an open ".vol" file with everything that lives in it: the header, the record
// tables, the file table with its path and name indexes, the annotation cache, the category and
// alias tables, the 50-entry blocks, the volume's keys and its pattern set.
//
// Life: constructing a store opens (or creates) the file and checks it; the verdict is kept in
// openStatus() (with a sentence for the user in sentences().openProblem()) and is never fatal: a file that is
// too short, carries a wrong magic, cannot be opened, is locked by another writer or is an empty
// file where a volume was expected leaves a store that is not open, on which every operation does
// nothing, so the caller can offer another volume. An open volume without a password is loaded at
// once; one with a password waits for CheckPassword (or load) with the right pass phrase. Changes
// collect in memory and reach the file at flush(); close() (or destruction) flushes a last time.
//
// Saves are atomic and durable: every flush that writes is one journaled save of the volume file
// (VolumeFile::commit), so a crash, a kill or a failed write leaves the file in the state of the
// last save that succeeded, and the next open undoes what a save cut short (file().recoveredSave()). A
// flush that fails loses nothing in memory; the next flush tries again. Room on disk is taken
// when a change is made, so a full disk refuses the change (an add reports failure) rather than a
// later save; a thumbnail that finds no room is kept in memory and stored by the next save that
// can be made.
//
// Whoever shows the volume is told (setNoticeListener) of every failed write in words, once per
// cause until a save succeeds again, of damage found after the open (once: nothing more is
// written to the volume then), and of a change that reached a volume that cannot keep it (once).
//
// One writer at a time: the volume file is locked (flock) while open, so a second open for
// writing, in this process or another, is refused (VolumeCheck::Locked).
//
// Read-only: a file or a medium that cannot be written opens for reading (readOnly()), and so does
// a volume whose folder cannot be written (its journal could not be made there, so no save could
// be made safe); every write is refused and sentences().writeRefusal() says why, for the caller to show. A
// save cut short is then undone in memory only.
//
// A damaged volume (a link that points outside the file, loops, a short read ...) still opens:
// every reader stops at the damage, keeps what it read before it, and reports it on the header
// (damaged(), damage()). The open checks every chain it can reach cheaply: the tables' chains and
// pages, the first and last block of every stored file's data and every stored thumbnail, so a
// file cut short is found at once. Nothing is written to a volume found damaged (at the open or
// later) until the user chooses repair(), which cuts the broken chains at their last good block,
// forgets stored data and thumbnails that lie past the end, writes what can be mended and lets
// changes be saved again.
//
// Locks, in the order in which they are taken: the volume lock (lock()) around every catalogue
// and table operation, then the catalogue's category manager's lock (taken only after the volume
// lock, core/threads/lock_order.h; a wait for the volume lock while holding the manager's stops
// the program in builds with assertions on), then the file lock (enterFileLock/leaveFileLock, or
// FileLockScope, inside which the file's current cipher is set and restored) around the record
// layer's reads and writes of stored data and thumbnails and through the whole-file steps
// (saving, rekeying, repair, the password change), so that readers on other threads, who hold it
// alone, never meet those half done; the tables' own pages are read and written with the volume
// lock alone. The tables, the header and the thumbnails waiting for room belong
// to the holder of the volume lock, and so do the operations of the record layer over them
// (file_record.h, file_record_links.h, file_record_thumbnail.h, file_key.h): the caller holds the
// volume lock (asserted at each entry, and header() and pendingThumbnails() assert it too);
// methods that touch the file take the file lock themselves. The entry points that change
// the volume as a whole (load, flush, close, repair, the file and category operations, the
// password and rekeying) take the volume lock themselves; it is re-entrant, so a caller that
// holds it already may call them. The state that only the holder of the volume lock may touch
// is marked GUARDED_BY(volumeLock) in VolumeState, and the steps that run inside those entry
// points REQUIRES(volumeLock): clang's -Wthread-safety proves both. Readers of stored data on
// other threads (RecordCursor::read) hold the file lock only: they read by offset, never through
// the file's position or cipher, which belong to the holder of the volume lock (the file checks
// it at each use, VolumeFile::setPositionOwner; so FileLockScope, which sets the cipher, is for
// the holder of the volume lock, FileReadScope for everyone else).
//
// Ownership: the store owns its state (VolumeState: the locks, the file, the header, every table
// and the pattern set) and its parts. The small parts are handed only what they use, by reference
// (the flags part the volume lock and the flush group; the files part the volume lock, the load
// group and the tables; the key and rekey parts the two locks, the file and the tables, and the
// key part the header too); the bigger parts (saving, repair, opening, password, sentences) the
// whole state. The key part owns the key-slot ciphers and the volume cipher, the saving part the
// commit holds, the thumbnails waiting for room and the count of loads. Pointers it hands out
// (tables, records, ciphers) stay valid while the store is loaded; key-slot ciphers until their slot is
// changed.
//
// The catalogue's Volume holds the store as a member of its own kind (Volume::Store), which
// supplies what the core cannot know through the protected hooks (type detection, the index
// categories, the category manager).
//
// This header is the face; the store's jobs live in files and parts of their own:
//   VolumeState, VolumeTables (volume_state.h)            the locks, the file and the tables the
//                                                         parts are handed
//   volume_store.cpp           life, the name registry, state bytes, the default hooks
//   volume_store_open.cpp      the open's verdict in words
//   volume_store_saving.cpp    load, flush and close
//   VolumeStoreOpening (volume_store_opening.h, volume_store_open.cpp)  opening or creating the
//                                                         file
//   VolumeStoreFiles (volume_store_files.*)               files and categories on the record
//                                                         tables (files())
//   VolumeStorePassword (volume_store_password.*)         the password field, its proof and its
//                                                         change (password())
//   VolumeStoreSaving (volume_store_saving.*)             reading the tables, the journaled save,
//                                                         rollback
//   VolumeStoreRepair (volume_store_repair.*)             the open's chain check, repair (repairs())
//   VolumeStoreKeys (volume_store_keys.*)                 the sixteen key slots, table and master
//                                                         keys (keys())
//   VolumeStoreRekey (volume_store_rekey.*)               re-enciphering the volume and its linked
//                                                         files
//   VolumeStoreNotices (volume_store_notices.*)           what the user is told, once per cause
//                                                         (notices())
//   VolumeStorePendingThumbnails (volume_store_pending.*) thumbnails waiting for room, the
//                                                         saving part's (pendingThumbnails())
//   VolumeStoreFlags (volume_store_flags.h, volume_store.cpp)  the state bytes (flags())
//   VolumeStoreSentences (volume_store_sentences.h, volume_store_open.cpp and
//                         volume_store_notices.cpp)       what the store says in words
//                                                         (sentences())
#pragma once

#include "core/crypto/blowfish.h"
#include "core/store/file_record.h"
#include "core/store/volume_ciphers.h"
#include "core/store/volume_file.h"
#include "core/store/volume_format.h"
#include "core/store/volume_mender.h"
#include "core/store/volume_state.h"
#include "core/store/volume_store_notices.h"
#include "core/store/volume_store_pending.h"
#include "core/threads/recursive_lock.h"
#include "core/threads/thread_annotations.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quarn {

class AdjustmentTable;
class CategoryAliasTable;
class CategoryTable;
class CollectionTable;
struct CategoryAlias;
struct CategoryRecord;
class DataTable;
class FileAttributeTable;
class FileEntryTable;
class FileTable;
class KeyTable;
class PagedTable;
class PatternSet;
class RecordPage;
class RekeyProgress;
class TextTable;
class VolumeStoreKeys;
class VolumeStoreRekey;
class VolumeStoreRepair;
class VolumeStoreSaving;
class VolumeStorePassword;
class VolumeStoreFiles;
class VolumeStoreOpening;
class VolumeStoreFlags;
class VolumeStoreSentences;

class VolumeStore {
public:
    static constexpr int kWindowBytes = 250000;
    static constexpr int kKeySlots = 16;
    static constexpr int kPasswordBytes = VolumeHeader::kPasswordBytes;
    static constexpr uint32_t kPasswordSeed = 518204937;
    static constexpr uint32_t kPasswordPosition = 39162584;
    static constexpr int kMasterKeySlot = 12;

    // Text tables by number (1 to 5).
    enum TextTableId { kPathTexts = 1, kFolderTexts = 2, kLabelTexts = 3, kNameTexts = 4, kAddressTexts = 5 };

    // How the constructor treats the path.
    enum OpenFlags : uint32_t {
        // A missing file is created as a new volume, and so is an empty file, unless this process
        // has opened a volume at that path before. A new volume is made whole beside the path
        // and then moved there, so a crash meanwhile leaves no half volume.
        kOpenOrCreate = 0,
        // A volume is expected at the path: a missing or empty file is reported (Emptied), never
        // made a new volume.
        kOpenExisting = 1,
        // Opened for reading only, whatever the file allows.
        kOpenReadOnly = 2,
        // The load leaves the walk of the stored thumbnails' chains (on a large volume as much
        // reading as the whole file) for later: the opener has it done with
        // repairs().checkThumbnailChains() once its window is up. Until then each chain is walked
        // alone before its blocks are given back or rewritten, so that a chain cut short never
        // leads a change into other data.
        // The stored files' chains of data blocks are left the same way (only those that end
        // last in the file are walked at the open): repairs().checkDataChains() walks them, and
        // until it has, new blocks are taken at the end of the file, never from a free list.
        kCheckThumbnailsLater = 4,
    };

    // Opens or creates the volume at the path, loads it when it has no password, and registers
    // the path in the process-wide name registry.
    explicit VolumeStore(const std::string& path, uint32_t flags = kOpenOrCreate);
    virtual ~VolumeStore();
    VolumeStore(const VolumeStore&) = delete;
    VolumeStore& operator=(const VolumeStore&) = delete;

    // ---- state ----
    // The open verdict: Ok for an existing or newly created volume.
    VolumeCheck openStatus() const { return state_.status; }
    bool isOpen() const { return state_.status == VolumeCheck::Ok; }
    // What the store says in words: why the volume is not open or cannot be written, what the
    // user should hear once it is open, that its file was replaced (see VolumeStoreSentences).
    // Whether the open undid a save cut short is file().recoveredSave().
    const VolumeStoreSentences& sentences() const { return *sentences_; }
    // Opened for reading only: the file or its medium cannot be written (or the caller asked).
    bool readOnly() const { return state_.file.readOnly(); }
    // Changes can be saved: open, writable, and not a damaged volume waiting for repair().
    bool canWrite() const;
    // What the user is told of failed writes and of damage found later (see VolumeNotice): the
    // listener (setListener) is called on the thread where it happened, with the volume lock or
    // the file lock held, at most once per cause until a save succeeds; it must not block or
    // call back into the store (post the notice on). The sentence for a failed save and its
    // reason alone are VolumeStoreNotices::saveFailureText and saveFailureReason.
    VolumeStoreNotices& notices() { return state_.notices; }
    // The check of damage and the repair that lets a damaged volume be written again, with the
    // report of what it kept (see VolumeStoreRepair).
    VolumeStoreRepair& repairs() { return *repairer_; }
    // The volume's file was replaced by another since it was opened (or moved away, or written
    // over by another program): nothing more is written to it; the changes stay in memory
    // (VolumeNotice::Kind::Replaced was told).
    bool replaced() const { return state_.file.replaced(); }
    // The replacement wrote over the volume's own file (the same file, another program's
    // contents): the volume as it was cannot be read from it any more, nor saved elsewhere.
    bool overwritten() const { return state_.file.overwritten(); }
    // Looks now whether the volume's file is still the one this store saved, as a save does
    // before it writes: false when it was replaced (told as a save finding it would be, once).
    // For the moments when something would be lost without a save to find out: before an
    // original moved in is deleted, and before the program ends.
    bool confirmOwnFile();
    // Saves what changed, and says whether everything the store holds of the volume is in its
    // file now: false while a change waits in memory (its file replaced, or a save that failed).
    // For a volume whose file was replaced this writes nothing: true when nothing waits.
    bool nothingUnsaved();
    // The file this store saved into has no name left on the disk (another file was moved over
    // it, or it was removed): the volume as last saved lives on only in this store.
    bool fileGoneFromDisk() const { return state_.file.unlinked(); }
    // Files moved into this volume's file since it was opened (or saved to a new file): their
    // originals were deleted once their copies were saved here, so this file holds their only
    // copy. Named by their original paths, in the order they came. Should the file be replaced
    // while open, they exist only in what this store still holds of it: the user is told so.
    void noteMovedIn(const std::string& original) EXCLUDES(movedInLock_);
    std::vector<std::string> movedIn() const EXCLUDES(movedInLock_);
    // Saves the volume as it is in memory to a new file at newPath (nothing may be there) and goes
    // on there: every byte of the old file as this store has it, then every change kept in memory,
    // written whole and synced before the file takes its name. For a volume whose file was
    // replaced; the file left behind gets its last save back. False (nothing changed; `problem`
    // says why in words) when it could not be done.
    bool saveAs(const std::string& newPath, std::string& problem);
    // Whether the tables are loaded, as the last holder of the volume lock left it. Takes no
    // lock; any thread (the user-interface thread asks while a worker may hold the lock).
    bool loaded() const { return state_.loadedNow(); }
    // The volume's file name, a copy (it changes when the volume is saved as another). Any thread.
    std::string path() const { return state_.path(); }
    // The load left the stored thumbnails' chains unwalked (kCheckThumbnailsLater) and
    // repairs().checkThumbnailChains() has not walked them all yet.
    bool thumbnailChainsUnchecked() const;
    // The load left the stored files' chains of data blocks unwalked (kCheckThumbnailsLater) and
    // repairs().checkDataChains() has not walked them all yet.
    bool dataChainsUnchecked() const;
    // How many times the tables were loaded since the open: a load after the first (a change
    // undone, a repair) leaves the chains unwalked again under kCheckThumbnailsLater, and the
    // walk is to be done anew. Takes no lock; any thread.
    uint32_t loadCount() const;
    // A damage report of any reader, allocator or table, and its first description.
    bool damaged() const;
    std::string damage() const;

    // Reads every table; the pass phrase (may be null or empty) keys the volume cipher.
    // Loading again first writes and drops the tables in memory. False when the store is not
    // open.
    virtual bool load(const char* passPhrase);

    // Writes what changed when n < 1 or the change counter is a multiple of n, as one atomic,
    // durable save; then the counter goes up by 1. A periodic flush (n > 1, the loading of
    // pictures) writes without ending the save: what it wrote (thumbnails, picture sizes) is
    // durable after the next full flush or close, and a crash before undoes it, leaving the
    // last full save. With the suspend byte set nothing happens.
    // False when the save failed (nothing is lost in memory; the file keeps the last good state)
    // or when there were changes that cannot be saved (canWrite() is false).
    bool flush(int n);
    // A final flush, then every table is dropped and the file closed. False when the final
    // writes failed. Nothing is written to a volume that cannot be written. The store is not
    // open afterwards.
    bool close();

    // ---- locks and flags ----
    RecursiveLock& lock() RETURN_CAPABILITY(state_.volumeLock) { return state_.volumeLock; }
    // The file lock, which enterFileLock and leaveFileLock take and give back.
    RecursiveLock& fileLock() RETURN_CAPABILITY(state_.fileLock) { return state_.fileLock; }
    // lock() with its default waits until it holds the lock, which its try mark does not say.
    void enterFileLock() ACQUIRE(state_.fileLock)
    {
        state_.fileLock.lock();
        state_.fileLock.AssertHeld();
    }
    void leaveFileLock() RELEASE(state_.fileLock) { state_.fileLock.unlock(); }
    // The tree-changed and busy bytes, suspending flushes, the change counter (see
    // VolumeStoreFlags).
    VolumeStoreFlags& flags() { return *flags_; }

    // ---- thumbnails waiting for room ----
    // A thumbnail that could not be stored for lack of room: kept in memory (plain) and shown
    // from there, stored by the next flush that can write. Kept and dropped by FileRecord, with
    // the volume lock held (see VolumeStorePendingThumbnails), which whoever asks for them holds
    // as long as the reference is used (asserted here, and proven by clang's -Wthread-safety).
    using PendingThumbnail = quarn::PendingThumbnail;
    VolumeStorePendingThumbnails& pendingThumbnails() REQUIRES(state_.volumeLock);
    int thumbWidth() const { return thumbWidth_; }
    int thumbHeight() const { return thumbHeight_; }
    // The volume's version as a number (100 for 1.0), as the open read it. Any thread.
    int versionNumber() const;

    // ---- the header ----
    // The header itself, for whoever holds the volume lock (the tables and allocators change its
    // first blocks and free lists; asserted here, and proven by clang's -Wthread-safety). The
    // reference is used only while the lock is held.
    VolumeHeader& header() REQUIRES(state_.volumeLock)
    {
        state_.volumeLock.AssertHeld();
        return state_.header;
    }
    // One of the eight security option words and the access value, as last written. Take no
    // lock; any thread (the user-interface thread reads them while a worker holds the lock).
    uint32_t securityOption(int word) const;
    int16_t accessValue() const { return state_.headerValues().accessValue; }
    // Write a security option word or the access value into the header (saved by the next
    // flush). Take the volume lock. A word outside 0 to 7 is ignored.
    void setSecurityOption(int word, uint32_t value);
    void setAccessValue(int16_t value);
    // Damage found by a reader, an allocator or a table: the first is told (notices()) and kept
    // (damage()), later ones only counted. Any thread (readers on other threads hold only the
    // file lock).
    void reportDamage(const std::string& what) { state_.reportDamage(what); }
    // An allocation found no room left in the volume since the last save that succeeded. Any
    // thread.
    bool ranFull() const { return state_.ranFull(); }

    // ---- tables (null while not loaded) ----
    // Each takes the volume lock for the read of its pointer (the lock is re-entrant, and its
    // holders are the callers); the table stays valid while the store is loaded.
    VolumeFile& file() { return state_.file; }
    FileTable* fileTable() { return tableUnderLock(&VolumeTables::fileTable); }
    FileAttributeTable* attributes() { return tableUnderLock(&VolumeTables::attributes); }
    FileEntryTable* fileEntryTable() { return tableUnderLock(&VolumeTables::entries); }
    DataTable* dataTable() { return tableUnderLock(&VolumeTables::data); }
    KeyTable* keyTable() { return tableUnderLock(&VolumeTables::keys); }
    TextTable* textTable(int number);
    AdjustmentTable* adjustmentTable() { return tableUnderLock(&VolumeTables::adjustments); }
    CollectionTable* collectionTable() { return tableUnderLock(&VolumeTables::collections); }
    PatternSet* patternSet() { return tableUnderLock(&VolumeTables::patternSet); }
    CategoryTable* categories() { return tableUnderLock(&VolumeTables::categories); }
    CategoryAliasTable* aliases() { return tableUnderLock(&VolumeTables::aliases); }
    BlockChain* fiftyEntryChain() { return tableUnderLock(&VolumeTables::fiftyChain); }

    // ---- files ----
    int fileCount() const;
    // Flags of VolumeStoreFiles::fileIdForPath: kImportStore copies the file's bytes, kImportIndex
    // gives it to the index categories.
    static constexpr uint32_t kImportStore = 1;
    static constexpr uint32_t kImportIndex = 2;
    // Files and categories on the record tables (see VolumeStoreFiles).
    VolumeStoreFiles& files() { return *files_; }

    // ---- keys of the volume's protection ----
    // The sixteen key slots, the table keys and the master key (see VolumeStoreKeys).
    VolumeStoreKeys& keys() { return *keyRing_; }
    const VolumeStoreKeys& keys() const { return *keyRing_; }
    // The same as VolumeCiphers, for key making (SecurityKey::Obtain).
    const VolumeCiphers& ciphers() const { return ciphers_; }

    // ---- password ----
    // The password field, its proof and its change (see VolumeStorePassword).
    VolumeStorePassword& password() { return *passwords_; }
    const VolumeStorePassword& password() const { return *passwords_; }

protected:
    // Holds every write back when the open found damage (until repair()); the catalogue calls
    // it again once its own part of the open is done.
    void holdWritesIfDamaged();
    // The tables are about to be dropped and read again from the file (after a failed change
    // was rolled back): whatever points into them goes; afterReload follows the new load.
    virtual void beforeReload() { }
    virtual void afterReload() { }

    // Hooks for the catalogue. The defaults know no types, keep no index categories and no
    // category manager; automatic categorising matches the file's name with the alias patterns.
    virtual int detectFileType(const std::string& path);
    virtual int fileTypeClass(int type);
    virtual void indexFile(FileRecord& record);
    // The file is about to leave the store (its record still holds the values it was indexed
    // with): the index forgets it. Called by removeFile before the record goes; when the
    // removal fails the file is indexed again.
    virtual void unindexFile(FileRecord& record);
    virtual void categoriesChanged(
        FileRecord& record, const ShortList& before, const ShortList& after, bool recategorised);
    virtual void autoCategoriseFile(FileRecord& record);
    // Categories that must never be erased (the category manager's roots); none by default.
    virtual bool isProtectedCategory(int id);
    // The root of the user's own categories (where a repair makes "Recovered"); -1 by default,
    // which makes it at the top.
    virtual int userCategoryRoot();

private:
    // A record calls the catalogue's hooks (type detection, the index, category changes) as its
    // values change.
    friend class FileRecord;

    // One table's pointer, read with the volume lock held (null while not loaded).
    template <class Table> Table* tableUnderLock(std::unique_ptr<Table> VolumeTables::*table)
    {
        RecursiveLockGuard hold(state_.volumeLock);
        return (state_.tables.*table).get();
    }

    // The catalogue's hooks as the parts call them.
    class HookRelay final : public VolumeHooks {
    public:
        explicit HookRelay(VolumeStore& store)
            : store_(store)
        { }
        int detectFileType(const std::string& path) override { return store_.detectFileType(path); }
        void indexFile(FileRecord& record) override { store_.indexFile(record); }
        void unindexFile(FileRecord& record) override { store_.unindexFile(record); }
        void autoCategoriseFile(FileRecord& record) override { store_.autoCategoriseFile(record); }
        bool isProtectedCategory(int id) override { return store_.isProtectedCategory(id); }
        int userCategoryRoot() override { return store_.userCategoryRoot(); }
        void beforeReload() override { store_.beforeReload(); }
        void afterReload() override { store_.afterReload(); }

    private:
        VolumeStore& store_;
    };

    class SelectorCiphers : public VolumeCiphers {
    public:
        explicit SelectorCiphers(const VolumeStore& store)
            : store_(store)
        { }
        const Blowfish* keySlot(int selector) const override;

    private:
        const VolumeStore& store_;
    };

    // The locks, the file, the header and the tables, handed to the parts.
    VolumeState state_;
    // The files moved in (movedIn()). A lock of its own: the user-interface thread reads the list
    // while an import on a worker holds the volume lock.
    mutable Mutex movedInLock_;
    std::vector<std::string> movedIn_ GUARDED_BY(movedInLock_);
    int thumbWidth_ = 64;
    int thumbHeight_ = 64;
    HookRelay hooks_ { *this };

    // The parts that do the store's jobs over its state (see their headers).
    std::unique_ptr<VolumeStoreSaving> saver_;
    std::unique_ptr<VolumeStoreRekey> rekeyer_;
    std::unique_ptr<VolumeStoreKeys> keyRing_;
    std::unique_ptr<VolumeStoreRepair> repairer_;
    std::unique_ptr<VolumeStorePassword> passwords_;
    std::unique_ptr<VolumeStoreFiles> files_;
    std::unique_ptr<VolumeStoreOpening> opener_;
    std::unique_ptr<VolumeStoreFlags> flags_;
    std::unique_ptr<VolumeStoreSentences> sentences_;
    SelectorCiphers ciphers_ { *this };
};

// The file lock alone, for readers on other threads that read by offset (VolumeFile::readAt):
// the file's position and current cipher are left as they are, since they belong to the holder
// of the volume lock, who may be between setting them and writing.
class SCOPED_CAPABILITY FileReadScope {
public:
    explicit FileReadScope(VolumeStore& store) ACQUIRE(store.fileLock())
        : store_(store)
    {
        store.enterFileLock();
    }
    ~FileReadScope() RELEASE() { store_.leaveFileLock(); }
    FileReadScope(const FileReadScope&) = delete;
    FileReadScope& operator=(const FileReadScope&) = delete;

private:
    VolumeStore& store_;
};

// Holds a store's file lock for a scope and sets the volume file's cipher, restoring the
// previous cipher at its end. For the holder of the volume lock, to whom the cipher belongs (a
// caller without it stops the program, builds with assertions on).
class SCOPED_CAPABILITY FileLockScope {
public:
    FileLockScope(VolumeStore& store, const Blowfish* cipher) ACQUIRE(store.fileLock())
        : store_(store)
    {
        store.enterFileLock();
        saved_ = store_.file().cipher();
        store_.file().setCipher(cipher);
    }
    ~FileLockScope() RELEASE()
    {
        store_.file().setCipher(saved_);
        store_.leaveFileLock();
    }
    FileLockScope(const FileLockScope&) = delete;
    FileLockScope& operator=(const FileLockScope&) = delete;

private:
    VolumeStore& store_;
    const Blowfish* saved_ = nullptr;
};

} // namespace quarn
