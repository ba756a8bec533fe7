/*
 * Turns a stored or freshly made thumbnail into a 16-bit picture fitted to a cell, or draws a
 * placeholder for a bookmark that has none. Both makeThumbnail overloads wrap the item in a source
 * and end in makeDisplayThumbnail, where the two info words decide the path. Stored bits pass
 * usableStoredWords before fitCheckedBits attaches to them, because the later steps rely on the
 * words for how much may be read. A failure on either path ends in an empty record. Threads share
 * the placeholder seed through an atomic, while the read buffer is per thread.
 */
#include "media/thumbnails/display_thumbnail.h"

#include "catalogue/file_action_settings.h"
#include "catalogue/file_item.h"
#include "core/debug_printf.h"
#include "media/file_pictures.h"
#include "media/readers/bitmap_headers.h"
#include "media/readers/dib_image.h"
#include "media/thumbnails/placeholder_canvas.h"
#include "media/thumbnails/thumbnail.h"
#include "media/thumbnails/thumbnail_maker.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <optional>
#include <vector>

namespace quarn {

namespace {

// Seeds of the placeholders' scattered dots: 0 for the first placeholder, then one more each.
std::atomic<unsigned> gPlaceholderSeed { 0 };

// The runtime library's classic generator, so that a seed always gives the same dots.
class DotGenerator {
public:
    explicit DotGenerator(unsigned seed)
        : state_(seed)
    { }
    int next()
    {
        // Unsigned arithmetic wraps at 32 bits, which the sequence relies on, and bits 16 to 30
        // make the result, so it is never negative. Seed 0 gives 38 first, seed 1 gives 41.
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int>((state_ >> 16) & 0x7FFF);
    }

private:
    std::uint32_t state_;
};

// The read buffer of this thread's stored thumbnails; grows, never shrinks.
std::vector<std::uint8_t>& readBuffer()
{
    thread_local std::vector<std::uint8_t> buffer;
    return buffer;
}

int recordStride(int width, int bits)
{
    return static_cast<int>(dibRowBytes(width, bits == 15 ? 16 : bits));
}

// Sets the record's fields and allocates zeroed pixels; false (record left empty) when the
// size cannot be a thumbnail.
bool allocateRecord(DisplayThumbnail& out, int width, int height, int bits)
{
    if (width < 1 || height < 1 || width > Thumbnail::kMaxSide || height > Thumbnail::kMaxSide)
        return false;
    const std::int64_t bytes = dibImageBytes(width, height, bits == 15 ? 16 : bits);
    if (bytes < 1 || bytes > kMaxPixelBytes)
        return false;
    // A failed allocation throws nothing and returns before the fields below are set, so a cleared
    // record stays empty.
    out.pixels.reset(new (std::nothrow) std::uint8_t[static_cast<size_t>(bytes)]());
    if (!out.pixels)
        return false;
    out.type = 0;
    out.width = width;
    out.height = height;
    out.stride = recordStride(width, bits);
    out.planes = 1;
    out.zero = 0;
    out.bitsPerPixel = static_cast<std::uint16_t>(bits);
    return true;
}

int fontHeightFor(int boxWidth, bool& bold)
{
    // boxWidth is the text box without its margins: a placeholder 100 wide has margins of 5, so 90
    // gives bold at height 18.
    bold = boxWidth >= 75;
    if (boxWidth > 100)
        return 20;
    if (boxWidth >= 75)
        return 18;
    if (boxWidth >= 60)
        return 16;
    if (boxWidth >= 50)
        return 14;
    if (boxWidth >= 40)
        return 12;
    return 11;
}

// Checks the stored words: a depth the display can scale and a byte size that covers the pixels.
bool usableStoredWords(const PackedSize& stored)
{
    const int depth = storedDepth(stored);
    if (depth != 15 && depth != 16 && depth != 24 && depth != 32) {
        DebugPrintf("ThumbNail depth %d not implemented\n", depth);
        return false;
    }
    const std::int64_t needed = dibImageBytes(stored.low(), stored.high(), depth);
    // A larger stored size is accepted, a smaller one is not, since scaling would read past the
    // end of the bits.
    if (needed < 1 || static_cast<std::int64_t>(storedByteSize(stored)) < needed) {
        DebugPrintf("Stored thumbnail %dx%d needs %lld bytes, has %u\n", stored.low(), stored.high(),
            static_cast<long long>(needed), storedByteSize(stored));
        return false;
    }
    return true;
}

// Fits bits already checked against their words (usableStoredWords) into out.
bool fitCheckedBits(
    const PackedSize& stored, const std::uint8_t* bits, DisplayThumbnail& out, int width, int height)
{
    int w = 0, h = 0;
    fitToAspect(stored.aspectRatio(), width, height, w, h);
    // An odd width is rounded up, 75 to 76, to keep the record's width even; a fitted width of 0
    // stays 0 and allocateRecord refuses it.
    w += w & 1;
    DibImage window;
    // The window only reads the bits it is attached to.
    if (!window.attachPixels(
            const_cast<std::uint8_t*>(bits), stored.low(), stored.high(), storedDepth(stored)))
        return false;
    if (!allocateRecord(out, w, h, 16))
        return false;
    Thumbnail view(out.pixels.get(), w, h, 16);
    view.Scale(window, true, nullptr);
    return true;
}

bool fromStoredThumbnail(
    ThumbnailSource& source, const PackedSize& stored, DisplayThumbnail& out, int width, int height)
{
    if (!usableStoredWords(stored))
        return false;
    std::vector<std::uint8_t>& buffer = readBuffer();
    if (storedByteSize(stored) > buffer.size())
        buffer.resize(storedByteSize(stored));
    if (!source.readStoredThumbnail(buffer.data(), static_cast<std::uint32_t>(buffer.size())))
        return false;
    return fitCheckedBits(stored, buffer.data(), out, width, height);
}

// Annotations longer than this are cut for the placeholder text.
constexpr int kMaxAnnotationBytes = 65536;

// The display thumbnail's view of a catalogued file.
class FileItemThumbnailSource : public ThumbnailSource {
public:
    // known: the stored words when the caller has just read them.
    FileItemThumbnailSource(FileItem& item, std::optional<PackedSize> known)
        : item_(item)
        , known_(known)
    { }
    // The call inside is qualified because the bare name would find this member instead. known_ is
    // dropped just when a remake happened, so the next storedThumbnailSize reads the new words
    // from the item.
    void refreshStaleThumbnail() override
    {
        // A thumbnail made anew has other words.
        if (quarn::refreshStaleThumbnail(item_))
            known_.reset();
    }
    PackedSize storedThumbnailSize() override
    {
        if (known_)
            return *known_;
        std::uint32_t info[2] = { 0, 0 };
        item_.values().readStoredThumbnail(nullptr, 0, info);
        return PackedSize { info[0], info[1] };
    }
    bool readStoredThumbnail(std::uint8_t* buffer, std::uint32_t capacity) override
    {
        return item_.values().readStoredThumbnail(buffer, capacity, nullptr);
    }
    bool isBookmark() override { return item_.values().isBookmark(); }
    std::string annotation() override
    {
        const int length = std::min(item_.properties().annotationLength(), kMaxAnnotationBytes);
        if (length <= 0)
            return {};
        std::string text(static_cast<size_t>(length), '\0');
        // A count below length shrinks the text to what arrived, and a negative one leaves it
        // empty.
        text.resize(
            static_cast<size_t>(std::max(0, item_.properties().readAnnotation(text.data(), length, 0))));
        return text;
    }

private:
    FileItem& item_;
    std::optional<PackedSize> known_;
};

} // namespace

void fitToAspect(double r, int width, int height, int& outWidth, int& outHeight)
{
    const long W = width, H = height;
    long w = W, h = H;
    if (!std::isfinite(r) || r <= 0.0) {
        // No proportions known: the requested size.
    } else if (H < 1) {
        // Fitted to the width alone, W bounds the longer side: with W 100, r 0.5 gives 50x100 and
        // r 2 gives 100x50.
        if (r <= 1.0) {
            w = std::lround(r * W);
            h = W;
        } else {
            w = W;
            h = std::lround(W / r);
        }
    } else {
        // a is the width at full height, b the height at full width. In a 100x80 cell r 2 gives a
        // 160, too wide, so the result is 100x50; r 0.5 gives b 200, too tall, so it is 40x80.
        // When both fit, the larger area wins and a tie goes to the full width.
        const long a = static_cast<long>(H * r);
        const long b = static_cast<long>(W / r);
        if (a > W) {
            if (b <= H) {
                w = W;
                h = b;
            } else {
                w = a;
                h = H;
            }
        } else if (b > H) {
            w = a;
            h = H;
        } else if (a * H <= b * W) {
            w = W;
            h = b;
        } else {
            w = a;
            h = H;
        }
    }
    // The limits lie just outside the usable range, so an impossible size stays impossible after
    // narrowing to int and allocateRecord refuses it.
    outWidth = static_cast<int>(std::clamp<long>(w, -1, Thumbnail::kMaxSide + 1));
    outHeight = static_cast<int>(std::clamp<long>(h, -1, Thumbnail::kMaxSide + 1));
}

std::string placeholderText(const std::string& annotation)
{
    std::string text = annotation;
    // The zero is looked for first, so a byte 1 beyond it has no effect. "Title", byte 1, "Text"
    // gives "Text"; with nothing after the byte 1 the result is empty and no text is drawn.
    if (size_t end = text.find('\0'); end != std::string::npos)
        text.resize(end);
    if (size_t one = text.find('\x01'); one != std::string::npos)
        text.erase(0, one + 1);
    return text;
}

bool drawPlaceholder(DisplayThumbnail& record, const std::string& text)
{
    const int width = record.width, height = record.height;
    if (record.pixels == nullptr || width < 1 || height < 1)
        return false;
    std::unique_ptr<PlaceholderCanvas> canvas = makePlaceholderCanvas();
    if (!canvas->begin(width, height))
        return false;

    canvas->fillRect(0, 0, width, height, CanvasColour { 10, 5, 80 });

    DotGenerator random(gPlaceholderSeed.fetch_add(1));
    // One dot for every ten pixels, 800 at 100x80; dots may coincide, and the shapes drawn
    // afterwards cover those beneath them.
    const long dots = static_cast<long>(static_cast<double>(width) * height * 0.1);
    for (long i = 0; i < dots; ++i) {
        const int x = random.next() % width;
        const int y = random.next() % height;
        canvas->setPixel(x, y, CanvasColour { 0, 0, 20 });
    }

    // At 100x80 a is 20, b 10, h 72 and y0 4: a ribbon from x 10 to 30 and y 4 to 76, its lower
    // edge notched up to (20, 66).
    const int a = width / 5, b = a / 2;
    const int h = static_cast<int>(height * 0.9);
    const int y0 = (height - h) / 2;
    canvas->polygon({ { b, y0 }, { a + b, y0 }, { a + b, y0 + h }, { 2 * b, y0 + h - b }, { b, y0 + h } },
        CanvasColour { 5, 0, 40 }, CanvasColour { 10, 0, 120 });
    canvas->polyline({ { b, y0 + h }, { b, y0 }, { a + b, y0 } }, CanvasColour { 10, 0, 210 });

    const CanvasColour bar { 10, 5, 108 };
    // Four bars run to the right edge, their left sides alternating. At 100x80 they start at x 40,
    // 60, 40 and 60, with tops at 4, 23, 42 and 61 and bottoms at 18, 37, 56 and 75.
    int left = a + 2 * b, top = y0, bottom = h / 15 + h / 5;
    const int moves[] = { 0, a, -a, a };
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            top = bottom + h / 15 + 1;
            bottom = top + h / 5;
            left += moves[i];
        }
        canvas->fillRect(left, top, width, bottom, bar);
    }

    if (!text.empty()) {
        const int m = width / 20;
        bool bold = false;
        const int fontHeight = fontHeightFor(width - 2 * m, bold);
        canvas->drawText(text, m, m, width - m, height - m, fontHeight, bold, CanvasColour { 247, 226, 111 });
    }
    return canvas->copyTo(record.pixels.get(), record.stride, record.bitsPerPixel);
}

void makeDisplayThumbnail(
    ThumbnailSource& source, DisplayThumbnail& out, int bitsPerPixel, int width, int height)
{
    out.clear();
    // A stale thumbnail must be remade before the words are read, or old words would be paired
    // with new bits.
    if (FileActionSettings::shared().hasAction(FileActionSettings::kUpdateThumbnails))
        source.refreshStaleThumbnail();
    const PackedSize stored = source.storedThumbnailSize();
    if (stored.low() == 0 || stored.high() == 0) {
        if (!source.isBookmark() || width <= 0)
            return;
        // A width of 75 with height 0 gives 76x75: the missing height is taken from the requested
        // width, before rounding.
        const int w = width + (width & 1);
        const int h = height < 1 ? width : height;
        if (bitsPerPixel != 15 && bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32)
            return;
        if (!allocateRecord(out, w, h, bitsPerPixel)
            || !drawPlaceholder(out, placeholderText(source.annotation())))
            out.clear();
        return;
    }
    // bitsPerPixel plays no part on this path, and a bookmark whose stored bits cannot be used
    // gets an empty record, not a placeholder.
    if (!fromStoredThumbnail(source, stored, out, width, height))
        out.clear();
}

bool fitThumbnail(const Thumbnail& thumbnail, DisplayThumbnail& out, int width, int height)
{
    out.clear();
    const PackedSize stored = storedThumbnailInfo(thumbnail);
    if (thumbnail.bits() == nullptr || !usableStoredWords(stored)
        || !fitCheckedBits(stored, thumbnail.bits(), out, width, height)) {
        out.clear();
        return false;
    }
    return true;
}

void makeThumbnail(FileItem& item, DisplayThumbnail& out, int bitsPerPixel, int width, int height)
{
    FileItemThumbnailSource source(item, std::nullopt);
    makeDisplayThumbnail(source, out, bitsPerPixel, width, height);
}

void makeThumbnail(
    FileItem& item, const PackedSize& stored, DisplayThumbnail& out, int bitsPerPixel, int width, int height)
{
    FileItemThumbnailSource source(item, stored);
    makeDisplayThumbnail(source, out, bitsPerPixel, width, height);
}

} // namespace quarn
