#include "media/readers/png_image.h"

#include "core/debug_printf.h"
#include "core/files/data_stream.h"
#include "media/readers/decode_budget.h"
#include "media/readers/stream_thunk.h"

#include <png.h>

#include <cstring>

namespace quarn {

namespace {

constexpr double kScreenGamma = 2.3;
// The most memory one chunk's data may take.
constexpr png_alloc_size_t kMaxChunkBytes = 16 * 1024 * 1024;
constexpr double kDefaultFileGamma = 0.5;

png_structp asPng(void* p)
{
    return static_cast<png_structp>(p);
}

png_infop asInfo(void* p)
{
    return static_cast<png_infop>(p);
}

} // namespace

// The library's callbacks; the decoder is their io and error pointer.
struct PngCallbacks {
    static void readData(png_structp png, png_bytep data, size_t length)
    {
        auto* self = static_cast<PngDecoder*>(png_get_io_ptr(png));
        std::int64_t n = StreamThunk::Read(data, static_cast<std::int64_t>(length), self->stream_);
        if (n < static_cast<std::int64_t>(length))
            png_error(png, "Read Error");
    }

    static void onError(png_structp png, png_const_charp message)
    {
        auto* self = static_cast<PngDecoder*>(png_get_error_ptr(png));
        if (self != nullptr)
            self->error_ = message != nullptr ? message : "";
        // Jump to the decoder's recovery point ourselves: a handler that returns makes the
        // library print the message to stderr before it jumps.
        png_longjmp(png, 1);
    }

    static void onWarning(png_structp, png_const_charp message)
    {
        DebugPrintf("PNG WARN: %s\n", message != nullptr ? message : "");
    }
};

PngDecoder::PngDecoder(DataStream* stream)
    : stream_(stream)
{
    if (stream_ == nullptr)
        return;
    stream_->open();
    decode();
}

PngDecoder::~PngDecoder()
{
    if (png_ != nullptr) {
        png_structp png = asPng(png_);
        png_infop info = asInfo(info_);
        png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    }
    if (stream_ != nullptr)
        stream_->close();
}

void PngDecoder::decode()
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_ = png;
    if (png == nullptr)
        return;
    png_infop info = png_create_info_struct(png);
    info_ = info;
    if (info == nullptr)
        return;
    png_set_error_fn(png, this, &PngCallbacks::onError, &PngCallbacks::onWarning);
    png_set_read_fn(png, this, &PngCallbacks::readData);
    // Chunks the picture does not need are passed over unread (their stated length is never
    // allocated: a 116-byte file claiming a 2 GB text chunk cost 27 seconds and 2 GB), and no
    // other chunk may claim more memory than a colour profile needs.
    static const png_byte kIgnored[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnored, static_cast<int>(sizeof kIgnored / 5));
    png_set_chunk_malloc_max(png, kMaxChunkBytes);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // A fuzzer cannot mend the checksums of what it mutates: let its inputs reach the decoder.
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#ifdef PNG_IGNORE_ADLER32
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
#endif

    stream_->open();
    png_byte signature[4];
    if (StreamThunk::Read(signature, 4, stream_) != 4 || png_sig_cmp(signature, 0, 4) != 0)
        return;
    png_set_sig_bytes(png, 4);

    // A library error lands here: before the pixel stage the decoder stays invalid; during it
    // the decoder is already valid and keeps the rows read so far.
    if (setjmp(png_jmpbuf(png)))
        return;
    chooseTransformations();
    readPixels();
}

void PngDecoder::chooseTransformations()
{
    png_structp png = asPng(png_);
    png_infop info = asInfo(info_);
    png_read_info(png, info);
    width_ = png_get_image_width(png, info);
    height_ = png_get_image_height(png, info);
    channels_ = png_get_channels(png, info);
    bitDepth_ = png_get_bit_depth(png, info);
    colourType_ = png_get_color_type(png, info);

    if (bitDepth_ > 8) {
        png_set_strip_16(png);
        bitDepth_ = 8;
    }
    // A background colour chunk is only the writer's suggestion (image tools write white by
    // default): the alpha is kept, so that the picture is blended against what it is painted on,
    // like a picture without one.
    if (colourType_ == PNG_COLOR_TYPE_GRAY_ALPHA) {
        // Grey with alpha has no bitmap form of its own: it is shown like colour with alpha.
        png_set_gray_to_rgb(png);
        channels_ = 4;
        hasAlpha_ = true;
    } else if (colourType_ == PNG_COLOR_TYPE_RGB_ALPHA) {
        hasAlpha_ = true;
    } else if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) {
        // Transparent palette entries or a transparent colour: the picture becomes colour with
        // alpha, so that what they hide is never shown.
        png_set_tRNS_to_alpha(png);
        if (colourType_ == PNG_COLOR_TYPE_GRAY)
            png_set_gray_to_rgb(png);
        channels_ = 4;
        bitDepth_ = 8;
        hasAlpha_ = true;
    }
    bitsPerPixel_ = colourBits_ = channels_ * bitDepth_;
    if (bitsPerPixel_ == 2) {
        png_set_packing(png);
        bitDepth_ = 8;
        bitsPerPixel_ = 8;
    }
    double fileGamma = 0;
    if (png_get_gAMA(png, info, &fileGamma) == 0)
        fileGamma = kDefaultFileGamma;
    png_set_gamma(png, kScreenGamma, fileGamma);
    if (colourType_ == PNG_COLOR_TYPE_RGB || colourType_ == PNG_COLOR_TYPE_RGB_ALPHA
        || colourType_ == PNG_COLOR_TYPE_GRAY_ALPHA || hasAlpha_)
        png_set_bgr(png);
    passes_ = png_set_interlace_handling(png);
}

void PngDecoder::readPixels()
{
    png_structp png = asPng(png_);
    png_infop info = asInfo(info_);
    png_read_update_info(png, info);
    const std::int64_t rowBytes = dibRowBytes(width_, bitsPerPixel_);
    const std::int64_t total = rowBytes * static_cast<std::int64_t>(height_);
    // The library's rows must fit the bitmap rows exactly as the transformations promise.
    int libraryBits = png_get_channels(png, info) * png_get_bit_depth(png, info);
    if (width_ < 1 || height_ < 1 || libraryBits != bitsPerPixel_
        || static_cast<std::int64_t>(png_get_rowbytes(png, info)) > rowBytes)
        return;
    if (total > kMaxPixelBytes) {
        DebugPrintf("Cannot allocate memory, pixsize=%lld\n", static_cast<long long>(total));
        failure_ = PictureFailure::TooLarge(width_, height_, bitsPerPixel_);
        return;
    }
    // The first row is read before the picture's memory is taken: a header claiming a huge
    // picture with no data behind it (41 bytes claiming 393253 x 2071) fails here, without a
    // canvas of hundreds of MB allocated and walked. A library error jumps out of this
    // function; the row is a member so that it is freed all the same.
    firstRow_ = allocatePixels(rowBytes);
    if (!firstRow_) {
        failure_ = PictureFailure::TooLarge(width_, height_, bitsPerPixel_);
        return;
    }
    png_read_row(png, firstRow_.get(), nullptr);
    pixels_ = allocatePixels(total);
    if (!pixels_) {
        failure_ = PictureFailure::TooLarge(width_, height_, bitsPerPixel_);
        return;
    }
    // Rows count from the bottom: the file's first row is the last in memory.
    std::memcpy(pixels_.get() + rowBytes * (height_ - 1), firstRow_.get(), static_cast<size_t>(rowBytes));
    firstRow_.reset();
    valid_ = true;
    // Row by row (each pass of an interlaced file over every row), so that a decode whose time
    // is up stops between rows.
    for (int pass = 0; pass < passes_; ++pass) {
        for (std::uint32_t i = pass == 0 ? 1 : 0; i < height_; ++i) {
            if (DecodeBudget::ShouldStop()) {
                valid_ = false;
                pixels_.reset();
                failure_ = PictureFailure::Of(PictureError::kStopped);
                return;
            }
            png_read_row(png, pixels_.get() + rowBytes * (height_ - 1 - i), nullptr);
        }
    }
    png_read_end(png, nullptr);
}

int PngDecoder::GetColours(RgbQuad* table) const
{
    if (table == nullptr || bitsPerPixel_ > 8 || png_ == nullptr)
        return 0;
    png_colorp palette = nullptr;
    int count = 0;
    if (colourType_ == PNG_COLOR_TYPE_PALETTE
        && png_get_PLTE(asPng(png_), asInfo(info_), &palette, &count) != 0 && palette != nullptr) {
        for (int i = 0; i < count && i < 256; ++i)
            table[i] = RgbQuad { palette[i].blue, palette[i].green, palette[i].red, 0 };
        return count;
    }
    int n = 1 << colourBits_;
    for (int i = 0; i < n && i < 256; ++i) {
        auto v = static_cast<std::uint8_t>(i * 255 / (n - 1));
        table[i] = RgbQuad { v, v, v, 0 };
    }
    return n;
}

PngImage::PngImage(DataStream* stream)
{
    PngDecoder decoder(stream);
    if (adoptDecoder(decoder, decoder.bitsPerPixel()))
        transparency().setHasAlpha(decoder.hasAlpha());
}

PngImage::~PngImage() = default;

} // namespace quarn
