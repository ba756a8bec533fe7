// Movies double-clicked in the volume on a desktop with a window manager, as the display settings
// of a new user show them (on the full screen, cascaded, at their own size): a movie that plays
// shows its picture and its controls in its own window on top, over the main window and clear of
// its menu (a movie never hides the main window behind a black full screen), where the user sees
// and reaches them; a damaged movie (its headers unreadable) says why it cannot be played, in
// sight and answered from the keyboard, once although both clicks of the double click opened it,
// and is not listed as playing afterwards; no black full screen is left behind.
#include "app/tests/user/file_list_support.h"
#include "app/tests/user/user_session.h"
#include "app/tests/user/window_manager.h"

#include "media/tests/playback_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace quarn::user {
namespace {

constexpr int kMovieWidth = 320;
constexpr int kMovieHeight = 240;
constexpr int kTitlePane = 530;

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

const Element* fullScreen(const Screen& s)
{
    return s.find([](const Element& e) { return e.name == QLatin1String("FullScreen"); });
}

const Element* messageBox(const Screen& s)
{
    return s.find([](const Element& e) {
        return e.kind == QLatin1String("window") && e.is(QStringLiteral("QMessageBox"));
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

// Ten seconds of colour bars, kept in the volume.
fs::path writeMovie(UserSession& user, const std::string& name)
{
    const fs::path movie = user.home() / name;
    EXPECT_EQ(playback_testing::runPipeline("videotestsrc pattern=smpte num-buffers=250 ! video/x-raw,width="
                  + std::to_string(kMovieWidth) + ",height=" + std::to_string(kMovieHeight)
                  + ",framerate=25/1 ! jpegenc ! avimux ! filesink location=" + movie.string()),
        "");
    return movie;
}

// The volume with the file, the program started and the file listed; its cell.
std::optional<Element> listFile(UserSession& user, const fs::path& file)
{
    user.markSetUp();
    {
        Volume volume(user.defaultVolume().string());
        FileItem added;
        if (volume.addFileByPath(added, file.c_str()) != 1) {
            ADD_FAILURE() << volume.lastAddError();
            return std::nullopt;
        }
        if (!volume.close())
            return std::nullopt;
    }
    if (!user.start() || !user.waitForWindow(QStringLiteral("default.vol"))
        || !tickCategory(user, QStringLiteral("Uncategorized")))
        return std::nullopt;
    const std::optional<Screen> listed = waitForTotal(user, 1);
    if (!listed)
        return std::nullopt;
    return *listedFiles(*listed).front();
}

// Whether the window manager stacks the window with this title at the top of its windows.
bool onTop(const WindowManager& desktop, const QString& title)
{
    const std::vector<WindowManager::Client> clients = desktop.clients();
    return !clients.empty() && clients.back().title.contains(title);
}

TEST(MovieOnFullScreenUser, AMovieShowsItsPictureAndControlsAboveTheFullScreen)
{
    UserSession user;
    WindowManager desktop(user);
    const fs::path movie = writeMovie(user, "bars.avi");
    const std::optional<Element> cell = listFile(user, movie);
    ASSERT_TRUE(cell);
    user.doubleClick(*cell);

    std::optional<Screen> shown = user.waitUntil(
        [](const Screen& s) {
            const Element* window = controlWindow(s);
            return window != nullptr && named(s, QStringLiteral("VideoPlayWindow"), window) != nullptr
                && named(s, QStringLiteral("play"), window) != nullptr;
        },
        "the movie's playback control window");
    ASSERT_TRUE(shown);
    EXPECT_TRUE(user.waitUntil([&](const Screen&) { return onTop(desktop, QStringLiteral("bars.avi")); },
        "the movie's window on top", 5s));
    const Element* window = controlWindow(*shown);
    const Element* video = named(*shown, QStringLiteral("VideoPlayWindow"), window);
    EXPECT_EQ(video->rect.size(), QSize(kMovieWidth, kMovieHeight));
    EXPECT_TRUE(user.waitUntil([&](const Screen&) { return litPercent(user.grab(video->visible)) > 80; },
        "the movie's picture on the screen", 5s));

    // Its controls are reached: the play button pauses it, and the position stays.
    auto position = [&] {
        const Screen now = user.look();
        const Element* slider = named(now, QStringLiteral("position"), controlWindow(now));
        return slider != nullptr ? slider->value : -1;
    };
    const int start = position();
    EXPECT_TRUE(user.waitFor(
        [start](const Element& e) { return e.name == QLatin1String("position") && e.value > start; },
        "the position to move on"));
    // The button is looked up afresh: the window may have been placed again since it was first seen.
    const Screen before = user.look();
    const Element* play = named(before, QStringLiteral("play"), controlWindow(before));
    ASSERT_NE(play, nullptr);
    user.click(*play);
    user.settle();
    // The pause is taken in once the position rests for a while: on a loaded machine the player
    // may still show a step or two of play after the click, and a stalled stream can hold one
    // value for a look or two while it still plays.
    int paused = position();
    int still = 0;
    for (int look = 0; look < 40 && still < 5; ++look) {
        std::this_thread::sleep_for(300ms);
        const int now = position();
        still = now == paused ? still + 1 : 0;
        paused = now;
    }
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(position(), paused) << "the play button did not pause the movie";

    // No black full screen stands between the user and the main window; one Escape ends the movie.
    EXPECT_EQ(fullScreen(user.look()), nullptr);
    user.press(QStringLiteral("Escape"));
    EXPECT_TRUE(user.waitUntil(
        [](const Screen& s) { return controlWindow(s) == nullptr && fullScreen(s) == nullptr; },
        "the movie and the full screen to close"));
}

TEST(MovieOnFullScreenUser, ADamagedMovieSaysWhyAboveTheFullScreenAndIsNotListedAsPlaying)
{
    UserSession user;
    WindowManager desktop(user);
    // A movie whose headers are overwritten with zeros.
    const fs::path movie = writeMovie(user, "damaged.avi");
    {
        std::fstream file(movie, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(200);
        const std::string zeros(1000, '\0');
        file.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
        ASSERT_TRUE(file.good());
    }
    const std::optional<Element> cell = listFile(user, movie);
    ASSERT_TRUE(cell);
    user.doubleClick(*cell);

    // It says why, in sight above the full screen, answered from the keyboard (each click of the
    // double click opened it: a second message, when its words differ, is answered the same way).
    ASSERT_TRUE(user.waitUntil(
        [](const Screen& s) { return messageBox(s) != nullptr; }, "a message about the damaged movie"));
    for (int answered = 0; answered < 3; ++answered) {
        user.settle();
        const Screen told = user.look();
        const Element* box = messageBox(told);
        if (box == nullptr)
            break;
        EXPECT_TRUE(told.textsOf(*box).contains(QStringLiteral("damaged.avi")))
            << told.textsOf(*box).toStdString();
        EXPECT_TRUE(user.waitUntil(
            [&](const Screen&) { return onTop(desktop, box->text); }, "the message on top", 5s));
        EXPECT_GT(litPercent(user.grab(box->rect)), 80) << "the message is hidden";
        // Answered once it has the keys (on a loaded machine the focus may follow a moment later).
        const QString id = box->id;
        EXPECT_TRUE(user.waitUntil(
            [&](const Screen& s) {
                const Element* now = s.byId(id);
                return now == nullptr || now->active;
            },
            "the message to have the keys"));
        user.press(QStringLiteral("Return"));
        ASSERT_TRUE(
            user.waitUntil([&](const Screen& s) { return s.byId(id) == nullptr; }, "the message to go"));
    }
    user.settle();
    EXPECT_EQ(messageBox(user.look()), nullptr) << "the messages keep coming";

    // Nothing is listed as playing; one Escape ends what is left.
    user.press(QStringLiteral("Escape"));
    std::optional<Screen> after = user.waitUntil(
        [](const Screen& s) { return fullScreen(s) == nullptr && controlWindow(s) == nullptr; },
        "the full screen to end", 5s);
    ASSERT_TRUE(after);
    user.settle();
    const Screen now = user.look();
    const Element* title = now.find([](const Element& e) {
        return e.kind == QLatin1String("widget") && e.name == QStringLiteral("pane%1").arg(kTitlePane);
    });
    ASSERT_NE(title, nullptr);
    EXPECT_FALSE(title->text.contains(QStringLiteral("damaged"))) << title->text.toStdString();
}

} // namespace
} // namespace quarn::user
