// The waits a user meets with a volume of 250,000 photos, timed from the user's side (see
// bench/user_wait.h): the built program on an X server of its own, driven through that server.
//
// The user's own volume, made as the user makes it: 250,000 distinct photos (500 folders "Trip NNN"
// of 500 small JPEGs, each cut from one of 64 drawn sources at a place and size of its own, 160x120
// to 400x300, with noise of its own and a quality of its own, so no two files are alike and each
// thumbnail is made from its own picture; each name holds one of 16 place words, so a keyword
// search for one of them finds 15,625 files) imported from their folder "Photos" by
// the steps File > Import runs (the "Adding files" job: "Link to original", the picture files,
// "Automatic Categorisation" left on, so no category is chosen and the photos go into the index
// categories the import fills), their thumbnails made by the import (about 7 KB a file, 1.8 GB in
// all). The photos and the volume are kept between runs (they take minutes to make) in
// QUARN_USER_WAIT_CACHE (default /var/tmp/quarn-user-wait), under a folder named after what makes
// them (the file count and the maker's revision); each run copies the volume into the user's
// home as the program's default volume. The user's last session: a first start ticks "JPEG
// files" (Index > File Type, which holds every photo) and ends with File > Exit, so the program
// keeps the tick in its settings and every later start lists all 250,000 photos again.
//
// UserWaitStartUp250000Files: from the program's start until a click is taken: the program is
//   started, a click on the "Volume" tab of the left pane is sent as soon as its main window is on
//   the screen, and the clock stops when the tab bar shows the tab in front (as a first start of
//   the bench showed it); each start must then come to list every photo with the tick restored.
//   Goal: 0.5 s. read_ms: reading the whole volume file (warm), beside it.
// UserWaitStartUpEmptyVolume: the same for a user whose volume is empty (a session of its own).
//   Goal: 0.3 s.
// UserWaitKeywordSearch: every photo listed, a keyword typed into the search box; from Return
//   until the list's page and the category page's total are at rest with the final total
//   ("Total: 15625 files"; the counts "Found ..." on the way do not end it). Goal: 0.1 s.
// UserWaitKeywordClear: the keyword taken out of the box; from Return until the whole list is
//   back and at rest ("Total: 250000 files"). Goal: 0.1 s.
// UserWaitTickCategory/0 and /1: a click on the box of "JPEG files" (nothing listed before) until
//   the list's first page is at rest (/0) and until "Total: 250000 files" is shown (/1). Goal:
//   0.1 s each.
// UserWaitExit250000Files: every photo listed and a branch of the tree opened or closed (kept in
//   the volume); from the click on File > Exit until the process has ended, the volume then read
//   back (every photo there, the branch as left). Goal: 0.5 s.
//
// Each row's counter is wait_ms (the median of its iterations; wait_ms_min the least), its label
// the machine's load; the keyword rows add first_ms, the first iteration's wait (the program's
// first search by keyword since its start, for UserWaitKeywordSearch). QUARN_USER_WAIT_FILES
// scales the 250,000 files down for quick runs (a cache of their own).
#include "bench/user_wait.h"

#include "app/tests/user/file_list_support.h"
#include "app/tests/user/import_user_steps.h"
#include "catalogue/category_tree_snapshot.h"
#include "catalogue/volume.h"
#include "shell/engine/add_files_job.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quarn;
using namespace quarn::user;
using namespace quarn::userwait;

constexpr int kFullFiles = 250000;
constexpr int kFolderSize = 500;
constexpr int kSources = 64;
// The category that holds every photo (the index of file types) and the branch it lies in.
constexpr const char* kCategory = "JPEG files";
constexpr const char* kCategoryBranch = "File Type";
// The branch the Exit row opens or closes before it ends the program.
constexpr const char* kExitBranch = "Date - Import";
constexpr const char* kKeyword = "harbour";
constexpr const char* const kWords[] = { "beach", "forest", "harbour", "market", "garden", "bridge", "castle",
    "meadow", "river", "canyon", "temple", "island", "village", "desert", "glacier", "orchard" };
constexpr int kWordCount = static_cast<int>(std::size(kWords));
constexpr auto kQuiet = 1500ms;
// Where the photos and the volume made of them are kept from run to run (the volume takes a
// while to import), under a folder named after what makes them.
constexpr const char* kDefaultCache = "/var/tmp/quarn-user-wait";
// The side of the thumbnail the "Adding files" window shows (its frame of 120 less 10).
constexpr int kAddingThumbnailSide = 110;

int gFiles = kFullFiles;
fs::path gCache; // the kept photos and volume of this file count: outside the user's home
std::unique_ptr<UserSession> gUser;

// ---- the volume, made as a user makes it ----

// Raised whenever what makes the kept volume changes (its photos, its names, the import's
// settings), so that a volume made by an older bench is made again rather than taken.
constexpr int kMakerRevision = 2;

fs::path photosRoot()
{
    return gCache / "Photos";
}

fs::path photoPath(int i)
{
    char name[96];
    std::snprintf(name, sizeof name, "Trip %03d/%s %06d.jpg", i / kFolderSize, kWords[i % kWordCount], i);
    return photosRoot() / name;
}

fs::path keptVolume()
{
    return gCache / "volume.vol";
}

// What makes the kept photos and volume: the file count and the maker's revision.
std::string cacheKey()
{
    return "import-link-auto-r" + std::to_string(kMakerRevision) + "-" + std::to_string(gFiles);
}

// The pixels of one of the drawn sources (RGB rows), which the photos are cut from.
struct SourcePixels {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

SourcePixels drawSource(int s)
{
    PhotoSpec spec;
    spec.width = 640;
    spec.height = 480;
    spec.source = s;
    spec.seed = static_cast<uint32_t>(s + 1);
    SourcePixels pixels { spec.width, spec.height, {} };
    pixels.rgb.resize(static_cast<size_t>(spec.width) * spec.height * 3);
    PhotoPainter painter(spec);
    std::vector<uint8_t> row(static_cast<size_t>(spec.width) * 3);
    for (int y = 0; y < spec.height; ++y) {
        painter.row(y, row);
        std::copy(
            row.begin(), row.end(), pixels.rgb.begin() + static_cast<std::ptrdiff_t>(y) * spec.width * 3);
    }
    return pixels;
}

// The i-th photo: a cut of its source at a place and size of its own (160x120 to 400x300, every
// third one portrait) with noise of its own, written as a baseline JPEG (every fourth progressive)
// at a quality of its own.
bool writeDistinctPhoto(int i, const SourcePixels& source, const fs::path& path)
{
    uint32_t random = static_cast<uint32_t>(i) * 2654435761u + 12345u;
    if (random == 0)
        random = 1;
    const int across = 160 + static_cast<int>(nextRandom(random) % 241);
    const int down = across * 3 / 4;
    const bool portrait = i % 3 == 0;
    const int width = portrait ? down : across, height = portrait ? across : down;
    const int left = static_cast<int>(nextRandom(random) % static_cast<uint32_t>(source.width - width + 1));
    const int top = static_cast<int>(nextRandom(random) % static_cast<uint32_t>(source.height - height + 1));
    const int grain = 4 + i % 9;
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr)
        return false;
    jpeg_compress_struct c {};
    jpeg_error_mgr errors {};
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, out);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 75 + i % 20, TRUE);
    if (i % 4 == 3)
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    const int span = 2 * grain + 1;
    while (c.next_scanline < c.image_height) {
        const uint8_t* from = source.rgb.data()
            + (static_cast<size_t>(top + static_cast<int>(c.next_scanline)) * source.width + left) * 3;
        for (size_t k = 0; k < row.size(); k += 3) {
            const uint32_t n = nextRandom(random);
            for (size_t b = 0; b < 3; ++b)
                row[k + b] = static_cast<uint8_t>(
                    std::clamp(from[k + b] + static_cast<int>((n >> (8 * b)) % span) - grain, 0, 255));
        }
        JSAMPROW rows[1] = { row.data() };
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return std::fclose(out) == 0;
}

// Every photo of the folder "Photos", each a file of its own, written on most of the cores.
bool makePhotoFolders()
{
    std::vector<SourcePixels> sources(kSources);
    for (int s = 0; s < kSources; ++s)
        sources[static_cast<size_t>(s)] = drawSource(s);
    for (int i = 0; i < gFiles; i += kFolderSize)
        fs::create_directories(photoPath(i).parent_path());
    std::atomic<int> next { 0 };
    std::atomic<bool> ok { true };
    std::vector<std::thread> threads;
    const unsigned workers = std::max(1u, std::thread::hardware_concurrency() * 3 / 4);
    for (unsigned t = 0; t < workers; ++t)
        threads.emplace_back([&] {
            for (int i = next++; i < gFiles && ok; i = next++)
                if (!writeDistinctPhoto(i, sources[static_cast<size_t>(i % kSources)], photoPath(i)))
                    ok = false;
        });
    for (std::thread& t : threads)
        t.join();
    return ok;
}

// The volume as File > Import makes it of the photos' folder: "Link to original" chosen, the
// picture files taken, "Automatic Categorisation" left on as it comes (no category chosen: the
// photos go only into the index categories the import fills), the thumbnails made as the
// "Adding files" window makes them.
bool importPhotos(const fs::path& path)
{
    std::error_code ec;
    fs::remove(path, ec);
    Volume volume(path.string());
    if (!volume.loaded())
        return false;
    volume.clearSelectedCategories();
    AddFilesProgress progress;
    AddFilesJob job(&volume, progress);
    job.SetNameFilter(AddFilesJob::ExtensionList(AddFilesJob::kPictures));
    job.SetMethod(Volume::kAddLink);
    job.SetThumbnailSide(kAddingThumbnailSide);
    job.Request(photosRoot().string());
    const AddFilesJob::Outcome outcome = job.Run();
    if (outcome != AddFilesJob::Outcome::Done || job.added() != gFiles) {
        std::fprintf(stderr, "user_wait_volume_bench: the import added %d of %d photos\n%s", job.added(),
            gFiles, AddFilesJob::SummaryText(job.report()).c_str());
        return false;
    }
    return volume.flush(-1) && volume.close();
}

// ---- the program ----

struct Places {
    QRect volumeTab; // the "Volume" tab
    QRect tabBar; // the left pane's tab bar
    QRect categoryBox; // the check box of the category of every photo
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

bool isItem(const Element& e, const char* text)
{
    return e.kind == QLatin1String("item") && e.text == QLatin1String(text) && !e.box.isEmpty();
}

// The category of every photo in the tree, its branch ("File Type" under "Index") opened with a
// click on its arrow when it is closed, as a user opens it.
std::optional<Element> revealCategory(UserSession& user)
{
    if (user.look().find([](const Element& e) { return isItem(e, kCategory); }) == nullptr) {
        const std::optional<Element> branch = user.waitForSteady(
            [](const Element& e) { return isItem(e, kCategoryBranch) && !e.arrow.isEmpty(); },
            "the category's branch in the tree");
        if (!branch)
            return std::nullopt;
        if (!branch->expanded)
            user.click(branch->arrow.center());
    }
    return user.waitForSteady(
        [](const Element& e) { return isItem(e, kCategory); }, "the category in the tree");
}

// The program started and its Volume tab in front, the places of what the rows act on noted.
bool startWithVolumeTab(XScreen& x)
{
    if (!gUser->start() || !showVolumeTab(*gUser))
        return false;
    gUser->settle();
    const std::optional<Element> item = revealCategory(*gUser);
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
    const Element* item = s.find([](const Element& e) { return isItem(e, kCategory); });
    return item != nullptr && item->checked == 2;
}

// Ticks or unticks the category (untimed) and waits until the list and the total are at rest.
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

// The user's last session: the category of every photo ticked and no keyword, as the program
// keeps them when it ends (the ticks in its settings, the open branch in the volume), so that
// the next start lists every photo again.
bool endSessionWithEveryPhotoListed(XScreen& x)
{
    return ensureRunning(x) && setTicked(x, true, totalText(gFiles)) && exitProgram(*gUser);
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

// Where a start is seen to take a click: the Volume tab and the tab bar, with its look once the
// tab is in front.
struct StartPlaces {
    QRect volumeTab;
    QRect tabBar;
    uint64_t withVolume = 0;
};

// The user's starts of the program: each from the launch, with a click on the Volume tab as soon
// as the main window is on the screen, until the tab bar shows the tab in front; then File > Exit
// (untimed) and, when given, the peer. The places come from a first start, untimed. Each start
// must come to show what `shown` waits for (what the last session left), else the row fails.
void timeStarts(benchmark::State& state, UserSession& user, XScreen& x, const StartPlaces& places,
    const std::function<bool(const Screen&)>& shown, const std::function<void(std::vector<double>&)>& peer)
{
    std::vector<double> waits, peers;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        if (!user.launch()) {
            state.SkipWithError("the program did not start");
            return;
        }
        while (!x.windowMapped() && Clock::now() - start < 60s)
            std::this_thread::sleep_for(1ms);
        x.click(places.volumeTab.center());
        const std::optional<Clock::time_point> taken
            = waitUntilShown(x, { places.tabBar }, places.withVolume, 60s);
        if (!taken) {
            user.keepScreen("start-click-not-taken");
            state.SkipWithError("the click on the Volume tab was not taken");
            return;
        }
        const double wait = secondsBetween(start, *taken);
        state.SetIterationTime(wait);
        waits.push_back(wait * 1000);
        if (!user.waitUntil(shown, "what the last session left", 120s)) {
            user.keepScreen("start-not-as-left");
            state.SkipWithError("the start did not show what the last session left");
            return;
        }
        if (!exitProgram(user)) {
            state.SkipWithError("the program did not end well");
            return;
        }
        if (peer)
            peer(peers);
    }
    report(state, "wait_ms", waits);
    if (!peers.empty())
        report(state, "read_ms", peers);
    setLoad(state);
}

// ---- rows ----

double readWholeFile(const fs::path& path)
{
    return timeProgram({ "cat", path.string() });
}

void BM_UserWaitStartUp250000Files(benchmark::State& state)
{
    XScreen x(gUser->display());
    // A first start, untimed: the places, and the last session's ticks.
    if (!x.ok() || !endSessionWithEveryPhotoListed(x)) {
        state.SkipWithError("the program did not start");
        return;
    }
    // Every photo listed again: the category ticked as it was left.
    auto everyPhoto = [](const Screen& s) {
        const Element* item = s.find([](const Element& e) { return isItem(e, kCategory); });
        return item != nullptr && item->checked == 2 && categoryTotal(s) == totalText(gFiles);
    };
    timeStarts(state, *gUser, x, { gPlaces.volumeTab, gPlaces.tabBar, gTabBarWithVolume }, everyPhoto,
        [](std::vector<double>& reads) { reads.push_back(readWholeFile(gUser->defaultVolume()) * 1000); });
    state.counters["volume_mb"]
        = static_cast<double>(fs::file_size(gUser->defaultVolume())) / (1024.0 * 1024.0);
}
BENCHMARK(BM_UserWaitStartUp250000Files)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The start of a user whose volume is empty: a session of its own (its first start makes the
// default volume, untimed).
void BM_UserWaitStartUpEmptyVolume(benchmark::State& state)
{
    UserSession user;
    user.markSetUp();
    XScreen x(user.display());
    StartPlaces places;
    if (x.ok() && user.start() && showVolumeTab(user)) {
        user.settle();
        const Screen s = user.look();
        const Element* tab = s.tab(QStringLiteral("Volume"));
        const Element* bar = tab != nullptr ? s.byId(tab->parent) : nullptr;
        if (tab != nullptr && bar != nullptr)
            places = { tab->rect, bar->rect, x.look({ bar->rect }) };
    }
    if (places.tabBar.isEmpty() || !exitProgram(user)) {
        state.SkipWithError("the program did not start");
        return;
    }
    timeStarts(state, user, x, places,
        [](const Screen& s) { return s.tab(QStringLiteral("Volume")) != nullptr; }, {});
}
BENCHMARK(BM_UserWaitStartUpEmptyVolume)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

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

// The File menu opened (untimed): its entry "Exit" as shown.
std::optional<Element> openFileMenuAtExit(UserSession& user)
{
    if (!user.chooseMenu({ QStringLiteral("File") }))
        return std::nullopt;
    std::optional<Element> exit;
    user.waitUntil(
        [&](const Screen& s) {
            const Element* popup = s.byId(s.popup);
            const Element* e = popup == nullptr ? nullptr : s.find([&](const Element& e) {
                return e.kind == QLatin1String("action") && e.parent == popup->id && e.data == res::kAppExit;
            });
            if (e != nullptr && e->enabled)
                exit = *e;
            return exit.has_value();
        },
        "the entry \"Exit\" of the File menu");
    return exit;
}

// Whether the volume the program left holds every photo and has the branch open or closed as
// the user left it (read with the engine, as the next start reads it).
bool volumeAsLeft(bool branchOpen)
{
    Volume volume(gUser->defaultVolume().string(), VolumeStore::kOpenExisting | VolumeStore::kOpenReadOnly);
    if (!volume.loaded() || volume.fileCount() != gFiles)
        return false;
    for (const CategoryRow& row : TakeWholeCategoryTree(volume))
        if (row.name == kExitBranch)
            return row.expanded == branchOpen;
    return false;
}

// File > Exit with every photo listed and a change the volume must keep (the branch of the
// import dates opened or closed, which the volume keeps in its category record): from the click
// on "Exit" until the process has ended. Then the volume is read back: the row fails when it
// does not hold every photo and the branch as the user left it.
void BM_UserWaitExit250000Files(benchmark::State& state)
{
    XScreen x(gUser->display());
    std::vector<double> waits;
    for (auto _ : state) {
        if (!x.ok() || !ensureRunning(x)
            || !gUser->waitUntil([](const Screen& s) { return categoryTotal(s) == totalText(gFiles); },
                "every photo listed", 120s)) {
            state.SkipWithError("the program did not start with every photo listed");
            return;
        }
        const std::optional<Element> branch = gUser->waitForSteady(
            [](const Element& e) { return isItem(e, kExitBranch) && !e.arrow.isEmpty(); },
            "the import dates");
        if (!branch) {
            state.SkipWithError("no branch of import dates in the tree");
            return;
        }
        const bool open = !branch->expanded;
        gUser->click(branch->arrow.center());
        gUser->waitUntil(
            [&](const Screen& s) {
                const Element* e = s.find([](const Element& e) { return isItem(e, kExitBranch); });
                return e != nullptr && e->expanded == open;
            },
            "the branch opened or closed");
        gUser->settle();
        const std::optional<Element> exit = openFileMenuAtExit(*gUser);
        if (!exit) {
            state.SkipWithError("no File > Exit");
            return;
        }
        const Clock::time_point input = x.click(exit->centre());
        while (gUser->running() && Clock::now() - input < 120s)
            std::this_thread::sleep_for(1ms);
        const Clock::time_point ended = Clock::now();
        if (gUser->waitForExit(0ms) != 0) {
            gUser->keepScreen("exit-not-ended");
            state.SkipWithError("the program did not end well");
            return;
        }
        const double wait = secondsBetween(input, ended);
        state.SetIterationTime(wait);
        waits.push_back(wait * 1000);
        if (!volumeAsLeft(open)) {
            state.SkipWithError("the volume was not saved as the user left it");
            return;
        }
    }
    report(state, "wait_ms", waits);
    setLoad(state);
}
BENCHMARK(BM_UserWaitExit250000Files)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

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

// The photos and the volume: taken from the cache when a run made them before (the mark "made"
// is written last), else made there; then the volume is the user's default volume.
bool makeOrTake()
{
    const fs::path made = gCache / "made";
    std::error_code ec;
    if (!fs::exists(made, ec)) {
        const Clock::time_point start = Clock::now();
        fs::remove_all(gCache, ec);
        if (!fs::create_directories(gCache, ec) || !makePhotoFolders()) {
            std::fprintf(
                stderr, "user_wait_volume_bench: the photos could not be made in %s\n", gCache.c_str());
            return false;
        }
        std::fprintf(stderr, "user_wait_volume_bench: %d photos made in %.0f s\n", gFiles,
            secondsBetween(start, Clock::now()));
        if (!importPhotos(keptVolume())) {
            std::fprintf(stderr, "user_wait_volume_bench: the volume could not be made\n");
            return false;
        }
        std::ofstream(made) << cacheKey() << "\n";
        std::fprintf(stderr,
            "user_wait_volume_bench: %d photos imported into a volume of %.0f MB in %.0f s (kept in %s)\n",
            gFiles, static_cast<double>(fs::file_size(keptVolume())) / (1024.0 * 1024.0),
            secondsBetween(start, Clock::now()), gCache.c_str());
    }
    fs::create_directories(gUser->defaultVolume().parent_path());
    return fs::copy_file(keptVolume(), gUser->defaultVolume(), fs::copy_options::overwrite_existing, ec);
}

// A folder every user may pass through: the program runs as another user and reads the photos.
void openToAll(const fs::path& folder)
{
    std::error_code ec;
    fs::permissions(folder,
        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
            | fs::perms::others_exec,
        ec);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (const char* files = std::getenv("QUARN_USER_WAIT_FILES"); files != nullptr && std::atoi(files) > 0)
        gFiles = std::min(std::atoi(files), kFullFiles);
    const char* cache = std::getenv("QUARN_USER_WAIT_CACHE");
    const fs::path root = cache != nullptr && *cache != '\0' ? fs::path(cache) : fs::path(kDefaultCache);
    gCache = root / cacheKey();
    fs::create_directories(gCache);
    openToAll(root);
    openToAll(gCache);
    gUser = std::make_unique<UserSession>();
    gUser->markSetUp();
    if (!makeOrTake())
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    gUser.reset();
    benchmark::Shutdown();
    return 0;
}
