// Opening a large photo in the picture viewer as the user waits for it: the program's main
// window (offscreen, on a 1920 x 1080 screen), a double-click's open of a JPEG file from the file
// view (the double-click display record set to the full-screen window, so the photo is fitted to
// the screen), timed from the open until the viewer's window has painted the photo. Its peer, in
// the same iteration, is djpeg's full decode of the same file (written to /dev/null); the counter
// "ratio" is the viewer's time over djpeg's (smaller is better). mem_open_mb is the growth of the
// process's resident memory with the viewer open, mem_closed_mb what is still held after it closed;
// decode_ms is the viewer's read of the photo alone (no window), for where the time goes.
//
// BM_PreviewHeldPageDown: PageDown held over a folder of 12-megapixel photos in the file list
// (the Files tab), each key showing the newly selected photo in the preview pane (the single-click
// display record). The keys come as a held key's auto-repeat does, 30 a second, posted from a
// thread of their own whatever the program is doing. max_gap_ms is the longest a key waited from
// its press until the program took it (keys wait while the program is busy: the time the user
// sees it frozen), or after the last key until its photo was shown; previews counts the photos
// shown for the keys. No peer.
//
// The photos (24 and 100 megapixels, 4:2:0 as a camera writes them) are made at start from
// gradients with noise of their own, in a folder removed at exit. The program runs in a home
// folder of its own, also removed at exit. Runs on Qt's offscreen platform.
#include "app/program_commands.h"
#include "bench/program_home.h"
#include "catalogue/file_item.h"
#include "media/readers/dib_image.h"
#include "media/settings/display_mode.h"
#include "media/ui/full_screen.h"
#include "media/ui/picture_player.h"
#include "media/ui/show_pic_object.h"
#include "media/ui/viewer_list.h"
#include "shell/app/qel_app.h"
#include "shell/fileview/thumbnail_view.h"
#include "shell/frame/left_ctrl.h"
#include "shell/frame/main_frame.h"
#include "shell/leftpane/left_file_pg.h"
#include "shell/leftpane/shell_folder_tree.h"
#include "shell/thumbnails/file_opener.h"
#include "shell/thumbnails/thumbnail_list_ctrl.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTreeWidgetItem>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <jpeglib.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace quarn;
using Clock = std::chrono::steady_clock;

fs::path gHome;
fs::path gPhotos;
CQelApp* gApp = nullptr;

struct Photo {
    int width;
    int height;
    const char* name;
};
constexpr Photo kPhotos[] = { { 6000, 4000, "24mp.jpg" }, { 12240, 8160, "100mp.jpg" } };
// The photos of the folder the PageDown key is held over: a few different 12-megapixel ones, each
// under many names (hard links), so that the list has pages of them.
constexpr Photo kHeldPhotos[] = { { 4000, 3000, "a.jpg" }, { 3000, 4000, "b.jpg" }, { 4000, 3000, "c.jpg" },
    { 4000, 3000, "d.jpg" }, { 3264, 2448, "e.jpg" }, { 4000, 3000, "f.jpg" } };
constexpr int kHeldFiles = 240;
constexpr int kHeldKeys = 30;
constexpr auto kRepeat = std::chrono::milliseconds(33);
fs::path gHeldFolder;

// A photo-like picture: soft gradients with a grain of noise, quality 90, 4:2:0.
bool writePhoto(const Photo& photo, const fs::path& path)
{
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr)
        return false;
    jpeg_compress_struct c {};
    jpeg_error_mgr errors {};
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, out);
    c.image_width = static_cast<JDIMENSION>(photo.width);
    c.image_height = static_cast<JDIMENSION>(photo.height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(3 * static_cast<size_t>(photo.width));
    std::uint32_t noise = 2463534242u ^ static_cast<std::uint32_t>(std::hash<std::string> {}(photo.name));
    if (noise == 0)
        noise = 1;
    while (c.next_scanline < c.image_height) {
        const int y = static_cast<int>(c.next_scanline);
        for (int x = 0; x < photo.width; ++x) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            const int grain = static_cast<int>(noise & 31) - 16;
            const int r = x * 255 / photo.width + grain;
            const int g = y * 255 / photo.height + grain;
            const int b = ((x + y) / 7) % 256 + grain;
            row[3 * x] = static_cast<JSAMPLE>(std::clamp(r, 0, 255));
            row[3 * x + 1] = static_cast<JSAMPLE>(std::clamp(g, 0, 255));
            row[3 * x + 2] = static_cast<JSAMPLE>(std::clamp(b, 0, 255));
        }
        JSAMPROW rows[1] = { row.data() };
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return std::fclose(out) == 0;
}

double residentMb()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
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

// djpeg's full decode of the file, written to /dev/null; its time in seconds (negative when it
// failed). Started with posix_spawn, which shares the bench's memory until the exec: a fork would
// mark every page of the bench copy-on-write and charge the next decode here with the faults.
double djpegOnce(const fs::path& file)
{
    std::string program = "djpeg", out = "-outfile", sink = "/dev/null", in = file.string();
    char* argv[] = { program.data(), out.data(), sink.data(), in.data(), nullptr };
    const auto start = Clock::now();
    pid_t pid = -1;
    if (posix_spawnp(&pid, "djpeg", nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// Notes when the window it watches has painted for the first time: the paint is run from here,
// so its end is known.
class FirstPaint : public QObject {
public:
    bool done = false;
    Clock::time_point at;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (done || event->type() != QEvent::Paint)
            return false;
        done = true;
        watched->removeEventFilter(this);
        QCoreApplication::sendEvent(watched, event);
        at = Clock::now();
        return true;
    }
};

void closeViewers()
{
    ViewerList::CloseAllFor(nullptr, nullptr);
    FullScreen::End();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void BM_ViewerOpenBesideDjpeg(benchmark::State& state)
{
    CMainFrame* frame = gApp != nullptr ? gApp->mainFrame() : nullptr;
    if (frame == nullptr || frame->fileView() == nullptr) {
        state.SkipWithError("the main window did not start");
        return;
    }
    const Photo& photo = kPhotos[state.range(0)];
    const fs::path file = gPhotos / photo.name;
    FileOpener& opener = frame->fileView()->opener();
    // One open first, untimed: the full-screen window and the code on the way are made and
    // paged in once per process, not per photo.
    opener.playByMode(file.string(), 1);
    closeViewers();
    double ours = 0, theirs = 0, grown = 0, held = 0, decode = 0;
    for (auto _ : state) {
        closeViewers();
        const double before = residentMb();
        const auto start = Clock::now();
        opener.playByMode(file.string(), 1);
        ShowPicObject* viewer
            = FullScreen::Window() != nullptr ? ViewerList::GetNth(0, FullScreen::Window()) : nullptr;
        if (viewer == nullptr || viewer->window() == nullptr) {
            state.SkipWithError("the viewer did not open");
            return;
        }
        // The first paint of the photo on the screen, as the event loop brings it.
        FirstPaint paint;
        viewer->window()->installEventFilter(&paint);
        if (!pumpUntil([&] { return paint.done; })) {
            state.SkipWithError("the viewer never painted");
            return;
        }
        viewer->window()->removeEventFilter(&paint);
        const double seconds = std::chrono::duration<double>(paint.at - start).count();
        state.SetIterationTime(seconds);
        ours += seconds;
        grown += residentMb() - before;
        closeViewers();
        held += residentMb() - before;
        const double peer = djpegOnce(file);
        if (peer < 0) {
            state.SkipWithError("djpeg failed");
            return;
        }
        theirs += peer;
        // The decode alone, as the viewer reads the photo for the screen.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const auto decodeStart = Clock::now();
        const std::unique_ptr<DibImage> picture
            = ReadDisplayPicture(FileItem(nullptr, file.c_str()), nullptr, screen.width(), screen.height());
        decode += std::chrono::duration<double>(Clock::now() - decodeStart).count();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    state.counters["viewer_ms"] = ours * 1000 / n;
    state.counters["djpeg_ms"] = theirs * 1000 / n;
    state.counters["decode_ms"] = decode * 1000 / n;
    state.counters["mem_open_mb"] = grown / n;
    state.counters["mem_closed_mb"] = held / n;
    state.SetLabel(std::to_string(photo.width) + "x" + std::to_string(photo.height));
}
BENCHMARK(BM_ViewerOpenBesideDjpeg)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(6)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Notes when each key reached the program.
class KeyClock : public QObject {
public:
    std::vector<Clock::time_point> keys;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress)
            keys.push_back(Clock::now());
        return false;
    }
};

void BM_PreviewHeldPageDown(benchmark::State& state)
{
    CMainFrame* frame = gApp != nullptr ? gApp->mainFrame() : nullptr;
    if (frame == nullptr || frame->fileView() == nullptr || frame->folderPage() == nullptr) {
        state.SkipWithError("the main window did not start");
        return;
    }
    closeViewers();
    frame->leftPane()->setCurrentIndex(LeftCtrl::kFolderPage);
    QCoreApplication::processEvents();
    ShellFolderTree* tree = frame->folderPage()->tree();
    QTreeWidgetItem* row = tree->expandTo(gHeldFolder.string());
    if (row == nullptr) {
        state.SkipWithError("the folder is not in the folder tree");
        return;
    }
    tree->SelectFolder(row, true);
    ThumbnailListCtrl* list = frame->fileView()->folderList();
    if (!pumpUntil([&] { return list->GetItemCount() >= ThumbnailListCtrl::kDefaultPageSize; })) {
        state.SkipWithError("the folder's files were not listed");
        return;
    }
    QAbstractItemView* view = list->activeView();
    QWidget* pane = TargetOwner(kWherePreview) != nullptr ? qobject_cast<QWidget*>(TargetOwner(kWherePreview))
                                                          : nullptr;
    if (view == nullptr || pane == nullptr) {
        state.SkipWithError("no list view or preview pane");
        return;
    }
    double worst = 0, gaps = 0, previews = 0;
    for (auto _ : state) {
        // From the first photo, selected and shown.
        view->setFocus();
        QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &home);
        pumpUntil([&] { return ViewerList::CountFor(pane) > 0; });
        const auto settle = Clock::now() + std::chrono::milliseconds(300);
        pumpUntil([&] { return Clock::now() > settle; });
        const int firstSerial
            = ViewerList::GetNth(0, pane) != nullptr ? ViewerList::GetNth(0, pane)->serial() : 0;

        KeyClock clock;
        view->installEventFilter(&clock);
        const auto start = Clock::now();
        std::vector<Clock::time_point> sent(kHeldKeys);
        std::atomic<bool> posted { false };
        std::thread repeat([&] {
            for (int k = 0; k < kHeldKeys; ++k) {
                std::this_thread::sleep_until(start + k * kRepeat);
                sent[k] = Clock::now();
                QCoreApplication::postEvent(
                    view, new QKeyEvent(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier, QString(), true));
            }
            posted = true;
        });
        // Until every key was taken and the photo it left selected is shown.
        const bool ended = pumpUntil([&] {
            if (!posted || static_cast<int>(clock.keys.size()) < kHeldKeys)
                return false;
            const ShowPicObject* shown = ViewerList::GetNth(0, pane);
            const std::vector<int> selected = list->selectedItems();
            const ThumbnailListEntry* entry = selected.empty() ? nullptr : list->GetEntry(selected.front());
            return shown != nullptr && entry != nullptr && shown->file() != nullptr
                && shown->file()->fullPath() == entry->path;
        });
        repeat.join();
        const auto end = Clock::now();
        view->removeEventFilter(&clock);
        if (!ended) {
            state.SkipWithError("the last photo was never shown");
            return;
        }
        // The longest the user waited: for a key to be taken (keys wait while the program is
        // busy), and after the last key for the photo it left selected to be shown.
        double longest = std::chrono::duration<double>(end - clock.keys.back()).count();
        for (int k = 0; k < kHeldKeys; ++k)
            longest = std::max(longest,
                std::chrono::duration<double>(
                    clock.keys[static_cast<size_t>(k)] - sent[static_cast<size_t>(k)])
                    .count());
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        worst = std::max(worst, longest);
        gaps += longest;
        const ShowPicObject* shown = ViewerList::GetNth(0, pane);
        previews += shown != nullptr ? shown->serial() - firstSerial : 0;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["max_gap_ms"] = worst * 1000;
    state.counters["mean_max_gap_ms"] = gaps * 1000 / n;
    state.counters["keys"] = kHeldKeys;
    state.counters["previews"] = previews / n;
}
BENCHMARK(BM_PreviewHeldPageDown)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    gHome = benchhome::makeProgramHome("viewer-bench", { "photos" }, 1920, 1080);
    if (gHome.empty())
        return 1;
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(gHome, ec);
    });
    gPhotos = gHome / "photos";
    for (const Photo& photo : kPhotos) {
        if (!writePhoto(photo, gPhotos / photo.name)) {
            std::fprintf(stderr, "viewer_bench: the photo %s could not be made\n", photo.name);
            return 1;
        }
    }
    gHeldFolder = gHome / "Held";
    fs::create_directories(gHeldFolder);
    for (const Photo& photo : kHeldPhotos) {
        if (!writePhoto(photo, gHeldFolder / photo.name)) {
            std::fprintf(stderr, "viewer_bench: the photo %s could not be made\n", photo.name);
            return 1;
        }
    }
    constexpr int kDistinct = static_cast<int>(std::size(kHeldPhotos));
    for (int i = kDistinct; i < kHeldFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "photo-%03d.jpg", i);
        std::error_code ec;
        fs::create_hard_link(gHeldFolder / kHeldPhotos[i % kDistinct].name, gHeldFolder / name, ec);
        if (ec) {
            std::fprintf(stderr, "viewer_bench: %s could not be linked\n", name);
            return 1;
        }
    }

    int qtArgc = 1;
    char name[] = "viewer_bench";
    char* qtArgv[] = { name, nullptr };
    QApplication application(qtArgc, qtArgv);
    InstallProgramCommands(SpeechOutput::Buffer, false);
    {
        CQelApp app(benchhome::benchServices());
        if (app.InitInstance({}) && app.mainFrame() != nullptr) {
            const QRect screen = QGuiApplication::primaryScreen()->geometry();
            std::fprintf(stderr, "viewer_bench: screen %d x %d\n", screen.width(), screen.height());
            app.mainFrame()->resize(1280, 800);
            app.mainFrame()->show();
            DisplayMode doubleClick = *DisplayMode::Get(1);
            doubleClick.where = kWhereFullScreen;
            DisplayMode::Set(1, doubleClick);
            QCoreApplication::processEvents();
            gApp = &app;
            benchmark::RunSpecifiedBenchmarks();
            gApp = nullptr;
            closeViewers();
            app.mainFrame()->close();
        }
        (void)app.ExitInstance();
    }
    ShutdownProgramCommands();
    benchmark::Shutdown();
    return 0;
}
