// The slide show's beat as a user sees it (see bench/user_wait.h): the built program on an X
// server of its own with a 1920 x 1080 screen, driven through that server.
//
// UserWaitShowBeat/1, /3: the 16 photos of a folder (12 megapixels each, drawn at bench time from
//   varied sources with noise of each photo's own, baseline and progressive JPEG) listed and
//   selected in the Files tab, then Tools, Slideshow, Sequential Play at the show's delay of 1 s
//   in the preview pane: /1 one picture per beat, /3 three tiles (the show's default layout: each
//   new picture takes a tile and the tiles are laid out again). A beat's moment is the first
//   change of the screen after a quiet time (the first change after the menu is not counted: it
//   may be the menu closing); beat k is due k seconds after the first was due, and
//   the beat that came soonest against that schedule counts as on time. late_ms is the median of
//   the beats' lateness, max_late_ms the most any beat was late (each iteration's beats are
//   written to standard error). Goal: 32 ms for each layout.
//
// The photos are made in the user's home (linked from the photo cache, see makePhotos); the
// folder, program and X server go at exit. Each row reports the median of its iterations and
// the least (_min); its label the load.

#include "bench/user_wait.h"

#include "app/tests/user/show_user_steps.h"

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
constexpr int kShowPhotos = 16;
// The photos' sources (see PhotoSpec::source).
constexpr int kSources = 6;
// A change after this much quiet begins a beat, unless it comes this soon after the beat before
// (a beat's tiles being laid out again are part of it).
constexpr auto kBeatQuiet = 150ms;
constexpr auto kShortestBeat = 250ms;

std::unique_ptr<UserSession> gUser;

fs::path showFolder()
{
    return gUser->home() / "Show";
}

bool makeShowPhotos()
{
    std::vector<PhotoSpec> specs;
    for (int i = 0; i < kShowPhotos; ++i) {
        PhotoSpec spec;
        char name[32];
        std::snprintf(name, sizeof name, "show%02d.jpg", i);
        spec.path = showFolder() / name;
        spec.width = i % 4 == 3 ? 3000 : 4000;
        spec.height = i % 4 == 3 ? 4000 : 3000;
        spec.source = i % kSources;
        spec.seed = static_cast<uint32_t>(301 + i);
        spec.kind = i % 3 == 1 ? PhotoSpec::Kind::Progressive : PhotoSpec::Kind::Baseline;
        spec.quality = 85 + i % 10;
        specs.push_back(spec);
    }
    return makePhotos(specs);
}

// The program started again with the slide show's layout in the preview pane: `tiles` pictures
// at a time (1: one picture per beat; more: that many tiles), and the show's photos listed and
// selected.
bool restartWithShowTiles(int tiles)
{
    if (gUser->running() && !exitProgram(*gUser))
        return false;
    writeSettings(*gUser,
        { { "SSWhere", 1 }, { "SSHow", tiles > 1 ? 3 : 0 }, { "SSmaxWindows", tiles }, { "SSdelay", 1 },
            { "SSautoAdvance", 1 } });
    return gUser->start() && listAndSelectFolder(*gUser, showFolder());
}

void BM_UserWaitShowBeat(benchmark::State& state)
{
    XScreen x(gUser->display());
    if (!x.ok() || !restartWithShowTiles(static_cast<int>(state.range(0)))) {
        state.SkipWithError("the photos were not listed");
        return;
    }
    gUser->settle();
    const std::vector<QRect> areas = screenBands(kScreen, 12);
    std::vector<double> medians, latest;
    for (auto _ : state) {
        uint64_t last = x.look(areas);
        if (!gUser->chooseMenu({ QStringLiteral("Tools"), QStringLiteral("Slideshow"),
                QStringLiteral("#") + QString::number(res::kSequentialPlay) })) {
            state.SkipWithError("the show did not start");
            return;
        }
        const Clock::time_point start = Clock::now();
        std::vector<Clock::time_point> beats;
        Clock::time_point lastChange = start;
        // The first change may be the menu closing rather than a picture: it is watched but not
        // counted (the show loops, so there is always a next picture).
        while (static_cast<int>(beats.size()) < kShowPhotos + 1 && Clock::now() - start < 60s) {
            const uint64_t now = x.look(areas);
            const Clock::time_point at = Clock::now();
            if (now != last) {
                if (beats.empty() || (at - lastChange >= kBeatQuiet && at - beats.back() >= kShortestBeat))
                    beats.push_back(at);
                lastChange = at;
                last = now;
            }
            std::this_thread::sleep_for(1ms);
        }
        x.key(kKeyEscape);
        gUser->settle();
        if (!beats.empty())
            beats.erase(beats.begin());
        if (static_cast<int>(beats.size()) < kShowPhotos) {
            gUser->keepScreen("show-stalled");
            state.SkipWithError("the show did not show every photo");
            return;
        }
        // The schedule: beat k due k seconds after the first was due. A beat cannot come before its
        // time, so the beat that came soonest against the first one's time is taken as on time
        // (the first picture may itself have come late).
        std::vector<double> offsets;
        for (int k = 0; k < kShowPhotos; ++k)
            offsets.push_back(secondsBetween(beats[0], beats[static_cast<size_t>(k)]) - k);
        const double due = *std::min_element(offsets.begin(), offsets.end());
        std::vector<double> lateness;
        std::string line;
        for (double offset : offsets) {
            lateness.push_back((offset - due) * 1000);
            line += " " + std::to_string(static_cast<int>(lateness.back()));
        }
        std::fprintf(stderr, "user_wait_show_bench: %d tiles, each beat late by (ms):%s\n",
            static_cast<int>(state.range(0)), line.c_str());
        state.SetIterationTime(secondsBetween(beats[0], beats.back()));
        medians.push_back(median(lateness));
        latest.push_back(*std::max_element(lateness.begin(), lateness.end()));
    }
    report(state, "late_ms", medians);
    report(state, "max_late_ms", latest);
    state.SetLabel(loadNote());
}
BENCHMARK(BM_UserWaitShowBeat)->Arg(1)->Arg(3)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    gUser = std::make_unique<UserSession>(kScreen);
    gUser->markSetUp();
    const Clock::time_point made = Clock::now();
    if (!makeShowPhotos()) {
        std::fprintf(stderr, "user_wait_show_bench: the photos could not be made\n");
        return 1;
    }
    std::fprintf(stderr, "user_wait_show_bench: photos made in %.0f s\n", secondsBetween(made, Clock::now()));
    benchmark::RunSpecifiedBenchmarks();
    gUser.reset();
    benchmark::Shutdown();
    return 0;
}
