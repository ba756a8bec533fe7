/*
 * Converts in two stages: encodeName and decodeName go between a name and a bit string, pack and
 * unpack between that bit string and its text. The bit count travels beside the buffer from stage
 * to stage, because the buffer is sized in whole bytes and cannot tell where the string ends.
 * Character lookups use eight tables that the constructor fills through add and allSets() holds.
 * Set contents, extension order and text alphabet together form the format, so changing one makes
 * existing texts decode differently.
 */
#include "core/text/name_codec.h"

#include <array>
#include <cstring>

namespace quarn {
namespace {

// Both ends belong to the range.
struct Range {
    unsigned char first;
    unsigned char last;
};

constexpr Range kLower { 'a', 'z' };
constexpr Range kUpper { 'A', 'Z' };
constexpr Range kDigits { '0', '9' };

// The position is the 3-bit code in the header, so the order is part of the format and there is no
// room for a ninth entry.
constexpr std::string_view kExtensions[] = { "", ".jpg", ".gif", ".png", ".tif", ".mpg", ".avi", ".wav" };

// The alphabet of the name text: a-z (0-25), A-Z (26-51), 0-9 (52-61), "-" (62), "_" (63).
char textChar(uint32_t value)
{
    value &= 63;
    if (value < 26)
        return char('a' + value);
    if (value < 52)
        return char('A' + (value - 26));
    if (value < 62)
        return char('0' + (value - 52));
    return value == 62 ? '-' : '_';
}

uint32_t textValue(char c)
{
    if (c >= 'a' && c <= 'z')
        return uint32_t(c - 'a');
    if (c >= 'A' && c <= 'Z')
        return uint32_t(c - 'A') + 26;
    if (c >= '0' && c <= '9')
        return uint32_t(c - '0') + 52;
    if (c == '-')
        return 62;
    return 63;
}

const std::array<NameCodec, NameCodec::kSets>& allSets()
{
    // Listed in set order, because the functions below use the set number directly as the array
    // index.
    static const std::array<NameCodec, NameCodec::kSets> sets { NameCodec(0), NameCodec(1), NameCodec(2),
        NameCodec(3), NameCodec(4), NameCodec(5), NameCodec(6), NameCodec(7) };
    return sets;
}

} // namespace

NameCodec::NameCodec(int set)
{
    std::memset(index_, kNone, sizeof(index_));
    std::memset(char_, kNone, sizeof(char_));
    // Codes shared by several sets.
    static constexpr unsigned char kNarrowPunct[] = { 32, 33, 35, 45, 46, 95 };
    // Sets 0 to 6 fill their index width exactly: 26 + 6 = 32 for 5 bits, 10 + 6 = 16 for 4 bits,
    // and 64 for the 6-bit sets, here 52 + 12. One more character would get an index that no
    // longer fits its group.
    static constexpr unsigned char kMixedPunct[] = { 32, 33, 35, 36, 37, 40, 41, 45, 46, 64, 95, 126 };
    static constexpr unsigned char kWidePunct[] = { 58, 59, 60, 61, 62, 63, 64, 92, 94, 95, 124, 126 };
    auto addRange = [this](Range r) {
        for (int c = r.first; c <= r.last; ++c)
            add(static_cast<unsigned char>(c));
    };
    switch (set) {
    case 0:
        addRange(kLower);
        for (unsigned char c : kNarrowPunct)
            add(c);
        break;
    case 1:
        addRange(kUpper);
        for (unsigned char c : kNarrowPunct)
            add(c);
        break;
    case 2:
        addRange(kLower);
        addRange(kUpper);
        for (unsigned char c : kMixedPunct)
            add(c);
        break;
    case 3:
    case 4:
        addRange(set == 3 ? kLower : kUpper);
        addRange(kDigits);
        addRange(Range { 32, 47 });
        for (unsigned char c : kWidePunct)
            add(c);
        break;
    case 5:
        addRange(kLower);
        addRange(kUpper);
        addRange(kDigits);
        add(45);
        add(46);
        break;
    case 6:
        addRange(kDigits);
        for (unsigned char c : kNarrowPunct)
            add(c);
        break;
    case 7:
        addRange(Range { 32, 126 });
        break;
    default:
        break;
    }
}

// Adds a character and renumbers the set, so a character's index is its rank by code whatever
// the order of adding.
void NameCodec::add(unsigned char c)
{
    if (c >= 128 || index_[c] != kNone)
        return;
    // Only marks the character as present; the loop below assigns the real rank.
    index_[c] = 0;
    // A new low code shifts the ranks above it, so the reverse table is rebuilt from nothing. In
    // set 0 "a" starts at index 0 and ends at 6, once the six punctuation codes below it are in.
    std::memset(char_, kNone, sizeof(char_));
    int next = 0;
    for (int code = 0; code < 128; ++code) {
        if (index_[code] == kNone)
            continue;
        index_[code] = uint8_t(next);
        char_[next] = uint8_t(code);
        ++next;
    }
    size_ = next;
}

int NameCodec::bitsPerChar(int set)
{
    static constexpr int kBits[kSets] = { 5, 5, 6, 6, 6, 6, 4, 7 };
    return set >= 0 && set < kSets ? kBits[set] : 8;
}

int NameCodec::indexOf(unsigned char c) const
{
    if (c >= 128 || index_[c] == kNone)
        return -1;
    return index_[c];
}

char NameCodec::charAt(int index) const
{
    if (index < 0 || index >= 128 || char_[index] == kNone)
        return '?';
    return char(char_[index]);
}

const NameCodec* NameCodec::forSet(int set)
{
    if (set < 0 || set >= kSets)
        return nullptr;
    return &allSets()[size_t(set)];
}

int NameCodec::extensionCodeOf(std::string_view name)
{
    // Starts at 1 because the empty entry 0 would match every name.
    for (int code = 1; code < 8; ++code) {
        const std::string_view ext = kExtensions[code];
        if (name.size() >= ext.size() && name.substr(name.size() - ext.size()) == ext)
            return code;
    }
    return 0;
}

std::string_view NameCodec::extensionOf(int code)
{
    return code >= 1 && code < 8 ? kExtensions[code] : std::string_view();
}

bool NameCodec::bitAt(const std::vector<uint8_t>& bits, int64_t p)
{
    if (p < 0 || size_t(p / 8) >= bits.size())
        return false;
    return (bits[size_t(p / 8)] >> (p % 8)) & 1;
}

void NameCodec::setBit(std::vector<uint8_t>& bits, int64_t p, bool value)
{
    if (p < 0)
        return;
    // Writing a zero bit beyond the end grows the buffer too, with the new bytes zeroed.
    if (size_t(p / 8) >= bits.size())
        bits.resize(size_t(p / 8) + 1, 0);
    const uint8_t mask = uint8_t(1u << (p % 8));
    if (value)
        bits[size_t(p / 8)] |= mask;
    else
        bits[size_t(p / 8)] &= uint8_t(~mask);
}

uint32_t NameCodec::readBits(const std::vector<uint8_t>& bits, int64_t p, int n)
{
    // The first bit read becomes the lowest bit of the value, matching writeBits; n must not
    // exceed 32.
    uint32_t value = 0;
    for (int i = 0; i < n; ++i) {
        if (bitAt(bits, p + i))
            value |= 1u << i;
    }
    return value;
}

void NameCodec::writeBits(std::vector<uint8_t>& bits, int64_t p, int n, uint32_t value)
{
    for (int i = 0; i < n; ++i)
        setBit(bits, p + i, (value >> i) & 1);
}

int NameCodec::encodeName(std::string_view name, std::vector<uint8_t>& bits)
{
    const int ext = extensionCodeOf(name);
    // The ending goes before a set is chosen, so it cannot force a wider one: "IMG.jpg" is coded
    // as "IMG" in set 1 with 5 bits per character.
    if (ext != 0)
        name.remove_suffix(extensionOf(ext).size());

    // The set with the fewest bits per character that holds every character; set 7 otherwise.
    int set = 7;
    int bestBits = bitsPerChar(7);
    for (int s = 0; s < kSets; ++s) {
        const NameCodec& codec = allSets()[size_t(s)];
        // Only a strictly narrower set replaces the current choice, so the lowest number wins
        // among equal widths: "a1" fits sets 3 and 5 and gets 3.
        if (bitsPerChar(s) >= bestBits)
            continue;
        bool holdsAll = true;
        for (char c : name) {
            if (codec.indexOf(static_cast<unsigned char>(c)) < 0) {
                holdsAll = false;
                break;
            }
        }
        if (holdsAll) {
            set = s;
            bestBits = bitsPerChar(s);
        }
    }

    const NameCodec& codec = allSets()[size_t(set)];
    const int b = bitsPerChar(set);
    int64_t groups = 0;
    for (char c : name)
        groups += codec.indexOf(static_cast<unsigned char>(c)) < 0 ? 2 : 1;
    const int64_t count = kHeaderBits + int64_t(b) * groups;
    bits.assign(size_t((count + 7) / 8), 0);
    int64_t p = kHeaderBits;
    for (char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        const int index = codec.indexOf(u);
        if (index < 0) { // only set 7 lacks a character of its name: the byte is escaped
            // Byte 195 becomes index 95 + 3 = 98, followed by 195 & 63 = 3.
            writeBits(bits, p, b, kByteEscape + (u >> 6));
            writeBits(bits, p + b, b, u & 63u);
            p += 2 * b;
            continue;
        }
        writeBits(bits, p, b, uint32_t(index));
        p += b;
    }
    // The zero fill of the last byte; when it is wide enough to hold a character, say so.
    const int fill = int((8 - count % 8) % 8);
    const bool fillFlag = fill >= b && fill < 8;
    // Written last because the fill flag depends on the final count. For "ab.jpg" the count is 7 +
    // 2 * 5 = 17, the fill is 7 bits, and the header is 0 | 1 << 3 | 0x40 = 72.
    writeBits(bits, 0, kHeaderBits, uint32_t(set) | uint32_t(ext) << 3 | (fillFlag ? 0x40u : 0u));
    return int(count);
}

bool NameCodec::decodeName(const std::vector<uint8_t>& bits, int count, std::string& name)
{
    name.clear();
    if (count < kHeaderBits)
        return false;
    const uint32_t header = readBits(bits, 0, kHeaderBits);
    const int set = charsetOf(uint8_t(header));
    const int ext = int((header >> 3) & 7);
    const NameCodec& codec = allSets()[size_t(set)];
    const int b = bitsPerChar(set);
    // The division also drops surplus bits left by unpack. A 12-bit string packs into 3 characters
    // and unpacks as 16 bits, and (16 - 7) / 5 is still one group.
    const int groups = (count - kHeaderBits) / b;
    name.reserve(size_t(groups) + 4);
    int64_t p = kHeaderBits;
    for (int i = 0; i < groups; ++i) {
        const uint32_t index = readBits(bits, p, b);
        p += b;
        // An escape needs a following group; as the last group it falls through to charAt and
        // gives '?'.
        if (set == 7 && index >= kByteEscape && index < kByteEscape + 4 && i + 1 < groups) {
            name.push_back(char(((index - kByteEscape) << 6) | (readBits(bits, p, b) & 63u)));
            p += b;
            ++i;
            continue;
        }
        name.push_back(codec.charAt(int(index)));
    }
    name.append(extensionOf(ext));
    return true;
}

std::string NameCodec::pack(const std::vector<uint8_t>& bits, int count)
{
    if (count < 1)
        return {};
    // The fewest characters whose 6 * chars - 1 bits hold the string.
    const int chars = (count + 1 + 5) / 6;
    // 17 bits fill 3 characters exactly and leave the flag clear; 22 bits need 4 characters, which
    // hold 23, so it is set.
    const bool flag = 6 * chars - 1 > count;
    std::string text;
    text.reserve(size_t(chars));
    text.push_back(textChar(readBits(bits, 0, 5) << 1 | (flag ? 1u : 0u)));
    int64_t p = 5;
    for (int i = 1; i < chars; ++i) {
        // The last character may reach past the buffer, where readBits supplies zeros.
        text.push_back(textChar(readBits(bits, p, 6)));
        p += 6;
    }
    return text;
}

int NameCodec::unpack(std::string_view text, std::vector<uint8_t>& bits)
{
    bits.clear();
    if (text.empty())
        return 0;
    // Can be longer than the buffer encodeName made, so the returned count, not the size, marks
    // the end.
    bits.assign((text.size() * 6 + 7) / 8 + 1, 0);
    const uint32_t first = textValue(text[0]);
    const int flag = int(first & 1);
    writeBits(bits, 0, 5, first >> 1);
    int64_t p = 5;
    for (size_t i = 1; i < text.size(); ++i) {
        writeBits(bits, p, 6, textValue(text[i]));
        p += 6;
    }
    // The flag takes off a single bit even when more are surplus; decodeName's division absorbs
    // the rest.
    return int(p) - flag;
}

} // namespace quarn
