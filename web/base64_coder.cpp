/*
 * Turns bytes into Base64 text and back, with no state between calls. Encoding packs three bytes
 * into 24 bits and cuts them into four 6-bit indexes into the alphabet; decoding maps each
 * character back and collects bits until a byte is full. The decoder works in a local string, so
 * the caller's string changes only on success.
 */
#include "web/base64_coder.h"

#include <cstdint>

namespace quarn {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int valueOf(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

std::string Base64Coder::encode(std::string_view bytes) const
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The casts to uint8_t keep bytes of 0x80 and above from being sign-extended over their
        // neighbours' bits. "Man" gives 0x4D616E, indexes 19, 22, 5 and 46: "TWFu".
        uint32_t v = (static_cast<uint8_t>(bytes[i]) << 16) | (static_cast<uint8_t>(bytes[i + 1]) << 8)
            | static_cast<uint8_t>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    size_t rest = bytes.size() - i;
    if (rest == 1) {
        uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        uint32_t v = (static_cast<uint8_t>(bytes[i]) << 16) | (static_cast<uint8_t>(bytes[i + 1]) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

bool Base64Coder::decode(std::string_view text, std::string* out) const
{
    std::string result;
    uint32_t acc = 0;
    int bits = 0;
    int pad = 0;
    size_t symbols = 0;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        if (c == '=') {
            ++pad;
            ++symbols;
            continue;
        }
        if (pad > 0)
            return false;
        int v = valueOf(c);
        if (v < 0)
            return false;
        ++symbols;
        // Used bits are not masked off but fall out at the top of acc; at most 6 unread bits
        // remain after each character.
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            result += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    // Pads count as symbols: "TQ==" has 4 symbols and 2 pads and gives the one byte 'M'.
    if (symbols % 4 != 0 || pad > 2)
        return false;
    if (out)
        *out = std::move(result);
    return true;
}

} // namespace quarn
