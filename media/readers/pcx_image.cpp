/*
 * Decodes run-length coded PCX data into the bottom-up rows of a bitmap. The decoder's constructor
 * does all the work: it opens the stream, has decode check the header, load the palette and unpack
 * the rows, then closes the stream. The raw header bytes stay in header_, and width, height, depth
 * and GetColours compute their answers from them, so these mean something only once the header has
 * been read. PcxImage runs a decoder and adopts its result.
 */
#include "media/readers/pcx_image.h"

#include "core/debug_printf.h"
#include "core/files/data_stream.h"
#include "media/readers/buffered_byte_reader.h"
#include "media/readers/decode_budget.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace quarn {

namespace {

// The 16 colours of version 3 files, which carry no palette of their own.
const std::uint8_t kFixedColours[16][3] = {
    { 0, 0, 0 },
    { 0, 0, 170 },
    { 0, 170, 0 },
    { 0, 170, 170 },
    { 170, 0, 0 },
    { 170, 0, 170 },
    { 170, 85, 0 },
    { 170, 170, 170 },
    { 85, 85, 85 },
    { 85, 85, 255 },
    { 85, 255, 85 },
    { 85, 255, 255 },
    { 255, 85, 85 },
    { 255, 85, 255 },
    { 255, 255, 85 },
    { 255, 255, 255 },
};

// Byte offsets into header_. The corner fields and kBytesPerLine are 16-bit values, low byte
// first.
enum : int {
    kManufacturer = 0,
    kVersion = 1,
    kBits = 3,
    kXMin = 4,
    kYMin = 6,
    kXMax = 8,
    kYMax = 10,
    kHeaderPalette = 16,
    kPlanes = 65,
    kBytesPerLine = 66,
};

} // namespace

PcxDecoder::PcxDecoder(DataStream* stream)
{
    if (stream == nullptr)
        return;
    stream->open();
    valid_ = decode(stream);
    // decode can fail after allocating, as when the budget stops it midway, so a half-filled
    // picture is dropped here.
    if (!valid_)
        pixels_.reset();
    stream->close();
}

int PcxDecoder::width() const
{
    // Both corners belong to the picture: xmin 0 and xmax 639 make 640 pixels. A maximum below the
    // minimum gives zero or less, which decode refuses.
    return loadLe16(header_ + kXMax) - loadLe16(header_ + kXMin) + 1;
}

int PcxDecoder::height() const
{
    return loadLe16(header_ + kYMax) - loadLe16(header_ + kYMin) + 1;
}

int PcxDecoder::depth() const
{
    return header_[kPlanes] * header_[kBits];
}

int PcxDecoder::GetColours(RgbQuad* table) const
{
    int d = depth();
    // The caller's table needs room for 2^depth entries, up to 256. Deeper pictures have no colour
    // table and give 0.
    if (table == nullptr || d >= 9 || d < 1)
        return 0;
    int n = 1 << d;
    for (int i = 0; i < n; ++i)
        table[i] = RgbQuad { palette_[i][2], palette_[i][1], palette_[i][0], 0 };
    return n;
}

bool PcxDecoder::decode(DataStream* stream)
{
    if (stream->read(header_, sizeof header_) != static_cast<std::int64_t>(sizeof header_))
        return false;
    int version = header_[kVersion], bits = header_[kBits], planes = header_[kPlanes];
    // Two-bit samples pass this test and are refused further down, where the failure is reported
    // as kKindNotRead rather than as a bad header.
    if (header_[kManufacturer] != 10 || version > 5 || version == 1
        || (bits != 1 && bits != 2 && bits != 4 && bits != 8) || planes < 1 || planes > 4)
        return false;
    DebugPrintf("PCX:   xmin=%d, ymin=%d\n", loadLe16(header_ + kXMin), loadLe16(header_ + kYMin));
    DebugPrintf("       xmax=%d, ymax=%d\n", loadLe16(header_ + kXMax), loadLe16(header_ + kYMax));
    DebugPrintf("       bits=%d, planes=%d\n", bits, planes);
    DebugPrintf("       bytes_per_line=%d\n", loadLe16(header_ + kBytesPerLine));

    const int bytesPerLine = loadLe16(header_ + kBytesPerLine);
    const int lineLength = bytesPerLine * planes;
    const int d = depth();
    // A bitmap carries 1, 4, 8 and 24 bits per pixel; other plane layouts have no such form.
    bool oneBitPlanes = bits == 1 && planes == 4;
    bool trueColour = bits == 8 && planes == 3;
    if (!(planes == 1 && (bits == 1 || bits == 4 || bits == 8)) && !oneBitPlanes && !trueColour) {
        DebugPrintf("PCX: %d planes of %d bits not supported\n", planes, bits);
        failure_ = PictureFailure::Of(PictureError::kKindNotRead);
        return false;
    }
    const int w = width(), h = height();
    if (w < 1 || h < 1)
        return false;
    // Each plane's line must hold the row's pixels.
    if (static_cast<std::int64_t>(bytesPerLine) * 8 < static_cast<std::int64_t>(w) * bits) {
        DebugPrintf("PCX: %d bytes per line cannot hold %d pixels of %d bits\n", bytesPerLine, w, bits);
        return false;
    }
    const std::int64_t rowBytes = dibRowBytes(w, d);
    const std::int64_t total = dibImageBytes(w, h, d);
    // Checked before allocating, since the header alone sets the size. This limit and a failed
    // allocation below both report TooLarge.
    if (total > kMaxPixelBytes) {
        DebugPrintf("Cannot allocate memory, pixsize=%lld\n", static_cast<long long>(total));
        failure_ = PictureFailure::TooLarge(w, h, d);
        return false;
    }

    if (d <= 8) {
        if (d == 1) {
            std::memset(palette_[1], 255, 3);
        } else if (d == 4) {
            // Sixteen colours of three bytes each, for one plane of 4 bits as well as four planes
            // of 1 bit.
            std::memcpy(palette_, header_ + kHeaderPalette, 48);
        }
        // Comes after the header copy, so that the fixed colours replace what the header held.
        if (version == 3) {
            std::memcpy(palette_, kFixedColours, sizeof kFixedColours);
        } else if (d == 8 && version > 4) {
            // The 256-colour palette closes the file: a marker byte of 12, then 768 bytes. In a
            // file of 10,000 bytes the marker is at 9231. Without the marker decoding goes on with
            // palette_ as it stands, but a palette cut short after it fails the picture.
            std::int64_t at = stream->size() - 769;
            std::uint8_t marker = 0;
            if (at >= static_cast<std::int64_t>(sizeof header_) && stream->seek(at) == at
                && stream->read(&marker, 1) == 1 && marker == 12) {
                if (stream->read(palette_, 768) != 768)
                    return false;
            }
        }
    }

    // A header alone is no picture: nothing is allocated for it.
    if (stream->size() <= static_cast<std::int64_t>(sizeof header_)) {
        DebugPrintf("PCX: no pixel data\n");
        return false;
    }
    pixels_ = allocatePixels(total);
    DebugPrintf("        lineWidth=%d, nbytes=%d\n", static_cast<int>(rowBytes), lineLength);
    if (!pixels_) {
        failure_ = PictureFailure::TooLarge(w, h, d);
        return false;
    }
    // Reading the palette may have moved the stream to its end, so it is set back to where the
    // pixel data starts before the buffered reader takes over.
    if (stream->seek(128) != 128)
        return false;

    BufferedByteReader reader(stream);
    std::vector<std::uint8_t> line(static_cast<size_t>(lineLength) + 1);
    std::vector<std::uint8_t> combined(static_cast<size_t>(bytesPerLine) * 4 + 4);
    // The run-length code is one stream over all scan lines: a run that passes the end of a
    // line goes on at the start of the next.
    int runCount = 0;
    std::uint8_t runValue = 0;
    int rowsDone = 0;
    for (int y = 0; y < h; ++y) {
        if (DecodeBudget::ShouldStop()) {
            failure_ = PictureFailure::Of(PictureError::kStopped);
            return false;
        }
        // Cleared for each row, so that a row whose data ends midway is filled out with zeros
        // instead of the row before it.
        std::fill(line.begin(), line.end(), 0);
        int n = 0;
        while (n < lineLength) {
            if (runCount == 0) {
                std::uint8_t b = reader.getByte();
                if (reader.ended())
                    break;
                runCount = 1;
                // Two high bits set mean a run whose length is in the low six: 0xC5 0x07 gives
                // five bytes of 7. A plain byte of 0xC0 or above therefore has to be written as a
                // run of one. 0xC0 itself is a run of none: its value byte is read, nothing is
                // stored and the loop goes on.
                if ((b & 0xC0) == 0xC0) {
                    runCount = b & 0x3F;
                    b = reader.getByte();
                    if (reader.ended())
                        break;
                }
                runValue = b;
            }
            // With 98 of 100 bytes filled, a run of 5 gives 2 here and leaves 3 in runCount for
            // the next row.
            const int take = std::min(runCount, lineLength - n);
            std::memset(line.data() + n, runValue, static_cast<size_t>(take));
            n += take;
            runCount -= take;
        }
        // The data ended before this line began: what was decoded stays, the rest is blank.
        if (n == 0 && reader.ended())
            break;
        // A row cut short still counts, so a single byte of pixel data is enough for a picture.
        ++rowsDone;
        // The file runs from the top down and the bitmap from the bottom up, so row 0 goes last in
        // memory.
        std::uint8_t* row = pixels_.get() + rowBytes * (h - 1 - y);
        if (planes == 1) {
            // The two lengths differ through padding: the file's line may be longer than the
            // bitmap's row or shorter, so only what both have is copied.
            std::memcpy(row, line.data(), static_cast<size_t>(std::min<std::int64_t>(lineLength, rowBytes)));
        } else if (trueColour) {
            for (int i = 0; i < lineLength; ++i) {
                // The line holds all the reds, then the greens, then the blues, and the bitmap
                // wants blue, green, red for each pixel. With 4 bytes per line, byte 9 is plane 2,
                // pixel 1, and goes to 3 - 2 + 2 = 3, that pixel's blue. The width check above
                // rules out a bytesPerLine of 0 here.
                int p = i / bytesPerLine, x = i % bytesPerLine;
                std::int64_t at = 3LL * x - p + 2;
                if (at < rowBytes)
                    row[at] = line[static_cast<size_t>(i)];
            }
        } else {
            std::fill(combined.begin(), combined.end(), 0);
            static const std::uint8_t kMasks[4][2]
                = { { 0x80, 0x40 }, { 0x20, 0x10 }, { 0x08, 0x04 }, { 0x02, 0x01 } };
            // Plane p supplies bit p of each pixel's colour number. A plane byte covers eight
            // pixels, spread over four output bytes with the left pixel in the high half. If
            // planes 0 and 2 both start with 0x80, the first output byte gets 0x10 and 0x40, so
            // pixel 0 has colour 5.
            for (int p = 0; p < 4; ++p) {
                const std::uint8_t* plane = line.data() + static_cast<size_t>(p) * bytesPerLine;
                for (int j = 0; j < bytesPerLine; ++j) {
                    for (int k = 0; k < 4; ++k) {
                        std::uint8_t& out = combined[static_cast<size_t>(j) * 4 + static_cast<size_t>(k)];
                        if (plane[j] & kMasks[k][0])
                            out |= static_cast<std::uint8_t>(0x10 << p);
                        if (plane[j] & kMasks[k][1])
                            out |= static_cast<std::uint8_t>(0x01 << p);
                    }
                }
            }
            std::memcpy(row, combined.data(),
                static_cast<size_t>(
                    std::min<std::int64_t>(rowBytes, static_cast<std::int64_t>(combined.size()))));
        }
        if (reader.ended())
            break;
    }
    // A header without any pixel data is not a picture.
    return rowsDone > 0;
}

PcxImage::PcxImage(DataStream* stream)
{
    // The stream is already closed again when this returns; the decoder lives only until the
    // constructor ends, so its result is taken over here.
    PcxDecoder decoder(stream);
    adoptDecoder(decoder, decoder.depth());
}

PcxImage::~PcxImage() = default;

} // namespace quarn
