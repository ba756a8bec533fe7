// VolumeStoreFiles: files and categories on an open volume's record tables: the file id of a
// path (importing a readable file), records for linked files, removing a file, the pattern set
// made from the category aliases, categories found or made by name, aliases added and
// categories erased (volume_store_files.cpp). The store's hooks (type detection, the index, the
// category manager) are called from here.
//
// Ownership: a part of VolumeStore, owned by it and handed out by VolumeStore::files(); it lives
// as long as its store and keeps nothing of its own. Of the store's state it is handed only the
// volume lock, the load group (VolumeLoadState, read only) and the tables, both guarded by that
// lock. Records it hands out belong to the store's file table and live while the store is loaded
// and the file is not removed.
// Threads: whoever holds the store's volume lock (the operations that change the volume take it
// themselves).
#pragma once

#include "core/store/volume_store.h"

#include <cstdint>
#include <string>

namespace quarn {

class VolumeStoreFiles {
public:
    VolumeStoreFiles(VolumeStore& store, RecursiveLock& volumeLock, const VolumeLoadState& load,
        VolumeTables& tables, VolumeHooks& hooks)
        : store_(store)
        , volumeLock_(volumeLock)
        , load_(load)
        , tables_(tables)
        , hooks_(hooks)
    { }
    VolumeStoreFiles(const VolumeStoreFiles&) = delete;
    VolumeStoreFiles& operator=(const VolumeStoreFiles&) = delete;

    uint32_t fileTableStamp() const;
    // The file id of a catalogued path; else, for a readable file, a new record imported from
    // it (flags: VolumeStore::kImportStore copies its bytes, VolumeStore::kImportIndex
    // gives it to the index categories)
    // and categorised automatically. -1 when neither.
    int fileIdForPath(const std::string& path, uint32_t flags);
    // A record for a path without reading the file (a linked file): type from the detection
    // hook, times now, title and path from the path. An already catalogued path gives its
    // record. None when the path is empty or no record can be had.
    FileRecord* addPathRecord(const std::string& path, RecordPage** page = nullptr);
    // Removes a file from the volume (its record, links and stored data).
    bool removeFile(int fileId);

    // Rebuilds the pattern set from the category aliases: for every category, in the order of
    // the category list, the pattern "{alias}%id" of each of its aliases.
    void rebuildPatternSet();
    // The id of the category with the record's name under the record's parent, made when
    // needed; -1 when it cannot be had.
    int categoryIdByName(const CategoryRecord& record);
    // The alias table's add: the alias's number, -1 when refused.
    int addAlias(const CategoryAlias& alias);
    // Erases a category and everything below it: their aliases, their ids from every file's
    // list, and their records; then rebuilds the pattern set. 1 when the category existed,
    // 0 otherwise (and for a category the hook protects).
    int eraseCategory(int id);

private:
    VolumeStore& store_;
    RecursiveLock& volumeLock_;
    const VolumeLoadState& load_ GUARDED_BY(volumeLock_);
    VolumeTables& tables_ GUARDED_BY(volumeLock_);
    VolumeHooks& hooks_;
};

} // namespace quarn
