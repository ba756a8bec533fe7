// The program's end as a user meets it. File, Exit ends the program whatever it shows (a picture
// shown on the desktop from the command line closes with it) and lets go of the volume, so the
// next start opens it. A desktop session that ends (SIGTERM, SIGHUP, the X server going away)
// ends the program as Exit does: what was changed but not yet written is saved first, after
// every worker has stopped (thumbnails being made among them), so that the volume is left whole,
// as Exit leaves it. A save that fails is told in words, once: a settings write that failed at
// an OK is not told again at Exit.
#include "app/tests/user/volume_user_steps.h"

#include "core/store/volume_journal.h"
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

// The program started on its default volume; then its settings folder cannot be written any more
// (as a full or read-only disk refuses). The folder's path (empty when the program did not start).
fs::path startAndLockTheSettings(UserSession& user)
{
    if (!user.start() || !user.waitForWindow(QStringLiteral("default.vol")))
        return {};
    const fs::path settings = user.configFolder() / "quarn";
    fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_exec);
    return settings;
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
    const fs::path settings = startAndLockTheSettings(user);
    ASSERT_FALSE(settings.empty());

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

TEST(ProgramEndUser, TheXServerGoingAwayWhileThumbnailsAreMadeLeavesTheVolumeAsExitLeavesIt)
{
    UserSession user;
    user.markSetUp();
    const fs::path folder = user.home() / "Pictures";
    const fs::path volume = folder / "many.vol";
    // Pictures whose thumbnails take a while to make, none made yet.
    const fs::path noise = user.outputFolder() / "noise.jpg";
    ASSERT_EQ(runTool({ "convert", "-size", "2400x1800", "xc:gray", "+noise", "Random", "-quality", "95",
                          noise.string() },
                  user.outputFolder() / "convert.log"),
        0);
    fs::create_directories(folder);
    {
        Volume made(volume.string());
        ASSERT_TRUE(made.loaded());
        const int holidays = made.addCategory("Holidays", made.idArrayAt(CategoryKind::kUser));
        made.selectCategory(holidays);
        for (int i = 0; i < 60; ++i) {
            const fs::path picture = folder / "sources" / ("noise " + std::to_string(i) + ".jpg");
            fs::create_directories(picture.parent_path());
            fs::copy_file(noise, picture);
            FileItem item;
            ASSERT_EQ(made.addFileByPath(item, picture.c_str()), 1) << made.lastAddError();
        }
        ASSERT_TRUE(made.close());
    }
    ASSERT_FALSE(readVolume(volume).files.front().hasThumbnail);

    ASSERT_TRUE(user.start({ volume.string() }));
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("many.vol")));
    ASSERT_TRUE(showVolumeTab(user));
    const std::optional<Element> holidays = showCategory(user, QStringLiteral("Holidays"));
    ASSERT_TRUE(holidays);
    user.click(*holidays);
    // The list shows the pictures: their thumbnails are being made and stored.
    ASSERT_TRUE(user.waitFor(
        [](const Element& e) { return e.kind == QLatin1String("item") && e.accessible.startsWith("noise"); },
        "the pictures in the list", 30s));
    user.endDisplay();
    ASSERT_TRUE(user.waitForExit(40s)) << "the program did not end";

    // Left as Exit leaves it: the last save complete (no journal of one cut short), nothing
    // damaged, the thumbnails stored so far whole.
    EXPECT_FALSE(fs::exists(VolumeJournal::pathFor(volume.string())));
    const VolumeContents after = readVolume(volume);
    ASSERT_TRUE(after.opened);
    EXPECT_EQ(after.files.size(), 60u);
    for (const VolumeContents::File& file : after.files) {
        if (file.hasThumbnail) {
            EXPECT_FALSE(file.thumbnail.isNull()) << file.name;
        }
    }
}

TEST(ProgramEndUser, ASettingsWriteThatFailedAtAnOkIsNotToldAgainAtExit)
{
    UserSession user;
    user.markSetUp();
    const fs::path settings = startAndLockTheSettings(user);
    ASSERT_FALSE(settings.empty());

    // The display options, changed and taken with OK: the settings cannot be written, and the
    // user is told.
    const QString sheet = QStringLiteral("Display Options");
    ASSERT_TRUE(user.chooseMenu({ QStringLiteral("Tools"), QStringLiteral("Options"),
        QStringLiteral("#") + QString::number(res::kOptionsDisplay) }));
    ASSERT_TRUE(user.waitForWindow(sheet));
    ASSERT_TRUE(user.clickButton(sheet, QStringLiteral("OK")));
    const std::optional<QString> told
        = user.answer(QStringLiteral("The settings could not be saved"), QStringLiteral("OK"));
    ASSERT_TRUE(told);
    EXPECT_TRUE(told->contains(QStringLiteral("Permission denied"))) << told->toStdString();

    // Exit meets the same cause: told already, so the program ends without a word.
    ASSERT_TRUE(chooseExit(user));
    const std::optional<int> status = user.waitForExit(20s);
    const QStringList shown = user.windowTitles();
    fs::permissions(settings, fs::perms::owner_all);
    ASSERT_TRUE(status) << "the program still runs; windows: "
                        << shown.join(QLatin1String(", ")).toStdString();
}

} // namespace
} // namespace quarn::user
