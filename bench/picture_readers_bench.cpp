// Decoding a JPEG at full size and at the library's 1/2, 1/4 and 1/8 reductions, and the
// whole thumbnail path (decode with the thumbnail hints, then scale into a 16-bit 64 x 64
// thumbnail). Peers to compare by hand on the same file: `djpeg -scale 1/8 FILE` and
// `vipsthumbnail FILE -s 64`.
//
// Set QUARN_BENCH_JPEG to a JPEG file (a 12-megapixel photograph is the interesting case);
// without it a 4000 x 3000 picture is encoded in memory first.
#include "catalogue/file_data_stream.h"
#include "catalogue/memory_data_stream.h"
#include "media/decode_hints.h"
#include "media/jpeg_image.h"
#include "media/thumbnail.h"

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

// Arguments: the reduction denominator and the decode quality. A full-size decode of a
// picture whose pixels pass the 20,000,000-byte limit is refused and reported as an error.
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

} // namespace
