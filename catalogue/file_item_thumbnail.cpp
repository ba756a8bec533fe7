/*
 * Reads, stores and drops the thumbnail kept with a record, each under the volume lock. To refresh
 * one, dropIfStale comes first and gives the file's time, and markMade later writes that time to
 * the record.
 */
#include "catalogue/file_item_thumbnail.h"

#include "catalogue/file_item_security.h"
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/volume.h"
#include "core/crypto/blowfish.h"
#include "core/store/file_record_thumbnail.h"

#include <sys/stat.h>
#include <unistd.h>

namespace quarn {

bool StoredThumbnail::read(
    Volume& volume, FileRecord& record, uint8_t* buffer, uint32_t size, uint32_t info[2])
{
    RecursiveLockGuard guard(storeOf(volume).lock());
    std::unique_ptr<Blowfish> cipher = FileItemSecurity::cipherOf(volume, record);
    // Zeroed first, so info never receives indeterminate values when the read fails.
    uint32_t words[2] = { 0, 0 };
    const bool ok
        = FileRecordThumbnail(record).readThumbnail(storeOf(volume), words, buffer, size, cipher.get());
    if (info) {
        info[0] = words[0];
        info[1] = words[1];
    }
    return ok;
}

bool StoredThumbnail::store(Volume& volume, FileRecord& record, const uint32_t info[2], const uint8_t* bits)
{
    if (bits == nullptr || storedByteSize(PackedSize { info[0], info[1] }) > kMaxStoredThumbnailBytes)
        return false;
    RecursiveLockGuard guard(storeOf(volume).lock());
    return FileRecordThumbnail(record).storeThumbnail(storeOf(volume), info, bits);
}

std::optional<uint32_t> StoredThumbnail::dropIfStale(
    Volume& volume, FileRecord& record, const std::string& path)
{
    struct stat st { };
    // A file that is missing or unreadable, such as one on an unmounted disk, keeps its thumbnail.
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)
        || access(path.c_str(), R_OK) != 0)
        return std::nullopt;
    const auto modified = static_cast<uint32_t>(st.st_mtime);
    RecursiveLockGuard guard(storeOf(volume).lock());
    // Any difference counts, so a file replaced by an older copy is stale too.
    if (record.modified() == modified)
        return std::nullopt;
    const PackedSize stored { record.thumbInfo(0), record.thumbInfo(1) };
    if (stored.low() < 1 || stored.high() < 1)
        return std::nullopt;
    FileRecordThumbnail(record).dropThumbnail(storeOf(volume));
    // The record still holds the old time here; the caller passes this value to markMade.
    return modified;
}

void StoredThumbnail::markMade(Volume& volume, FileRecord& record, uint32_t modified)
{
    RecursiveLockGuard guard(storeOf(volume).lock());
    record.setModified(modified);
}

} // namespace quarn
