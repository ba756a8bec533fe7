// FileItemStream: the DataStream over one catalogued file (or a file by path), so that picture
// readers, players and capture code read a file the same way whether its bytes live inside the
// volume, in a linked disk file or in a secured file deciphered on the fly. Each operation
// forwards to the item's data access.
//
// Ownership: the stream refers to the FileItem, which the caller keeps alive for the stream's
// whole life. Destroying a stream that was opened closes the item's data.
// Threads: no lock of its own, as its item (one thread uses both at a time); lock/unlock take the
// volume's file lock.
#pragma once

#include "core/files/data_stream.h"

#include <vector>

namespace quarn {

class FileItem;

class FileItemStream : public DataStream {
public:
    explicit FileItemStream(FileItem* item)
        : item_(item)
    { }
    ~FileItemStream() override;

    std::int64_t read(void* buffer, std::int64_t count) override;
    // The caller's bytes are copied first, so a secured file's enciphering never changes them.
    std::int64_t write(const void* buffer, std::int64_t count) override;
    std::int64_t seek(std::int64_t position) override;
    std::int64_t size() override;
    int close() override;
    void lock() override;
    void unlock() override;
    bool open(const char* mode) override;
    bool open() override;
    std::int64_t tell() override;
    FileItem* item() override { return item_; }

private:
    FileItem* item_;
    bool opened_ = false;
    std::vector<unsigned char> scratch_;
};

} // namespace quarn
