// VolumeStorePendingThumbnails: thumbnails that found no room in the volume when they were made,
// kept in memory (plain) by file id, shown from there, and stored by the store's next save that
// can write (VolumeStore::flush). FileRecord keeps and drops them through the store.
//
// Ownership: owned by the store's saving part (VolumeStoreSaving), which stores them. A pointer
// handed out by find() lives until that file's thumbnail is kept again or dropped, or the store
// takes them all to store them.
// Threads: whoever holds the store's volume lock (the store's own operations and FileRecord's
// thumbnail calls run under it).
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace quarn {

struct PendingThumbnail {
    uint32_t info[2] = { 0, 0 };
    std::vector<uint8_t> bytes;
};

class VolumeStorePendingThumbnails {
public:
    // Keeps a copy of the n bytes (replacing what was kept for the file).
    void keep(int fileId, const uint32_t info[2], const uint8_t* bytes, uint32_t n);
    // Null when nothing is kept for the file.
    const PendingThumbnail* find(int fileId) const;
    void drop(int fileId) { waiting_.erase(fileId); }
    void clear() { waiting_.clear(); }
    bool empty() const { return waiting_.empty(); }
    int count() const { return static_cast<int>(waiting_.size()); }
    // Hands every kept thumbnail over (to be stored) and keeps none.
    std::map<int, PendingThumbnail> takeAll();

private:
    std::map<int, PendingThumbnail> waiting_;
};

} // namespace quarn
