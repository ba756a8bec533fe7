// Decoding speed of news attachments: uudecoding and base64 decoding of 200 MB held in memory
// (QUARN_DECODE_BENCH_MB changes the size), and, on the very same data in the same run,
// sharutils' uudecode and coreutils' base64 -d reading it from a file (when they are
// installed). Throughput is reported in bytes of decoded data per second.
#include "news/base64_writer.h"
#include "news/uu_decoder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

size_t dataBytes()
{
    const char* mb = std::getenv("QUARN_DECODE_BENCH_MB");
    const long n = mb ? std::atol(mb) : 200;
    return static_cast<size_t>(n > 0 ? n : 200) * 1000000;
}

std::vector<uint8_t> makeData(size_t n)
{
    std::vector<uint8_t> data(n);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (auto& b : data) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b = static_cast<uint8_t>(x);
    }
    return data;
}

// Classic uuencoding: lines of 45 bytes ("M" and 60 characters), "`" for a zero value.
std::string uuencode(const std::vector<uint8_t>& data, bool withFrame)
{
    std::string out;
    out.reserve(data.size() / 45 * 62 + 64);
    if (withFrame)
        out += "begin 644 bench.bin\n";
    auto c = [](unsigned v) { return static_cast<char>(v ? v + 32 : '`'); };
    for (size_t i = 0; i < data.size(); i += 45) {
        const size_t n = std::min<size_t>(45, data.size() - i);
        out += c(static_cast<unsigned>(n));
        for (size_t j = 0; j < n; j += 3) {
            const unsigned b0 = data[i + j];
            const unsigned b1 = j + 1 < n ? data[i + j + 1] : 0;
            const unsigned b2 = j + 2 < n ? data[i + j + 2] : 0;
            out += c(b0 >> 2);
            out += c(((b0 << 4) | (b1 >> 4)) & 63);
            out += c(((b1 << 2) | (b2 >> 6)) & 63);
            out += c(b2 & 63);
        }
        out += '\n';
    }
    out += "`\n";
    if (withFrame)
        out += "end\n";
    return out;
}

std::string base64(const std::vector<uint8_t>& data)
{
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve(data.size() / 57 * 78 + 80);
    for (size_t i = 0; i < data.size(); i += 57) {
        const size_t n = std::min<size_t>(57, data.size() - i);
        for (size_t j = 0; j < n; j += 3) {
            const unsigned b0 = data[i + j];
            const unsigned b1 = j + 1 < n ? data[i + j + 1] : 0;
            const unsigned b2 = j + 2 < n ? data[i + j + 2] : 0;
            out += alphabet[b0 >> 2];
            out += alphabet[((b0 << 4) | (b1 >> 4)) & 63];
            out += j + 1 < n ? alphabet[((b1 << 2) | (b2 >> 6)) & 63] : '=';
            out += j + 2 < n ? alphabet[b2 & 63] : '=';
        }
        out += '\n';
    }
    return out;
}

std::string writeTemp(const std::string& text, const char* suffix)
{
    std::string path = (std::filesystem::temp_directory_path()
        / ("quarn-decode-bench-" + std::to_string(getpid()) + suffix))
                           .string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    return path;
}

bool haveTool(const char* name)
{
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

void BM_UudecodeInMemory(benchmark::State& state)
{
    const auto data = makeData(dataBytes());
    const std::string text = uuencode(data, false);
    std::vector<uint8_t> out(quarn::UUDecoder::maxDecodedSize(text.size()));
    size_t n = 0;
    for (auto _ : state) {
        n = quarn::UUDecoder::decodeData(text.data(), text.size(), out.data(), nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    if (n != data.size() || !std::equal(data.begin(), data.end(), out.begin()))
        state.SkipWithError("decoded data differs");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_UudecodeInMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Base64InMemory(benchmark::State& state)
{
    const auto data = makeData(dataBytes());
    const std::string text = base64(data);
    std::vector<uint8_t> out(text.size() / 4 * 3 + 8);
    size_t n = 0;
    for (auto _ : state) {
        quarn::Base64Writer writer;
        n = writer.decode(text.data(), text.size(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    if (n != data.size() || !std::equal(data.begin(), data.end(), out.begin()))
        state.SkipWithError("decoded data differs");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_Base64InMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same data through the installed tools (reading a file, writing to /dev/null).
void runTool(benchmark::State& state, const char* tool, const std::string& text, const char* suffix,
    const std::string& commandTail)
{
    if (!haveTool(tool)) {
        state.SkipWithError("tool not installed");
        return;
    }
    const std::string path = writeTemp(text, suffix);
    const std::string command = std::string(tool) + " " + commandTail + " '" + path + "' > /dev/null";
    int status = 0;
    for (auto _ : state)
        status |= std::system(command.c_str());
    std::remove(path.c_str());
    if (status != 0)
        state.SkipWithError("tool failed");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(dataBytes()));
}

void BM_SharutilsUudecode(benchmark::State& state)
{
    runTool(state, "uudecode", uuencode(makeData(dataBytes()), true), ".uu", "-o /dev/null");
}
BENCHMARK(BM_SharutilsUudecode)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CoreutilsBase64Decode(benchmark::State& state)
{
    runTool(state, "base64", base64(makeData(dataBytes())), ".b64", "-d");
}
BENCHMARK(BM_CoreutilsBase64Decode)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace
