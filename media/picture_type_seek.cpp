#include "media/picture_type_seek.h"

#include "catalogue/data_stream.h"

#include <cstring>
#include <vector>

namespace quarn {

namespace {

constexpr int kTries = 10000;
constexpr std::size_t kWindow = 12;

bool startsWith(const std::uint8_t* bytes, std::size_t count, const char* text)
{
    std::size_t n = std::strlen(text);
    return count >= n && std::memcmp(bytes, text, n) == 0;
}

} // namespace

int sniffPictureHeader(const std::uint8_t* b, std::size_t count)
{
    if (b == nullptr || count < 2)
        return 0;
    count = count > kWindow ? kWindow : count;
    if (count >= 4 && b[0] == 0xFF && b[1] == 0xD8)
        return kTypeJpeg;
    if (startsWith(b, count, "GIF87a") || startsWith(b, count, "GIF89a"))
        return kTypeGif;
    if (startsWith(b, count, "II") || startsWith(b, count, "MM"))
        return 5;
    if (startsWith(b, count, "\x89PNG\r\n\x1a\n"))
        return 6;
    if (startsWith(b, count, "BM"))
        return 3;
    if (b[0] == 0x0A && (b[1] == 0 || (b[1] >= 2 && b[1] <= 5)))
        return 8;
    if (count >= 12 && startsWith(b, count, "RIFF") && std::memcmp(b + 8, "WAVE", 4) == 0)
        return 12;
    if (count >= 11 && startsWith(b, count, "RIFF") && std::memcmp(b + 8, "AVI", 3) == 0)
        return 25;
    return 0;
}

bool seekToPictureType(int type, DataStream* stream)
{
    if (stream == nullptr)
        return false;
    std::int64_t start = stream->tell();
    std::vector<std::uint8_t> bytes(kTries + kWindow - 1);
    std::int64_t n = stream->read(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    for (std::int64_t offset = 0; offset < n && offset < kTries; ++offset) {
        std::size_t window = static_cast<std::size_t>(n - offset);
        if (sniffPictureHeader(bytes.data() + offset, window) == type) {
            stream->seek(start + offset);
            return true;
        }
    }
    stream->seek(start);
    return false;
}

} // namespace quarn
