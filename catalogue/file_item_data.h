// FileItemData: the open bytes of one file, the data stream a FileItem reads and writes. The bytes
// live in one of two places: the chain of data blocks inside the volume (read through a record
// cursor, deciphered with the file's key) or a disk file that a linked or external file names
// (deciphered on the fly when it is a secured ".se!" or ".sx!" file, whose first 8 bytes are its
// check record and are skipped by moving the data start past them).
//
// Ownership: the FileItem owns its data; the data owns its open disk file, its cursor and its
// cipher, and refers to the volume and record it was bound to, which must outlive it (or be
// bound anew). It is never copied: a copied FileItem starts closed. Closing a cursor that wrote
// marks the record changed.
//
// Threads: a plain part of its FileItem: no lock of its own, so one thread uses it at a time.
// Operations on stored data take the volume lock themselves (it is recursive); openStored is made
// with it held (asserted).
#pragma once

#include "core/store/record_cursor.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace quarn {

class Blowfish;
class FileItem;
class FileRecord;
class Volume;

class FileItemData {
public:
    FileItemData();
    FileItemData(const FileItemData&) = delete;
    FileItemData& operator=(const FileItemData&) = delete;
    // Closes what is open.
    ~FileItemData();

    // Points the stored-data cursor at a record of a volume (either may be null). Called whenever
    // the FileItem takes another volume or record; the start goes back to 0 when reset is set.
    void bind(Volume* volume, FileRecord* record);

    // Modes fopen accepts that are passed on: "r", "w" or "a", then at most "b" and "+".
    static bool plainMode(const char* mode);
    // Opens the stored data of the bound record at its data record dataIndex for mode ("w"
    // empties it, "a" goes to its end). The caller holds the volume lock (asserted).
    bool openStored(int dataIndex, const char* mode);
    // Opens the regular disk file at path for mode. A bound record whose file is out of reach
    // asks the volume's file-access callback (about item) for another path to try. An enciphered
    // file gets its cipher (the record's key, else the key of an uncatalogued secured file named
    // by item's path) and starts after its check record.
    bool openDisk(FileItem& item, std::string path, const char* mode);
    // Closes the disk file or the cursor; harmless when nothing is open.
    bool close();

    bool isOpen() const { return external_ != nullptr || cursor_.isOpen(); }
    // A disk file is open.
    bool onDisk() const { return external_ != nullptr; }
    // The open disk file, null when none.
    std::FILE* diskFile() const { return external_; }

    int64_t read(void* buffer, int64_t count);
    // Writing through a cipher enciphers the caller's buffer in place.
    int64_t write(void* buffer, int64_t count);
    // Moves to data start + position; the new position from data start, -1 on failure.
    int64_t seek(int64_t position);
    int64_t tell();
    // The size of the open data from data start; -1 when nothing is open.
    int64_t openSize();
    // Cuts the data at the current position; 0 on success, -1 otherwise.
    int truncate();
    // Sets the data start and answers the old one.
    int exchangeStart(int start);
    int start() const { return start_; }

private:
    // Makes the cipher of what was opened; itemPath names an uncatalogued file.
    void prepareCipher(const std::string& itemPath);
    void touch() const;
    // After a write or a truncation of the file's stored data: the record's size follows it.
    void keepRecordSize();

    Volume* volume_ = nullptr;
    FileRecord* record_ = nullptr;
    RecordCursor cursor_;
    std::FILE* external_ = nullptr;
    std::unique_ptr<Blowfish> cipher_;
    uint16_t start_ = 0;
    int cursorChanged_ = 0;
};

} // namespace quarn
