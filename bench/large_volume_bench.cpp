// The waits a user meets with a volume of 101,000 files, through the program's own path: the
// application object, its main window (offscreen, on a 1280 x 800 screen), the real category tree
// and file list. The volume is made at start through the engine: the user category "Archive"
// holding one picture and 101,000 - 1 notes catalogued where they would lie (never read: a note's
// cell shows its kind), as the program's default volume in a home folder of its own (removed at
// exit).
//
// BM_StartUpWith101000Files: from making the application object until the window is usable: its
// main window shown, the folder tree and the file list painted, and an event posted right after
// those paints taken (input waits while the program is busy). Arg 0 starts with nothing ticked;
// arg 1 with "Archive" ticked at the last exit, so the start lists its files again (window_ms
// also waits for the list's first page of files). The peer, in the same iteration, is reading
// the volume file (all its bytes, into memory): read_ms, and ratio (the start over the read).
// first_start_ms is the first start of the process (Qt's caches and the code are new then; later
// starts share them), not in the timing.
//
// BM_TickCategoryOf101000Files: a click on the check box of "Archive" in the Volume tab's tree
// until the category page says "Total: 101000 files" and the list holds them all; first_page_ms
// is the click to the first painted page of files; first_tick_ms the first tick of the process
// (the list's storage is new then; later ticks reuse it), as the user meets it after a start;
// ui_cpu_ms the user-interface thread's processor time per tick. No peer: goal_ratio is the time over the
// goal of 0.1 s (at most 1 is the goal met).
#include "app/program_commands.h"
#include "bench/program_home.h"
#include "catalogue/category_kind.h"
#include "catalogue/file_item.h"
#include "catalogue/store_access/volume_store_access.h"
#include "catalogue/volume.h"
#include "core/store/category_table.h"
#include "core/store/file_record.h"
#include "core/store/short_list.h"
#include "core/store/volume_store_files.h"
#include "shell/app/qel_app.h"
#include "shell/controls/category_tree.h"
#include "shell/fileview/thumbnail_view.h"
#include "shell/frame/left_ctrl.h"
#include "shell/frame/main_frame.h"
#include "shell/leftpane/left_cat.h"
#include "shell/leftpane/left_file_pg.h"
#include "shell/leftpane/shell_folder_tree.h"
#include "shell/thumbnails/thumbnail_list_ctrl.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMouseEvent>
#include <QTreeWidgetItem>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace quarn;
using Clock = std::chrono::steady_clock;

constexpr int kFiles = 101000;
constexpr const char* kCategory = "Archive";
constexpr double kTickGoalSeconds = 0.1;

fs::path gHome;
fs::path gVolume;

// The calling thread's processor time, which a loaded machine does not stretch as it does the
// wall clock.
double threadCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double secondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

template <typename Condition> bool pumpUntil(Condition condition)
{
    const auto deadline = Clock::now() + std::chrono::minutes(1);
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// Notes when the widgets it watches have each been painted for the first time (the paint is run
// from here, so its end is known).
class FirstPaints : public QObject {
public:
    void watch(QWidget* widget)
    {
        widgets_.push_back(widget);
        painted_.push_back(false);
        widget->installEventFilter(this);
    }
    void stop()
    {
        for (QWidget* widget : widgets_)
            widget->removeEventFilter(this);
        widgets_.clear();
        painted_.clear();
    }
    ~FirstPaints() override { stop(); }
    bool allPainted() const
    {
        for (bool painted : painted_)
            if (!painted)
                return false;
        return !painted_.empty();
    }
    // When the last of the first paints ended.
    Clock::time_point at;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        for (size_t i = 0; i < widgets_.size(); ++i) {
            if (widgets_[i] != watched || painted_[i])
                continue;
            painted_[i] = true;
            watched->removeEventFilter(this);
            QCoreApplication::sendEvent(watched, event);
            at = Clock::now();
            return true;
        }
        return false;
    }

private:
    std::vector<QWidget*> widgets_;
    std::vector<bool> painted_;
};

// An event posted to it is taken when the event loop gets to it: as a key would be.
class InputProbe : public QObject {
public:
    bool taken = false;
    Clock::time_point at;

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        taken = true;
        at = Clock::now();
        return true;
    }
};

// Reads the whole volume file into memory; its time in seconds (negative when it failed).
double readVolumeFile()
{
    const auto start = Clock::now();
    const int fd = ::open(gVolume.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    std::vector<char> bytes(static_cast<size_t>(fs::file_size(gVolume)));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    ::close(fd);
    benchmark::DoNotOptimize(bytes.data());
    return done == bytes.size() ? secondsBetween(start, Clock::now()) : -1;
}

// The window from the user's side: main window shown, its folder tree and the file list it
// shows painted; with `listed`, the list shows its first page of files.
struct StartTimes {
    double window = -1;
    double input = -1;
};

bool startOnce(bool listed, StartTimes& times)
{
    FirstPaints paints;
    InputProbe probe;
    const auto start = Clock::now();
    CQelApp app(benchhome::benchServices());
    bool ok = app.InitInstance({});
    CMainFrame* frame = app.mainFrame();
    ok = ok && frame != nullptr && frame->fileView() != nullptr && frame->folderPage() != nullptr;
    if (ok) {
        if (!frame->isVisible())
            frame->show();
        paints.watch(frame->folderPage()->tree()->viewport());
        ThumbnailListCtrl* shown = frame->fileView()->activeList();
        ok = shown != nullptr && shown->activeView() != nullptr;
        if (ok)
            paints.watch(shown->activeView()->viewport());
    }
    ThumbnailListCtrl* files = ok ? frame->fileView()->volumeList() : nullptr;
    ok = ok && pumpUntil([&] {
        return paints.allPainted() && (!listed || (files->pageItemCount() > 0 && files->entryCount() > 0));
    });
    if (ok) {
        times.window = secondsBetween(start, std::max(paints.at, Clock::now()));
        QCoreApplication::postEvent(&probe, new QEvent(QEvent::User));
        ok = pumpUntil([&] { return probe.taken; });
        times.input = secondsBetween(start, probe.at);
    }
    paints.stop();
    // Whatever the start set going ends before the program does.
    if (frame != nullptr && frame->categoryPage() != nullptr)
        frame->categoryPage()->CancelSearch();
    if (frame != nullptr)
        frame->close();
    (void)app.ExitInstance();
    return ok;
}

// Ticks or unticks the category as the last session left it, through the program.
bool keepTicked(bool ticked)
{
    CQelApp app(benchhome::benchServices());
    if (!app.InitInstance({}) || app.mainFrame() == nullptr || app.mainFrame()->categoryPage() == nullptr)
        return false;
    LeftCat* page = app.mainFrame()->categoryPage();
    Volume* volume = app.volume().get();
    const int subject = volume->idArrayAt(CategoryKind::kUser);
    const int archive = categoryTableOf(*volume)->findExact(kCategory, subject);
    page->edit().ClearAll();
    if (ticked) {
        page->SelectCategoryById(1, archive, false);
        page->ApplySelection();
    }
    page->CancelSearch();
    app.mainFrame()->close();
    (void)app.ExitInstance();
    return true;
}

void BM_StartUpWith101000Files(benchmark::State& state)
{
    const bool listed = state.range(0) != 0;
    if (!keepTicked(listed)) {
        state.SkipWithError("the program did not start");
        return;
    }
    static double firstStart = -1;
    StartTimes first;
    // One start first, untimed: the code on the way and Qt's caches are paged in once per process.
    if (!startOnce(listed, first)) {
        state.SkipWithError("the window did not become usable");
        return;
    }
    if (firstStart < 0)
        firstStart = first.input;
    double ours = 0, window = 0, peer = 0;
    for (auto _ : state) {
        StartTimes times;
        if (!startOnce(listed, times)) {
            state.SkipWithError("the window did not become usable");
            return;
        }
        state.SetIterationTime(times.input);
        ours += times.input;
        window += times.window;
        const double read = readVolumeFile();
        if (read < 0) {
            state.SkipWithError("the volume file could not be read");
            return;
        }
        peer += read;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["ratio"] = peer > 0 ? ours / peer : 0;
    state.counters["window_ms"] = window * 1000 / n;
    state.counters["read_ms"] = peer * 1000 / n;
    state.counters["first_start_ms"] = firstStart * 1000;
    state.counters["volume_mb"] = static_cast<double>(fs::file_size(gVolume)) / (1024.0 * 1024.0);
    state.SetLabel(listed ? "Archive ticked" : "nothing ticked");
}
BENCHMARK(BM_StartUpWith101000Files)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Notes whether a widget was painted since it was last asked.
class PaintSeen : public QObject {
public:
    explicit PaintSeen(QWidget* widget)
        : widget_(widget)
    {
        widget_->installEventFilter(this);
    }
    ~PaintSeen() override { widget_->removeEventFilter(this); }
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == widget_ && event->type() == QEvent::Paint)
            painted = true;
        return false;
    }

private:
    QWidget* widget_;
};

// A left click on the check box of the item, as the windowing system delivers it.
void clickCheckBox(CheckTreeWidget* tree, QTreeWidgetItem* item)
{
    tree->scrollToItem(item);
    const QPoint at = tree->checkRect(item).center();
    const QPoint global = tree->viewport()->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tree->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tree->viewport(), &release);
}

void BM_TickCategoryOf101000Files(benchmark::State& state)
{
    if (!keepTicked(false)) {
        state.SkipWithError("the program did not start");
        return;
    }
    CQelApp app(benchhome::benchServices());
    CMainFrame* frame = app.InitInstance({}) ? app.mainFrame() : nullptr;
    if (frame == nullptr || frame->categoryPage() == nullptr) {
        state.SkipWithError("the program did not start");
        return;
    }
    frame->show();
    // The user goes to the "Volume" tab.
    frame->leftPane()->setCurrentIndex(LeftCtrl::kCategoryPage);
    QCoreApplication::processEvents();
    LeftCat* page = frame->categoryPage();
    CheckTreeWidget* tree = page->tree();
    // The category's item, found afresh each time: the program may rebuild its tree when idle.
    auto archiveItem = [tree] {
        for (QTreeWidgetItem* item = tree->NextItem(nullptr); item != nullptr; item = tree->NextItem(item))
            if (item->text(0) == QLatin1String(kCategory))
                return item;
        return static_cast<QTreeWidgetItem*>(nullptr);
    };
    ThumbnailListCtrl* list = frame->fileView()->volumeList();
    if (archiveItem() == nullptr || list->activeView() == nullptr) {
        state.SkipWithError("no \"Archive\" in the tree");
        return;
    }
    const QString total = QStringLiteral("Total: %1 files").arg(kFiles);
    double ours = 0, firstPage = 0, uiCpu = 0, firstTick = -1;
    for (auto _ : state) {
        // Unticked, and the empty search settled, so each tick starts from an empty list.
        QTreeWidgetItem* archive = archiveItem();
        if (archive != nullptr && CheckTreeWidget::isChecked(archive)) {
            const uint64_t finished = page->worker().searchesFinished();
            clickCheckBox(tree, archive);
            if (!pumpUntil([&] {
                    return page->worker().searchesFinished() > finished && page->worker().idle()
                        && page->searchState() == 2;
                })) {
                state.SkipWithError("the untick did not settle");
                return;
            }
        }
        archive = archiveItem();
        if (archive == nullptr || CheckTreeWidget::isChecked(archive) || list->entryCount() != 0) {
            state.SkipWithError("the untick did not settle");
            return;
        }
        QCoreApplication::processEvents();

        PaintSeen seen(list->activeView()->viewport());
        const double cpuStart = threadCpuSeconds();
        const auto start = Clock::now();
        clickCheckBox(tree, archive);
        double pageAt = -1, wholeAt = -1;
        const bool ended = pumpUntil([&] {
            if (pageAt < 0 && seen.painted && list->pageItemCount() > 0)
                pageAt = secondsBetween(start, Clock::now());
            seen.painted = false;
            if (wholeAt < 0 && page->searchState() == 2 && list->entryCount() == kFiles
                && page->progressBar()->format() == total)
                wholeAt = secondsBetween(start, Clock::now());
            return pageAt >= 0 && wholeAt >= 0;
        });
        if (!ended) {
            state.SkipWithError("the category did not fill the list");
            return;
        }
        state.SetIterationTime(wholeAt);
        if (firstTick < 0)
            firstTick = wholeAt;
        ours += wholeAt;
        firstPage += pageAt;
        uiCpu += threadCpuSeconds() - cpuStart;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["seconds"] = ours / n;
    state.counters["goal_ratio"] = ours / n / kTickGoalSeconds;
    state.counters["first_page_ms"] = firstPage * 1000 / n;
    state.counters["first_tick_ms"] = firstTick * 1000;
    state.counters["ui_cpu_ms"] = uiCpu * 1000 / n;
    page->CancelSearch();
    frame->close();
    (void)app.ExitInstance();
}
BENCHMARK(BM_TickCategoryOf101000Files)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The note's path as the catalogue keeps it.
std::string notePath(int number)
{
    char name[64];
    std::snprintf(name, sizeof name, "/srv/archive/Note %06d.txt", number);
    return name;
}

// A 64 x 48 picture of 24 bits.
bool writePicture(const fs::path& path)
{
    const int width = 64, height = 48, stride = width * 3;
    const int size = 54 + stride * height;
    std::vector<unsigned char> b(static_cast<size_t>(size), 0);
    auto put32 = [&](int at, int value) {
        for (int i = 0; i < 4; ++i)
            b[static_cast<size_t>(at + i)] = static_cast<unsigned char>((value >> (8 * i)) & 0xFF);
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, width);
    put32(22, height);
    b[26] = 1;
    b[28] = 24;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < stride; ++x)
            b[static_cast<size_t>(54 + y * stride + x)] = static_cast<unsigned char>(x * 3 + y * 5);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return static_cast<bool>(out);
}

// The volume through the engine: "Archive" under "Subject", a picture copied in and the notes.
bool makeVolume()
{
    Volume volume(gVolume.string());
    const int subject = volume.idArrayAt(CategoryKind::kUser);
    const int archive = subject >= 0 ? volume.addCategory(kCategory, subject) : -1;
    if (!volume.loaded() || archive < 0)
        return false;
    volume.selectCategory(archive);
    const fs::path cover = gHome / "Cover.bmp";
    FileItem added;
    if (!writePicture(cover) || volume.addFileByPath(added, cover.c_str()) != 1)
        return false;
    ShortList filed;
    filed.add(static_cast<uint16_t>(archive));
    // The notes are filed on the store's tables, which the volume lock's holder changes.
    RecursiveLockGuard hold(storeOf(volume).lock());
    for (int i = 2; i <= kFiles; ++i) {
        FileRecord* record = storeOf(volume).files().addPathRecord(notePath(i));
        if (record == nullptr || record->setCategories(storeOf(volume), filed) < 0)
            return false;
    }
    return volume.flush(-1) && volume.close();
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    gHome = benchhome::makeProgramHome("large-volume-bench", {}, 1280, 800);
    if (gHome.empty())
        return 1;
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(gHome, ec);
    });
    gVolume = gHome / ".local/share/quarn" / "default.vol";
    const auto made = Clock::now();
    if (!makeVolume()) {
        std::fprintf(stderr, "large_volume_bench: the volume could not be made at %s\n", gVolume.c_str());
        return 1;
    }
    std::fprintf(stderr, "large_volume_bench: volume of %d files made in %.1f s\n", kFiles,
        secondsBetween(made, Clock::now()));

    int qtArgc = 1;
    char name[] = "large_volume_bench";
    char* qtArgv[] = { name, nullptr };
    QApplication application(qtArgc, qtArgv);
    InstallProgramCommands(SpeechOutput::Buffer, false);
    benchmark::RunSpecifiedBenchmarks();
    ShutdownProgramCommands();
    benchmark::Shutdown();
    return 0;
}
