// Pictures in popup windows on a desktop with a window manager, as a user who chose "Popup Window"
// and "Cascade Place" for the single click and a desktop display area over the right part of the
// screen (clear of the file list): three large photos clicked one after the other open three
// windows within that area; the Tile button's "Fixed" and "Dynamic" then lay them
// side by side, none over another, all within the area. The same for four photos that a double
// click opens in popup windows while a single click shows each in the preview pane: the Tile
// button arranges the popup windows, as their own menu's Tile does.
#include "app/tests/user/file_list_support.h"
#include "app/tests/user/show_user_steps.h"
#include "app/tests/user/user_session.h"
#include "app/tests/user/window_manager.h"

#include "resources/resource_ids.h"

#include <gtest/gtest.h>

#include <set>

namespace quarn::user {
namespace {

// The Tile buttons of the four tabs' tool bars.
constexpr int kTileButtons[] = { 17106, 17128, 17149, 17166 };

const Element* tileButton(const Screen& s)
{
    for (const int id : kTileButtons)
        if (const Element* b = s.command(id); b != nullptr && b->enabled && !b->visible.isEmpty())
            return b;
    return nullptr;
}

// The desktop display area the user set (Display Options, Area): the right part of the screen.
const QRect kArea(QPoint(760, 0), QPoint(1279, 1023));

std::string describe(const QRect& r)
{
    return std::to_string(r.width()) + "x" + std::to_string(r.height()) + " at " + std::to_string(r.x()) + ","
        + std::to_string(r.y());
}

std::vector<QRect> popupRects(const Screen& s)
{
    std::vector<QRect> rects;
    for (const Element& w : pictureWindows(s))
        if (w.kind == QLatin1String("window"))
            rects.push_back(w.rect);
    return rects;
}

void expectWithinAreaApart(const std::vector<QRect>& rects, bool apart, size_t count = 3)
{
    ASSERT_EQ(rects.size(), count);
    for (size_t i = 0; i < rects.size(); ++i) {
        EXPECT_TRUE(kArea.contains(rects[i])) << describe(rects[i]) << " leaves the area " << describe(kArea);
        for (size_t j = i + 1; apart && j < rects.size(); ++j)
            EXPECT_FALSE(rects[i].intersects(rects[j]))
                << describe(rects[i]) << " and " << describe(rects[j]) << " overlap";
    }
}

// Chooses an entry of the Tile button's menu; true once the windows have moved.
bool tile(UserSession& user, int entry)
{
    const std::optional<Screen> s
        = user.waitUntil([](const Screen& s) { return tileButton(s) != nullptr; }, "the Tile button");
    if (!s)
        return false;
    const Element* button = tileButton(*s);
    user.click(button->arrow.isEmpty() ? button->centre() : button->arrow.center());
    if (!user.chooseMenuEntry(QStringLiteral("#") + QString::number(entry)))
        return false;
    user.settle();
    return true;
}

TEST(PictureWindowsUser, PopupPicturesCascadeWithinTheAreaAndTileSideBySide)
{
    UserSession user;
    WindowManager desktop(user);
    user.markSetUp();
    // Two landscape photos and a portrait one, each larger than the screen.
    std::vector<fs::path> photos = writeSlides(user.home() / "Photos", 2, QSize(1800, 1200));
    const std::vector<fs::path> portrait = writeSlides(user.home() / "Portrait", 3, QSize(1200, 1800));
    photos.push_back(portrait.back());
    ASSERT_TRUE(addToVolume(user.defaultVolume(), "Photos", photos));
    writeSettings(user,
        { { "DispSCWhere", 3 }, { "DispSCMode", 1 }, { "DesktopLeft", kArea.left() },
            { "DesktopRight", kArea.right() }, { "DesktopTop", kArea.top() },
            { "DesktopBottom", kArea.bottom() }, { "DesktopWidth", 1280 }, { "DesktopHeight", 1024 } });
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(tickCategory(user, QStringLiteral("Photos")));
    std::optional<Screen> listed = waitForTotal(user, 3);
    ASSERT_TRUE(listed);
    const std::vector<const Element*> cells = listedFiles(*listed);
    std::vector<Element> clicked;
    for (const Element* cell : cells)
        clicked.push_back(*cell);

    // A click on each opens it in a popup window of its own, within the area (each as large as
    // the area allows: the photos are larger).
    for (size_t i = 0; i < clicked.size(); ++i) {
        user.click(clicked[i]);
        ASSERT_TRUE(user.waitUntil([&](const Screen& s) { return popupRects(s).size() == i + 1; },
            "popup window " + std::to_string(i + 1)));
    }
    user.settle();
    std::vector<QRect> rects = popupRects(user.look());
    expectWithinAreaApart(rects, false);

    // Tile, Fixed and Dynamic: side by side.
    for (const int entry : { res::kTileFixed, res::kTileDynamic }) {
        SCOPED_TRACE(entry);
        ASSERT_TRUE(tile(user, entry));
        expectWithinAreaApart(popupRects(user.look()), true);
    }
}

TEST(PictureWindowsUser, TheTileButtonArrangesThePopupWindowsADoubleClickOpened)
{
    UserSession user;
    WindowManager desktop(user);
    user.markSetUp();
    ASSERT_TRUE(
        addToVolume(user.defaultVolume(), "Photos", writeSlides(user.home() / "Photos", 4, QSize(900, 600))));
    // A double click opens a popup window, cascaded; a single click shows the file in the preview
    // pane (as for a new user).
    writeSettings(user,
        { { "DispDCWhere", 3 }, { "DispDCMode", 1 }, { "DesktopLeft", kArea.left() },
            { "DesktopRight", kArea.right() }, { "DesktopTop", kArea.top() },
            { "DesktopBottom", kArea.bottom() }, { "DesktopWidth", 1280 }, { "DesktopHeight", 1024 } });
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(tickCategory(user, QStringLiteral("Photos")));
    std::optional<Screen> listed = waitForTotal(user, 4);
    ASSERT_TRUE(listed);
    std::vector<Element> cells;
    for (const Element* cell : listedFiles(*listed))
        cells.push_back(*cell);
    for (size_t i = 0; i < cells.size(); ++i) {
        user.doubleClick(cells[i]);
        ASSERT_TRUE(user.waitUntil([&](const Screen& s) { return popupRects(s).size() == i + 1; },
            "popup window " + std::to_string(i + 1)));
    }
    user.settle();
    user.keepScreen("cascaded");

    // The Tile button's "Fixed": the four popup windows side by side within the area, in sight
    // (each shows its colour on the screen).
    ASSERT_TRUE(tile(user, res::kTileFixed));
    user.keepScreen("tiled");
    const Screen tiled = user.look();
    expectWithinAreaApart(popupRects(tiled), true, 4);
    std::set<int> inSight;
    const QImage shot = user.grab();
    for (const QRect& r : popupRects(tiled)) {
        const QRect middle = r.intersected(shot.rect());
        if (!middle.isEmpty())
            inSight.insert(slideOf(shot.pixel(middle.center())));
    }
    EXPECT_EQ(inSight, (std::set<int> { 0, 1, 2, 3 })) << "the popup windows are out of sight";
}

} // namespace
} // namespace quarn::user
