/*
 * Takes a chunked body apart as a state machine, one step per call. The caller drops the bytes
 * that a call reports as taken and calls again with the rest; an incomplete line takes nothing, so
 * it must be offered again from its start with more bytes behind it. Between calls only the state,
 * the bytes left of the chunk and the trailer total are kept.
 */
#include "web/chunked_body.h"

#include <algorithm>
#include <cstring>

namespace quarn {
namespace {

int hexDigit(uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The length of the line at data, its line feed included; 0 when it has not ended yet.
size_t lineLength(const uint8_t* data, size_t n)
{
    const void* lf = std::memchr(data, '\n', n);
    return lf ? static_cast<size_t>(static_cast<const uint8_t*>(lf) - data) + 1 : 0;
}

} // namespace

size_t ChunkedBody::readSizeLine(const uint8_t* data, size_t n)
{
    // The search stops at kMaxLine, so a line without a line feed in its first 4096 bytes breaks
    // the body instead of waiting for ever.
    size_t line = lineLength(data, std::min(n, kMaxLine));
    if (line == 0) {
        if (n >= kMaxLine)
            state_ = kBroken;
        return 0;
    }
    uint64_t size = 0;
    size_t i = 0;
    // The line's last byte is a line feed, not a hex digit, so the loop ends by its break and
    // data[i] below stays inside the line.
    for (; i < line; ++i) {
        int d = hexDigit(data[i]);
        if (d < 0)
            break;
        // Tested before the multiplication: a value below 2^56 times 16 stays below 2^60 and can't
        // overflow.
        if (size >> 56) {
            state_ = kBroken;
            return 0;
        }
        // "1A;x" gives 1, then 1 * 16 + 10 = 26.
        size = size * 16 + static_cast<uint64_t>(d);
    }
    // At least one digit, then only extensions, blanks and the line end.
    if (i == 0
        || (data[i] != ';' && data[i] != ' ' && data[i] != '\t' && data[i] != '\r' && data[i] != '\n')) {
        state_ = kBroken;
        return 0;
    }
    remaining_ = size;
    state_ = size == 0 ? kTrailer : kData;
    return line;
}

size_t ChunkedBody::readTrailerLine(const uint8_t* data, size_t n)
{
    size_t line = lineLength(data, std::min(n, kMaxLine));
    if (line == 0) {
        if (n >= kMaxLine)
            state_ = kBroken;
        return 0;
    }
    trailer_ += line;
    if (line == 1 || (line == 2 && data[0] == '\r'))
        state_ = kDone;
    else if (trailer_ > kMaxTrailer)
        state_ = kBroken;
    return line;
}

size_t ChunkedBody::next(const uint8_t* data, size_t n, const uint8_t** body, size_t* bodyLength)
{
    *body = nullptr;
    *bodyLength = 0;
    if (!data || n == 0)
        return 0;
    switch (state_) {
    case kSize:
        return readSizeLine(data, n);
    case kData: {
        size_t take = static_cast<size_t>(std::min<uint64_t>(remaining_, n));
        *body = data;
        *bodyLength = take;
        remaining_ -= take;
        if (remaining_ == 0)
            state_ = kDataEnd;
        return take;
    }
    case kDataEnd:
        if (data[0] == '\n') {
            state_ = kSize;
            return 1;
        }
        if (data[0] != '\r') {
            state_ = kBroken;
            return 0;
        }
        // A lone CR may be half of a CR LF pair, so nothing is taken until the next byte comes.
        if (n < 2)
            return 0;
        if (data[1] != '\n') {
            state_ = kBroken;
            return 0;
        }
        state_ = kSize;
        return 2;
    case kTrailer:
        return readTrailerLine(data, n);
    case kDone:
    case kBroken:
        return 0;
    }
    return 0;
}

} // namespace quarn
