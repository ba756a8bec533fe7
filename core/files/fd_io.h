// Whole transfers at a file offset over a POSIX descriptor: the read or write is repeated
// until every byte has moved, retrying on EINTR. Pure functions over the caller's descriptor
// (never closed here); any thread, one transfer per descriptor at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarn {

// Reads exactly n bytes at an offset into out. False on an error or an early end of the file,
// with *error (when given) set to the errno, or EIO for the early end.
bool readExactlyAt(int fd, uint8_t* out, size_t n, int64_t at, int* error = nullptr);
// Writes exactly n bytes at an offset. False when a write fails or moves nothing, with *error
// (when given) set to the errno, or EIO when nothing was written.
bool writeExactlyAt(int fd, const uint8_t* data, size_t n, int64_t at, int* error = nullptr);

} // namespace quarn
