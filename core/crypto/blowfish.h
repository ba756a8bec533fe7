// The Blowfish block cipher (64-bit blocks, 16 rounds, keys of 1 to 72 bytes) and the two ways
// the program enciphers bytes with it:
//  - cryptStreamAt: a keystream that depends only on each byte's position, so that any byte
//    range of a page, stored file or thumbnail can be read or rewritten on its own;
//  - Blowfish::Cfb64Crypt: 64-bit cipher feedback for byte streams such as connections.
//
// A cipher is handed around as `const Blowfish*`; nullptr everywhere means "no enciphering".
// A keyed context is only read while enciphering, so any number of threads may share one.
#pragma once

#include <cstdint>

namespace quarn {

class Blowfish {
public:
    static constexpr int kSubkeys = 18;
    static constexpr int kSboxes = 4;
    static constexpr int kSboxWords = 256;
    // The standard initial subkeys and S-boxes (the hexadecimal digits of pi), in context order.
    static constexpr int kInitialWords = kSubkeys + kSboxes * kSboxWords; // 1042
    static constexpr int kMaxKeyBytes = 72;

    // A fresh context holds the standard initial table (it enciphers as Blowfish keyed with
    // nothing). Call SetKey before use.
    Blowfish();

    // The key schedule: restarts from the initial table, folds in the key bytes (only the first
    // 72 count; the bytes are cycled to fill all 18 subkeys) and runs the 521 encipherings.
    // A length below 1 or a null key folds in nothing. Not thread-safe against readers.
    void SetKey(int length, const uint8_t* key);

    // Enciphers one block in place. block[0] is the left half, block[1] the right half, each
    // taken as a 32-bit number (a caller holding big-endian bytes converts them first).
    void EncryptBlock(uint32_t block[2]) const;
    // The inverse of EncryptBlock.
    void DecryptBlock(uint32_t block[2]) const;

    // 64-bit cipher feedback over `length` bytes of `in` into `out` (which may be `in`).
    // `feedback` (8 bytes) and `*offset` (0 to 7) carry the stream's state from call to call,
    // so a stream may be processed in pieces of any size. encrypt nonzero enciphers, 0
    // deciphers. Nothing happens when a pointer is null or length is below 1. The feedback
    // block and offset belong to one stream and must not be shared between threads.
    static void Cfb64Crypt(const uint8_t* in, uint8_t* out, int64_t length, const Blowfish* context,
        uint8_t feedback[8], int* offset, int encrypt);

private:
    uint32_t F(uint32_t x) const
    {
        return ((s_[0][x >> 24] + s_[1][(x >> 16) & 0xFF]) ^ s_[2][(x >> 8) & 0xFF]) + s_[3][x & 0xFF];
    }

    // Layout of a context: the 18 subkeys followed by the four S-boxes.
    uint32_t p_[kSubkeys];
    uint32_t s_[kSboxes][kSboxWords];
};

static_assert(sizeof(Blowfish) == 4168, "a Blowfish context is 18 + 1024 32-bit words");

// The position-dependent keystream: enciphers or deciphers (the same operation) n bytes of `in`
// into `out` (which may be `in`), where in[0] sits at byte `position` of its item (its file offset
// for volume pages and data blocks, its offset within the item for thumbnails and secured file
// contents). Every aligned 8-byte group of positions has its own counter block, so enciphering
// a range piecewise gives the same bytes as enciphering it whole. Nothing happens when a
// pointer is null or n is below 1. Any thread may call with a shared context.
void cryptStreamAt(const uint8_t* in, uint8_t* out, int64_t n, const Blowfish* context, uint32_t position);

} // namespace quarn
