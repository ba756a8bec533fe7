// DibImage: the one in-memory picture of the program, a device-independent bitmap held as a
// BMP file header, a BMP info header with a colour table of up to 256 entries, a Palette and
// one buffer of pixel rows (bottom row first, each row padded to 4 bytes; 15 bits per pixel
// count as 16). The BMP reader is the class's own; the other picture readers are subclasses
// that fill the same fields in their constructors. An animation is a DibImage holding further
// DibImage frames, each with its delay.
//
// Ownership: the picture owns its pixel buffer (unless a foreign one was attached with
// attachPixels, which must then outlive the picture or be replaced), its Palette, its frames,
// its DibTransparency and its DibImageEdits (which owns the colour-usage table and the saved
// copy).
// Threads: a picture is used by one thread at a time; pictures on different threads are
// independent.
#pragma once

#include "core/containers/ptr_array.h"
#include "media/readers/bitmap_headers.h"
#include "media/readers/dib_image_edits.h"
#include "media/readers/dib_transparency.h"
#include "media/readers/picture_failure.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace quarn {

class ColourAdjust;
class ColourTable;
class DataStream;
class Palette;

// How a picture stored in its file is turned and mirrored to stand upright, numbered as the
// orientation tag of camera pictures numbers it (1 to 8). The quarter turns and the transposes
// swap the picture's width and height.
enum class UprightTurn : int {
    kNone = 1, // stored upright
    kMirror = 2, // left and right swapped
    kHalfTurn = 3, // upside down
    kFlip = 4, // top and bottom swapped
    kTranspose = 5, // rows become columns: the stored top row is the upright left column
    kQuarterRight = 6, // turned a quarter clockwise: the stored top row is the upright right column
    kTransverse = 7, // the stored top row is the upright right column, read from the bottom
    kQuarterLeft = 8, // turned a quarter anticlockwise: the stored top row is the upright left column
};

// True for the turns that swap width and height.
constexpr bool swapsSides(UprightTurn turn)
{
    return static_cast<int>(turn) >= static_cast<int>(UprightTurn::kTranspose);
}

class DibImage {
public:
    // The empty, invalid picture: "BM", pixel offset 54, info size 40, 1 plane, aspect 1.0,
    // frame delay -1, no pixels.
    DibImage();
    // Reads a BMP picture from the stream (opened and closed here); valid tells the outcome,
    // failure() the reason when it failed. Bit-field pictures whose masks are not 5-5-5 or
    // 5-6-5 (16 bits) or blue-green-red bytes (32 bits) are taken apart by their masks into
    // 24-bit (from 16) or 32-bit blue, green, red (and alpha) pixels. The pixels are read from
    // the file header's pixel offset when it lies past the headers and colours; rows that the
    // data cannot hold make the picture invalid before any pixel buffer is allocated.
    // The stream is only used during the call.
    explicit DibImage(DataStream* stream);
    // A picture of the given size; pixels (stride x height bytes, may be null) and colours
    // (2^bits entries for up to 8 bits, may be null) are copied. A negative height makes a
    // top-down picture (orientation -1). Valid when the pixel buffer could be had.
    DibImage(const void* pixels, int width, int height, int bits, const RgbQuad* colours);
    DibImage(const DibImage&) = delete;
    DibImage& operator=(const DibImage&) = delete;

    // Virtual operations.
    virtual void dump() const; // both headers and the colour count to the trace
    virtual void clear(); // frees frames, owned pixels, palette, usage table, copies
    virtual ~DibImage();
    virtual bool read(DataStream* stream); // the BMP reader
    virtual int frameCount() const; // further frames + 1
    virtual int frameDelay() const; // milliseconds, -1 when none

    bool isValid() const { return valid_; }
    // Why the picture is not valid (kNone for a valid picture). Readers record it; an invalid
    // picture without a recorded reason reports kNone, and the callers that hand the reason on
    // (readPictureOfType) count it as unreadable.
    const PictureFailure& failure() const { return failure_; }
    // Readers record why they failed (and the reason is cleared when they succeed).
    void setFailure(const PictureFailure& failure) { failure_ = failure; }
    // A valid picture whose data ended or broke off before its last row: the rows past that
    // point are blank (the file is damaged, though part of its picture shows).
    bool cutShort() const { return cutShort_; }
    void setCutShort(bool cutShort) { cutShort_ = cutShort; }
    int width() const { return info_.width; }
    int height() const { return info_.height; }
    int bitCount() const { return info_.bitCount; }
    std::uint32_t compression() const { return info_.compression; }
    const BitmapFileHeader& fileHeader() const { return fileHeader_; }
    const BitmapInfoHeader& infoHeader() const { return info_; }
    // 1 for bottom-up rows, -1 for top-down rows (a BMP with a negative height).
    int orientation() const { return orientation_; }
    // True for 16-bit bit-field pictures whose green mask is 0x7E0 (5-6-5 pixels).
    bool is565() const { return is565_; }
    bool ownsPixels() const { return ownsPixels_; }
    std::uint8_t* pixels() { return pixels_; }
    const std::uint8_t* pixels() const { return pixels_; }
    // Row stride in bytes; 0 when the width is below 1.
    int stride() const;
    // Start of row r (0 = first row in memory), or none outside 0 .. height - 1.
    std::uint8_t* rowPointer(int row);
    const std::uint8_t* rowPointer(int row) const;
    // The 256-entry colour table (for bit-field pictures its first three words are masks).
    RgbQuad* colours() { return colours_; }
    const RgbQuad* colours() const { return colours_; }
    int colourCount() const { return colourCount_; }
    Palette* palette() { return palette_.get(); }
    const Palette* palette() const { return palette_.get(); }
    // What of the picture is see-through (an alpha channel or a transparent index).
    DibTransparency& transparency() { return transparency_; }
    const DibTransparency& transparency() const { return transparency_; }
    // Width over height.
    double aspect() const { return aspect_; }
    // The JPEG scale denominator the picture was decoded at (1 = full size).
    int reduction() const { return reduction_; }
    // The picture's own size, as its file holds it (turned as the pixels were): for a picture
    // decoded reduced, the reduced sides times the reduction may pass it by up to one step.
    int fullWidth() const { return fullWidth_ > 0 ? fullWidth_ : width() * std::max(reduction_, 1); }
    int fullHeight() const { return fullHeight_ > 0 ? fullHeight_ : height() * std::max(reduction_, 1); }
    int animAction() const { return animAction_; }

    // Frame n of the animation: 0 is the picture itself; none out of range.
    DibImage* frame(int n);
    const DibImage* frame(int n) const;
    // Appends a frame; the picture takes ownership.
    void addFrame(DibImage* frame);
    void setFrameDelay(int milliseconds) { frameDelay_ = milliseconds; }
    void setAnimAction(int action) { animAction_ = action; }

    // New size and depth (values below 1 keep the current ones); a new buffer when the old
    // one is too small or foreign; copies pixels in when given. True when a buffer exists.
    bool resize(const void* pixels, int width, int height, int bits);
    // Shows a foreign buffer without owning it. True when the buffer is not null.
    bool attachPixels(std::uint8_t* buffer, int width, int height, int bits);
    // Copies an info header and its colour entries (or masks for bit-field pictures).
    void setHeader(const BitmapInfoHeader& header, const RgbQuad* colours);
    // Clears the picture and makes an empty one of the given size with a copy of up to 256
    // colour entries and a Palette over them; valid when width and height are at least 1 and
    // the pixel buffer could be had.
    void create(int width, int height, int bits, const RgbQuad* colours, int count);
    // What is done to the pixels and colours once read: the saved copy, turning upright, colour
    // adjustment and colour reduction.
    DibImageEdits& edits() { return edits_; }

protected:
    void setValid(bool valid) { valid_ = valid; }
    void setReduction(int denominator) { reduction_ = denominator; }
    // The size the file holds, for a picture decoded at a reduced scale.
    void setFullSize(int width, int height)
    {
        fullWidth_ = width;
        fullHeight_ = height;
    }
    // Fills both headers for a bottom-up picture of that size and depth (no colours, pixel
    // offset 54) and allocates zeroed pixels. False, without pixels, when the size is zero or
    // negative or the buffer would pass kMaxPixelBytes (failure: kTooLarge, with the size).
    bool setupPixels(int width, int height, int bits);
    // Copies count colour entries (at most 256), stores the count as colours used and makes
    // a Palette over them.
    void setColourTable(const RgbQuad* colours, int count, bool keepSystemColours);
    // The common frame of the decoder-based readers: takes over a decoded bottom-up buffer of
    // the given size and depth with its colour table and fills the headers. Valid only when
    // the buffer is there and the size is sound.
    bool adoptDecoded(
        PixelBuffer pixels, int width, int height, int bits, const RgbQuad* colours, int colourCount);
    // adoptDecoded over what a decoder made (isValid, failure, GetColours, takePixels, width,
    // height), at the given depth. False, leaving the picture invalid with the decoder's reason,
    // when the decoder failed.
    template <class Decoder> bool adoptDecoder(Decoder& decoder, int bits)
    {
        if (!decoder.isValid()) {
            failure_ = decoder.failure();
            if (!failure_.failed())
                failure_ = PictureFailure::Of(PictureError::kUnreadable);
            return false;
        }
        RgbQuad colours[256] = {};
        const int count = decoder.GetColours(colours);
        return adoptDecoded(decoder.takePixels(), decoder.width(), decoder.height(), bits, colours, count);
    }

private:
    friend class DibImageEdits;

    // Takes the pixels of a bit-field picture apart by its masks when they are not a form a
    // picture in memory has (see the stream constructor). False when no buffer could be had.
    bool unpackBitFields(const std::uint32_t* masks);
    void freePixels();
    void updateSizes();

    bool valid_ = false;
    PictureFailure failure_;
    bool cutShort_ = false;
    bool ownsPixels_ = true;
    int orientation_ = 1;
    bool is565_ = false;
    BitmapFileHeader fileHeader_;
    BitmapInfoHeader info_;
    RgbQuad colours_[256] = {};
    int colourCount_ = 0;
    std::uint8_t* pixels_ = nullptr;
    std::unique_ptr<Palette> palette_;
    double aspect_ = 1.0;
    PtrArray<DibImage> frames_ { 5 };
    int frameDelay_ = -1;
    int animAction_ = 0;
    int reduction_ = 1;
    int fullWidth_ = 0; // 0: not told (the pixels' size times the reduction)
    int fullHeight_ = 0;
    DibTransparency transparency_ { info_ };
    DibImageEdits edits_ { *this };
};

// Red, green and blue (8 bits each) of pixel x of one of the picture's rows, for 1, 4, 8, 15,
// 16 (5-5-5 or 5-6-5), 24 and 32 bits per pixel; black for other depths. Indexed pixels take the
// colour table's entry, or, when fromPalette is set and an 8-bit picture has a palette, the
// palette's. The row must hold x + 1 pixels.
void pixelRgb(const DibImage& picture, const std::uint8_t* row, int x, std::uint8_t* rgb, bool fromPalette);

} // namespace quarn
