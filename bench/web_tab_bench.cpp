// The depth-2 scan as the user waits for it in the window: the program's main window (offscreen,
// with the user's default web settings and a depth of 2), its "Web" tab, an address sent from the
// address box with Enter and the "Scan" dialog answered "scan only". Timed from the answer until
// the page shows the scan over (the site tree usable again, "Total ... files" in the status bar).
// Its peer, in the same iteration, is wget's depth-2 recursive retrieval of the same site, which
// fetches every page and file it meets (many times the requests); the counter "ratio" is the scan's
// time over wget's (smaller is better).
//
// The benchmark starts a private nginx of its own (scripts/nginx-start.sh) on a free port of
// 127.0.0.1, writes a generated site of a few hundred pages into its document folder, and runs the
// program in a home folder of its own; both are removed at exit. Runs on Qt's offscreen platform.
#include "app/program_commands.h"
#include "bench/bench_nginx.h"
#include "bench/program_home.h"
#include "platform/registry.h"
#include "shell/app/qel_app.h"
#include "shell/frame/left_ctrl.h"
#include "shell/frame/main_frame.h"
#include "web/tests/test_site.h"
#include "web/ui/scan_tab.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace quarn;
using Clock = std::chrono::steady_clock;

constexpr int kPages = 770;
constexpr int kFiles = 300;
constexpr int kDepth = 2;

benchnginx::Nginx* gNginx = nullptr;
// The program's home, removed at the very end (the program still writes there as the process
// ends).
fs::path gHome;
testsite::Site* gSite = nullptr;
CQelApp* gApp = nullptr;

// Runs the event loop until the condition holds or a minute has passed.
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

// One scan from the address box; the time from the answered dialog to the scan shown over, in
// seconds (negative when it did not end).
double scanOnce(ScanTab& page, CMainFrame& frame)
{
    frame.statusBar()->clearMessage();
    page.addressBox()->setEditText(QString::fromStdString(gSite->startUrl()));
    Clock::time_point answered;
    // The "Scan" dialog is answered as soon as it is up, with its default "scan only".
    QTimer answer;
    answer.setInterval(0);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            answer.stop();
            answered = Clock::now();
            dialog->accept();
        }
    });
    answer.start();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(page.addressBox(), &enter);
    const bool ended = pumpUntil([&] {
        return !page.isWorking() && page.tree()->isEnabled()
            && frame.statusBar()->currentMessage().startsWith(QStringLiteral("Total "));
    });
    return ended ? std::chrono::duration<double>(Clock::now() - answered).count() : -1;
}

double wgetOnce(int run, int64_t* requests)
{
    const std::string out = gNginx->prefix() + "/wget-" + std::to_string(run);
    fs::create_directories(out);
    const std::string log = out + ".log";
    const std::string command = "cd '" + out + "' && wget -nv --no-proxy -e robots=off -r -l "
        + std::to_string(kDepth) + " '" + gSite->startUrl() + "' >'" + log + "' 2>&1";
    const auto start = Clock::now();
    const int rc = std::system(command.c_str());
    (void)rc; // the missing page and file make wget report a failure
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (FILE* f = std::fopen(log.c_str(), "r")) {
        char line[4096];
        while (std::fgets(line, sizeof line, f))
            *requests += std::string(line).find(" URL:") != std::string::npos;
        std::fclose(f);
    }
    std::error_code ec;
    fs::remove_all(out, ec);
    fs::remove(log, ec);
    return seconds;
}

void BM_WebTabScanDepthTwoBesideWget(benchmark::State& state)
{
    CMainFrame* frame = gApp != nullptr ? gApp->mainFrame() : nullptr;
    ScanTab* page = ScanTab::instance();
    if (frame == nullptr || page == nullptr) {
        state.SkipWithError("the main window did not start");
        return;
    }
    double ours = 0;
    double theirs = 0;
    int64_t wgetRequests = 0;
    int run = 0;
    for (auto _ : state) {
        const double scan = scanOnce(*page, *frame);
        if (scan < 0) {
            state.SkipWithError("the scan did not end");
            return;
        }
        ours += scan;
        state.SetIterationTime(scan);
        theirs += wgetOnce(run++, &wgetRequests);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    state.counters["scan_ms"] = ours * 1000 / n;
    state.counters["wget_ms"] = theirs * 1000 / n;
    state.counters["wget_requests"] = static_cast<double>(wgetRequests) / n;
}
BENCHMARK(BM_WebTabScanDepthTwoBesideWget)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// A home of the program's own, set up as after its first start, with a scan depth of 2.
fs::path makeHome()
{
    const fs::path home = benchhome::makeProgramHome("web-tab-bench");
    if (home.empty())
        return {};
    Registry user(home / ".config/quarn" / Registry::fileName(RegistryRoot::CurrentUser));
    (void)Profile(user).WriteProfileInt("Settings", "httpScanDepth", kDepth);
    (void)user.flush();
    return home;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchnginx::Nginx nginx("web-tab-bench");
    if (!nginx.ok()) {
        std::fprintf(stderr, "web_tab_bench: nginx did not start\n");
        return 1;
    }
    testsite::Site site(nginx.html(), "tab-site", nginx.port(), kPages, kFiles);
    site.write();
    gNginx = &nginx;
    gSite = &site;
    gHome = makeHome();
    if (gHome.empty())
        return 1;
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(gHome, ec);
    });

    int qtArgc = 1;
    char name[] = "web_tab_bench";
    char* qtArgv[] = { name, nullptr };
    QApplication application(qtArgc, qtArgv);
    InstallProgramCommands(SpeechOutput::Buffer, false);
    {
        CQelApp app(benchhome::benchServices());
        if (app.InitInstance({}) && app.mainFrame() != nullptr) {
            app.mainFrame()->resize(1000, 700);
            app.mainFrame()->show();
            app.mainFrame()->leftPane()->setCurrentIndex(LeftCtrl::kWebPage);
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
