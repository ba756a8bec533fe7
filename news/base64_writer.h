// Decoding of base64 text lines into a stream. A quad left unfinished at a line's end is
// carried into the next line; a "=" ends the data of its line.
//
// A Base64Writer belongs to one MIME part being written: no lock of its own, used by one thread at
// a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace quarn {

class Base64Writer {
public:
    // output may be null when only decode() is used.
    explicit Base64Writer(std::FILE* output = nullptr)
        : output_(output)
    { }

    // Decodes one line and writes its bytes with one write call; false when the write failed.
    bool writeLine(const char* line, size_t length);
    // Decodes text into out (room for length / 4 * 3 + 3 bytes), carrying the quad across
    // calls; characters outside the alphabet are skipped, "=" ends the data of this call.
    // Returns the bytes written.
    size_t decode(const char* text, size_t length, uint8_t* out);
    // Forgets an unfinished quad.
    void reset() { fill_ = 0; }
    int pending() const { return fill_; }

private:
    std::FILE* output_;
    uint8_t quad_[4] = { 0, 0, 0, 0 };
    int fill_ = 0;
};

} // namespace quarn
