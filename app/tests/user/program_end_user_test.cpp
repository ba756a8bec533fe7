// The program's end as a user meets it. File, Exit ends the program whatever it shows (a picture
// shown on the desktop from the command line closes with it) and lets go of the volume, so the
// next start opens it. A desktop session that ends (SIGTERM, SIGHUP, the X server going away)
// ends the program as Exit does: what was changed but not yet written is saved first. A save that
// fails at exit is told in words, once.
#include "app/tests/user/user_session.h"

#include "platform/registry.h"
#include "resources/resource_ids.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

namespace quarn::user {
namespace {

// Exit from the File menu.
bool chooseExit(UserSession& user)
{
    return user.chooseMenu({ QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kAppExit) });
}

// A number of the user's settings as the program left them in its settings file (-1 when absent).
int savedSetting(const UserSession& user, const std::string& name)
{
    Registry store(user.configFolder() / "quarn" / Registry::fileName(RegistryRoot::CurrentUser));
    return Profile(store).GetProfileInt("Settings", name, -1);
}

// The handle between the main window's left pane and its file list.
std::optional<Element> leftPaneHandle(UserSession& user)
{
    return user.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QSplitterHandle"))
                && e.rect.height() > 200 && e.rect.width() < 20 && e.rect.left() < 600;
        },
        "the handle between the left pane and the file list");
}

TEST(ProgramEndUser, ExitClosesAPictureShownOnTheDesktopEndsTheProgramAndFreesTheVolume)
{
    UserSession user;
    const fs::path green = user.home() / "green.jpg";
    ASSERT_EQ(runTool({ "convert", "-size", "320x240", "xc:#00c000", green.string() },
                  user.outputFolder() / "convert.log"),
        0);
    user.markSetUp();
    ASSERT_TRUE(user.start({ green.string() }));
    ASSERT_TRUE(user.answer(QStringLiteral("Start Quarn"), QStringLiteral("Yes")));
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(user.waitUntil(
        [&](const Screen&) {
            return user.windowTitles().join(QLatin1Char('|')).contains(QStringLiteral("green.jpg"));
        },
        "the picture shown on the desktop"));

    ASSERT_TRUE(chooseExit(user));
    const std::optional<int> status = user.waitForExit(20s);
    ASSERT_TRUE(status) << "the program runs on after Exit; windows: "
                        << user.windowTitles().join(QLatin1String(", ")).toStdString();
    EXPECT_EQ(*status, 0);

    // The volume was let go: the next start opens it, without a word that it is in use.
    ASSERT_TRUE(user.start());
    const std::optional<Screen> next = user.waitUntil(
        [](const Screen& s) {
            return s.window(QStringLiteral("default.vol")) != nullptr
                || s.textContaining(QStringLiteral("in use"));
        },
        "the main window on the volume, or a word that it is in use");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->textContaining(QStringLiteral("in use")), nullptr);
    ASSERT_TRUE(chooseExit(user));
    EXPECT_TRUE(user.waitForExit(20s));
}

// How a desktop session ends under the program.
enum class SessionEnd { Terminate, HangUp, DisplayGone };

TEST(ProgramEndUser, TheSessionsEndSavesWhatExitWouldHaveSaved)
{
    const struct {
        SessionEnd how;
        const char* what;
    } cases[] = {
        { SessionEnd::Terminate, "SIGTERM" },
        { SessionEnd::HangUp, "SIGHUP" },
        { SessionEnd::DisplayGone, "the X server gone" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UserSession user;
        user.markSetUp();
        ASSERT_TRUE(user.start());
        ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
        const int before = savedSetting(user, "split0width");

        // The user widens the left pane: the program writes its width when it ends.
        const std::optional<Element> handle = leftPaneHandle(user);
        ASSERT_TRUE(handle);
        const QPoint from = handle->centre();
        user.drag(from, from + QPoint(150, 0));
        ASSERT_TRUE(user.waitFor(
            [&](const Element& e) {
                return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QSplitterHandle"))
                    && e.rect.height() > 200 && e.rect.left() > handle->rect.left() + 100;
            },
            "the handle moved"));
        user.settle();
        EXPECT_EQ(savedSetting(user, "split0width"), before) << "written before the end";

        switch (c.how) {
        case SessionEnd::Terminate:
            user.sendSignal(SIGTERM);
            break;
        case SessionEnd::HangUp:
            user.sendSignal(SIGHUP);
            break;
        case SessionEnd::DisplayGone:
            user.endDisplay();
            break;
        }
        ASSERT_TRUE(user.waitForExit(30s)) << "the program did not end";
        const int after = savedSetting(user, "split0width");
        EXPECT_GT(after, before + 100) << "the new width was lost (before " << before << ")";
        // The volume was closed as Exit closes it.
        EXPECT_TRUE(readVolume(user.defaultVolume()).opened);
    }
}

TEST(ProgramEndUser, SettingsThatCannotBeWrittenAtExitAreToldOnce)
{
    UserSession user;
    user.markSetUp();
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    // The settings folder cannot be written any more (as a full or read-only disk refuses).
    const fs::path settings = user.configFolder() / "quarn";
    fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_exec);

    ASSERT_TRUE(chooseExit(user));
    const std::optional<QString> told
        = user.answer(QStringLiteral("The settings could not be saved"), QStringLiteral("OK"));
    fs::permissions(settings, fs::perms::owner_all);
    ASSERT_TRUE(told);
    EXPECT_TRUE(told->contains(QString::fromStdString(settings.string()))) << told->toStdString();
    EXPECT_TRUE(told->contains(QStringLiteral("Permission denied"))) << told->toStdString();
    // Told once: the program then ends.
    const std::optional<int> status = user.waitForExit(20s);
    ASSERT_TRUE(status) << "the program still runs; windows: "
                        << user.windowTitles().join(QLatin1String(", ")).toStdString();
}

} // namespace
} // namespace quarn::user
