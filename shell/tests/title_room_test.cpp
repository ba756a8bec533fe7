// Dialogs made wide enough for their titles as they are shown, so a window manager's title bar
// shows the title whole; what is wide enough already and windows that are no dialogs are left
// as they are.
#include "shell/controls/title_room.h"
#include "shell/tests/controls_test_support.h"

#include <QDialog>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>

namespace quarn {
namespace {

using namespace quarn::testing;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ControlsEnvironment);

const QString kLongTitle = QStringLiteral("Category aliases for \"Jardin d'hiver et potager\"");

TEST(TitleRoom, ADialogIsShownAsWideAsItsTitleNeeds)
{
    ControlsApplication();
    TitleRoom::Install();
    TitleRoom::Install(); // once is enough; a second call adds nothing
    const int needed = TitleRoom::WidthFor(kLongTitle);
    EXPECT_GT(needed, TitleRoom::kTitleBarChrome);
    EXPECT_EQ(TitleRoom::WidthFor(QString()), 0);

    const struct {
        const char* what;
        int width;
        bool fixed;
        int shown; // the width once shown
    } cases[] = {
        { "a narrow dialog", 200, false, needed },
        { "a narrow dialog of a fixed size", 200, true, needed },
        { "a dialog wider than its title needs", needed + 150, false, needed + 150 },
    };
    for (const auto& c : cases) {
        QDialog dialog;
        dialog.setWindowTitle(kLongTitle);
        if (c.fixed)
            dialog.setFixedSize(c.width, 120);
        else
            dialog.resize(c.width, 120);
        dialog.show();
        EXPECT_EQ(dialog.width(), c.shown) << c.what;
        EXPECT_GE(dialog.minimumWidth(), std::min(c.shown, needed)) << c.what;
        dialog.hide();
    }
}

TEST(TitleRoom, ATitleWiderThanTheScreenMakesTheDialogNoWiderThanTheScreen)
{
    ControlsApplication();
    TitleRoom::Install();
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Newsgroups for ") + QString(199, QLatin1Char('M')));
    dialog.resize(300, 120);
    const int screenWidth = dialog.screen()->availableGeometry().width();
    ASSERT_GT(TitleRoom::WidthFor(dialog.windowTitle()), screenWidth);
    dialog.show();
    EXPECT_EQ(dialog.width(), screenWidth);
    EXPECT_LE(dialog.minimumWidth(), screenWidth);
    dialog.hide();
}

TEST(TitleRoom, WindowsThatAreNoDialogsAreLeftAsTheyAre)
{
    ControlsApplication();
    TitleRoom::Install();
    QWidget window;
    window.setWindowTitle(kLongTitle);
    window.resize(150, 100);
    window.show();
    EXPECT_EQ(window.width(), 150);
    EXPECT_EQ(window.minimumWidth(), 0);
    window.hide();
}

} // namespace
} // namespace quarn
