// Windows bitmap (BMP) headers and the pixel-buffer rules every picture in memory follows:
// rows bottom-up, each row padded to a multiple of 4 bytes, and no pixel buffer larger than
// kMaxPixelBytes. Buffer sizes are always computed in 64 bits before anything is allocated,
// so a hostile width or height can never overflow into a small allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace quarn {

// The largest pixel buffer a picture may have, in bytes: 1 GiB, so that every photograph of
// today's cameras opens (100 megapixels at 32 bits need 400,000,000 bytes; 16384 x 16384 at
// 32 bits is the largest square) while a header claiming an absurd size is refused before
// anything is allocated.
constexpr std::int64_t kMaxPixelBytes = std::int64_t { 1 } << 30;

// "BM" read as a little-endian 16-bit word.
constexpr std::uint16_t kBitmapType = 19778;

// One colour-table entry as bitmaps store it.
struct RgbQuad {
    std::uint8_t blue = 0;
    std::uint8_t green = 0;
    std::uint8_t red = 0;
    std::uint8_t reserved = 0;
};
static_assert(sizeof(RgbQuad) == 4, "a colour-table entry is 4 bytes");

// The 14-byte file header of a BMP file. Encoded and decoded field by field, little-endian.
struct BitmapFileHeader {
    static constexpr std::size_t kSize = 2 + 4 + 2 + 2 + 4;
    std::uint16_t type = kBitmapType;
    std::uint32_t size = 0;
    std::uint16_t reserved1 = 0;
    std::uint16_t reserved2 = 0;
    std::uint32_t offBits = 54;

    void decode(const std::uint8_t* bytes);
    void encode(std::uint8_t* bytes) const;
};
static_assert(BitmapFileHeader::kSize == 14, "the BMP file header is 14 bytes");

// The 40-byte information header of a BMP file.
struct BitmapInfoHeader {
    static constexpr std::size_t kSize = 4 + 4 + 4 + 2 + 2 + 4 + 4 + 4 + 4 + 4 + 4;
    std::uint32_t size = 40;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t planes = 1;
    std::uint16_t bitCount = 0;
    std::uint32_t compression = 0;
    std::uint32_t sizeImage = 0;
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    std::uint32_t clrUsed = 0;
    std::uint32_t clrImportant = 0;

    void decode(const std::uint8_t* bytes);
    void encode(std::uint8_t* bytes) const;
};
static_assert(BitmapInfoHeader::kSize == 40, "the BMP info header is 40 bytes");

// Compression codes of the info header that pictures in memory use.
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitFields = 3;
// Bit fields with a fourth (alpha) mask after the three colour masks.
constexpr std::uint32_t kBiAlphaBitFields = 6;

// Bytes of one padded row: ((width x bits) + 31) / 32 x 4, 15 bits counted as 16.
// 0 when width or bits is below 1.
std::int64_t dibRowBytes(std::int64_t width, int bits);
// Row bytes x height; 0 when either is below 1. Both functions answer INT64_MAX (always too
// large) when the result would not fit in 63 bits: the product is checked before it is made.
std::int64_t dibImageBytes(std::int64_t width, std::int64_t height, int bits);

// Pixel buffers come from calloc: the pages of a large buffer are zero without being touched,
// so a picture whose header claims more rows than its data holds costs only the rows read.
// A buffer let go goes through releasePixels: a large one may be kept for the next picture.
void releasePixels(std::uint8_t* pixels) noexcept;
struct PixelBufferFree {
    void operator()(std::uint8_t* pixels) const noexcept { releasePixels(pixels); }
};
using PixelBuffer = std::unique_ptr<std::uint8_t[], PixelBufferFree>;

// A zero-filled pixel buffer of size bytes, or none when size is negative, above
// kMaxPixelBytes, or the memory cannot be had. Zero-filled so that rows a decoder never
// reaches are black, never leftovers of other memory.
//
// The last few large buffers let go (kSparePixelsFrom bytes and up, up to kMostSpareBlocks of
// kMostSpareBytes in all) are kept, and a large buffer is made in the smallest of them that
// holds it and is at most four times its size, zeroed again: memory new to the program is
// handed to it a page at a time as it is first written, at tens of microseconds a page on this
// program's machines, which was a third of the time of reading a photo for the screen. Any
// thread.
PixelBuffer allocatePixels(std::int64_t size);
// The same in memory of its own, never a kept buffer: for memory that is kept elsewhere by the
// size it asked for (a kept buffer may be larger). Any thread.
PixelBuffer allocateOwnPixels(std::int64_t size);
// Makes a large buffer of size bytes ready before any picture needs it: its pages are written
// now and it is kept as a buffer let go is (kept already when one of the size is). For the
// program's idle time, on a worker; a picture made later takes it at no cost of fresh memory.
// Any thread.
void prepareSparePixels(std::int64_t size);
constexpr std::int64_t kSparePixelsFrom = std::int64_t { 4 } << 20;
constexpr int kMostSpareBlocks = 2;
constexpr std::int64_t kMostSpareBytes = std::int64_t { 80 } << 20;
// The bytes of the large buffers kept now.
std::int64_t sparePixelBytes();
// Lets every kept buffer go.
void releaseSparePixels();

// Little-endian helpers for explicit reads and writes of stored layouts.
inline std::uint16_t loadLe16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t loadLe32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
        | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void storeLe16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void storeLe32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

} // namespace quarn
