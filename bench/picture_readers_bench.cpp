// Decoding a JPEG at full size and at the library's 1/2, 1/4 and 1/8 reductions, and the
// whole thumbnail path (decode with the thumbnail hints, then scale into a 16-bit 64 x 64
// thumbnail). GIFs that clear their code table every few codes (as encoders that do not
// compress write them): a 2.4 MB picture and a 1,000-frame animation, made in memory. Peers to compare by
// hand on the same file: `djpeg -scale 1/8 FILE` and `vipsthumbnail FILE -s 64`.
//
// Set QUARN_BENCH_JPEG to a JPEG file (a 12-megapixel photograph is the interesting case);
// without it a 4000 x 3000 picture is encoded in memory first.
#include "core/files/file_data_stream.h"
#include "core/files/memory_data_stream.h"
#include "media/readers/decode_hints.h"
#include "media/readers/gif_image.h"
#include "media/readers/jpeg_image.h"
#include "media/thumbnails/thumbnail.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <vector>

namespace {

using namespace quarn;

std::vector<std::uint8_t> makeJpeg()
{
    if (const char* path = std::getenv("QUARN_BENCH_JPEG")) {
        FileDataStream file(path);
        std::vector<std::uint8_t> bytes(static_cast<size_t>(file.size()));
        if (file.open()
            && file.read(bytes.data(), static_cast<std::int64_t>(bytes.size()))
                == static_cast<std::int64_t>(bytes.size()))
            return bytes;
    }
    // A 12-megapixel picture is larger than a picture in memory may be, so the library
    // encodes it row by row.
    const int w = 4000, h = 3000;
    jpeg_compress_struct c {};
    jpeg_error_mgr errors {};
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 85, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(3 * w);
    while (c.next_scanline < c.image_height) {
        int y = static_cast<int>(c.next_scanline);
        for (int x = 0; x < w; ++x) {
            row[3 * x] = static_cast<JSAMPLE>((x ^ y) & 0xFF);
            row[3 * x + 1] = static_cast<JSAMPLE>(((x * 3 + y) >> 4) & 0xFF);
            row[3 * x + 2] = static_cast<JSAMPLE>(((x * y) >> 8) & 0xFF);
        }
        JSAMPROW rows[1] = { row.data() };
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    jpeg_destroy_compress(&c);
    std::free(buffer);
    return bytes;
}

const std::vector<std::uint8_t>& jpegBytes()
{
    static const std::vector<std::uint8_t> bytes = makeJpeg();
    return bytes;
}

// Arguments: the reduction denominator and the decode quality.
void BM_DecodeJpeg(benchmark::State& state)
{
    MemoryDataStream in(jpegBytes());
    const int denominator = static_cast<int>(state.range(0));
    // The picture's size, from a 1/8 decode (a full one may pass the pixel limit).
    int width = 0, height = 0;
    {
        DecodeHintsScope smallest(0, 1, 1);
        JpegImage probe(&in, 24, nullptr);
        width = probe.width() * 8 - 7;
        height = probe.height() * 8 - 7;
    }
    DecodeHintsScope hints(static_cast<int>(state.range(1)), denominator > 1 ? width / denominator : -1,
        denominator > 1 ? height / denominator : -1);
    for (auto _ : state) {
        JpegImage picture(&in, 24, nullptr);
        if (!picture.isValid() || picture.reduction() != denominator)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(picture.pixels());
    }
    // Time per iteration is the time per picture; items per second the pictures per second.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeJpeg)
    ->ArgsProduct({ { 1, 2, 4, 8 }, { 0, 2 } })
    ->ArgNames({ "denominator", "quality" })
    ->Unit(benchmark::kMillisecond);

// The thumbnail engine's path: decode small and fast, then scale to the stored size.
void BM_JpegThumbnail(benchmark::State& state)
{
    MemoryDataStream in(jpegBytes());
    const int side = static_cast<int>(state.range(0));
    for (auto _ : state) {
        DecodeHintsScope hints(0, side, side);
        JpegImage picture(&in, 24, nullptr);
        Thumbnail thumbnail;
        if (!picture.isValid() || !thumbnail.Allocate(picture, side, side, 16))
            state.SkipWithError("thumbnail failed");
        thumbnail.Make(picture, true, nullptr);
        benchmark::DoNotOptimize(thumbnail.bits());
    }
    // Time per iteration is the time per picture; items per second the pictures per second.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_JpegThumbnail)->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);

// Writes codes of `size` bits, least significant bit first, into GIF data blocks.
class GifCodeWriter {
public:
    explicit GifCodeWriter(std::vector<std::uint8_t>& out)
        : out_(out)
    { }
    void put(int code, int size)
    {
        bits_ |= static_cast<std::uint32_t>(code) << count_;
        count_ += size;
        while (count_ >= 8) {
            byte(static_cast<std::uint8_t>(bits_));
            bits_ >>= 8;
            count_ -= 8;
        }
    }
    void finish()
    {
        if (count_ > 0)
            byte(static_cast<std::uint8_t>(bits_));
        if (!block_.empty())
            flush();
        out_.push_back(0);
    }

private:
    void byte(std::uint8_t b)
    {
        block_.push_back(b);
        if (block_.size() == 255)
            flush();
    }
    void flush()
    {
        out_.push_back(static_cast<std::uint8_t>(block_.size()));
        out_.insert(out_.end(), block_.begin(), block_.end());
        block_.clear();
    }
    std::vector<std::uint8_t>& out_;
    std::vector<std::uint8_t> block_;
    std::uint32_t bits_ = 0;
    int count_ = 0;
};

// The colour of pixel i of image `seed`.
int clearingPixel(std::int64_t i, int width, int seed)
{
    return static_cast<int>((i / 7 + i / width + seed) % 4);
}

// One image of four colours, every pixel a code of its own and a clear code after every two,
// so the code size never grows: what an encoder that does not compress writes.
void appendClearingImage(std::vector<std::uint8_t>& gif, int width, int height, int seed)
{
    const std::uint8_t descriptor[10]
        = { ',', 0, 0, 0, 0, static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(width >> 8),
              static_cast<std::uint8_t>(height), static_cast<std::uint8_t>(height >> 8), 0 };
    gif.insert(gif.end(), descriptor, descriptor + 10);
    gif.push_back(2); // minimum code size: 4 colours, clear code 4, end code 5
    GifCodeWriter codes(gif);
    const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
    for (std::int64_t i = 0; i < pixels; ++i) {
        if (i % 2 == 0)
            codes.put(4, 3);
        codes.put(clearingPixel(i, width, seed), 3);
    }
    codes.put(5, 3);
    codes.finish();
}

std::vector<std::uint8_t> clearingGif(int width, int height, int frames)
{
    std::vector<std::uint8_t> gif = { 'G', 'I', 'F', '8', '9', 'a', static_cast<std::uint8_t>(width),
        static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(height),
        static_cast<std::uint8_t>(height >> 8), 0x81, 0, 0, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255 };
    for (int f = 0; f < frames; ++f) {
        const std::uint8_t control[8] = { '!', 0xF9, 4, 0, 10, 0, 0, 0 };
        gif.insert(gif.end(), control, control + 8);
        appendClearingImage(gif, width, height, f);
    }
    gif.push_back(';');
    return gif;
}

// Arguments: frames, width, height. Viewer hints (every frame).
void BM_DecodeGifClearingOften(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    const int width = static_cast<int>(state.range(1)), height = static_cast<int>(state.range(2));
    const std::vector<std::uint8_t> bytes = clearingGif(width, height, frames);
    MemoryDataStream in(bytes);
    DecodeHintsScope viewer(2, -1, -1);
    // The last pixel of the last frame (the bottom row comes first in memory).
    const int last = clearingPixel(static_cast<std::int64_t>(width) * height - 1, width, frames - 1);
    for (auto _ : state) {
        GifImage picture(&in);
        const DibImage* frame = picture.frame(frames - 1);
        if (!picture.isValid() || picture.frameCount() != frames || frame == nullptr
            || frame->rowPointer(0)[width - 1] != last)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(picture.pixels());
    }
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeGifClearingOften)
    ->Args({ 1, 2080, 2080 })
    ->Args({ 1000, 64, 64 })
    ->ArgNames({ "frames", "width", "height" })
    ->Unit(benchmark::kMillisecond);

} // namespace
