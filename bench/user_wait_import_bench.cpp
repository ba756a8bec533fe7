// Importing photos as a user waits for it, timed from the user's side (see bench/user_wait.h): the
// built program on an X server of its own, File, Import Files, the dialog's method chosen and the
// folder's path typed, then a click on "Import".
//
// UserWaitImportKeepOriginal200: 200 photos of 8 to 24 megapixels with "Keep original" (their
//   bytes copied into the volume), from the click until the import's windows have gone and the
//   screen is at rest. Each iteration starts the program afresh with a new volume. Peer, in the
//   same iteration: `cp -r` of the folder, then vipsthumbnail at the volume's thumbnail size over
//   its files on every core (one process per core). ratio = ours / the peer's. Goal: 1.0.
// UserWaitImportLink1000: 1,000 photos of 8 to 24 megapixels linked ("Link to original") into a
//   new volume, timed as above. Peer, in the same iteration: vipsthumbnail over the files on every
//   core. Goal: 1.0 in every iteration (ratio_max).
// UserWaitMemoryAfterImport1000: 1,000 photos linked into a new volume; the program's resident
//   memory 30 s after the screen came to rest, less that of a fresh start with the volume the
//   import made (also 30 s after its start): kept_mb. Goal: 100 MB.
//
// The photos are the user's own: a thousand distinct ones (mostly baseline JPEG, some progressive
// and a few PNG, drawn from varied sources with noise of their own; see userPhoto), made at start
// (linked from the photo cache, see makePhotos) in the user's home; each import takes a folder of
// hard links to them under new names. Each row reports the median of its iterations and the least
// (_min); its label the machine's load.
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

constexpr int kDistinct = 1000;
constexpr int kKeptPhotos = 200;
constexpr int kThumbnailSide = 64;
constexpr auto kQuiet = 2s;

std::unique_ptr<UserSession> gUser;
std::vector<fs::path> gSources;
int gFolders = 0;

bool makeSources()
{
    std::vector<PhotoSpec> specs;
    for (int i = 0; i < kDistinct; ++i) {
        specs.push_back(userPhoto(i, gUser->home() / "sources", "photo" + std::to_string(i)));
        gSources.push_back(specs.back().path);
    }
    return makePhotos(specs);
}

// A new folder of `count` photos (hard links to the sources under names of their own).
fs::path newFolder(int count)
{
    const fs::path folder = gUser->home() / ("Import" + std::to_string(++gFolders));
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) {
        const fs::path& source = gSources[static_cast<size_t>(i % kDistinct)];
        char name[48];
        std::snprintf(name, sizeof name, "img%02d_%05d%s", gFolders, i, source.extension().c_str());
        std::error_code ec;
        fs::create_hard_link(source, folder / name, ec);
        if (ec)
            return {};
    }
    return folder;
}

// The program started afresh with a new, empty volume.
bool startWithNewVolume()
{
    if (gUser->running() && !exitProgram(*gUser))
        return false;
    std::error_code ec;
    fs::remove(gUser->defaultVolume(), ec);
    return gUser->start();
}

// File, Import Files, the method and the folder, then the click on "Import" (through XTest) and
// the wait until the import's windows have gone and the screen is at rest; the wait in seconds
// (negative when the import did not end well).
double importTimed(XScreen& x, const fs::path& folder, const QString& method)
{
    if (!openImportDialog(*gUser) || !chooseMethod(*gUser, method)
        || !typeIntoNameBox(*gUser, QString::fromStdString(folder.string())))
        return -1;
    std::optional<Element> button;
    gUser->waitUntil(
        [&](const Screen& s) {
            const Element* dialog = s.window(kImportDialogTitle);
            const Element* b = dialog != nullptr ? s.button(QStringLiteral("Import"), dialog) : nullptr;
            if (b != nullptr && b->enabled)
                button = *b;
            return button.has_value();
        },
        "the Import button");
    if (!button)
        return -1;
    const std::vector<QRect> areas = screenBands(gUser->screenSize(), 16);
    const uint64_t before = x.look(areas);
    const Clock::time_point input = x.click(button->centre());
    const Changes changes = watchUntilRest(x, areas, input, before, kQuiet, 600s, [] {
        const Screen s = gUser->look();
        return s.window(kImportDialogTitle) == nullptr && s.window(kAddingTitle) == nullptr;
    });
    return changes.rested ? changes.last() : -1;
}

// vipsthumbnail at the volume's thumbnail size over the folder's files on every core, a few
// files per process; with `copy`, a `cp -r` of the folder before. Its time in seconds.
double peerThumbnails(const fs::path& folder, bool copy)
{
    const fs::path copied = gUser->home() / "peer-copy";
    const fs::path out = gUser->home() / "peer-thumbnails";
    std::error_code ec;
    fs::remove_all(copied, ec);
    fs::remove_all(out, ec);
    fs::create_directories(out);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t files
        = static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    const std::string command
        = (copy ? "cp -r '" + folder.string() + "' '" + copied.string() + "' && " : std::string()) + "cd '"
        + folder.string() + "' && ls | xargs -P " + std::to_string(cores) + " -n "
        + std::to_string(std::max<size_t>(1, files / (cores * 4))) + " vipsthumbnail -s "
        + std::to_string(kThumbnailSide) + " -o '" + out.string() + "/%s.jpg'";
    const double seconds = timeShell(command);
    fs::remove_all(copied, ec);
    fs::remove_all(out, ec);
    return seconds;
}

// One timed import of a new folder of `count` photos into a new volume beside its peer; false
// (the row skipped) when either failed.
bool timedImport(benchmark::State& state, XScreen& x, int count, const QString& method,
    std::vector<double>& ratios, std::vector<double>& ours, std::vector<double>& theirs)
{
    const fs::path folder = newFolder(count);
    if (folder.empty() || !startWithNewVolume()) {
        state.SkipWithError("the program did not start");
        return false;
    }
    gUser->settle();
    const double wait = importTimed(x, folder, method);
    const double peer = peerThumbnails(folder, method == QLatin1String("Keep original"));
    if (wait < 0 || peer <= 0) {
        gUser->keepScreen("import-not-at-rest");
        state.SkipWithError("the import did not come to rest, or the peer failed");
        return false;
    }
    state.SetIterationTime(wait);
    ours.push_back(wait * 1000);
    theirs.push_back(peer * 1000);
    ratios.push_back(wait / peer);
    return true;
}

void reportImports(benchmark::State& state, const std::vector<double>& ratios,
    const std::vector<double>& ours, const std::vector<double>& theirs)
{
    report(state, "ratio", ratios);
    state.counters["ratio_max"] = ratios.empty() ? 0 : *std::max_element(ratios.begin(), ratios.end());
    report(state, "wait_ms", ours);
    report(state, "peer_ms", theirs);
    state.SetLabel(loadNote());
}

void BM_UserWaitImportKeepOriginal200(benchmark::State& state)
{
    XScreen x(gUser->display());
    std::vector<double> ratios, ours, theirs;
    for (auto _ : state)
        if (!timedImport(state, x, kKeptPhotos, QStringLiteral("Keep original"), ratios, ours, theirs))
            return;
    reportImports(state, ratios, ours, theirs);
}
BENCHMARK(BM_UserWaitImportKeepOriginal200)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_UserWaitImportLink1000(benchmark::State& state)
{
    XScreen x(gUser->display());
    std::vector<double> ratios, ours, theirs;
    for (auto _ : state)
        if (!timedImport(state, x, kDistinct, QStringLiteral("Link to original"), ratios, ours, theirs))
            return;
    reportImports(state, ratios, ours, theirs);
}
BENCHMARK(BM_UserWaitImportLink1000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

double residentMbAfter(std::chrono::seconds rest)
{
    std::this_thread::sleep_for(rest);
    return static_cast<double>(gUser->residentKb().value_or(0)) / 1024.0;
}

void BM_UserWaitMemoryAfterImport1000(benchmark::State& state)
{
    XScreen x(gUser->display());
    std::vector<double> kept, imported, fresh;
    for (auto _ : state) {
        const fs::path folder = newFolder(kDistinct);
        if (folder.empty() || !startWithNewVolume()) {
            state.SkipWithError("the program did not start");
            return;
        }
        gUser->settle();
        const double wait = importTimed(x, folder, QStringLiteral("Link to original"));
        if (wait < 0) {
            gUser->keepScreen("import-not-at-rest");
            state.SkipWithError("the import did not come to rest");
            return;
        }
        const double afterImport = residentMbAfter(30s);
        // A fresh start with the volume the import made, at rest as long.
        if (!exitProgram(*gUser) || !gUser->start()) {
            state.SkipWithError("the program did not start again");
            return;
        }
        gUser->settle();
        const double afterStart = residentMbAfter(30s);
        state.SetIterationTime(wait);
        kept.push_back(afterImport - afterStart);
        imported.push_back(afterImport);
        fresh.push_back(afterStart);
    }
    report(state, "kept_mb", kept);
    report(state, "after_import_mb", imported);
    report(state, "fresh_start_mb", fresh);
    state.SetLabel(loadNote());
}
BENCHMARK(BM_UserWaitMemoryAfterImport1000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    gUser = std::make_unique<UserSession>();
    gUser->markSetUp();
    const Clock::time_point made = Clock::now();
    if (!makeSources()) {
        std::fprintf(stderr, "user_wait_import_bench: the photos could not be made\n");
        return 1;
    }
    std::fprintf(stderr, "user_wait_import_bench: %d photos made in %.0f s\n", kDistinct,
        secondsBetween(made, Clock::now()));
    benchmark::RunSpecifiedBenchmarks();
    gUser.reset();
    benchmark::Shutdown();
    return 0;
}
