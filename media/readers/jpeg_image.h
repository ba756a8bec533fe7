// JpegImage: a picture read from or written to a JPEG stream through libjpeg (the 6b
// interface of libjpeg-turbo). Reading is steered by the thread's DecodeHints: the quality
// picks the DCT method, upsampling, smoothing and dithering, and a pushed target size lets
// the library decode at 1/2, 1/4 or 1/8 size so thumbnails are cheap. A progressive picture
// decoded at 1/8 for a thumbnail (quality 0 or 1) is put out from its first scans, as soon as
// every component's DC coefficients are in (to within their lowest bit); the rest of the file
// is not decoded. When its first scan carries every DC (as encoders write them), it is put out
// row by row as that scan is read, holding a few rows of coefficients rather than all of them.
// Writing serves screen captures, with the user's quality setting.
//
// The library's messages go to the trace as "JPEG6b: %s\n". A library error ends the
// operation: a decode that fails leaves the picture invalid; the object stays destructible.
// The thread's DecodeBudget is checked while the library reads the scans and per output row;
// a decode it stops is no picture (kStopped).
// Data that ends early is finished with a synthetic end marker; such a picture stays valid,
// with the rows decoded before the end (a picture of one scan: the rows after it stay blank).
// A sequential picture in several scans with Huffman codes whose data is too short to reach
// its last rows of blocks (two bits a block at least) is decoded only down to one row of
// blocks past that reach; the rows below stay blank.
// A picture whose Exif block has an orientation tag (1 to 8) comes out turned and mirrored to
// stand upright, its width and height those of the upright picture; the target size of a
// reduced decode is taken as the upright picture's.
// Streams are used only during the call that gets them. One thread at a time.
#pragma once

#include "media/readers/dib_image.h"

#include <memory>
#include <string>
#include <vector>

namespace quarn {

class DataStream;

class JpegImage : public DibImage {
public:
    // An empty picture, used to encode other pictures.
    JpegImage();
    // Reads a picture at the given output depth (8, 16, 24 or 32 bits; others read as 24, or
    // 8 at or below 8). When comment is given it receives the printable text of the file's
    // comment and application markers, one line per marker ("" when there is none).
    JpegImage(DataStream* stream, int depth, std::string* comment);
    ~JpegImage() override;

    // Encoder quality 1 to 100; 0 or less keeps the library's default.
    void SetQuality(int quality);
    int quality() const { return quality_; }
    // Encodes the picture (this one when none is given) to the stream, opened with "wb" and
    // closed. True when the whole picture was written.
    bool Save(DataStream* stream, const DibImage* picture = nullptr);

    // Pictures with more scans than this (progressive files built to stall a decoder) are
    // refused.
    static constexpr int kMaxScans = 500;
    // Working memory the library may take for one picture: an eighth of the machine's memory,
    // at least 512 MiB and at most 4 GiB. A progressive picture keeps all its coefficients
    // while it is read, two bytes per sample whatever the reduction: 600,000,000 bytes for
    // 100 megapixels at full chroma, which machines of 8 GB and more allow.
    static long LibraryMemoryLimit();
    static constexpr long kMinLibraryMemory = 512L * 1024 * 1024;
    static constexpr long kMaxLibraryMemory = 4096L * 1024 * 1024;

private:
    struct State;
    bool decode(int depth, bool wantComment);
    void finishDecode(std::string* comment);
    bool encode(const DibImage& picture);
    void releaseLibrary();

    std::unique_ptr<State> state_;
    DataStream* stream_ = nullptr;
    // What the file's orientation tag asks for, read with the header.
    UprightTurn turn_ = UprightTurn::kNone;
    int quality_ = -1;
    int outputWidth_ = 0;
    int outputHeight_ = 0;
    int scanLine_ = 0;
    std::vector<std::uint8_t> rowBuffer_;
};

} // namespace quarn
