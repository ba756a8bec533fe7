// The magnifier: it enlarges what lies under it (here Quarn's own windows, as the offscreen
// session cannot grab the screen, and it says so), its menu checks the zoom and the mode in use,
// a zoom changes the area it shows, and Escape closes it.
#include "media/magnifier_settings.h"
#include "media/ui/magnify_pic_object.h"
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

} // namespace
} // namespace quarn
