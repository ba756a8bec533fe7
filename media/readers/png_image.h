// PngImage: a picture read from a PNG stream through libpng. PngDecoder reads through the
// stream callbacks and chooses the library's transformations so that the result is a bitmap
// of 1, 4, 8, 24 or 32 bits per pixel: 16-bit samples are cut to 8, 2-bit pixels unpacked
// to bytes, colour in blue-green-red order, alpha composited against the file's background
// colour when it names one; gamma is corrected for a screen gamma of 2.3. Without a background
// colour, a picture with alpha (or with transparent palette entries or a transparent colour,
// which become alpha) comes out at 32 bits with its alpha in the fourth byte (hasAlpha), for
// whoever shows it to lay it on what is behind.
// Library warnings go to the trace as "PNG WARN: %s\n"; a library error ends the decode
// (before the pixels or in the first row: invalid picture, and the picture's memory is taken
// only once its first row is read; after it: the rows not reached stay black). The
// thread's DecodeBudget is checked per row; a decode it stops is no picture (kStopped).
// The stream is used only during construction. One thread at a time.
#pragma once

#include "media/readers/dib_image.h"

#include <cstdint>
#include <memory>
#include <string>

namespace quarn {

class DataStream;

class PngDecoder {
public:
    explicit PngDecoder(DataStream* stream); // decodes at once
    ~PngDecoder(); // frees the library state, closes the stream
    PngDecoder(const PngDecoder&) = delete;
    PngDecoder& operator=(const PngDecoder&) = delete;

    bool isValid() const { return valid_; }
    int width() const { return static_cast<int>(width_); }
    int height() const { return static_cast<int>(height_); }
    int bitsPerPixel() const { return bitsPerPixel_; }
    // True when the 32-bit pixels carry the picture's alpha in their fourth byte.
    bool hasAlpha() const { return hasAlpha_; }
    PixelBuffer takePixels() { return std::move(pixels_); }
    // Why the decode failed (kNone when it did not, or for plain bad data).
    const PictureFailure& failure() const { return failure_; }
    // Fills up to 256 colour entries and answers the colour count (0 above 8 bits per pixel).
    int GetColours(RgbQuad* table) const;
    // The library's error text when a decode failed.
    const std::string& error() const { return error_; }

private:
    void decode();
    void chooseTransformations();
    void readPixels();

    friend struct PngCallbacks;

    DataStream* stream_;
    bool valid_ = false;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    int bitsPerPixel_ = 0;
    int colourBits_ = 0;
    int bitDepth_ = 0;
    int channels_ = 0;
    int colourType_ = 0;
    bool hasAlpha_ = false;
    PixelBuffer pixels_;
    PixelBuffer firstRow_; // the first row, read before pixels_ is allocated
    int passes_ = 1;
    PictureFailure failure_;
    void* png_ = nullptr;
    void* info_ = nullptr;
    std::string error_;
};

class PngImage : public DibImage {
public:
    explicit PngImage(DataStream* stream);
    ~PngImage() override;
};

} // namespace quarn
