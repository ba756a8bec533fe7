// BufferedByteReader: the small read buffer through which the PCX, TGA and GIF decoders take
// their bytes, one at a time or in runs, without a stream call per byte.
// The stream is the caller's and must outlive the reader. One thread at a time.
#pragma once

#include <cstdint>

namespace quarn {

class DataStream;

class BufferedByteReader {
public:
    static constexpr int kBufferSize = 2000;

    explicit BufferedByteReader(DataStream* stream)
        : stream_(stream)
    { }

    // The next byte; 0 when no byte is left (see ended()).
    std::uint8_t getByte();
    // Copies up to n bytes, first from the buffer, the rest straight from the stream;
    // answers the number delivered.
    int read(void* buffer, int n);
    // True once a byte was asked for past the end of the data. Decoders that loop until the
    // end use it, since a zero byte and the end look alike to getByte.
    bool ended() const { return ended_; }

private:
    DataStream* stream_;
    std::uint8_t buffer_[kBufferSize] = {};
    int count_ = 0;
    int position_ = 0;
    bool ended_ = false;
};

} // namespace quarn
