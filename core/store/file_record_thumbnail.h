// FileRecordThumbnail: the stored thumbnail of one catalogued file (file_record_thumbnail.cpp):
// storing it in a chain of 1024-byte blocks, reading it back, enciphering it in place, giving
// its blocks back, and the open's check of its chain. The thumbnail's fields (thumbInfo,
// thumbBlock and the thumbnail bits of the type word) are the FileRecord's own stored bytes;
// this is a view over them.
//
// Ownership: a small value made over a FileRecord by whoever works on that record's thumbnail
// (`FileRecordThumbnail(record).readThumbnail(...)`); it owns nothing and must not outlive the
// record. Each change marks the record's page changed, as the record's own setters do.
// Threads: as the record's volume operations: the caller holds the volume lock (asserted at each
// entry that is handed the volume; storing, reading and dropping take it again themselves: they
// reach the header's free lists and the thumbnails waiting for room); the operations take the
// store's file lock themselves around direct file access.
#pragma once

#include <cstdint>

namespace quarn {

class Blowfish;
class FileRecord;
class VolumeStore;

class FileRecordThumbnail {
public:
    explicit FileRecordThumbnail(FileRecord& record)
        : record_(record)
    { }

    // `info` is the two words of thumbInfo (size in bits 8-31 of the second). Stored in a chain
    // of 1024-byte blocks, enciphered with the file's key when it has one. When the volume has no
    // room for the blocks, the thumbnail is kept by the volume in memory
    // (VolumeStore::pendingThumbnails()), read from there, and stored by its next save that can be
    // made. False when it could be neither stored nor kept (the old thumbnail is gone).
    bool storeThumbnail(VolumeStore& volume, const uint32_t info[2], const uint8_t* bytes);
    // Copies thumbInfo into `info` (a kept thumbnail's when one waits for room); then, with a
    // buffer and a thumbnail of size above 0, reads min(size, capacity) bytes into it, deciphered
    // with `cipher` when given. False when nothing was read (no buffer, no thumbnail, or a damaged
    // chain).
    bool readThumbnail(
        VolumeStore& volume, uint32_t info[2], uint8_t* buffer, uint32_t capacity, const Blowfish* cipher);
    // Applies the keystream of `cipher` to the stored thumbnail in place (positions within the
    // thumbnail). False for a damaged chain.
    bool encipherThumbnail(VolumeStore& volume, const Blowfish* cipher);
    // Gives the thumbnail's blocks back and clears the thumbnail fields and bits 28-31.
    void dropThumbnail(VolumeStore& volume);
    // Repair: clears the thumbnail fields and bits 28-31 without touching its blocks (a broken
    // chain may lead into other data).
    void forgetThumbnail();
    // The open's check of the stored thumbnail's chain: every block inside the file (damage is
    // reported otherwise). With `mend` a broken chain is forgotten instead (the thumbnail fields
    // cleared, no block freed: they may belong to other data now). False when it was broken.
    bool checkThumbnail(VolumeStore& volume, bool mend);

private:
    // Before the chain's blocks are written or given back: true when the open walked every chain
    // (VolumeStore::kCheckThumbnailsLater not given, or its later walk done) or this one is whole;
    // a chain cut short is told as damage.
    bool chainWalkedOrWhole(VolumeStore& volume);

    FileRecord& record_;
};

} // namespace quarn
