// The magnifier as a user turns it on and off on a desktop with a window manager: the Magnify
// button opens one on the screen (not over the title bar above the window's top edge) and
// turns it off again; closed from its own menu it stays closed while the user edits a picture's
// colours and looks at a picture on the full screen; there is never more than one.
#include "app/tests/user/file_list_support.h"
#include "app/tests/user/show_user_steps.h"
#include "app/tests/user/user_session.h"
#include "app/tests/user/window_manager.h"

#include "resources/resource_ids.h"

#include <gtest/gtest.h>

#include <thread>

namespace quarn::user {
namespace {

std::vector<const Element*> magnifiers(const Screen& s)
{
    return s.all([](const Element& e) {
        return e.kind == QLatin1String("window") && e.is(QStringLiteral("quarn::MagnifyPicObject"));
    });
}

// The Magnify button of the tool bar shown (each tab's tool bar has one).
const Element* magnifyButton(const Screen& s)
{
    for (const int id :
        { res::kButtonMagnify, res::kButtonMagnify + 22, res::kButtonMagnify + 43, res::kButtonMagnify + 60 })
        if (const Element* b = s.command(id); b != nullptr && !b->visible.isEmpty() && b->enabled)
            return b;
    return nullptr;
}

bool pressMagnify(UserSession& user)
{
    const std::optional<Screen> s
        = user.waitUntil([](const Screen& s) { return magnifyButton(s) != nullptr; }, "the Magnify button");
    if (!s)
        return false;
    user.click(*magnifyButton(*s));
    return true;
}

// Watches for a while that no magnifier comes up.
void expectNoMagnifier(UserSession& user, const char* after)
{
    for (int look = 0; look < 10; ++look) {
        EXPECT_TRUE(magnifiers(user.look()).empty()) << "a magnifier came back after " << after;
        std::this_thread::sleep_for(150ms);
    }
}

TEST(MagnifierUser, TheMagnifierOpensOnTheScreenStaysOffWhenTurnedOffAndComesOneAtATime)
{
    UserSession user;
    WindowManager desktop(user);
    user.markSetUp();
    ASSERT_TRUE(addToVolume(user.defaultVolume(), "Slides", writeSlides(user.home() / "Slides", 1)));
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    const QRect screen(QPoint(0, 0), user.screenSize());

    // The button opens one, wholly on the screen although the button sits at its top.
    ASSERT_TRUE(pressMagnify(user));
    std::optional<Screen> open
        = user.waitUntil([](const Screen& s) { return magnifiers(s).size() == 1; }, "a magnifier");
    ASSERT_TRUE(open);
    const Element* magnifier = magnifiers(*open).front();
    EXPECT_TRUE(screen.contains(magnifier->rect))
        << "the magnifier lies at " << magnifier->rect.x() << ", " << magnifier->rect.y();

    // The button again turns it off; pressed once more, one comes back, never two.
    ASSERT_TRUE(pressMagnify(user));
    EXPECT_TRUE(user.waitUntil([](const Screen& s) { return magnifiers(s).empty(); }, "the magnifier to go"));
    ASSERT_TRUE(pressMagnify(user));
    open = user.waitUntil([](const Screen& s) { return !magnifiers(s).empty(); }, "a magnifier");
    ASSERT_TRUE(open);
    user.settle();
    const Screen settled = user.look();
    ASSERT_EQ(magnifiers(settled).size(), 1u);

    // Closed from its own menu, clicked where it stands once it has settled (it may still have been placed
    // when it first showed).
    ASSERT_TRUE(user.chooseContextMenu(magnifiers(settled).front()->centre(), { QStringLiteral("Close") }));
    EXPECT_TRUE(
        user.waitUntil([](const Screen& s) { return magnifiers(s).empty(); }, "the magnifier to close"));

    // A picture's colours edited: the magnifier stays off.
    ASSERT_TRUE(tickCategory(user, QStringLiteral("Slides")));
    std::optional<Screen> listed = waitForTotal(user, 1);
    ASSERT_TRUE(listed);
    const Element cell = *listedFiles(*listed).front();
    user.click(cell);
    std::optional<Screen> shown
        = user.waitUntil([](const Screen& s) { return !pictureWindows(s).empty(); }, "the picture's viewer");
    ASSERT_TRUE(shown);
    ASSERT_TRUE(
        user.chooseContextMenu(pictureWindows(*shown).front().centre(), { QStringLiteral("Color Edit") }));
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("Color Adjustment")));
    ASSERT_TRUE(user.clickButton(QStringLiteral("Color Adjustment"), QStringLiteral("OK")));
    expectNoMagnifier(user, "the colours were edited");

    // The picture on the full screen and back: still off.
    user.doubleClick(cell);
    ASSERT_TRUE(user.waitFor(
        [](const Element& e) { return e.name == QLatin1String("FullScreen"); }, "the full screen"));
    user.press(QStringLiteral("Escape"));
    ASSERT_TRUE(user.waitUntil(
        [](const Screen& s) {
            return s.find([](const Element& e) { return e.name == QLatin1String("FullScreen"); }) == nullptr;
        },
        "the full screen to end"));
    expectNoMagnifier(user, "the full screen");
}

} // namespace
} // namespace quarn::user
