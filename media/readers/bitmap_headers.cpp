#include "media/readers/bitmap_headers.h"

#include "media/readers/kept_blocks.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace quarn {

namespace {

constexpr std::int64_t kSaturated = std::numeric_limits<std::int64_t>::max();

} // namespace

void BitmapFileHeader::decode(const std::uint8_t* b)
{
    type = loadLe16(b);
    size = loadLe32(b + 2);
    reserved1 = loadLe16(b + 6);
    reserved2 = loadLe16(b + 8);
    offBits = loadLe32(b + 10);
}

void BitmapFileHeader::encode(std::uint8_t* b) const
{
    storeLe16(b, type);
    storeLe32(b + 2, size);
    storeLe16(b + 6, reserved1);
    storeLe16(b + 8, reserved2);
    storeLe32(b + 10, offBits);
}

void BitmapInfoHeader::decode(const std::uint8_t* b)
{
    size = loadLe32(b);
    width = static_cast<std::int32_t>(loadLe32(b + 4));
    height = static_cast<std::int32_t>(loadLe32(b + 8));
    planes = loadLe16(b + 12);
    bitCount = loadLe16(b + 14);
    compression = loadLe32(b + 16);
    sizeImage = loadLe32(b + 20);
    xPelsPerMeter = static_cast<std::int32_t>(loadLe32(b + 24));
    yPelsPerMeter = static_cast<std::int32_t>(loadLe32(b + 28));
    clrUsed = loadLe32(b + 32);
    clrImportant = loadLe32(b + 36);
}

void BitmapInfoHeader::encode(std::uint8_t* b) const
{
    storeLe32(b, size);
    storeLe32(b + 4, static_cast<std::uint32_t>(width));
    storeLe32(b + 8, static_cast<std::uint32_t>(height));
    storeLe16(b + 12, planes);
    storeLe16(b + 14, bitCount);
    storeLe32(b + 16, compression);
    storeLe32(b + 20, sizeImage);
    storeLe32(b + 24, static_cast<std::uint32_t>(xPelsPerMeter));
    storeLe32(b + 28, static_cast<std::uint32_t>(yPelsPerMeter));
    storeLe32(b + 32, clrUsed);
    storeLe32(b + 36, clrImportant);
}

std::int64_t dibRowBytes(std::int64_t width, int bits)
{
    if (width < 1 || bits < 1)
        return 0;
    const std::int64_t b = bits == 15 ? 16 : bits;
    if (width > (kSaturated - 31) / b)
        return kSaturated;
    return (width * b + 31) / 32 * 4;
}

std::int64_t dibImageBytes(std::int64_t width, std::int64_t height, int bits)
{
    if (height < 1)
        return 0;
    const std::int64_t row = dibRowBytes(width, bits);
    // The product is checked before it is made: a header of about 2^31 x 2^31 pixels must
    // come out as too large, never wrap.
    if (row > 0 && height > kSaturated / row)
        return kSaturated;
    return row * height;
}

namespace {

// From this size on a pixel buffer asks for huge pages.
constexpr std::int64_t kHugePageBytes = 4 * 1024 * 1024;

// The large buffers let go and kept for the next pictures.
KeptBlocks& sparePixels()
{
    // Never destroyed: a picture may let its buffer go while the program ends.
    static KeptBlocks* spare = new KeptBlocks(KeptBlocks::Limits {
        .leastBytes = kSparePixelsFrom,
        .mostBlocks = kMostSpareBlocks,
        .mostBytes = kMostSpareBytes,
        .mostTimesAsked = 4,
    });
    return *spare;
}

} // namespace

void releasePixels(std::uint8_t* pixels) noexcept
{
    if (pixels != nullptr)
        sparePixels().Keep({ pixels, static_cast<std::int64_t>(malloc_usable_size(pixels)) });
}

std::int64_t sparePixelBytes()
{
    return sparePixels().Bytes();
}

void releaseSparePixels()
{
    sparePixels().Clear();
}

PixelBuffer allocatePixels(std::int64_t size)
{
    if (size < 0 || size > kMaxPixelBytes)
        return nullptr;
    if (size >= kSparePixelsFrom) {
        if (const KeptBlocks::Block kept = sparePixels().Take(size); kept.bytes != nullptr) {
            // Zero again: rows a decoder never reaches are black, never another picture's.
            std::memset(kept.bytes, 0, static_cast<size_t>(size));
            return PixelBuffer(kept.bytes);
        }
    }
    return allocateOwnPixels(size);
}

PixelBuffer allocateOwnPixels(std::int64_t size)
{
    if (size < 0 || size > kMaxPixelBytes)
        return nullptr;
    // At least one byte, so that an empty picture still has a buffer to point at.
    auto* pixels = static_cast<std::uint8_t*>(std::calloc(static_cast<size_t>(size > 0 ? size : 1), 1));
    // A large buffer is its own mapping: asked to be backed by huge pages, it is filled with one
    // fault every 2 MB instead of one every page.
    if (pixels != nullptr && size >= kHugePageBytes) {
        const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        const auto start = (reinterpret_cast<std::uintptr_t>(pixels) + page - 1) / page * page;
        const auto end = reinterpret_cast<std::uintptr_t>(pixels) + static_cast<std::uintptr_t>(size);
        if (end > start)
            // Only a hint to the kernel: the memory is the same without it.
            (void)madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    }
    return PixelBuffer(pixels);
}

void prepareSparePixels(std::int64_t size)
{
    if (size < kSparePixelsFrom || size > kMostSpareBytes)
        return;
    PixelBuffer buffer = allocatePixels(size);
    if (!buffer)
        return;
    // One write a page hands the buffer its pages (a fresh buffer reads as zeros without them).
    const std::int64_t page = std::max<std::int64_t>(sysconf(_SC_PAGESIZE), 4096);
    volatile std::uint8_t* bytes = buffer.get();
    for (std::int64_t at = 0; at < size; at += page)
        bytes[at] = 0;
}

} // namespace quarn
