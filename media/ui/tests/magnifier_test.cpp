// The magnifier: it enlarges what lies under it (here Quarn's own windows, as the offscreen
// session cannot grab the screen, and it says so), its menu checks the zoom and the mode in use,
// a zoom changes the area it shows, and Escape closes it.
#include "media/readers/dib_image.h"
#include "media/settings/display_mode.h"
#include "media/settings/magnifier_settings.h"
#include "media/ui/bitmap_class_win.h"
#include "media/ui/magnify_pic_object.h"
#include "media/ui/show_pic_object.h"
#include "ui_test_support.h"

#include <QMenu>
#include <QTest>

#include <memory>

#include <gtest/gtest.h>

namespace quarn {
namespace {

class MagnifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui_testing::application();
        MagnifierSettings settings;
        settings.underWindow = true;
        settings.defaultSize = 1;
        settings.magnification = 0.5;
        MagnifierSettings::Set(settings);
        red_ = std::make_unique<QWidget>();
        red_->setWindowFlag(Qt::FramelessWindowHint);
        red_->setAutoFillBackground(true);
        QPalette p = red_->palette();
        p.setColor(QPalette::Window, Qt::red);
        red_->setPalette(p);
        red_->setGeometry(100, 100, 400, 400);
        red_->show();
    }
    void TearDown() override
    {
        MagnifyPicObject::CloseAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MagnifierSettings::Reset();
        red_.reset();
    }
    // A red window under the magnifier.
    std::unique_ptr<QWidget> red_;
};

TEST_F(MagnifierTest, ItEnlargesTheWindowUnderItAndSaysWhenOnlyQuarnsWindowsCanBeSeen)
{
    MagnifyPicObject* m = MagnifyPicObject::Create();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(MagnifyPicObject::All().size(), 1u);
    EXPECT_EQ(m->size(), QSize(220, 220));
    EXPECT_TRUE(m->circle());
    EXPECT_FALSE(m->underCursor());
    m->move(300 - 110, 300 - 110);
    m->Refresh();
    EXPECT_EQ(m->sourceRect().size(), QSize(110, 110));
    EXPECT_LE((m->sourceRect().center() - m->geometry().center()).manhattanLength(), 2);
    const QImage capture = m->capture();
    ASSERT_FALSE(capture.isNull());
    EXPECT_EQ(capture.pixel(capture.width() / 2, capture.height() / 2), QColor(Qt::red).rgb());
    EXPECT_TRUE(m->ownWindowsOnly());
    EXPECT_EQ(m->windowTitle(), MagnifyPicObject::kOwnWindowsText);
    // What it shows is the capture, twice as large, inside its rim.
    const QImage shown = m->grab().toImage();
    EXPECT_EQ(shown.pixel(110, 110), QColor(Qt::red).rgb());
}

TEST_F(MagnifierTest, TheMenuChecksTheZoomAndModeInUseAndAZoomChangesTheArea)
{
    MagnifyPicObject* m = MagnifyPicObject::Create();
    auto checkedTexts = [m] {
        std::unique_ptr<QMenu> menu(m->BuildMenu(nullptr));
        std::vector<std::string> texts;
        for (QAction* a : menu->actions())
            if (a->isChecked())
                texts.push_back(a->text().toStdString());
        return texts;
    };
    EXPECT_EQ(checkedTexts(), (std::vector<std::string> { "Zoom 2x", "Magnify Under Window" }));
    m->OnCommand(7); // "Zoom 4x"
    EXPECT_EQ(m->magnification(), 0.25);
    EXPECT_EQ(m->sourceRect().size(), QSize(55, 55));
    m->OnCommand(MagnifyPicObject::kCmdFollowCursor);
    EXPECT_EQ(checkedTexts(), (std::vector<std::string> { "Zoom 4x", "Magnify Follows Cursor" }));
    m->OnCommand(MagnifyPicObject::kCmdUnderCursor);
    EXPECT_TRUE(m->underCursor());
    EXPECT_FALSE(m->followCursor());
    // Escape closes it.
    QTest::keyClick(m, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(MagnifyPicObject::All().empty());
}

TEST_F(MagnifierTest, HalfOverAViewersPictureItShowsThatHalfInPicturePixelsAndBlackBeside)
{
    // A 200 x 100 picture at its own size on the desktop: the top quarter red.
    DisplayMode native { .where = 3, .mode = 0, .size = 2 };
    auto* viewer = new ShowPicObject(ShowPicObject::Owner::Desktop(), &native,
        ui_testing::drawnPicture(200, 100), QStringLiteral("p"), true);
    QWidget* w = viewer->window();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->size(), QSize(200, 100));
    w->raise();
    MagnifyPicObject* m = MagnifyPicObject::Create();
    // Its centre on the picture's right edge, 10 rows from the top: the left half of its
    // area lies on the picture.
    const QPoint edge = w->mapToGlobal(QPoint(200, 10));
    m->move(edge - QPoint(m->width() / 2, m->height() / 2));
    m->Refresh();
    ASSERT_EQ(m->viewer(), viewer);
    const QRect source = m->pictureSource();
    ASSERT_FALSE(source.isEmpty());
    EXPECT_EQ(source.right(), 199);
    EXPECT_EQ(source.top(), 0);
    // At the picture's own size a screen pixel is a picture pixel.
    EXPECT_NEAR(source.width(), m->sourceRect().width() / 2, 2);
    const QImage capture = m->capture();
    EXPECT_GT(qRed(capture.pixel(capture.width() / 2, 0)), 200) << "the picture's red top rows";
    const QRect target = m->pictureTarget();
    const QImage shown = m->grab().toImage();
    EXPECT_LT(target.right(), m->width() / 2 + 3);
    EXPECT_EQ(shown.pixel(m->width() * 3 / 4, m->height() / 2) & 0xFFFFFF, 0u) << "black beyond the picture";
    EXPECT_GT(qRed(shown.pixel(target.center().x(), target.top() + 2)), 200);

    // Moved off the picture it magnifies the screen again.
    m->move(w->mapToGlobal(QPoint(600, 600)));
    m->Refresh();
    EXPECT_EQ(m->viewer(), nullptr);
    EXPECT_TRUE(m->pictureSource().isEmpty());
    viewer->Close();
}

} // namespace
} // namespace quarn
