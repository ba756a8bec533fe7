// The check record in front of an enciphered file's contents: 8 bytes, two 32-bit words stored
// least significant byte first:
//   word 0  a random word (its low 3 bits keep their previous value)
//   word 1  low 24 bits: the byte sum of the plain data it covers (at most the first 1024
//           bytes of the file); high 8 bits keep their previous value (0 in a new record)
// Reading an enciphered file deciphers its first bytes and compares their byte sum with the
// record, which tells a wrong key from the right one before anything is written.
//
// A CryptHeader is a plain value: no lock of its own (init() shares nothing with other headers).
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarn {

class CryptHeader {
public:
    static constexpr size_t kSize = 8;
    // How many plain bytes at the start of a file the record covers.
    static constexpr size_t kCoveredBytes = 1024;
    static constexpr uint32_t kChecksumMask = 0xFFFFFF;

    CryptHeader() = default;

    // A new random word and the checksum of the n data bytes. Always true.
    bool init(const uint8_t* data, int64_t n);
    // True when the stored 24-bit checksum equals that of the n data bytes.
    bool matches(const uint8_t* data, int64_t n) const;
    // The sum of the bytes as unsigned values; 0 for n below 1 or no data.
    static uint32_t checksum(const uint8_t* data, int64_t n);

    // The 8 stored bytes, and taking them back.
    void toBytes(uint8_t out[kSize]) const;
    void fromBytes(const uint8_t in[kSize]);
    // The 8 bytes at offset 0 of an open file; the file's own offset is left where it was.
    // False on a read or write error and on a file shorter than 8 bytes.
    bool readFrom(int fd);
    bool writeTo(int fd) const;

    uint32_t randomWord() const { return random_; }
    uint32_t checkWord() const { return check_; }

private:
    uint32_t random_ = 0;
    uint32_t check_ = 0;
};

static_assert(sizeof(CryptHeader) == CryptHeader::kSize, "the check record is 8 bytes");

} // namespace quarn
