// RecordCursor: reads and writes the data kept in one DataRecord of a volume: a chain of data
// blocks of one size class (1024 to 16384 bytes; D = block size - 8 data bytes each, then the
// back link and the forward link of the chain). Data bytes are enciphered with the cursor's
// cipher (none: plain) by their file position, so any range can be read or rewritten alone.
//
// The cursor reaches a position by following links from whichever block is nearest: the
// current one (either way), the first (forwards) or the last (backwards). Every step checks the
// link (inside the file, after the header) and the walk is bounded by the record's size; a bad
// link ends the operation short and is reported on the volume header as damage.
//
// Changes to the data record (blocks, size) are stored back into the DataTable at the end of
// every write or truncate that made them, and the caller's changed flag is set to 1.
//
// Ownership and threads: the cursor owns its cipher (a copy of the key's context) and copies
// of the data record; it refers to the store and the owner record, which must outlive it (or
// until Reset). Callers hold the volume lock (asserted where a record is attached or rekeyed,
// and by the DataTable where a changed record is stored back), except around read and seek: a
// reader on another thread (a data stream) reads without it; write and truncate take it
// themselves (they change the header's free lists). The cursor takes the store's file lock
// around each transfer, and reads by offset (VolumeFile::readAt), never through the file's
// position or cipher, which belong to the holder of the volume lock. One cursor is used by one
// thread at a time.
#pragma once

#include "core/store/volume_records.h"

#include <cstdint>
#include <memory>

namespace quarn {

class Blowfish;
class FileRecord;
class SecurityKey;
class VolumeStore;

class RecordCursor {
public:
    RecordCursor() = default;
    RecordCursor(const RecordCursor& other) { Assign(other); }
    RecordCursor& operator=(const RecordCursor& other)
    {
        if (this != &other)
            Assign(other);
        return *this;
    }
    ~RecordCursor() { Reset(); }

    // Position 0, no data record, index -1, no cipher.
    void Init(VolumeStore* volume, FileRecord* owner, int* changed = nullptr);
    // Copies every field; the cipher is duplicated.
    void Assign(const RecordCursor& other);
    // Stores a changed data record back, forgets the blocks and the position, frees the cipher.
    void Reset();
    // Attaches the data record at the index, or for -1 the owner's type-1 data record; position
    // 0. True when a record is attached.
    bool SetIndex(int index);
    // Frees the old cipher and, with a key, makes a new one from it.
    void setCipherKey(const SecurityKey* key);
    // Sets the cipher from the attached data record's own key (none when it has none).
    void useRecordKey();
    const Blowfish* cipher() const { return cipher_.get(); }

    // Return the number of bytes moved (0 without a volume or record, or for n below 1).
    uint32_t read(void* buffer, uint32_t n);
    uint32_t write(const void* buffer, uint32_t n);
    // Clamped to the data size; returns the new position.
    uint32_t seek(uint32_t position);
    uint32_t tell() const { return position_; }
    uint32_t size() const { return index_ >= 0 ? record_.size : 0; }
    bool isOpen() const { return volume_ && index_ >= 0; }
    // Cuts the data at the position (the blocks after it go back to the free list); returns
    // the new size.
    uint32_t truncate();

    int index() const { return index_; }
    const DataRecord& record() const { return record_; }
    // Re-enciphers the whole attached data in place from one cipher to another (either may be
    // none). False on a damaged chain.
    bool rekeyData(const Blowfish* oldCipher, const Blowfish* newCipher);

private:
    uint32_t dataBytes() const;
    // Moves to the block holding position p (the last block when p is at the end); false on a
    // damaged chain.
    bool locate(uint32_t p);
    bool readLink(uint32_t block, uint32_t at, uint32_t& value);
    bool appendBlock();
    void storeRecord();
    void damage(const char* what);
    // The rule of SetIndex and rekeyData: the caller holds the store's volume lock (a caller
    // without it stops the program, builds with assertions on).
    void holdsVolumeLock() const;

    VolumeStore* volume_ = nullptr;
    FileRecord* owner_ = nullptr;
    DataRecord record_;
    std::unique_ptr<Blowfish> cipher_;
    int* changed_ = nullptr;
    int index_ = -1;
    uint32_t flags_ = 0; // bit 0: the data record changed
    uint32_t position_ = 0;
    uint32_t block_ = 0; // current block's offset, 0 none
    uint32_t blockStart_ = 0; // data position at which the current block starts
    bool appended_ = false;
    uint32_t lastBeforeAppend_ = 0;
};

} // namespace quarn
