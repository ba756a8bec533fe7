// base64 decoding of MIME lines over any bytes: the output of each call stays inside the room
// the decoder asks for (length / 4 * 3 + 3), and text without "=" decodes to the same bytes
// whole or cut into pieces anywhere (an unfinished group of four is carried on).
#include "news/base64_writer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace quarn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t step = 1 + data[0] % 97;
    const char* text = reinterpret_cast<const char*>(data) + 1;
    const size_t length = size - 1;

    std::vector<uint8_t> whole(length / 4 * 3 + 3);
    Base64Writer one;
    const size_t n = one.decode(text, length, whole.data());
    if (n > whole.size())
        std::abort();

    std::vector<uint8_t> pieces;
    Base64Writer cut;
    for (size_t at = 0; at < length; at += step) {
        const size_t piece = std::min(step, length - at);
        std::vector<uint8_t> out(piece / 4 * 3 + 3);
        const size_t got = cut.decode(text + at, piece, out.data());
        if (got > out.size())
            std::abort();
        pieces.insert(pieces.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(got));
    }
    if (!std::memchr(text, '=', length)
        && (pieces.size() != n || !std::equal(pieces.begin(), pieces.end(), whole.begin())))
        std::abort();
    return 0;
}
