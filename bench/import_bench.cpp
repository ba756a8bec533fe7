// Importing a large collection as the user waits for it in the window: the program's main window
// (offscreen), its "Import Files" command, the import dialog answered with "Link to original", the
// folder and one category ticked, then a click on that category. Timed from the click on "Import"
// until the "Adding files" window has closed and the listed category's page has every cell drawn.
//   - BM_ImportPhotosBesideVipsthumbnail: 1,000 photos of 8 to 12 megapixels (JPEG).
//   - BM_ImportSmallPicturesBesideVipsthumbnail: 100,000 small pictures (JPEG, 160 x 120).
// Each row's peer, in the same iteration and over the same files, is vipsthumbnail making a
// thumbnail of the volume's thumbnail size of every file, run as one process per core (xargs -P);
// the counter "ratio" is the import's time over the peer's (smaller is better). adding_ms is the
// part of the import spent in the "Adding files" window, list_ms the rest (the listed page).
//
// The pictures are made when the benchmark starts, in a temporary folder removed at exit: each
// from one of a few dozen drawn sources with noise of its own, so no two compress alike.
// QUARN_IMPORT_BENCH_PHOTOS and QUARN_IMPORT_BENCH_SMALL scale the counts down for quick runs.
// Runs on Qt's offscreen platform.
#include "app/program_commands.h"
#include "bench/program_home.h"
#include "catalogue/category_kind.h"
#include "catalogue/volume.h"
#include "shell/app/qel_app.h"
#include "shell/controls/adding_files_dlg.h"
#include "shell/controls/category_tree.h"
#include "shell/controls/import_files.h"
#include "shell/fileview/thumbnail_view.h"
#include "shell/frame/main_frame.h"
#include "shell/leftpane/left_cat.h"
#include "shell/thumbnails/thumbnail_list_ctrl.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace quarn;
using Clock = std::chrono::steady_clock;

constexpr int kSources = 36;
fs::path gHome;
fs::path gPictures;
CQelApp* gApp = nullptr;

int countFromEnvironment(const char* name, int full)
{
    const char* text = std::getenv(name);
    const int n = text != nullptr ? std::atoi(text) : 0;
    return n > 0 ? std::min(n, full) : full;
}

// ---- making the pictures ----

struct Shape {
    int width;
    int height;
};
// 8.0, 9.0, 10.0, 10.0 and 12.0 megapixels.
constexpr Shape kPhotoShapes[]
    = { { 3264, 2448 }, { 3456, 2592 }, { 3648, 2736 }, { 3872, 2592 }, { 4000, 3000 } };

uint32_t nextRandom(uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// One source drawn anew at any size (bands, rings and a gradient of its own), with noise of the
// picture's own seed on every pixel.
void drawRow(int source, uint32_t& noise, int y, int width, int height, std::vector<uint8_t>& row)
{
    const double fx = 3.0 + source % 7, fy = 2.0 + source % 5;
    const double cx = width * (0.2 + 0.6 * ((source * 37) % 100) / 100.0);
    const double cy = height * (0.2 + 0.6 * ((source * 61) % 100) / 100.0);
    const double ring = 40.0 + 13.0 * (source % 9);
    const double v = static_cast<double>(y) / height;
    for (int x = 0; x < width; ++x) {
        const double u = static_cast<double>(x) / width;
        const double d = std::hypot(x - cx, y - cy);
        const uint32_t r = nextRandom(noise);
        const int n0 = static_cast<int>(r & 15) - 8, n1 = static_cast<int>((r >> 4) & 15) - 8,
                  n2 = static_cast<int>((r >> 8) & 15) - 8;
        const int red = static_cast<int>(128 + 90 * std::sin(fx * 6.283 * u + source)) + n0;
        const int green = static_cast<int>(255 * v * (1 - u) + 60 * std::cos(d / ring)) + n1;
        const int blue = static_cast<int>(128 + 100 * std::sin(fy * 6.283 * v + u * source)) + n2;
        row[x * 3] = static_cast<uint8_t>(std::clamp(red, 0, 255));
        row[x * 3 + 1] = static_cast<uint8_t>(std::clamp(green, 0, 255));
        row[x * 3 + 2] = static_cast<uint8_t>(std::clamp(blue, 0, 255));
    }
}

bool writeJpeg(const fs::path& path, int source, uint32_t seed, int width, int height)
{
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr)
        return false;
    jpeg_compress_struct cinfo {};
    jpeg_error_mgr jerr {};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 85, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    uint32_t noise = seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y) {
        drawRow(source, noise, y, width, height, row);
        JSAMPROW rows[1] = { row.data() };
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(out) == 0;
}

// count pictures in folder, made on every core; false when one could not be written.
bool makePictures(const fs::path& folder, int count, bool photos)
{
    fs::create_directories(folder);
    std::atomic<int> next { 0 };
    std::atomic<bool> ok { true };
    std::vector<std::thread> threads;
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (int t = 0; t < cores; ++t)
        threads.emplace_back([&] {
            for (int i = next++; i < count && ok; i = next++) {
                const Shape shape = photos ? kPhotoShapes[i % std::size(kPhotoShapes)] : Shape { 160, 120 };
                char name[32];
                std::snprintf(name, sizeof name, "%s%06d.jpg", photos ? "photo" : "pic", i);
                if (!writeJpeg(
                        folder / name, i % kSources, static_cast<uint32_t>(i + 1), shape.width, shape.height))
                    ok = false;
            }
        });
    for (std::thread& t : threads)
        t.join();
    return ok;
}

// ---- the peer ----

// Every file, one process per core, each process given a quarter of its share of the files at a
// time (so the processes' start-up counts for little and they end together).
double vipsthumbnailOnce(const fs::path& folder, int side, int count)
{
    const fs::path out = gHome / "vips-out";
    std::error_code ec;
    fs::remove_all(out, ec);
    fs::create_directories(out);
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int batch = std::max(1, count / (cores * 4));
    const std::string command = "cd '" + folder.string() + "' && find . -name '*.jpg' -print0 | xargs -0 -P "
        + std::to_string(cores) + " -n " + std::to_string(batch) + " vipsthumbnail -s " + std::to_string(side)
        + " -o '" + out.string() + "/%s.jpg'";
    const auto start = Clock::now();
    const int rc = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    fs::remove_all(out, ec);
    return rc == 0 ? seconds : -1;
}

// ---- ours ----

template <typename Condition> bool pumpUntil(Condition condition, std::chrono::seconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

struct ImportTimes {
    double adding = -1; // from the click on "Import" until the "Adding files" window closed
    double total = -1; // until the category's page had every cell drawn
};

bool pageDrawn(ThumbnailListCtrl* list, int count)
{
    if (list->entryCount() != count)
        return false;
    const int due = std::clamp(count - list->firstIndex(), 0, list->pageSize());
    if (list->pageItemCount() != due)
        return false;
    for (int i = 0; i < list->pageItemCount(); ++i) {
        const ThumbnailListEntry* entry = list->GetEntry(i);
        if (entry == nullptr || entry->imageIndex == 0)
            return false;
    }
    return true;
}

ImportTimes importOnce(const fs::path& folder, const std::string& categoryName, int count)
{
    ImportTimes times;
    CMainFrame* frame = gApp->mainFrame();
    Volume* volume = gApp->volume().get();
    const int category = volume->addCategory(categoryName.c_str(), volume->idArrayAt(CategoryKind::kUser));
    frame->categoryPage()->RebuildTree(true);

    Clock::time_point clicked;
    Clock::time_point addingClosed;
    bool answered = false;
    bool addingSeen = false;
    QTimer watch;
    watch.setInterval(2);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* chooser = qobject_cast<AddFilesOpenDlg*>(modal); chooser != nullptr && !answered) {
            answered = true;
            chooser->methodCombo()->setCurrentIndex(chooser->methodCombo()->findText("Link to original"));
            chooser->automaticCheck()->click();
            if (QTreeWidgetItem* target = chooser->tree()->findCategory(category))
                CheckTreeWidget::setChecked(target, true);
            chooser->nameEdit()->setText(QString::fromStdString(folder.string()));
            clicked = Clock::now();
            chooser->importButton()->click();
        } else if (qobject_cast<AddingFilesDlg*>(modal) != nullptr) {
            addingSeen = true;
        }
    });
    watch.start();
    frame->OnImportFiles();
    addingClosed = Clock::now();
    watch.stop();
    if (!answered || !addingSeen)
        return times;
    times.adding = std::chrono::duration<double>(addingClosed - clicked).count();

    // The category, clicked, lists the pictures; every cell of its page drawn.
    QTreeWidgetItem* item = frame->categoryPage()->itemForCategory(category);
    if (item == nullptr)
        return times;
    CheckTreeWidget* tree = frame->categoryPage()->tree();
    tree->scrollToItem(item);
    const QRect text = tree->visualItemRect(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(text.right() - 4, text.center().y()));
    ThumbnailListCtrl* list = frame->fileView()->volumeList();
    if (!pumpUntil([&] { return pageDrawn(list, count); }, std::chrono::seconds(600)))
        return times;
    times.total = std::chrono::duration<double>(Clock::now() - clicked).count();
    return times;
}

void runImportRow(benchmark::State& state, const char* folderName, int count, bool photos)
{
    if (gApp == nullptr || gApp->mainFrame() == nullptr) {
        state.SkipWithError("the main window did not start");
        return;
    }
    int width = 0, height = 0;
    gApp->volume().get()->options().thumbnailSize(&width, &height);
    double ours = 0, theirs = 0, adding = 0;
    int run = 0;
    for (auto _ : state) {
        // Fresh files each iteration: a file catalogued already would be added again.
        const fs::path folder = gPictures / (std::string(folderName) + std::to_string(run));
        const bool made = makePictures(folder, count, photos);
        if (!made) {
            state.SkipWithError("the pictures could not be written");
            return;
        }
        const double peer = vipsthumbnailOnce(folder, std::max(width, height), count);
        if (peer < 0) {
            state.SkipWithError("vipsthumbnail failed (is libvips-tools installed?)");
            return;
        }
        const ImportTimes times = importOnce(folder, std::string(folderName) + std::to_string(run), count);
        if (times.total < 0) {
            state.SkipWithError("the import did not end with every cell drawn");
            return;
        }
        state.SetIterationTime(times.total);
        ours += times.total;
        adding += times.adding;
        theirs += peer;
        ++run;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    state.counters["import_ms"] = ours * 1000 / n;
    state.counters["adding_ms"] = adding * 1000 / n;
    state.counters["list_ms"] = (ours - adding) * 1000 / n;
    state.counters["vipsthumbnail_ms"] = theirs * 1000 / n;
    state.counters["files"] = count;
}

void BM_ImportPhotosBesideVipsthumbnail(benchmark::State& state)
{
    runImportRow(state, "photos", countFromEnvironment("QUARN_IMPORT_BENCH_PHOTOS", 1000), true);
}
BENCHMARK(BM_ImportPhotosBesideVipsthumbnail)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ImportSmallPicturesBesideVipsthumbnail(benchmark::State& state)
{
    runImportRow(state, "small", countFromEnvironment("QUARN_IMPORT_BENCH_SMALL", 100000), false);
}
BENCHMARK(BM_ImportSmallPicturesBesideVipsthumbnail)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    gHome = benchhome::makeProgramHome("import-bench", { "Pictures" });
    if (gHome.empty())
        return 1;
    gPictures = gHome / "Pictures";
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(gHome, ec);
    });

    int qtArgc = 1;
    char name[] = "import_bench";
    char* qtArgv[] = { name, nullptr };
    QApplication application(qtArgc, qtArgv);
    InstallProgramCommands(SpeechOutput::Buffer, false);
    {
        CQelApp app(benchhome::benchServices());
        if (app.InitInstance({}) && app.mainFrame() != nullptr) {
            app.mainFrame()->resize(1000, 700);
            app.mainFrame()->show();
            QCoreApplication::processEvents();
            gApp = &app;
            benchmark::RunSpecifiedBenchmarks();
            gApp = nullptr;
            app.mainFrame()->close();
        }
        (void)app.ExitInstance();
    }
    ShutdownProgramCommands();
    benchmark::Shutdown();
    return 0;
}
