// TgaImage: a picture read from a Truevision TGA stream. TgaDecoder checks the 18-byte
// header, reads the colour map and the pixel rows (plain or run-length coded) and produces a
// bottom-up bitmap of 1, 8, 16 (5-5-5), 24 or 32 bits per pixel; 32-bit pixels keep their alpha
// (unless every pixel's is 0, which writers leave for no alpha). A run-length packet that
// passes the end of a row carries on into the next row. The thread's DecodeBudget is checked
// per row.
// The stream is used only during construction. One thread at a time.
#pragma once

#include "media/readers/dib_image.h"

#include <cstdint>
#include <memory>

namespace quarn {

class DataStream;

class TgaDecoder {
public:
    static constexpr int kMaxSide = 4096;

    explicit TgaDecoder(DataStream* stream); // decodes at once
    TgaDecoder(const TgaDecoder&) = delete;
    TgaDecoder& operator=(const TgaDecoder&) = delete;

    bool isValid() const { return valid_; }
    int width() const { return valid_ ? width_ : 0; }
    int height() const { return valid_ ? height_ : 0; }
    // Bits per pixel of the bitmap; 15-bit files are reported as 16.
    int depth() const { return valid_ ? (depth_ == 15 ? 16 : depth_) : 0; }
    // True for 32-bit pixels: their fourth byte is alpha (writers do not all count its bits in
    // the header's descriptor).
    bool hasAlpha() const { return valid_ && depth_ == 32; }
    PixelBuffer takePixels() { return valid_ ? std::move(pixels_) : nullptr; }
    // Why the decode failed (kNone when it did not, or for a plain bad header).
    const PictureFailure& failure() const { return failure_; }
    // For depths below 9 fills 2^depth entries from the colour map and answers the count.
    int GetColours(RgbQuad* table) const;

private:
    bool decode(DataStream* stream);

    bool valid_ = false;
    int idLength_ = 0;
    int mapType_ = 0;
    int imageType_ = 0;
    int mapFirst_ = 0;
    int mapLength_ = 0;
    int mapEntryBits_ = 0;
    int width_ = 0;
    int height_ = 0;
    int depth_ = 0;
    int descriptor_ = 0;
    PixelBuffer pixels_;
    PictureFailure failure_;
    std::uint8_t map_[256][3] = {};
};

class TgaImage : public DibImage {
public:
    explicit TgaImage(DataStream* stream);
    ~TgaImage() override;
};

} // namespace quarn
