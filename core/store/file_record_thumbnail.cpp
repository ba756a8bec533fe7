#include "core/store/file_record_thumbnail.h"

#include "core/crypto/blowfish.h"
#include "core/store/data_blocks.h"
#include "core/store/file_key.h"
#include "core/store/file_record.h"
#include "core/store/thumbnail_chains.h"
#include "core/store/volume_format.h"
#include "core/store/volume_store.h"
#include "core/store/volume_store_pending.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace quarn {

namespace {

// Data bytes per block of the chain (the rest of a block is its back and forward links).
constexpr uint32_t kThumbBlockData = FileRecord::kThumbBlockData;

// The thumbnail's fields are the record's own, and the record lives in a page of the file
// table: whoever works on them holds the volume lock for as long as the record is used, not
// only for the call (storing, reading and dropping take it again for their own steps). A
// caller without it stops the program here (builds with assertions on).
void holdsVolumeLock(VolumeStore& volume)
{
    volume.lock().AssertHeld();
}

// Tells the volume's damage report that a file's stored thumbnail chain ends too soon.
void reportCutShort(VolumeStore& volume, int32_t fileId)
{
    volume.reportDamage("stored thumbnail of file " + std::to_string(fileId) + " is cut short");
}

} // namespace

bool FileRecordThumbnail::storeThumbnail(VolumeStore& volume, const uint32_t info[2], const uint8_t* bytes)
{
    holdsVolumeLock(volume);
    RecursiveLockGuard hold(volume.lock());
    const uint32_t size = info[1] >> 8;
    if (size > 0 && !bytes)
        return false;
    if (!volume.canWrite()) {
        // A volume that is only read keeps it in memory, to be shown; nothing is written.
        volume.pendingThumbnails().keep(record_.id_, info, bytes, size);
        return true;
    }
    dropThumbnail(volume);
    std::unique_ptr<Blowfish> cipher;
    if (std::optional<SecurityKey> key = fileKey(record_, volume))
        cipher = key->CreateCipher();

    uint32_t first = 0;
    {
        FileLockScope scope(volume, nullptr);
        VolumeFile& file = volume.file();
        VolumeHeader& header = volume.header();
        uint32_t previous = 0;
        uint8_t block[kThumbBlockData];
        bool ok = true;
        for (uint32_t at = 0; at < size && ok; at += kThumbBlockData) {
            const uint32_t n = std::min(kThumbBlockData, size - at);
            const uint32_t offset = allocDataBlock(header, 1, file);
            if (offset == 0) {
                ok = false;
                break;
            }
            std::memcpy(block, bytes + at, n);
            std::memset(block + n, 0, kThumbBlockData - n);
            cryptStreamAt(block, block, n, cipher.get(), at);
            const uint32_t trailer[2] = { previous, 0 };
            file.Seek(offset);
            ok = file.write(block, kThumbBlockData) == kThumbBlockData;
            ok = ok && file.writeWords(trailer, 2) == 8;
            if (previous != 0) {
                file.Seek(previous + kThumbBlockData + 4);
                ok = ok && file.writeWords(&offset, 1) == 4;
            } else {
                first = offset;
            }
            previous = offset;
        }
        if (!ok) {
            const int why = file.lastError();
            const bool noRoom = header.full() || why == ENOSPC || why == EDQUOT || why == EFBIG;
            if (first != 0)
                freeDataChain(header, 1, file, first);
            if (!noRoom)
                return false;
            // No room now: the volume keeps it until a save finds room (the failed write was
            // told to the user).
            volume.pendingThumbnails().keep(record_.id_, info, bytes, size);
            return true;
        }
    }
    record_.thumbInfo_[0] = info[0];
    record_.thumbInfo_[1] = info[1];
    record_.thumbBlock_ = first;
    record_.touch();
    return true;
}

bool FileRecordThumbnail::readThumbnail(
    VolumeStore& volume, uint32_t info[2], uint8_t* buffer, uint32_t capacity, const Blowfish* cipher)
{
    holdsVolumeLock(volume);
    RecursiveLockGuard hold(volume.lock());
    // One made since and kept in memory (no room yet, or a volume that is only read) is the
    // newest.
    if (const VolumeStore::PendingThumbnail* kept = volume.pendingThumbnails().find(record_.id_)) {
        if (info) {
            info[0] = kept->info[0];
            info[1] = kept->info[1];
        }
        const auto n = static_cast<uint32_t>(std::min<size_t>(kept->bytes.size(), capacity));
        if (!buffer || n == 0)
            return false;
        std::memcpy(buffer, kept->bytes.data(), n);
        return true;
    }
    if (info) {
        info[0] = record_.thumbInfo_[0];
        info[1] = record_.thumbInfo_[1];
    }
    const uint32_t size = std::min(record_.thumbSize(), capacity);
    if (!buffer || record_.thumbBlock_ == 0 || size == 0)
        return false;
    FileLockScope scope(volume, nullptr);
    VolumeFile& file = volume.file();
    uint32_t at = record_.thumbBlock_;
    uint32_t previous = 0;
    uint32_t done = 0;
    while (done < size) {
        if (at == 0 || !blockFitsInFile(file, at, dataBlockBytes(1))) {
            reportCutShort(volume, record_.id_);
            return false;
        }
        const uint32_t n = std::min(kThumbBlockData, size - done);
        file.Seek(at);
        uint32_t next = 0;
        uint32_t back = 0;
        if (file.read(buffer + done, n) != n || !file.readWordAt(at + kThumbBlockData, back)
            || back != previous
            || (done + n < size && (!file.readWordAt(at + kThumbBlockData + 4, next) || next == at))) {
            reportCutShort(volume, record_.id_);
            return false;
        }
        done += n;
        previous = at;
        at = next;
    }
    cryptStreamAt(buffer, buffer, size, cipher, 0);
    return true;
}

bool FileRecordThumbnail::encipherThumbnail(VolumeStore& volume, const Blowfish* cipher)
{
    holdsVolumeLock(volume);
    const uint32_t size = record_.thumbSize();
    if (!cipher || record_.thumbBlock_ == 0 || size == 0)
        return true;
    if (!chainWalkedOrWhole(volume))
        return false;
    FileLockScope scope(volume, nullptr);
    VolumeFile& file = volume.file();
    uint8_t block[kThumbBlockData];
    uint32_t at = record_.thumbBlock_;
    for (uint32_t done = 0; done < size;) {
        if (at == 0 || !blockFitsInFile(file, at, dataBlockBytes(1))) {
            reportCutShort(volume, record_.id_);
            return false;
        }
        const uint32_t n = std::min(kThumbBlockData, size - done);
        file.Seek(at);
        if (file.read(block, n) != n)
            return false;
        cryptStreamAt(block, block, n, cipher, done);
        file.Seek(at);
        if (file.write(block, n) != n)
            return false;
        done += n;
        if (done < size) {
            file.Seek(at + kThumbBlockData + 4);
            uint32_t next = 0;
            if (file.readWords(&next, 1) != 4 || next == at)
                return false;
            at = next;
        }
    }
    return true;
}

void FileRecordThumbnail::forgetThumbnail()
{
    record_.thumbInfo_[0] = record_.thumbInfo_[1] = 0;
    record_.typeWord_ &= ~FileRecord::kThumbnailBits;
    record_.thumbBlock_ = 0;
    record_.touch();
}

void FileRecordThumbnail::dropThumbnail(VolumeStore& volume)
{
    holdsVolumeLock(volume);
    RecursiveLockGuard hold(volume.lock());
    volume.pendingThumbnails().drop(record_.id_);
    if (!volume.canWrite())
        return; // what is stored stays as it is
    // A chain cut short may lead into other data: its blocks are not given back (the damage is
    // told, and nothing more is written).
    if (record_.thumbBlock_ != 0 && chainWalkedOrWhole(volume)) {
        FileLockScope scope(volume, nullptr);
        uint32_t first = record_.thumbBlock_;
        freeDataChain(volume.header(), 1, volume.file(), first);
    }
    record_.thumbInfo_[0] = record_.thumbInfo_[1] = 0;
    record_.typeWord_ &= ~FileRecord::kThumbnailBits;
    record_.thumbBlock_ = 0;
    record_.touch();
}

bool FileRecordThumbnail::chainWalkedOrWhole(VolumeStore& volume)
{
    return !volume.thumbnailChainsUnchecked() || checkThumbnail(volume, false);
}

bool FileRecordThumbnail::checkThumbnail(VolumeStore& volume, bool mend)
{
    holdsVolumeLock(volume);
    VolumeFile& file = volume.file();
    const bool whole = thumbnailChainWhole(record_.thumbBlock_, record_.thumbSize(), file.size(),
        [&file](uint32_t offset, uint32_t& word) { return file.readWordAt(offset, word); });
    if (whole)
        return true;
    if (!mend) {
        reportCutShort(volume, record_.id_);
        return false;
    }
    record_.thumbInfo_[0] = record_.thumbInfo_[1] = 0;
    record_.typeWord_ &= ~FileRecord::kThumbnailBits;
    record_.thumbBlock_ = 0;
    record_.touch();
    return false;
}

} // namespace quarn
