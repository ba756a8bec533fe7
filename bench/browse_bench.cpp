// Speed of the thumbnail browser over a volume of 100,000 catalogued pictures with stored
// thumbnails (64 x 48 at 16 bits, as the catalogue stores them): filling the volume list with
// every file and answering the first display-information request (which fills the details of all
// entries), showing the first page of 100 cells until the engine has delivered the last one, and
// switching pages until the new page's cells are all in. Cells are drawn by the thumbnail engine's
// two workers; the user-interface thread only adds entries, answers the views and turns finished
// cells into pixmaps. Each reports its time and the process's peak memory; the cells drawn on the
// user-interface thread are counted (always 0: every cell comes from a worker).
//
//   browse_bench [--volume PATH] [benchmark options]
// --volume keeps the volume made at PATH (and uses it again when it is there), otherwise a
// temporary file is used and removed. Runs on Qt's offscreen platform.
#include "catalogue/file_item.h"
#include "catalogue/volume.h"
#include "core/app_settings.h"
#include "core/file_record.h"
#include "shell/thumbnails/engine/thumbnail_engine.h"
#include "shell/thumbnails/engine_cell_painter.h"
#include "shell/thumbnails/thumbnail_list_ctrl.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace quarn;

constexpr int kFiles = 100000;

std::string gVolumePath;
bool gKeepVolume = false;
std::unique_ptr<Volume> gVolume;
std::vector<FileItem> gItems;
std::thread::id gUiThread;
std::atomic<int> gCellsOnUiThread { 0 };
std::atomic<int> gCellsDrawn { 0 };

double peakMemoryMiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// 16-bit thumbnail bits of 64 x 48, a ramp that differs per picture.
std::vector<std::uint8_t> thumbnailBits(int number)
{
    const int w = 64, h = 48, stride = 128;
    std::vector<std::uint8_t> bits(static_cast<size_t>(stride * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint16_t v
                = static_cast<std::uint16_t>(((x / 2) << 10) | ((y * 31 / 47) << 5) | (number % 32));
            bits[static_cast<size_t>(y * stride + 2 * x)] = static_cast<std::uint8_t>(v & 0xFF);
            bits[static_cast<size_t>(y * stride + 2 * x + 1)] = static_cast<std::uint8_t>(v >> 8);
        }
    return bits;
}

bool openVolume()
{
    const bool exists = std::filesystem::exists(gVolumePath);
    gVolume = std::make_unique<Volume>(gVolumePath);
    if (!gVolume->loaded())
        return false;
    if (!exists || gVolume->fileCount() < kFiles) {
        const std::uint32_t info[2] = { 64u | (48u << 12) | (16u << 24), (64u * 48u * 2u) << 8 };
        for (int i = gVolume->fileCount(); i < kFiles; ++i) {
            const int leaf = i / 200;
            const std::string path = "/srv/pictures/Album " + std::to_string(leaf / 25) + "/Set "
                + std::to_string(leaf % 25) + "/Picture " + std::to_string(i) + ".jpg";
            FileRecord* record = gVolume->addPathRecord(path);
            if (record == nullptr)
                return false;
            record->setTypeByte(2);
            record->setImageInfo(640 + i % 1000, 480 + i % 700, 24);
            record->setSize(static_cast<std::uint32_t>(100000 + (i * 7919) % 900000));
            const std::vector<std::uint8_t> bits = thumbnailBits(i);
            if (!record->storeThumbnail(*gVolume, info, bits.data()))
                return false;
        }
        gVolume->flush(-1);
    }
    FileTable* table = gVolume->fileTable();
    if (table == nullptr)
        return false;
    gItems.clear();
    gItems.reserve(kFiles);
    for (int id = 0; static_cast<int>(gItems.size()) < gVolume->fileCount() && id < 4 * kFiles; ++id) {
        FileItem item = gVolume->fileItem(id);
        if (item.record() != nullptr)
            gItems.push_back(item);
    }
    return static_cast<int>(gItems.size()) == kFiles;
}

// The engine's painter, counting where cells are drawn.
class CountingPainter : public JobPainter {
public:
    std::unique_ptr<CellImage> drawJob(const ThumbnailRequest& request, const ThumbnailJob& job) override
    {
        if (std::this_thread::get_id() == gUiThread)
            ++gCellsOnUiThread;
        ++gCellsDrawn;
        return painter_.drawJob(request, job);
    }

private:
    EngineCellPainter painter_;
};

struct Browser {
    ThumbnailDisplaySettings settings;
    CMRQThumbnailEngine engine { [] { return std::make_unique<CountingPainter>(); } };
    ThumbnailListCtrl list;

    Browser()
    {
        engine.start();
        list.setEngine(&engine);
        list.setSettings(&settings);
        list.setVolume(gVolume.get());
        list.SetThumbnailLayout(64, 64, 5, 5, 5, 5);
        list.resize(1000, 800);
        list.show();
    }

    void fill()
    {
        list.Clear();
        for (const FileItem& item : gItems)
            list.AddFile(item);
        // The first display-information request fills the details of every entry.
        list.displayInfo(0, 0, Qt::DisplayRole);
    }

    bool waitAllDone()
    {
        for (int i = 0; i < 100000 && !list.allDone(); ++i)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return list.allDone();
    }
};

Browser* gBrowser = nullptr;

void report(benchmark::State& state)
{
    state.counters["peak_MiB"] = peakMemoryMiB();
    state.counters["cells_on_ui_thread"] = gCellsOnUiThread.load();
}

void BM_FillList(benchmark::State& state)
{
    for (auto _ : state)
        gBrowser->fill();
    state.SetItemsProcessed(state.iterations() * kFiles);
    state.counters["entries"] = gBrowser->list.entryCount();
    report(state);
}
BENCHMARK(BM_FillList)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FirstPageOf100Cells(benchmark::State& state)
{
    if (gBrowser->list.entryCount() != kFiles)
        gBrowser->fill();
    int cells = 0;
    for (auto _ : state) {
        gBrowser->list.ShowPage(1);
        if (!gBrowser->waitAllDone()) {
            state.SkipWithError("the page did not complete");
            return;
        }
        cells = gBrowser->list.cellCount() - 1;
    }
    state.counters["cells"] = cells;
    report(state);
}
BENCHMARK(BM_FirstPageOf100Cells)->Unit(benchmark::kMillisecond);

void BM_PageSwitch(benchmark::State& state)
{
    if (gBrowser->list.entryCount() != kFiles)
        gBrowser->fill();
    int page = 1;
    for (auto _ : state) {
        page = page % gBrowser->list.PageCount() + 1;
        gBrowser->list.ShowPage(page);
        if (!gBrowser->waitAllDone()) {
            state.SkipWithError("the page did not complete");
            return;
        }
    }
    state.counters["pages"] = gBrowser->list.PageCount();
    report(state);
}
BENCHMARK(BM_PageSwitch)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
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
            / ("quarn-browse-bench-" + std::to_string(getpid()) + ".vol"))
                          .string();
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(count, rest.data()))
        return 1;

    int qtArgc = 1;
    char name[] = "browse_bench";
    char* qtArgv[] = { name, nullptr };
    QApplication application(qtArgc, qtArgv);
    gUiThread = std::this_thread::get_id();
    const auto start = std::chrono::steady_clock::now();
    if (!openVolume()) {
        std::fprintf(stderr, "browse_bench: the volume could not be made at %s\n", gVolumePath.c_str());
        return 1;
    }
    std::fprintf(stderr, "browse_bench: volume of %d pictures ready in %.1f s\n", kFiles,
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    {
        Browser browser;
        gBrowser = &browser;
        benchmark::RunSpecifiedBenchmarks();
        gBrowser = nullptr;
    }
    benchmark::Shutdown();
    gItems.clear();
    gVolume.reset();
    if (!gKeepVolume)
        std::filesystem::remove(gVolumePath);
    return 0;
}
