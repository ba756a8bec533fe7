// DataStream: the one byte-stream interface through which picture readers, players and
// capture code read and write a file's data. The same reader code works whether the bytes
// come from a disk file, from a file stored inside a volume (possibly enciphered), or from
// memory. The order of the virtual operations below is part of the interface: the stream
// callbacks of the picture libraries and the players' source rely on it.
//
// Every operation's default does nothing and answers 0, so a stream implements only what it
// can do. A stream is used by one thread at a time; `lock` and `unlock` let a reader on
// another thread bracket its reads with the volume store's file lock.
#pragma once

#include <cstdint>

namespace quarn {

class FileItem;

class DataStream {
public:
    DataStream() = default;
    DataStream(const DataStream&) = delete;
    DataStream& operator=(const DataStream&) = delete;

    // Copies up to count bytes from the current position into buffer; answers the number
    // of bytes read, fewer (down to 0) at the end of the data or on an error.
    virtual std::int64_t read(void* buffer, std::int64_t count);
    // Writes count bytes at the current position; answers the number written.
    virtual std::int64_t write(const void* buffer, std::int64_t count);
    // Moves to an absolute position counted from the start of the data; answers the new
    // position, or -1 when the stream cannot move there (the position is then unchanged).
    virtual std::int64_t seek(std::int64_t position);
    // Length of the data in bytes.
    virtual std::int64_t size();
    // Closes the data; reading after it answers 0 until the stream is opened again.
    virtual int close();
    // Enter and leave the volume store's file lock (nothing for streams outside a volume).
    virtual void lock();
    virtual void unlock();
    virtual ~DataStream();
    // Opens the data with an fopen-style mode text ("rb", "wb", "r+b", "ab" ...); true on
    // success. Opening an open stream reopens it.
    virtual bool open(const char* mode);
    // Opens the data for reading from its start ("rb").
    virtual bool open();
    // Current position counted from the start of the data.
    virtual std::int64_t tell();
    // The catalogued file behind the stream; none for streams outside a volume.
    virtual FileItem* item();
};

} // namespace quarn
