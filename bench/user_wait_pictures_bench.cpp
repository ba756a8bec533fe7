// The waits a user meets with large photos, timed from the user's side (see bench/user_wait.h):
// the built program on an X server of its own with a 1920 x 1080 screen, driven through that
// server, its folders in the Files tab.
//
// UserWaitHeldCtrlPageDown: a folder of 9,600 photos of 8 to 24 megapixels (hard links to 48
//   drawn ones: baseline and progressive JPEG, some PNG), its first photo clicked so the preview
//   pane shows it, then Ctrl+PageDown held: 30 keys, one every 33 ms. wait_ms is the longer of
//   the longest time without a repaint of the list (gap_ms, from the first key until the page of
//   the last key is shown) and how long after the last key its page came (lag_ms: the keys taken
//   as pressed). Goal: 100 ms.
// UserWaitViewerJpeg/24, /48, /150: a double click on a JPEG of 24, 48 or 150 megapixels in the
//   file list until the full-screen viewer shows it fitted and the screen is at rest. Peer: djpeg's
//   full decode of the same file, in the same iteration. ratio = ours / djpeg. Goal: 1.0.
// UserWaitViewerPng40: the same for a PNG of 40 megapixels. Peer: vipsthumbnail -s 1920x1080.
//   Goal: 1.0.
// UserWaitSlideShow: Tools, Slideshow, Sequential over a folder of 13 photos of 12 megapixels at
//   the show's delay of 1 s: drift_ms is how far the 13th photo came after its time (12 s after
//   the first); max_drift_ms the most any photo was late or early. Goal: 20 ms.
//
// The photos are made at start in the user's home; the folder, program and X server go at exit.
// Each row reports the median of its iterations and the least (_min); its label the load.
#include "bench/user_wait.h"

#include "app/tests/user/picture_user_steps.h"

#include "resources/resource_ids.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quarn;
using namespace quarn::user;
using namespace quarn::userwait;

constexpr QSize kScreen(1920, 1080);
constexpr int kHeldDistinct = 48;
constexpr int kHeldFiles = 9600;
constexpr int kShowPhotos = 13;
constexpr auto kQuiet = 1500ms;

std::unique_ptr<UserSession> gUser;

fs::path heldFolder()
{
    return gUser->home() / "Held";
}
fs::path largeFolder()
{
    return gUser->home() / "Large";
}
fs::path showFolder()
{
    return gUser->home() / "Show";
}

struct LargePhoto {
    const char* name;
    int width;
    int height;
    PhotoSpec::Kind kind;
};
constexpr LargePhoto kLarge[] = {
    { "a-24mp.jpg", 6000, 4000, PhotoSpec::Kind::Baseline },
    { "b-48mp.jpg", 8000, 6000, PhotoSpec::Kind::Baseline },
    { "c-150mp.jpg", 15000, 10000, PhotoSpec::Kind::Baseline },
    { "d-40mp.png", 7744, 5184, PhotoSpec::Kind::Png },
};

// ---- the photos ----

bool makeAllPhotos()
{
    std::vector<PhotoSpec> specs;
    // The held folder's photos: 8 to 24 megapixels, every fourth progressive, every sixth a PNG.
    constexpr QSize kHeldSizes[]
        = { { 3264, 2448 }, { 4000, 3000 }, { 3000, 4000 }, { 4608, 3456 }, { 5472, 3648 }, { 6000, 4000 } };
    for (int i = 0; i < kHeldDistinct; ++i) {
        PhotoSpec spec;
        const QSize size = kHeldSizes[i % std::size(kHeldSizes)];
        spec.width = size.width();
        spec.height = size.height();
        spec.source = i;
        spec.seed = static_cast<uint32_t>(101 + i);
        spec.kind = i % 6 == 5 ? PhotoSpec::Kind::Png
            : i % 4 == 3       ? PhotoSpec::Kind::Progressive
                               : PhotoSpec::Kind::Baseline;
        spec.fullChroma = i % 5 == 2;
        spec.quality = 82 + i % 14;
        spec.path = gUser->home() / "sources"
            / (spec.kind == PhotoSpec::Kind::Png ? "held" + std::to_string(i) + ".png"
                                                 : "held" + std::to_string(i) + ".jpg");
        specs.push_back(spec);
    }
    for (int i = 0; i < static_cast<int>(std::size(kLarge)); ++i) {
        PhotoSpec spec;
        spec.path = largeFolder() / kLarge[i].name;
        spec.width = kLarge[i].width;
        spec.height = kLarge[i].height;
        spec.source = 2 + i;
        spec.seed = static_cast<uint32_t>(7 + i);
        spec.kind = kLarge[i].kind;
        spec.quality = 90;
        specs.push_back(spec);
    }
    for (int i = 0; i < kShowPhotos; ++i) {
        PhotoSpec spec;
        char name[32];
        std::snprintf(name, sizeof name, "show%02d.jpg", i);
        spec.path = showFolder() / name;
        spec.width = 4000;
        spec.height = 3000;
        spec.source = i;
        spec.seed = static_cast<uint32_t>(301 + i);
        spec.kind = i % 3 == 1 ? PhotoSpec::Kind::Progressive : PhotoSpec::Kind::Baseline;
        specs.push_back(spec);
    }
    if (!makePhotos(specs))
        return false;
    fs::create_directories(heldFolder());
    for (int i = 0; i < kHeldFiles; ++i) {
        const PhotoSpec& source = specs[static_cast<size_t>(i % kHeldDistinct)];
        char name[32];
        std::snprintf(name, sizeof name, "photo%05d%s", i, source.path.extension().c_str());
        std::error_code ec;
        fs::create_hard_link(source.path, heldFolder() / name, ec);
        if (ec)
            return false;
    }
    return true;
}

// ---- the program ----

// The folder's files in the Files tab's list, at rest.
bool showFolder(XScreen& x, const QString& name)
{
    const std::optional<Element> files = gUser->waitFor(
        [](const Element& e) { return e.kind == QLatin1String("tab") && e.text.trimmed() == "Files"; },
        "the Files tab");
    if (!files)
        return false;
    gUser->click(*files);
    const std::optional<Element> folder
        = gUser->waitFor([&](const Element& e) { return e.kind == QLatin1String("item") && e.text == name; },
            "the folder " + name.toStdString());
    if (!folder)
        return false;
    const std::vector<QRect> areas = screenBands(kScreen, 30);
    const uint64_t before = x.look(areas);
    const Clock::time_point input = x.click(folder->centre());
    return watchUntilRest(x, areas, input, before, 2s, 300s).rested;
}

bool ensureRunning(XScreen&)
{
    return gUser->running() || gUser->start();
}

// The cells of the file list on the screen, by the name they caption.
std::optional<Element> cellNamed(const QString& name)
{
    return gUser->waitFor(
        [&](const Element& e) { return e.kind == QLatin1String("item") && e.accessible == name; },
        "the cell of " + name.toStdString());
}

void setLoad(benchmark::State& state)
{
    state.SetLabel(loadNote());
}

// ---- rows ----

void BM_UserWaitHeldCtrlPageDown(benchmark::State& state)
{
    XScreen x(gUser->display());
    if (!x.ok() || !ensureRunning(x) || !showFolder(x, QStringLiteral("Held"))) {
        state.SkipWithError("the folder was not listed");
        return;
    }
    // The first photo clicked: the preview pane shows it.
    const std::optional<Element> first = cellNamed(QStringLiteral("photo00000.jpg"));
    if (!first) {
        state.SkipWithError("no first photo");
        return;
    }
    {
        const std::vector<QRect> areas = screenBands(kScreen, 30);
        const uint64_t before = x.look(areas);
        const Clock::time_point input = x.click(first->centre());
        watchUntilRest(x, areas, input, before, kQuiet, 120s);
    }
    const Screen s = gUser->look();
    const Element* list = s.find(
        [&](const Element& e) { return e.kind == QLatin1String("widget") && e.id == first->parent; });
    const Element* label = s.find([](const Element& e) {
        return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QLabel"))
            && e.text.startsWith(QLatin1String("Page "));
    });
    if (list == nullptr || label == nullptr) {
        state.SkipWithError("no list or page label on the screen");
        return;
    }
    const std::vector<QRect> listArea = { list->visible.adjusted(2, 2, -2, -2) };
    const std::vector<QRect> labelArea = { label->rect };
    std::vector<double> waits, gaps, lags;
    for (auto _ : state) {
        const HeldKeys held
            = holdCtrlPageDown(*gUser, x, listArea, labelArea, kHeldKeys, kRepeatEvery, kQuiet);
        if (!held.ok) {
            gUser->keepScreen("held-keys-lost");
            state.SkipWithError(held.problem.c_str());
            return;
        }
        state.SetIterationTime(held.wait());
        waits.push_back(held.wait() * 1000);
        gaps.push_back(held.gap * 1000);
        lags.push_back(held.lag * 1000);
    }
    report(state, "wait_ms", waits);
    report(state, "gap_ms", gaps);
    report(state, "lag_ms", lags);
    setLoad(state);
}
BENCHMARK(BM_UserWaitHeldCtrlPageDown)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// A double click on the photo's cell until the full-screen viewer is at rest; Escape closes it.
double openInViewer(XScreen& x, const Element& cell)
{
    const std::vector<QRect> areas = screenBands(kScreen, 12);
    const uint64_t before = x.look(areas);
    const Clock::time_point input = x.doubleClick(cell.centre());
    const Changes changes = watchUntilRest(x, areas, input, before, kQuiet, 120s);
    const double wait = changes.rested ? changes.last() : -1;
    // Closed again, and the list at rest.
    const uint64_t shown = x.look(areas);
    const Clock::time_point escape = x.key(kKeyEscape);
    watchUntilRest(x, areas, escape, shown, kQuiet, 60s);
    return wait;
}

void viewerRow(benchmark::State& state, int photo, const std::function<double(const fs::path&)>& peer)
{
    XScreen x(gUser->display());
    if (!x.ok() || !ensureRunning(x) || !showFolder(x, QStringLiteral("Large"))) {
        state.SkipWithError("the folder was not listed");
        return;
    }
    const fs::path file = largeFolder() / kLarge[photo].name;
    const std::optional<Element> cell = cellNamed(QString::fromLatin1(kLarge[photo].name));
    if (!cell) {
        state.SkipWithError("no cell of the photo");
        return;
    }
    // Once untimed: the viewer's window and code are made and paged in once per process.
    if (openInViewer(x, *cell) < 0 || peer(file) < 0) {
        state.SkipWithError("the photo was not shown, or the peer failed");
        return;
    }
    std::vector<double> ratios, ours, theirs;
    for (auto _ : state) {
        const double wait = openInViewer(x, *cell);
        const double other = peer(file);
        if (wait < 0 || other <= 0) {
            gUser->keepScreen("viewer-not-at-rest");
            state.SkipWithError("the photo was not shown at rest, or the peer failed");
            return;
        }
        state.SetIterationTime(wait);
        ours.push_back(wait * 1000);
        theirs.push_back(other * 1000);
        ratios.push_back(wait / other);
    }
    report(state, "ratio", ratios);
    report(state, "wait_ms", ours);
    report(state, "peer_ms", theirs);
    state.SetLabel(
        std::to_string(kLarge[photo].width) + "x" + std::to_string(kLarge[photo].height) + ", " + loadNote());
}

double djpeg(const fs::path& file)
{
    return timeProgram({ "djpeg", "-outfile", "/dev/null", file.string() });
}

double vipsthumbnail(const fs::path& file)
{
    const fs::path out = gUser->home() / "vips-out.jpg";
    const double seconds
        = timeProgram({ "vipsthumbnail", file.string(), "-s", "1920x1080", "-o", out.string() });
    std::error_code ec;
    fs::remove(out, ec);
    return seconds;
}

void BM_UserWaitViewerJpeg(benchmark::State& state)
{
    const int photo = state.range(0) == 24 ? 0 : state.range(0) == 48 ? 1 : 2;
    viewerRow(state, photo, djpeg);
}
BENCHMARK(BM_UserWaitViewerJpeg)
    ->Arg(24)
    ->Arg(48)
    ->Arg(150)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_UserWaitViewerPng40(benchmark::State& state)
{
    viewerRow(state, 3, vipsthumbnail);
}
BENCHMARK(BM_UserWaitViewerPng40)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_UserWaitSlideShow(benchmark::State& state)
{
    XScreen x(gUser->display());
    if (!x.ok() || !ensureRunning(x) || !showFolder(x, QStringLiteral("Show"))) {
        state.SkipWithError("the folder was not listed");
        return;
    }
    std::vector<double> drifts, worst;
    for (auto _ : state) {
        if (!gUser->chooseMenu({ QStringLiteral("Tools"), QStringLiteral("Slideshow"),
                QStringLiteral("#") + QString::number(res::kSequentialPlay) })) {
            state.SkipWithError("the show did not start");
            return;
        }
        // The moments a new photo came: a change after a quiet time of 300 ms.
        const std::vector<QRect> areas = screenBands(kScreen, 12);
        const Clock::time_point start = Clock::now();
        std::vector<Clock::time_point> photos;
        uint64_t last = x.look(areas);
        Clock::time_point lastChange = start;
        while (static_cast<int>(photos.size()) < kShowPhotos && Clock::now() - start < 60s) {
            const uint64_t now = x.look(areas);
            const Clock::time_point at = Clock::now();
            if (now != last) {
                if (photos.empty() || at - lastChange > 300ms)
                    photos.push_back(at);
                lastChange = at;
                last = now;
            }
            std::this_thread::sleep_for(1ms);
        }
        x.key(kKeyEscape);
        gUser->settle();
        if (static_cast<int>(photos.size()) < kShowPhotos) {
            gUser->keepScreen("show-stalled");
            state.SkipWithError("the show did not show every photo");
            return;
        }
        double most = 0;
        for (int k = 1; k < kShowPhotos; ++k)
            most = std::max(most, std::abs(secondsBetween(photos[0], photos[static_cast<size_t>(k)]) - k));
        const double drift = secondsBetween(photos[0], photos.back()) - (kShowPhotos - 1);
        state.SetIterationTime(secondsBetween(photos[0], photos.back()));
        drifts.push_back(drift * 1000);
        worst.push_back(most * 1000);
    }
    report(state, "drift_ms", drifts);
    report(state, "max_drift_ms", worst);
    setLoad(state);
}
BENCHMARK(BM_UserWaitSlideShow)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    gUser = std::make_unique<UserSession>(kScreen);
    gUser->markSetUp();
    const Clock::time_point made = Clock::now();
    if (!makeAllPhotos()) {
        std::fprintf(stderr, "user_wait_pictures_bench: the photos could not be made\n");
        return 1;
    }
    std::fprintf(
        stderr, "user_wait_pictures_bench: photos made in %.0f s\n", secondsBetween(made, Clock::now()));
    benchmark::RunSpecifiedBenchmarks();
    gUser.reset();
    benchmark::Shutdown();
    return 0;
}
