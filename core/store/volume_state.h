// What an open volume's store holds, in the groups its parts are handed:
//   VolumeTables  the record tables of a loaded volume (null while not loaded);
//   VolumeState   the volume lock and the file lock with what each guards: the volume file and
//                 its header, the path, the open's verdict, the load's and the save's state bytes,
//                 the notices, the thumbnails waiting for room, the tables and where they lie;
//   VolumeHooks   what the catalogue supplies (type detection, the index, protected categories,
//                 the reload around a rollback), as the parts call it;
//   CommitHold    holds the commit of flushes back while a change that must be one save is made.
//
// Ownership: the store owns one VolumeState (and so the tables) and hands it by reference to each
// part it makes; a part touches only what it is given. The tables are made and dropped by
// VolumeStoreSaving.
// Threads: the fields marked GUARDED_BY(volumeLock) only with the volume lock held; the volume
// file's position and current cipher with the file lock held (see VolumeStore).
#pragma once

#include "core/store/structure_places.h"
#include "core/store/volume_file.h"
#include "core/store/volume_format.h"
#include "core/store/volume_store_notices.h"
#include "core/store/volume_store_pending.h"
#include "core/threads/recursive_lock.h"
#include "core/threads/thread_annotations.h"

#include <atomic>
#include <cstdint>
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

struct VolumeState {
    explicit VolumeState(const std::string& volumePath)
        : notices(volumePath)
        , path(volumePath)
    { }
    VolumeState(const VolumeState&) = delete;
    VolumeState& operator=(const VolumeState&) = delete;

    // Mutable: the const accessors of guarded state take it too. Re-entrant because the entry
    // points build on each other: flush, close, repair, the file operations and rekeying each take
    // it themselves, and each is also called from inside another (close flushes, a repair reloads
    // the tables, the catalogue's own operations call the store's with it held).
    mutable RecursiveLock volumeLock;
    // The volume file's position and current cipher (VolumeFile's own state, so no field here is
    // marked with it): held around every seek, read or write through them. Re-entrant because
    // whole-file steps (saving, rekeying, repair, the password change) hold it while the table
    // code they run takes it again through FileLockScope (a table's flush or rekey).
    RecursiveLock fileLock;

    VolumeFile file;
    VolumeStoreNotices notices;
    VolumeStorePendingThumbnails pending;
    VolumeHeader header;
    std::string path;
    VolumeCheck status = VolumeCheck::NotVolume;
    bool loaded = false;
    bool loadingTables = false;
    // The header's password field holds bytes, yet the key table reads in plain: the field was
    // damaged, and the volume has no password.
    bool passwordFieldBroken = false;
    // A repair is mending: the damage it meets on its way is its own to mend, not told.
    bool mending = false;
    // Loads walk the stored thumbnails' chains (not when opened with kCheckThumbnailsLater, until
    // a repair reads the volume again), and whether a load left them unwalked.
    bool walkThumbnailsAtLoad GUARDED_BY(volumeLock) = true;
    bool thumbnailsUnchecked GUARDED_BY(volumeLock) = false;
    // The same for the stored files' chains of data blocks (repairs().checkDataChains).
    bool dataChainsUnchecked GUARDED_BY(volumeLock) = false;
    // Counts the loads of the tables (each leaves the chains unwalked again when the open left
    // them for later); read without the lock by whoever has the walk done.
    std::atomic<uint32_t> loads { 0 };
    // While above 0, flushes write but do not commit: a change that must be one save.
    int commitHold GUARDED_BY(volumeLock) = 0;
    // Counts flushes (a periodic flush writes every n-th); flushes do nothing while suspended.
    int32_t changeCounter GUARDED_BY(volumeLock) = 0;
    uint8_t suspend GUARDED_BY(volumeLock) = 0;
    uint8_t hasPassword GUARDED_BY(volumeLock) = 0;

    VolumeTables tables;
    // Where the loaded tables lie (made at every load, see volume_place_check.h); the header
    // points the allocator at it. Used with the file lock held.
    StructurePlaces places;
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

// Flushes write but do not commit while one of these lives; made and ended with the volume lock
// held.
class CommitHold {
public:
    explicit CommitHold(VolumeState& state) REQUIRES(state.volumeLock)
        : state_(state)
    {
        ++state_.commitHold;
    }
    ~CommitHold()
    {
        state_.volumeLock.AssertHeld();
        --state_.commitHold;
    }
    CommitHold(const CommitHold&) = delete;
    CommitHold& operator=(const CommitHold&) = delete;

private:
    VolumeState& state_;
};

} // namespace quarn
