// Reads a body sent in chunks ("Transfer-Encoding: chunked"): a size line in hexadecimal (a ';'
// and extensions after it are ignored), that many bytes of data and a line end, again and
// again; a size of 0 ends the body, followed by trailer lines and an empty line.
//
// The reader works on the bytes as they arrive, without copying: next() takes what it can from
// the front of what is queued and points at the data it found there. A size line longer than
// kMaxLine, a size that does not fit in 60 bits, trailers longer than kMaxTrailer or anything
// else out of order make the body broken for good. A plain value: no lock of its own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarn {

class ChunkedBody {
public:
    enum State { kSize, kData, kDataEnd, kTrailer, kDone, kBroken };
    static constexpr size_t kMaxLine = 4096;
    static constexpr size_t kMaxTrailer = 16384;

    // Takes from the n queued bytes at data: framing, or data of the current chunk. Returns the
    // bytes taken (0 when more must arrive first, or when the body is done or broken); *body and
    // *bodyLength give the chunk data among them (length 0 when they were framing only).
    size_t next(const uint8_t* data, size_t n, const uint8_t** body, size_t* bodyLength);

    State state() const { return state_; }
    bool done() const { return state_ == kDone; }
    bool broken() const { return state_ == kBroken; }
    void reset() { *this = ChunkedBody(); }

private:
    size_t readSizeLine(const uint8_t* data, size_t n);
    size_t readTrailerLine(const uint8_t* data, size_t n);

    State state_ = kSize;
    uint64_t remaining_ = 0; // bytes left of the current chunk
    size_t trailer_ = 0; // trailer bytes so far
};

} // namespace quarn
