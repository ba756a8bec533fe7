// Picture viewers in their three owners: opening pictures of several sizes, drawing them the
// right way up, zooming, panning, key steps, Escape, animation frame by frame, the list of
// viewers through every kind of close, keeping, the context menu, files and callbacks.
// Pictures of the viewers are saved among the test outputs.
#include "media/tests/picture_test_support.h"
#include "media/ui/bitmap_class_win.h"
#include "media/ui/bitmap_window_class.h"
#include "media/ui/dib_image_view.h"
#include "media/ui/viewer_list.h"
#include "media/ui/window_layout.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <functional>
#include <set>

namespace quarn {
namespace {

using namespace ui_testing;

struct OwnerCase {
    const char* name;
    ShowPicObject::Owner owner;
    DisplayMode mode;
};

std::vector<OwnerCase> owners()
{
    return {
        { "preview", ShowPicObject::Owner::Preview(), DisplayMode { .where = 1, .mode = 0, .size = 0 } },
        { "fullscreen", ShowPicObject::Owner::FullScreen(),
            DisplayMode { .where = 2, .mode = 0, .size = 2 } },
        { "desktop", ShowPicObject::Owner::Desktop(), DisplayMode { .where = 3, .mode = 0, .size = 0 } },
    };
}

struct PictureCase {
    const char* name;
    std::function<std::unique_ptr<DibImage>()> make;
};

std::vector<PictureCase> pictures()
{
    return {
        { "bmp_37x23", [] { return loadPicture("bmp_24bit.bmp"); } },
        { "bmp8_37x23", [] { return loadPicture("bmp_8bit.bmp"); } },
        { "jpeg_96x64", [] { return loadPicture("jpeg_baseline.jpg"); } },
        { "png_37x23", [] { return loadPicture("png_rgb8.png"); } },
        { "drawn_640x480", [] { return drawnPicture(640, 480); } },
        { "drawn_1600x300", [] { return drawnPicture(1600, 300); } },
        { "drawn_200x900", [] { return drawnPicture(200, 900); } },
    };
}

QRect areaOf(QObject* owner)
{
    WinRect a = WindowLayout::OwnerArea(owner);
    return QRect(a.left, a.top, a.width(), a.height());
}

class PictureViewer : public PictureWindowTest { };

TEST_F(PictureViewer, OpensPicturesOfSeveralSizesInEachOwner)
{
    for (const OwnerCase& o : owners()) {
        int opened = 0;
        for (const PictureCase& p : pictures()) {
            SCOPED_TRACE(::testing::Message() << o.name << " " << p.name);
            std::unique_ptr<DibImage> picture = p.make();
            ASSERT_TRUE(picture && picture->isValid());
            const int pw = picture->width(), ph = picture->height();
            ShowPicObject* v = open(o.owner, std::move(picture), &o.mode, QString::fromLatin1(p.name));
            ++opened;
            QWidget* w = v->window();
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(ViewerList::FindByWindow(w), v);
            EXPECT_TRUE(BitmapWindowClass::IsBitmapWindow(w));
            EXPECT_EQ(ViewerList::CountFor(v->owner()), opened);
            EXPECT_EQ(v->ownerKind(), o.mode.where);
            if (o.mode.where == 1) {
                EXPECT_EQ(w->parentWidget(), host->preview);
            }
            if (o.mode.where == 2) {
                EXPECT_EQ(w->parentWidget(), FullScreen::Window());
                EXPECT_TRUE(FullScreen::IsShown());
            }
            if (o.mode.where == 3) {
                EXPECT_TRUE(w->isWindow());
            }
            // Inside its owner.
            const QRect area = areaOf(v->owner());
            EXPECT_TRUE(area.contains(w->geometry()))
                << w->geometry().x() << "," << w->geometry().y() << " " << w->width() << "x" << w->height();
            // Fitted windows keep the picture's proportions; native ones its size when it fits.
            const double ratio = static_cast<double>(pw) / ph;
            if (o.mode.size == 0) {
                EXPECT_NEAR(static_cast<double>(w->width()) / w->height(), ratio, ratio * 0.03);
            } else if (pw <= area.width() && ph <= area.height()) {
                EXPECT_EQ(w->size(), QSize(pw, ph));
            }
            // The picture is drawn inside the window.
            const Rect16 d = v->bitmapWindow()->destRect();
            EXPECT_GE(d.left, 0);
            EXPECT_GE(d.top, 0);
            EXPECT_LE(d.right, w->width() - 1);
            EXPECT_LE(d.bottom, w->height() - 1);
            EXPECT_GT(d.width(), 0);
            saveGrab(w,
                QStringLiteral("viewer_%1_%2").arg(QString::fromLatin1(o.name), QString::fromLatin1(p.name)));
        }
        if (o.mode.where == 1)
            saveGrab(host->main.get(), QStringLiteral("viewer_preview_pane_all"));
        if (o.mode.where == 2)
            saveGrab(FullScreen::Window(), QStringLiteral("viewer_fullscreen_all"));
    }
}

TEST_F(PictureViewer, DrawsTheTopRowsAtTheTop)
{
    DisplayMode native { .where = 3, .mode = 0, .size = 2 };
    ShowPicObject* v = open(ShowPicObject::Owner::Desktop(), drawnPicture(200, 100), &native);
    ASSERT_EQ(v->window()->size(), QSize(200, 100));
    QImage shot = saveGrab(v->window(), QStringLiteral("viewer_top_row_red"));
    ASSERT_EQ(shot.size(), QSize(200, 100));
    const QColor top = shot.pixelColor(100, 5), bottom = shot.pixelColor(100, 95);
    EXPECT_GT(top.red(), 200);
    EXPECT_LT(top.blue(), 80);
    EXPECT_GT(bottom.blue(), 200);
    EXPECT_LT(bottom.red(), 80);
}

TEST_F(PictureViewer, SeeThroughPartsShowWhatIsBehindThePictureInEveryOwner)
{
    // 200 x 100: the left half solid red, the right half clear over magenta; and the same as an
    // 8-bit picture whose magenta index is transparent.
    auto withAlpha = [] {
        auto p = std::make_unique<DibImage>(nullptr, 200, 100, 32, nullptr);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x) {
                std::uint8_t* px = p->rowPointer(y) + 4 * x;
                const bool clear = x >= 100;
                px[0] = clear ? 255 : 0;
                px[1] = 0;
                px[2] = 255;
                px[3] = clear ? 0 : 255;
            }
        p->transparency().setHasAlpha(true);
        return p;
    };
    auto indexed = [] {
        RgbQuad colours[256] = {};
        colours[1] = { 0, 0, 255, 0 };
        colours[2] = { 255, 0, 255, 0 };
        auto p = std::make_unique<DibImage>(nullptr, 200, 100, 8, colours);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x)
                p->rowPointer(y)[x] = x >= 100 ? 2 : 1;
        p->transparency().setTransparentIndex(2);
        return p;
    };
    for (const OwnerCase& o : owners())
        for (bool eightBits : { false, true }) {
            SCOPED_TRACE(::testing::Message() << o.name << (eightBits ? ", 8 bits" : ", alpha"));
            DisplayMode native = o.mode;
            native.size = 2;
            ShowPicObject* v = open(o.owner, eightBits ? indexed() : withAlpha(), &native);
            ASSERT_NE(v->bitmapWindow(), nullptr);
            const QColor behind = v->bitmapWindow()->backgroundBrush().color();
            QImage shot
                = saveGrab(v->window(), QStringLiteral("viewer_see_through_") + QString::fromLatin1(o.name));
            ASSERT_FALSE(shot.isNull());
            const Rect16 d = v->bitmapWindow()->destRect();
            const QColor solid = shot.pixelColor(d.left + d.width() / 4, d.top + d.height() / 2);
            const QColor clear = shot.pixelColor(d.left + d.width() * 3 / 4, d.top + d.height() / 2);
            EXPECT_GT(solid.red(), 200);
            EXPECT_LT(solid.blue(), 60);
            EXPECT_EQ(clear.rgb(), behind.rgb())
                << clear.name().toStdString() << " for " << behind.name().toStdString();
            v->Close();
        }
}

void sendMove(QWidget* w, QPoint pos, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QMouseEvent e(QEvent::MouseMove, QPointF(pos), QPointF(w->mapToGlobal(pos)), Qt::NoButton, buttons, mods);
    QApplication::sendEvent(w, &e);
}

TEST_F(PictureViewer, ZoomsToARectanglePansAndZoomsBack)
{
    DisplayMode native { .where = 3, .mode = 0, .size = 2 };
    ShowPicObject* v = open(ShowPicObject::Owner::Desktop(), drawnPicture(400, 300), &native);
    QWidget* w = v->window();
    ASSERT_EQ(w->size(), QSize(400, 300));
    ASSERT_EQ(v->bitmapWindow()->destRect(), Rect16(0, 0, 399, 299));

    // A left drag draws the zoom rectangle: window and picture pixels are the same here.
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(100, 75));
    sendMove(w, QPoint(200, 150), Qt::LeftButton);
    sendMove(w, QPoint(299, 224), Qt::LeftButton);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(299, 224));
    ASSERT_EQ(v->zoomStack().count(), 1);
    EXPECT_EQ(v->zoomStack().top(), Rect16(100, 75, 299, 224));
    saveGrab(w, QStringLiteral("viewer_zoomed_in"));

    // Control-drag pans: 50 window pixels are 25 picture pixels; the picture follows the mouse.
    QTest::mousePress(w, Qt::LeftButton, Qt::ControlModifier, QPoint(200, 150));
    sendMove(w, QPoint(250, 150), Qt::LeftButton, Qt::ControlModifier);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::ControlModifier, QPoint(250, 150));
    EXPECT_EQ(v->zoomStack().top(), Rect16(75, 75, 274, 224));

    // A plain click re-centres on the picture point under it: (10, 10) shows (80, 80); the
    // 200 x 150 part centred there is held inside the picture.
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(v->zoomStack().top(), Rect16(0, 5, 199, 154));

    // The middle button pans by the distance moved.
    QTest::mousePress(w, Qt::MiddleButton, Qt::NoModifier, QPoint(100, 100));
    sendMove(w, QPoint(60, 100), Qt::MiddleButton);
    EXPECT_EQ(v->zoomStack().top(), Rect16(20, 5, 219, 154));
    QTest::mouseRelease(w, Qt::MiddleButton, Qt::NoModifier, QPoint(60, 100));

    // Zoom back, then the stack is empty and zoom back does nothing.
    v->OnCommand(kCmdZoomBack);
    EXPECT_TRUE(v->zoomStack().empty());
    v->OnCommand(kCmdZoomBack);
    EXPECT_TRUE(v->zoomStack().empty());
    saveGrab(w, QStringLiteral("viewer_zoomed_back"));

    // The 21st zoom rectangle is ignored.
    for (int i = 0; i < 21; ++i)
        v->PushZoom(Rect16(i, i, 300, 200));
    EXPECT_EQ(v->zoomStack().count(), 20);
    EXPECT_EQ(v->zoomStack().top(), Rect16(19, 19, 300, 200));
}

TEST_F(PictureViewer, ZoomPercentagesSizeTheWindowAndOriginalSizeRestoresIt)
{
    DisplayMode native { .where = 3, .mode = 0, .size = 2 };
    ShowPicObject* v = open(ShowPicObject::Owner::Desktop(), drawnPicture(400, 300), &native);
    QWidget* w = v->window();
    const QPoint centre = w->geometry().center();
    v->OnCommand(kCmdZoom10 + 2); // 50%: in place, about the window's centre
    EXPECT_EQ(w->size(), QSize(200, 150));
    EXPECT_LE((w->geometry().center() - centre).manhattanLength(), 2);
    EXPECT_EQ(v->bitmapWindow()->fixedWidth(), 200);
    EXPECT_EQ(v->bitmapWindow()->destRect(), Rect16(0, 0, 199, 149));
    saveGrab(w, QStringLiteral("viewer_zoom_50"));
    // Original Size shows the picture at its own size again, where it was.
    v->OnCommand(kCmdOriginalSize);
    EXPECT_EQ(w->size(), QSize(400, 300));
    EXPECT_LE((w->geometry().center() - centre).manhattanLength(), 2);
    EXPECT_EQ(v->bitmapWindow()->destRect(), Rect16(0, 0, 399, 299));
    // 400% of 400 x 300 is 1600 x 1200: the window is limited to the owner's area and shows
    // the part of the picture it holds, four screen pixels to a picture pixel.
    v->OnCommand(kCmdZoom10 + 8);
    const QRect area = areaOf(v->owner());
    EXPECT_EQ(w->width(), std::min(1600, area.width()));
    EXPECT_EQ(w->height(), std::min(1200, area.height()));
    const Rect16 shown = v->shownSource(), on = v->bitmapWindow()->destRect();
    EXPECT_NEAR(static_cast<double>(on.width()) / shown.width(), 4.0, 0.02);
    EXPECT_NEAR(static_cast<double>(on.height()) / shown.height(), 4.0, 0.02);
    EXPECT_EQ(v->heldScale(), 4.0);
    v->OnCommand(kCmdOriginalSize);
    EXPECT_EQ(w->size(), QSize(400, 300));
    EXPECT_EQ(v->bitmapWindow()->fixedWidth(), 400);
    v->OnCommand(kCmdFullSize);
    EXPECT_TRUE(area.contains(w->geometry()));
    EXPECT_TRUE(w->width() == area.width() || w->height() == area.height());
}

TEST_F(PictureViewer, ALargePictureAtItsOwnSizeShowsThePartItsWindowHoldsToBeMovedAroundIn)
{
    DisplayMode native { .where = 2, .mode = 0, .size = 2 };
    ShowPicObject* v = open(ShowPicObject::Owner::FullScreen(), drawnPicture(3000, 2000), &native);
    QWidget* w = v->window();
    const QRect area = areaOf(v->owner());
    ASSERT_LT(area.width(), 3000);
    ASSERT_LT(area.height(), 2000);
    EXPECT_EQ(v->shownSource(), Rect16(0, 0, 2999, 1999));

    // Control and a right click: the picture's own pixels over the whole area, about the
    // middle of the picture that was shown whole; nothing on the zoom stack.
    const int px = 1500, py = 1000;
    QTest::mouseRelease(w, Qt::RightButton, Qt::ControlModifier, QPoint(20, 20));
    EXPECT_EQ(w->geometry(), area);
    Rect16 shown = v->shownSource();
    const Rect16 on = v->bitmapWindow()->destRect();
    EXPECT_EQ(shown.width(), area.width());
    EXPECT_EQ(shown.height(), area.height());
    EXPECT_EQ(on, Rect16(0, 0, area.width() - 1, area.height() - 1));
    EXPECT_LE(std::abs(shown.centreX() - px), 1);
    EXPECT_LE(std::abs(shown.centreY() - py), 1);
    EXPECT_TRUE(v->zoomStack().empty());
    EXPECT_EQ(v->heldScale(), 1.0);
    QMenu menu;
    v->BuildContextMenu(menu);
    for (QAction* a : menu.actions()) {
        if (a->data().isValid() && a->data().toInt() == kCmdPan) {
            EXPECT_TRUE(a->isEnabled()) << "the part can be moved";
        }
    }

    // A drag with Control held moves the picture with the pointer, pixel for pixel.
    QTest::mousePress(w, Qt::LeftButton, Qt::ControlModifier, QPoint(300, 300));
    sendMove(w, QPoint(250, 280), Qt::LeftButton, Qt::ControlModifier);
    sendMove(w, QPoint(200, 250), Qt::LeftButton, Qt::ControlModifier);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::ControlModifier, QPoint(200, 250));
    Rect16 moved = shown;
    moved.offset(100, 50);
    EXPECT_EQ(v->shownSource(), moved);
    shown = moved;

    // A smaller window shows less of it at the same scale, about the same middle.
    v->bitmapWindow()->MoveResize(100, 100, 400, 300);
    settle();
    EXPECT_EQ(v->shownSource().width(), 400);
    EXPECT_EQ(v->shownSource().height(), 300);
    EXPECT_LE(std::abs(v->shownSource().centreX() - shown.centreX()), 1);
    EXPECT_LE(std::abs(v->shownSource().centreY() - shown.centreY()), 1);

    // Full Size: the whole picture as large as the area allows, in its middle, nothing held.
    v->OnCommand(kCmdFullSize);
    EXPECT_EQ(v->shownSource(), Rect16(0, 0, 2999, 1999));
    EXPECT_EQ(v->heldScale(), 0.0);
    EXPECT_TRUE(w->width() == area.width() || w->height() == area.height());
    EXPECT_LE(std::abs(w->geometry().center().x() - area.center().x()), 1);
    EXPECT_LE(std::abs(w->geometry().center().y() - area.center().y()), 1);
    const Rect16 full = v->bitmapWindow()->destRect();
    EXPECT_NEAR(full.width(), w->width(), 1);
    EXPECT_NEAR(full.height(), w->height(), 1);
}

TEST_F(PictureViewer, AZoomedOutPictureInAnArrangedWindowIsCentredInIt)
{
    ShowPicObject* v = open(ShowPicObject::Owner::Preview(), drawnPicture(400, 300));
    v->SetFramed(true, kArrangeGrid);
    v->bitmapWindow()->MoveResize(10, 10, 300, 300);
    v->OnCommand(kCmdZoom10 + 1); // 25%: 100 x 75, the window keeps its cell
    QWidget* w = v->window();
    EXPECT_EQ(w->geometry(), QRect(10, 10, 300, 300));
    const Rect16 d = v->bitmapWindow()->destRect();
    EXPECT_EQ(d.width(), 100);
    EXPECT_EQ(d.height(), 75);
    EXPECT_LE(std::abs((d.left + d.right) / 2 - 150), 1);
    EXPECT_LE(std::abs((d.top + d.bottom) / 2 - 150), 1);
    saveGrab(w, QStringLiteral("viewer_zoom_25_in_cell"));
}

TEST_F(PictureViewer, KeysStepTheBrowserWithTheViewersDisplayTarget)
{
    const std::pair<Qt::Key, int> keys[] = { { Qt::Key_Space, kVkSpace }, { Qt::Key_End, kVkEnd },
        { Qt::Key_Home, kVkHome }, { Qt::Key_Left, kVkLeft }, { Qt::Key_Up, kVkUp },
        { Qt::Key_Right, kVkRight }, { Qt::Key_Down, kVkDown } };
    for (const OwnerCase& o : owners()) {
        ShowPicObject* v = open(o.owner, drawnPicture(120, 90), &o.mode);
        host->notified.clear();
        for (const auto& [key, vk] : keys)
            QTest::keyClick(v->window(), key);
        ASSERT_EQ(host->notified.size(), std::size(keys)) << o.name;
        for (size_t i = 0; i < std::size(keys); ++i)
            EXPECT_EQ(host->notified[i], std::make_pair(keys[i].second, o.mode.where)) << o.name << " " << i;
        // The menu's file commands are the keys Right, Left, Home, End and Space.
        host->notified.clear();
        for (int c = kCmdNextFile; c <= kCmdRandomFile; ++c)
            v->OnCommand(c);
        const std::vector<std::pair<int, int>> expected
            = { { kVkRight, o.mode.where }, { kVkLeft, o.mode.where }, { kVkHome, o.mode.where },
                  { kVkEnd, o.mode.where }, { kVkSpace, o.mode.where } };
        EXPECT_EQ(host->notified, expected) << o.name;
    }
}

TEST_F(PictureViewer, EscapeClosesEveryViewerTheVideosAndTheFullScreen)
{
    std::vector<ShowPicObject*> viewers;
    for (const OwnerCase& o : owners())
        for (int i = 0; i < 2; ++i)
            viewers.push_back(open(o.owner, drawnPicture(160 + 40 * i, 120), &o.mode));
    ASSERT_EQ(ViewerList::CountFor(nullptr), 6);
    ASSERT_TRUE(FullScreen::IsShown());
    QPointer<QWidget> desktopWindow = viewers[4]->window();
    QTest::keyClick(viewers[1]->window(), Qt::Key_Escape);
    EXPECT_EQ(ViewerList::CountFor(nullptr), 0);
    EXPECT_FALSE(FullScreen::IsShown());
    // Every owner's video windows were closed.
    EXPECT_NE(
        std::find(host->videoCloses.begin(), host->videoCloses.end(), nullptr), host->videoCloses.end());
    settle();
    EXPECT_TRUE(desktopWindow.isNull());
}

TEST_F(PictureViewer, AnimatedGifAdvancesFrameByFrameWithItsDelays)
{
    std::unique_ptr<DibImage> gif = loadPicture("gif_animated.gif");
    ASSERT_EQ(gif->frameCount(), 3);
    DisplayMode mode { .where = 3, .mode = 0, .size = 0, .nativeAnimSize = 1 };
    ShowPicObject* v = open(ShowPicObject::Owner::Desktop(), std::move(gif), &mode);
    // Animations are shown at their own size.
    EXPECT_EQ(v->window()->size(), QSize(37, 23));
    // Frames last 200, 350 and 500 ms; the first arming takes the time of the frame after.
    EXPECT_EQ(v->frameIndex(), 0);
    EXPECT_EQ(v->timerId(), kAnimationTimerId);
    EXPECT_EQ(v->timerInterval(), 350);
    std::set<QRgb> looks;
    auto look = [&](const char* name) {
        QImage shot = saveGrab(v->window(), QString::fromLatin1(name));
        looks.insert(shot.scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).pixel(0, 0));
    };
    look("viewer_gif_frame0");
    const int expected[][2] = { { 1, 350 }, { 2, 500 }, { 0, 200 }, { 1, 350 } };
    for (const auto& [frame, interval] : expected) {
        v->OnTimer(kAnimationTimerId);
        EXPECT_EQ(v->frameIndex(), frame);
        EXPECT_EQ(v->timerInterval(), interval);
        if (frame == 1)
            look("viewer_gif_frame1");
        if (frame == 2)
            look("viewer_gif_frame2");
    }
    EXPECT_EQ(looks.size(), 3u); // three frames, three different pictures
    // Other timers do nothing.
    v->OnTimer(1235);
    EXPECT_EQ(v->frameIndex(), 1);
}

std::unique_ptr<DibImage> twoFrames(int delay, int loopRule)
{
    auto p = drawnPicture(40, 30);
    p->setFrameDelay(delay);
    auto second = drawnPicture(40, 30);
    second->setFrameDelay(delay);
    p->addFrame(second.release());
    p->setAnimAction(loopRule);
    return p;
}

TEST_F(PictureViewer, ShortFramesRunAtTwentyMillisecondsAndTheLoopRuleEndsAnimations)
{
    DisplayMode mode { .where = 3, .size = 0, .nativeAnimSize = 1 };
    ShowPicObject* fast = open(ShowPicObject::Owner::Desktop(), twoFrames(5, 0), &mode);
    EXPECT_EQ(fast->timerInterval(), 20);
    fast->OnTimer(kAnimationTimerId);
    EXPECT_EQ(fast->timerInterval(), 20);

    ShowPicObject* stays = open(ShowPicObject::Owner::Desktop(), twoFrames(100, 1), &mode);
    stays->OnTimer(kAnimationTimerId);
    EXPECT_EQ(stays->frameIndex(), 1);
    stays->OnTimer(kAnimationTimerId);
    EXPECT_EQ(stays->frameIndex(), 1);
    EXPECT_EQ(stays->timerId(), 0);

    ShowPicObject* closes = open(ShowPicObject::Owner::Desktop(), twoFrames(100, 2), &mode);
    const int serial = closes->serial();
    closes->OnTimer(kAnimationTimerId);
    closes->OnTimer(kAnimationTimerId);
    EXPECT_TRUE(ViewerList::ExistsSerial(serial)); // the close is posted
    settle();
    EXPECT_FALSE(ViewerList::ExistsSerial(serial));
    EXPECT_EQ(ViewerList::CountFor(nullptr), 2);

    // A still picture arms nothing.
    ShowPicObject* still = open(ShowPicObject::Owner::Desktop(), drawnPicture(40, 30), &mode);
    EXPECT_EQ(still->timerId(), 0);
}

// Checks everything the list promises: counts per owner, age order, windows mapped back,
// closed viewers gone, the active picture window one of the open viewers (or none).
void expectConsistent(
    const std::vector<int>& closedSerials, const std::vector<std::pair<QObject*, int>>& counts)
{
    double last = -1.0;
    int total = 0;
    for (ShowPicObject* v : ViewerList::All()) {
        EXPECT_GE(ViewerList::TimeOf(v), last);
        last = ViewerList::TimeOf(v);
        EXPECT_EQ(ViewerList::FindByWindow(v->window()), v);
        EXPECT_TRUE(ViewerList::ExistsSerial(v->serial()));
        ++total;
    }
    EXPECT_EQ(ViewerList::CountFor(nullptr), total);
    int sum = 0;
    for (const auto& [owner, n] : counts) {
        EXPECT_EQ(ViewerList::CountFor(owner), n);
        sum += n;
        for (int i = 0; i < n; ++i)
            ASSERT_NE(ViewerList::GetNth(i, owner), nullptr);
        EXPECT_EQ(ViewerList::GetNth(n, owner), nullptr);
    }
    EXPECT_EQ(sum, total);
    for (int s : closedSerials)
        EXPECT_FALSE(ViewerList::ExistsSerial(s));
    if (QWidget* active = ActivePictureWindow::Get()) {
        EXPECT_NE(ViewerList::FindByWindow(active), nullptr);
    }
}

TEST_F(PictureViewer, ListStaysConsistentAfterEveryClose)
{
    DisplayMode fit { .where = 1 };
    std::vector<ShowPicObject*> d, p, f;
    for (int i = 0; i < 3; ++i)
        d.push_back(open(ShowPicObject::Owner::Desktop(), drawnPicture(100 + 10 * i, 80), &fit));
    for (int i = 0; i < 3; ++i)
        p.push_back(open(ShowPicObject::Owner::Preview(), drawnPicture(100, 80 + 10 * i), &fit));
    for (int i = 0; i < 2; ++i)
        f.push_back(open(ShowPicObject::Owner::FullScreen(), drawnPicture(90, 90), &fit));
    QObject* desk = ViewerList::DesktopOwner();
    QObject* pane = host->preview;
    QObject* full = FullScreen::Window();
    std::vector<int> closed;
    expectConsistent(closed, { { desk, 3 }, { pane, 3 }, { full, 2 } });
    EXPECT_EQ(ViewerList::GetNth(0, pane), p[0]);

    // The active picture window follows the mouse.
    sendMove(d[1]->window(), QPoint(5, 5), Qt::NoButton);
    EXPECT_EQ(ActivePictureWindow::Get(), d[1]->window());

    // The "&Close" command of the active (middle) desktop viewer.
    closed.push_back(d[1]->serial());
    d[1]->OnCommand(kCmdClose);
    expectConsistent(closed, { { desk, 2 }, { pane, 3 }, { full, 2 } });
    EXPECT_EQ(ActivePictureWindow::Get(), nullptr);
    EXPECT_EQ(ViewerList::GetNth(1, desk), d[2]);

    // The oldest of the preview pane.
    closed.push_back(p[0]->serial());
    ViewerList::CloseFirst(pane);
    expectConsistent(closed, { { desk, 2 }, { pane, 2 }, { full, 2 } });
    EXPECT_EQ(ViewerList::GetNth(0, pane), p[1]);

    // Deleted from outside.
    closed.push_back(p[2]->serial());
    delete p[2];
    expectConsistent(closed, { { desk, 2 }, { pane, 1 }, { full, 2 } });

    // "Close &All" of the full-screen window.
    closed.push_back(f[0]->serial());
    closed.push_back(f[1]->serial());
    f[0]->OnCommand(kCmdCloseAll);
    settle();
    expectConsistent(closed, { { desk, 2 }, { pane, 1 }, { full, 0 } });

    // A full-screen viewer's close from the window's own key handling.
    ShowPicObject* late = open(ShowPicObject::Owner::FullScreen(), drawnPicture(50, 50), &fit);
    closed.push_back(late->serial());
    late->OnCommand(kCmdEndFullScreen);
    EXPECT_FALSE(FullScreen::IsShown());
    expectConsistent(closed, { { desk, 2 }, { pane, 1 }, { full, 0 } });

    // Escape from inside a viewer's own event ends the rest.
    for (ShowPicObject* v : ViewerList::All())
        closed.push_back(v->serial());
    QTest::keyClick(d[0]->window(), Qt::Key_Escape);
    expectConsistent(closed, { { desk, 0 }, { pane, 0 }, { full, 0 } });
    settle();
    expectConsistent(closed, {});
}

// What closes a viewer while its context menu is open (a slide show stopping, Escape, a close of
// every viewer of its owner) runs inside the menu's own event loop, where deferred deletions are
// delivered: the viewer and its window stay until the menu has returned, the menu closes with
// the viewer, and everything goes once.
TEST_F(PictureViewer, AViewerClosedWhileItsMenuIsOpenGoesOnceTheMenuHasReturned)
{
    for (const OwnerCase& o : owners()) {
        SCOPED_TRACE(o.name);
        ShowPicObject* v = open(o.owner, drawnPicture(200, 150), &o.mode);
        const int serial = v->serial();
        const QPointer<QObject> viewer(v);
        const QPointer<QWidget> window(v->window());
        host->slideShow = 1;
        host->pauses.clear();
        bool menuOpened = false;
        bool aliveInTheMenu = false;
        QTimer::singleShot(0, [&] {
            QWidget* menu = QApplication::activePopupWidget();
            menuOpened = menu != nullptr;
            ViewerList::CloseAllFor(nullptr, nullptr);
            // Deferred deletions are delivered here, inside the menu's loop.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            aliveInTheMenu = viewer != nullptr && window != nullptr;
            // The menu went with the viewer; close it anyway so a failure cannot hang the test.
            if (QWidget* still = QApplication::activePopupWidget())
                still->close();
        });
        QTest::mousePress(v->window(), Qt::RightButton, Qt::NoModifier, QPoint(50, 50));
        EXPECT_TRUE(menuOpened);
        EXPECT_TRUE(aliveInTheMenu);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        EXPECT_FALSE(ViewerList::ExistsSerial(serial));
        // The show was held while the menu was open and goes on after it.
        EXPECT_EQ(host->pauses, (std::vector<bool> { true, false }));
        settle();
        EXPECT_EQ(viewer, nullptr);
        EXPECT_EQ(window, nullptr);
        host->slideShow = 0;
    }
}

TEST_F(PictureViewer, KeepPushesAViewerADayLaterAndReordersOlderOnes)
{
    DisplayMode fit { .where = 3 };
    ShowPicObject* a = open(ShowPicObject::Owner::Desktop(), drawnPicture(60, 40), &fit);
    ShowPicObject* b = open(ShowPicObject::Owner::Desktop(), drawnPicture(60, 40), &fit);
    ShowPicObject* c = open(ShowPicObject::Owner::Desktop(), drawnPicture(60, 40), &fit);
    const double tc = ViewerList::TimeOf(c);
    ViewerList::Keep(c);
    EXPECT_DOUBLE_EQ(ViewerList::TimeOf(c), tc + 86400.0);
    EXPECT_EQ(ViewerList::All(), (std::vector<ShowPicObject*> { a, b, c }));
    ViewerList::Keep(a);
    EXPECT_EQ(ViewerList::All(), (std::vector<ShowPicObject*> { b, a, c }));
    QObject* desk = ViewerList::DesktopOwner();
    EXPECT_DOUBLE_EQ(ViewerList::GetTime(desk), ViewerList::TimeOf(b));
    EXPECT_EQ(ViewerList::CountSince(desk, ViewerList::TimeOf(a)), 2);
    ViewerList::SetTime(c, 0.5);
    EXPECT_EQ(ViewerList::GetNth(0, desk), c);

    // The menu's keep commands call the kept callback for each viewer kept.
    std::vector<ShowPicObject*> kept;
    ViewerList::SetKeptCallback(
        0,
        [](int, ShowPicObject* v, void* ctx) {
            static_cast<std::vector<ShowPicObject*>*>(ctx)->push_back(v);
        },
        &kept);
    b->OnCommand(kCmdKeepImage);
    EXPECT_EQ(kept, (std::vector<ShowPicObject*> { b }));
    kept.clear();
    b->OnCommand(kCmdKeepAll);
    EXPECT_EQ(kept.size(), 3u);
    ViewerList::SetKeptCallback(0, nullptr, nullptr);
}

std::vector<std::pair<QString, bool>> menuItems(QMenu& menu)
{
    std::vector<std::pair<QString, bool>> out;
    for (QAction* a : menu.actions()) {
        if (a->isSeparator())
            out.emplace_back(QStringLiteral("-"), true);
        else
            out.emplace_back(a->text(), a->isEnabled());
    }
    return out;
}

TEST_F(PictureViewer, ContextMenuFollowsTheViewersState)
{
    DisplayMode fit { .where = 3 };
    ShowPicObject* v = open(ShowPicObject::Owner::Desktop(), drawnPicture(300, 200), &fit);
    QMenu menu;
    v->BuildContextMenu(menu);
    const std::vector<std::pair<QString, bool>> expected = {
        { "Zoom &back", false }, { "&Pan", false }, { "&Original Size", true }, { "&Full Size", true },
        { "&Redraw", true }, { "&Zoom", true }, { "-", true }, { "&Tile", true }, { "&Keep Image", false },
        { "Keep &All", false }, { "&Display", true }, { "-", true }, { "Color &Edit", false }, { "-", true },
        { "&Close", true }, { "Close &All", true }, { "-", true },
        { "&Properties", true }, // always offered: with no file it shows nothing
    };
    EXPECT_EQ(menuItems(menu), expected);
    EXPECT_EQ(menu.defaultAction(), menu.actions().first());
    QMenu* zoom = menu.actions()[5]->menu();
    ASSERT_NE(zoom, nullptr);
    ASSERT_EQ(zoom->actions().size(), 11);
    EXPECT_EQ(zoom->actions()[0]->text(), QStringLiteral("1&0%"));
    EXPECT_EQ(zoom->actions()[10]->text(), QStringLiteral("1&600%"));
    EXPECT_EQ(zoom->actions()[10]->data().toInt(), 11);
    QMenu* display = menu.actions()[10]->menu();
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->actions()[4]->text(), QStringLiteral("&Random File"));
    EXPECT_EQ(display->actions()[4]->data().toInt(), kCmdRandomFile);

    // Zoomed, during a slide show: zoom back, pan and keep are available.
    v->PushZoom(Rect16(0, 0, 99, 99));
    host->slideShow = 2;
    QMenu later;
    v->BuildContextMenu(later);
    auto items = menuItems(later);
    EXPECT_TRUE(items[0].second);
    EXPECT_TRUE(items[1].second);
    EXPECT_TRUE(items[8].second);

    // A full-screen viewer has the full-screen popup.
    DisplayMode full { .where = 2 };
    ShowPicObject* f = open(ShowPicObject::Owner::FullScreen(), drawnPicture(300, 200), &full);
    QMenu fm;
    f->BuildContextMenu(fm);
    bool found = false;
    for (QAction* a : fm.actions())
        if (a->text() == QStringLiteral("&Full Screen") && a->menu()) {
            found = true;
            EXPECT_EQ(a->menu()->actions()[0]->text(), QStringLiteral("&Thumbnails"));
            EXPECT_EQ(a->menu()->actions()[1]->data().toInt(), kCmdEndFullScreen);
        }
    EXPECT_TRUE(found);
}

class NumberedFile : public DiskViewerFile {
public:
    NumberedFile(std::string path, std::int32_t id)
        : DiskViewerFile(std::move(path))
        , id_(id)
    { }
    std::int32_t recordId() const override { return id_; }

private:
    std::int32_t id_;
};

TEST_F(PictureViewer, FilesGiveTitlesAndCloseTheirViewers)
{
    PictureInfo info;
    info.file = std::make_shared<NumberedFile>(dataPath("jpeg_baseline.jpg"), 7);
    info.sizeWord = 1;
    auto* v = new ShowPicObject(
        ShowPicObject::Owner::Desktop(), loadPicture("jpeg_baseline.jpg"), info, true, 30, -4);
    EXPECT_EQ(v->title(), QStringLiteral("jpeg_baseline.jpg"));
    EXPECT_EQ(v->window()->windowTitle(), QStringLiteral("jpeg_baseline.jpg"));
    EXPECT_EQ(v->window()->size(), QSize(96, 64));
    const QRect area = areaOf(v->owner());
    EXPECT_EQ(v->window()->pos(), QPoint(area.x() + 30, area.y()));

    // Properties and colour edit go to the host with the file.
    v->OnCommand(kCmdProperties);
    EXPECT_EQ(host->propertiesFile, v->file());
    EXPECT_EQ(host->propertiesParent, v->window());
    v->OnCommand(kCmdColourEdit);
    EXPECT_EQ(host->colourViewer, v);

    // Callbacks hear of the close.
    std::vector<int> messages;
    v->callbacks().AddCallback([](ShowPicObject*, int message, quintptr, qintptr,
                                   void* ctx) { static_cast<std::vector<int>*>(ctx)->push_back(message); },
        &messages);
    auto* untitled = open(ShowPicObject::Owner::Desktop(), drawnPicture(40, 40));
    EXPECT_EQ(untitled->title(), QStringLiteral("Unamed"));
    auto* byPath = open(ShowPicObject::Owner::Desktop(), drawnPicture(40, 40), nullptr,
        QString::fromStdString(dataPath("JPEG_Baseline.JPG")).replace(QLatin1Char('/'), QLatin1Char('\\')));

    // Same record: the first goes; same path (other case and separators): the titled one goes.
    ViewerList::CloseAllForFile(NumberedFile("/elsewhere/x.jpg", 7));
    EXPECT_EQ(ViewerList::CountFor(nullptr), 2);
    EXPECT_EQ(messages, std::vector<int> { kMsgClose });
    DiskViewerFile samePath(dataPath("jpeg_baseline.jpg"));
    ViewerList::CloseAllForFile(samePath);
    EXPECT_EQ(ViewerList::All(), std::vector<ShowPicObject*> { untitled });
    (void)byPath;
}

// A picture collection (type 27) relates to the pictures whose names start like its own.
class CollectionFile : public DiskViewerFile {
public:
    CollectionFile(std::string path, int type)
        : DiskViewerFile(std::move(path))
        , type_(type)
    { }
    int mediaType() const override { return type_; }
    bool relatedForClosing(const ViewerFile& other) const override
    {
        return other.name().rfind(name().substr(0, 3), 0) == 0;
    }

private:
    int type_;
};

TEST_F(PictureViewer, ClosingACollectionClosesItsRelatedPictures)
{
    auto show = [&](const char* path, int type) {
        PictureInfo info;
        info.file = std::make_shared<CollectionFile>(path, type);
        now += 1.0;
        return new ShowPicObject(ShowPicObject::Owner::Desktop(), drawnPicture(80, 60), info, true, -1, -1);
    };
    ShowPicObject* collection = show("/p/abc.col", 27);
    ShowPicObject* related1 = show("/p/abc1.jpg", 4);
    ShowPicObject* unrelated = show("/p/xyz.jpg", 4);
    ShowPicObject* related2 = show("/p/abc2.col", 27); // itself a collection: no endless closing
    (void)related1;
    (void)related2;
    collection->Close();
    EXPECT_EQ(ViewerList::All(), std::vector<ShowPicObject*> { unrelated });
}

TEST_F(PictureViewer, AViewerDrawsIntoTheWindowItIsGiven)
{
    QWidget canvas;
    canvas.resize(300, 200);
    canvas.show();
    auto* v = new ShowPicObject(
        ShowPicObject::Owner::Window(&canvas), nullptr, drawnPicture(150, 100), QString(), false);
    EXPECT_EQ(v->window(), &canvas);
    EXPECT_EQ(v->ownerKind(), 0);
    EXPECT_EQ(v->layoutKind(), 2);
    EXPECT_EQ(ViewerList::FindByWindow(&canvas), v);
    EXPECT_EQ(ViewerList::CountFor(&canvas), 1);
    // The picture keeps its proportions in the middle of the window.
    EXPECT_EQ(v->bitmapWindow()->destRect(), Rect16(0, 0, 299, 199));
    QImage shot = saveGrab(&canvas, QStringLiteral("viewer_given_window"));
    EXPECT_GT(shot.pixelColor(150, 10).red(), 200);
    // Sizing commands leave a window the viewer does not own alone.
    v->OnCommand(kCmdOriginalSize);
    EXPECT_EQ(canvas.size(), QSize(300, 200));
    delete v;
    EXPECT_EQ(ViewerList::FindByWindow(&canvas), nullptr);
    EXPECT_TRUE(canvas.isVisible());
}

TEST(DibImageView, WrapsTheRowsWithoutCopying)
{
    application();
    for (const char* name :
        { "bmp_8bit.bmp", "bmp_24bit.bmp", "bmp_1bit.bmp", "bmp_16bit_565.bmp", "bmp_16bit_555.bmp" }) {
        std::unique_ptr<DibImage> p = loadPicture(name);
        ASSERT_TRUE(p->isValid()) << name;
        DibImageView view(*p);
        ASSERT_FALSE(view.isNull()) << name;
        EXPECT_TRUE(view.wrapsPixels()) << name;
        EXPECT_EQ(view.image().constBits(), p->pixels()) << name;
        EXPECT_TRUE(view.bottomUp()) << name;
    }
    std::unique_ptr<DibImage> four = loadPicture("bmp_4bit.bmp");
    DibImageView converted(*four);
    EXPECT_FALSE(converted.wrapsPixels());
    EXPECT_EQ(converted.image().size(), QSize(four->width(), four->height()));
    // The converted rows hold the colours the independent decoder saw (rows bottom-up).
    testing_support::Rgba reference = testing_support::loadPam(dataPath("bmp_4bit.bmp.ref.pam"));
    ASSERT_EQ(reference.width, four->width());
    for (int y = 0; y < reference.height; ++y)
        for (int x = 0; x < reference.width; ++x) {
            const std::uint8_t* px = reference.at(x, y);
            ASSERT_EQ(converted.image().pixel(x, reference.height - 1 - y), qRgb(px[0], px[1], px[2]))
                << x << "," << y;
        }
}

// A photo scaled to a screen in stripes painted at once is the photo scaled in one paint, row for
// row: no seam, gap or shifted stripe, for pictures stored either way up, of 24 and 32 bits, whole
// or a part of them, shrunk and enlarged.
TEST(DibImageView, ScalingInStripesDrawsWhatOnePaintDraws)
{
    application();
    struct Case {
        const char* name;
        int bits;
        bool topDown;
        Rect16 source; // empty: the whole picture
        QSize into;
    };
    const Case cases[] = {
        { "24-bit shrunk", 24, false, {}, QSize(617, 401) },
        { "24-bit stored top down", 24, true, {}, QSize(617, 401) },
        { "32-bit shrunk", 32, false, {}, QSize(500, 333) },
        { "a part enlarged", 24, false, Rect16(101, 57, 300, 190), QSize(700, 523) },
        { "fewer rows than stripes", 24, false, {}, QSize(300, 3) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A negative height: rows stored top down.
        DibImage picture(nullptr, 1201, c.topDown ? -803 : 803, c.bits, nullptr);
        ASSERT_EQ(picture.height(), 803);
        ASSERT_EQ(DibImageView(picture).bottomUp(), !c.topDown);
        // Every pixel its own colour, so a row drawn from the wrong place shows.
        const int bytes = c.bits / 8;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                std::uint8_t* px = picture.rowPointer(y) + bytes * x;
                px[0] = static_cast<std::uint8_t>(x * 7 + y * 3);
                px[1] = static_cast<std::uint8_t>(x ^ y);
                px[2] = static_cast<std::uint8_t>(y * 5 - x);
            }
        Rect16 source = c.source;
        if (source.width() <= 0)
            source.fromSize(picture.width(), picture.height());
        const DibImageView shown(picture);
        QImage once(c.into, QImage::Format_RGB32);
        once.fill(Qt::black);
        QPainter painter(&once);
        shown.paint(painter, QRect(QPoint(0, 0), c.into), source);
        painter.end();
        for (int bands : { 1, 2, 3, 4, 7 }) {
            QImage striped(c.into, QImage::Format_RGB32);
            striped.fill(Qt::black);
            shown.paintScaled(striped, source, bands);
            EXPECT_TRUE(striped == once) << bands << " stripes";
        }
    }
}

TEST(BitmapClassWin, EdgeFrameAndKeptGeometry)
{
    application();
    BitmapClassWin win(nullptr, QStringLiteral("t"), 10, 20, 120, 80, BitmapClassWin::kOnDesktop, true);
    ASSERT_TRUE(win.created());
    EXPECT_EQ(win.edgeWidth(), 0);
    win.SetFrameFlags(BitmapClassWin::kFrameEdge);
    EXPECT_EQ(win.edgeWidth(), 8);
    win.SetFrameFlags(0);
    EXPECT_EQ(win.edgeWidth(), 0);
    win.MoveResize(-1, -1, 0, 0);
    EXPECT_EQ(win.window()->geometry(), QRect(10, 20, 120, 80));
    win.MoveResize(5, -1, 60, 0);
    EXPECT_EQ(win.window()->geometry(), QRect(5, 20, 60, 80));
    EXPECT_EQ(win.GetRect(), Rect16(5, 20, 64, 99));
    EXPECT_EQ(BitmapWindowClass::SetDefaultEdge(8), 0);
    BitmapClassWin framed(nullptr, QStringLiteral("u"), 0, 0, 50, 50, BitmapClassWin::kOnDesktop, true);
    EXPECT_EQ(framed.edgeWidth(), 8);
    EXPECT_EQ(BitmapWindowClass::SetDefaultEdge(0), 8);
    EXPECT_NE(framed.serial(), win.serial());
}

// A window shows its picture scaled to its room the way the picture's own view draws it, after
// every change: the pixels changed in place and drawn again, another part, another size.
TEST(BitmapClassWin, AScaledPictureFollowsItsPixelsItsPartAndItsWindow)
{
    application();
    BitmapClassWin win(nullptr, QStringLiteral("s"), 0, 0, 200, 150, BitmapClassWin::kOnDesktop, true);
    ASSERT_TRUE(win.created());
    DibImage picture(nullptr, 400, 300, 24, nullptr);
    // Left half one colour, right half another (bytes in blue, green, red order).
    auto paintHalves = [&](QRgb left, QRgb right) {
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x) {
                const QRgb c = x < 200 ? left : right;
                std::uint8_t* px = picture.rowPointer(y) + 3 * x;
                px[0] = static_cast<std::uint8_t>(qBlue(c));
                px[1] = static_cast<std::uint8_t>(qGreen(c));
                px[2] = static_cast<std::uint8_t>(qRed(c));
            }
    };
    // What the window shows against the picture's view drawn straight into its room.
    auto expectShownAsDrawn = [&](const char* step) {
        SCOPED_TRACE(step);
        const QImage shown = win.window()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const Rect16 d = win.destRect();
        ASSERT_GT(d.width(), 1);
        QImage drawn(shown.size(), QImage::Format_RGB32);
        drawn.fill(win.backgroundBrush().color());
        QPainter painter(&drawn);
        DibImageView(picture).paint(painter, QRect(d.left, d.top, d.width(), d.height()), win.sourceRect());
        painter.end();
        for (int y = d.top; y <= d.bottom; y += 3)
            for (int x = d.left; x <= d.right; x += 3) {
                const QRgb a = shown.pixel(x, y), b = drawn.pixel(x, y);
                ASSERT_LE(std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b))
                        + std::abs(qBlue(a) - qBlue(b)),
                    6)
                    << x << "," << y;
            }
    };
    paintHalves(qRgb(0, 0, 255), qRgb(255, 0, 0));
    win.DrawDib(&picture, nullptr, false);
    expectShownAsDrawn("first");
    expectShownAsDrawn("painted again unchanged");
    paintHalves(qRgb(0, 255, 0), qRgb(255, 255, 0));
    win.DrawDib(&picture, nullptr, false);
    expectShownAsDrawn("pixels changed in place");
    const Rect16 rightHalf(200, 0, 399, 299);
    win.DrawDib(&picture, &rightHalf, false);
    expectShownAsDrawn("the right half");
    win.MoveResize(0, 0, 300, 100);
    win.DrawDib(&picture, nullptr, false);
    expectShownAsDrawn("a wider window");
    win.MoveResize(0, 0, 120, 200);
    expectShownAsDrawn("a taller window, painted without a new draw");
}

} // namespace
} // namespace quarn
