// TiffImage: a picture read from a TIFF stream through libtiff, opened on the program's
// stream with the stream callbacks. Three ways of reading are tried, cheapest first: whole
// strips, single scan lines, and last the library's own conversion to RGBA, which covers
// every photometric interpretation, tiling, sample size and layout the first two do not.
//
// The library's warnings and errors go to the trace only, as "TIFF WARNING: %s\n" and
// "TIFF ERROR: %s\n". Strips or bands that cannot be read stay black (those whose data
// would lie past the end of the file are not tried), but a picture none of whose rows can be
// read is invalid (kUnreadable), never a black picture; its pixels are set up only once a row
// has been read, so a claim the file cannot back costs no picture memory. Tiled files are
// read from memory, as the library reads the files it maps. The library converts to RGBA one
// strip or tile band at a time (not tried when a strip or tile is larger than the library may
// hold). The thread's DecodeBudget is checked between strips, scan lines and bands; a decode
// it stops is no picture (kStopped).
// The stream is used only during construction. One thread at a time.
#pragma once

#include "media/readers/dib_image.h"

#include <cstdint>

namespace quarn {

class DataStream;

class TiffImage : public DibImage {
public:
    explicit TiffImage(DataStream* stream);
    ~TiffImage() override;

    // The method that filled the pixels: 0 none, 1 strips, 2 scan lines, 3 RGBA.
    int method() const { return method_; }

private:
    void readPicture();
    // Each method takes the picture's pixels (of pixelDepth bits) only once it has read a row:
    // a file claiming a huge picture with no readable data behind it never sets them up.
    bool readStrips(int pixelDepth);
    bool readScanLines(int pixelDepth);
    bool readRgba();
    // True when pixels of this depth would not exceed what a picture may have; else the
    // picture's failure says it is too large.
    bool pixelsFit(int depth);
    // The picture's pixels at this depth, set up (with the colour table of colourDepth bits,
    // when above 0) on the first call; nullptr when they cannot be had.
    std::uint8_t* canvas(int depth, int colourDepth);
    void makeColourTable(int depth);
    // The size of the file, which no strip or tile can lie past.
    std::uint64_t dataSize() const;
    // True when a strip or tile that the library's conversion needs for these rows lies past
    // the end of the file (so the conversion of the band would fail).
    bool bandPastTheData(std::int64_t top, std::int64_t rows);
    // True once the thread's DecodeBudget says stop (and from then on).
    bool stopped();

    DataStream* stream_;
    void* tiff_ = nullptr;
    int method_ = 0;
    // Tag values; 0 when the file lacks them.
    std::uint32_t width_ = 0;
    std::uint32_t length_ = 0;
    std::uint16_t bitsPerSample_ = 0;
    std::uint32_t rowsPerStrip_ = 0;
    std::uint16_t photometric_ = 0;
    std::uint32_t tileWidth_ = 0;
    std::uint32_t tileLength_ = 0;
    std::uint16_t planarConfig_ = 0;
    std::uint16_t compression_ = 0;
    std::uint16_t samplesPerPixel_ = 0;
    int bytesPerPixel_ = 0;
    bool stopped_ = false;
};

} // namespace quarn
