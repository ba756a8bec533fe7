// The web scan page's parts are the user-interface thread's: reached from a worker (the pool's
// threads run beside the page) they stop the program where assertions are on, before they race
// the event loop, and the report names what was reached.
#include "shell/tests/shell_test_support.h"
#include "testing/needs_assertions.h"
#include "web/ui/connection_bars.h"
#include "web/ui/scan_tab_parts.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

namespace quarn {
namespace {

const auto* const kQtEnvironment
    = ::testing::AddGlobalTestEnvironment(new quarn::testing::QtApplicationEnvironment);

TEST(WebUiThreadRules, APartOfTheScanPageReachedFromAWorkerStopsTheProgramNamingIt)
{
    QUARN_NEEDS_ASSERTIONS();
    quarn::testing::TestApplication();
    QWidget page;
    auto bars = std::make_unique<ConnectionBars>(&page);
    const struct {
        const char* what;
        std::function<void()> onWorker;
        const char* report;
    } cases[] = {
        { "the status line written", [] { scan_tab_parts::showStatus(QStringLiteral("Scanning")); },
            "showStatus: used off the user-interface thread" },
        { "the connection bars destroyed", [&bars] { bars.reset(); },
            "ConnectionBars: destroyed off the user-interface thread" },
    };
    for (const auto& c : cases)
        EXPECT_DEATH(
            {
                std::thread worker(c.onWorker);
                worker.join();
            },
            c.report)
            << c.what;
}

} // namespace
} // namespace quarn
