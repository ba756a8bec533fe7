// Decoding speed of news attachments on 200 MB of data (QUARN_DECODE_BENCH_MB changes the size).
//
// The download path: cached body files in a group's cache folder decoded into the download
// folder as a download does it (AttachmentDecoder::decodeFiles: staged, then moved into
// place): a uuencoded post in one article, the same post in 100 articles, and a MIME post with
// a base64 part. Beside them, in the same run, the tools on the very same data: sharutils'
// uudecode and coreutils' base64 -d, each reading a file and writing the decoded file into the
// same folder. Each path reports its ratio to its tool (speedup: the tool's time over ours;
// above 1 is faster). The in-memory decoders show the room the path has.
//
// Throughput is reported in bytes of decoded data per second.
#include "news/attachment_decoder.h"
#include "news/base64_writer.h"
#include "news/download_place.h"
#include "news/uu_decoder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace quarn;

constexpr int kParts = 100;
const char* const kGroup = "bench.decode";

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

void writeFile(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

bool sameAsData(const fs::path& path, const std::vector<uint8_t>& data)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> got((std::istreambuf_iterator<char>(in)), {});
    return got == data;
}

bool haveTool(const char* name)
{
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The data, the cached body files of the three posts, and the tools' input files, made once in
// a private folder that goes at exit.
struct Fixture {
    std::vector<uint8_t> data;
    fs::path root;
    fs::path cache; // the group's cache folder
    fs::path download; // the download folder (base of the place)
    std::vector<std::string> partNames;
    double uudecodeSeconds = 0; // the tools' times per run, for the ratios
    double base64Seconds = 0;

    Fixture()
        : data(makeData(dataBytes()))
    {
        char tmpl[] = "/tmp/quarn-decode-bench-XXXXXX";
        root = ::mkdtemp(tmpl) ? fs::path(tmpl) : fs::path();
        cache = root / "cache" / kGroup;
        download = root / "download";
        fs::create_directories(cache);
        fs::create_directories(download);
        const std::string head
            = "Path: bench\nFrom: Bench <bench@example.invalid>\nNewsgroups: bench.decode\n";
        const std::string uu = uuencode(data, true);
        writeFile(cache / "1", head + "Subject: bench.bin\n\nThe file.\n\n" + uu);
        writeFile(root / "tool.uu", uu);
        // The same post in parts, cut at line ends, each with a header block of its own.
        const size_t each = uu.size() / kParts;
        size_t at = 0;
        for (int part = 1; part <= kParts; ++part) {
            size_t end = part == kParts ? uu.size() : uu.find('\n', at + each) + 1;
            const std::string name = std::to_string(100 + part);
            writeFile(cache / name,
                head + "Subject: bench.bin (" + std::to_string(part) + "/" + std::to_string(kParts) + ")\n\n"
                    + uu.substr(at, end - at));
            partNames.push_back(name);
            at = end;
        }
        const std::string b64 = base64(data);
        writeFile(cache / "2",
            head
                + "Subject: bench.bin\nMime-Version: 1.0\nContent-Type: multipart/mixed; "
                  "boundary=\"-=bench=-\"\n\n"
                  "This is a MIME message.\n\n---=bench=-\nContent-Type: application/octet-stream; "
                  "name=\"bench.bin\"\n"
                  "Content-Transfer-Encoding: base64\n\n"
                + b64 + "\n---=bench=---\n");
        writeFile(root / "tool.b64", b64);
    }
    ~Fixture()
    {
        std::error_code ec;
        if (!root.empty())
            fs::remove_all(root, ec);
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// The download path for the given body files; reports the ratio to the tool's time.
void runDownloadPath(benchmark::State& state, const std::vector<std::string>& bodyFiles, double toolSeconds)
{
    Fixture& f = fixture();
    DownloadPlace place(f.download.string());
    bool ok = true;
    double spent = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        AttachmentDecoder decoder(place);
        const int n
            = decoder.decodeFiles(kGroup, f.cache.string(), bodyFiles, (f.download / kGroup).string());
        spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        ok = ok && n == 1 && sameAsData(decoder.results()[0].name, f.data);
        std::error_code ec;
        fs::remove_all(f.download / kGroup, ec);
        state.ResumeTiming();
    }
    if (!ok)
        state.SkipWithError("decoded data differs");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.data.size()));
    if (toolSeconds > 0 && spent > 0)
        state.counters["vs_tool"] = toolSeconds / (spent / double(state.iterations()));
}

// A tool on the same data (reading a file, writing the decoded file beside it); its time per
// run is kept for the ratios.
void runTool(benchmark::State& state, const char* tool, const std::string& command, double* seconds)
{
    if (!haveTool(tool)) {
        state.SkipWithError("tool not installed");
        return;
    }
    Fixture& f = fixture();
    int status = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        status |= std::system(command.c_str());
    *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
        / double(state.iterations());
    if (status != 0 || !sameAsData(f.root / "tool.out", f.data))
        state.SkipWithError("tool failed");
    std::error_code ec;
    fs::remove(f.root / "tool.out", ec);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.data.size()));
}

void BM_SharutilsUudecode(benchmark::State& state)
{
    Fixture& f = fixture();
    runTool(state, "uudecode",
        "uudecode -o '" + (f.root / "tool.out").string() + "' '" + (f.root / "tool.uu").string() + "'",
        &f.uudecodeSeconds);
}
BENCHMARK(BM_SharutilsUudecode)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CoreutilsBase64Decode(benchmark::State& state)
{
    Fixture& f = fixture();
    runTool(state, "base64",
        "base64 -d '" + (f.root / "tool.b64").string() + "' > '" + (f.root / "tool.out").string() + "'",
        &f.base64Seconds);
}
BENCHMARK(BM_CoreutilsBase64Decode)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_UudecodeDownloadPath(benchmark::State& state)
{
    runDownloadPath(state, { "1" }, fixture().uudecodeSeconds);
}
BENCHMARK(BM_UudecodeDownloadPath)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_UudecodeDownloadPathInParts(benchmark::State& state)
{
    runDownloadPath(state, fixture().partNames, fixture().uudecodeSeconds);
}
BENCHMARK(BM_UudecodeDownloadPathInParts)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Base64DownloadPath(benchmark::State& state)
{
    runDownloadPath(state, { "2" }, fixture().base64Seconds);
}
BENCHMARK(BM_Base64DownloadPath)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_UudecodeInMemory(benchmark::State& state)
{
    const auto& data = fixture().data;
    const std::string text = uuencode(data, false);
    std::vector<uint8_t> out(data.size() + 1024);
    size_t n = 0;
    for (auto _ : state) {
        n = UUDecoder::decodeData(text.data(), text.size(), out.data(), out.size(), nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    if (n != data.size() || !std::equal(data.begin(), data.end(), out.begin()))
        state.SkipWithError("decoded data differs");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_UudecodeInMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Base64InMemory(benchmark::State& state)
{
    const auto& data = fixture().data;
    const std::string text = base64(data);
    std::vector<uint8_t> out(text.size() / 4 * 3 + 8);
    size_t n = 0;
    for (auto _ : state) {
        Base64Writer writer;
        n = writer.decode(text.data(), text.size(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    if (n != data.size() || !std::equal(data.begin(), data.end(), out.begin()))
        state.SkipWithError("decoded data differs");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_Base64InMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
