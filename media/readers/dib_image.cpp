/*
 * Holds a picture as padded rows of pixels under bitmap headers, filled from a bitmap stream, a
 * caller's buffer or a decoder's. Code that replaces the pixels goes through freePixels(), which
 * relies on ownsPixels_ to tell an owned buffer from a borrowed one. The byte size, aspect and
 * 5-6-5 flag are derived from info_ and the mask words, so they must be worked out again after
 * those change. Loading sets valid_ only once the pixels are in place, and failure_ holds the
 * reason when it stops early. Further frames are DibImage objects owned by the first.
 */
#include "media/readers/dib_image.h"

#include "media/colour/colour_adjust.h"

#include "core/debug_printf.h"
#include "core/files/data_stream.h"
#include "media/readers/colour_table.h"
#include "media/readers/decode_budget.h"
#include "media/readers/palette.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace quarn {

namespace {

// The largest info header the reader takes: 40 bytes plus what fits in the colour table.
constexpr std::uint32_t kMaxInfoHeaderBytes = 40 + 256 * 4;
// The info header of OS/2 bitmaps, whose fields are laid out otherwise.
constexpr std::uint32_t kOs2HeaderBytes = 12;

// Blue lands in the lowest byte, the order of the four bytes in a bitmap file, so a mask stored in
// the colour table comes back as the same number. quadOf() is the reverse.
std::uint32_t colourWord(const RgbQuad& q)
{
    return static_cast<std::uint32_t>(q.blue) | (static_cast<std::uint32_t>(q.green) << 8)
        | (static_cast<std::uint32_t>(q.red) << 16) | (static_cast<std::uint32_t>(q.reserved) << 24);
}

bool isPictureDepth(int bits)
{
    switch (bits) {
    case 1:
    case 4:
    case 8:
    case 15:
    case 16:
    case 24:
    case 32:
        return true;
    default:
        return false;
    }
}

// Rows read from a bitmap between two looks at the decode budget.
constexpr std::int64_t kBmpReadBlock = 16;

RgbQuad quadOf(std::uint32_t word)
{
    return RgbQuad { static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
        static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24) };
}

// One colour channel of a bit-field mask: the pixel's bits under the mask, shifted down and
// scaled to 0..255 (a 4-bit value v becomes v x 255 / 15). A mask of no bits gives 0.
class MaskChannel {
public:
    // Mask 0x7E0 gives shift_ 5 and max_ 63. An empty mask returns early because the loop looks
    // for a set bit and would find none.
    explicit MaskChannel(std::uint32_t mask)
        : mask_(mask)
    {
        if (mask == 0)
            return;
        while (((mask >> shift_) & 1) == 0)
            ++shift_;
        max_ = mask >> shift_;
    }
    std::uint8_t value(std::uint32_t pixel) const
    {
        if (max_ == 0)
            return 0;
        // 64 bits wide, since the product with 255 overflows 32 bits for a wide mask. With mask
        // 0x7E0 a field of 32 gives 32 x 255 / 63 = 129, rounded down.
        const std::uint64_t v = (pixel & mask_) >> shift_;
        return static_cast<std::uint8_t>(v * 255 / max_);
    }

private:
    std::uint32_t mask_ = 0;
    int shift_ = 0;
    std::uint64_t max_ = 0;
};

void traceAllocationFailure(std::int64_t size)
{
    DebugPrintf("Cannot allocate memory, pixsize=%lld\n", static_cast<long long>(size));
}

} // namespace

DibImage::DibImage() = default;

DibImage::DibImage(DataStream* stream)
{
    fileHeader_ = BitmapFileHeader { 0, 0, 0, 0, 0 };
    info_ = BitmapInfoHeader { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    valid_ = read(stream);
    // Built after a failed read too, from whatever colours had been read by then.
    palette_ = std::make_unique<Palette>(colours_, colourCount_, false);
}

DibImage::DibImage(const void* pixels, int width, int height, int bits, const RgbQuad* colours)
{
    // A negative height marks rows stored top first. INT_MIN has no positive counterpart, so it
    // becomes 0 and the picture ends up without pixels.
    if (height < 0) {
        orientation_ = -1;
        height = height == INT_MIN ? 0 : -height;
    }
    info_.width = width;
    info_.height = height;
    info_.bitCount = static_cast<std::uint16_t>(bits < 0 ? 0 : bits);
    // The source must hold this many bytes, padding included, because the rows are copied in one
    // piece.
    std::int64_t size = dibImageBytes(width, height, bits);
    info_.sizeImage = static_cast<std::uint32_t>(std::min<std::int64_t>(size, UINT32_MAX));
    // The headers take 14 + 40 = 54 bytes, followed by four bytes per colour: an 8-bit picture has
    // its pixels at 54 + 1024 = 1078.
    fileHeader_.offBits = (bits >= 1 && bits <= 8) ? 54 + 4 * (1u << bits) : 54;
    fileHeader_.size = fileHeader_.offBits + info_.sizeImage;
    aspect_ = height != 0 ? static_cast<double>(width) / height : 0.0;
    // The caller's table must have an entry for every value of a pixel, 16 for 4 bits and 256 for
    // 8.
    if (colours != nullptr && bits >= 0 && bits <= 8) {
        colourCount_ = 1 << bits;
        std::copy(colours, colours + colourCount_, colours_);
        palette_ = std::make_unique<Palette>(colours_, colourCount_, true);
    }
    if (width < 1 || height < 1)
        return;
    auto buffer = allocatePixels(size);
    if (!buffer) {
        traceAllocationFailure(size);
        failure_ = PictureFailure::TooLarge(width, height, bits);
        palette_.reset();
        return;
    }
    pixels_ = buffer.release();
    // Without source pixels the buffer stays as allocatePixels() made it, and the picture still
    // counts as valid.
    if (pixels != nullptr)
        std::memcpy(pixels_, pixels, static_cast<size_t>(size));
    valid_ = true;
}

DibImage::~DibImage()
{
    DibImage::clear();
}

void DibImage::dump() const
{
    DebugPrintf("File header (%d bytes):\n", 14);
    // The low byte of the type is the first one in the file, so a bitmap prints as BM.
    DebugPrintf("\tbfType          = %d \"%c%c\"\n", fileHeader_.type, fileHeader_.type & 0xFF,
        (fileHeader_.type >> 8) & 0xFF);
    DebugPrintf("\tbfSize          = %d\n", static_cast<int>(fileHeader_.size));
    DebugPrintf("\tbfReserved1     = %d\n", fileHeader_.reserved1);
    DebugPrintf("\tbfReserved2     = %d\n", fileHeader_.reserved2);
    DebugPrintf("\tbfOffBits       = %d\n", static_cast<int>(fileHeader_.offBits));
    DebugPrintf("\n");
    DebugPrintf("Info header (%d bytes):\n", 40);
    DebugPrintf("\tbiSize          = %d\n", static_cast<int>(info_.size));
    DebugPrintf("\tbiWidth         = %d\n", info_.width);
    DebugPrintf("\tbiHeight        = %d\n", info_.height);
    DebugPrintf("\tbiPlanes        = %d\n", info_.planes);
    DebugPrintf("\tbiBitCount      = %d\n", info_.bitCount);
    DebugPrintf("\tbiCompression   = %d\n", static_cast<int>(info_.compression));
    DebugPrintf("\tbiSizeImage     = %d\n", static_cast<int>(info_.sizeImage));
    DebugPrintf("\tbiXPelsPerMeter = %d\n", info_.xPelsPerMeter);
    DebugPrintf("\tbiYPelsPerMeter = %d\n", info_.yPelsPerMeter);
    DebugPrintf("\tbiClrUsed       = %d\n", static_cast<int>(info_.clrUsed));
    DebugPrintf("\tbiClrImportant  = %d\n", static_cast<int>(info_.clrImportant));
    DebugPrintf("\n");
    DebugPrintf("\tnRGBQUAD        = %d\n", colourCount_);
    DebugPrintf("\n");
}

// Leaves the headers, the colour table and valid_ as they were; create() resets those itself.
void DibImage::clear()
{
    // Frames given to addFrame() belong to this picture, so they are deleted before the list
    // forgets them.
    for (int i = 0; i < frames_.count(); ++i)
        delete frames_.at(i);
    frames_.clear();
    freePixels();
    palette_.reset();
    edits_.clear();
    transparency_.reset();
}

// Works through the file in order: file header, info header, masks, colour table, pixels. Each
// check comes before the step that depends on it, and valid_ stays false until the last one has
// passed.
bool DibImage::read(DataStream* stream)
{
    valid_ = false;
    cutShort_ = false;
    // Set up front, so that every exit without a reason of its own reports an unreadable picture.
    failure_ = PictureFailure::Of(PictureError::kUnreadable);
    if (stream == nullptr)
        return false;
    if (!stream->open()) {
        failure_ = PictureFailure::Of(PictureError::kMissing);
        return false;
    }
    // For exits after the stream was opened; the two returns above come before there is anything
    // to close.
    auto fail = [&] {
        stream->close();
        return false;
    };
    std::uint8_t fileBytes[BitmapFileHeader::kSize];
    if (stream->read(fileBytes, sizeof fileBytes) != static_cast<std::int64_t>(sizeof fileBytes))
        return fail();
    fileHeader_.decode(fileBytes);
    if (fileHeader_.type != kBitmapType) {
        DebugPrintf("Source not DIB\n");
        return fail();
    }

    std::uint8_t infoBytes[kMaxInfoHeaderBytes] = {};
    // The first four bytes give the header's own size, which decides how many more to read.
    if (stream->read(infoBytes, 4) != 4)
        return fail();
    std::uint32_t headerSize = loadLe32(infoBytes);
    // Smaller (OS/2) headers lay their fields out differently; larger ones than the colour
    // table can hold would spill past it.
    if (headerSize < BitmapInfoHeader::kSize || headerSize > kMaxInfoHeaderBytes) {
        DebugPrintf("Unsupported bitmap header size %u\n", headerSize);
        // The OS/2 header is a bitmap of another kind; any other size is damage.
        if (headerSize == kOs2HeaderBytes)
            failure_ = PictureFailure::Of(PictureError::kKindNotRead);
        return fail();
    }
    if (stream->read(infoBytes + 4, headerSize - 4) != static_cast<std::int64_t>(headerSize - 4))
        return fail();
    info_.decode(infoBytes);
    // Bytes beyond the 40-byte header (the masks of newer headers) land in the colour table.
    std::fill(std::begin(colours_), std::end(colours_), RgbQuad {});
    // The size check above limits this to 1024 bytes, the room of 256 colours.
    std::memcpy(static_cast<void*>(colours_), infoBytes + BitmapInfoHeader::kSize,
        headerSize - BitmapInfoHeader::kSize);

    // The stored height is made positive and the direction kept in orientation_. INT_MIN becomes
    // 0, which the next check refuses.
    if (info_.height < 0) {
        info_.height = info_.height == INT_MIN ? 0 : -info_.height;
        orientation_ = -1;
    } else {
        orientation_ = 1;
    }
    if (info_.width < 1 || info_.height < 1 || !isPictureDepth(info_.bitCount)) {
        DebugPrintf("Bad bitmap size %dx%d, %d bits\n", info_.width, info_.height, info_.bitCount);
        return fail();
    }
    // Run-length and embedded JPEG or PNG bitmaps are not rows of pixels. Bit fields (with or
    // without an alpha mask) describe 16- and 32-bit pixels only.
    const bool bitFields = info_.compression == kBiBitFields || info_.compression == kBiAlphaBitFields;
    if (info_.compression != kBiRgb && !(bitFields && (info_.bitCount == 16 || info_.bitCount == 32))) {
        DebugPrintf("Unsupported bitmap compression %u\n", info_.compression);
        failure_ = PictureFailure::Of(PictureError::kKindNotRead);
        return fail();
    }
    // A stated number of colours wins; otherwise the depth decides, so 4 bits mean 16 colours and
    // 24 bits mean none.
    std::uint32_t count
        = info_.clrUsed != 0 ? info_.clrUsed : (info_.bitCount < 9 ? 1u << info_.bitCount : 0);
    // The colour table has 256 places, and the read below writes count entries straight into it.
    if (count > 256) {
        DebugPrintf("Too many bitmap colours %u\n", count);
        return fail();
    }
    // The masks: inside a header of 52 bytes or more, else the three (or, with an alpha mask,
    // four) words that follow a 40-byte header.
    std::uint32_t masks[4] = {};
    if (bitFields) {
        const std::uint32_t maskBytes = info_.compression == kBiAlphaBitFields ? 16 : 12;
        std::uint8_t maskData[16] = {};
        // A 52-byte header holds three masks and one of 56 bytes or more holds four, hence the
        // smaller of 16 and what lies past the first 40 bytes.
        if (headerSize >= BitmapInfoHeader::kSize + 12) {
            std::memcpy(maskData, infoBytes + BitmapInfoHeader::kSize,
                std::min<std::uint32_t>(16, headerSize - BitmapInfoHeader::kSize));
        } else if (stream->read(maskData, maskBytes) != static_cast<std::int64_t>(maskBytes)) {
            return fail();
        }
        for (int i = 0; i < 4; ++i)
            masks[i] = loadLe32(maskData + 4 * i);
        // With plain bit fields, a header of 53 to 55 bytes leaves a piece of a fourth word here,
        // which must not pass for an alpha mask.
        if (maskBytes == 12 && headerSize < BitmapInfoHeader::kSize + 16)
            masks[3] = 0;
    }
    // The table follows the masks in the stream, so it can be read only after them, and it
    // replaces any header bytes copied into colours_ earlier.
    if (count > 0 && stream->read(colours_, count * 4) != static_cast<std::int64_t>(count * 4))
        return fail();
    colourCount_ = static_cast<int>(count);
    // Must come before updateSizes(), which recognises 5-6-5 by the second of these words.
    if (bitFields) {
        // True-colour pictures keep no colour table: the first words hold the masks.
        for (int i = 0; i < 3; ++i)
            colours_[i] = quadOf(masks[i]);
    }
    // The pixels start at the file header's offset when that lies past what was read (writers
    // may leave a gap, or put other data between the table and the pixels).
    const std::int64_t position = stream->tell();
    // An offset at or before the current position is ignored, and the pixels are then read from
    // where the stream stands.
    if (fileHeader_.offBits > position && stream->seek(fileHeader_.offBits) != fileHeader_.offBits)
        return fail();

    updateSizes();
    std::int64_t size = dibImageBytes(info_.width, info_.height, info_.bitCount);
    freePixels();
    // Rows the data cannot hold would end in a short read: a header claiming hundreds of
    // megabytes in a file of a few hundred bytes is refused before anything is allocated.
    const std::int64_t dataBytes = stream->size();
    // A stream size of 0 or less gives nothing to compare with, so the check is skipped. Sizes
    // over the limit skip it too, so that a refused allocation can report them as too large
    // instead of unreadable.
    if (size <= kMaxPixelBytes && dataBytes > 0 && dataBytes - stream->tell() < size) {
        DebugPrintf("Bitmap rows need %lld bytes, the data holds %lld\n", static_cast<long long>(size),
            static_cast<long long>(dataBytes - stream->tell()));
        return fail();
    }
    auto buffer = allocatePixels(size);
    if (!buffer) {
        traceAllocationFailure(size);
        failure_ = PictureFailure::TooLarge(info_.width, info_.height, info_.bitCount);
        return fail();
    }
    pixels_ = buffer.release();
    ownsPixels_ = true;
    // Row by row, so a decode whose time is up stops between rows.
    const std::int64_t rowBytes = stride();
    bool complete = true;
    // Advances 16 rows at a time, the last block being cut to what remains: 40 rows are read as
    // 16, 16 and 8.
    for (std::int64_t done = 0; done < size; done += kBmpReadBlock * rowBytes) {
        if (DecodeBudget::ShouldStop()) {
            failure_ = PictureFailure::Of(PictureError::kStopped);
            return fail();
        }
        const std::int64_t n = std::min(size - done, kBmpReadBlock * rowBytes);
        if (stream->read(pixels_ + done, n) != n) {
            complete = false;
            break;
        }
    }
    stream->close();
    // A short read keeps the rows that did arrive in pixels_, but the picture stays invalid and
    // failure_ still says unreadable.
    if (!complete)
        return false;
    // Runs after the stream is closed, since it works on the rows in memory alone.
    if (bitFields && !unpackBitFields(masks))
        return false;
    valid_ = true;
    failure_ = PictureFailure {};
    return true;
}

// Turns pixels with unusual masks into plain byte channels; masks come in the order red, green,
// blue, alpha. With 4-4-4 masks 0xF00, 0xF0 and 0xF, the pixel 0x0F80 has fields 15, 8 and 0 and
// becomes red 255, green 136, blue 0.
bool DibImage::unpackBitFields(const std::uint32_t* masks)
{
    const int bits = info_.bitCount;
    if (bits == 16 && masks[3] == 0
        && ((masks[0] == 0x7C00 && masks[1] == 0x3E0 && masks[2] == 0x1F)
            || (masks[0] == 0xF800 && masks[1] == 0x7E0 && masks[2] == 0x1F)))
        return true; // 5-5-5 and 5-6-5 are pictures in memory as they stand
    if (bits == 32 && masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF
        && (masks[3] == 0 || masks[3] == 0xFF000000u))
        return true; // blue, green, red (and alpha) bytes already
    // Any other masks: each pixel is taken apart by them into blue, green, red bytes (and the
    // alpha into the fourth byte of 32-bit pixels); 16-bit pictures become 24 bits.
    const MaskChannel channels[4]
        = { MaskChannel(masks[2]), MaskChannel(masks[1]), MaskChannel(masks[0]), MaskChannel(masks[3]) };
    // The channels are listed blue first to match the byte order of the output. A 16-bit picture
    // gets three bytes per pixel, so an alpha mask it may have is not carried over.
    const int outBits = bits == 16 ? 24 : 32;
    const int width = info_.width, height = info_.height;
    const std::int64_t inStride = stride();
    // Input and output rows are padded separately: at width 3 a 16-bit row takes 8 bytes and a
    // 24-bit row 12.
    const std::int64_t outStride = dibRowBytes(width, outBits);
    const std::int64_t outSize = dibImageBytes(width, height, outBits);
    PixelBuffer out = allocatePixels(outSize);
    if (!out) {
        traceAllocationFailure(outSize);
        failure_ = PictureFailure::TooLarge(width, height, outBits);
        return false;
    }
    const int inStep = bits / 8, outStep = outBits / 8;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = pixels_ + inStride * y;
        std::uint8_t* o = out.get() + outStride * y;
        for (int x = 0; x < width; ++x, in += inStep, o += outStep) {
            // Both loads are little-endian, whatever the machine, because the masks apply to the
            // value as stored in the file.
            const std::uint32_t v = bits == 16 ? loadLe16(in) : loadLe32(in);
            for (int c = 0; c < outStep; ++c)
                o[c] = channels[c].value(v);
        }
    }
    // The old rows are the input of the loop above, so they can go only now.
    freePixels();
    pixels_ = out.release();
    ownsPixels_ = true;
    info_.bitCount = static_cast<std::uint16_t>(outBits);
    // The depth, compression and mask words change together before updateSizes(), so that the
    // sizes and the 5-6-5 flag describe the new rows.
    info_.compression = kBiRgb;
    for (int i = 0; i < 3; ++i)
        colours_[i] = RgbQuad {};
    updateSizes();
    fileHeader_.size = fileHeader_.offBits + info_.sizeImage;
    return true;
}

int DibImage::frameCount() const
{
    // This picture is frame 0 and is not in the list: with two added frames the count is 3, and
    // frame(2) is frames_.at(1).
    return frames_.count() + 1;
}

int DibImage::frameDelay() const
{
    return frameDelay_;
}

int DibImage::stride() const
{
    return static_cast<int>(dibRowBytes(info_.width, info_.bitCount));
}

std::uint8_t* DibImage::rowPointer(int row)
{
    if (pixels_ == nullptr || row < 0 || row >= info_.height)
        return nullptr;
    // The product is taken in 64 bits, as a row offset in a large picture can pass the range of
    // int. Rows count from the start of the buffer, whatever orientation_ says.
    return pixels_ + static_cast<std::int64_t>(stride()) * row;
}

const std::uint8_t* DibImage::rowPointer(int row) const
{
    return const_cast<DibImage*>(this)->rowPointer(row);
}

DibImage* DibImage::frame(int n)
{
    if (n == 0)
        return this;
    if (n < 0 || n > frames_.count())
        return nullptr;
    return frames_.at(n - 1);
}

const DibImage* DibImage::frame(int n) const
{
    // The cast is harmless because the other overload changes nothing; the result is const again
    // for the caller.
    return const_cast<DibImage*>(this)->frame(n);
}

// Takes ownership: clear() deletes the frame, so it must come from new and be added once, to one
// picture. The picture itself is refused, since clear() would then delete it.
void DibImage::addFrame(DibImage* frame)
{
    if (frame != nullptr && frame != this)
        frames_.append(frame);
}

// A width, height or depth below 1 keeps the present value. The source pixels must not lie in this
// picture's own buffer, which may be freed before the copy.
bool DibImage::resize(const void* pixels, int width, int height, int bits)
{
    int w = width < 1 ? info_.width : width;
    int h = height < 1 ? info_.height : height;
    int b = bits < 1 ? info_.bitCount : bits;
    std::int64_t size = dibImageBytes(w, h, b);
    if (size > kMaxPixelBytes) {
        traceAllocationFailure(size);
        failure_ = PictureFailure::TooLarge(w, h, b);
        return false;
    }
    // sizeImage stands for the room in the buffer, so an owned buffer is reused when the new size
    // fits. Going from 100x100 to 50x50 at 24 bits needs 7600 of 30000 bytes and reuses it; going
    // back allocates, since sizeImage is by then 7600. A borrowed buffer is replaced even if it is
    // large enough.
    if (size > static_cast<std::int64_t>(info_.sizeImage) || !ownsPixels_ || pixels_ == nullptr) {
        // The old buffer goes before the new one is requested, so a failed allocation leaves the
        // picture without pixels.
        freePixels();
        auto buffer = allocatePixels(size);
        if (!buffer) {
            traceAllocationFailure(size);
            failure_ = PictureFailure::TooLarge(w, h, b);
            return false;
        }
        pixels_ = buffer.release();
        ownsPixels_ = true;
        is565_ = false;
    }
    info_.width = w;
    info_.height = h;
    info_.bitCount = static_cast<std::uint16_t>(b);
    updateSizes();
    fileHeader_.size = fileHeader_.offBits + info_.sizeImage;
    edits_.dropColourUsage();
    if (pixels != nullptr && size > 0)
        std::memcpy(pixels_, pixels, static_cast<size_t>(size));
    return pixels_ != nullptr;
}

// Borrows the caller's buffer, which must hold the padded rows and outlive its use here. A null
// buffer detaches the present one and answers false, though the sizes given are still taken.
bool DibImage::attachPixels(std::uint8_t* buffer, int width, int height, int bits)
{
    // Must run while ownsPixels_ still describes the old buffer; it also sets the flag to true, so
    // the flag is cleared after it.
    freePixels();
    pixels_ = buffer;
    ownsPixels_ = false;
    is565_ = false;
    if (width >= 1)
        info_.width = width;
    if (height >= 1)
        info_.height = height;
    if (bits >= 1)
        info_.bitCount = static_cast<std::uint16_t>(bits);
    std::int64_t size = dibImageBytes(info_.width, info_.height, info_.bitCount);
    info_.sizeImage = static_cast<std::uint32_t>(std::min<std::int64_t>(size, UINT32_MAX));
    fileHeader_.size = fileHeader_.offBits + info_.sizeImage;
    aspect_ = info_.height != 0 ? static_cast<double>(info_.width) / info_.height : 0.0;
    edits_.dropColourUsage();
    transparency_.keepTransparencyToDepth();
    return buffer != nullptr;
}

// Changes only the description, so the pixels already held must fit the new header. The table
// passed needs 1 << bitCount entries up to 8 bits, or three mask words with bit fields; in other
// cases it is ignored.
void DibImage::setHeader(const BitmapInfoHeader& header, const RgbQuad* colours)
{
    info_ = header;
    if (colours != nullptr) {
        if (info_.bitCount <= 8) {
            int n = 1 << info_.bitCount;
            std::copy(colours, colours + n, colours_);
            colourCount_ = n;
        } else if (info_.compression == kBiBitFields) {
            std::copy(colours, colours + 3, colours_);
        }
    }
    // Comes after the copy because it tests the new green mask: 0x7E0 has six bits, which marks
    // 5-6-5.
    is565_ = info_.bitCount == 16 && info_.compression == kBiBitFields && colourWord(colours_[1]) == 0x7E0;
    transparency_.keepTransparencyToDepth();
}

// Starts afresh, dropping frames, pixels and palette. A width or height below 1, or a failed
// allocation, leaves the headers filled in but no pixels and valid_ false.
void DibImage::create(int width, int height, int bits, const RgbQuad* colours, int count)
{
    clear();
    colourCount_ = std::clamp(count, 0, 256);
    // The table is emptied before the copy, so colours must not point into this picture's own
    // table.
    std::fill(std::begin(colours_), std::end(colours_), RgbQuad {});
    if (colours != nullptr)
        std::copy(colours, colours + colourCount_, colours_);
    std::int64_t size = dibImageBytes(width, height, bits);
    fileHeader_ = BitmapFileHeader {};
    fileHeader_.offBits = 54 + 4 * static_cast<std::uint32_t>(colourCount_);
    info_ = BitmapInfoHeader {};
    info_.width = width;
    info_.height = height;
    info_.bitCount = static_cast<std::uint16_t>(bits < 0 ? 0 : bits);
    info_.clrUsed = static_cast<std::uint32_t>(colourCount_);
    info_.sizeImage = static_cast<std::uint32_t>(std::min<std::int64_t>(size, UINT32_MAX));
    fileHeader_.size = fileHeader_.offBits + info_.sizeImage;
    orientation_ = 1;
    is565_ = false;
    transparency_.reset();
    valid_ = false;
    ownsPixels_ = false;
    aspect_ = 0.0;
    if (width < 1 || height < 1)
        return;
    aspect_ = static_cast<double>(width) / height;
    auto buffer = allocatePixels(size);
    if (!buffer) {
        traceAllocationFailure(size);
        failure_ = PictureFailure::TooLarge(width, height, bits);
        return;
    }
    pixels_ = buffer.release();
    ownsPixels_ = true;
    palette_ = std::make_unique<Palette>(colours_, colourCount_, true);
    valid_ = true;
    failure_ = PictureFailure {};
}

// Makes room for rows that the caller then writes. It answers true with valid_ still false,
// because the rows have no content yet, and it leaves the colour table and palette alone.
bool DibImage::setupPixels(int width, int height, int bits)
{
    freePixels();
    valid_ = false;
    if (width < 1 || height < 1)
        return false;
    std::int64_t size = dibImageBytes(width, height, bits);
    fileHeader_ = BitmapFileHeader {};
    info_ = BitmapInfoHeader {};
    info_.width = width;
    info_.height = height;
    info_.bitCount = static_cast<std::uint16_t>(bits);
    info_.sizeImage = static_cast<std::uint32_t>(std::min<std::int64_t>(size, UINT32_MAX));
    fileHeader_.size = info_.sizeImage + 54;
    aspect_ = static_cast<double>(width) / height;
    orientation_ = 1;
    is565_ = false;
    transparency_.reset();
    auto buffer = allocatePixels(size);
    if (!buffer) {
        traceAllocationFailure(size);
        failure_ = PictureFailure::TooLarge(width, height, bits);
        return false;
    }
    pixels_ = buffer.release();
    ownsPixels_ = true;
    return true;
}

void DibImage::setColourTable(const RgbQuad* colours, int count, bool keepSystemColours)
{
    // The count is limited to the 256 places of the table; colours must hold at least the limited
    // number.
    colourCount_ = std::clamp(count, 0, 256);
    std::fill(std::begin(colours_), std::end(colours_), RgbQuad {});
    if (colours != nullptr)
        std::copy(colours, colours + colourCount_, colours_);
    info_.clrUsed = static_cast<std::uint32_t>(colourCount_);
    edits_.dropColourUsage();
    // The palette is rebuilt with each new table, so that lookups through either give colours from
    // the same source.
    palette_ = std::make_unique<Palette>(colours_, colourCount_, keepSystemColours);
}

// Takes over a buffer the decoder has filled, without copying. A refusal leaves the former pixels
// in place but marks the picture invalid.
bool DibImage::adoptDecoded(
    PixelBuffer pixels, int width, int height, int bits, const RgbQuad* colours, int colourCount)
{
    valid_ = false;
    std::int64_t size = dibImageBytes(width, height, bits);
    // Checked before the buffer, so a decoder that got no memory for a huge picture can pass an
    // empty buffer and still have it reported as too large.
    if (size > kMaxPixelBytes) {
        failure_ = PictureFailure::TooLarge(width, height, bits);
        return false;
    }
    if (!pixels || width < 1 || height < 1) {
        failure_ = PictureFailure::Of(PictureError::kUnreadable);
        return false;
    }
    freePixels();
    pixels_ = pixels.release();
    ownsPixels_ = true;
    int count = std::clamp(colourCount, 0, 256);
    fileHeader_ = BitmapFileHeader {};
    fileHeader_.offBits = 54 + 4 * static_cast<std::uint32_t>(count);
    info_ = BitmapInfoHeader {};
    info_.width = width;
    info_.height = height;
    info_.bitCount = static_cast<std::uint16_t>(bits);
    info_.sizeImage = static_cast<std::uint32_t>(size);
    fileHeader_.size = fileHeader_.offBits + info_.sizeImage;
    orientation_ = 1;
    is565_ = false;
    transparency_.reset();
    aspect_ = static_cast<double>(width) / height;
    // Has to follow the header reset above, because it writes the number of colours into info_.
    setColourTable(colours, count, true);
    valid_ = true;
    failure_ = PictureFailure {};
    return true;
}

// Releases an owned buffer and merely forgets a borrowed one. Ownership goes back to true, so the
// next buffer stored is freed unless the code storing it says otherwise.
void DibImage::freePixels()
{
    if (ownsPixels_)
        releasePixels(pixels_);
    pixels_ = nullptr;
    ownsPixels_ = true;
}

// To be called after a change of width, height, depth, compression or mask words. The file
// header's total size is not covered, so callers that need it set it afterwards.
void DibImage::updateSizes()
{
    transparency_.keepTransparencyToDepth();
    std::int64_t size = dibImageBytes(info_.width, info_.height, info_.bitCount);
    // The header field has 32 bits, so a larger size is capped instead of wrapping round to a
    // small number.
    info_.sizeImage = static_cast<std::uint32_t>(std::min<std::int64_t>(size, UINT32_MAX));
    aspect_ = info_.height != 0 ? static_cast<double>(info_.width) / info_.height : 0.0;
    is565_ = info_.bitCount == 16 && info_.compression == kBiBitFields && colourWord(colours_[1]) == 0x7E0;
}

// Writes one pixel as three bytes: red, green, blue. Nothing checks x or the row, so both must
// belong to the picture.
void pixelRgb(const DibImage& picture, const std::uint8_t* row, int x, std::uint8_t* rgb, bool fromPalette)
{
    auto fromTable = [&](int index) {
        // The palette is consulted for 8-bit pictures only; with 1 or 4 bits the picture's own
        // table is used even when fromPalette is set.
        if (fromPalette && picture.bitCount() == 8 && picture.palette() != nullptr) {
            std::uint32_t c = picture.palette()->ColourAt(index);
            rgb[0] = static_cast<std::uint8_t>(c >> 16);
            rgb[1] = static_cast<std::uint8_t>(c >> 8);
            rgb[2] = static_cast<std::uint8_t>(c);
        } else {
            rgb[0] = picture.colours()[index].red;
            rgb[1] = picture.colours()[index].green;
            rgb[2] = picture.colours()[index].blue;
        }
    };
    switch (picture.bitCount()) {
    case 1:
        // The leftmost pixel is the top bit: x = 10 reads byte 1 shifted right by 5.
        fromTable((row[x / 8] >> (7 - x % 8)) & 1);
        break;
    case 4:
        // Two pixels share a byte, and the even one sits in the high half.
        fromTable((x % 2 == 0) ? row[x / 2] >> 4 : row[x / 2] & 15);
        break;
    case 8:
        fromTable(row[x]);
        break;
    case 15:
    case 16: {
        unsigned v = loadLe16(row + 2 * x);
        // Fields are shifted to the top of the byte and the low bits stay 0, so full red gives 248
        // and full six-bit green 252. A depth of 15 is read as 5-5-5 whatever the flag says.
        if (picture.bitCount() == 16 && picture.is565()) {
            rgb[0] = static_cast<std::uint8_t>((v >> 8) & 0xF8);
            rgb[1] = static_cast<std::uint8_t>((v >> 3) & 0xFC);
        } else {
            rgb[0] = static_cast<std::uint8_t>((v >> 7) & 0xF8);
            rgb[1] = static_cast<std::uint8_t>((v >> 2) & 0xF8);
        }
        rgb[2] = static_cast<std::uint8_t>((v << 3) & 0xFF);
        break;
    }
    case 24:
        rgb[0] = row[3 * x + 2];
        rgb[1] = row[3 * x + 1];
        rgb[2] = row[3 * x];
        break;
    case 32:
        // The fourth byte, which may hold alpha, is skipped.
        rgb[0] = row[4 * x + 2];
        rgb[1] = row[4 * x + 1];
        rgb[2] = row[4 * x];
        break;
    default:
        // An unknown depth gives black, so rgb is filled in every case.
        rgb[0] = rgb[1] = rgb[2] = 0;
        break;
    }
}

} // namespace quarn
