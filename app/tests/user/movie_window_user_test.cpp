// A movie opened from the volume with a double click, as the display settings of a new user
// show it (on the full screen, cascaded, at its own size): it plays at its own size in its
// playback control window over the main window, never hiding the main window's menu, and its
// buttons pause it; Escape ends the movie. A secured movie's window is titled with its own name,
// not the packed name it bears on disk.
#include "app/tests/user/security_user_steps.h"

#include "catalogue/file_item.h"
#include "catalogue/volume.h"
#include "media/tests/playback_test_support.h"

#include <gtest/gtest.h>

#include <thread>

namespace quarn::user {
namespace {

constexpr int kMovieWidth = 320;
constexpr int kMovieHeight = 240;

const Element* named(const Screen& screen, const QString& name, const Element* inWindow = nullptr)
{
    return screen.find([&](const Element& e) {
        return e.kind == QLatin1String("widget") && e.name == name
            && (inWindow == nullptr || e.window == inWindow->id);
    });
}

const Element* controlWindow(const Screen& screen)
{
    return screen.find([](const Element& e) {
        return e.kind == QLatin1String("window") && e.name == QLatin1String("PlaybackControlDlg");
    });
}

// How much of the area is lit (not black), in percent.
int litPercent(const QImage& image)
{
    if (image.isNull())
        return 0;
    long long lit = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            lit += qRed(p) > 40 || qGreen(p) > 40 || qBlue(p) > 40 ? 1 : 0;
        }
    return static_cast<int>(lit * 100 / (static_cast<long long>(image.width()) * image.height()));
}

// The main window's menu bar (its "File" entry's bar) as the screen shows it.
const Element* after_menu(const Screen& screen)
{
    const Element* file = screen.find([](const Element& e) {
        return e.kind == QLatin1String("action") && e.text == QLatin1String("File");
    });
    return file != nullptr ? screen.byId(file->parent) : nullptr;
}

// Ten seconds of colour bars with a moving patch, written to the path.
void writeMovie(const fs::path& movie)
{
    ASSERT_EQ(playback_testing::runPipeline("videotestsrc pattern=smpte num-buffers=250 ! video/x-raw,width="
                  + std::to_string(kMovieWidth) + ",height=" + std::to_string(kMovieHeight)
                  + ",framerate=25/1 ! jpegenc ! avimux ! filesink location=" + movie.string()),
        "");
}

TEST(MovieWindowUser, AMovieDoubleClickedInTheVolumePlaysAtItsSizeWithItsControls)
{
    UserSession user;
    // Ten seconds of colour bars with a moving patch, kept in the volume.
    const fs::path movie = user.home() / "bars.avi";
    ASSERT_EQ(playback_testing::runPipeline("videotestsrc pattern=smpte num-buffers=250 ! video/x-raw,width="
                  + std::to_string(kMovieWidth) + ",height=" + std::to_string(kMovieHeight)
                  + ",framerate=25/1 ! jpegenc ! avimux ! filesink location=" + movie.string()),
        "");
    user.markSetUp();
    {
        Volume volume(user.defaultVolume().string());
        FileItem added;
        ASSERT_EQ(volume.addFileByPath(added, movie.string().c_str()), 1) << volume.lastAddError();
        ASSERT_TRUE(volume.close());
    }
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));

    // The volume's uncategorised files, and the movie among them.
    std::optional<Element> tab = user.waitFor(
        [](const Element& e) { return e.kind == QLatin1String("tab") && e.text.trimmed() == "Volume"; },
        "the Volume tab");
    ASSERT_TRUE(tab);
    user.click(*tab);
    std::optional<Element> uncategorized = user.waitFor(
        [](const Element& e) { return e.kind == QLatin1String("item") && e.text == "Uncategorized"; },
        "the Uncategorized category");
    ASSERT_TRUE(uncategorized);
    user.click(uncategorized->box.center());
    std::optional<Element> cell = user.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("item") && e.depth == 0 && e.text.isEmpty() && e.rect.width() > 40;
        },
        "the movie in the file list");
    ASSERT_TRUE(cell);
    user.doubleClick(*cell);

    // Its own window at the movie's size, with the buttons that drive it.
    std::optional<Screen> shown = user.waitUntil(
        [](const Screen& s) {
            const Element* window = controlWindow(s);
            const Element* video
                = window != nullptr ? named(s, QStringLiteral("VideoPlayWindow"), window) : nullptr;
            return video != nullptr && named(s, QStringLiteral("play"), window) != nullptr;
        },
        "the movie's playback control window");
    ASSERT_TRUE(shown);
    const Element* window = controlWindow(*shown);
    EXPECT_EQ(window->text, QStringLiteral("bars.avi"));
    const Element* video = named(*shown, QStringLiteral("VideoPlayWindow"), window);
    EXPECT_EQ(video->rect.size(), QSize(kMovieWidth, kMovieHeight));
    const QRect screenArea(QPoint(0, 0), user.screenSize());
    EXPECT_TRUE(screenArea.contains(window->rect)) << window->rect.x() << "," << window->rect.y();
    for (const char* control : { "play", "stop", "position" }) {
        const Element* e = named(*shown, QString::fromLatin1(control), window);
        ASSERT_NE(e, nullptr) << control;
        EXPECT_TRUE(e->enabled && !e->visible.isEmpty() && screenArea.contains(e->rect)) << control;
    }
    EXPECT_GT(litPercent(user.grab(video->visible)), 80) << "the movie's picture is not shown";

    // It plays: the position moves on; the play button pauses it and the position stays.
    auto position = [&] {
        const Screen now = user.look();
        const Element* slider = named(now, QStringLiteral("position"), controlWindow(now));
        return slider != nullptr ? slider->value : -1;
    };
    const int start = position();
    EXPECT_TRUE(user.waitFor(
        [start](const Element& e) { return e.name == QLatin1String("position") && e.value > start; },
        "the position to move on"));
    user.click(*named(*shown, QStringLiteral("play"), window));
    user.settle();
    const int paused = position();
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(position(), paused);
    EXPECT_LT(paused, 90);

    // The main window's menu is not covered by the movie.
    const Element* menu = after_menu(*shown);
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(window->rect.intersects(menu->rect)) << "the movie covers the main window's menu";

    // Escape ends the movie.
    user.press(QStringLiteral("Escape"));
    EXPECT_TRUE(
        user.waitUntil([](const Screen& s) { return controlWindow(s) == nullptr; }, "the movie to close"));
    // Only the main window is left on the screen.
    const Screen after = user.look();
    EXPECT_EQ(after.all([](const Element& e) { return e.kind == QLatin1String("window"); }).size(), 1u)
        << after.textsOf(after.elements.front()).toStdString();
}

// A movie linked into a volume whose password enciphers and packs the names of its linked files:
// it lies on disk under a packed name, yet its window is titled with its own name; while it plays
// the main window's menu is in reach, and File, Exit ends the program.
TEST(MovieWindowUser, ASecuredMovieIsTitledWithItsOwnNameAndTheMenuEndsTheProgramWhileItPlays)
{
    UserSession user;
    user.markSetUp();
    const fs::path folder = user.home() / "Films";
    const fs::path movie = folder / "Noël à Kyōto.avi";
    fs::create_directories(folder);
    ASSERT_NO_FATAL_FAILURE(writeMovie(folder / "bars.avi"));
    fs::rename(folder / "bars.avi", movie);
    ASSERT_TRUE(makeLinkedVolume(user.defaultVolume(), "Films", { movie }));
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    // A password with encryption and name packing, as they come up ticked.
    ASSERT_TRUE(openSecurity(user));
    ASSERT_TRUE(clickIn(user, kSecurityTitle, QStringLiteral("Set / Change Password ...")));
    ASSERT_TRUE(enterNewPassword(user, QStringLiteral("Amber lantern 6")));
    ASSERT_TRUE(clickIn(user, kSecurityTitle, QStringLiteral("OK")));
    ASSERT_TRUE(waitForWindowGone(user, kSecurityTitle, 90s));
    const std::vector<std::string> onDisk = namesIn(folder);
    ASSERT_EQ(onDisk.size(), 1u);
    ASSERT_TRUE(onDisk[0].size() > 4 && onDisk[0].compare(onDisk[0].size() - 4, 4, ".sx!") == 0) << onDisk[0];

    ASSERT_TRUE(tickCategory(user, QStringLiteral("Films")));
    std::optional<Element> cell = user.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("item") && e.depth == 0 && e.rect.width() > 40
                && !e.visible.isEmpty() && e.accessible.contains(QStringLiteral("Kyōto"));
        },
        "the movie in the file list");
    ASSERT_TRUE(cell);
    user.doubleClick(*cell);
    std::optional<Screen> shown = user.waitUntil(
        [](const Screen& s) {
            const Element* window = controlWindow(s);
            return window != nullptr && named(s, QStringLiteral("play"), window) != nullptr;
        },
        "the movie's playback control window");
    ASSERT_TRUE(shown);
    EXPECT_EQ(controlWindow(*shown)->text, QStringLiteral("Noël à Kyōto.avi"));
    for (const QString& title : user.windowTitles()) {
        EXPECT_FALSE(title.contains(QStringLiteral(".sx!"))) << title.toStdString();
    }

    // The movie plays; File, Exit is in reach and ends the program.
    ASSERT_TRUE(controlWindow(user.look()) != nullptr);
    ASSERT_TRUE(exitProgram(user));
}

} // namespace
} // namespace quarn::user
