/*
 * Decodes a whole TGA stream in the TgaDecoder constructor, which opens the stream, runs decode()
 * and closes the stream again whatever the outcome. decode() takes the file strictly in order:
 * header, identification bytes, colour map, then pixel rows, the last two through one buffered
 * reader. TgaImage takes over the finished bitmap and then decides from the pixels themselves
 * whether their alpha counts.
 */
#include "media/readers/tga_image.h"

#include "core/debug_printf.h"
#include "core/files/data_stream.h"
#include "media/readers/buffered_byte_reader.h"
#include "media/readers/decode_budget.h"

#include <algorithm>
#include <cstring>

namespace quarn {

namespace {

bool isTgaImageType(int type)
{
    return type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
}

bool isTgaDepth(int depth)
{
    return depth == 1 || depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
}

// Reverses the order of the pixels of a row of count pixels of size bytes each.
void reversePixels(std::uint8_t* row, int count, int size)
{
    for (int a = 0, b = count - 1; a < b; ++a, --b)
        for (int k = 0; k < size; ++k)
            std::swap(row[a * size + k], row[b * size + k]);
}

} // namespace

TgaDecoder::TgaDecoder(DataStream* stream)
{
    if (stream == nullptr)
        return;
    stream->open();
    valid_ = decode(stream);
    // A decode stopped by its budget leaves a partly filled bitmap behind, which must not outlive
    // the failure.
    if (!valid_)
        pixels_.reset();
    stream->close();
}

int TgaDecoder::GetColours(RgbQuad* table) const
{
    if (!valid_ || table == nullptr || depth_ >= 9)
        return 0;
    int n = 1 << depth_;
    // map_ holds red, green, blue, while RgbQuad is filled blue first, hence the reversed indices.
    for (int i = 0; i < n; ++i)
        table[i] = RgbQuad { map_[i][2], map_[i][1], map_[i][0], 0 };
    return n;
}

bool TgaDecoder::decode(DataStream* stream)
{
    std::uint8_t h[18];
    if (stream->read(h, 18) != 18)
        return false;
    idLength_ = h[0];
    mapType_ = h[1];
    imageType_ = h[2];
    mapFirst_ = loadLe16(h + 3);
    mapLength_ = loadLe16(h + 5);
    mapEntryBits_ = h[7];
    width_ = loadLe16(h + 12);
    height_ = loadLe16(h + 14);
    depth_ = h[16];
    descriptor_ = h[17];
    // These checks come before any size is computed: with both sides at most 4096 and 4 bytes per
    // pixel, the pixels need no more than 67,108,864 bytes, so the int arithmetic below cannot
    // overflow.
    if (!isTgaImageType(imageType_) || mapFirst_ > mapLength_ || width_ > kMaxSide || height_ > kMaxSide
        || width_ < 1 || height_ < 1 || !isTgaDepth(depth_))
        return false;

    int fileRowBytes = 0;
    switch (depth_) {
    case 1:
        fileRowBytes = (width_ + 7) / 8;
        break;
    case 8:
        fileRowBytes = width_;
        break;
    case 15:
    case 16:
        fileRowBytes = 2 * width_;
        break;
    case 24:
        fileRowBytes = 3 * width_;
        break;
    default:
        fileRowBytes = 4 * width_;
        break;
    }
    const std::int64_t rowBytes = dibRowBytes(width_, depth_);
    DebugPrintf("       lineWidth=%d, widthBytes=%d\n", fileRowBytes, static_cast<int>(rowBytes));
    if (idLength_ > 0 && stream->seek(stream->tell() + idLength_) < 0)
        return false;

    BufferedByteReader reader(stream);
    if (depth_ == 1) {
        // Entry 0 is still black from the member's initializer, so only white is set; a colour map
        // in the file can overwrite both.
        std::memset(map_[1], 255, 3);
    } else if (mapType_ == 0 && depth_ == 8) {
        for (int i = 0; i < 256; ++i)
            map_[i][0] = map_[i][1] = map_[i][2] = static_cast<std::uint8_t>(i);
    }
    if (mapType_ != 0) {
        // 15- and 16-bit entries are 5-5-5 words; 24- and 32-bit ones blue, green, red (alpha).
        int entryBytes = (mapEntryBits_ + 7) / 8;
        // The size is rounded up to whole bytes, so 15 bits give 2; 8-bit entries give 1 and the
        // file is refused, even if its pixels do not use the map.
        if (entryBytes < 2 || entryBytes > 4)
            return false;
        for (int k = 0; k < mapLength_; ++k) {
            int i = mapFirst_ + k;
            std::uint8_t e[4] = {};
            for (int k = 0; k < entryBytes; ++k)
                e[k] = reader.getByte();
            // The entry's bytes are already consumed, which keeps the reader in step with the
            // pixel data; only the store is skipped, as map_ has 256 places.
            if (i > 255)
                continue;
            if (entryBytes == 2) {
                int v = e[0] | (e[1] << 8);
                // Red sits in the top five bits. The shift by 3 widens 5 bits to 8 without filling
                // the low ones, so 31 becomes 248, not 255.
                map_[i][0] = static_cast<std::uint8_t>(((v >> 10) & 31) << 3);
                map_[i][1] = static_cast<std::uint8_t>(((v >> 5) & 31) << 3);
                map_[i][2] = static_cast<std::uint8_t>((v & 31) << 3);
            } else {
                map_[i][0] = e[2];
                map_[i][1] = e[1];
                map_[i][2] = e[0];
            }
        }
    }

    const std::int64_t total = rowBytes * height_;
    pixels_ = allocatePixels(total);
    if (!pixels_) {
        failure_ = PictureFailure::TooLarge(width_, height_, depth_);
        return false;
    }

    const bool topDown = (descriptor_ & 0x20) != 0;
    const bool rightToLeft = (descriptor_ & 0x10) != 0;
    const bool runLength = imageType_ >= 9;
    // Size of the unit a row is counted in: bytes for 1 and 8 bits, pixels otherwise.
    const int unit = (depth_ == 1 || depth_ == 8) ? 1 : (depth_ + 7) / 8;
    // At 24 bits and width 10 this is 30 / 3 = 10 pixels; at 1 bit and width 10 it is 2 bytes.
    const int units = fileRowBytes / unit;
    // A run-length packet that passes the end of a row goes on in the next row: the packet
    // state lives across rows.
    int left = 0; // units of the current packet still to come
    bool repeat = false;
    std::uint8_t value[4] = {};
    for (int y = 0; y < height_ && !reader.ended(); ++y) {
        if (DecodeBudget::ShouldStop()) {
            failure_ = PictureFailure::Of(PictureError::kStopped);
            return false;
        }
        // The bitmap is bottom-up, so the first row of a top-down file goes last: with height 3, y
        // = 0 lands in row 2.
        std::uint8_t* row = pixels_.get() + rowBytes * (topDown ? height_ - 1 - y : y);
        if (!runLength) {
            reader.read(row, fileRowBytes);
        } else {
            int filled = 0;
            while (filled < units && !reader.ended()) {
                if (left == 0) {
                    std::uint8_t head = reader.getByte();
                    // The low seven bits hold the count less one: 0x83 repeats one unit 4 times,
                    // 0x03 is followed by 4 separate units.
                    left = (head & 0x7F) + 1;
                    repeat = (head & 0x80) != 0;
                    if (repeat)
                        reader.read(value, unit);
                }
                // Stops at whichever ends first, packet or row. With 10 units per row, a repeat
                // packet of 16 fills this row and leaves 6 for the next, which reuses value
                // without reading a new head.
                for (; left > 0 && filled < units; --left, ++filled) {
                    if (!repeat)
                        reader.read(value, unit);
                    std::memcpy(row + filled * unit, value, static_cast<size_t>(unit));
                }
            }
        }
        if (rightToLeft)
            reversePixels(row, units, unit);
    }
    // Data that ends early still counts as a decoded picture; the row loop simply stops.
    return true;
}

TgaImage::TgaImage(DataStream* stream)
{
    TgaDecoder decoder(stream);
    if (!adoptDecoder(decoder, decoder.depth()) || !decoder.hasAlpha())
        return;
    // Writers that leave the alpha bytes at 0 mean no alpha at all, not a picture that is all
    // see-through.
    for (int y = 0; y < height(); ++y) {
        // One nonzero alpha byte settles it, so the scan stops there; only a picture without any
        // is read to the end, and its alpha flag is then not set here.
        const std::uint8_t* row = rowPointer(y);
        for (int x = 0; x < width(); ++x)
            if (row[4 * x + 3] != 0) {
                transparency().setHasAlpha(true);
                return;
            }
    }
}

TgaImage::~TgaImage() = default;

} // namespace quarn
