// The waits a user meets with large photos, timed from the user's side (see bench/user_wait.h):
// the built program on an X server of its own with a 1920 x 1080 screen, driven through that
// server. The photos are the user's own: a thousand distinct ones of 8 to 24 megapixels, and the
// large ones below, imported into the volume through File, Import Files ("Link to original",
// automatic categories) and listed by ticking their folder's category on the Volume tab, as a
// user lists them; the ticks stay from one session to the next.
//
// UserWaitHeldCtrlPageDown: a category of 3,200 photos (the thousand distinct ones, each under
//   three or four names), its first photo clicked so the preview pane shows it, then Ctrl+PageDown
//   held: 30 keys, one every 33 ms. gap_ms is the longest time the cells went without a repaint
//   from the first key until the page of the last key was shown (goal 100 ms), lag_ms how long
//   after the last key its page label came, complete_ms how long after the last key that page's
//   cells were all drawn (goal 1 s); wait_ms the longer of gap and lag. Before each iteration
//   Ctrl+Home goes back to the first page.
// UserWaitViewerJpeg/24, /48, /150: with a neighbour's cell clicked before (the preview shows
//   the neighbour), a double click on a JPEG of 24, 48 or 150 megapixels, from its first click
//   until the full-screen viewer shows it fitted and the screen is at rest. Peer: djpeg's full
//   decode of the same file, in the same iteration. ratio = ours / djpeg. Goal: 1.0.
// UserWaitViewerFirstOpen/24, /48: the same, the first double click after the program started
//   (again in every iteration, with the ticks of the session before). Goal: 1.0.
// UserWaitViewerPng40: the same for a PNG of 40 megapixels. Peer: vipsthumbnail -s 1920x1080.
//   Goal: 1.0.
// (The slide show's beat is timed by bench/user_wait_show_bench.cpp.)
//
// The photos are made in the user's home (linked from the photo cache, see makePhotos) and
// imported at the first row that lists them; the folder, program and X server go at exit. With
// QUARN_USER_WAIT_KEEP naming a folder, the photos are made there and the volume their import
// made is kept there for the next run, which starts with it instead of importing again. Each row reports the
// median of its iterations and the least (_min); its label the load.

#include "bench/user_wait.h"

#include "app/tests/user/import_user_steps.h"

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
constexpr int kDistinct = 1000;
constexpr int kHeldFiles = 3200;
constexpr auto kQuiet = 1500ms;
// Importing 3,200 photos on a machine busy with other work.
constexpr auto kImportLimit = 1800s;

std::unique_ptr<UserSession> gUser;
// Where the photos' folders are: the user's home, or with QUARN_USER_WAIT_KEEP the folder it
// names, where they and the volume their import made stay for the next run.
fs::path gPhotos;
fs::path gKept;
// The folders were imported into the volume (once, at the first row that lists them).
bool gImported = false;

fs::path heldFolder()
{
    return gPhotos / "Photos";
}
fs::path largeFolder()
{
    return gPhotos / "Large";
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
constexpr int kLargeCount = static_cast<int>(std::size(kLarge));

// ---- the photos ----

bool makeAllPhotos()
{
    std::vector<PhotoSpec> specs;
    // The held category's photos: the thousand distinct ones under the names of the files that
    // show them (a photo copied to another name is another file to the user).
    for (int i = 0; i < kHeldFiles; ++i) {
        char stem[32];
        std::snprintf(stem, sizeof stem, "IMG_%05d", i);
        PhotoSpec spec = userPhoto(i % kDistinct, heldFolder(), stem);
        specs.push_back(spec);
    }
    for (int i = 0; i < kLargeCount; ++i) {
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
    return makePhotos(specs);
}

// ---- the program ----

void setLoad(benchmark::State& state)
{
    state.SetLabel(loadNote());
}

bool ensureRunning()
{
    return gUser->running() || gUser->start();
}

// Waits until the screen has been at rest for kQuiet after an input at `input`.
bool restAfter(XScreen& x, Clock::time_point input, uint64_t before, std::chrono::seconds limit = 300s)
{
    return watchUntilRest(x, screenBands(kScreen, 30), input, before, kQuiet, limit).rested;
}

// The item at the end of a path of tree items (by their texts), the ones before it opened one
// by one as a user opens them. Each level's item is the first of its name below the one before,
// further in.
std::optional<Element> openTreePath(const QStringList& levels)
{
    std::optional<Element> above;
    auto levelItem = [&](const QString& name) {
        return [&above, name](const Element& e) {
            return e.kind == QLatin1String("item") && e.text == name
                && (!above
                    || (e.parent == above->parent && e.rect.y() > above->rect.y()
                        && e.rect.x() > above->rect.x()));
        };
    };
    for (int i = 0; i < levels.size(); ++i) {
        const std::optional<Element> level
            = gUser->waitFor(levelItem(levels[i]), "the tree item " + levels[i].toStdString());
        if (!level)
            return std::nullopt;
        above = level;
        if (i + 1 == levels.size())
            return level;
        // Opened already when the next level shows.
        if (gUser->look().find(levelItem(levels[i + 1])) != nullptr)
            continue;
        gUser->click(level->arrow.isEmpty() ? level->centre() : level->arrow.center());
    }
    return std::nullopt;
}

// The names of a path's folders from the root on.
QStringList pathLevels(const fs::path& path)
{
    QStringList levels;
    for (const fs::path& part : path.relative_path())
        levels << QString::fromStdString(part.string());
    return levels;
}

std::optional<Element> showTab(const QString& name)
{
    const std::optional<Element> tab = gUser->waitFor(
        [&](const Element& e) { return e.kind == QLatin1String("tab") && e.text.trimmed() == name; },
        "the " + name.toStdString() + " tab");
    if (tab && !tab->current)
        gUser->click(*tab);
    return tab;
}

// The Volume tab shown, and under Directories the category of the folder.
std::optional<Element> folderCategory(const fs::path& folder)
{
    if (!showTab(QStringLiteral("Volume")))
        return std::nullopt;
    return openTreePath(QStringList { QStringLiteral("Directories") } + pathLevels(folder));
}

// The files of a folder in the user's home, in the Files tab's list at rest: its item below
// Home in the folder tree clicked.
bool showDiskFolder(XScreen& x, const QString& name)
{
    if (!showTab(QStringLiteral("Files")))
        return false;
    const std::optional<Element> item = openTreePath({ QStringLiteral("Home"), name });
    if (!item)
        return false;
    const uint64_t before = x.look(screenBands(kScreen, 30));
    const Clock::time_point input = x.click(item->centre());
    return restAfter(x, input, before);
}

// Ticks or unticks the folder's category (its box clicked when it is not as wanted) and waits
// until the list is at rest.
bool tickFolder(XScreen& x, const fs::path& folder, bool on)
{
    const std::optional<Element> category = folderCategory(folder);
    if (!category)
        return false;
    if ((category->checked == 2) == on)
        return true;
    const uint64_t before = x.look(screenBands(kScreen, 30));
    const Clock::time_point input = x.click(category->box.center());
    return restAfter(x, input, before);
}

// The volume lists only the folder's photos.
bool listOnly(XScreen& x, const fs::path& folder)
{
    const fs::path other = folder == heldFolder() ? largeFolder() : heldFolder();
    return tickFolder(x, other, false) && tickFolder(x, folder, true);
}

// The folders imported into the volume through the import dialog, once (a volume kept from a
// run before is the one its import made).
bool importOnce()
{
    if (!ensureRunning())
        return false;
    if (gImported)
        return true;
    gUser->settle();
    const Clock::time_point start = Clock::now();
    for (const fs::path& folder : { heldFolder(), largeFolder() })
        if (!importFolder(*gUser, folder, QStringLiteral("Link to original"), true, kImportLimit)) {
            gUser->keepScreen("import-failed");
            return false;
        }
    std::fprintf(stderr, "user_wait_pictures_bench: %d photos imported in %.0f s\n", kHeldFiles + kLargeCount,
        secondsBetween(start, Clock::now()));
    gImported = true;
    if (!gKept.empty()) {
        // Written whole by the program at its exit; kept from there.
        std::error_code ec;
        if (!exitProgram(*gUser)
            || !fs::copy_file(gUser->defaultVolume(), gKept, fs::copy_options::overwrite_existing, ec)
            || !gUser->start())
            return false;
    }
    return true;
}

// The cells of the file list on the screen, by the file name they caption (a catalogued file's
// cell captions its name without the extension).
std::optional<Element> cellNamed(const QString& name)
{
    const QString stem = name.left(name.lastIndexOf(QLatin1Char('.')));
    return gUser->waitFor(
        [&](const Element& e) {
            return e.kind == QLatin1String("item") && (e.accessible == name || e.accessible == stem);
        },
        "the cell of " + name.toStdString());
}

// The first cell of the file list (the top left one).
std::optional<Element> firstCell()
{
    std::optional<Element> first;
    gUser->waitUntil(
        [&](const Screen& s) {
            for (const Element* e : s.all([](const Element& e) {
                     return e.kind == QLatin1String("item") && e.accessible.startsWith(QLatin1String("IMG_"));
                 }))
                if (!first || e->rect.y() < first->rect.y()
                    || (e->rect.y() == first->rect.y() && e->rect.x() < first->rect.x()))
                    first = *e;
            return first.has_value();
        },
        "the first cell");
    return first;
}

// A click on the cell, and the screen at rest after it (the preview shows its photo).
bool clickCell(XScreen& x, const Element& cell)
{
    const uint64_t before = x.look(screenBands(kScreen, 30));
    const Clock::time_point input = x.click(cell.centre());
    return restAfter(x, input, before, 120s);
}

// ---- rows ----

// Ctrl+PageDown held over the list now shown (see the file's comment), from its first page.
void heldRow(benchmark::State& state, XScreen& x)
{
    // The first photo clicked: the preview pane shows it.
    const std::optional<Element> first = firstCell();
    if (!first || !clickCell(x, *first)) {
        state.SkipWithError("no first photo");
        return;
    }
    const Screen s = gUser->look();
    const Element* list = s.find(
        [&](const Element& e) { return e.kind == QLatin1String("widget") && e.id == first->parent; });
    const Element* label = s.find([](const Element& e) {
        return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QLabel"))
            && e.text.startsWith(QLatin1String("Page ")) && e.visible.width() > 0;
    });
    if (list == nullptr || label == nullptr) {
        state.SkipWithError("no list or page label on the screen");
        return;
    }
    const std::vector<QRect> listArea = { list->visible.adjusted(2, 2, -2, -2) };
    const std::vector<QRect> labelArea = { label->rect };
    std::vector<double> waits, gaps, lags, completes;
    for (auto _ : state) {
        // From the first page, its cells drawn.
        if (shownPage(*gUser) != 1) {
            const uint64_t before = x.look(screenBands(kScreen, 30));
            const Clock::time_point input = x.key(kKeyHome, true);
            restAfter(x, input, before, 120s);
        }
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
        completes.push_back(held.complete * 1000);
    }
    report(state, "wait_ms", waits);
    report(state, "gap_ms", gaps);
    report(state, "lag_ms", lags);
    report(state, "complete_ms", completes);
    setLoad(state);
}

void BM_UserWaitHeldCtrlPageDown(benchmark::State& state)
{
    XScreen x(gUser->display());
    if (!x.ok() || !importOnce() || !listOnly(x, heldFolder())) {
        state.SkipWithError("the photos were not listed");
        return;
    }
    heldRow(state, x);
}
BENCHMARK(BM_UserWaitHeldCtrlPageDown)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same photos' folder in the Files tab: its cells' thumbnails are made from the photos as
// their pages come.
void BM_UserWaitHeldCtrlPageDownFolder(benchmark::State& state)
{
    XScreen x(gUser->display());
    if (!x.ok() || !ensureRunning() || !showDiskFolder(x, QStringLiteral("Photos"))) {
        state.SkipWithError("the folder was not listed");
        return;
    }
    heldRow(state, x);
}
BENCHMARK(BM_UserWaitHeldCtrlPageDownFolder)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// With the neighbour's cell clicked before (and the screen at rest), a double click on the
// photo's cell until the full-screen viewer is at rest, timed from the first click; Escape
// closes it again.
double openInViewer(XScreen& x, const Element& cell, const Element& neighbour)
{
    if (!clickCell(x, neighbour))
        return -1;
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

// The large photo's cell and its neighbour's (the next cell, or the one before for the last).
bool largeCells(int photo, std::optional<Element>& cell, std::optional<Element>& neighbour)
{
    const int other = photo + 1 < kLargeCount ? photo + 1 : photo - 1;
    cell = cellNamed(QString::fromLatin1(kLarge[photo].name));
    neighbour = cellNamed(QString::fromLatin1(kLarge[other].name));
    return cell && neighbour;
}

// One timed open beside its peer; false (the row skipped) when either failed.
bool timedOpen(benchmark::State& state, XScreen& x, int photo,
    const std::function<double(const fs::path&)>& peer, std::vector<double>& ratios,
    std::vector<double>& ours, std::vector<double>& theirs)
{
    std::optional<Element> cell, neighbour;
    if (!largeCells(photo, cell, neighbour)) {
        state.SkipWithError("no cell of the photo or its neighbour");
        return false;
    }
    const double wait = openInViewer(x, *cell, *neighbour);
    const double other = peer(largeFolder() / kLarge[photo].name);
    if (wait < 0 || other <= 0) {
        gUser->keepScreen("viewer-not-at-rest");
        state.SkipWithError("the photo was not shown at rest, or the peer failed");
        return false;
    }
    state.SetIterationTime(wait);
    ours.push_back(wait * 1000);
    theirs.push_back(other * 1000);
    ratios.push_back(wait / other);
    return true;
}

void reportOpens(benchmark::State& state, int photo, const std::vector<double>& ratios,
    const std::vector<double>& ours, const std::vector<double>& theirs)
{
    report(state, "ratio", ratios);
    report(state, "wait_ms", ours);
    report(state, "peer_ms", theirs);
    state.SetLabel(
        std::to_string(kLarge[photo].width) + "x" + std::to_string(kLarge[photo].height) + ", " + loadNote());
}

void viewerRow(benchmark::State& state, int photo, const std::function<double(const fs::path&)>& peer)
{
    XScreen x(gUser->display());
    if (!x.ok() || !importOnce() || !listOnly(x, largeFolder())) {
        state.SkipWithError("the photos were not listed");
        return;
    }
    // Once untimed: the viewer's window and code are made and paged in once per process (the
    // first open after a start has rows of its own).
    std::optional<Element> cell, neighbour;
    if (!largeCells(photo, cell, neighbour) || openInViewer(x, *cell, *neighbour) < 0) {
        state.SkipWithError("the photo was not shown");
        return;
    }
    std::vector<double> ratios, ours, theirs;
    for (auto _ : state)
        if (!timedOpen(state, x, photo, peer, ratios, ours, theirs))
            return;
    reportOpens(state, photo, ratios, ours, theirs);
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

int largeOfMegapixels(int64_t megapixels)
{
    return megapixels == 24 ? 0 : megapixels == 48 ? 1 : 2;
}

void BM_UserWaitViewerJpeg(benchmark::State& state)
{
    viewerRow(state, largeOfMegapixels(state.range(0)), djpeg);
}
BENCHMARK(BM_UserWaitViewerJpeg)
    ->Arg(24)
    ->Arg(48)
    ->Arg(150)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The first open after a start: each iteration ends the program and starts it again; the volume
// comes up with the large photos' category ticked as the session before left it.
void BM_UserWaitViewerFirstOpen(benchmark::State& state)
{
    const int photo = largeOfMegapixels(state.range(0));
    XScreen x(gUser->display());
    if (!x.ok() || !importOnce() || !listOnly(x, largeFolder())) {
        state.SkipWithError("the photos were not listed");
        return;
    }
    std::vector<double> ratios, ours, theirs;
    for (auto _ : state) {
        if (!exitProgram(*gUser) || !gUser->start()) {
            state.SkipWithError("the program did not start again");
            return;
        }
        // The Volume tab, its list at rest, as a user finds it before clicking.
        if (!showTab(QStringLiteral("Volume")) || !cellNamed(QString::fromLatin1(kLarge[photo].name))) {
            state.SkipWithError("the photos were not listed after the start");
            return;
        }
        gUser->settle();
        if (!timedOpen(state, x, photo, djpeg, ratios, ours, theirs))
            return;
    }
    reportOpens(state, photo, ratios, ours, theirs);
}
BENCHMARK(BM_UserWaitViewerFirstOpen)
    ->Arg(24)
    ->Arg(48)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_UserWaitViewerPng40(benchmark::State& state)
{
    viewerRow(state, 3, vipsthumbnail);
}
BENCHMARK(BM_UserWaitViewerPng40)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    gUser = std::make_unique<UserSession>(kScreen);
    gUser->markSetUp();
    gPhotos = gUser->home();
    if (const char* keep = std::getenv("QUARN_USER_WAIT_KEEP"); keep != nullptr && *keep != '\0') {
        gPhotos = fs::path(keep) / "pictures";
        gKept = gPhotos / "imported.vol";
        fs::create_directories(gPhotos);
        for (const fs::path& folder : { fs::path(keep), gPhotos })
            fs::permissions(folder, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        std::error_code ec;
        fs::create_directories(gUser->defaultVolume().parent_path());
        gImported = fs::exists(gKept, ec) && fs::copy_file(gKept, gUser->defaultVolume(), ec);
        // The held photos' folder shows in the user's home as well (the Files tab's row).
        fs::create_directory_symlink(heldFolder(), gUser->home() / "Photos", ec);
    }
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
