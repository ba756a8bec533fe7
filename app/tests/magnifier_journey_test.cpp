// Journey through the magnifier: a user clicks the Magnify button of the category page's toolbar,
// a round magnifier opens over the main window and shows it enlarged (only Quarn's own windows
// here, which its title says), the user picks a stronger zoom from its menu and closes it with
// Escape.
#include "app/tests/journey_support.h"

#include "media/magnifier_settings.h"
#include "media/ui/magnify_pic_object.h"

#include <QMenu>
#include <QToolBar>
#include <QToolButton>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

TEST(MagnifierJourney, TheMagnifyButtonOpensAMagnifierOverTheWindowThatZoomsAndCloses)
{
    StartedProgram program;
    MagnifierSettings settings;
    settings.underWindow = true;
    MagnifierSettings::Set(settings);
    QToolBar* bar = program.frame()->paneToolbar(1);
    ASSERT_NE(bar, nullptr);
    bar->show();
    QAction* magnify = nullptr;
    for (QAction* action : bar->actions())
        if (action->data().toInt() == res::kButtonMagnify)
            magnify = action;
    ASSERT_NE(magnify, nullptr);
    program.frame()->UpdateCommandStates();
    ASSERT_TRUE(magnify->isEnabled());
    auto* button = qobject_cast<QToolButton*>(bar->widgetForAction(magnify));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(MagnifyPicObject::All().size(), 1u);
    MagnifyPicObject* m = MagnifyPicObject::All().front();
    EXPECT_TRUE(m->isVisible());

    // Over the middle of the main window it shows the window's own pixels.
    const QRect frame = program.frame()->geometry();
    m->move(frame.center() - QPoint(m->width() / 2, m->height() / 2));
    m->Refresh();
    const QImage expected = program.frame()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint inFrame = m->sourceRect().center() - frame.topLeft();
    const QImage capture = m->capture();
    ASSERT_FALSE(capture.isNull());
    EXPECT_EQ(capture.pixel(capture.width() / 2, capture.height() / 2), expected.pixel(inFrame));
    EXPECT_TRUE(m->ownWindowsOnly());
    EXPECT_EQ(m->windowTitle(), MagnifyPicObject::kOwnWindowsText);

    // "Zoom 4x" from its menu: a smaller area, shown larger.
    const int before = m->sourceRect().width();
    std::unique_ptr<QMenu> menu(m->BuildMenu(nullptr));
    for (QAction* action : menu->actions())
        if (action->text() == "Zoom 4x")
            action->trigger();
    EXPECT_EQ(m->magnification(), 0.25);
    EXPECT_LT(m->sourceRect().width(), before);

    QTest::keyClick(m, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(MagnifyPicObject::All().empty());
    MagnifierSettings::Reset();
}

} // namespace
} // namespace quarn
