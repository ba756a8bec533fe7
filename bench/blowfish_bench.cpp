// Throughput of the position-dependent keystream over 2048-byte volume pages, and of cipher
// feedback over the same amount of data.
#include "core/crypto/blowfish.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

// Times a Blowfish context under Google Benchmark, both when it transforms data and when it is
// given its key. The three data benchmarks set the key once, outside the timed loop, and work in
// place on one page, so each pass takes the previous pass's output as its input.
constexpr int kPageSize = 2048;

quarn::Blowfish benchContext()
{
    // The text is 21 characters long, so the length passed below leaves out the terminating zero.
    const uint8_t key[] = "benchmark key of 21 b";
    quarn::Blowfish context;
    context.SetKey(21, key);
    return context;
}

void BM_CryptStreamAtPages(benchmark::State& state)
{
    const quarn::Blowfish context = benchContext();
    std::vector<uint8_t> page(kPageSize, 0x5A);
    uint32_t position = 89108;
    for (auto _ : state) {
        quarn::cryptStreamAt(page.data(), page.data(), kPageSize, &context, position);
        benchmark::DoNotOptimize(page.data());
        // Moves on so that each pass uses the next stretch of positions; 89108 leaves 4 when
        // divided by 8, and adding 2048 keeps that remainder.
        position += kPageSize;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPageSize);
}
BENCHMARK(BM_CryptStreamAtPages);

// A page rewritten in small unaligned pieces, as record updates do.
void BM_CryptStreamAtSmallPieces(benchmark::State& state)
{
    const quarn::Blowfish context = benchContext();
    const int piece = int(state.range(0));
    std::vector<uint8_t> page(kPageSize, 0x5A);
    for (auto _ : state) {
        // Starting at 3 keeps the pieces off the cipher's 8-byte blocks, and a piece that would
        // pass the page's end is dropped: with 132, 15 pieces cover bytes 3 to 1982.
        for (int at = 3; at + piece <= kPageSize; at += piece)
            quarn::cryptStreamAt(page.data() + at, page.data() + at, piece, &context, uint32_t(at));
        benchmark::DoNotOptimize(page.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPageSize);
}
BENCHMARK(BM_CryptStreamAtSmallPieces)->Arg(1)->Arg(13)->Arg(132);

void BM_Cfb64Pages(benchmark::State& state)
{
    const quarn::Blowfish context = benchContext();
    std::vector<uint8_t> page(kPageSize, 0x5A);
    // Feedback and offset live outside the loop, so the passes share one chaining state.
    uint8_t feedback[8] = {};
    int offset = 0;
    for (auto _ : state) {
        quarn::Blowfish::Cfb64Crypt(page.data(), page.data(), kPageSize, &context, feedback, &offset, 1);
        benchmark::DoNotOptimize(page.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPageSize);
}
BENCHMARK(BM_Cfb64Pages);

void BM_SetKey(benchmark::State& state)
{
    const uint8_t key[21] = { 1, 2, 3 };
    quarn::Blowfish context;
    for (auto _ : state) {
        context.SetKey(21, key);
        benchmark::DoNotOptimize(&context);
    }
}
BENCHMARK(BM_SetKey);

} // namespace
