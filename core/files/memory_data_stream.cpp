/*
 * Gives a byte vector the behaviour of a file. open sets the access flags and the start position,
 * and read and write refuse to work until it has succeeded. Both share one position, which seek
 * may place beyond the end. close only ends access: the bytes stay until release hands them over
 * or a "w" open clears them.
 */
#include "core/files/memory_data_stream.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace quarn {

MemoryDataStream::MemoryDataStream(std::vector<std::uint8_t> bytes)
    : bytes_(std::move(bytes))
{ }

MemoryDataStream::MemoryDataStream(const void* bytes, std::size_t count)
{
    if (bytes != nullptr && count > 0) {
        const auto* p = static_cast<const std::uint8_t*>(bytes);
        bytes_.assign(p, p + count);
    }
}

std::int64_t MemoryDataStream::read(void* buffer, std::int64_t count)
{
    if (!open_ || !readable_ || buffer == nullptr || count <= 0)
        return 0;
    auto total = static_cast<std::int64_t>(bytes_.size());
    if (position_ >= total)
        return 0;
    // Cut to what is left: with 10 bytes and the position at 8, a request for 5 copies 2.
    std::int64_t n = std::min(count, total - position_);
    std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

std::int64_t MemoryDataStream::write(const void* buffer, std::int64_t count)
{
    if (!open_ || !writable_ || buffer == nullptr || count <= 0)
        return 0;
    // Appending moves to the end before each write, so an earlier seek does not matter.
    if (append_)
        position_ = static_cast<std::int64_t>(bytes_.size());
    auto end = static_cast<size_t>(position_ + count);
    // A gap left by seeking past the end is filled with zeros: with 4 bytes and the position at
    // 10, writing 2 gives 12 bytes, of which 4 to 9 are zero.
    if (end > bytes_.size())
        bytes_.resize(end);
    std::memcpy(bytes_.data() + position_, buffer, static_cast<size_t>(count));
    position_ += count;
    return count;
}

std::int64_t MemoryDataStream::seek(std::int64_t position)
{
    if (!open_ || position < 0)
        return -1;
    position_ = position;
    return position_;
}

std::int64_t MemoryDataStream::size()
{
    return static_cast<std::int64_t>(bytes_.size());
}

std::vector<std::uint8_t> MemoryDataStream::release()
{
    close();
    position_ = 0;
    return std::exchange(bytes_, {});
}

int MemoryDataStream::close()
{
    // A second close returns 0 and is not counted, so closeCount_ counts only real closings.
    if (!open_)
        return 0;
    open_ = false;
    ++closeCount_;
    return 1;
}

bool MemoryDataStream::open(const char* mode)
{
    if (mode == nullptr || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a'))
        return false;
    bool plus = false;
    // The whole mode is checked before any member changes, so a rejected mode leaves the stream as
    // it was.
    for (const char* p = mode + 1; *p != '\0'; ++p) {
        if (*p == '+')
            plus = true;
        else if (*p != 'b')
            return false;
    }
    readable_ = mode[0] == 'r' || plus;
    writable_ = mode[0] != 'r' || plus;
    append_ = mode[0] == 'a';
    if (mode[0] == 'w')
        bytes_.clear();
    position_ = append_ ? static_cast<std::int64_t>(bytes_.size()) : 0;
    open_ = true;
    ++openCount_;
    return true;
}

bool MemoryDataStream::open()
{
    return open("rb");
}

std::int64_t MemoryDataStream::tell()
{
    return position_;
}

} // namespace quarn
