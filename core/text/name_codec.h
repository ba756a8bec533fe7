// Packing a file name into a short string of letters, digits, "-" and "_".
//
// A name is first turned into a bit string: a 7-bit header (bits 0-2 the character set,
// bits 3-5 the extension code, bit 6 the fill flag) followed by one group of b bits per
// character, each the character's index in the smallest of eight character sets that holds the
// whole name (b = bitsPerChar(set)). Bit p of the string is bit p % 8 (least significant first)
// of byte p / 8. The bit string is then written as name text, six bits per character.
//
// The eight character sets are built once, on first use, and only read afterwards, so any
// thread may call. The functions here work on caller-owned buffers only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarn {

class NameCodec {
public:
    static constexpr int kSets = 8;
    static constexpr int kHeaderBits = 7;
    // Marks in the two tables of a set: a code that is not in the set, an index without a
    // character.
    static constexpr uint8_t kNone = 255;

    // The tables of one set; a set number above 7 (or below 0) gives empty tables.
    explicit NameCodec(int set);

    // 5, 5, 6, 6, 6, 6, 4, 7 for sets 0 to 7; 8 for any other value.
    static int bitsPerChar(int set);
    // The character set in a header byte: its low 3 bits.
    static int charsetOf(uint8_t header) { return header & 7; }

    // The index of a character in this set, -1 when the set lacks it.
    int indexOf(unsigned char c) const;
    // The character at an index, '?' when the index has none.
    char charAt(int index) const;
    // The number of characters in the set.
    int size() const { return size_; }

    // The prebuilt tables of set 0 to 7 (nullptr for any other number).
    static const NameCodec* forSet(int set);

    // The extension code of a name's ending: 1 ".jpg", 2 ".gif", 3 ".png", 4 ".tif",
    // 5 ".mpg", 6 ".avi", 7 ".wav", 0 none. Only an ending written exactly so (lower case)
    // gets a code, so that every name comes back from decodeName exactly as it went in.
    static int extensionCodeOf(std::string_view name);
    // The ending of an extension code (".jpg" for 1 ...), empty for 0 and unknown codes.
    static std::string_view extensionOf(int code);

    // Packs the name into `bits` (resized to the whole bytes it needs, the bits after the
    // string zero) and returns the bit count before the zero fill: 7 + b * groups, one group
    // per character. A name with bytes outside codes 32 to 126 (UTF-8 letters, controls) is
    // coded with set 7, each such byte as two groups: an escape index kByteEscape + (byte >> 6),
    // then byte & 63; so every name of bytes comes back whole. Names of codes 32 to 126 only are
    // coded as they always were.
    static int encodeName(std::string_view name, std::vector<uint8_t>& bits);
    // The first of the four escape indexes of set 7 (the set's characters end at 94).
    static constexpr uint32_t kByteEscape = 95;

    // The plain name of a bit string of `count` bits: floor((count - 7) / b) groups after the
    // header (two for an escaped byte of set 7), then the ending of the header's extension
    // code. Bits beyond the buffer read as 0; an index without a character gives '?'. False
    // (name empty) when count is below 7.
    static bool decodeName(const std::vector<uint8_t>& bits, int count, std::string& name);

    // Writes `count` bits as name text: the first character carries 5 bits of the string
    // shifted left by one, with a flag in its lowest bit that is set when the last character
    // holds bits that are not part of the string; every further character carries 6 bits. The
    // text has the fewest characters whose 6 * characters - 1 bits hold the string.
    static std::string pack(const std::vector<uint8_t>& bits, int count);

    // The inverse of pack: fills `bits` and returns the bit count (bits read minus the flag).
    // A character outside a-z, A-Z, 0-9 and "-" counts as 63. An empty text gives 0.
    static int unpack(std::string_view text, std::vector<uint8_t>& bits);

    // Reading and writing single bits of a packed string (bit p = bit p % 8 of byte p / 8).
    // Reading beyond the buffer gives 0; writing beyond it grows the buffer.
    static bool bitAt(const std::vector<uint8_t>& bits, int64_t p);
    static void setBit(std::vector<uint8_t>& bits, int64_t p, bool value);
    static uint32_t readBits(const std::vector<uint8_t>& bits, int64_t p, int n);
    static void writeBits(std::vector<uint8_t>& bits, int64_t p, int n, uint32_t value);

private:
    void add(unsigned char c);

    uint8_t index_[128]; // character code to index, kNone when absent
    uint8_t char_[128]; // index to character code, kNone when none
    int size_ = 0;
};

} // namespace quarn
