// Large-block reading and writing for the news decoders. Body files are read a megabyte at a
// time and handed out as views of whole lines, so decoding neither reads a byte at a time nor
// allocates for each line; decoded bytes are gathered and written in large blocks.
//
// LineInput is what the decoders read from: a file (BlockReader) or the parts of a multipart
// post joined on the fly (see UUDecoder). Views stay valid until the next call on the same
// input. Every object here is a plain object: no lock of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace quarn {

class LineInput {
public:
    virtual ~LineInput() = default;
    // The whole lines buffered from the current position on, each with its line feed; at the
    // end of the input the last may lack it, and a line longer than the buffer comes in
    // buffer-sized pieces. Never empty before the end of the input; empty at its end (or
    // after a read error, see failed()).
    virtual std::string_view lines() = 0;
    // Moves the position on by n bytes of what lines() gave.
    virtual void consume(size_t n) = 0;
    virtual bool failed() const = 0;

    // One piece: up to and including the next line feed, at most max bytes.
    bool readPiece(std::string_view* piece, size_t max);
    // One whole line without its line feed and a carriage return before it; at most max bytes
    // of it are kept, the rest is passed over.
    bool readLine(std::string_view* line, size_t max);
    bool readLine(std::string* line, size_t max);

private:
    std::string kept_; // a line kept across refills of the buffer
};

class BlockReader : public LineInput {
public:
    // The buffer: the file's size, at least kMinBlockBytes and at most kBlockBytes.
    static constexpr size_t kBlockBytes = 1 << 20;
    static constexpr size_t kMinBlockBytes = 4096;

    BlockReader() = default;
    ~BlockReader() override;
    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;

    // Opens a file for reading; false when it cannot be opened.
    bool open(const std::string& path);
    // Reads from memory (the text must outlive the reader); for tests and fuzzing.
    void openText(std::string_view text);
    void close();
    bool isOpen() const { return fd_ >= 0 || text_; }

    std::string_view lines() override;
    void consume(size_t n) override;
    bool failed() const override { return error_; }

private:
    bool fill();

    int fd_ = -1;
    bool text_ = false;
    std::unique_ptr<char[]> buffer_;
    size_t capacity_ = 0;
    const char* data_ = nullptr; // the buffer, or the text read from memory
    size_t begin_ = 0;
    size_t end_ = 0;
    bool eof_ = false;
    bool error_ = false;
};

// Gathers bytes and writes them to a stream in large blocks (the buffer grows from
// kFirstBlockBytes to kBlockBytes as data comes). The stream stays the caller's.
class BlockWriter {
public:
    static constexpr size_t kBlockBytes = 1 << 20;
    static constexpr size_t kFirstBlockBytes = 64 * 1024;

    explicit BlockWriter(std::FILE* stream);
    // Room for n bytes (at most kBlockBytes) at the returned place; commit(n) keeps what was
    // put there.
    uint8_t* room(size_t n)
    {
        if (used_ + n > capacity_)
            makeRoom(n);
        return buffer_.get() + used_;
    }
    void commit(size_t n) { used_ += n; }
    void put(const void* bytes, size_t n);
    // Writes what is gathered; false when any write so far failed.
    bool flush();
    bool failed() const { return failed_; }
    uint64_t written() const { return total_; }

private:
    void makeRoom(size_t n);

    std::FILE* stream_;
    std::unique_ptr<uint8_t[]> buffer_;
    size_t capacity_ = kFirstBlockBytes;
    size_t used_ = 0;
    uint64_t total_ = 0;
    bool failed_ = false;
};

} // namespace quarn
