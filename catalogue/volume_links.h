// VolumeLinks: the volume's references to files: the index of their web (source) addresses, the
// paths of linked files (moved folders repaired, missing links removed) and the file-access
// callback asked when a catalogued file's disk file cannot be opened.
//
// Ownership: a part of its Volume, made and destroyed with it and handed out by reference
// (volume.links()); it must not outlive the volume.
//
// Threads: the address index and the repairs are used under the volume lock: the public calls
// take it, and the index's upkeep (addressIndexAdd, addressIndexRemove, forgetAddresses) asserts
// that its caller holds it (the index is GUARDED_BY the lock, which clang proves). The file-access
// callback belongs to the thread that set it (the user-interface thread in the program, since the
// callback asks the user): only that thread is asked, opens on any other thread never ask and fail
// as before; while one is set, setting or clearing it on another thread stops the program (checked
// in builds with assertions).
#pragma once

#include "core/threads/recursive_lock.h"
#include "core/threads/thread_annotations.h"

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>

namespace quarn {

class FileItem;
class Volume;

class VolumeLinks {
public:
    // Over the volume and its lock (VolumeStore::lock()), which must outlive it.
    VolumeLinks(Volume& volume, RecursiveLock& volumeLock)
        : volume_(volume)
        , lock_(volumeLock)
    { }
    VolumeLinks(const VolumeLinks&) = delete;
    VolumeLinks& operator=(const VolumeLinks&) = delete;

    // The id of the file whose source address is the text; -1 when none.
    int fileIdForAddress(const std::string& address);
    // Rewrites the stored path of every file under oldFolder to lie under newFolder; the
    // number of files changed.
    int repairLinkPaths(const char* oldFolder, const char* newFolder);
    // Removes every linked file whose disk file is missing, then flushes; the number removed.
    int removeMissingLinks();

    // The file-access callback (the volume's open option): asked when the disk file of a
    // catalogued file cannot be opened, with the file's handle, the path tried and its access
    // status (PathAccessStatus). A path returned is tried next; nothing gives up on the file.
    // The callback may change or remove the file's record through the handle. An empty
    // function clears it.
    using FileAccessCallback
        = std::function<std::optional<std::string>(FileItem& file, const std::string& path, int status)>;
    // Sets or clears it; the calling thread becomes the one asked. While one is set, only the
    // thread that set it may set or clear it (asserted).
    void setFileAccessCallback(FileAccessCallback callback);
    // Asks the callback when one is set and this is its thread; nothing otherwise.
    std::optional<std::string> askFileAccess(FileItem& file, const std::string& path, int status);

    // A file's source address changed: the index (once built) follows. Called with the volume
    // lock held (asserted).
    void addressIndexAdd(const std::string& address, int fileId);
    void addressIndexRemove(const std::string& address, int fileId);
    // The index is built afresh on its next use (the volume's tables are read again). Called with
    // the volume lock held (asserted).
    void forgetAddresses();

private:
    void buildAddressIndex() REQUIRES(lock_);

    Volume& volume_;
    RecursiveLock& lock_;
    bool addressIndexBuilt_ GUARDED_BY(lock_) = false;
    std::multimap<std::string, int> addressIndex_ GUARDED_BY(lock_);
    FileAccessCallback fileAccess_; // touched on fileAccessThread_ only
    std::atomic<std::thread::id> fileAccessThread_ {};
    bool askingFileAccess_ = false; // no second question while one is open
};

} // namespace quarn
