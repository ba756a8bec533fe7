/*
 * Reads one block from the stream's position and tries the sniffer at each offset in memory, so
 * that the stream is moved only once the answer is known.
 */
#include "media/readers/picture_type_seek.h"

#include "catalogue/media_type.h"
#include "core/files/data_stream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quarn {

namespace {

constexpr int kTries = 10000;
constexpr std::size_t kWindow = MediaType::kSniffWindow;

} // namespace

bool seekToPictureType(int type, DataStream* stream)
{
    if (stream == nullptr)
        return false;
    std::int64_t start = stream->tell();
    // The extra kWindow - 1 bytes give the last try, at offset 9999, a full window too; nearer the
    // end of a short file the window shrinks.
    std::vector<std::uint8_t> bytes(kTries + kWindow - 1);
    std::int64_t n = stream->read(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    for (std::int64_t offset = 0; offset < n && offset < kTries; ++offset) {
        std::size_t window = static_cast<std::size_t>(n - offset);
        if (MediaType::SniffHeader(bytes.data() + offset, window) == type) {
            stream->seek(start + offset);
            return true;
        }
    }
    stream->seek(start);
    return false;
}

} // namespace quarn
