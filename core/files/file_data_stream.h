// FileDataStream: a DataStream over a plain file on disk, given by its path. Used to read
// pictures that are not catalogued, to write screen captures, and by tests.
// The path is the caller's; the stream copies it. Not synchronised: one thread at a time.
#pragma once

#include "core/files/data_stream.h"

#include <cstdio>
#include <string>

namespace quarn {

class FileDataStream : public DataStream {
public:
    explicit FileDataStream(std::string path);
    ~FileDataStream() override; // closes the file when open

    std::int64_t read(void* buffer, std::int64_t count) override;
    std::int64_t write(const void* buffer, std::int64_t count) override;
    std::int64_t seek(std::int64_t position) override;
    // The file's length; the length on disk when the stream is not open (0 when missing).
    std::int64_t size() override;
    int close() override;
    // Modes as fopen takes them: "r", "w" or "a", optionally followed by "b" and "+".
    // Any other text is refused.
    bool open(const char* mode) override;
    bool open() override;
    std::int64_t tell() override;

    const std::string& path() const { return path_; }
    bool isOpen() const { return file_ != nullptr; }

private:
    std::string path_;
    std::FILE* file_ = nullptr;
};

} // namespace quarn
