// Finding a picture's first byte behind a foreign header: some files carry JPEG or GIF data
// behind a wrapper of their own (a mail or download header, a resource fork). The JPEG and
// GIF readers call seekToPictureType right after opening their stream. Stateless: any
// thread may call, each with its own stream.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarn {

class DataStream;

// Media type codes the readers look for.
constexpr int kTypeJpeg = 2;
constexpr int kTypeGif = 4;

// The media type recognised in a window of up to 12 bytes at the start of a file, 0 when none.
int sniffPictureHeader(const std::uint8_t* bytes, std::size_t count);

// Moves the stream to the first position, at most 10000 tries from the current one, at
// which the header sniffer recognises the given type. True when found; otherwise the stream
// is left where it was.
bool seekToPictureType(int type, DataStream* stream);

} // namespace quarn
