/*
 * Checks the labelled toolbar and the picture button on real widgets. The toolbar tests load the
 * same bar and then drive it through its public calls or through synthetic mouse and key events,
 * reading the outcome from its actions, button sizes and emitted commands. The button test follows
 * one picture from key colour replacement to its place beside a text. The fixture prepares the
 * application and the resources before each test, and each test builds its own widgets, so no bar
 * or button state passes between them.
 */
#include "resources/icons.h"
#include "resources/menu_tables.h"
#include "resources/resource_ids.h"
#include "shell/controls/bitmap_button.h"
#include "shell/controls/mo_tool_bar.h"
#include "shell/tests/controls_test_support.h"

#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace quarn {
namespace {

using namespace quarn::testing;

// The initialiser is what matters: it registers the environment before the tests run, and
// GoogleTest takes ownership of the object, so it must not be deleted here.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new ControlsEnvironment);

class ToolbarAndButtons : public ::testing::Test {
protected:
    // The application comes first because Qt widgets cannot be built without one, and each test
    // here builds a widget.
    void SetUp() override
    {
        ControlsApplication();
        InitResources();
    }
};

// The first test compares this bar's buttons with the table that FindPaneToolbar(1) returns, so
// the two numbers have to stay a pair.
constexpr int kCategoriesToolbar = 415;

// Returns the buttons in the order of the bar's actions, without separators. The bar owns them, so
// the pointers last no longer than it does. An action whose widget is not a QToolButton would give
// a null entry, which the callers would dereference.
std::vector<QToolButton*> buttonsOf(const MOToolBar& bar)
{
    std::vector<QToolButton*> buttons;
    for (QAction* action : bar.actions())
        if (!action->isSeparator())
            buttons.push_back(qobject_cast<QToolButton*>(bar.widgetForAction(action)));
    return buttons;
}

// Chooses the one entry of the context menu once it is up.
void chooseMenuEntry(QString* seen)
{
    // Polls every 5 ms, because the menu is not up yet when this is armed. It has to be armed
    // before the event that opens the menu, and seen must outlive the wait.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, seen] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr)
            return;
        // Stopped before the key press, so that events handled during the press cannot bring
        // another tick that chooses again. The timer is deleted later because this code runs
        // inside its own signal.
        timer->stop();
        timer->deleteLater();
        *seen = menu->actions().front()->text();
        // Return triggers the active entry, so one is made active first. The text was read before
        // that, as the command may change the labels.
        menu->setActiveAction(menu->actions().front());
        QTest::keyClick(menu, Qt::Key_Return);
    });
    timer->start();
}

TEST_F(ToolbarAndButtons, ButtonsCarryTheLastLineOfTheirStringsAsLabels)
{
    MOToolBar bar(QStringLiteral("Categories"));
    // An id without a toolbar is refused, and the same bar can still be loaded afterwards.
    EXPECT_FALSE(bar.LoadWithLabels(12345));
    ASSERT_TRUE(bar.LoadWithLabels(kCategoriesToolbar));
    const ToolbarTable* table = FindPaneToolbar(1);
    ASSERT_NE(table, nullptr);
    const auto buttons = buttonsOf(bar);
    // A 0 in the table stands for a separator: ids such as 7, 0, 9 would count as two buttons,
    // matching what buttonsOf returns.
    EXPECT_EQ(buttons.size(),
        static_cast<size_t>(
            std::count_if(table->buttons.begin(), table->buttons.end(), [](int id) { return id != 0; })));
    EXPECT_EQ(bar.commandAction(17104)->text(), "Views");
    EXPECT_EQ(bar.commandAction(17104)->toolTip(), "Views");
    EXPECT_EQ(bar.commandAction(17104)->statusTip(), "Change Views");
    // The blanks around the word belong to the label and are not trimmed.
    EXPECT_EQ(bar.commandAction(17100)->text(), "   Volume   ");
    // A string without a line feed is its own label.
    EXPECT_EQ(MOToolBar::LabelOf(128), "Quarn Professional");

    // With labels every button has the size of the largest, at least 24 wide.
    bar.show();
    const QSize largest = bar.GetButtonSize();
    EXPECT_GE(largest.width(), MOToolBar::kMinLabelledWidth);
    for (QToolButton* button : buttons) {
        EXPECT_EQ(button->size(), largest);
        EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
    }
    // Without labels: 24 x 23, whatever the labels' sizes were.
    bar.ToggleLabels();
    EXPECT_FALSE(bar.labels());
    EXPECT_EQ(bar.toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_EQ(bar.GetButtonSize(), MOToolBar::kPlainButton);
    // expandedTo takes the larger value in each direction, so a hint of 26 x 20 would give 26 x
    // 23. A button may thus be larger than the size GetButtonSize reports.
    for (QToolButton* button : buttons)
        EXPECT_EQ(button->size(), MOToolBar::kPlainButton.expandedTo(button->sizeHint()));
    bar.ToggleLabels();
    EXPECT_EQ(bar.GetButtonSize(), largest);
}

TEST_F(ToolbarAndButtons, TheContextMenuAsksTheOwnerToToggleTheLabels)
{
    MOToolBar bar(QStringLiteral("Categories"));
    ASSERT_TRUE(bar.LoadWithLabels(kCategoriesToolbar));
    bar.show();
    std::vector<int> commands;
    // The bar only emits the command and the owner does the toggling. If the bar toggled as well,
    // the two changes would cancel out and the labels would still be on below.
    QObject::connect(&bar, &MOToolBar::command, [&](int id) {
        commands.push_back(id);
        bar.ToggleLabels();
    });
    QString seen;
    // Armed before the event is sent, since the entry must already have been chosen when sendEvent
    // returns: the checks follow at once.
    chooseMenuEntry(&seen);
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(5, 5), bar.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&bar, &rightClick);
    EXPECT_EQ(seen, "No text labels");
    ASSERT_EQ(commands, std::vector<int> { res::kToggleLabels });
    EXPECT_FALSE(bar.labels());

    // Shift+F10 on a button opens it too; now it offers the labels back.
    chooseMenuEntry(&seen);
    QTest::keyClick(buttonsOf(bar).front(), Qt::Key_F10, Qt::ShiftModifier);
    EXPECT_EQ(seen, "Show text labels");
    EXPECT_TRUE(bar.labels());
}

TEST_F(ToolbarAndButtons, CheckStatesChangeTheButtonOnlyWhenTheyDiffer)
{
    MOToolBar bar(QStringLiteral("Categories"));
    ASSERT_TRUE(bar.LoadWithLabels(kCategoriesToolbar));
    bar.SetButtonState(17104, MOToolBar::kChecked);
    EXPECT_TRUE(bar.commandAction(17104)->isChecked());
    // The third state leaves the action unchecked, so the graphics effect on the button is what
    // tells it from kUnchecked; going back to kUnchecked has to remove the effect.
    bar.SetButtonState(17104, MOToolBar::kIndeterminate);
    EXPECT_FALSE(bar.commandAction(17104)->isChecked());
    EXPECT_NE(bar.commandButton(17104)->graphicsEffect(), nullptr);
    bar.SetButtonState(17104, MOToolBar::kUnchecked);
    EXPECT_EQ(bar.ButtonState(17104), MOToolBar::kUnchecked);
    EXPECT_EQ(bar.commandButton(17104)->graphicsEffect(), nullptr);
    bar.SetButtonState(99999, MOToolBar::kChecked); // not on this bar: nothing
    // An unknown id reads as kUnchecked, so this result does not prove that the button exists.
    EXPECT_EQ(bar.ButtonState(99999), MOToolBar::kUnchecked);
}

TEST_F(ToolbarAndButtons, TheBitmapButtonsKeyColourTakesTheFaceColour)
{
    // A picture of black (the key) with a red square in the middle.
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::black);
    for (int y = 2; y < 6; ++y)
        for (int x = 2; x < 6; ++x)
            image.setPixelColor(x, y, Qt::red);
    BitmapButton button;
    ASSERT_TRUE(button.SetBitmapImage(image, 8, 8, 0x000000));
    const QImage normal = button.picture().toImage();
    const QImage white = button.whitePicture().toImage();
    EXPECT_EQ(normal.pixelColor(0, 0), button.palette().color(QPalette::Button));
    EXPECT_EQ(white.pixelColor(0, 0), QColor(Qt::white));
    EXPECT_EQ(normal.pixelColor(3, 3), QColor(Qt::red));
    EXPECT_EQ(button.pictureSize(), QSize(8, 8));
    EXPECT_EQ(button.kind(), BitmapButton::kKindBitmap);
    // A resource without a picture fails and keeps the old one.
    EXPECT_FALSE(button.SetBitmap(99999, 16, 16));
    EXPECT_EQ(button.pictureSize(), QSize(8, 8));
    EXPECT_TRUE(button.SetBitmap(17101, 20, 20));
    EXPECT_EQ(button.pictureSize(), QSize(20, 20));

    // Alone, the picture is centred; with a text it sits left of it, the pair centred.
    const QRect face(0, 0, 100, 40);
    // The 20 x 20 picture in a 100 x 40 face leaves (100 - 20) / 2 = 40 at the left and (40 - 20)
    // / 2 = 10 above.
    EXPECT_EQ(button.PictureRect(face), QRect(40, 10, 20, 20));
    button.setText(QStringLiteral("Display Thumbnails"));
    const QRect picture = button.PictureRect(face.adjusted(0, 0, 200, 0));
    const QRect text = button.TextRect(face.adjusted(0, 0, 200, 0));
    // QRect::right() is the last column inside the rectangle, hence the 1 before the gap is added.
    EXPECT_EQ(text.left(), picture.right() + 1 + button.gap());
    EXPECT_GE(text.width(), button.fontMetrics().horizontalAdvance(button.text()));
    button.resize(button.sizeHint());
    EXPECT_GE(button.TextRect(button.rect()).width(), button.fontMetrics().horizontalAdvance(button.text()));
}

} // namespace
} // namespace quarn
