// The Blowfish stream-cipher state of one direction of a connection: a key schedule and a 64-bit
// cipher-feedback register that runs on from call to call.
//
// The 17-byte base pattern of the key block and the 8-byte initial vector are process-wide
// settings (both ends of a connection must use the same values); their defaults are computed
// from each byte's position. Change them only before connections are keyed.
// A CipherState is owned by its stream; a plain value: no lock of its own.
#pragma once

#include "core/crypto/blowfish.h"

#include <cstdint>
#include <memory>

namespace quarn {

class CipherState {
public:
    enum Mode { kNone = 0, kEnciphering = 1, kDeciphering = 2 };
    static constexpr int kPatternBytes = 17;
    static constexpr int kVectorBytes = 8;
    static constexpr int kMaxKeyText = 16;

    CipherState();
    CipherState(const CipherState&) = delete;
    CipherState& operator=(const CipherState&) = delete;

    // Keys the state from a text (at most 16 characters count): the base pattern with the
    // text's bytes (and its end byte) merged in by bitwise OR; its first 16 bytes key Blowfish.
    // The register restarts.
    void setKey(const char* keyText);
    // Restarts the feedback register from the initial vector; the key stays.
    void restart();
    // Enciphers (encrypt true) or deciphers n bytes from in to out (which may be in). Switching
    // between the two directions restarts the register first.
    void crypt(const uint8_t* in, uint8_t* out, int64_t n, bool encrypt);

    // Deciphers n bytes as crypt(..., false) would, leaving the register where it is (for
    // looking at input that will be deciphered again when it is read).
    void decipherAhead(const uint8_t* in, uint8_t* out, int64_t n) const;

    int mode() const { return mode_; }

    // The process-wide settings. Defaults: the values computed from each byte's position.
    static void setBasePattern(const uint8_t pattern[kPatternBytes]);
    static void setInitialVector(const uint8_t vector[kVectorBytes]);
    static void basePattern(uint8_t out[kPatternBytes]);
    static void initialVector(uint8_t out[kVectorBytes]);
    static void resetPatternDefaults();

private:
    int mode_ = kNone;
    int direction_ = -1;
    std::unique_ptr<Blowfish> schedule_;
    uint8_t vector_[kVectorBytes] {};
    uint8_t feedback_[kVectorBytes] {};
    int position_ = 0;
};

} // namespace quarn
