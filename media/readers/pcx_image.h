// PcxImage: a picture read from a PCX stream. PcxDecoder checks the 128-byte header (the bytes
// per line of each plane must hold the row's pixels), takes the palette from the header, a
// fixed table or the end of the file, and expands the run-length coded scan lines into a
// bottom-up bitmap of 1, 4, 8 or 24 bits per pixel. Runs carry on from one scan line into the
// next. Decoding stops at the end of the data: the lines decoded stay, the rest is blank; a
// header without pixel data is not a picture. The thread's DecodeBudget is checked per line.
// The stream is used only during construction. One thread at a time.
#pragma once

#include "media/readers/dib_image.h"

#include <cstdint>
#include <memory>

namespace quarn {

class DataStream;

class PcxDecoder {
public:
    explicit PcxDecoder(DataStream* stream); // decodes at once
    PcxDecoder(const PcxDecoder&) = delete;
    PcxDecoder& operator=(const PcxDecoder&) = delete;

    bool isValid() const { return valid_; }
    int width() const;
    int height() const;
    int depth() const;
    // The pixel buffer, handed over to the caller; none when invalid.
    PixelBuffer takePixels() { return valid_ ? std::move(pixels_) : nullptr; }
    // Why the decode failed (kNone when it did not, or for a plain bad header).
    const PictureFailure& failure() const { return failure_; }
    // For depths below 9 fills 2^depth entries from the palette and answers the count; else 0.
    int GetColours(RgbQuad* table) const;

private:
    bool decode(DataStream* stream);

    bool valid_ = false;
    std::uint8_t header_[128] = {};
    std::uint8_t palette_[256][3] = {};
    PixelBuffer pixels_;
    PictureFailure failure_;
};

class PcxImage : public DibImage {
public:
    explicit PcxImage(DataStream* stream);
    ~PcxImage() override;
};

} // namespace quarn
