// The window answering clicks while a large download runs, as a user meets it (see
// bench/user_wait.h): the built program on an X server of its own (1920 x 1080), its web page
// scanning a site of 5,000 distinct small JPEG pictures (about 72 MB, drawn at bench time from
// varied sources with noise of each picture's own) served by a private nginx on 127.0.0.1, and the
// web list's "Download All" fetching and cataloguing every one of them.
//
// UserWaitWebDownloadClicks: from "Download All" on, the left pane's tabs "News" and "Web" are
// clicked in turn every 300 ms until the last picture is in the volume (all 5,000 on disk and the
// volume file no longer growing). Each click's wait is timed from the click until the tab bar and
// the top of the page under it are at rest again. wait_ms is the median wait, max_ms the longest
// of the run, clicks the clicks timed, download_s the time from "Download All" until the last
// picture was catalogued; its peer in the same iteration is the same clicks on the program at rest
// before the download (idle_ms, the median); progress_window is 1 when the cataloguing's progress
// window was seen beside the main window. Goal: max_ms below 100.
//
// The site, the program's home and the X server go at exit; the pictures are kept in the photo
// cache (see makePhotos). Each row reports the median of its iterations and the least (_min); its
// label the load.

#include "bench/bench_nginx.h"
#include "bench/user_wait.h"

#include "app/tests/user/show_user_steps.h"
#include "platform/registry.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace quarn;
using namespace quarn::user;
using namespace quarn::userwait;

constexpr QSize kScreen(1920, 1080);
constexpr int kPictures = 5000;
constexpr auto kClickEvery = 300ms;
constexpr auto kQuiet = 60ms;
// The peer's clicks on the program at rest.
constexpr int kIdleClicks = 20;
const std::string kFolder = "pictures";

std::unique_ptr<benchnginx::Nginx> gNginx;

std::string siteAddress()
{
    return gNginx->url("/" + kFolder + "/index.html");
}

// The site: one page that shows every picture.
bool makeSite()
{
    const fs::path root = fs::path(gNginx->html()) / kFolder;
    std::vector<PhotoSpec> specs;
    std::string page = "<html><body>\n";
    for (int i = 0; i < kPictures; ++i) {
        PhotoSpec spec;
        char name[32];
        std::snprintf(name, sizeof name, "w%05d.jpg", i);
        spec.path = root / name;
        spec.width = 256;
        spec.height = 192;
        spec.source = i % 6;
        spec.seed = static_cast<uint32_t>(7000 + i);
        spec.quality = 88 + i % 8;
        specs.push_back(spec);
        page += std::string("<img src=\"") + name + "\">\n";
    }
    page += "</body></html>\n";
    if (!makePhotos(specs))
        return false;
    std::ofstream(root / "index.html") << page;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(gNginx->html(), ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        fs::permissions(it->path(),
            fs::perms::others_read | fs::perms::group_read | fs::perms::owner_read
                | (it->is_directory() ? fs::perms::others_exec | fs::perms::group_exec | fs::perms::owner_all
                                      : fs::perms::owner_write),
            ec);
    return true;
}

// The pictures the program has saved below its data folder.
int picturesOnDisk(const UserSession& user)
{
    int count = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(user.dataFolder(), ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file() && it->path().extension() == ".jpg")
            ++count;
    return count;
}

const Element* pageOf(const Screen& s)
{
    return s.find([](const Element& e) { return e.name == QLatin1String("ScanTab"); });
}

// An entry of the pop-up menu shown, by its text (mnemonic marks taken out).
bool clickMenuEntry(UserSession& user, const QString& text)
{
    const std::optional<Element> entry = user.waitFor(
        [&](const Element& e) { return e.kind == QLatin1String("action") && e.text == text && e.enabled; },
        "the menu entry " + text.toStdString());
    if (!entry)
        return false;
    user.click(*entry);
    return true;
}

// The site from the history marked in the tree and fetched again ("Scan Item"), until its
// pictures are listed and the work has ended.
bool listSite(UserSession& user)
{
    const std::optional<Element> tab = user.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("tab") && e.text.trimmed() == QLatin1String("Web");
        },
        "the Web tab");
    if (!tab)
        return false;
    user.click(*tab);
    const auto folderItem = [&]() {
        return user.waitFor(
            [](const Element& e) {
                // The site tree's item (the web list's rows have columns).
                return e.kind == QLatin1String("item") && e.text == QString::fromStdString(kFolder)
                    && e.columns.isEmpty();
            },
            "the site's folder", 60s);
    };
    std::optional<Element> item = folderItem();
    if (!item)
        return false;
    user.rightClick(*item);
    if (!clickMenuEntry(user, QStringLiteral("Mark All")) || !(item = folderItem()))
        return false;
    user.rightClick(*item);
    if (!clickMenuEntry(user, QStringLiteral("Scan Item")))
        return false;
    return user
        .waitUntil(
            [](const Screen& s) {
                // Every picture, the site, its folder and its page, as the status bar counts them.
                const QString total = QStringLiteral("Total %1 files").arg(kPictures + 3);
                const Element* tree
                    = s.find([](const Element& e) { return e.is(QStringLiteral("QTreeWidget")); });
                return tree != nullptr && tree->enabled
                    && s.find([&](const Element& e) { return e.text == total; }) != nullptr;
            },
            "every picture listed", 300s)
        .has_value();
}

struct Places {
    QPoint news;
    QPoint web;
    std::vector<QRect> watched;
};

Places findPlaces(UserSession& user)
{
    Places places;
    const Screen s = user.look();
    const Element* news = s.tab(QStringLiteral("News"));
    const Element* web = s.tab(QStringLiteral("Web"));
    const Element* bar = news != nullptr ? s.byId(news->parent) : nullptr;
    const Element* page = pageOf(s);
    if (news == nullptr || web == nullptr || bar == nullptr || page == nullptr)
        return places;
    places.news = news->rect.center();
    places.web = web->rect.center();
    // The tabs, and the top of the page under them (the address box, the news tree's head): what
    // a click changes at once and what stays still while the download's figures move below.
    places.watched = { bar->rect, QRect(page->rect.left(), page->rect.top(), page->rect.width(), 40) };
    return places;
}

// One click on a tab; its wait until the watched areas are at rest, in seconds (negative when
// they did not come to rest).
double timeClick(XScreen& x, const Places& places, QPoint tab)
{
    const std::vector<std::vector<QRect>> groups = { places.watched };
    std::vector<uint64_t> before = { x.look(places.watched) };
    const Clock::time_point input = x.click(tab);
    const std::vector<Changes> changes = watchGroupsUntilRest(x, groups, input, before, kQuiet, 10s);
    return changes[0].rested ? std::max(changes[0].last(), 0.0) : -1;
}

void BM_UserWaitWebDownloadClicks(benchmark::State& state)
{
    std::vector<double> medians, longest, idles, downloads, clickCounts, progressWindows;
    for (auto _ : state) {
        UserSession user(kScreen);
        user.markSetUp();
        writeSettings(user, { { "httpGetFileSize", 0 } });
        {
            Registry store(user.configFolder() / "quarn" / Registry::fileName(RegistryRoot::CurrentUser));
            Profile profile(store);
            if (!profile.WriteProfileString("Settings", "WebScanURL00", siteAddress())
                || store.flush() != RegistryStatus::Ok) {
                state.SkipWithError("the history could not be written");
                return;
            }
        }
        XScreen x(user.display());
        if (!x.ok() || !user.start() || !user.waitForWindow(QStringLiteral("default.vol"), 60s)
            || !listSite(user)) {
            user.keepScreen("web-not-listed");
            state.SkipWithError("the site was not listed");
            return;
        }
        user.settle();
        const Places places = findPlaces(user);
        if (places.watched.empty()) {
            state.SkipWithError("the tabs were not found");
            return;
        }
        // The peer: the same clicks on the program at rest.
        std::vector<double> idle;
        for (int i = 0; i < kIdleClicks; ++i) {
            const double wait = timeClick(x, places, i % 2 == 0 ? places.news : places.web);
            if (wait >= 0)
                idle.push_back(wait * 1000);
            std::this_thread::sleep_for(kClickEvery);
        }
        // Back on the Web page: "Download All" of the list.
        x.click(places.web);
        user.settle();
        const std::optional<Element> row = user.waitFor(
            [](const Element& e) {
                return e.kind == QLatin1String("item") && e.columns.size() == 4
                    && e.text.endsWith(QLatin1String(".jpg"));
            },
            "a picture's row");
        if (!row) {
            state.SkipWithError("the list shows no row");
            return;
        }
        user.rightClick(*row);
        if (!clickMenuEntry(user, QStringLiteral("Download All"))) {
            state.SkipWithError("Download All was not offered");
            return;
        }
        const Clock::time_point started = Clock::now();
        std::vector<double> waits;
        int misses = 0;
        // Whether the cataloguing's progress window came up beside the main window (looked for
        // once a second; a click right after a look is not timed).
        bool progressSeen = false;
        Clock::time_point lastLook = Clock::now();
        fs::file_time_type lastChange {};
        Clock::time_point restSince = Clock::now();
        for (int i = 0;; ++i) {
            const Clock::time_point due = Clock::now() + kClickEvery;
            const bool afterLook = !progressSeen && Clock::now() - lastLook > 1s;
            if (afterLook) {
                progressSeen = user.look().window(QStringLiteral("Cataloguing downloads")) != nullptr;
                lastLook = Clock::now();
            }
            const double wait = timeClick(x, places, i % 2 == 0 ? places.news : places.web);
            // After a look the program was busy answering it: that click is not timed.
            if (!afterLook && wait < 0)
                ++misses;
            else if (!afterLook)
                waits.push_back(wait * 1000);
            if (!afterLook && (wait < 0 || wait > 0.1))
                std::fprintf(stderr, "user_wait_web_bench: click %d, %.1f s into the download: %.0f ms\n", i,
                    secondsBetween(started, Clock::now()), wait * 1000);
            // Done once every picture is on disk and the volume has stopped growing for a while.
            std::error_code ec;
            const fs::file_time_type changed = fs::last_write_time(user.defaultVolume(), ec);
            if (changed != lastChange) {
                lastChange = changed;
                restSince = Clock::now();
            }
            if (picturesOnDisk(user) >= kPictures && Clock::now() - restSince > 5s)
                break;
            if (Clock::now() - started > 900s) {
                user.keepScreen("web-download-unfinished");
                state.SkipWithError("the download did not end");
                return;
            }
            std::this_thread::sleep_until(due);
        }
        const double took = secondsBetween(started, Clock::now()) - 5;
        // What held the window for long, as the program's trace names it.
        std::istringstream trace(user.trace());
        for (std::string line; std::getline(trace, line);)
            if (line.rfind("ScanTab:", 0) == 0 && line.find(" ms") != std::string::npos)
                std::fprintf(stderr, "user_wait_web_bench: the program's trace: %s\n", line.c_str());
        std::fprintf(stderr,
            "user_wait_web_bench: %zu clicks timed (%d never at rest), the download %.1f s\n", waits.size(),
            misses, took);
        if (waits.empty() || misses > 0) {
            state.SkipWithError("a click's wait never came to rest");
            return;
        }
        state.SetIterationTime(median(waits) / 1000);
        medians.push_back(median(waits));
        longest.push_back(*std::max_element(waits.begin(), waits.end()));
        idles.push_back(median(idle));
        downloads.push_back(took);
        clickCounts.push_back(static_cast<double>(waits.size()));
        progressWindows.push_back(progressSeen ? 1 : 0);
        if (!exitProgram(user)) {
            state.SkipWithError("the program did not end");
            return;
        }
        // The run did what it says: every picture is in the volume, once.
        const VolumeContents volume = readVolume(user.defaultVolume());
        size_t pictures = 0;
        for (const VolumeContents::File& file : volume.files)
            pictures += file.address.find("/" + kFolder + "/") != std::string::npos ? 1 : 0;
        if (!volume.opened || pictures != static_cast<size_t>(kPictures)) {
            std::fprintf(stderr, "user_wait_web_bench: the volume holds %zu of the pictures\n", pictures);
            state.SkipWithError("not every picture was catalogued");
            return;
        }
    }
    report(state, "wait_ms", medians);
    report(state, "max_ms", longest);
    report(state, "idle_ms", idles);
    report(state, "download_s", downloads);
    report(state, "clicks", clickCounts);
    report(state, "progress_window", progressWindows);
    state.SetLabel(loadNote());
}
BENCHMARK(BM_UserWaitWebDownloadClicks)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    gNginx = std::make_unique<benchnginx::Nginx>("web-wait");
    if (!gNginx->ok()) {
        std::fprintf(stderr, "user_wait_web_bench: nginx did not start\n");
        return 1;
    }
    const Clock::time_point made = Clock::now();
    if (!makeSite()) {
        std::fprintf(stderr, "user_wait_web_bench: the pictures could not be made\n");
        return 1;
    }
    std::fprintf(stderr, "user_wait_web_bench: site made in %.0f s\n", secondsBetween(made, Clock::now()));
    benchmark::RunSpecifiedBenchmarks();
    gNginx.reset();
    benchmark::Shutdown();
    return 0;
}
