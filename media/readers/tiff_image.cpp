#include "media/readers/tiff_image.h"

#include "core/debug_printf.h"
#include "core/files/data_stream.h"
#include "media/readers/decode_budget.h"
#include "media/readers/stream_thunk.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace quarn {

namespace {

// Largest single allocation the library may make for one picture (strip buffers, tables).
constexpr tmsize_t kMaxLibraryAllocation = 256 * 1024 * 1024;
// Largest strip the strip method reads whole.
constexpr tmsize_t kMaxStripBytes = 64 * 1024 * 1024;

// A tiled file is read from memory, as the library reads files it maps: some tiled files are
// only readable that way. The whole file is read at most once per picture.
constexpr std::int64_t kMaxMappedBytes = kMaxPixelBytes;

// What the library's client procedures get as their handle.
struct ClientHandle {
    DataStream* stream = nullptr;
    std::vector<std::uint8_t> mapped; // the whole file, for a mapped open; else empty
};

DataStream* streamOf(thandle_t handle)
{
    return static_cast<ClientHandle*>(handle)->stream;
}

tmsize_t readProc(thandle_t handle, void* buffer, tmsize_t size)
{
    return static_cast<tmsize_t>(StreamThunk::ReadProc(streamOf(handle), buffer, size));
}

tmsize_t writeProc(thandle_t handle, void* buffer, tmsize_t size)
{
    return static_cast<tmsize_t>(StreamThunk::WriteProc(streamOf(handle), buffer, size));
}

toff_t seekProc(thandle_t handle, toff_t offset, int origin)
{
    std::int64_t position
        = StreamThunk::SeekProc(streamOf(handle), static_cast<std::int64_t>(offset), origin);
    return position < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(position);
}

int closeProc(thandle_t handle)
{
    return StreamThunk::CloseProc(streamOf(handle));
}

toff_t sizeProc(thandle_t handle)
{
    std::int64_t size = StreamThunk::SizeProc(streamOf(handle));
    return size < 0 ? 0 : static_cast<toff_t>(size);
}

int mapProc(thandle_t handle, void** base, toff_t* size)
{
    auto* client = static_cast<ClientHandle*>(handle);
    if (client->mapped.empty())
        return 0;
    *base = client->mapped.data();
    *size = static_cast<toff_t>(client->mapped.size());
    return 1;
}

void unmapProc(thandle_t, void*, toff_t) { }

void traceLibrary(const char* prefix, const char* format, va_list args)
{
    char text[400];
    std::vsnprintf(text, sizeof text, format, args);
    DebugPrintf("%s%s\n", prefix, text);
}

int onError(TIFF*, void*, const char*, const char* format, va_list args)
{
    traceLibrary("TIFF ERROR: ", format, args);
    return 1; // handled: the library's own handlers stay silent
}

int onWarning(TIFF*, void*, const char*, const char* format, va_list args)
{
    traceLibrary("TIFF WARNING: ", format, args);
    return 1;
}

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

TIFF* asTiff(void* p)
{
    return static_cast<TIFF*>(p);
}

// True when a strip's or tile's data begins at or past the end of the file: the library can
// read none of it, and a conversion that needs it fails.
bool pastTheData(TIFF* tif, std::uint32_t strile, std::uint64_t dataSize)
{
    return TIFFGetStrileOffset(tif, strile) >= dataSize;
}

} // namespace

namespace {

// Opens the stream with the library; with a mapped handle the library reads from memory.
TIFF* openClient(ClientHandle& handle, bool mapped)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr)
        return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, onError, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, onWarning, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxLibraryAllocation);
    TIFF* tif = TIFFClientOpenExt("file", mapped ? "r" : "rm", &handle, readProc, writeProc, seekProc,
        closeProc, sizeProc, mapProc, unmapProc, options);
    TIFFOpenOptionsFree(options);
    return tif;
}

// The whole stream in memory; false when it is empty, too large or cannot be read.
bool readWhole(DataStream* stream, std::vector<std::uint8_t>& out)
{
    const std::int64_t size = stream->size();
    if (size < 1 || size > kMaxMappedBytes || stream->seek(0) != 0)
        return false;
    try {
        out.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (stream->read(out.data(), size) != size || stream->seek(0) != 0) {
        out.clear();
        return false;
    }
    return true;
}

} // namespace

TiffImage::TiffImage(DataStream* stream)
    : stream_(stream)
{
    if (stream_ == nullptr)
        return;
    stream_->open();
    ClientHandle handle;
    handle.stream = stream_;
    TIFF* tif = openClient(handle, false);
    if (tif != nullptr && TIFFIsTiled(tif)) {
        TIFFClose(tif); // closes the stream through the close procedure
        stream_->open();
        // A file too large to hold in memory is read as it stands.
        const bool mapped = readWhole(stream_, handle.mapped);
        if (!mapped)
            stream_->open();
        tif = openClient(handle, mapped);
    }
    tiff_ = tif;
    if (tiff_ != nullptr) {
        readPicture();
        TIFFClose(asTiff(tiff_)); // closes the stream through the close procedure
        tiff_ = nullptr;
    }
    stream_->close();
    if (!isValid() && !failure().failed())
        setFailure(PictureFailure::Of(
            DecodeBudget::Exhausted() ? PictureError::kStopped : PictureError::kUnreadable));
}

TiffImage::~TiffImage() = default;

void TiffImage::readPicture()
{
    TIFF* tif = asTiff(tiff_);
    setValid(true);
    std::uint32_t rowsPerStrip = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width_);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length_);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bitsPerSample_);
    if (TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip) != 0)
        rowsPerStrip_ = rowsPerStrip;
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric_);
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth_);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileLength_);
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &planarConfig_);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression_);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel_);

    if (width_ < 1 || length_ < 1 || width_ > INT32_MAX || length_ > INT32_MAX) {
        setValid(false);
        return;
    }
    tmsize_t scanline = TIFFScanlineSize(tif);
    bytesPerPixel_ = std::max<int>(1, static_cast<int>(std::min<tmsize_t>(scanline / width_, 64)));
    const int depth = bitsPerSample_ * bytesPerPixel_;
    // Only what a bitmap carries as it stands goes through the strip and scan-line methods:
    // one sample of 1, 4 or 8 bits (grey or palette), or 8-bit red, green, blue (and alpha).
    // Everything else (16-bit or 2-bit samples, grey with alpha, CMYK, YCbCr, tiles) is
    // converted to RGBA by the library.
    const bool byPhotometric = tileWidth_ == 0 && photometric_ < 4;
    const bool indexed = samplesPerPixel_ <= 1 && bytesPerPixel_ == 1 && depth == bitsPerSample_
        && (depth == 1 || depth == 4 || depth == 8) && photometric_ != PHOTOMETRIC_RGB;
    const bool colour = bitsPerSample_ == 8 && photometric_ == PHOTOMETRIC_RGB
        && (samplesPerPixel_ == 3 || samplesPerPixel_ == 4);
    const bool contiguous
        = planarConfig_ == PLANARCONFIG_CONTIG && (indexed || (colour && bytesPerPixel_ == samplesPerPixel_));
    const bool separate = planarConfig_ == PLANARCONFIG_SEPARATE && colour;
    bool done = false;
    if (byPhotometric && (contiguous || separate)) {
        // Strips hold 32-bit pixels as 24; separate planes always become 24 bits.
        int stripDepth = (separate || depth == 32) ? 24 : depth;
        if (!pixelsFit(stripDepth)) {
            setValid(false);
            return;
        }
        if (readStrips(stripDepth)) {
            method_ = 1;
            done = true;
        } else if (!stopped()) {
            int lineDepth = separate ? 24 : depth;
            if (!pixelsFit(lineDepth)) {
                setValid(false);
                return;
            }
            if (readScanLines(lineDepth)) {
                method_ = 2;
                done = true;
            }
        }
    }
    if (!done && !stopped()) {
        done = readRgba();
        if (done)
            method_ = 3;
    }
    // A picture none of whose rows could be read is an error, not a black picture; so is a
    // decode stopped by its budget.
    if (!done || stopped()) {
        clear();
        setValid(false);
        if (stopped())
            setFailure(PictureFailure::Of(PictureError::kStopped));
        return;
    }
    setValid(true);
}

bool TiffImage::pixelsFit(int depth)
{
    const int width = static_cast<int>(width_), height = static_cast<int>(length_);
    if (dibImageBytes(width, height, depth) <= kMaxPixelBytes)
        return true;
    setupPixels(width, height, depth); // allocates nothing; records why the picture is refused
    return false;
}

std::uint8_t* TiffImage::canvas(int depth, int colourDepth)
{
    if (pixels() != nullptr && bitCount() == depth)
        return pixels();
    if (!setupPixels(static_cast<int>(width_), static_cast<int>(length_), depth))
        return nullptr;
    if (colourDepth > 0)
        makeColourTable(colourDepth);
    return pixels();
}

std::uint64_t TiffImage::dataSize() const
{
    const std::int64_t size = stream_->size();
    return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

bool TiffImage::bandPastTheData(std::int64_t top, std::int64_t rows)
{
    TIFF* tif = asTiff(tiff_);
    const std::uint64_t end = dataSize();
    // The conversion reads the first plane, and with separate planes the other two colour
    // planes as well (grey and palette pictures have one); it fails on any it cannot read.
    int planes = 1;
    if (planarConfig_ == PLANARCONFIG_SEPARATE && photometric_ != PHOTOMETRIC_MINISWHITE
        && photometric_ != PHOTOMETRIC_MINISBLACK && photometric_ != PHOTOMETRIC_PALETTE)
        planes = std::min<int>(3, samplesPerPixel_);
    const std::int64_t last = top + rows - 1;
    for (int p = 0; p < planes; ++p) {
        const auto plane = static_cast<std::uint16_t>(p);
        if (tileWidth_ > 0 && tileLength_ > 0) {
            for (std::int64_t y = top - top % tileLength_; y <= last; y += tileLength_)
                for (std::int64_t x = 0; x < static_cast<std::int64_t>(width_); x += tileWidth_)
                    if (pastTheData(tif,
                            TIFFComputeTile(
                                tif, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), 0, plane),
                            end))
                        return true;
        } else if (rowsPerStrip_ > 0) {
            for (std::int64_t y = top - top % rowsPerStrip_; y <= last; y += rowsPerStrip_)
                if (pastTheData(tif, TIFFComputeStrip(tif, static_cast<std::uint32_t>(y), plane), end))
                    return true;
        }
    }
    return false;
}

bool TiffImage::stopped()
{
    if (!stopped_ && DecodeBudget::ShouldStop())
        stopped_ = true;
    return stopped_;
}

void TiffImage::makeColourTable(int depth)
{
    if (depth < 1 || depth > 8)
        return;
    int n = 1 << depth;
    RgbQuad table[256] = {};
    std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (photometric_ == PHOTOMETRIC_PALETTE
        && TIFFGetField(asTiff(tiff_), TIFFTAG_COLORMAP, &red, &green, &blue) != 0 && red != nullptr) {
        bool eightBit = true;
        for (int i = 0; i < n; ++i)
            if (red[i] >= 256 || green[i] >= 256 || blue[i] >= 256)
                eightBit = false;
        for (int i = 0; i < n; ++i) {
            auto scale = [eightBit](std::uint16_t v) {
                return static_cast<std::uint8_t>(eightBit ? v : v * 255L / 65535L);
            };
            table[i] = RgbQuad { scale(blue[i]), scale(green[i]), scale(red[i]), 0 };
        }
    } else {
        for (int i = 0; i < n; ++i) {
            int v = i * 255 / (n - 1);
            if (photometric_ == PHOTOMETRIC_MINISWHITE)
                v = 255 - v;
            table[i] = RgbQuad { static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v),
                static_cast<std::uint8_t>(v), 0 };
        }
    }
    setColourTable(table, n, true);
}

bool TiffImage::readStrips(int pixelDepth)
{
    TIFF* tif = asTiff(tiff_);
    const tstrile_t strips = TIFFNumberOfStrips(tif);
    const tmsize_t stripSize = TIFFStripSize(tif);
    // A strip larger than this (a picture in one huge strip) is not held whole beside the
    // picture: the scan-line method reads it a row at a time.
    if (strips < 1 || stripSize < 1 || stripSize > kMaxStripBytes || rowsPerStrip_ < 1)
        return false;
    DebugPrintf("READ STRIP IMAGE, nstrips=%d, stripSize=%d\n", static_cast<int>(strips),
        static_cast<int>(stripSize));
    const int width = static_cast<int>(width_), height = static_cast<int>(length_);
    // RowsPerStrip is a 32-bit value; the last strip (or the only one, when the tag is missing)
    // may claim more rows than the picture has.
    const std::int64_t rps = std::min<std::int64_t>(rowsPerStrip_, height);
    std::int64_t rowsRead = 0;

    if (planarConfig_ == PLANARCONFIG_CONTIG) {
        int depth = bitsPerSample_ * bytesPerPixel_;
        // Rows in the file are whole bytes: ceil(width x bits / 8).
        const std::int64_t fileRowBytes = (static_cast<std::int64_t>(width) * depth + 7) / 8;
        std::unique_ptr<std::uint8_t[]> strip(
            new (std::nothrow) std::uint8_t[static_cast<size_t>(stripSize)]);
        if (!strip)
            return false;
        const int b = bytesPerPixel_;
        for (tstrile_t s = 0; s < strips; ++s) {
            if (stopped())
                return false;
            if (pastTheData(tif, s, dataSize()))
                continue; // the strip's rows stay black
            tmsize_t got = TIFFReadEncodedStrip(tif, s, strip.get(), stripSize);
            if (got <= 0)
                continue;
            std::int64_t rows = std::min<std::int64_t>(rps, got / fileRowBytes);
            if (rows < 1)
                continue;
            std::uint8_t* const pixels = canvas(pixelDepth, depth);
            if (pixels == nullptr)
                return false;
            const std::int64_t stride = this->stride();
            for (std::int64_t r = 0; r < rows; ++r) {
                std::int64_t g = rps * s + r;
                if (g >= height)
                    break;
                std::uint8_t* out = pixels + stride * (height - g - 1);
                const std::uint8_t* in = strip.get() + fileRowBytes * r;
                if (b < 3) {
                    std::memcpy(out, in, static_cast<size_t>(std::min(fileRowBytes, stride)));
                } else {
                    for (int x = 0; x < width; ++x) {
                        out[3 * x] = in[b * x + 2];
                        out[3 * x + 1] = in[b * x + 1];
                        out[3 * x + 2] = in[b * x];
                    }
                }
                ++rowsRead;
            }
        }
        return rowsRead > 0;
    }
    if (planarConfig_ == PLANARCONFIG_SEPARATE) {
        if (samplesPerPixel_ < 3 || bitsPerSample_ != 8 || pixelDepth != 24)
            return false;
        std::unique_ptr<std::uint8_t[]> strip(
            new (std::nothrow) std::uint8_t[static_cast<size_t>(stripSize)]);
        if (!strip)
            return false;
        // Each plane's strips follow one another: the first plane's, then the second's ...
        const tstrile_t stripsPerPlane = TIFFNumberOfStrips(tif) / samplesPerPixel_;
        if (stripsPerPlane < 1)
            return false;
        for (tstrile_t s = 0; s < strips; ++s) {
            if (stopped())
                return false;
            int plane = static_cast<int>(s / stripsPerPlane);
            if (plane > 2)
                break;
            if (pastTheData(tif, s, dataSize()))
                continue;
            tmsize_t got = TIFFReadEncodedStrip(tif, s, strip.get(), stripSize);
            if (got <= 0)
                continue;
            std::int64_t rows = std::min<std::int64_t>(rps, got / width);
            if (rows < 1)
                continue;
            std::uint8_t* const pixels = canvas(pixelDepth, 0);
            if (pixels == nullptr)
                return false;
            const std::int64_t stride = this->stride();
            for (std::int64_t r = 0; r < rows; ++r) {
                std::int64_t g = rps * (s % stripsPerPlane) + r;
                if (g >= height)
                    break;
                std::uint8_t* out = pixels + stride * (height - g - 1);
                const std::uint8_t* in = strip.get() + static_cast<std::int64_t>(width) * r;
                for (int x = 0; x < width; ++x)
                    out[3 * x + 2 - plane] = in[x];
                ++rowsRead;
            }
        }
        return rowsRead > 0;
    }
    return false;
}

bool TiffImage::readScanLines(int pixelDepth)
{
    TIFF* tif = asTiff(tiff_);
    DebugPrintf("READING LINE IMAGE\n");
    const int width = static_cast<int>(width_), height = static_cast<int>(length_);
    const tmsize_t scanline = TIFFScanlineSize(tif);
    if (scanline < 1)
        return false;
    std::unique_ptr<std::uint8_t[]> line(new (std::nothrow) std::uint8_t[static_cast<size_t>(scanline)]);
    if (!line)
        return false;
    std::int64_t rowsRead = 0;
    if (planarConfig_ == PLANARCONFIG_CONTIG) {
        int depth = bitsPerSample_ * bytesPerPixel_;
        const int b = bytesPerPixel_;
        for (int r = 0; r < height; ++r) {
            if (stopped())
                return false;
            if (TIFFReadScanline(tif, line.get(), static_cast<std::uint32_t>(r), 0) < 0)
                break; // the remaining rows stay black
            std::uint8_t* const pixels = canvas(pixelDepth, depth);
            if (pixels == nullptr)
                return false;
            const std::int64_t stride = this->stride();
            const std::int64_t copy = std::min<std::int64_t>(scanline, stride);
            std::uint8_t* out = pixels + stride * (height - r - 1);
            std::memcpy(out, line.get(), static_cast<size_t>(copy));
            if (photometric_ == PHOTOMETRIC_RGB && copy >= 3)
                for (std::int64_t x = 0; x + 2 < copy && x / b < width; x += b)
                    std::swap(out[x], out[x + 2]);
            ++rowsRead;
        }
        return rowsRead > 0;
    }
    if (planarConfig_ == PLANARCONFIG_SEPARATE) {
        if (samplesPerPixel_ < 3 || bitsPerSample_ != 8 || pixelDepth != 24)
            return false;
        DebugPrintf("MULTI-PLANE: bpp=%d, nsamples=%d\n", 24, 3);
        for (int p = 0; p < 3; ++p) {
            for (int r = 0; r < height; ++r) {
                if (stopped())
                    return false;
                if (TIFFReadScanline(
                        tif, line.get(), static_cast<std::uint32_t>(r), static_cast<std::uint16_t>(p))
                    < 0)
                    break;
                std::uint8_t* const pixels = canvas(pixelDepth, 0);
                if (pixels == nullptr)
                    return false;
                std::uint8_t* out = pixels + stride() * (height - r - 1);
                for (int x = 0; x < width && x < scanline; ++x)
                    out[3 * x + 2 - p] = line[x];
                ++rowsRead;
            }
        }
        return rowsRead > 0;
    }
    return false;
}

bool TiffImage::readRgba()
{
    TIFF* tif = asTiff(tiff_);
    const int width = static_cast<int>(width_), height = static_cast<int>(length_);
    if (!pixelsFit(24))
        return false;
    char message[1024] = {};
    TIFFRGBAImage image {};
    if (TIFFRGBAImageOK(tif, message) == 0 || TIFFRGBAImageBegin(&image, tif, 1, message) == 0) {
        DebugPrintf("TIFF ERROR: %s\n", message);
        return false;
    }
    // The library's conversion holds a whole strip or tile (zeroed) while it converts a band:
    // past what it may allocate every band fails, so none is tried and no raster is set up
    // for them (977 bytes claiming 12837 x 15127 pixels in one strip of 582 MB).
    const std::uint64_t held = TIFFIsTiled(tif) != 0 ? TIFFTileSize64(tif) : TIFFStripSize64(tif);
    if (held > static_cast<std::uint64_t>(kMaxLibraryAllocation)) {
        DebugPrintf("TIFF ERROR: a strip or tile of %llu bytes\n", static_cast<unsigned long long>(held));
        TIFFRGBAImageEnd(&image);
        return false;
    }
    // The library converts one band of rows at a time, a band being the file's strip or tile
    // height, so each strip or tile is decoded once and only a band's raster is held.
    const std::int64_t natural = std::clamp<std::int64_t>(
        tileLength_ > 0 ? tileLength_ : std::min<std::int64_t>(rowsPerStrip_, height), 1, height);
    // Bands of a few rows are joined (whole strips or tiles at a time) up to about 64K pixels,
    // so narrow pictures are not converted a row at a time; the raster stays small.
    const std::int64_t wanted = std::max<std::int64_t>(1, 65536 / std::max(1, width));
    const std::int64_t band = std::min<std::int64_t>(natural * ((wanted + natural - 1) / natural), height);
    // The raster starts zeroed (pages the system zeroes when first touched, so a band the
    // library fails on costs nothing) and is cleared again only after the library wrote to it.
    const std::unique_ptr<std::uint32_t, FreeDeleter> raster(
        static_cast<std::uint32_t*>(std::calloc(static_cast<size_t>(band * width), sizeof(std::uint32_t))));
    if (!raster) {
        TIFFRGBAImageEnd(&image);
        return false;
    }
    std::int64_t rowsRead = 0;
    bool rasterWritten = false;
    for (std::int64_t top = 0; top < height; top += band) {
        if (stopped())
            break;
        const std::int64_t rows = std::min(band, height - top);
        // Once the data has ended, a band whose strips or tiles lie past it is left blank
        // without a try: the library would set up (and zero) its buffers before failing.
        if (bandPastTheData(top, rows))
            continue;
        image.row_offset = static_cast<int>(top);
        image.col_offset = 0;
        if (rasterWritten)
            std::memset(raster.get(), 0, static_cast<size_t>(rows * width) * sizeof(std::uint32_t));
        rasterWritten = true;
        if (TIFFRGBAImageGet(&image, raster.get(), width_, static_cast<std::uint32_t>(rows)) == 0)
            continue; // the band stays black
        std::uint8_t* const pixels = canvas(24, 0);
        if (pixels == nullptr)
            break;
        const std::int64_t stride = this->stride();
        // The raster's rows come bottom-up: its first row is the band's last.
        for (std::int64_t k = 0; k < rows; ++k) {
            const std::int64_t y = top + rows - 1 - k; // counted from the top
            std::uint8_t* out = pixels + stride * (height - 1 - y);
            const std::uint32_t* in = raster.get() + width * k;
            for (int x = 0; x < width; ++x) {
                out[3 * x] = static_cast<std::uint8_t>(TIFFGetB(in[x]));
                out[3 * x + 1] = static_cast<std::uint8_t>(TIFFGetG(in[x]));
                out[3 * x + 2] = static_cast<std::uint8_t>(TIFFGetR(in[x]));
            }
        }
        rowsRead += rows;
    }
    TIFFRGBAImageEnd(&image);
    return rowsRead > 0 && !stopped_;
}

} // namespace quarn
