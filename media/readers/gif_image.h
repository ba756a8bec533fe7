// GifImage: a picture read from a GIF87a or GIF89a stream by our own decoder (GifDecoder).
// When the thread's decode quality (DecodeHints) is below 0 or above 1 every image of the
// file becomes one frame of an animation with its delay; for thumbnails (quality 0 or 1) only
// the first image is decoded.
//
// Bad data never crashes the decoder: a broken block ends the read, frames already decoded
// stay, and bad LZW data ends the current image with the pixels painted so far. The picture
// is valid as soon as its first canvas exists. The thread's DecodeBudget is checked per row
// and per image; a decode it stops leaves the picture invalid (kStopped).
// The canvas is the logical screen. A screen wider or taller than images can reach (8192: an
// image lies at most 4096 pixels from the corner and is at most 4096 wide and tall) is cut, in
// that direction, to the furthest edge of the file's images, learnt by walking them once
// without painting before the first canvas is made.
// A frame drawn while a transparent index is in effect names it (DibImage::transparentIndex):
// its pixels of that index, where the canvas shows through, are see-through.
// The stream is used only during construction. One thread at a time.
#pragma once

#include "media/readers/buffered_byte_reader.h"
#include "media/readers/dib_image.h"

#include <cstdint>
#include <memory>

namespace quarn {

class DataStream;

class GifImage : public DibImage {
public:
    explicit GifImage(DataStream* stream);
    ~GifImage() override;

    // The last delay in effect when decoding ended, in milliseconds (-10 when none).
    int delayMilliseconds() const { return delayMilliseconds_; }

private:
    int delayMilliseconds_ = -10;
};

class GifDecoder {
public:
    // Frames of all images together may hold at most this many pixel bytes (as one picture
    // may: 1 GiB); an animation that would pass it ends with the frames read so far.
    static constexpr std::int64_t kMaxAnimationBytes = kMaxPixelBytes;
    // A later frame starts as a copy of the canvas, so a few bytes of file can claim a whole
    // canvas each (82 frames of 2570 x 5140 in 3.9 KB: 1 GiB and seconds of copying). Past
    // kAnimationBytesFloor, the frames may hold at most kAnimationBytesPerFileByte bytes for
    // each byte of the file from its GIF header on (more than an LZW code of 12 bits can
    // stand for), and the animation ends with the frames read so far.
    static constexpr std::int64_t kAnimationBytesFloor = std::int64_t { 128 } << 20;
    static constexpr std::int64_t kAnimationBytesPerFileByte = 4096;

    explicit GifDecoder(DataStream* stream);
    ~GifDecoder();
    GifDecoder(const GifDecoder&) = delete;
    GifDecoder& operator=(const GifDecoder&) = delete;

    // Reads the file into picture (and, with allFrames, further frames appended to it):
    // opens the stream, finds the GIF header, decodes, closes the stream. Answers 1.
    int Fill(DibImage* picture, bool allFrames);
    // The delay in effect (hundredths of a second), -1 when no control block set one.
    int delay() const { return delay_; }
    int imageCount() const { return imageCount_; }
    // True when the thread's DecodeBudget stopped the read.
    bool stopped() const { return stopped_; }

private:
    bool readFile();
    // True when the logical screen is wider or taller than images can reach.
    bool screenBeyondReach() const;
    // Learns how far the file's images reach (reachWidth_, reachHeight_) by walking them once
    // without painting; false when the stream could not go back to go on with the read.
    bool measureReach();
    bool readExtension();
    bool readImage();
    bool prepareCanvas(DibImage* frame, int width, int height, const std::uint8_t (*table)[256], int count);
    bool decodePixels(DibImage* frame, int left, int top, int width, int height, bool interlaced, bool store);

    int getDataBlock(std::uint8_t* buffer);
    void skipDataBlocks();
    int getCode(int size);
    bool lzwInit(int minimumCodeSize);
    int lzwRead();
    void lzwReset();

    DataStream* stream_;
    BufferedByteReader reader_;
    DibImage* first_ = nullptr;
    DibImage* current_ = nullptr;
    DibImage* previous_ = nullptr;
    bool allFrames_ = false;
    bool stopped_ = false;
    // Where the GIF header starts in the stream (-1 when unknown).
    std::int64_t start_ = -1;
    // A decoder that walks the images only to learn how far they reach, painting nothing.
    bool measuring_ = false;
    // The furthest right and bottom edge of the file's images, from measureReach (0 before).
    int reachWidth_ = 0;
    int reachHeight_ = 0;
    int imageCount_ = 0;
    std::int64_t frameBytes_ = 0;
    // The most pixel bytes the frames after the first may bring the animation to.
    std::int64_t animationLimit_ = kMaxAnimationBytes;

    // Logical screen.
    int screenWidth_ = 0;
    int screenHeight_ = 0;
    int globalCount_ = 0;
    int colourResolution_ = 0;
    int background_ = 0;
    int aspectByte_ = 0;
    std::uint8_t global_[3][256] = {};

    // Graphic control, inherited by images without their own control block.
    int transparent_ = -1;
    int delay_ = -1;
    int userInput_ = -1;
    int disposal_ = -1;

    // Bit reader: the last two bytes of the previous data block, then the current block.
    std::uint8_t bits_[2 + 255 + 3] = {};
    int curBit_ = 0;
    int lastBit_ = 0;
    int lastByte_ = 2;
    bool done_ = false;
    bool zeroDataBlock_ = false;

    // LZW state.
    int minimumCodeSize_ = 0;
    int codeSize_ = 0;
    int clearCode_ = 0;
    int endCode_ = 0;
    int nextCode_ = 0;
    int codeLimit_ = 0;
    int firstCode_ = 0;
    int oldCode_ = 0;
    bool fresh_ = false;
    std::unique_ptr<std::uint16_t[]> prefix_;
    std::unique_ptr<std::uint8_t[]> suffix_;
    std::unique_ptr<std::uint8_t[]> stack_;
    int stackSize_ = 0;
};

} // namespace quarn
