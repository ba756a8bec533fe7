// The video play window and the playback control window: frames reach the window, the end of
// a clip acts as its end action says, a player is deleted once however its window goes, keys
// act by their meaning, and the control window's speed, length, loop and stop.
#include "catalogue/file_item.h"
#include "media/playback/media_play_object.h"
#include "media/playback/video_registry.h"
#include "media/tests/playback_test_support.h"
#include "media/ui/media_file_player.h"
#include "media/ui/playback_control_dlg.h"
#include "media/ui/qt_notify_window.h"
#include "media/ui/video_play_window.h"
#include "media/ui/viewer_host.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <fstream>
#include <memory>

namespace quarn {
namespace {

using playback_testing::testMedia;
using ui_testing::application;
using ui_testing::settle;

// Runs the event loop until the condition holds; false when a generous bound passes.
template <typename Condition> bool pumpUntil(Condition done)
{
    for (int i = 0; i < 3000 && !done(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qWait(1);
    }
    return done();
}

class VideoWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        application();
        InstallQtNotifyWindows();
        playback_testing::useFakeSinks(false);
        owner = std::make_unique<QWidget>();
        owner->resize(640, 480);
        owner->show();
    }
    void TearDown() override
    {
        PlaybackControlDlg::CloseAll();
        VideoPlayWindow::CloseAllExcept(nullptr, nullptr);
        owner.reset();
        settle();
        EXPECT_EQ(VideoRegistry::GetCount(), 0);
    }

    // A movie opened and put in a window of the owner (not yet playing).
    VideoPlayWindow* open(const std::string& path, int endAction)
    {
        auto* player = new VideoPlayObject;
        EXPECT_TRUE(player->OpenFile(path.c_str())) << player->failure();
        player->SetEndAction(endAction);
        VideoPlayWindow* window
            = VideoPlayWindow::Create(player, owner.get(), QRect(), QStringLiteral("movie"), 1);
        EXPECT_NE(window, nullptr);
        return window;
    }

    std::unique_ptr<QWidget> owner;
};

TEST_F(VideoWindow, FramesArriveAndAtTheEndWithoutRepeatTheFirstFrameStaysAndTheStateIsStopped)
{
    VideoPlayWindow* window = open(testMedia().avi, MediaPlayObject::kEndNothing);
    ASSERT_NE(window, nullptr);
    VideoPlayObject* player = window->player();
    // The window keeps the video's shape inside the owner.
    EXPECT_NEAR(static_cast<double>(window->width()) / window->height(), 160.0 / 120.0, 0.02);
    EXPECT_TRUE(owner->rect().contains(window->geometry()));
    player->Play();
    ASSERT_TRUE(pumpUntil(
        [&] { return window->framesShown() > 1 && player->GetState() == MediaPlayObject::kStopped; }));
    EXPECT_EQ(player->GetPosition(), 0);
    EXPECT_FALSE(window->currentFrame().isNull());
    EXPECT_EQ(window->currentFrame().size(), QSize(160, 120));
    EXPECT_EQ(VideoPlayWindow::WindowsOf(owner.get()).size(), 1u);
}

TEST_F(VideoWindow, RepeatPlaysOnAndCloseAtEndClosesThePlayerAndItsWindow)
{
    VideoPlayWindow* looping = open(testMedia().avi, MediaPlayObject::kEndRepeat);
    VideoPlayWindow* closing = open(testMedia().theora, MediaPlayObject::kEndClose);
    ASSERT_TRUE(looping && closing);
    // The second window cascades from the first.
    EXPECT_GT(closing->x(), looping->x());
    VideoPlayObject* loopPlayer = looping->player();
    loopPlayer->Play();
    closing->player()->Play();
    ASSERT_TRUE(pumpUntil([&] { return VideoRegistry::GetCount() == 1; }));
    EXPECT_EQ(VideoRegistry::GetAt(0), loopPlayer);
    EXPECT_EQ(VideoPlayWindow::WindowsOf(nullptr), std::vector<VideoPlayWindow*> { looping });
    // Well past the clip's length of 75 frames, the looping one still plays.
    ASSERT_TRUE(pumpUntil([&] { return looping->framesShown() > 160; }));
    EXPECT_EQ(loopPlayer->GetState(), MediaPlayObject::kPlaying);
}

TEST_F(VideoWindow, APlayerIsDeletedOnceHoweverItsWindowGoes)
{
    // Closed by the user.
    VideoPlayWindow* a = open(testMedia().avi, MediaPlayObject::kEndRepeat);
    a->player()->Play();
    a->close();
    EXPECT_EQ(VideoRegistry::GetCount(), 0);
    settle();

    // Its menu's "&Close".
    VideoPlayWindow* b = open(testMedia().avi, MediaPlayObject::kEndRepeat);
    b->player()->Play();
    b->Command(video_cmd::kClose);
    EXPECT_EQ(VideoRegistry::GetCount(), 0);
    settle();

    // Its owner destroyed while it plays.
    VideoPlayWindow* c = open(testMedia().avi, MediaPlayObject::kEndRepeat);
    c->player()->Play();
    ASSERT_TRUE(pumpUntil([&] { return c->framesShown() > 3; }));
    owner.reset();
    EXPECT_EQ(VideoRegistry::GetCount(), 0);
    settle();

    // The player deleted by its owner (the file player, a slide show): the window goes later.
    owner = std::make_unique<QWidget>();
    VideoPlayWindow* d = open(testMedia().avi, MediaPlayObject::kEndRepeat);
    d->player()->Play();
    const QPointer<VideoPlayWindow> watch(d);
    delete d->player();
    EXPECT_TRUE(VideoPlayWindow::WindowsOf(nullptr).empty());
    settle();
    EXPECT_TRUE(watch.isNull());
}

// A slide show that closes the movie while its menu is open (it stops, or steps on) runs inside
// the menu's own event loop, where deferred deletions are delivered: the window stays until the
// menu has returned, the menu closes with the movie, and the player goes once.
TEST_F(VideoWindow, AMovieClosedWhileItsMenuIsOpenGoesOnceTheMenuHasReturned)
{
    ui_testing::RecordingHost host;
    ViewerHost::Install(&host);
    host.slideShow = 1;
    VideoPlayWindow* window = open(testMedia().avi, MediaPlayObject::kEndRepeat);
    window->player()->Play();
    const QPointer<VideoPlayWindow> watch(window);
    bool menuOpened = false;
    int stateInTheMenu = -1;
    bool aliveInTheMenu = false;
    QTimer::singleShot(0, [&] {
        menuOpened = QApplication::activePopupWidget() != nullptr;
        stateInTheMenu = window->player()->GetState();
        VideoPlayWindow::CloseAllExcept(owner.get(), nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        aliveInTheMenu = watch != nullptr;
        if (QWidget* still = QApplication::activePopupWidget())
            still->close();
    });
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(20, 20), window->mapToGlobal(QPoint(20, 20)));
    QCoreApplication::sendEvent(window, &click);
    EXPECT_TRUE(menuOpened);
    // The clip waits while the user chooses, and the show with it; the show that went on by
    // itself meanwhile (it is no longer paused) is not resumed a second time.
    EXPECT_EQ(stateInTheMenu, MediaPlayObject::kSuspended);
    EXPECT_EQ(host.pauses, (std::vector<bool> { true }));
    EXPECT_EQ(host.scheduledResumes, 0);
    EXPECT_TRUE(aliveInTheMenu);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(VideoRegistry::GetCount(), 0);
    settle();
    EXPECT_TRUE(watch.isNull());
    ViewerHost::Install(nullptr);
}

TEST_F(VideoWindow, KeysActByTheirMeaningNotByTheirCodes)
{
    VideoPlayWindow* window = open(testMedia().avi, MediaPlayObject::kEndRepeat);
    window->player()->Play();
    // "!" to "(" share their codes with Page Up to Down on the first platform: here they
    // are only characters and do nothing.
    for (Qt::Key k : { Qt::Key_Exclam, Qt::Key_QuoteDbl, Qt::Key_NumberSign, Qt::Key_Dollar, Qt::Key_Percent,
             Qt::Key_Ampersand, Qt::Key_Apostrophe, Qt::Key_ParenLeft })
        QTest::keyClick(window, k);
    EXPECT_EQ(VideoRegistry::GetCount(), 1);
    EXPECT_EQ(window->player()->GetState(), MediaPlayObject::kPlaying);
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ(VideoRegistry::GetCount(), 0);
}

TEST_F(VideoWindow, ZoomingIntoADraggedRectangleAndBackAndTheSizeCommands)
{
    VideoPlayWindow* window = open(testMedia().avi, MediaPlayObject::kEndRepeat);
    VideoPlayObject* player = window->player();
    window->resize(320, 240);
    player->Play();
    ASSERT_TRUE(pumpUntil([&] { return window->framesShown() > 2; }));
    QTest::mousePress(window, Qt::LeftButton, {}, QPoint(80, 60));
    QTest::mouseMove(window, QPoint(240, 180));
    QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(240, 180));
    ASSERT_EQ(player->zoomStack().size(), 1u);
    const Rect16 z = player->zoomStack().back();
    EXPECT_NEAR(z.left, 40, 2);
    EXPECT_NEAR(z.top, 30, 2);
    EXPECT_NEAR(z.right, 120, 2);
    EXPECT_NEAR(z.bottom, 90, 2);
    // The drag paused the clip; it plays again.
    EXPECT_EQ(player->GetState(), MediaPlayObject::kPlaying);
    window->Command(video_cmd::kZoomBack);
    EXPECT_TRUE(player->zoomStack().empty());

    window->Command(video_cmd::kOriginalSize);
    EXPECT_EQ(window->size(), QSize(160, 120));
    window->Command(video_cmd::kFullSize);
    EXPECT_EQ(window->size(), QSize(640, 480));
}

TEST_F(VideoWindow, SizesKeepTheDiagonalAndStayInsideTheArea)
{
    struct Case {
        QSize asked;
        double aspect;
        QSize area;
        QSize expected;
    };
    for (const Case& c : {
             Case { { 300, 400 }, 4.0 / 3.0, { 1000, 1000 }, { 400, 300 } },
             Case { { 100, 100 }, 1.0, { 1000, 1000 }, { 100, 100 } },
             Case { { 2000, 100 }, 2.0, { 800, 600 }, { 800, 400 } },
             Case { { 100, 2000 }, 0.5, { 800, 600 }, { 300, 600 } },
         }) {
        EXPECT_EQ(VideoPlayWindow::FitToAspect(c.asked, c.aspect, c.area), c.expected) << c.asked.width();
    }
}

TEST_F(VideoWindow, TheControlWindowsSpeedLengthLoopAndStop)
{
    EXPECT_EQ(PlaybackControlDlg::FormatLength(125.0), QStringLiteral("02:05"));
    EXPECT_EQ(PlaybackControlDlg::FormatLength(0.0), QStringLiteral("00:00"));

    PlaybackControlDlg* dialog = PlaybackControlDlg::OpenPath(testMedia().avi, nullptr);
    ASSERT_NE(dialog, nullptr);
    VideoPlayObject* player = dialog->player();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(dialog->lengthText(), QStringLiteral("00:03"));
    EXPECT_EQ(dialog->speedText(), QStringLiteral("1x"));
    EXPECT_TRUE(player->GetRepeat()); // the loop box starts checked

    dialog->SetSpeedPosition(-5);
    EXPECT_EQ(dialog->speedText(), QStringLiteral("0.5x"));
    EXPECT_EQ(dialog->lengthText(), QStringLiteral("00:06"));
    EXPECT_DOUBLE_EQ(player->GetRate(), 0.5);
    dialog->SetSpeedPosition(2);
    EXPECT_EQ(dialog->speedText(), QStringLiteral("3x"));
    EXPECT_EQ(dialog->lengthText(), QStringLiteral("00:01"));
    dialog->SetSpeedPosition(0);
    dialog->StepRate(true);
    EXPECT_EQ(dialog->speedText(), QStringLiteral("2x"));
    dialog->StepRate(false);
    dialog->StepRate(false);
    EXPECT_EQ(dialog->speedText(), QStringLiteral("0.9x"));
    EXPECT_EQ(dialog->findChild<QSpinBox*>(QStringLiteral("speedSpin"))->value(), -1);

    dialog->findChild<QCheckBox*>(QStringLiteral("loop"))->click();
    EXPECT_FALSE(player->GetRepeat());
    // The window's own menu turns repeat on: the loop box follows.
    dialog->videoWindow()->Command(video_cmd::kRepeatOn);
    EXPECT_TRUE(dialog->findChild<QCheckBox*>(QStringLiteral("loop"))->isChecked());

    dialog->StopClip();
    EXPECT_EQ(player->GetState(), MediaPlayObject::kStopped);
    EXPECT_EQ(dialog->findChild<QSlider*>(QStringLiteral("position"))->value(), 0);
    dialog->PlayPause();
    EXPECT_EQ(player->GetState(), MediaPlayObject::kPlaying);

    // A key release toggles the controls row.
    EXPECT_TRUE(dialog->controlsShown());
    QTest::keyClick(dialog, Qt::Key_A);
    EXPECT_FALSE(dialog->controlsShown());

    dialog->close();
    EXPECT_EQ(VideoRegistry::GetCount(), 0);
    settle();
    EXPECT_TRUE(PlaybackControlDlg::All().empty());
}

TEST_F(VideoWindow, AMovieThatCannotBeOpenedIsToldAndLeavesNothingOpen)
{
    const std::string fake = std::string(std::getenv("HOME")) + "/words.avi";
    std::ofstream(fake) << "Plain words, no movie at all.\n";
    InstallPlayerUi(nullptr, QStringLiteral("Quarn Professional"));
    const FileItem file(nullptr, fake.c_str());
    EXPECT_EQ(PlayMovieFile(file, PlayTarget::FromWhere(kWhereDesktop)), nullptr);
    EXPECT_FALSE(LastPlayerFailure().empty());
    EXPECT_EQ(PlaybackControlDlg::OpenPath(fake, nullptr), nullptr);
    EXPECT_EQ(VideoRegistry::GetCount(), 0);
    EXPECT_TRUE(VideoPlayWindow::WindowsOf(nullptr).empty());
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("PlayerFailure"))
            delete w;
    MediaPlayObject::SetFailureNotice(nullptr);
}

} // namespace
} // namespace quarn
