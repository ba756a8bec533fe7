// The thumbnail engine's path over a folder of pictures: each picture is decoded with the
// thumbnail decode hints and reduced to the stored thumbnail size (64 x 64, 16 bits per pixel,
// proportions kept), exactly as stored thumbnails are made.
//
//   thumbnail_bench DIR [--threads N] [--size S] [--out OUTDIR] [benchmark options]
//
// DIR: the pictures (files of the folder itself whose extension names a picture type).
// --threads N: N workers share the pictures of one pass (default 1).
// --size S: the thumbnail box, S x S (default 64, the volume's stored size).
// --out OUTDIR: each thumbnail is also written as OUTDIR/<picture name>.bmp (once, before
// the timed passes).
// One iteration is one pass over all pictures (wall-clock time); the counters give pictures per
// second, and a last line "ms per picture: M, pictures per second: P" sums up all runs.
#include "catalogue/file_data_stream.h"
#include "catalogue/media_type.h"
#include "media/dib_image.h"
#include "media/thumbnail.h"
#include "media/thumbnail_maker.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using namespace quarn;

struct Options {
    std::string dir;
    std::string outDir;
    int threads = 1;
    int size = 64;
};

Options gOptions;
std::vector<std::string> gPictures;

bool isPictureType(int type)
{
    return type == MediaType::kJpeg || type == MediaType::kDib || type == MediaType::kGif
        || type == MediaType::kTiff || type == MediaType::kPng || type == MediaType::kPcx
        || type == MediaType::kTga;
}

// One picture to a thumbnail; false when the picture could not be read.
bool makeThumbnail(const std::string& path, Thumbnail& thumbnail)
{
    FileDataStream stream(path);
    std::unique_ptr<DibImage> picture
        = decodeForThumbnail(&stream, fileTypeFromExtension(path.c_str()), gOptions.size, gOptions.size);
    return picture != nullptr && makeStoredThumbnail(*picture, gOptions.size, gOptions.size, thumbnail);
}

// One pass over all pictures by the given number of workers; answers the failures.
int runPass(int threads)
{
    std::atomic<size_t> next { 0 };
    std::atomic<int> failures { 0 };
    auto work = [&] {
        Thumbnail thumbnail;
        for (size_t i = next++; i < gPictures.size(); i = next++) {
            if (!makeThumbnail(gPictures[i], thumbnail))
                ++failures;
            benchmark::DoNotOptimize(thumbnail.bits());
        }
    };
    if (threads <= 1) {
        work();
    } else {
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back(work);
        for (std::thread& w : workers)
            w.join();
    }
    return failures.load();
}

void BM_ThumbnailFolder(benchmark::State& state)
{
    const double pictures = static_cast<double>(gPictures.size());
    for (auto _ : state) {
        if (runPass(gOptions.threads) != 0) {
            state.SkipWithError("a picture could not be read");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(gPictures.size()));
    state.counters["pictures"] = pictures;
    state.counters["threads"] = gOptions.threads;
    state.counters["pictures_per_second"]
        = benchmark::Counter(pictures, benchmark::Counter::kIsIterationInvariantRate);
}

// The console report, keeping the wall-clock time of the passes for the summary line.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // Plain text (no colours), so the summary line can be read by scripts.
    SummaryReporter()
        : ConsoleReporter(OO_Tabular)
    { }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
                seconds_ += run.real_accumulated_time;
                passes_ += static_cast<double>(run.iterations);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double secondsPerPass() const { return passes_ > 0 ? seconds_ / passes_ : 0.0; }

private:
    double seconds_ = 0;
    double passes_ = 0;
};

int usage(const char* program)
{
    std::fprintf(
        stderr, "usage: %s DIR [--threads N] [--size S] [--out OUTDIR] [benchmark options]\n", program);
    return 2;
}

bool parseCount(const char* text, int low, int high, int& out)
{
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < low || v > high)
        return false;
    out = static_cast<int>(v);
    return true;
}

bool writeThumbnails()
{
    std::error_code ec;
    std::filesystem::create_directories(gOptions.outDir, ec);
    if (ec) {
        std::fprintf(stderr, "cannot create %s: %s\n", gOptions.outDir.c_str(), ec.message().c_str());
        return false;
    }
    bool ok = true;
    for (const std::string& path : gPictures) {
        Thumbnail thumbnail;
        const std::string out
            = (std::filesystem::path(gOptions.outDir) / std::filesystem::path(path).filename()).string()
            + ".bmp";
        if (!makeThumbnail(path, thumbnail)) {
            std::fprintf(stderr, "%s: not readable\n", path.c_str());
            ok = false;
        } else if (!thumbnail.WriteBmp(out)) {
            std::fprintf(stderr, "%s: cannot write\n", out.c_str());
            ok = false;
        }
    }
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    // Our own arguments first; everything else goes to the benchmark library.
    std::vector<char*> rest { argv[0] };
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (std::strcmp(a, "--threads") == 0 && i + 1 < argc) {
            if (!parseCount(argv[++i], 1, 256, gOptions.threads))
                return usage(argv[0]);
        } else if (std::strcmp(a, "--size") == 0 && i + 1 < argc) {
            if (!parseCount(argv[++i], 1, Thumbnail::kMaxSide, gOptions.size))
                return usage(argv[0]);
        } else if (std::strcmp(a, "--out") == 0 && i + 1 < argc) {
            gOptions.outDir = argv[++i];
        } else if (std::strncmp(a, "--", 2) != 0 && gOptions.dir.empty()) {
            gOptions.dir = a;
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (gOptions.dir.empty())
        return usage(argv[0]);

    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(gOptions.dir, ec)) {
        if (entry.is_regular_file(ec) && isPictureType(fileTypeFromExtension(entry.path().c_str())))
            gPictures.push_back(entry.path().string());
    }
    if (ec || gPictures.empty()) {
        std::fprintf(stderr, "%s: no pictures\n", gOptions.dir.c_str());
        return 1;
    }
    std::sort(gPictures.begin(), gPictures.end());
    if (!gOptions.outDir.empty() && !writeThumbnails())
        return 1;

    benchmark::RegisterBenchmark("ThumbnailFolder", BM_ThumbnailFolder)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    int benchArgc = static_cast<int>(rest.size());
    benchmark::Initialize(&benchArgc, rest.data());
    if (benchmark::ReportUnrecognizedArguments(benchArgc, rest.data()))
        return 2;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double perPicture = reporter.secondsPerPass() / static_cast<double>(gPictures.size());
    if (perPicture <= 0.0)
        return 1;
    std::printf("ms per picture: %.2f, pictures per second: %.1f\n", perPicture * 1000.0, 1.0 / perPicture);
    return 0;
}
