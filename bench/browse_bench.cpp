// Speed of the thumbnail browser over a volume of 100,000 catalogued pictures with stored
// thumbnails (64 x 48 at 16 bits, as the catalogue stores them), all filed under one category:
//   - BM_TickCategory: the path a user waits on. The category page's tick hands the query worker
//     its request; the worker hands the matches to the file view in batches; the view shows the
//     first page once it holds a page. Timed from the tick until the whole list and its count are
//     in ("Total: 100000 files"); first_page_ms is the tick to the first painted page of items,
//     first_cells_ms to the first page's cells all drawn. Its peer, in the same run, is a bare Qt
//     list view (QListView with uniform item sizes over a QStringListModel) of the same 100,000 names, from
//     making the model to its first paint: peer_ms, and ratio (the whole list over the peer).
//   - BM_FillList: filling the volume list directly with every file and answering the first
//     display-information request (which fills the details of that entry alone); first_fill_ms
//     is the process's first fill, which pages in the list's entry storage (later fills reuse it),
//     first_fill_cpu_ms its processor time (page faults included); entry_bytes is one entry's size.
//   - BM_FirstPageOf100Cells: showing the first page of 100 cells until the engine has delivered
//     the last one; BM_PageSwitch: switching pages until the new page's cells are all in.
// Cells are drawn by the thumbnail engine's two workers; the user-interface thread only adds
// entries, answers the views and turns finished cells into pixmaps. Each reports its time and the
// process's peak memory; the cells drawn on the user-interface thread are counted (always 0: every
// cell comes from a worker).
//
//   browse_bench [--volume PATH] [benchmark options]
// --volume keeps the volume made at PATH (and uses it again when it is there), otherwise a
// temporary file is used and removed. Runs on Qt's offscreen platform.
#include "catalogue/category_kind.h"
#include "catalogue/file_item.h"
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/volume.h"
#include "core/settings/app_settings.h"
#include "core/store/category_table.h"
#include "core/store/file_record.h"
#include "core/store/file_record_thumbnail.h"
#include "core/store/short_list.h"
#include "core/store/volume_store_files.h"
#include "shell/engine/category_query_worker.h"
#include "shell/engine/node_table.h"
#include "shell/fileview/thumbnail_view.h"
#include "shell/leftpane/left_cat.h"
#include "shell/thumbnails/engine/thumbnail_engine.h"
#include "shell/thumbnails/engine_cell_painter.h"
#include "shell/thumbnails/thumbnail_list_ctrl.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QListView>
#include <QProgressBar>
#include <QStringListModel>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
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
constexpr const char* kCategoryName = "All Pictures";

std::string gVolumePath;
bool gKeepVolume = false;
std::unique_ptr<Volume> gVolume;
std::vector<FileItem> gItems;
int gCategory = -1;
std::thread::id gUiThread;
std::atomic<int> gCellsOnUiThread { 0 };
std::atomic<int> gCellsDrawn { 0 };

double peakMemoryMiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The calling thread's processor time (its page faults included), which a loaded machine does not
// stretch as it does the wall clock.
double threadCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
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
    RecursiveLockGuard guard(storeOf(*gVolume).lock());
    CategoryTable* categories = categoryTableOf(*gVolume);
    const int subject = gVolume->idArrayAt(CategoryKind::kUser);
    if (categories == nullptr || subject < 0)
        return false;
    gCategory = categories->findExact(kCategoryName, subject);
    const bool refile = gCategory < 0;
    if (refile)
        gCategory = gVolume->addCategory(kCategoryName, subject);
    if (gCategory < 0)
        return false;
    ShortList filed;
    filed.add(static_cast<std::uint16_t>(gCategory));
    if (!exists || gVolume->fileCount() < kFiles) {
        const std::uint32_t info[2] = { 64u | (48u << 12) | (16u << 24), (64u * 48u * 2u) << 8 };
        for (int i = gVolume->fileCount(); i < kFiles; ++i) {
            const int leaf = i / 200;
            const std::string path = "/srv/pictures/Album " + std::to_string(leaf / 25) + "/Set "
                + std::to_string(leaf % 25) + "/Picture " + std::to_string(i) + ".jpg";
            FileRecord* record = storeOf(*gVolume).files().addPathRecord(path);
            if (record == nullptr)
                return false;
            record->setTypeByte(2);
            record->setImageInfo(640 + i % 1000, 480 + i % 700, 24);
            record->setSize(static_cast<std::uint32_t>(100000 + (i * 7919) % 900000));
            record->setCategories(storeOf(*gVolume), filed);
            const std::vector<std::uint8_t> bits = thumbnailBits(i);
            if (!FileRecordThumbnail(*record).storeThumbnail(storeOf(*gVolume), info, bits.data()))
                return false;
        }
        gVolume->flush(-1);
    }
    FileTable* table = storeOf(*gVolume).fileTable();
    if (table == nullptr)
        return false;
    gItems.clear();
    gItems.reserve(kFiles);
    for (int id = 0; static_cast<int>(gItems.size()) < gVolume->fileCount() && id < 4 * kFiles; ++id) {
        FileItem item = gVolume->fileItem(id);
        if (item.record() != nullptr)
            gItems.push_back(item);
    }
    if (refile && exists) {
        // A volume kept from a run before the category: file every picture under it.
        for (FileItem& item : gItems)
            item.record()->setCategories(storeOf(*gVolume), filed);
        gVolume->flush(-1);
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
        list.columns().displayInfo(0, 0, Qt::DisplayRole);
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
    // The first fill of the process: the list's entry storage is new (later fills reuse it).
    static double firstFill = -1;
    static double firstFillCpu = -1;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuMs();
        gBrowser->fill();
        if (firstFill < 0) {
            firstFill
                = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            firstFillCpu = threadCpuMs() - cpuStart;
        }
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
    state.counters["entries"] = gBrowser->list.entryCount();
    state.counters["first_fill_ms"] = firstFill;
    state.counters["first_fill_cpu_ms"] = firstFillCpu;
    state.counters["entry_bytes"] = sizeof(ThumbnailListEntry);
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
        cells = gBrowser->list.cells().cellCount() - 1;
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

// ---- the category tick, as the program does it ----

// Notes when a widget is painted.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* widget)
        : widget_(widget)
    {
        widget_->installEventFilter(this);
    }
    ~PaintWatch() override { widget_->removeEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (object == widget_ && event->type() == QEvent::Paint)
            painted = true;
        return false;
    }

private:
    QWidget* widget_;
};

double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The peer: a bare Qt list view of the same 100,000 names, from making its model to its first
// paint. The fastest of three runs.
double bareListViewMs()
{
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
        QListView view;
        view.setUniformItemSizes(true);
        view.resize(1000, 800);
        view.show();
        QCoreApplication::processEvents();
        PaintWatch watch(view.viewport());
        const auto start = std::chrono::steady_clock::now();
        QStringList names;
        names.reserve(kFiles);
        for (const FileItem& item : gItems)
            names.push_back(QString::fromStdString(item.name()));
        QStringListModel model(names);
        view.setModel(&model);
        view.viewport()->update();
        for (int i = 0; i < 10000 && !watch.painted; ++i)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        best = std::min(best, millisecondsSince(start));
        view.setModel(nullptr);
    }
    return best;
}

// The program's own path: the category page and the file view over the volume, their own query
// worker and thumbnail engine.
struct Program {
    ThumbnailDisplaySettings settings;
    CMRQThumbnailEngine engine { [] { return std::make_unique<EngineCellPainter>(); } };
    NodeTable nodes;
    CategoryQueryWorker worker;
    std::unique_ptr<ThumbnailView> view;
    std::unique_ptr<LeftCat> page;

    Program()
    {
        engine.start();
        ThumbnailViewServices viewServices;
        viewServices.engine = &engine;
        viewServices.settings = &settings;
        viewServices.volume = gVolume.get();
        view = std::make_unique<ThumbnailView>(viewServices);
        view->resize(1000, 800);
        view->SetListMode(ThumbnailView::kVolumeMode);
        view->show();
        LeftCatServices pageServices;
        pageServices.volume = [] { return gVolume.get(); };
        pageServices.view = &view->messageTarget();
        pageServices.worker = &worker;
        pageServices.nodes = &nodes;
        page = std::make_unique<LeftCat>(pageServices);
        page->resize(300, 800);
        page->show();
        page->RebuildTree(true);
        QCoreApplication::processEvents();
    }
    ~Program()
    {
        page->VolumeClosing();
        page.reset();
        view.reset();
    }
};

void BM_TickCategory(benchmark::State& state)
{
    Program program;
    ThumbnailListCtrl* list = program.view->volumeList();
    const QString total = QStringLiteral("Total: %1 files").arg(kFiles);
    double firstPage = 0, firstCells = 0, whole = 0;
    int entries = 0;
    for (auto _ : state) {
        // Untick and let the empty query settle, so each tick starts from an empty list.
        program.page->SelectCategoryById(0, gCategory, false);
        program.page->ApplySelection();
        for (int i = 0; i < 100000 && !(program.page->searchState() == 2 && program.worker.idle()); ++i)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        QCoreApplication::processEvents();

        PaintWatch watch(list->activeView()->viewport());
        const auto start = std::chrono::steady_clock::now();
        program.page->SelectCategoryById(1, gCategory, false);
        program.page->ApplySelection();
        double pageAt = -1, cellsAt = -1, wholeAt = -1;
        for (int i = 0; i < 1000000 && (pageAt < 0 || cellsAt < 0 || wholeAt < 0); ++i) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            if (pageAt < 0 && watch.painted && list->pageItemCount() > 0)
                pageAt = millisecondsSince(start);
            watch.painted = false;
            if (pageAt >= 0 && cellsAt < 0 && list->allDone())
                cellsAt = millisecondsSince(start);
            if (wholeAt < 0 && program.page->searchState() == 2 && list->entryCount() == kFiles
                && program.page->progressBar()->format() == total)
                wholeAt = millisecondsSince(start);
        }
        if (pageAt < 0 || cellsAt < 0 || wholeAt < 0) {
            state.SkipWithError("the category did not fill the list");
            return;
        }
        state.SetIterationTime(wholeAt / 1000.0);
        firstPage += pageAt;
        firstCells += cellsAt;
        whole += wholeAt;
        entries = list->entryCount();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["first_page_ms"] = firstPage / n;
    state.counters["first_cells_ms"] = firstCells / n;
    state.counters["whole_list_ms"] = whole / n;
    state.counters["entries"] = entries;
    const double peer = bareListViewMs();
    state.counters["peer_ms"] = peer;
    state.counters["ratio"] = whole / n / peer;
    report(state);
}
BENCHMARK(BM_TickCategory)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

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
