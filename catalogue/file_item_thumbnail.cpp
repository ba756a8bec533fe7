#include "catalogue/file_item_thumbnail.h"

#include "catalogue/file_item_security.h"
#include "catalogue/volume.h"
#include "core/blowfish.h"

namespace quarn {

bool StoredThumbnail::read(
    Volume& volume, FileRecord& record, uint8_t* buffer, uint32_t size, uint32_t info[2])
{
    RecursiveLockGuard guard(volume.lock());
    std::unique_ptr<Blowfish> cipher = FileItemSecurity::cipherOf(volume, record);
    uint32_t words[2] = { 0, 0 };
    const bool ok = record.readThumbnail(volume, words, buffer, size, cipher.get());
    if (info) {
        info[0] = words[0];
        info[1] = words[1];
    }
    return ok;
}

} // namespace quarn
