// Volume's references to files: the index of their web addresses, and the paths of linked files
// (moved folders repaired, missing links removed, an unreachable file asked about).
#include "catalogue/volume_links.h"

#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/volume.h"

#include "catalogue/dir_scanner.h"
#include "catalogue/download_dirs.h"
#include "catalogue/file_item.h"
#include "catalogue/file_item_stream.h"
#include "catalogue/volume_categories.h"
#include "catalogue/volume_security.h"
#include "core/crypto/secured_name.h"
#include "core/debug_printf.h"
#include "core/files/file_util.h"
#include "core/store/category_table.h"
#include "core/store/file_table.h"
#include "core/store/record_tables.h"
#include "security/file_security.h"
#include "security/security_options.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn {

// ---------------------------------------------------------------------------------------------
// Address index

void VolumeLinks::forgetAddresses()
{
    lock_.AssertHeld();
    // The map and the flag change together: with the flag down, additions and removals are ignored
    // until the next lookup builds the index from the records.
    addressIndex_.clear();
    addressIndexBuilt_ = false;
}

void VolumeLinks::buildAddressIndex()
{
    addressIndex_.clear();
    // Set before the table is checked, so a volume without a file table counts as built with an
    // empty index.
    addressIndexBuilt_ = true;
    FileTable* files = storeOf(volume_).fileTable();
    if (!files)
        return;
    // Called here, with the lock held.
    files->forEachRecord([this](FileRecord& record) REQUIRES(lock_) {
        FileItem item(&volume_, &record);
        const std::string address = item.properties().sourceUrl();
        if (!address.empty())
            addressIndex_.emplace(address, record.id());
        return true;
    });
}

void VolumeLinks::addressIndexAdd(const std::string& address, int fileId)
{
    lock_.AssertHeld();
    // Before the first build there is nothing to keep in step: the build empties the map and reads
    // each file's address from its record.
    if (!addressIndexBuilt_ || address.empty())
        return;
    addressIndex_.emplace(address, fileId);
}

void VolumeLinks::addressIndexRemove(const std::string& address, int fileId)
{
    lock_.AssertHeld();
    if (!addressIndexBuilt_)
        return;
    // Several files may share an address, so the id picks the entry: if files 5 and 9 have the
    // same one, removing 5 leaves 9 to be found.
    auto range = addressIndex_.equal_range(address);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == fileId) {
            // The erase makes the iterator invalid, so the loop must end here. One call drops one
            // entry.
            addressIndex_.erase(it);
            return;
        }
    }
}

int VolumeLinks::fileIdForAddress(const std::string& address)
{
    RecursiveLockGuard guard(lock_);
    if (address.empty() || !storeOf(volume_).fileTable())
        return -1;
    // The walk over all files is paid for by the first lookup, not by the load. When files share
    // an address, the lookup below answers just one of them.
    if (!addressIndexBuilt_)
        buildAddressIndex();
    auto it = addressIndex_.find(address);
    return it == addressIndex_.end() ? -1 : it->second;
}

// ---------------------------------------------------------------------------------------------
// Repairs

int VolumeLinks::repairLinkPaths(const char* oldFolder, const char* newFolder)
{
    RecursiveLockGuard guard(storeOf(volume_).lock());
    FileTable* files = storeOf(volume_).fileTable();
    if (!files || !oldFolder || !*oldFolder || !newFolder || !*newFolder)
        return 0;
    std::string from(oldFolder), to(newFolder);
    // Trailing slashes go from both folders so that the cut by length below leaves the rest of the
    // path with its leading slash. A lone "/" is kept.
    while (from.size() > 1 && from.back() == '/')
        from.pop_back();
    while (to.size() > 1 && to.back() == '/')
        to.pop_back();
    // Matching records are gathered first and changed after the walk, so no path or index entry
    // changes while the table is being walked. The lock is held throughout.
    std::vector<FileRecord*> moved;
    files->forEachRecord([&](FileRecord& record) {
        if (pathIsUnder(record.storedPath(storeOf(volume_)), from))
            moved.push_back(&record);
        return true;
    });
    int changed = 0;
    for (FileRecord* record : moved) {
        const std::string path = record->storedPath(storeOf(volume_));
        // Taken out of the index while the record still has its old path, then indexed again below
        // even if the new path is refused.
        volume_.unindexFile(*record);
        // From "/a/old" to "/b/new", the file "/a/old/x.jpg" loses its first 6 characters and
        // becomes "/b/new/x.jpg".
        if (record->setPath(storeOf(volume_), to + path.substr(from.size())))
            ++changed;
        volume_.indexFile(*record);
    }
    return changed;
}

void VolumeLinks::setFileAccessCallback(FileAccessCallback callback)
{
    // The callback set is read by the thread it belongs to, without a lock: no other thread may
    // change it under that one.
    const std::thread::id holder = fileAccessThread_.load();
    // Passes when no callback is set or when the caller is the thread that set it.
    assert(holder == std::thread::id {} || holder == std::this_thread::get_id());
    if (!callback) {
        fileAccessThread_.store(std::thread::id {});
        fileAccess_ = nullptr;
        return;
    }
    fileAccess_ = std::move(callback);
    // Stored after the callback is in place, since a matching id is what lets askFileAccess read
    // it.
    fileAccessThread_.store(std::this_thread::get_id());
}

std::optional<std::string> VolumeLinks::askFileAccess(FileItem& file, const std::string& path, int status)
{
    // The thread id is compared first, so other threads leave without reading the two plain fields
    // after it.
    if (fileAccessThread_.load() != std::this_thread::get_id() || !fileAccess_ || askingFileAccess_)
        return std::nullopt;
    // If the callback opens a file that also fails, the nested call gets nothing back instead of
    // asking again.
    askingFileAccess_ = true;
    // A copy: the callback may clear or replace itself while it runs.
    FileAccessCallback callback = fileAccess_;
    std::optional<std::string> next = callback(file, path, status);
    askingFileAccess_ = false;
    return next;
}

int VolumeLinks::removeMissingLinks()
{
    RecursiveLockGuard guard(storeOf(volume_).lock());
    FileTable* files = storeOf(volume_).fileTable();
    if (!files)
        return 0;
    // Ids are kept, not record pointers, and each is looked up afresh below, after earlier
    // removals have changed the table.
    std::vector<int> missing;
    files->forEachRecord([&](FileRecord& record) {
        FileItem item(&volume_, &record);
        if (!item.isLinked())
            return true;
        const std::string path = record.storedPath(storeOf(volume_));
        struct stat st { };
        // Only "no such file" counts as missing; a refused permission or another error keeps the
        // entry. Since lstat does not follow symbolic links, a link whose target is gone still
        // counts as present.
        if (!path.empty() && lstat(path.c_str(), &st) != 0 && errno == ENOENT)
            missing.push_back(record.id());
        return true;
    });
    int removed = 0;
    for (int id : missing) {
        FileItem item = volume_.fileItem(id);
        if (item.removeFromVolume())
            ++removed;
    }
    // Runs even when nothing was removed.
    volume_.flush(-1);
    return removed;
}
} // namespace quarn
