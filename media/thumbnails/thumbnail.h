// Thumbnail: the small packed bitmap made from a picture for the thumbnail browser and
// stored in the volume. Three words: a packed header (width in bits 0-11, height in bits
// 12-23, depth in bits 24-29, bit 30 set when the thumbnail owns its bits, bit 31 kept
// untouched), the byte size of the bits (rows bottom-up, padded to 4 bytes; 15 bits count
// as 16) and the bits.
//
// Make and Scale fill a thumbnail from a decoded picture keeping its aspect ratio, centred
// on a cleared background: pictures at least twice the size go into 16-bit thumbnails by
// box averaging, everything else by nearest-pixel sampling. Pixel formats: 8 bits an index
// into the palette the caller passes; 16 bits 5-5-5; 24 and 32 bits blue, green, red.
// Thumbnails keep no transparency: the see-through parts of a picture (its alpha channel or
// transparent index) are laid on the thumbnail's backdrop colour, the one published for the
// thumbnail list's cells (publishThumbnailBackdrop, below) when the thumbnail was made, unless
// set.
//
// Owned bits are freed with the thumbnail; attached bits belong to the caller and must
// outlive their use here. One thread at a time.
#pragma once

#include <cstdint>
#include <string>

namespace quarn {

class DibImage;
class Palette;

// The colour the see-through parts of pictures are laid on when their thumbnails are made. A
// stored thumbnail keeps no transparency, so it is made against the colour the thumbnail list
// paints under a cell's picture, and shows as the picture itself would on that cell. The list's
// cell painter publishes that colour as it draws cells; a thumbnail made anywhere takes the
// colour last published (white before any). Colours are 0x00RRGGBB; any thread may publish or
// read.
inline constexpr std::uint32_t kDefaultThumbnailBackdrop = 0xFFFFFF;
void publishThumbnailBackdrop(std::uint32_t rgb);
std::uint32_t thumbnailBackdrop();

class Thumbnail {
public:
    static constexpr int kMaxSide = 4095;
    static constexpr std::uint32_t kOwnsBits = 1u << 30;
    static constexpr std::uint32_t kKeptBit = 1u << 31;

    Thumbnail();
    // Describes bits the thumbnail does not own.
    Thumbnail(std::uint8_t* bits, int width, int height, int depth);
    ~Thumbnail();
    Thumbnail(const Thumbnail&) = delete;
    Thumbnail& operator=(const Thumbnail&) = delete;

    void Attach(std::uint8_t* bits, int width, int height, int depth);
    // The colour (0x00RRGGBB) that see-through parts of pictures are laid on.
    void setBackdrop(std::uint32_t rgb) { backdrop_ = rgb & 0xFFFFFF; }
    std::uint32_t backdrop() const { return backdrop_; }
    // Sizes the thumbnail to the picture's proportions within width x height (32 when the
    // width is below 1; the width when the height is below 1) at the given depth (the
    // picture's when below 1) and allocates owned, zeroed bits. False when no bits could be had.
    bool Allocate(const DibImage& picture, int width, int height, int depth);
    // Owned, zeroed bits for a thumbnail of exactly that size and depth (a stored thumbnail read
    // back). False, without bits, when a side is outside 1..kMaxSide or the size passes the
    // picture limit.
    bool AllocateBits(int width, int height, int depth);
    void FreeBits();
    // Hands the bits to the caller, who then owns them if the thumbnail did.
    std::uint8_t* DetachBits();

    // Fills the thumbnail from the picture (box averaging into 16 bits for pictures at least
    // twice its size, nearest pixel otherwise). The palette serves 8-bit thumbnails only.
    void Make(const DibImage& picture, bool keepAspect, const Palette* palette);
    // The nearest-pixel reduction alone.
    void Scale(const DibImage& picture, bool keepAspect, const Palette* palette);
    // Writes the thumbnail as a BMP file (16, 24 or 32 bits). False when there is nothing to
    // write, the depth has no colour-table-free BMP form, or the file cannot be written.
    bool WriteBmp(const std::string& path) const;

    std::uint32_t header() const { return header_; }
    int width() const { return static_cast<int>(header_ & 0xFFF); }
    int height() const { return static_cast<int>((header_ >> 12) & 0xFFF); }
    int depth() const { return static_cast<int>((header_ >> 24) & 0x3F); }
    int bytesPerPixel() const { return static_cast<int>((header_ >> 27) & 7); }
    bool ownsBits() const { return (header_ & kOwnsBits) != 0; }
    std::uint32_t byteSize() const { return byteSize_; }
    std::uint8_t* bits() { return bits_; }
    const std::uint8_t* bits() const { return bits_; }
    int rowBytes() const;

    // Row bytes x height for a thumbnail of that size and depth.
    static std::uint32_t sizeFor(int width, int height, int depth);

private:
    struct Fit {
        int x0 = 0;
        int y0 = 0;
        int areaWidth = 0;
        int areaHeight = 0;
        int contentWidth = 0;
        int contentHeight = 0;
        bool drawable = false;
    };
    Fit fit(const DibImage& picture, bool keepAspect);
    void setHeader(int width, int height, int depth, bool owns);
    void boxReduce(const DibImage& picture, const Fit& f);
    void nearestReduce(const DibImage& picture, const Fit& f, const Palette* palette);

    std::uint32_t header_ = 0;
    std::uint32_t byteSize_ = 0;
    std::uint8_t* bits_ = nullptr;
    std::uint32_t backdrop_ = 0xFFFFFF;
};

} // namespace quarn
