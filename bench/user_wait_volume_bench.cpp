// The waits a user meets with a volume of 250,000 photos, timed from the user's side (see
// bench/user_wait.h): the built program on an X server of its own, driven through that server.
//
// The volume is made at start through the engine library, as the program's default volume: the
// user category "Photos" holding 250,000 photos linked where they lie (500 folders of 500 hard
// links to 64 small JPEGs drawn from varied sources), each with a stored thumbnail of 64 x 48 or
// 48 x 64 at 16 bits with noise of its own (about 7 KB a file, 1.8 GB in all). Each photo's name
// holds one of 16 place words, so a keyword search for one of them finds 15,625 files.
//
// UserWaitStartUp250000Files: from the program's start until a click is taken: the program is
//   started, a click on the "Volume" tab of the left pane is sent as soon as its main window is on
//   the screen, and the clock stops when the tab bar shows the tab in front (as a first start of
//   the bench showed it). Goal: 0.5 s. read_ms: reading the whole volume file (warm), beside it.
// UserWaitKeywordSearch: "Photos" ticked (all 250,000 listed), a keyword typed into the search
//   box; from Return until the list's page and the category page's total are at rest ("Total:
//   15625 files"). Goal: 0.1 s.
// UserWaitKeywordClear: the keyword taken out of the box; from Return until the whole list is
//   back and at rest ("Total: 250000 files"). Goal: 0.1 s.
// UserWaitTickCategory/0 and /1: a click on the box of "Photos" (nothing listed before) until
//   the list's first page is at rest (/0) and until "Total: 250000 files" is shown (/1). Goal:
//   0.1 s each.
//
// Each row's counter is wait_ms (the median of its iterations; wait_ms_min the least), its label
// the machine's load; the keyword rows add first_ms, the first iteration's wait (the program's
// first search by keyword since its start, for UserWaitKeywordSearch). QUARN_USER_WAIT_FILES
// scales the 250,000 files down for quick runs;
// QUARN_USER_WAIT_KEEP=<folder> keeps the photos and a copy of the volume there (for a profile of
// the program with them) and takes them from there on the next run.
#include "bench/user_wait.h"

#include "app/tests/user/file_list_support.h"
#include "app/tests/user/import_user_steps.h"
#include "catalogue/category_kind.h"
#include "catalogue/file_item.h"
#include "catalogue/file_item_thumbnail.h"
#include "catalogue/volume.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace quarn;
using namespace quarn::user;
using namespace quarn::userwait;

constexpr int kFullFiles = 250000;
constexpr int kFolderSize = 500;
constexpr int kSources = 64;
constexpr const char* kCategory = "Photos";
constexpr const char* kKeyword = "harbour";
constexpr const char* const kWords[] = { "beach", "forest", "harbour", "market", "garden", "bridge", "castle",
    "meadow", "river", "canyon", "temple", "island", "village", "desert", "glacier", "orchard" };
constexpr int kWordCount = static_cast<int>(std::size(kWords));
constexpr auto kQuiet = 1500ms;

int gFiles = kFullFiles;
fs::path gPhotos; // the photos' folders, outside the user's home
std::unique_ptr<UserSession> gUser;

// ---- the volume ----

fs::path photoPath(int i)
{
    char name[96];
    std::snprintf(name, sizeof name, "Trip %03d/%s %06d.jpg", i / kFolderSize, kWords[i % kWordCount], i);
    return gPhotos / name;
}

// 64 small photos and the hard links of every photo's name to one of them.
bool makePhotoFolders()
{
    std::vector<PhotoSpec> sources;
    for (int s = 0; s < kSources; ++s) {
        PhotoSpec spec;
        spec.path = gPhotos / "sources" / ("source" + std::to_string(s) + ".jpg");
        spec.width = s % 3 == 0 ? 480 : 640;
        spec.height = s % 3 == 0 ? 640 : 480;
        spec.source = s;
        spec.seed = static_cast<uint32_t>(s + 1);
        spec.kind = s % 4 == 3 ? PhotoSpec::Kind::Progressive : PhotoSpec::Kind::Baseline;
        spec.quality = 80 + s % 15;
        sources.push_back(spec);
    }
    if (!makePhotos(sources))
        return false;
    for (int i = 0; i < gFiles; ++i) {
        const fs::path path = photoPath(i);
        if (i % kFolderSize == 0)
            fs::create_directories(path.parent_path());
        std::error_code ec;
        fs::create_hard_link(sources[static_cast<size_t>(i % kSources)].path, path, ec);
        if (ec)
            return false;
    }
    return true;
}

// A stored thumbnail of 16 bits (5-5-5, rows bottom-up, 4-byte aligned) drawn with noise.
bool storeThumbnail(Volume& volume, FileRecord& record, int number)
{
    const bool portrait = number % 3 == 0;
    const int w = portrait ? 48 : 64, h = portrait ? 64 : 48;
    const int stride = (w * 2 + 3) / 4 * 4;
    std::vector<uint8_t> bits(static_cast<size_t>(stride * h));
    uint32_t noise = static_cast<uint32_t>(number) * 2654435761u + 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t n = nextRandom(noise);
            const unsigned r = (x * 31 / w + (n & 3)) & 31, g = (y * 31 / h + ((n >> 2) & 3)) & 31,
                           b = ((number + x + y) & 31) ^ ((n >> 4) & 7);
            const unsigned v = (r << 10) | (g << 5) | b;
            bits[static_cast<size_t>(y * stride + 2 * x)] = static_cast<uint8_t>(v & 0xFF);
            bits[static_cast<size_t>(y * stride + 2 * x + 1)] = static_cast<uint8_t>(v >> 8);
        }
    const uint32_t info[2] = { static_cast<uint32_t>(w) | (static_cast<uint32_t>(h) << 12) | (16u << 24),
        static_cast<uint32_t>(bits.size()) << 8 };
    return StoredThumbnail::store(volume, record, info, bits.data());
}

bool makeVolume(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    Volume volume(path.string());
    const int subject = volume.idArrayAt(CategoryKind::kUser);
    const int photos = subject >= 0 ? volume.addCategory(kCategory, subject) : -1;
    if (!volume.loaded() || photos < 0)
        return false;
    volume.selectCategory(photos);
    for (int i = 0; i < gFiles; ++i) {
        FileItem added;
        if (volume.addLinkByPath(added, photoPath(i).c_str()) != 1 || added.record() == nullptr
            || !storeThumbnail(volume, *added.record(), i)) {
            std::fprintf(stderr, "user_wait_volume_bench: %s not added: %s\n", photoPath(i).c_str(),
                volume.lastAddError().c_str());
            return false;
        }
        if ((i + 1) % 25000 == 0 && !volume.flush(-1))
            return false;
    }
    volume.clearSelectedCategories();
    return volume.flush(-1) && volume.close();
}

// ---- the program ----

struct Places {
    QRect volumeTab; // the "Volume" tab
    QRect tabBar; // the left pane's tab bar
    QRect categoryBox; // the check box of "Photos"
    QRect list; // the volume list
    QRect total; // the category page's progress bar ("Total: ...")
    QRect keywordBox; // the keyword search box
};
Places gPlaces;
uint64_t gTabBarWithVolume = 0; // the tab bar's look with "Volume" in front

const Element* widgetNamed(const Screen& s, const QString& name)
{
    return s.find([&](const Element& e) { return e.kind == QLatin1String("widget") && e.name == name; });
}

// The program started and its Volume tab in front, the places of what the rows act on noted.
bool startWithVolumeTab(XScreen& x)
{
    if (!gUser->start() || !showVolumeTab(*gUser))
        return false;
    gUser->settle();
    const std::optional<Element> item = gUser->waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("item") && e.text == QLatin1String(kCategory) && !e.box.isEmpty();
        },
        "the category in the tree");
    const Screen s = gUser->look();
    const Element* tab = s.tab(QStringLiteral("Volume"));
    const Element* bar = tab != nullptr ? s.byId(tab->parent) : nullptr;
    const Element* list = volumeList(s);
    const Element* total = widgetNamed(s, QStringLiteral("2180"));
    const Element* keywords = widgetNamed(s, kKeywordBoxName);
    if (!item || tab == nullptr || bar == nullptr || list == nullptr || total == nullptr
        || keywords == nullptr)
        return false;
    gPlaces = { tab->rect, bar->rect, item->box, list->rect, total->rect, keywords->rect };
    gTabBarWithVolume = x.look({ gPlaces.tabBar });
    return true;
}

bool ensureRunning(XScreen& x)
{
    return gUser->running() || startWithVolumeTab(x);
}

// The list's cells (inside its frame and scroll bars, which may come and go) and the total.
std::vector<QRect> listAreas()
{
    return { gPlaces.list.adjusted(4, 4, -24, -24) };
}

bool categoryTicked()
{
    const Screen s = gUser->look();
    const Element* item = s.find([](const Element& e) {
        return e.kind == QLatin1String("item") && e.text == QLatin1String(kCategory) && !e.box.isEmpty();
    });
    return item != nullptr && item->checked == 2;
}

// Ticks or unticks "Photos" (untimed) and waits until the list and the total are at rest.
bool setTicked(XScreen& x, bool ticked, const QString& total)
{
    if (categoryTicked() != ticked) {
        const std::vector<QRect> areas = { gPlaces.list, gPlaces.total };
        const uint64_t before = x.look(areas);
        const Clock::time_point input = x.click(gPlaces.categoryBox.center());
        watchUntilRest(x, areas, input, before, kQuiet, 120s,
            [&] { return total.isEmpty() || categoryTotal(gUser->look()) == total; });
    }
    gUser->settle();
    return categoryTicked() == ticked && (total.isEmpty() || categoryTotal(gUser->look()) == total);
}

// Puts the text into the keyword box (untimed), the caret left at its end.
void typeKeyword(XScreen& x, const QString& text)
{
    x.click(gPlaces.keywordBox.center());
    x.key(kKeyA, true);
    x.key(kKeyBackSpace);
    if (!text.isEmpty())
        gUser->type(text);
    gUser->settle();
}

void setLoad(benchmark::State& state)
{
    state.SetLabel(loadNote());
}

// ---- rows ----

double readWholeFile(const fs::path& path)
{
    return timeProgram({ "cat", path.string() });
}

void BM_UserWaitStartUp250000Files(benchmark::State& state)
{
    XScreen x(gUser->display());
    // A first start, untimed: the places and the tab bar's look with "Volume" in front.
    if (!x.ok() || !ensureRunning(x) || !exitProgram(*gUser)) {
        state.SkipWithError("the program did not start");
        return;
    }
    std::vector<double> waits, reads;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        if (!gUser->launch()) {
            state.SkipWithError("the program did not start");
            return;
        }
        // The click as soon as the main window is on the screen.
        while (!x.windowMapped() && Clock::now() - start < 60s)
            std::this_thread::sleep_for(1ms);
        x.click(gPlaces.volumeTab.center());
        const std::optional<Clock::time_point> taken
            = waitUntilShown(x, { gPlaces.tabBar }, gTabBarWithVolume, 60s);
        if (!taken) {
            gUser->keepScreen("start-click-not-taken");
            state.SkipWithError("the click on the Volume tab was not taken");
            return;
        }
        const double wait = secondsBetween(start, *taken);
        state.SetIterationTime(wait);
        waits.push_back(wait * 1000);
        gUser->waitUntil([](const Screen& s) { return !s.elements.empty(); }, "the probe", 60s);
        if (!exitProgram(*gUser)) {
            state.SkipWithError("the program did not end well");
            return;
        }
        reads.push_back(readWholeFile(gUser->defaultVolume()) * 1000);
    }
    report(state, "wait_ms", waits);
    report(state, "read_ms", reads);
    state.counters["volume_mb"]
        = static_cast<double>(fs::file_size(gUser->defaultVolume())) / (1024.0 * 1024.0);
    setLoad(state);
}
BENCHMARK(BM_UserWaitStartUp250000Files)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// Return pressed in the keyword box holding `keyword`; the wait until the list and the total
// are at rest showing `total`.
void keywordRow(benchmark::State& state, const QString& keyword, const QString& total,
    const QString& otherKeyword, const QString& otherTotal)
{
    XScreen x(gUser->display());
    if (!x.ok() || !ensureRunning(x) || !setTicked(x, true, QString())) {
        state.SkipWithError("the category could not be ticked");
        return;
    }
    std::vector<double> waits;
    const std::vector<QRect> areas = { listAreas()[0], gPlaces.total };
    for (auto _ : state) {
        // From the other search's outcome, at rest.
        typeKeyword(x, otherKeyword);
        {
            const uint64_t before = x.look(areas);
            const Clock::time_point input = x.key(kKeyReturn);
            watchUntilRest(x, areas, input, before, kQuiet, 120s,
                [&] { return categoryTotal(gUser->look()) == otherTotal; });
        }
        typeKeyword(x, keyword);
        const uint64_t before = x.look(areas);
        const Clock::time_point input = x.key(kKeyReturn);
        const Changes changes = watchUntilRest(
            x, areas, input, before, kQuiet, 120s, [&] { return categoryTotal(gUser->look()) == total; });
        if (!changes.rested) {
            gUser->keepScreen("keyword-not-at-rest");
            state.SkipWithError("the search did not come to rest with its total");
            return;
        }
        state.SetIterationTime(changes.last());
        waits.push_back(changes.last() * 1000);
    }
    report(state, "wait_ms", waits);
    // The first iteration is the first search of its kind since the program started.
    if (!waits.empty())
        state.counters["first_ms"] = waits.front();
    setLoad(state);
}

QString hitsTotal()
{
    return totalText(gFiles / kWordCount + (gFiles % kWordCount > 2 ? 1 : 0));
}

void BM_UserWaitKeywordSearch(benchmark::State& state)
{
    keywordRow(state, QString::fromLatin1(kKeyword), hitsTotal(), QString(), totalText(gFiles));
}
BENCHMARK(BM_UserWaitKeywordSearch)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_UserWaitKeywordClear(benchmark::State& state)
{
    keywordRow(state, QString(), totalText(gFiles), QString::fromLatin1(kKeyword), hitsTotal());
}
BENCHMARK(BM_UserWaitKeywordClear)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_UserWaitTickCategory(benchmark::State& state)
{
    const bool whole = state.range(0) != 0;
    XScreen x(gUser->display());
    if (!x.ok() || !ensureRunning(x)) {
        state.SkipWithError("the program did not start");
        return;
    }
    // No keyword: the whole category is listed.
    typeKeyword(x, QString());
    if (!setTicked(x, true, QString())) {
        state.SkipWithError("the category could not be ticked");
        return;
    }
    {
        const std::vector<QRect> areas = { gPlaces.list, gPlaces.total };
        const uint64_t before = x.look(areas);
        const Clock::time_point input = x.key(kKeyReturn);
        watchUntilRest(x, areas, input, before, kQuiet, 120s);
    }
    std::vector<double> pages, totals;
    const QString total = totalText(gFiles);
    for (auto _ : state) {
        if (!setTicked(x, false, QString())) {
            state.SkipWithError("the category could not be unticked");
            return;
        }
        const std::vector<QRect> page = listAreas();
        const std::vector<QRect> bar = { gPlaces.total };
        const std::vector<uint64_t> before = { x.look(page), x.look(bar) };
        const Clock::time_point input = x.click(gPlaces.categoryBox.center());
        const std::vector<Changes> changes = watchGroupsUntilRest(x, { page, bar }, input, before, kQuiet,
            120s, [&] { return categoryTotal(gUser->look()) == total; });
        if (!changes[0].rested || changes[0].at.empty() || changes[1].at.empty()) {
            gUser->keepScreen("tick-not-at-rest");
            state.SkipWithError("the tick did not come to rest with its total");
            return;
        }
        const double wait = whole ? changes[1].last() : changes[0].last();
        state.SetIterationTime(wait);
        pages.push_back(changes[0].last() * 1000);
        totals.push_back(changes[1].last() * 1000);
    }
    report(state, "wait_ms", whole ? totals : pages);
    report(state, "first_page_ms", pages);
    report(state, "total_ms", totals);
    setLoad(state);
}
BENCHMARK(BM_UserWaitTickCategory)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Ctrl+PageDown held over the category's list (the first photo clicked, shown in the preview).
void BM_UserWaitHeldCtrlPageDownVolume(benchmark::State& state)
{
    XScreen x(gUser->display());
    if (!x.ok() || !ensureRunning(x)) {
        state.SkipWithError("the program did not start");
        return;
    }
    typeKeyword(x, QString());
    if (!setTicked(x, true, QString())) {
        state.SkipWithError("the category could not be ticked");
        return;
    }
    const Screen s = gUser->look();
    const Element* list = volumeList(s);
    const std::vector<const Element*> cells = listedFiles(s);
    const Element* label = s.find([](const Element& e) {
        return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QLabel"))
            && e.text.startsWith(QLatin1String("Page "));
    });
    if (list == nullptr || cells.empty() || label == nullptr) {
        state.SkipWithError("no list on the screen");
        return;
    }
    const QRect listRect = list->rect, labelRect = label->rect;
    {
        const std::vector<QRect> areas = { listRect };
        const uint64_t before = x.look(areas);
        const Clock::time_point input = x.click(cells.front()->centre());
        watchUntilRest(x, areas, input, before, kQuiet, 60s);
    }
    std::vector<double> waits, gaps, lags;
    for (auto _ : state) {
        const HeldKeys held = holdCtrlPageDown(
            *gUser, x, { listRect.adjusted(4, 4, -24, -4) }, { labelRect }, kHeldKeys, kRepeatEvery, kQuiet);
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
BENCHMARK(BM_UserWaitHeldCtrlPageDownVolume)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The photos and the volume: made, or taken from the folder that keeps them.
bool makeOrKeep(const char* keep)
{
    const Clock::time_point made = Clock::now();
    const fs::path kept
        = keep != nullptr ? fs::path(keep) / ("volume-" + std::to_string(gFiles) + ".vol") : fs::path();
    fs::create_directories(gUser->defaultVolume().parent_path());
    std::error_code ec;
    if (!kept.empty() && fs::exists(kept, ec) && fs::exists(photoPath(gFiles - 1), ec))
        return fs::copy_file(kept, gUser->defaultVolume(), ec);
    if (!makePhotoFolders()) {
        std::fprintf(stderr, "user_wait_volume_bench: the photos could not be made in %s\n", gPhotos.c_str());
        return false;
    }
    if (!makeVolume(gUser->defaultVolume())) {
        std::fprintf(stderr, "user_wait_volume_bench: the volume could not be made\n");
        return false;
    }
    std::fprintf(stderr, "user_wait_volume_bench: %d photos and their volume (%.0f MB) made in %.0f s\n",
        gFiles, static_cast<double>(fs::file_size(gUser->defaultVolume())) / (1024.0 * 1024.0),
        secondsBetween(made, Clock::now()));
    return kept.empty()
        || fs::copy_file(gUser->defaultVolume(), kept, fs::copy_options::overwrite_existing, ec);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (const char* files = std::getenv("QUARN_USER_WAIT_FILES"); files != nullptr && std::atoi(files) > 0)
        gFiles = std::min(std::atoi(files), kFullFiles);
    const char* keep = std::getenv("QUARN_USER_WAIT_KEEP");
    if (keep != nullptr && *keep != '\0') {
        gPhotos = fs::path(keep) / "photos";
        fs::create_directories(gPhotos);
        fs::permissions(keep, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    } else {
        keep = nullptr;
        gPhotos = makeSharedFolder("user-wait-photos");
        if (gPhotos.empty())
            return 1;
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(gPhotos, ec);
        });
    }
    gUser = std::make_unique<UserSession>();
    gUser->markSetUp();
    if (!makeOrKeep(keep))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    gUser.reset();
    benchmark::Shutdown();
    return 0;
}
