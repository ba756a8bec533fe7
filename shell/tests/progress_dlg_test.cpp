#include "shell/frame/progress_dlg.h"
#include "shell/tests/controls_test_support.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ControlsEnvironment);

class ProgressWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        ControlsApplication();
        main_ = std::make_unique<QWidget>();
        main_->show();
        host_ = std::make_unique<QtProgressHost>([this] { return main_.get(); });
    }

    static int openDialogs()
    {
        int n = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (dynamic_cast<ProgressDlg*>(widget) != nullptr && widget->isVisible())
                ++n;
        return n;
    }

    std::unique_ptr<QWidget> main_;
    std::unique_ptr<QtProgressHost> host_;
};

// However the work ends (done, failed, cancelled) its progress window goes and the main window
// comes back: a bar whose work never reaches its end holds nothing open.
TEST_F(ProgressWindows, TheWindowClosesOnSuccessErrorAndCancelAlike)
{
    enum class Ending { Success, Error, Cancel };
    for (Ending ending : { Ending::Success, Ending::Error, Ending::Cancel }) {
        std::atomic<bool> running { true };
        std::atomic<bool> halfway { false };
        std::atomic<bool> seen { false };
        // The work: its state ends with its scope, however the work ends.
        auto body = [&] {
            ProgressState state("Working", host_.get());
            state.Start();
            state.SetRange(100);
            for (int i = 0; i < 100; ++i) {
                if (!state.SetPos(i))
                    return; // cancelled by the user
                if (i == 50) {
                    halfway = true;
                    while (!seen.load()) // the window is up and looked at
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    if (ending == Ending::Error)
                        return; // a failure
                    while (ending == Ending::Cancel && !state.IsCancelled())
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
            state.Stop();
        };
        std::thread work([&] {
            body();
            running = false;
        });
        const bool up = WaitFor([&] { return halfway.load() && openDialogs() == 1; });
        seen = true;
        if (!up) {
            work.join();
            FAIL() << "no progress window, ending " << static_cast<int>(ending);
        }
        if (ending == Ending::Cancel) {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* dialog = dynamic_cast<ProgressDlg*>(widget);
                    dialog != nullptr && dialog->isVisible()) {
                    EXPECT_TRUE(dialog->bar()->ShownText().endsWith(u'%'));
                    dialog->findChild<QPushButton*>()->click();
                }
        }
        EXPECT_TRUE(WaitFor([&] { return !running.load(); }));
        work.join();
        EXPECT_TRUE(WaitFor([&] { return openDialogs() == 0 && main_->isEnabled(); }))
            << "ending " << static_cast<int>(ending);
    }
}

TEST_F(ProgressWindows, TheBarShowsTheStatesPositionAsAPercentage)
{
    ProgressState state("Counting", host_.get());
    state.Start();
    ProgressDlg* dialog = host_->dialogOf(state);
    ASSERT_NE(dialog, nullptr);
    state.SetRange(101); // the bar runs 0..100
    state.SetPos(25);
    ASSERT_TRUE(WaitFor([&] { return dialog->bar()->value() == 25; }));
    EXPECT_EQ(dialog->bar()->ShownText(), "25%");
    state.Stop();
    EXPECT_EQ(openDialogs(), 0);
}

} // namespace
} // namespace quarn
