// The picture window's menu by its keys, where "&Pan" and "&Properties" share P: while Pan is
// greyed (the picture is not zoomed) P opens the file's properties at once; once Pan can run, P
// lights Pan, P again Properties, and round again, and Return runs the entry lit.
#include "app/tests/user/file_list_support.h"
#include "app/tests/user/show_user_steps.h"
#include "app/tests/user/user_session.h"
#include "app/tests/user/window_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace quarn::user {
namespace {

const QString kProperties = QStringLiteral("File Properties");

// The entry of the open menu with the text; null when the menu does not show it.
const Element* entry(const Screen& s, const QString& text)
{
    return s.find([&](const Element& e) { return e.kind == QLatin1String("action") && e.text == text; });
}

// Waits until the open menu lights the entry.
bool lit(UserSession& user, const QString& text)
{
    return user
        .waitUntil(
            [&](const Screen& s) {
                const Element* e = entry(s, text);
                return e != nullptr && e->current;
            },
            "the menu to light \"" + text.toStdString() + "\"", 10s)
        .has_value();
}

// Opens the picture window's menu by a right click; the screen with the menu open.
std::optional<Screen> openMenu(UserSession& user, const Element& picture)
{
    user.click(picture, 3);
    return user.waitUntil([](const Screen& s) { return entry(s, QStringLiteral("Properties")) != nullptr; },
        "the picture's menu");
}

bool closeProperties(UserSession& user)
{
    if (!user.waitForWindow(kProperties, 10s))
        return false;
    // The sheet takes the keys once the window manager has given it the focus: an Escape pressed
    // before that (a loaded machine) goes to the window below, so it is pressed again while the
    // sheet stays.
    user.settle();
    for (int press = 0; press < 3; ++press) {
        user.press(QStringLiteral("Escape"));
        for (const auto until = std::chrono::steady_clock::now() + 5s;
             std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(200ms)) {
            const Screen now = user.look();
            if (now.window(kProperties) == nullptr && now.window(QStringLiteral("default.vol")) != nullptr)
                return true;
        }
    }
    return user
        .waitUntil([](const Screen& s) { return s.window(kProperties) == nullptr; }, "the sheet to close")
        .has_value();
}

TEST(PictureMenuKeysUser, PStepsBetweenPanAndPropertiesAndOpensPropertiesWhenPanIsGreyed)
{
    UserSession user;
    WindowManager desktop(user);
    user.markSetUp();
    ASSERT_TRUE(addToVolume(user.defaultVolume(), "Slides", writeSlides(user.home() / "Slides", 1)));
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(tickCategory(user, QStringLiteral("Slides")));
    std::optional<Screen> listed = waitForTotal(user, 1);
    ASSERT_TRUE(listed);
    user.click(*listedFiles(*listed).front());
    std::optional<Screen> shown
        = user.waitUntil([](const Screen& s) { return !pictureWindows(s).empty(); }, "the picture's viewer");
    ASSERT_TRUE(shown);
    const Element picture = pictureWindows(*shown).front();

    // Not zoomed: Pan is greyed, so P runs the one entry it can, Properties.
    std::optional<Screen> menu = openMenu(user, picture);
    ASSERT_TRUE(menu);
    ASSERT_NE(entry(*menu, QStringLiteral("Pan")), nullptr);
    EXPECT_FALSE(entry(*menu, QStringLiteral("Pan"))->enabled);
    user.press(QStringLiteral("p"));
    ASSERT_TRUE(closeProperties(user)) << "P did not open the file's properties";

    // Zoomed in beyond the window: Pan can run, and P steps between the two.
    ASSERT_TRUE(user.chooseContextMenu(picture.centre(), { QStringLiteral("Zoom"), QStringLiteral("400%") }));
    user.settle();
    menu = openMenu(user, picture);
    ASSERT_TRUE(menu);
    ASSERT_TRUE(entry(*menu, QStringLiteral("Pan"))->enabled);
    user.press(QStringLiteral("p"));
    ASSERT_TRUE(lit(user, QStringLiteral("Pan")));
    user.press(QStringLiteral("p"));
    ASSERT_TRUE(lit(user, QStringLiteral("Properties")));
    user.press(QStringLiteral("p"));
    ASSERT_TRUE(lit(user, QStringLiteral("Pan")));
    user.press(QStringLiteral("p"));
    ASSERT_TRUE(lit(user, QStringLiteral("Properties")));
    user.keepScreen("Properties lit by P");
    EXPECT_EQ(user.look().window(kProperties), nullptr) << "a shared key ran an entry by itself";
    user.press(QStringLiteral("Return"));
    EXPECT_TRUE(closeProperties(user)) << "Return did not run the entry lit";
}

} // namespace
} // namespace quarn::user
