// The open of a large volume of stored photos, and the walk of its photos' chains of data blocks
// that finds a photo not whole: 20,000 photos of 100 KiB stored in the volume (about 2 GB).
//
// BM_OpenLeavingTheWalkForLater: the open as the program makes it (kCheckThumbnailsLater): the
// tables read and checked, the chains that end last in the file walked, the first and last block
// of every photo held against every other's. The goal: a fraction of a second.
// BM_OpenWalkingEveryChain: the open that walks every chain at once (as a repair reads a volume).
// BM_WalkLeftForLater: the walk the program runs on a worker after the open (checkDataChains),
// with `steps`, the number of times it let go of the volume's lock, and the longest hold.
// Each is run with the file's pages in the system's cache (read once before) and reports the
// volume's size and its photos.
//
//   data_chains_bench [--volume PATH] [benchmark options]
// The volume is made once at PATH (QUARN_BENCH_PHOTOS photos, 20,000 unless set) and kept there
// when --volume is given; otherwise a temporary file is used and removed.
#include "core/store/file_table.h"
#include "core/store/volume_store.h"
#include "core/store/volume_store_files.h"
#include "core/store/volume_store_repair.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace quarn;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr size_t kPhotoBytes = 100 * 1024;

std::string gVolume;
bool gKeep = false;

int photoCount()
{
    const char* n = std::getenv("QUARN_BENCH_PHOTOS");
    return n != nullptr && std::atoi(n) > 0 ? std::atoi(n) : 20000;
}

double mib(uint64_t bytes)
{
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

// Reads the whole file once, so that every run meets it in the system's cache.
void warm(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) { }
}

bool makeVolume()
{
    if (fs::exists(gVolume)) {
        VolumeStore store(gVolume, VolumeStore::kOpenExisting | VolumeStore::kOpenReadOnly);
        if (store.loaded() && !store.damaged() && store.fileCount() >= photoCount())
            return true;
        fs::remove(gVolume);
    }
    // One photo's bytes on disk, under a name of its own for each photo (hard links).
    const fs::path sources = fs::path(gVolume).parent_path() / "data_chains_bench_photos";
    fs::remove_all(sources);
    fs::create_directories(sources);
    std::vector<char> photo(kPhotoBytes);
    std::mt19937 random(7);
    for (char& c : photo)
        c = static_cast<char>(random());
    const fs::path first = sources / "photo 0.jpg";
    std::ofstream(first, std::ios::binary).write(photo.data(), static_cast<std::streamsize>(photo.size()));
    bool ok = true;
    {
        VolumeStore store(gVolume);
        for (int n = 0; ok && n < photoCount(); ++n) {
            const fs::path path = sources / ("photo " + std::to_string(n) + ".jpg");
            if (n > 0)
                fs::create_hard_link(first, path);
            ok = store.files().fileIdForPath(path.string(), VolumeStore::kImportStore) >= 0;
            if (n % 2000 == 1999)
                ok = ok && store.flush(-1);
        }
        ok = store.close() && ok;
    }
    fs::remove_all(sources);
    return ok;
}

uint64_t fileBytes()
{
    std::error_code error;
    const auto size = fs::file_size(gVolume, error);
    return error ? 0 : size;
}

void report(benchmark::State& state)
{
    state.counters["volume_mib"] = mib(fileBytes());
    state.counters["photos"] = photoCount();
}

void BM_OpenLeavingTheWalkForLater(benchmark::State& state)
{
    warm(gVolume);
    for (auto _ : state) {
        VolumeStore store(gVolume, VolumeStore::kOpenExisting | VolumeStore::kCheckThumbnailsLater);
        if (!store.loaded() || store.damaged())
            state.SkipWithError("the volume did not open whole");
        benchmark::DoNotOptimize(store.fileCount());
        state.PauseTiming();
        (void)store.close();
        state.ResumeTiming();
    }
    report(state);
}

void BM_OpenWalkingEveryChain(benchmark::State& state)
{
    warm(gVolume);
    for (auto _ : state) {
        VolumeStore store(gVolume, VolumeStore::kOpenExisting);
        if (!store.loaded() || store.damaged())
            state.SkipWithError("the volume did not open whole");
        benchmark::DoNotOptimize(store.fileCount());
        state.PauseTiming();
        (void)store.close();
        state.ResumeTiming();
    }
    report(state);
}

void BM_WalkLeftForLater(benchmark::State& state)
{
    warm(gVolume);
    double steps = 0;
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            VolumeStore store(gVolume, VolumeStore::kOpenExisting | VolumeStore::kCheckThumbnailsLater);
            state.ResumeTiming();
            int n = 0;
            Clock::time_point last = Clock::now();
            const bool walked = store.repairs().checkDataChains([&] {
                const Clock::time_point now = Clock::now();
                longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
                last = now;
                ++n;
                return false;
            });
            state.PauseTiming();
            if (!walked || store.damaged())
                state.SkipWithError("the walk did not end whole");
            steps = n;
            (void)store.close();
        }
        state.ResumeTiming();
    }
    state.counters["steps"] = steps;
    state.counters["longest_step_ms"] = longest;
    report(state);
}

BENCHMARK(BM_OpenLeavingTheWalkForLater)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OpenWalkingEveryChain)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WalkLeftForLater)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--volume") == 0 && i + 1 < argc) {
            gVolume = argv[++i];
            gKeep = true;
            continue;
        }
        args.push_back(argv[i]);
    }
    if (gVolume.empty())
        gVolume = (fs::temp_directory_path() / ("data_chains_bench_" + std::to_string(::getpid()) + ".vol"))
                      .string();
    const Clock::time_point made = Clock::now();
    if (!makeVolume()) {
        std::fprintf(stderr, "the volume %s could not be made\n", gVolume.c_str());
        return 1;
    }
    std::printf("volume %s: %d photos, %.0f MiB (made or checked in %.1f s)\n", gVolume.c_str(), photoCount(),
        mib(fileBytes()), std::chrono::duration<double>(Clock::now() - made).count());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!gKeep)
        fs::remove(gVolume);
    return 0;
}
