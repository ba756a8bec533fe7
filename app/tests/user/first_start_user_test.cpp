// A new user's first start: the setup wizard walked through with the keyboard and the mouse, the
// main window that follows, and Exit from the File menu; the volume the wizard named is made.
#include "app/tests/user/user_session.h"

#include "resources/resource_ids.h"

#include <gtest/gtest.h>

namespace quarn::user {
namespace {

TEST(FirstStartUser, TheWizardMakesTheVolumeAndTheProgramQuitsFromTheFileMenu)
{
    UserSession user;
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("Quarn Setup Wizard")));

    // Enter takes the default button through the pages; the last page asks for a tick before
    // its Finish button can be clicked.
    for (int page = 0; page < 12; ++page) {
        const Screen screen = user.look();
        if (screen.window(QStringLiteral("Quarn Setup Wizard")) == nullptr)
            break;
        const Element* finish = screen.button(QStringLiteral("Finish"));
        const Element* save
            = screen.button(QStringLiteral("To save your settings and continue, click here!"));
        if (save != nullptr && save->checked == 0) {
            user.click(*save);
        } else if (finish != nullptr && finish->enabled) {
            user.click(*finish);
            break;
        } else {
            user.press(QStringLiteral("Return"));
        }
        user.settle();
    }
    ASSERT_TRUE(user.waitUntil(
        [](const Screen& s) { return s.window(QStringLiteral("Quarn Setup Wizard")) == nullptr; },
        "the wizard to close"));
    const std::optional<Element> frame = user.waitForWindow(QStringLiteral("default.vol"));
    ASSERT_TRUE(frame);
    EXPECT_TRUE(user.windowTitles().join(QLatin1Char('|')).contains(QStringLiteral("default.vol")));

    ASSERT_TRUE(
        user.chooseMenu({ QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kAppExit) }));
    EXPECT_EQ(user.waitForExit(), 0);
    EXPECT_TRUE(readVolume(user.defaultVolume()).opened);
}

} // namespace
} // namespace quarn::user
