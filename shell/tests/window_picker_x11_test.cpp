// Needs a real X server: CTest runs this program under its own Xvfb with Qt's X11 platform. The
// mouse is moved and pressed with xdotool, as a person would, while the picker holds the pointer.
#include "shell/controls/window_picker.h"
#include "shell/tests/controls_test_support.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ControlsEnvironment);

class WindowPickerX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "no X server";
        ControlsApplication();
        ASSERT_TRUE(WindowPicker::available());
        target_ = std::make_unique<QWidget>();
        target_->setWindowTitle(QStringLiteral("Picker target ü"));
        target_->setGeometry(100, 120, 240, 160);
        target_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(target_.get()));
    }

    // Runs xdotool beside the event loop (the picker answers on the user-interface thread).
    static void mouse(const std::string& actions)
    {
        std::atomic<bool> done { false };
        std::thread run([&] {
            const std::string command = "xdotool " + actions;
            EXPECT_EQ(std::system(command.c_str()), 0) << command;
            done = true;
        });
        WaitFor([&] { return done.load(); });
        run.join();
    }

    std::unique_ptr<QWidget> target_;
};

TEST_F(WindowPickerX11, PressDragAndReleaseOverAWindowReportsIt)
{
    WindowPicker picker;
    std::optional<WindowPicker::Picked> picked;
    ASSERT_TRUE(picker.Start([&](const WindowPicker::Picked& p) { picked = p; }));
    EXPECT_TRUE(picker.picking());
    // Pressed beside the window, dragged over it, released there.
    mouse("mousemove 20 20 mousedown 1 mousemove 150 160 mousemove 200 200 mouseup 1");
    ASSERT_TRUE(WaitFor([&] { return picked.has_value(); }));
    EXPECT_FALSE(picker.picking());
    EXPECT_EQ(picked->window, static_cast<uint32_t>(target_->winId()));
    EXPECT_EQ(picked->title, "Picker target ü");
    EXPECT_EQ(picked->rect, target_->geometry());
    EXPECT_EQ(picked->point, QPoint(200, 200));
    // A plain drag picks the window, not the rectangle it crossed.
    EXPECT_EQ(picked->pressPoint, QPoint(20, 20));
    EXPECT_FALSE(picked->rectangle);
    EXPECT_TRUE(picked->area().isEmpty());
}

TEST_F(WindowPickerX11, AShiftDragMarksOutTheRectangleBetweenItsPoints)
{
    WindowPicker picker;
    std::optional<WindowPicker::Picked> picked;
    ASSERT_TRUE(picker.Start([&](const WindowPicker::Picked& p) { picked = p; }));
    // Dragged up and to the left: the rectangle is the same, both corners included.
    mouse("mousemove 300 250 keydown shift mousedown 1 mousemove 200 200 mousemove 150 170 mouseup 1 keyup "
          "shift");
    ASSERT_TRUE(WaitFor([&] { return picked.has_value(); }));
    EXPECT_TRUE(picked->rectangle);
    EXPECT_EQ(picked->pressPoint, QPoint(300, 250));
    EXPECT_EQ(picked->point, QPoint(150, 170));
    EXPECT_EQ(picked->area(), QRect(QPoint(150, 170), QPoint(300, 250)));
    EXPECT_EQ(picked->area().width(), 151);
    // The window under the release point is still named.
    EXPECT_EQ(picked->window, static_cast<uint32_t>(target_->winId()));
}

TEST_F(WindowPickerX11, TheRightButtonCancelsWithoutACallback)
{
    WindowPicker picker;
    static int calls = 0;
    calls = 0;
    ASSERT_TRUE(picker.Start(7, [](uint32_t, int, int) { ++calls; }));
    mouse("mousemove 150 150 click 3");
    ASSERT_TRUE(WaitFor([&] { return !picker.picking(); }));
    EXPECT_EQ(calls, 0);

    // The plain callback hears its argument and the point; the pointer is free again after it.
    static uint32_t argument = 0;
    static QPoint point;
    ASSERT_TRUE(picker.Start(42, [](uint32_t a, int x, int y) {
        argument = a;
        point = QPoint(x, y);
    }));
    mouse("mousemove 130 140 click 1");
    ASSERT_TRUE(WaitFor([&] { return argument == 42; }));
    EXPECT_EQ(point, QPoint(130, 140));
    EXPECT_FALSE(picker.picking());
}

} // namespace
} // namespace quarn
