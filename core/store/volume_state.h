// What an open volume's store holds, in the groups its parts are handed:
//   VolumeTables  the record tables of a loaded volume (null while not loaded);
//   VolumeState   the volume lock and the file lock with what each guards: the volume file and
//                 its header, the path, the open's verdict, the load state, the notices, the
//                 tables and where they lie, and the groups below;
//   VolumeFlushState, VolumeChainChecks, VolumePasswordMarks, VolumeLoadState  the small groups
//                 of fields that several parts share, each saying who writes and who reads it;
//   VolumeHooks   what the catalogue supplies (type detection, the index, protected categories,
//                 the reload around a rollback), as the parts call it.
//
// Ownership: the store owns one VolumeState (and so the tables). What only one part uses is that
// part's own, not here: the commit holds, the thumbnails waiting for room and the count of loads
// are VolumeStoreSaving's; the tree-changed and busy bytes and the open option are
// VolumeStoreFlags'. The small parts are handed only what they use, each as a reference to a lock,
// a group or a field (each part's header says which): VolumeStoreFlags the volume lock and the
// flush group; VolumeStoreFiles, VolumeStoreKeys, VolumeStoreRekey, VolumePlaceCheck,
// DataChainCheck and the walks of thumbnail_chains.h and volume_salvage.h the locks, the file and
// the few fields they touch. The bigger parts (saving, repair, mender, opening, password,
// sentences) use most of the state and are handed the whole of it by reference.
// Who writes what is shared here:
//   file                   every part (it guards itself; its position and current cipher are the
//                          volume lock's holder's, which it checks at each use)
//   notices                told by the load and save, the repair and the sentences
//   places                 filled at every load by the place check (which the repair part's
//                          checkStoredChains runs), cleared at unload, its free lists held by the
//                          load and the repair; handed to the header by the open; read by the
//                          data-chain check
//   header                 the open, the load and save, the repair and mender, the password change,
//                          the key table and the store's own security option and access value;
//                          read by those and the place check
//   status                 the open and the close; read by any thread
//   load state             the load and unload (loaded, loadingTables) and the repair (mending);
//                          read by the parts, and through the mirrors by any thread
//   tables                 made and dropped by VolumeStoreSaving (and a repair's reload); used by
//                          every part that works on records
// Threads: the fields marked GUARDED_BY(volumeLock) (the tables among them) only with the volume
// lock held, which clang's -Wthread-safety proves; whether the tables are loaded, being loaded or
// mended is also mirrored for readers without the lock (loadedNow(), damageToTell()). The places
// of the tables only with the file lock held (GUARDED_BY(fileLock), proven the same way). The
// volume file's position and current cipher belong to the holder of the volume lock: the file
// stops the program at a use without it (setPositionOwner, builds with assertions on). The
// volume lock is first in the one order of the ranked locks (core/threads/lock_order.h): the
// catalogue's category manager takes it before its own, and the file lock is taken after it.
// What each field not marked relies on is said beside it.
#pragma once

#include "core/store/structure_places.h"
#include "core/store/volume_file.h"
#include "core/store/volume_format.h"
#include "core/store/volume_store_notices.h"
#include "core/threads/recursive_lock.h"
#include "core/threads/thread_annotations.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>

namespace quarn {

class AdjustmentTable;
class BlockChain;
class CategoryAliasTable;
class CategoryTable;
class CollectionTable;
class DataTable;
class FileAttributeTable;
class FileEntryTable;
class FileRecord;
class FileTable;
class KeyTable;
class PatternSet;
class TextTable;

struct VolumeTables {
    VolumeTables();
    ~VolumeTables();
    VolumeTables(const VolumeTables&) = delete;
    VolumeTables& operator=(const VolumeTables&) = delete;

    std::unique_ptr<CategoryTable> categories;
    std::unique_ptr<CategoryAliasTable> aliases;
    std::unique_ptr<BlockChain> fiftyChain;
    std::unique_ptr<FileTable> fileTable;
    std::unique_ptr<PatternSet> patternSet;
    std::unique_ptr<FileAttributeTable> attributes;
    std::unique_ptr<FileEntryTable> entries;
    std::unique_ptr<DataTable> data;
    std::unique_ptr<KeyTable> keys;
    // Text tables 1 to 5 at 0 to 4.
    std::unique_ptr<TextTable> texts[5];
    std::unique_ptr<AdjustmentTable> adjustments;
    std::unique_ptr<CollectionTable> collections;
};

// The groups of fields that several parts share, each kept whole under the volume lock (the
// VolumeState member that holds it is marked so).

// The flush group. Written: changeCounter by the store's flush (each call counts), reset by the
// open (VolumeStoreOpening); suspend by VolumeStoreFlags. Read: by the store's flush, close and
// nothingUnsaved, and VolumeStoreFlags::changeCounter.
struct VolumeFlushState {
    // Counts flushes: a periodic flush writes every n-th.
    int32_t changeCounter = 0;
    // Flushes do nothing (and do not count) while set.
    uint8_t suspend = 0;
};

// The chain-check group. Written: walkThumbnailsAtLoad by the store's construction (the open's
// kCheckThumbnailsLater) and the repair; the two unchecked marks by the load (VolumeStoreSaving)
// and the repair's walks. Read: by the load, the repair, and the store's questions.
struct VolumeChainChecks {
    // Loads walk the stored thumbnails' and data chains (not when opened with
    // kCheckThumbnailsLater, until a repair reads the volume again).
    bool walkThumbnailsAtLoad = true;
    // The last load left the stored thumbnails' chains unwalked (repairs().checkThumbnailChains).
    bool thumbnailsUnchecked = false;
    // The same for the stored files' chains of data blocks (repairs().checkDataChains).
    bool dataChainsUnchecked = false;
};

// The password group. Written: hasPassword by the open (VolumeStoreOpening), the password change
// (VolumeStorePassword) and the reload after a rollback (VolumeStoreSaving); fieldBroken by the
// open and the mender. Read: hasPassword by the open, the password change and the salvage;
// fieldBroken by the mender, the repair and VolumeState::publishHeader.
struct VolumePasswordMarks {
    // The header's password field holds a password (1) or not (0).
    uint8_t hasPassword = 0;
    // The header's password field holds bytes, yet the key table reads in plain: the field was
    // damaged, and the volume has no password.
    bool fieldBroken = false;
};

// The load group: whether the tables are loaded, being loaded or mended. Written only through
// VolumeState's setLoaded, setLoadingTables and setMending (the load and unload, the repair), which
// keep the mirrors for readers without the volume lock beside it in VolumeState; read by the parts
// holding the lock (VolumeStoreFiles is handed this group alone, to read).
class VolumeLoadState {
public:
    bool loaded() const { return loaded_; }
    bool loadingTables() const { return loadingTables_; }
    bool mending() const { return mending_; }

private:
    friend struct VolumeState;
    bool loaded_ = false;
    bool loadingTables_ = false;
    bool mending_ = false;
};

struct VolumeState {
    explicit VolumeState(const std::string& volumePath)
        : notices(volumePath)
        , path_(volumePath)
    {
        file.setPositionOwner(&volumeLock);
    }
    VolumeState(const VolumeState&) = delete;
    VolumeState& operator=(const VolumeState&) = delete;

    // Mutable: the const accessors of guarded state take it too. Re-entrant because the entry
    // points build on each other: flush, close, repair, the file operations and rekeying each take
    // it themselves, and each is also called from inside another (close flushes, a repair reloads
    // the tables, the catalogue's own operations call the store's with it held).
    mutable RecursiveLock volumeLock { LockRank::Volume };
    // Keeps readers of stored data on other threads (which hold it alone and read by offset,
    // FileReadScope) apart from the writes they must not see half done: the whole-file steps
    // (saving, rekeying, repair, the password change) hold it throughout, and the record layer
    // holds it (FileLockScope) around its reads and writes of stored data and thumbnails. The
    // writes of the tables' own pages, which no other thread reads, need only the volume lock.
    // Guards the places (below). Re-entrant because the whole-file steps hold it while the
    // table code they run takes it again through FileLockScope (a table's flush or rekey).
    RecursiveLock fileLock;

    // Guards itself: its disk lock around its window and its bytes, the file lock (above) around
    // its position and cipher; reader threads use it holding the file lock alone.
    VolumeFile file;
    // Guards itself (its own lock and atomic marks): damage and refusals are told from reader
    // threads that hold the file lock alone.
    VolumeStoreNotices notices;
    // Written with the volume lock held (the open, saves, repairs, the password change), and read
    // with it. Its values that threads without the lock read (the user-interface thread among
    // them, which must not wait for it) are published by publishHeader() (headerValues(),
    // passwordSetNow()); its problem report guards itself (reportDamage() ... below).
    VolumeHeader header GUARDED_BY(volumeLock);
    // The open's verdict: written by the open (before the store is handed to anyone) and by the
    // close, with the volume lock held; read by any thread without it (whether the volume is
    // open is asked by the user-interface thread while a worker holds the lock), hence atomic.
    std::atomic<VolumeCheck> status { VolumeCheck::NotVolume };
    // Whether the volume has a password, and whether its password field was found damaged.
    VolumePasswordMarks passwordMarks GUARDED_BY(volumeLock);
    // The header's values as its last writer published them, for threads without the volume lock.
    struct HeaderValues {
        uint32_t versionMajor = kVolumeVersionMajor;
        uint32_t versionMinor = kVolumeVersionMinor;
        int16_t accessValue = 0;
        uint32_t securityOption[VolumeHeader::kSecurityOptions] {};
    };
    // Copies the header's values for the readers without the lock, and whether the volume has a
    // password. Called by every writer of the version, the access value, the security options,
    // the password field or passwordMarks.fieldBroken once they are written. Holds its own small lock
    // only for the copy.
    void publishHeader() REQUIRES(volumeLock) EXCLUDES(publishedLock_)
    {
        HeaderValues values;
        values.versionMajor = header.versionMajor;
        values.versionMinor = header.versionMinor;
        values.accessValue = header.accessValue;
        std::copy(std::begin(header.securityOption), std::end(header.securityOption), values.securityOption);
        bool password = false;
        for (uint8_t b : header.password)
            password = password || b != 0;
        {
            MutexLock hold(publishedLock_);
            published_ = values;
        }
        passwordSetNow_.store(password && !passwordMarks.fieldBroken, std::memory_order_release);
    }
    // The values the last publishHeader() left. Any thread; never waits for the volume lock.
    HeaderValues headerValues() const EXCLUDES(publishedLock_)
    {
        MutexLock hold(publishedLock_);
        return published_;
    }
    // The password field holds a password (and was not found damaged), as last published. Takes
    // no lock at all: the user-interface thread asks while a password change holds the volume
    // lock throughout. Any thread.
    bool passwordSetNow() const { return passwordSetNow_.load(std::memory_order_acquire); }
    // The header's problem report (the damage found, whether the volume ran full) guards itself
    // (VolumeHeader::reportDamage and its readers): reader threads that hold the file lock alone
    // report damage, and the user-interface thread asks for it. Nothing else of the header is
    // reached through these. Any thread.
    void reportDamage(const std::string& what) NO_THREAD_SAFETY_ANALYSIS { header.reportDamage(what); }
    bool damaged() const NO_THREAD_SAFETY_ANALYSIS { return header.damaged(); }
    std::string damage() const NO_THREAD_SAFETY_ANALYSIS { return header.damage(); }
    bool ranFull() const NO_THREAD_SAFETY_ANALYSIS { return header.full(); }
    // The volume's file name. Kept under a lock of its own: it changes only when the volume is
    // saved as another (with the volume lock held), and reader threads name the volume in the
    // damage they tell while they hold only the file lock, which must not wait for the volume
    // lock. Any thread.
    std::string path() const EXCLUDES(pathLock_)
    {
        MutexLock hold(pathLock_);
        return path_;
    }
    void setPath(const std::string& value) EXCLUDES(pathLock_)
    {
        MutexLock hold(pathLock_);
        path_ = value;
    }
    // Whether loads walk the stored chains, and which chains the last load left unwalked.
    VolumeChainChecks chainChecks GUARDED_BY(volumeLock);

    // Whether the tables are loaded, being loaded or mended; written through the setters below.
    VolumeLoadState load GUARDED_BY(volumeLock);
    // The tables are loaded (set at the end of a load, cleared when they are dropped).
    bool loaded() const REQUIRES(volumeLock) { return load.loaded(); }
    void setLoaded(bool value) REQUIRES(volumeLock)
    {
        load.loaded_ = value;
        loadedNow_.store(value, std::memory_order_release);
    }
    // The same without the lock, for the user-interface thread: the value the last holder of the
    // lock left. Any thread.
    bool loadedNow() const { return loadedNow_.load(std::memory_order_acquire); }
    // A load is reading the tables: what it meets is the open's to tell.
    bool loadingTables() const REQUIRES(volumeLock) { return load.loadingTables(); }
    void setLoadingTables(bool value) REQUIRES(volumeLock)
    {
        load.loadingTables_ = value;
        loadingTablesNow_.store(value, std::memory_order_release);
    }
    bool loadingTablesNow() const { return loadingTablesNow_.load(std::memory_order_acquire); }
    // A repair is mending: the damage it meets on its way is its own to mend, not told.
    bool mending() const REQUIRES(volumeLock) { return load.mending(); }
    void setMending(bool value) REQUIRES(volumeLock)
    {
        load.mending_ = value;
        mendingNow_.store(value, std::memory_order_release);
    }
    // Damage met now is the open volume's to tell: loaded, neither loading nor mending. Any
    // thread: readers of stored data on other threads (holding the file lock only) report damage
    // too, and read the values the holder of the volume lock last left.
    bool damageToTell() const
    {
        return loadedNow() && !loadingTablesNow() && !mendingNow_.load(std::memory_order_acquire);
    }
    // The change counter and the suspend byte of the store's flushes.
    VolumeFlushState flushing GUARDED_BY(volumeLock);

    // Null while not loaded; made and dropped by VolumeStoreSaving (and a repair's reload). The
    // pointers are read with the volume lock; what they point at stays valid while the store is
    // loaded.
    VolumeTables tables GUARDED_BY(volumeLock);
    // Where the loaded tables lie (made at every load, see volume_place_check.h); the header
    // points the allocator at it. Used with the file lock held.
    StructurePlaces places GUARDED_BY(fileLock);

private:
    mutable Mutex publishedLock_;
    HeaderValues published_ GUARDED_BY(publishedLock_);
    std::atomic<bool> passwordSetNow_ { false };
    mutable Mutex pathLock_;
    std::string path_ GUARDED_BY(pathLock_);
    // Mirrors of the load group's three, written with them under the lock, for readers without it.
    std::atomic<bool> loadedNow_ { false };
    std::atomic<bool> loadingTablesNow_ { false };
    std::atomic<bool> mendingNow_ { false };
};

// What the catalogue supplies (VolumeStore's protected hooks), as the parts call it.
class VolumeHooks {
public:
    virtual int detectFileType(const std::string& path) = 0;
    virtual void indexFile(FileRecord& record) = 0;
    virtual void unindexFile(FileRecord& record) = 0;
    virtual void autoCategoriseFile(FileRecord& record) = 0;
    virtual bool isProtectedCategory(int id) = 0;
    // The root of the user's own categories, -1 when there is none.
    virtual int userCategoryRoot() = 0;
    virtual void beforeReload() = 0;
    virtual void afterReload() = 0;

protected:
    VolumeHooks() = default;
    ~VolumeHooks() = default;
    VolumeHooks(const VolumeHooks&) = default;
    VolumeHooks& operator=(const VolumeHooks&) = default;
};

} // namespace quarn
