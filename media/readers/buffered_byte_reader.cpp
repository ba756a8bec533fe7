/*
 * Serves single bytes from a block fetched from the stream, and runs of bytes by draining that
 * block before turning to the stream itself. Both paths advance position_ against count_, so they
 * can be mixed without losing or repeating a byte.
 */
#include "media/readers/buffered_byte_reader.h"

#include "media/readers/stream_thunk.h"

#include <cstring>

namespace quarn {

std::uint8_t BufferedByteReader::getByte()
{
    if (position_ >= count_) {
        position_ = 0;
        count_ = static_cast<int>(StreamThunk::Read(buffer_, kBufferSize, stream_));
        // A negative result becomes 0 because read() uses count_ - position_ as a copy length.
        if (count_ <= 0) {
            count_ = 0;
            ended_ = true;
            return 0;
        }
    }
    return buffer_[position_++];
}

int BufferedByteReader::read(void* buffer, int n)
{
    if (buffer == nullptr || n <= 0)
        return 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    int fromBuffer = count_ - position_;
    if (fromBuffer > n)
        fromBuffer = n;
    std::memcpy(out, buffer_ + position_, static_cast<size_t>(fromBuffer));
    position_ += fromBuffer;
    int delivered = fromBuffer;
    if (delivered < n) {
        delivered += static_cast<int>(StreamThunk::Read(out + delivered, n - delivered, stream_));
        if (delivered < n)
            ended_ = true;
    }
    return delivered;
}

} // namespace quarn
