// MemoryDataStream: a DataStream over bytes held in memory. Pictures are decoded from
// buffers through it (a download in memory, a clipboard block), encoders write into it,
// and tests use it as a stream whose every byte they control.
// The stream owns a copy of its bytes. Like a file it must be opened before reading or
// writing. Not synchronised: one thread at a time.
#pragma once

#include "core/files/data_stream.h"

#include <cstdint>
#include <vector>

namespace quarn {

class MemoryDataStream : public DataStream {
public:
    MemoryDataStream() = default;
    explicit MemoryDataStream(std::vector<std::uint8_t> bytes);
    MemoryDataStream(const void* bytes, std::size_t count);

    std::int64_t read(void* buffer, std::int64_t count) override;
    // Writes at the position, growing the data as needed (only when opened for writing).
    std::int64_t write(const void* buffer, std::int64_t count) override;
    // Any position from 0 on; reading past the end answers 0 bytes.
    std::int64_t seek(std::int64_t position) override;
    std::int64_t size() override;
    int close() override;
    // "r" reads from the start, "w" empties the data, "a" writes at its end; "+" reads and
    // writes; "b" is accepted and means nothing here.
    bool open(const char* mode) override;
    bool open() override;
    std::int64_t tell() override;

    bool isOpen() const { return open_; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    // Hands the bytes (and the room they hold) back to the caller; the stream is left empty and
    // closed. So a caller that reads one buffer after another keeps its room between them.
    std::vector<std::uint8_t> release();
    // How often the stream was opened and closed (to check that readers pair them).
    int openCount() const { return openCount_; }
    int closeCount() const { return closeCount_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::int64_t position_ = 0;
    bool open_ = false;
    bool readable_ = false;
    bool writable_ = false;
    bool append_ = false;
    int openCount_ = 0;
    int closeCount_ = 0;
};

} // namespace quarn
