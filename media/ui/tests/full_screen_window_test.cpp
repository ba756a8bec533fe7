// The full-screen window: shown over the screen on first use, its Escape watch, its menu
// commands reaching the slide show as keys, ending and destroying it with its viewers.
#include "media/ui/viewer_list.h"
#include "media/ui/window_layout.h"
#include "media/ui/window_stack.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QBackingStore>
#include <QDialog>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTest>

namespace quarn {
namespace {

using namespace ui_testing;

class FullScreenWindow : public PictureWindowTest { };

struct HideCounter : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::Hide ? 1 : 0;
        return false;
    }
};

TEST_F(FullScreenWindow, ShowsBlackOverTheScreenAndMarksThePlacement)
{
    EXPECT_EQ(FullScreen::Window(), nullptr);
    EXPECT_FALSE(FullScreen::IsShown());
    QWidget* w = FullScreen::Get(true);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(FullScreen::IsShown());
    EXPECT_EQ(w->geometry(), QGuiApplication::primaryScreen()->geometry());
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(w->cursor().shape(), Qt::ForbiddenCursor);
    EXPECT_EQ(host->placementPending, 1);
    EXPECT_TRUE(FullScreen::EscapeWatchArmed());
    QImage shot = saveGrab(w, QStringLiteral("fullscreen_empty"));
    EXPECT_EQ(shot.pixelColor(10, 10), QColor(Qt::black));
    // Hiding restores the splitter placement; the window stays for the next use.
    EXPECT_EQ(FullScreen::Get(false), w);
    EXPECT_FALSE(FullScreen::IsShown());
    EXPECT_FALSE(FullScreen::EscapeWatchArmed());
    EXPECT_EQ(host->splitterRestored, 1);
    EXPECT_EQ(FullScreen::Get(true), w);
    EXPECT_EQ(host->placementPending, 2);
}

TEST_F(FullScreenWindow, EscapeWatchClosesItsViewersAndHidesIt)
{
    DisplayMode full { .where = 2, .size = 0 };
    ShowPicObject* v = open(ShowPicObject::Owner::FullScreen(), drawnPicture(300, 200), &full);
    DisplayMode desk { .where = 3 };
    ShowPicObject* other = open(ShowPicObject::Owner::Desktop(), drawnPicture(100, 100), &desk);
    QWidget* w = FullScreen::Window();
    saveGrab(w, QStringLiteral("fullscreen_one_viewer"));
    // Nothing pressed: the watch keeps it.
    FullScreen::OnTimer(FullScreen::kEscapeTimerId);
    EXPECT_TRUE(FullScreen::IsShown());
    // Escape pressed on the full-screen window itself (not on a viewer).
    w->activateWindow();
    w->setFocus();
    QTest::keyPress(w, Qt::Key_Escape);
    EXPECT_TRUE(FullScreen::IsShown()); // seen at the next tick
    FullScreen::OnTimer(FullScreen::kEscapeTimerId);
    EXPECT_FALSE(FullScreen::IsShown());
    EXPECT_EQ(ViewerList::CountFor(w), 0);
    EXPECT_EQ(ViewerList::All(), std::vector<ShowPicObject*> { other });
    EXPECT_NE(std::find(host->videoCloses.begin(), host->videoCloses.end(), w), host->videoCloses.end());
    (void)v;
}

TEST_F(FullScreenWindow, MenuCommandsReachTheSlideShowAsKeys)
{
    FullScreen::Get(true);
    QMenu menu;
    FullScreen::BuildMenu(menu);
    QStringList texts;
    for (QAction* a : menu.actions())
        texts << (a->isSeparator() ? QStringLiteral("-")
                                   : a->text() + QLatin1Char('=') + a->data().toString());
    EXPECT_EQ(texts.join(QLatin1Char(' ')),
        QStringLiteral("&Thumbnails=1 &Retile=2 - &Next File=3 &Prev File=4 &First File=5 &Last File=6 "
                       "R&andom File=7 - &Close=0"));
    for (int c = 3; c <= 7; ++c)
        FullScreen::OnCommand(c);
    settle();
    const std::vector<std::pair<int, int>> expected
        = { { kVkRight, 2 }, { kVkLeft, 2 }, { kVkHome, 2 }, { kVkEnd, 2 }, { kVkSpace, 2 } };
    EXPECT_EQ(host->notified, expected);
}

TEST_F(FullScreenWindow, ThumbnailsPutsTheMainWindowOnTopAndCloseEndsIt)
{
    QWidget* w = FullScreen::Get(true);
    // The main window comes up without being hidden on the way (a window shown anew is placed
    // under the one with the keys by a window manager).
    HideCounter hides;
    host->main->installEventFilter(&hides);
    FullScreen::OnCommand(1);
    EXPECT_TRUE(host->main->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(host->main->isVisible());
    EXPECT_EQ(hides.count, 0);
    EXPECT_TRUE(WindowStack::MainAbove());
    EXPECT_EQ(host->main->pos(), w->mapToGlobal(QPoint(0, 0)));
    EXPECT_EQ(host->splitterSaved, 1);
    WindowLayout::SetStayOnTop(false, -1, -1);
    EXPECT_FALSE(host->main->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(WindowStack::MainAbove());
    EXPECT_EQ(hides.count, 0);
    host->main->removeEventFilter(&hides);
    EXPECT_EQ(host->splitterRestored, 1);
    // A left click ends full-screen display.
    DisplayMode full { .where = 2 };
    open(ShowPicObject::Owner::FullScreen(), drawnPicture(100, 100), &full);
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(790, 790));
    EXPECT_FALSE(FullScreen::IsShown());
    EXPECT_EQ(ViewerList::CountFor(nullptr), 0);
}

TEST_F(FullScreenWindow, MessagesAndDialogsStandAboveItThePicturesOnTheDesktopAndTheMainWindowDoNot)
{
    FullScreen::Get(true);
    DisplayMode desk { .where = 3 };
    ShowPicObject* popup = open(ShowPicObject::Owner::Desktop(), drawnPicture(100, 100), &desk);
    ASSERT_NE(popup->window(), nullptr);
    QDialog dialog;
    QWidget own(nullptr, Qt::Window);
    QWidget tool(nullptr, Qt::Tool);
    const struct {
        const char* what;
        const QWidget* window;
        bool above;
    } cases[] = {
        { "a dialog", &dialog, true },
        { "a window of its own", &own, true },
        { "a picture on the desktop", popup->window(), false },
        { "the main window", host->main.get(), false },
        { "the full screen", FullScreen::Window(), false },
        { "a tool window", &tool, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowStack::StandsAbove(c.window), c.above) << c.what;
}

TEST_F(FullScreenWindow, DestroyClosesItsViewersAndTheWindow)
{
    DisplayMode full { .where = 2 };
    open(ShowPicObject::Owner::FullScreen(), drawnPicture(100, 100), &full);
    QPointer<QWidget> w = FullScreen::Window();
    FullScreen::Destroy();
    EXPECT_TRUE(w.isNull());
    EXPECT_EQ(FullScreen::Window(), nullptr);
    EXPECT_EQ(ViewerList::CountFor(nullptr), 0);
    FullScreen::End(); // nothing to end
    FullScreen::OnTimer(FullScreen::kEscapeTimerId);
}

// Made ready before its first use, the window is there hidden with a backing store of its size,
// painted in bands on later turns of the event loop; asked again it is not made twice; shown, it
// is the same window and black. Shown before its bands are done, they stop, and the window still
// shows black.
TEST_F(FullScreenWindow, PreparedBeforeItsFirstUseItIsMadeHiddenAndShowsBlackWhenShown)
{
    for (const bool shownEarly : { false, true }) {
        SCOPED_TRACE(shownEarly ? "shown before its bands are painted" : "shown once prepared");
        FullScreen::Prepare();
        QWidget* w = FullScreen::Window();
        ASSERT_NE(w, nullptr);
        EXPECT_FALSE(FullScreen::IsShown());
        ASSERT_NE(w->backingStore(), nullptr);
        EXPECT_EQ(w->backingStore()->size(), w->size());
        EXPECT_EQ(w->size(), QGuiApplication::primaryScreen()->geometry().size());
        if (shownEarly) {
            EXPECT_EQ(FullScreen::Get(true), w);
            QApplication::processEvents();
            EXPECT_FALSE(FullScreen::Prepared());
        } else {
            for (int turn = 0; turn < 50 && !FullScreen::Prepared(); ++turn)
                QApplication::processEvents();
            EXPECT_TRUE(FullScreen::Prepared());
            FullScreen::Prepare();
            EXPECT_EQ(FullScreen::Window(), w);
            EXPECT_EQ(FullScreen::Get(true), w);
        }
        EXPECT_TRUE(FullScreen::IsShown());
        const QImage shot = w->grab().toImage();
        EXPECT_EQ(shot.pixelColor(10, 10), QColor(Qt::black));
        EXPECT_EQ(shot.pixelColor(shot.width() - 1, shot.height() - 1), QColor(Qt::black));
        FullScreen::Destroy();
    }
}

} // namespace
} // namespace quarn
