// Speed of the volume store with 100,000 catalogued files: creating a volume and adding linked
// file records for the paths of a generated folder tree (no data copied), flushing and closing
// it; opening and loading it again; looking files up by path; and adding one record at a time.
// Each reports its time per operation, the volume file's size and the process's peak memory.
//
//   volume_bench [--volume PATH] [benchmark options]
// --volume keeps the volume made at PATH (otherwise a temporary file is used and removed).
#include "core/file_table.h"
#include "core/volume_store.h"

#include <benchmark/benchmark.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace quarn;

constexpr int kFiles = 100000;

std::string gVolumePath;
bool gKeepVolume = false;

// The path of file i of a tree of 20 top folders, 25 subfolders each and 200 files per leaf.
std::string treePath(int i)
{
    const int leaf = i / 200;
    static const char* kinds[] = { "jpg", "png", "gif", "avi", "wav", "txt" };
    return "/srv/media/Collection " + std::to_string(leaf / 25) + "/Album_" + std::to_string(leaf % 25)
        + "/Picture " + std::to_string(i) + "." + kinds[i % 6];
}

double peakMemoryMiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double fileMiB(const std::string& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0.0 : static_cast<double>(size) / (1024.0 * 1024.0);
}

// Makes the volume of 100,000 files at gVolumePath; `addSeconds` receives the time the adds
// took (without the flush and close).
bool buildVolume(double* addSeconds = nullptr)
{
    std::filesystem::remove(gVolumePath);
    VolumeStore store(gVolumePath);
    if (!store.loaded())
        return false;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFiles; ++i)
        if (!store.addPathRecord(treePath(i)))
            return false;
    if (addSeconds)
        *addSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return store.close();
}

void ensureVolume()
{
    static bool built = false;
    if (!built)
        built = buildVolume();
}

void BM_CreateAddFlushClose(benchmark::State& state)
{
    double addSeconds = 0;
    for (auto _ : state) {
        if (!buildVolume(&addSeconds)) {
            state.SkipWithError("the volume could not be built");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
    state.counters["add_us"] = addSeconds * 1e6 / kFiles;
    state.counters["file_MiB"] = fileMiB(gVolumePath);
    state.counters["peak_MiB"] = peakMemoryMiB();
}
BENCHMARK(BM_CreateAddFlushClose)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_OpenAndLoad(benchmark::State& state)
{
    ensureVolume();
    int files = 0;
    for (auto _ : state) {
        VolumeStore store(gVolumePath);
        files = store.fileCount();
        benchmark::DoNotOptimize(files);
        state.PauseTiming();
        store.close();
        state.ResumeTiming();
    }
    if (files != kFiles)
        state.SkipWithError("the volume did not load whole");
    state.counters["files"] = files;
    state.counters["file_MiB"] = fileMiB(gVolumePath);
    state.counters["peak_MiB"] = peakMemoryMiB();
}
BENCHMARK(BM_OpenAndLoad)->Unit(benchmark::kMillisecond);

void BM_FindByPath(benchmark::State& state)
{
    ensureVolume();
    VolumeStore store(gVolumePath);
    FileTable* table = store.fileTable();
    if (!table) {
        state.SkipWithError("the volume did not load");
        return;
    }
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pick(0, kFiles - 1);
    std::vector<std::string> paths;
    for (int i = 0; i < 4096; ++i) {
        std::string p = treePath(pick(random));
        if (i % 2)
            for (char& ch : p)
                ch = static_cast<char>(ch == '/' ? '\\' : std::toupper(static_cast<unsigned char>(ch)));
        paths.push_back(std::move(p));
    }
    size_t i = 0;
    int missed = 0;
    for (auto _ : state) {
        FileRecord* r = table->findByPath(paths[i++ & 4095]);
        missed += r ? 0 : 1;
        benchmark::DoNotOptimize(r);
    }
    if (missed)
        state.SkipWithError("a path was not found");
    state.SetItemsProcessed(state.iterations());
    state.counters["peak_MiB"] = peakMemoryMiB();
}
BENCHMARK(BM_FindByPath)->Unit(benchmark::kMicrosecond);

void BM_AddRecord(benchmark::State& state)
{
    const std::string path = gVolumePath + ".add";
    std::filesystem::remove(path);
    {
        VolumeStore store(path);
        int i = 0;
        bool failed = false;
        for (auto _ : state) {
            const int n = i++;
            if (!failed && !store.addPathRecord(treePath(n % kFiles) + "." + std::to_string(n)))
                failed = true;
        }
        if (failed)
            state.SkipWithError("no record");
        store.close();
    }
    std::filesystem::remove(path);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddRecord)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Our own flag goes before Google Benchmark sees the arguments.
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--volume") == 0 && i + 1 < argc) {
            gVolumePath = argv[++i];
            gKeepVolume = true;
        } else if (std::strncmp(argv[i], "--volume=", 9) == 0) {
            gVolumePath = argv[i] + 9;
            gKeepVolume = true;
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (gVolumePath.empty())
        gVolumePath = (std::filesystem::temp_directory_path()
            / ("quarn-volume-bench-" + std::to_string(getpid()) + ".vol"))
                          .string();
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(count, rest.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!gKeepVolume)
        std::filesystem::remove(gVolumePath);
    return 0;
}
