// The shell's windows, its window helpers and the application's host interface are the
// user-interface thread's: reached from a worker they stop the program where assertions are on,
// before they race the event loop, and the report names what was reached.
#include "core/settings/app_settings.h"
#include "core/settings/colour_schemes.h"
#include "platform/registry.h"
#include "shell/controls/recategorize_dlg.h"
#include "shell/controls/shell_list_ctrl.h"
#include "shell/controls/title_room.h"
#include "shell/frame/frame_host.h"
#include "shell/leftpane/left_cat_parts.h"
#include "shell/tests/controls_test_support.h"
#include "testing/needs_assertions.h"
#include "testing/temp_folder.h"

#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ControlsEnvironment);

// A host with nothing behind it: only its life on a thread matters here.
class IdleHost : public FrameHost {
public:
    explicit IdleHost(const std::filesystem::path& folder)
        : store_(folder / "user.ini")
        , profile_(store_)
    { }
    AppSettings& settings() override { return settings_; }
    Profile& profile() override { return profile_; }
    Registry& userStore() override { return store_; }
    ColorSchemes& colourSchemes() override { return schemes_; }
    Volume* openVolume() override { return nullptr; }
    int autoMinimiseDelay() const override { return 0; }
    void showInformation(const std::string&) override { }
    AppHooks& hooks() override { return hooks_; }
    FrameOptions frameOptions() const override { return {}; }
    void addWorker(Stoppable*) override { }
    void addKeptFiles(KeptFiles*) override { }
    void scheduleIdle() override { }
    bool handlesCommand(int) const override { return false; }
    void runCommand(int) override { }

private:
    Registry store_;
    Profile profile_;
    AppSettings settings_;
    ColorSchemes schemes_;
    AppHooks hooks_;
};

TEST(ShellUiThreadRules, AWindowOrHelperReachedFromAWorkerStopsTheProgramNamingIt)
{
    QUARN_NEEDS_ASSERTIONS();
    ControlsApplication();
    const test::TempFolder folder("shell-ui-thread");
    struct Case {
        const char* what;
        // Made on the test's thread (null: nothing to make); the worker is given it.
        std::function<std::shared_ptr<void>()> make;
        std::function<void(std::shared_ptr<void>& made)> onWorker;
        const char* report;
    };
    const auto destroy = [](std::shared_ptr<void>& made) { made.reset(); };
    const Case cases[] = {
        { "a file list destroyed on a worker", [] { return std::make_shared<ShellListCtrl>(); }, destroy,
            "ShellListCtrl: destroyed off the user-interface thread" },
        { "the categories dialog destroyed on a worker",
            [] { return std::make_shared<RecategorizeDlg>(QStringLiteral("Name"), nullptr); }, destroy,
            "sizing_layout.cpp:[0-9]+: [A-Za-z]+: destroyed off the user-interface thread" },
        { "the application's host destroyed on a worker",
            [&folder] { return std::make_shared<IdleHost>(folder.path()); }, destroy,
            "FrameHost: destroyed off the user-interface thread" },
        { "a title measured on a worker", nullptr,
            [](std::shared_ptr<void>&) { (void)TitleRoom::WidthFor(QStringLiteral("Title")); },
            "WidthFor: used off the user-interface thread" },
        { "a category row's branch walked on a worker", nullptr,
            [](std::shared_ptr<void>&) {
                QTreeWidgetItem row;
                (void)left_cat::descendants(&row);
            },
            "descendants: used off the user-interface thread" },
    };
    for (const Case& c : cases) {
        std::shared_ptr<void> made = c.make ? c.make() : nullptr;
        EXPECT_DEATH(
            {
                std::thread worker([&] { c.onWorker(made); });
                worker.join();
            },
            c.report)
            << c.what;
    }
}

} // namespace
} // namespace quarn
