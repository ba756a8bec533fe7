// The thumbnail path over a folder of pictures: each picture is decoded with the thumbnail decode
// hints and reduced to the stored thumbnail size (64 x 64, 16 bits per pixel, proportions kept),
// exactly as stored thumbnails are made, either by plain threads sharing the pictures or through
// the thumbnail engine (its workers, its request and its messages, with a painter that makes the
// stored thumbnail of each job).
//
//   thumbnail_bench DIR [--threads N] [--engine] [--size S] [--out OUTDIR] [benchmark options]
//   thumbnail_bench DIR --scaling [--size S]
//   thumbnail_bench --memory FILE... [--size S]
//
// DIR: the pictures (files of the folder itself whose extension names a picture type).
// --threads N: N workers share the pictures of one pass (default 1).
// --engine: the pictures go through the thumbnail engine with N workers, one request per pass.
// --size S: the thumbnail box, S x S (default 64, the volume's stored size).
// --out OUTDIR: each thumbnail is also written as OUTDIR/<picture name>.bmp (once, before
// the timed passes).
// One iteration is one pass over all pictures (wall-clock time); the counters give pictures per
// second, and a last line "ms per picture: M, pictures per second: P" sums up all runs.
//
// --scaling: passes over the folder with one worker and with one per core, by plain threads and
// through the engine, and the rate on every core against the cores times the one-worker rate
// (the goal is at least 0.8).
//
// --memory: the peak memory (resident set) and time of one thumbnail of each file, each made by
// a process of its own (this program again), beside vipsthumbnail -s SxS on the same file,
// measured the same way (wait4's maximum resident set of the finished child).
#include "catalogue/media_type.h"
#include "core/files/file_data_stream.h"
#include "media/readers/dib_image.h"
#include "media/thumbnails/thumbnail.h"
#include "media/thumbnails/thumbnail_maker.h"
#include "platform/message_target.h"
#include "shell/thumbnails/engine/thumbnail_engine.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace quarn;

struct Options {
    std::string dir;
    std::string outDir;
    int threads = 1;
    int size = 64;
    bool engine = false;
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

// The engine's painter for the bench: the job's stored thumbnail, made from its picture.
class MakerCell : public CellImage {
public:
    bool made = false;
};

class MakerPainter : public JobPainter {
public:
    std::unique_ptr<CellImage> drawJob(const ThumbnailRequest&, const ThumbnailJob& job) override
    {
        auto cell = std::make_unique<MakerCell>();
        Thumbnail thumbnail;
        cell->made = makeThumbnail(job.path, thumbnail);
        benchmark::DoNotOptimize(thumbnail.bits());
        return cell;
    }
};

// The engine with its workers, fed one request of all pictures per pass.
class EngineRun {
public:
    explicit EngineRun(int workers)
        : engine_([] { return std::make_unique<MakerPainter>(); },
            ThumbnailEngineSettings { .workers = workers, .decodeLimit = {} })
    {
        started_ = engine_.start();
    }
    ~EngineRun() { engine_.stop(); }

    // One request of every picture until its end; answers the pictures not made (-1 when the
    // engine did not run).
    int pass()
    {
        if (!started_)
            return -1;
        auto inbox = std::make_shared<CellInbox>();
        auto request = std::make_unique<ThumbnailRequest>();
        for (size_t i = 0; i < gPictures.size(); ++i)
            request->addJob(static_cast<int>(i), i + 1, 0, FileItem(), gPictures[i]);
        request->window = &window_;
        request->inbox = inbox;
        request->sizeX = request->sizeY = gOptions.size;
        request->requestId = ++id_;
        if (!engine_.queueRequest(std::move(request)))
            return -1;
        Message m;
        while (window_.take(m, 60000))
            if (m.id == TNM_ALLDONE && m.lParam == id_)
                break;
        int failures = 0;
        FinishedCell cell;
        size_t cells = 0;
        while (inbox->take(cell)) {
            ++cells;
            const auto* made = dynamic_cast<const MakerCell*>(cell.image.get());
            failures += made != nullptr && made->made ? 0 : 1;
        }
        return failures + static_cast<int>(gPictures.size() - cells);
    }

private:
    QueueMessageTarget window_;
    CMRQThumbnailEngine engine_;
    bool started_ = false;
    std::int32_t id_ = 0;
};

void BM_ThumbnailFolder(benchmark::State& state)
{
    const double pictures = static_cast<double>(gPictures.size());
    std::unique_ptr<EngineRun> engine;
    if (gOptions.engine)
        engine = std::make_unique<EngineRun>(gOptions.threads);
    for (auto _ : state) {
        if ((engine ? engine->pass() : runPass(gOptions.threads)) != 0) {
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
    std::fprintf(stderr,
        "usage: %s DIR [--threads N] [--engine] [--size S] [--out OUTDIR] [benchmark options]\n"
        "       %s DIR --scaling [--size S]\n"
        "       %s --memory FILE... [--size S]\n",
        program, program, program);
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

using Clock = std::chrono::steady_clock;

// Processor seconds this process has used so far (all threads, user and system).
double processorSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct PassTimes {
    double wall = -1; // seconds of the best pass
    double processor = -1; // processor seconds of that pass
};

// The best of a few passes (after one that warms the file cache); wall -1 when a pass failed.
PassTimes bestPass(const std::function<int()>& pass, int rounds)
{
    PassTimes best;
    if (pass() != 0)
        return best;
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        const double cpu = processorSeconds();
        if (pass() != 0)
            return PassTimes {};
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        if (best.wall < 0 || wall < best.wall)
            best = PassTimes { wall, processorSeconds() - cpu };
    }
    return best;
}

// The load of the machine (the one-minute average), to read the figures by.
double loadAverage()
{
    double load[1] = { -1 };
    return getloadavg(load, 1) == 1 ? load[0] : -1;
}

int runScaling()
{
    const int cores = std::max(2, static_cast<int>(std::thread::hardware_concurrency()));
    const double n = static_cast<double>(gPictures.size());
    std::printf("pictures: %zu, cores: %d, thumbnail box %d x %d, load average at the start %.1f\n",
        gPictures.size(), cores, gOptions.size, gOptions.size, loadAverage());
    std::printf("%-30s %12s %10s %16s %14s\n", "", "pictures/s", "x one", "cpu ms/picture", "cores busy");
    bool failed = false;
    for (const bool engine : { false, true }) {
        double rates[2] = { 0, 0 };
        double perPicture[2] = { 0, 0 };
        const int workers[2] = { 1, cores };
        for (int k = 0; k < 2; ++k) {
            PassTimes times;
            if (engine) {
                EngineRun run(workers[k]);
                times = bestPass([&] { return run.pass(); }, 3);
            } else {
                times = bestPass([&] { return runPass(workers[k]); }, 3);
            }
            if (times.wall <= 0) {
                std::printf("%s: a picture could not be read\n", engine ? "engine" : "threads");
                failed = true;
                break;
            }
            rates[k] = n / times.wall;
            perPicture[k] = times.processor / n;
            char label[64];
            std::snprintf(label, sizeof label, "%s, %d worker%s", engine ? "engine" : "plain threads",
                workers[k], workers[k] == 1 ? "" : "s");
            std::printf("%-30s %12.1f %10.2f %16.1f %14.2f\n", label, rates[k], rates[k] / rates[0],
                perPicture[k] * 1000, times.processor / times.wall);
        }
        if (rates[0] > 0 && rates[1] > 0) {
            std::printf("  %s: rate on %d cores / (%d x one-worker rate) = %.2f (goal: at least 0.80)\n",
                engine ? "engine" : "plain threads", cores, cores, rates[1] / (cores * rates[0]));
            // When other work holds the cores, the processor time a picture needs tells what the
            // rate would be with every core free.
            std::printf("  %s: one-worker cpu per picture / %d-worker cpu per picture = %.2f\n",
                engine ? "engine" : "plain threads", cores, perPicture[0] / perPicture[1]);
        }
    }
    std::printf("load average at the end %.1f\n", loadAverage());
    return failed ? 1 : 0;
}

// One thumbnail of one file, in this process: the child of --memory.
int runOne(const std::string& path)
{
    Thumbnail thumbnail;
    return makeThumbnail(path, thumbnail) ? 0 : 1;
}

struct ChildRun {
    bool ok = false;
    double seconds = 0;
    double peakMegabytes = 0;
};

// Runs a program to its end; its wall time and peak resident set.
ChildRun runChild(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ChildRun run;
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return run;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0; // kilobytes
    return run;
}

int runMemory(const char* self, const std::vector<std::string>& files)
{
    const std::string box = std::to_string(gOptions.size) + "x" + std::to_string(gOptions.size);
    const std::filesystem::path vipsOut = std::filesystem::temp_directory_path() / "quarn-bench-vips";
    std::error_code ec;
    std::filesystem::create_directories(vipsOut, ec);
    std::printf(
        "peak memory (MB, resident) and time (s) of one %s thumbnail, each in a process of its own:\n",
        box.c_str());
    std::printf("%-36s %10s %8s %14s %8s %8s\n", "picture", "ours MB", "ours s", "vipsthumb MB", "vips s",
        "ours/vips");
    int status = 0;
    for (const std::string& file : files) {
        const ChildRun ours = runChild({ self, "--one", file, "--size", std::to_string(gOptions.size) });
        const ChildRun vips
            = runChild({ "vipsthumbnail", file, "-s", box, "-o", (vipsOut / "%s.jpg").string() });
        const std::string name = std::filesystem::path(file).filename().string();
        std::printf("%-36s %10.1f %8.2f %14.1f %8.2f %8.2f%s%s\n", name.c_str(), ours.peakMegabytes,
            ours.seconds, vips.peakMegabytes, vips.seconds,
            vips.peakMegabytes > 0 ? ours.peakMegabytes / vips.peakMegabytes : 0.0,
            ours.ok ? "" : "  (ours failed)", vips.ok ? "" : "  (vipsthumbnail failed)");
        if (!ours.ok)
            status = 1;
    }
    std::filesystem::remove_all(vipsOut, ec);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    // Our own arguments first; everything else goes to the benchmark library.
    std::vector<char*> rest { argv[0] };
    std::vector<std::string> memoryFiles;
    std::string one;
    bool scaling = false, memory = false;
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
        } else if (std::strcmp(a, "--engine") == 0) {
            gOptions.engine = true;
        } else if (std::strcmp(a, "--scaling") == 0) {
            scaling = true;
        } else if (std::strcmp(a, "--memory") == 0) {
            memory = true;
        } else if (std::strcmp(a, "--one") == 0 && i + 1 < argc) {
            one = argv[++i];
        } else if (memory && std::strncmp(a, "--", 2) != 0) {
            memoryFiles.push_back(a);
        } else if (std::strncmp(a, "--", 2) != 0 && gOptions.dir.empty()) {
            gOptions.dir = a;
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (!one.empty())
        return runOne(one);
    if (memory)
        return memoryFiles.empty() ? usage(argv[0]) : runMemory(argv[0], memoryFiles);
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
    if (scaling)
        return runScaling();

    benchmark::RegisterBenchmark(
        gOptions.engine ? "ThumbnailFolderThroughTheEngine" : "ThumbnailFolder", BM_ThumbnailFolder)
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
