/*
 * Makes small packed bitmaps from decoded pictures, with size, depth and ownership held in one
 * header word. Attach, Allocate and AllocateBits each drop the old bits through FreeBits first,
 * because the owner flag in the header decides whether they are deleted. Make and Scale ask fit
 * for the centred area and then run a reducer, which maps target pixels back to source pixels and
 * lays see-through ones on the backdrop. The backdrop is taken from a shared atomic at
 * construction, so a later publish does not change an existing thumbnail.
 */
#include "media/thumbnails/thumbnail.h"

#include "core/debug_printf.h"
#include "media/readers/bitmap_headers.h"
#include "media/readers/dib_image.h"
#include "media/readers/palette.h"
#include "platform/atomic_file.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace quarn {

namespace {

std::atomic<std::uint32_t> gBackdrop { kDefaultThumbnailBackdrop };

int clampSide(long v)
{
    // Rounding can bring the short side of a very long picture to 0, and the header has 12 bits
    // for a side, so 0 becomes 1 and 5000 becomes 4095.
    return static_cast<int>(std::clamp<long>(v, 1, Thumbnail::kMaxSide));
}

// The source row that bottom-up row y of the picture's content lies in.
const std::uint8_t* sourceRow(const DibImage& picture, int y)
{
    return picture.rowPointer(picture.orientation() < 0 ? picture.height() - 1 - y : y);
}

// The opacity of pixel x of a source row: its alpha, 0 for the transparent index, else 255.
int sourceAlpha(const DibImage& picture, const std::uint8_t* row, int x)
{
    if (picture.transparency().hasAlpha())
        return row[4 * x + 3];
    if (picture.transparency().transparentIndex() >= 0 && row[x] == picture.transparency().transparentIndex())
        return 0;
    return 255;
}

int blend(int colour, int backdrop, int alpha)
{
    // Adding 127 rounds to the nearest value. Alpha 255 gives exactly the colour and alpha 0
    // exactly the backdrop; colour 200 on backdrop 100 at alpha 128 gives 38427 / 255 = 150.
    return (colour * alpha + backdrop * (255 - alpha) + 127) / 255;
}

// Red, green and blue (8 bits each) of pixel x of a source row, indexed pixels through the
// colour table, a see-through pixel laid on the backdrop (0x00RRGGBB).
void sourceRgb(
    const DibImage& picture, const std::uint8_t* row, int x, std::uint32_t backdrop, int& r, int& g, int& b)
{
    std::uint8_t rgb[3];
    pixelRgb(picture, row, x, rgb, false);
    r = rgb[0];
    g = rgb[1];
    b = rgb[2];
    // Opaque pictures leave here, which spares them the alpha lookup and three blends per pixel.
    if (!picture.transparency().isSeeThrough())
        return;
    const int alpha = sourceAlpha(picture, row, x);
    r = blend(r, static_cast<int>((backdrop >> 16) & 0xFF), alpha);
    g = blend(g, static_cast<int>((backdrop >> 8) & 0xFF), alpha);
    b = blend(b, static_cast<int>(backdrop & 0xFF), alpha);
}

std::uint16_t pack555(int r, int g, int b)
{
    // Dividing by 8 drops the low three bits of each channel: 200, 100, 50 become 25, 12, 6 and
    // pack to 25990. Inputs must lie in 0..255, or a channel would spill into its neighbour.
    return static_cast<std::uint16_t>(((r / 8) << 10) | ((g / 8) << 5) | (b / 8));
}

} // namespace

void publishThumbnailBackdrop(std::uint32_t rgb)
{
    // Relaxed order is enough because the colour is one whole word and no other data is handed
    // over with it.
    gBackdrop.store(rgb & 0xFFFFFF, std::memory_order_relaxed);
}

std::uint32_t thumbnailBackdrop()
{
    return gBackdrop.load(std::memory_order_relaxed);
}

Thumbnail::Thumbnail()
    : backdrop_(thumbnailBackdrop())
{ }

Thumbnail::Thumbnail(std::uint8_t* bits, int width, int height, int depth)
    : backdrop_(thumbnailBackdrop())
{
    Attach(bits, width, height, depth);
}

Thumbnail::~Thumbnail()
{
    FreeBits();
}

std::uint32_t Thumbnail::sizeFor(int width, int height, int depth)
{
    return static_cast<std::uint32_t>(dibImageBytes(width, height, depth));
}

int Thumbnail::rowBytes() const
{
    return static_cast<int>(dibRowBytes(width(), depth()));
}

// Rewrites the header except bit 31, and does not touch the bits. Values are masked, not clamped
// (a width of 4096 would be stored as 0), so callers check or clamp the sides first.
void Thumbnail::setHeader(int width, int height, int depth, bool owns)
{
    header_ = (header_ & kKeptBit) | (static_cast<std::uint32_t>(width) & 0xFFF)
        | ((static_cast<std::uint32_t>(height) & 0xFFF) << 12)
        | ((static_cast<std::uint32_t>(depth) & 0x3F) << 24) | (owns ? kOwnsBits : 0);
    // The size is computed from the values read back from the header, so it agrees with what
    // width(), height() and depth() report.
    byteSize_ = sizeFor(this->width(), this->height(), this->depth());
}

void Thumbnail::Attach(std::uint8_t* bits, int width, int height, int depth)
{
    // The old bits must go before the header is rewritten, since setHeader overwrites the flag
    // that says whether to delete them.
    FreeBits();
    setHeader(width, height, depth, false);
    bits_ = bits;
}

// The longer side of the picture takes the full box and the other follows from the aspect; if that
// overshoots, the other side is fixed instead. For aspect 2, a 100 x 100 box gives 100 x 50, while
// a 100 x 40 box first gives height 50, then 40 and width 80.
bool Thumbnail::Allocate(const DibImage& picture, int width, int height, int depth)
{
    FreeBits();
    const int givenWidth = width < 1 ? 32 : width;
    const int givenHeight = height < 1 ? givenWidth : height;
    long w = givenWidth, h = givenHeight;
    const double r = picture.aspect();
    if (r > 1.0) {
        h = std::lround(w / r);
        if (h > givenHeight) {
            h = givenHeight;
            w = std::lround(h * r);
        }
    } else if (r < 1.0 && r > 0.0) {
        w = std::lround(h * r);
        if (w > givenWidth) {
            w = givenWidth;
            h = std::lround(w / r);
        }
    }
    int d = depth < 1 ? picture.bitCount() : depth;
    setHeader(clampSide(w), clampSide(h), d, true);
    std::int64_t size = dibImageBytes(this->width(), this->height(), this->depth());
    if (size > kMaxPixelBytes) {
        // The owner flag was set before there were any bits, so it is taken back on failure. The
        // header keeps the computed size while bits() stays null.
        header_ &= ~kOwnsBits;
        return false;
    }
    bits_ = new (std::nothrow) std::uint8_t[size > 0 ? size : 1]();
    if (bits_ == nullptr)
        header_ &= ~kOwnsBits;
    return bits_ != nullptr;
}

// Unlike Allocate, this refuses bad sizes instead of adjusting them. The header is written only
// after the allocation succeeds, so after a failure it still holds the earlier size, without bits.
bool Thumbnail::AllocateBits(int width, int height, int depth)
{
    FreeBits();
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide || depth < 1 || depth > 32)
        return false;
    const std::int64_t size = dibImageBytes(width, height, depth);
    if (size < 1 || size > kMaxPixelBytes)
        return false;
    bits_ = new (std::nothrow) std::uint8_t[size]();
    if (bits_ == nullptr)
        return false;
    setHeader(width, height, depth, true);
    return true;
}

// Attached bits are only forgotten, not deleted. Size and depth stay in the header, and a second
// call does nothing more.
void Thumbnail::FreeBits()
{
    if (ownsBits())
        delete[] bits_;
    bits_ = nullptr;
    header_ &= ~kOwnsBits;
}

// Clearing the flag keeps the destructor from deleting what the caller now holds. Read ownsBits()
// before this call to learn whether the bits must be released with delete[].
std::uint8_t* Thumbnail::DetachBits()
{
    std::uint8_t* bits = bits_;
    bits_ = nullptr;
    header_ &= ~kOwnsBits;
    return bits;
}

// Computes where the picture lands and, with keepAspect, also zeroes the bits so the margins hold
// no old pixels. An aspect that is not finite or not positive leaves no content, so nothing is
// drawn on the cleared bits.
Thumbnail::Fit Thumbnail::fit(const DibImage& picture, bool keepAspect)
{
    Fit f;
    const int W = width(), H = height();
    long w = W, h = H;
    if (keepAspect) {
        const double a = picture.aspect();
        if (!std::isfinite(a) || a <= 0.0) {
            w = h = 0;
        } else {
            if (a > 1.0)
                h = std::lround(W / a);
            else if (a < 1.0)
                w = std::lround(a * H);
            // The content must stay inside the thumbnail whatever its own proportions.
            if (h > H) {
                h = H;
                w = std::lround(H * a);
            }
            if (w > W) {
                w = W;
                h = std::lround(W / a);
            }
        }
        f.x0 = static_cast<int>((W - w) / 2);
        f.y0 = static_cast<int>((H - h) / 2);
        if (bits_ != nullptr)
            std::memset(bits_, 0, byteSize_);
    }
    // The area is the thumbnail less two equal margins, so it can be one pixel larger than the
    // content: width 100 with content 75 gives a margin of 12 and an area of 76. The reducers fill
    // the area.
    f.areaWidth = W - 2 * f.x0;
    f.areaHeight = H - 2 * f.y0;
    // The callers rely on this before they divide by the content and area sizes, which are at
    // least 1 when it is true.
    f.drawable = bits_ != nullptr && picture.pixels() != nullptr && w >= 1 && h >= 1 && picture.width() >= 1
        && picture.height() >= 1;
    f.contentWidth = static_cast<int>(w);
    f.contentHeight = static_cast<int>(h);
    return f;
}

void Thumbnail::Make(const DibImage& picture, bool keepAspect, const Palette* palette)
{
    Fit f = fit(picture, keepAspect);
    if (!f.drawable)
        return;
    // Whole-number division makes this a test for at least twice the size in both directions: 200
    // to 100 passes, 199 to 100 does not. Depths other than 16 fall through to nearest-pixel
    // sampling.
    if (picture.width() / f.contentWidth > 1 && picture.height() / f.contentHeight > 1) {
        if (depth() == 16) {
            boxReduce(picture, f);
            return;
        }
        DebugPrintf("ThumbNail depth %d not implemented\n", depth());
    }
    nearestReduce(picture, f, palette);
}

void Thumbnail::Scale(const DibImage& picture, bool keepAspect, const Palette* palette)
{
    Fit f = fit(picture, keepAspect);
    if (f.drawable)
        nearestReduce(picture, f, palette);
}

void Thumbnail::nearestReduce(const DibImage& picture, const Fit& f, const Palette* palette)
{
    const int D = depth();
    const int sourceBits = picture.bitCount();
    if (D != 8 && D != 16 && D != 24 && D != 32)
        return;
    // Sources of 1 and 4 bits are sampled only into 16-bit thumbnails; for the other depths the
    // bits stay as fit left them.
    if ((D == 8 || D >= 24) && (sourceBits == 1 || sourceBits == 4))
        return;
    if (D == 8 && sourceBits != 8 && palette == nullptr)
        return;
    const std::int64_t srcW = picture.width(), srcH = picture.height();
    const int pixelBytes = D / 8;
    const int stride = rowBytes();
    for (int j = 0; j < f.areaHeight; ++j) {
        // Rounds down, so the row stays below the source height: 300 rows into 100 puts row 50 at
        // 150 and row 99 at 297. The 64-bit height keeps the product from overflowing.
        const std::uint8_t* in = sourceRow(picture, static_cast<int>(j * srcH / f.areaHeight));
        std::uint8_t* out = bits_ + static_cast<std::int64_t>(stride) * (f.y0 + j) + f.x0 * pixelBytes;
        if (in == nullptr)
            continue;
        for (int i = 0; i < f.areaWidth; ++i) {
            int x = static_cast<int>(i * srcW / f.areaWidth);
            std::uint8_t* o = out + i * pixelBytes;
            if (D == 8 && sourceBits == 8 && !picture.transparency().isSeeThrough()) {
                *o = in[x];
                continue;
            }
            // Both sides are 5-5-5 here, so the two bytes are copied unchanged; 5-6-5 sources go
            // through the channels below.
            if (D == 16 && (sourceBits == 16 || sourceBits == 15) && !picture.is565()) {
                o[0] = in[2 * x];
                o[1] = in[2 * x + 1];
                continue;
            }
            int r, g, b;
            sourceRgb(picture, in, x, backdrop_, r, g, b);
            if (D == 8) {
                *o = static_cast<std::uint8_t>(palette->Nearest(r, g, b));
            } else if (D == 16) {
                storeLe16(o, pack555(r, g, b));
            } else {
                // The fourth byte of a 32-bit pixel is not written.
                o[0] = static_cast<std::uint8_t>(b);
                o[1] = static_cast<std::uint8_t>(g);
                o[2] = static_cast<std::uint8_t>(r);
            }
        }
    }
}

void Thumbnail::boxReduce(const DibImage& picture, const Fit& f)
{
    const int sourceBits = picture.bitCount();
    if (sourceBits != 1 && sourceBits != 4 && sourceBits != 8 && sourceBits != 15 && sourceBits != 16
        && sourceBits != 24 && sourceBits != 32)
        return;
    const int srcW = picture.width(), srcH = picture.height();
    const int ratio = srcW / f.areaWidth;
    // The box is one pixel narrower than the reduction ratio and at most 6 x 6, which bounds the
    // work per pixel. Going from 800 to 100 gives ratio 8 and box 6; ratio 2 gives a single
    // sample. The width ratio sets both box sides.
    const int k = ratio <= 1 ? 1 : std::min(ratio - 1, 6);
    const int stride = rowBytes();
    for (int j = 0; j < f.areaHeight; ++j) {
        const int y = static_cast<int>(static_cast<std::int64_t>(j) * srcH / f.areaHeight);
        // Boxes at the bottom and right edges are cut off at the picture's end, so the average
        // divides by the pixels counted in n, not by k * k.
        const int yEnd = std::min(y + k, srcH);
        std::uint8_t* out = bits_ + static_cast<std::int64_t>(stride) * (f.y0 + j) + f.x0 * 2;
        for (int i = 0; i < f.areaWidth; ++i) {
            const int x = static_cast<int>(static_cast<std::int64_t>(i) * srcW / f.areaWidth);
            const int xEnd = std::min(x + k, srcW);
            int sumR = 0, sumG = 0, sumB = 0, n = 0;
            for (int yy = y; yy < yEnd; ++yy) {
                const std::uint8_t* in = sourceRow(picture, yy);
                for (int xx = x; xx < xEnd; ++xx) {
                    int r, g, b;
                    sourceRgb(picture, in, xx, backdrop_, r, g, b);
                    sumR += r;
                    sumG += g;
                    sumB += b;
                    ++n;
                }
            }
            if (n > 0)
                storeLe16(out + 2 * i, pack555(sumR / n, sumG / n, sumB / n));
        }
    }
}

bool Thumbnail::WriteBmp(const std::string& path) const
{
    const int D = depth();
    if (bits_ == nullptr || path.empty())
        return false;
    // Indexed thumbnails would need the caller's palette, which the file cannot carry here.
    if (D != 15 && D != 16 && D != 24 && D != 32) {
        DebugPrintf("ThumbNail depth %d not implemented\n", D);
        return false;
    }
    std::uint8_t headers[54];
    BitmapFileHeader file;
    // The rows are already bottom-up and padded to 4 bytes as BMP wants, so they follow the 54
    // header bytes unchanged. A 100 x 50 thumbnail at 24 bits has 15000 bytes and makes a file of
    // 15054.
    file.size = byteSize_ + 54;
    file.offBits = 54;
    file.encode(headers);
    BitmapInfoHeader info;
    info.width = width();
    info.height = height();
    info.bitCount = static_cast<std::uint16_t>(D == 15 ? 16 : D);
    info.sizeImage = byteSize_;
    info.encode(headers + BitmapFileHeader::kSize);
    // Written whole, as every exported file is (the program's atomic writer).
    AtomicFile out;
    // The chain stops at the first step that fails, so commit is reached only after both writes
    // succeed.
    return out.open(path, AtomicFile::Options { AtomicFile::Access::Shared, false, false })
        && out.write(std::string_view(reinterpret_cast<const char*>(headers), sizeof headers))
        && out.write(std::string_view(reinterpret_cast<const char*>(bits_), byteSize_)) && out.commit();
}

} // namespace quarn
