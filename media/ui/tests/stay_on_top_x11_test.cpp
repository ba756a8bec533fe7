// Needs a real X server: CTest runs this program under xvfb-run with Qt's X11 platform, where
// windows have a stacking order. Page Up and Page Down in a viewer switch which of the main
// window and the picture windows lies on top; the full-screen window stays above the main
// window unless Page Up made the main window stay on top of it.
#include "ui_test_support.h"

#include <QApplication>
#include <QTest>

#include <cstdlib>

namespace quarn::ui_testing {
namespace {

class StayOnTop : public PictureWindowTest {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "no X server";
        PictureWindowTest::SetUp();
        host->main->move(0, 0);
        settleWindows();
    }

    // Lets the X server take the stacking changes.
    static void settleWindows()
    {
        for (int i = 0; i < 10; ++i) {
            QTest::qWait(20);
            settle();
        }
    }

    static void press(ShowPicObject* viewer, Qt::Key key)
    {
        QTest::keyClick(viewer->window(), key);
        settleWindows();
    }

    // The top-level window seen at a point of the main window that no viewer covers.
    QWidget* onTop() const { return QApplication::topLevelAt(host->main->mapToGlobal(QPoint(650, 450))); }
};

TEST_F(StayOnTop, PageDownInAFullScreenViewerLeavesTheFullScreenAboveTheMainWindow)
{
    ShowPicObject* v = open(ShowPicObject::Owner::FullScreen(), drawnPicture(300, 200));
    settleWindows();
    QWidget* full = FullScreen::Window();
    ASSERT_NE(full, nullptr);
    ASSERT_EQ(onTop(), full);
    press(v, Qt::Key_PageDown);
    EXPECT_EQ(onTop(), full);
    // Page Up makes the main window stay above the full screen; Page Down ends that.
    press(v, Qt::Key_PageUp);
    EXPECT_EQ(onTop(), host->main.get());
    press(v, Qt::Key_PageDown);
    EXPECT_EQ(onTop(), full);
}

TEST_F(StayOnTop, PageUpAndPageDownSwitchTheDesktopViewersAndTheMainWindow)
{
    ShowPicObject* v = open(ShowPicObject::Owner::Desktop(), drawnPicture(300, 200));
    settleWindows();
    v->window()->setGeometry(host->main->mapToGlobal(QPoint(600, 400)).x(),
        host->main->mapToGlobal(QPoint(600, 400)).y(), 200, 150);
    settleWindows();
    press(v, Qt::Key_PageDown);
    EXPECT_EQ(onTop(), host->main.get());
    press(v, Qt::Key_PageUp);
    EXPECT_EQ(onTop(), v->window());
}

} // namespace
} // namespace quarn::ui_testing
