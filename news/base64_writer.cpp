/*
 * Turns base64 characters into bytes through a lookup table and a quad that survives between
 * calls. writeLine() provides a buffer and lets decode() fill it; decode() takes whole quads
 * straight from the text while fill_ is 0 and otherwise gathers values one by one in quad_. The
 * lines of one part must therefore come in order, with reset() before unrelated text.
 */
#include "news/base64_writer.h"

#include <vector>

namespace quarn {
namespace {

// Character values: 0-63 the alphabet, -1 "=", -2 anything else (skipped).
struct Table {
    int8_t value[256];
    constexpr Table()
        : value()
    {
        for (int i = 0; i < 256; ++i)
            value[i] = -2;
        for (int i = 0; i < 26; ++i) {
            value['A' + i] = static_cast<int8_t>(i);
            value['a' + i] = static_cast<int8_t>(26 + i);
        }
        for (int i = 0; i < 10; ++i)
            value['0' + i] = static_cast<int8_t>(52 + i);
        value[static_cast<int>('+')] = 62;
        value[static_cast<int>('/')] = 63;
        value[static_cast<int>('=')] = -1;
    }
};
constexpr Table kTable;

} // namespace

size_t Base64Writer::decode(const char* text, size_t length, uint8_t* out)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    size_t written = 0;
    while (i < length) {
        if (fill_ == 0) {
            // Whole quads of alphabet characters, the common case.
            while (i + 4 <= length) {
                const int8_t a = kTable.value[p[i]], b = kTable.value[p[i + 1]], c = kTable.value[p[i + 2]],
                             d = kTable.value[p[i + 3]];
                // Both -1 and -2 are negative, so the combined value is negative when any of the
                // four is not data, and the slower path below takes over. For "TWFu" the values
                // 19, 22, 5 and 46 give 0x4D616E, the bytes of "Man".
                if ((a | b | c | d) < 0)
                    break;
                const uint32_t v = static_cast<uint32_t>(a) << 18 | static_cast<uint32_t>(b) << 12
                    | static_cast<uint32_t>(c) << 6 | static_cast<uint32_t>(d);
                out[written] = static_cast<uint8_t>(v >> 16);
                out[written + 1] = static_cast<uint8_t>(v >> 8);
                out[written + 2] = static_cast<uint8_t>(v);
                written += 3;
                i += 4;
            }
            if (i >= length)
                break;
        }
        const int8_t v = kTable.value[p[i++]];
        if (v == -2)
            continue;
        if (v == -1) {
            // Padding: the bytes the quad holds so far are complete; the rest of the text is
            // not data. A "=" in the first two places of a quad is broken padding.
            if (fill_ == 2)
                out[written++] = static_cast<uint8_t>(quad_[0] << 2 | quad_[1] >> 4);
            else if (fill_ == 3) {
                // For "TWE=" the values 19, 22 and 4 give the bytes 77 and 97, "Ma".
                out[written++] = static_cast<uint8_t>(quad_[0] << 2 | quad_[1] >> 4);
                out[written++] = static_cast<uint8_t>(quad_[1] << 4 | quad_[2] >> 2);
            }
            fill_ = 0;
            return written;
        }
        quad_[fill_++] = static_cast<uint8_t>(v);
        if (fill_ == 4) {
            out[written++] = static_cast<uint8_t>(quad_[0] << 2 | quad_[1] >> 4);
            out[written++] = static_cast<uint8_t>(quad_[1] << 4 | quad_[2] >> 2);
            out[written++] = static_cast<uint8_t>(quad_[2] << 6 | quad_[3]);
            fill_ = 0;
        }
    }
    return written;
}

bool Base64Writer::writeLine(const char* line, size_t length)
{
    if (!line || length == 0)
        return true;
    uint8_t small[2048];
    std::vector<uint8_t> large;
    uint8_t* out = small;
    // The extra 3 cover a carried quad: with three values pending, a line of one character already
    // yields three bytes. Lines of up to 2727 characters need at most 2046 bytes and stay on the
    // stack.
    if (length / 4 * 3 + 3 > sizeof small) {
        large.resize(length / 4 * 3 + 3);
        out = large.data();
    }
    const size_t n = decode(line, length, out);
    // The characters may all have gone into the pending quad, so having no bytes is no failure,
    // even with a null output_.
    if (n == 0)
        return true;
    return output_ && std::fwrite(out, 1, n, output_) == n;
}

} // namespace quarn
