/*
 * Copies thumbnail bytes into a map by file id, lends pointers to its entries, and empties it by a
 * swap.
 */
#include "core/store/volume_store_pending.h"

namespace quarn {

void VolumeStorePendingThumbnails::keep(int fileId, const uint32_t info[2], const uint8_t* bytes, uint32_t n)
{
    PendingThumbnail& kept = waiting_[fileId];
    kept.info[0] = info[0];
    kept.info[1] = info[1];
    kept.bytes.assign(bytes, bytes + n);
}

const PendingThumbnail* VolumeStorePendingThumbnails::find(int fileId) const
{
    auto it = waiting_.find(fileId);
    return it == waiting_.end() ? nullptr : &it->second;
}

std::map<int, PendingThumbnail> VolumeStorePendingThumbnails::takeAll()
{
    // The swap moves the entries without copying their bytes and leaves waiting_ empty.
    std::map<int, PendingThumbnail> taken;
    taken.swap(waiting_);
    return taken;
}

} // namespace quarn
