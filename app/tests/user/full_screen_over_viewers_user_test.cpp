// A full-screen slide show started while a picture is open in a popup window on the desktop, on a
// desktop with a window manager, as a photographer who looked at one photo before showing them
// all: the show takes the screen and the keyboard (the window manager stacks it over the popup
// window, which is out of sight, and gives it the keys), and Escape ends it with the popup window
// back as it was (in its place and in sight).
#include "app/tests/user/show_user_steps.h"
#include "app/tests/user/user_session.h"
#include "app/tests/user/window_manager.h"

#include "resources/resource_ids.h"

#include <gtest/gtest.h>

#include <QImage>

namespace quarn::user {
namespace {

constexpr int kSlides = 4;
const QString kCategory = QStringLiteral("Show");
// The desktop display area: the right part of the screen, clear of the file list.
const QRect kArea(QPoint(760, 0), QPoint(1279, 1023));
// The main window's place: the left part of the screen, clear of the area.
const QRect kMainWindow(QPoint(10, 30), QPoint(740, 900));

// The popup windows on the desktop (picture windows that are windows of their own).
std::vector<Element> popupWindows(const Screen& s)
{
    std::vector<Element> popups;
    for (const Element* e : s.all([](const Element& e) {
             return e.kind == QLatin1String("window") && e.name == QLatin1String("BitmapClassWin")
                 && !e.visible.isEmpty();
         }))
        popups.push_back(*e);
    return popups;
}

// The slide shown in the middle of the area on the screen; -1 when none is.
int slideInSight(UserSession& user, const QRect& area)
{
    const QImage shot = user.grab(area);
    return shot.isNull() ? -1 : slideOf(shot.pixel(shot.width() / 2, shot.height() / 2));
}

// The window manager's stacking place (from the bottom) of the client at the rectangle; -1 when
// there is none.
int stackedAt(const std::vector<WindowManager::Client>& clients, const QRect& rect)
{
    for (size_t i = 0; i < clients.size(); ++i)
        if (clients[i].rect == rect)
            return static_cast<int>(i);
    return -1;
}

TEST(FullScreenOverViewersUser, AFullScreenShowCoversAPopupPictureTakesTheKeysAndGivesThePictureBackAfter)
{
    UserSession user;
    WindowManager desktop(user);
    user.markSetUp();
    ASSERT_TRUE(addToVolume(
        user.defaultVolume(), kCategory.toStdString(), writeSlides(user.home() / "Show", kSlides)));
    // The main window on the left of the screen; a double click opens a file in a popup window
    // on the right; the slide show shows one picture at a time on the full screen.
    writeSettings(user,
        { { "winPosLeft", kMainWindow.left() }, { "winPosTop", kMainWindow.top() },
            { "winPosRight", kMainWindow.right() + 1 }, { "winPosBottom", kMainWindow.bottom() + 1 },
            { "winPosShow", 1 }, { "DispDCWhere", 3 }, { "DispDCMode", 1 }, { "DesktopLeft", kArea.left() },
            { "DesktopRight", kArea.right() }, { "DesktopTop", kArea.top() },
            { "DesktopBottom", kArea.bottom() }, { "DesktopWidth", 1280 }, { "DesktopHeight", 1024 },
            { "SSWhere", 2 }, { "SSHow", 0 }, { "SSmaxWindows", 1 } });
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(listAndSelectCategory(user, kCategory, kSlides));

    // One photo double-clicked: it opens in a popup window, in sight.
    std::optional<Screen> listed = waitForTotal(user, kSlides);
    ASSERT_TRUE(listed);
    user.doubleClick(*listedFiles(*listed).back());
    const std::optional<Screen> opened
        = user.waitUntil([](const Screen& s) { return popupWindows(s).size() == 1; }, "the popup window");
    ASSERT_TRUE(opened);
    user.settle();
    const Element popup = popupWindows(user.look()).front();
    const int slide = slideInSight(user, popup.rect);
    ASSERT_GE(slide, 0) << "the popup window is not in sight";

    // Then every photo selected and Sequential Play.
    ASSERT_TRUE(listAndSelectCategory(user, kCategory, kSlides));
    user.settle();
    ASSERT_EQ(slideInSight(user, popup.rect), slide) << "the popup window went out of sight before the show";
    ASSERT_TRUE(user.chooseMenu({ QStringLiteral("Tools"), QStringLiteral("Slideshow"),
        QStringLiteral("#") + QString::number(res::kSequentialPlay) }));

    // The show takes the screen and the keys: the window manager stacks it over the popup window
    // and gives it the keys; the popup window is out of sight.
    const std::optional<Screen> shown = user.waitUntil(
        [&](const Screen& s) {
            const Element* full = fullScreenWindow(s);
            if (full == nullptr || pictureWindows(s).empty())
                return false;
            const std::vector<WindowManager::Client> clients = desktop.clients();
            const int fullAt = stackedAt(clients, full->rect);
            return fullAt >= 0 && fullAt > stackedAt(clients, popup.rect)
                && desktop.activeWindow() == clients[fullAt].id;
        },
        "the show stacked over the popup window, with the keys");
    EXPECT_TRUE(shown) << "the popup window stands over the full-screen show or keeps the keys";
    user.keepScreen("show");
    EXPECT_NE(slideInSight(user, popup.rect), slide) << "the popup window is in sight over the show";

    // Escape ends the show; the popup window is back, in its place and in sight.
    user.press(QStringLiteral("Escape"));
    ASSERT_TRUE(user.waitUntil(
        [](const Screen& s) { return fullScreenWindow(s) == nullptr; }, "the full screen to end"));
    const std::optional<Screen> back = user.waitUntil(
        [&](const Screen& s) {
            const std::vector<Element> popups = popupWindows(s);
            return popups.size() == 1 && popups.front().rect == popup.rect;
        },
        "the popup window in its place", 5s);
    EXPECT_TRUE(back) << "the popup window did not come back as it was";
    user.settle();
    EXPECT_EQ(slideInSight(user, popup.rect), slide) << "the popup window is out of sight after the show";
    EXPECT_TRUE(exitProgram(user));
}

} // namespace
} // namespace quarn::user
