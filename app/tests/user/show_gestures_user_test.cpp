// A slide show of pictures with a movie among them, as a photographer runs it on a desktop with a
// window manager, on the full screen and in the preview pane: every menu, dialog and key a user
// reaches during a show is opened and closed (the picture's menu and its entries, Properties, the
// full screen's menu, the movie's menu, the arrows, space, Return, Pause, the media panel's
// slide-show buttons), and after each the program still runs and the show goes on. The movie
// plays once through and the show goes on after it; Escape while it plays gives the screen back
// at once and for good, the window manager left idle. The full screen's Thumbnails (in the
// picture's menu and in the full screen's own) bring the main window up over it, in sight and with
// the keys, until the full screen ends.
#include "app/tests/user/show_user_steps.h"
#include "app/tests/user/user_session.h"
#include "app/tests/user/window_manager.h"

#include "resources/resource_ids.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <thread>

namespace quarn::user {
namespace {

constexpr int kSlides = 4;
constexpr int kMovieSeconds = 6;
const QString kCategory = QStringLiteral("Show");
// The media panel's slide-show buttons (their object names are "pane<id>").
constexpr int kPlayPane = 521;
constexpr int kPausePane = 524;
constexpr int kStopPane = 525;
constexpr int kNextPane = 526;
constexpr int kPrevPane = 527;

// Four slides and a movie (six seconds unless told) in a category of the volume; the user set up.
void makeShow(UserSession& user, int movieSeconds = kMovieSeconds)
{
    user.markSetUp();
    std::vector<fs::path> files = writeSlides(user.home() / "Show", kSlides);
    files.push_back(writeShowMovie(user.home() / "Show" / "walk.avi", movieSeconds));
    ASSERT_TRUE(addToVolume(user.defaultVolume(), kCategory.toStdString(), files));
}

// The program started with the show's files listed and selected, then Sequential Play.
bool startShow(UserSession& user)
{
    return user.start() && user.waitForWindow(QStringLiteral("default.vol"))
        && listAndSelectCategory(user, kCategory, kSlides + 1)
        && user.chooseMenu({ QStringLiteral("Tools"), QStringLiteral("Slideshow"),
            QStringLiteral("#") + QString::number(res::kSequentialPlay) });
}

// A picture of the show on the screen; waits for one (the movie may be playing).
std::optional<Element> shownPicture(UserSession& user)
{
    std::optional<Element> picture;
    user.waitUntil(
        [&](const Screen& s) {
            const std::vector<Element> windows = pictureWindows(s);
            if (windows.empty() || slidesShown(user, s).empty())
                return false;
            picture = windows.back();
            return true;
        },
        "a picture of the show", 30s);
    return picture;
}

bool menuOpen(const Screen& s)
{
    return !s.popup.isEmpty() && s.popup != QLatin1String("0");
}

// Opens the context menu at the place and closes it with Escape, as a user who changed their
// mind; true once it opened and closed.
bool openAndEscapeMenu(UserSession& user, QPoint place)
{
    user.click(place, 3);
    if (!user.waitUntil(menuOpen, "the context menu to open"))
        return false;
    user.press(QStringLiteral("Escape"));
    return user.waitUntil([](const Screen& s) { return !menuOpen(s); }, "the context menu to close")
        .has_value();
}

// A place on the full screen's black, away from the pictures and the movie.
QPoint blackOfFullScreen(const Screen& s)
{
    const Element* full = fullScreenWindow(s);
    if (full == nullptr)
        return {};
    for (QPoint at : { full->rect.topLeft() + QPoint(20, 20), full->rect.bottomRight() - QPoint(20, 20),
             full->rect.bottomLeft() + QPoint(20, -20) }) {
        bool free = true;
        for (const Element* e : s.all([](const Element& e) {
                 return e.name == QLatin1String("BitmapClassWin")
                     || e.name == QLatin1String("VideoPlayWindow");
             }))
            free = free && !e->visible.contains(at);
        if (free)
            return at;
    }
    return {};
}

// Closes a window a gesture opened over the show (File Properties) with Escape once it has the
// keys, when one came.
void escapeDialogOver(UserSession& user)
{
    user.settle();
    const Screen now = user.look();
    const Element* dialog = now.find([](const Element& e) {
        return e.kind == QLatin1String("window") && e.text.contains(QLatin1String("Properties"));
    });
    if (dialog == nullptr)
        return;
    const QString id = dialog->id;
    EXPECT_TRUE(user.waitUntil(
        [&](const Screen& s) {
            const Element* now = s.byId(id);
            return now != nullptr && now->active;
        },
        "the dialog to have the keys"));
    user.press(QStringLiteral("Escape"));
    user.waitUntil([&](const Screen& s) { return s.byId(id) == nullptr; }, "the dialog to close");
}

// One thing a user does during a show; false when it could not be done.
struct Gesture {
    const char* what;
    std::function<bool(UserSession&)> act;
};

Gesture key(const char* what, const char* keys)
{
    return { what, [keys](UserSession& user) {
                user.press(QString::fromLatin1(keys));
                return true;
            } };
}

// Opens the menu of the picture on show. The show may put its movie in the picture's place
// between the look and the click: the movie's menu that opens then is closed again and the
// picture on show next is tried; false when no picture's menu opened.
bool openPictureMenu(UserSession& user)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::optional<Element> picture = shownPicture(user);
        if (!picture)
            return false;
        user.click(picture->centre(), 3);
        const std::optional<Screen> open = user.waitUntil(
            [](const Screen& s) {
                return menuOpen(s) && s.find([&](const Element& e) {
                    return e.kind == QLatin1String("action") && e.parent == s.popup;
                }) != nullptr;
            },
            "a context menu to open");
        if (!open)
            return false;
        if (open->find([&](const Element& e) {
                return e.kind == QLatin1String("action") && e.parent == open->popup
                    && e.text.section(QLatin1Char('\t'), 0, 0) == QLatin1String("Redraw");
            })
            != nullptr)
            return true;
        user.press(QStringLiteral("Escape"));
        if (!user.waitUntil([](const Screen& s) { return !menuOpen(s); }, "the movie's menu to close"))
            return false;
    }
    return false;
}

// A context-menu entry of the picture on show (sub-menus on the way).
Gesture pictureMenu(const char* what, QStringList path)
{
    return { what, [path](UserSession& user) {
                if (!openPictureMenu(user))
                    return false;
                for (const QString& entry : path)
                    if (!user.chooseMenuEntry(entry))
                        return false;
                escapeDialogOver(user);
                return true;
            } };
}

// The gestures of the picture and the keys, wherever the show is shown.
std::vector<Gesture> pictureGestures()
{
    return {
        { "the picture's menu closed by Escape",
            [](UserSession& user) {
                const std::optional<Element> picture = shownPicture(user);
                return picture && openAndEscapeMenu(user, picture->centre());
            } },
        pictureMenu("Display, Next File", { QStringLiteral("Display"), QStringLiteral("Next File") }),
        pictureMenu("Zoom, 200%", { QStringLiteral("Zoom"), QStringLiteral("200%") }),
        pictureMenu("Redraw", { QStringLiteral("Redraw") }),
        pictureMenu("Properties", { QStringLiteral("Properties") }),
        pictureMenu("Keep Image", { QStringLiteral("Keep Image") }),
        pictureMenu("Close", { QStringLiteral("Close") }),
        key("Right", "Right"),
        key("Left", "Left"),
        key("Down", "Down"),
        key("space", "space"),
        key("Return", "Return"),
        { "Pause, then Pause again",
            [](UserSession& user) {
                user.press(QStringLiteral("Pause"));
                user.settle();
                user.press(QStringLiteral("Pause"));
                return true;
            } },
    };
}

// After a gesture the program runs and the show goes on: a slide other than the ones on the
// screen now comes into view.
void expectShowGoesOn(UserSession& user, const char* what)
{
    ASSERT_TRUE(user.running()) << "the program ended after " << what;
    std::set<int> now = slidesShown(user, user.look());
    EXPECT_GE(waitForOtherSlide(user, now, 20s), 0) << "the show did not go on after " << what;
}

void runGestures(UserSession& user, const std::vector<Gesture>& gestures)
{
    for (const Gesture& gesture : gestures) {
        SCOPED_TRACE(gesture.what);
        EXPECT_TRUE(gesture.act(user)) << gesture.what;
        ASSERT_NO_FATAL_FAILURE(expectShowGoesOn(user, gesture.what));
    }
}

// The movie's play window on the screen, once it plays.
std::optional<Element> shownMovie(UserSession& user)
{
    return user.waitFor(
        [](const Element& e) { return e.name == QLatin1String("VideoPlayWindow") && !e.visible.isEmpty(); },
        "the movie of the show", 30s);
}

// A user on a desktop with a window manager, the show's files in the volume; startWith writes
// the user's settings and starts the show over them.
class ShowGesturesUser : public testing::Test {
protected:
    void startWith(const std::vector<std::pair<std::string, int>>& settings, int movieSeconds = kMovieSeconds)
    {
        ASSERT_NO_FATAL_FAILURE(makeShow(user, movieSeconds));
        writeSettings(user, settings);
        ASSERT_TRUE(startShow(user));
    }

    UserSession user;
    WindowManager desktop { user };
};

TEST_F(ShowGesturesUser, EveryGestureDuringAFullScreenShowLeavesTheProgramRunningAndTheShowGoingOn)
{
    // One picture or movie at a time, as the photographer had it.
    ASSERT_NO_FATAL_FAILURE(startWith({ { "SSWhere", 2 }, { "SSHow", 0 }, { "SSmaxWindows", 1 } }));

    std::vector<Gesture> gestures = pictureGestures();
    gestures.push_back({ "the full screen's menu closed by Escape", [](UserSession& user) {
                            shownPicture(user);
                            const QPoint black = blackOfFullScreen(user.look());
                            return !black.isNull() && openAndEscapeMenu(user, black);
                        } });
    ASSERT_NO_FATAL_FAILURE(runGestures(user, gestures));

    // Escape ends the show and its full screen; the program ends well.
    user.press(QStringLiteral("Escape"));
    EXPECT_TRUE(user.waitUntil(
        [](const Screen& s) { return fullScreenWindow(s) == nullptr; }, "the full screen to end"));
    EXPECT_TRUE(exitProgram(user));
}

TEST_F(ShowGesturesUser, EveryGestureDuringAShowInThePreviewPaneLeavesTheProgramRunningAndTheShowGoingOn)
{
    ASSERT_NO_FATAL_FAILURE(startWith({}));

    std::vector<Gesture> gestures = pictureGestures();
    // The media panel's slide-show buttons.
    auto panel = [](const char* what, std::vector<int> panes) {
        return Gesture { what, [panes](UserSession& user) {
                            for (int pane : panes) {
                                const std::optional<Element> button = user.waitFor(
                                    [pane](const Element& e) {
                                        return e.name == QStringLiteral("pane%1").arg(pane) && e.enabled;
                                    },
                                    "the media panel's button");
                                if (!button)
                                    return false;
                                user.click(*button);
                                user.settle();
                            }
                            return true;
                        } };
    };
    gestures.push_back(panel("the panel's Next", { kNextPane }));
    gestures.push_back(panel("the panel's Previous", { kPrevPane }));
    gestures.push_back(panel("the panel's Pause, then Play", { kPausePane, kPlayPane }));
    gestures.push_back({ "the movie's menu closed by Escape", [](UserSession& user) {
                            const std::optional<Element> movie = shownMovie(user);
                            return movie && openAndEscapeMenu(user, movie->centre());
                        } });
    ASSERT_NO_FATAL_FAILURE(runGestures(user, gestures));

    // The panel's Stop ends the show; the program ends well.
    const std::optional<Element> stop = user.waitFor(
        [](const Element& e) { return e.name == QStringLiteral("pane%1").arg(kStopPane) && e.enabled; },
        "the media panel's Stop");
    ASSERT_TRUE(stop);
    user.click(*stop);
    EXPECT_TRUE(user.waitUntil(
        [](const Screen& s) { return pictureWindows(s).empty(); }, "the show's pictures to close"));
    EXPECT_TRUE(exitProgram(user));
}

TEST_F(ShowGesturesUser, TheMoviesMenuOpensOverAFullScreenShowWhichWaitsForTheMovie)
{
    ASSERT_NO_FATAL_FAILURE(startWith({ { "SSWhere", 2 }, { "SSHow", 0 }, { "SSmaxWindows", 1 } }));
    const std::optional<Element> movie = shownMovie(user);
    ASSERT_TRUE(movie);

    // A right click on the playing movie opens the movie's own menu.
    user.click(movie->centre(), 3);
    EXPECT_TRUE(user.waitUntil(
        [](const Screen& s) {
            return menuOpen(s) && s.find([&](const Element& e) {
                return e.kind == QLatin1String("action") && e.parent == s.popup
                    && e.text == QLatin1String("Repeat");
            }) != nullptr;
        },
        "the movie's menu"));
    // Closed again, the movie is still there: the show waited for it.
    user.press(QStringLiteral("Escape"));
    const std::optional<Screen> closed
        = user.waitUntil([](const Screen& s) { return !menuOpen(s); }, "the movie's menu to close");
    ASSERT_TRUE(closed);
    EXPECT_NE(
        closed->find([](const Element& e) { return e.name == QLatin1String("VideoPlayWindow"); }), nullptr)
        << "the show went on from the movie while its menu was open";
    // Once the movie has played, the show goes on.
    EXPECT_TRUE(user.waitUntil(
        [&](const Screen& s) {
            return s.find([](const Element& e) { return e.name == QLatin1String("VideoPlayWindow"); })
                == nullptr
                && !slidesShown(user, s).empty();
        },
        "a picture after the movie", std::chrono::seconds(kMovieSeconds * 4)));
    ASSERT_TRUE(user.running());
    user.press(QStringLiteral("Escape"));
    EXPECT_TRUE(user.waitUntil(
        [](const Screen& s) { return fullScreenWindow(s) == nullptr; }, "the full screen to end"));
    EXPECT_TRUE(exitProgram(user));
}

// The movie's own menu is open (it holds Repeat), with Repeat ticked as told (-1: either way).
bool moviesMenuOpen(const Screen& s, int repeatTicked = -1)
{
    return menuOpen(s) && s.find([&](const Element& e) {
        return e.kind == QLatin1String("action") && e.parent == s.popup && e.text == QLatin1String("Repeat")
            && (repeatTicked < 0 || e.checked == repeatTicked);
    }) != nullptr;
}

// Opens the playing movie's menu and chooses the entry; false when the menu or the entry did not
// come.
bool chooseInMoviesMenu(UserSession& user, const QString& entry)
{
    const std::optional<Element> movie = shownMovie(user);
    if (!movie)
        return false;
    user.click(movie->centre(), 3);
    if (!user.waitUntil([](const Screen& s) { return moviesMenuOpen(s); }, "the movie's menu"))
        return false;
    return entry.isEmpty() ? (user.press(QStringLiteral("Escape")), true) : user.chooseMenuEntry(entry);
}

bool moviePlays(const Screen& s)
{
    return s.find([](const Element& e) { return e.name == QLatin1String("VideoPlayWindow"); }) != nullptr;
}

TEST_F(ShowGesturesUser, TheMoviesMenuCommandsRunOverAFullScreenShowAndTheMovieThenPlaysOn)
{
    // As the user had it: one picture at a time on the full screen, four seconds each.
    ASSERT_NO_FATAL_FAILURE(startWith({ { "SSWhere", 2 }, { "SSHow", 0 }, { "SSdelay", 4 } }, 12));

    // Properties opens the file's properties above the show, with the keys; the movie waits.
    ASSERT_TRUE(chooseInMoviesMenu(user, QStringLiteral("Properties")));
    const std::optional<Element> dialog = user.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("window") && e.text.contains(QLatin1String("Properties"))
                && e.active;
        },
        "the movie's properties with the keys");
    ASSERT_TRUE(dialog) << "no properties came for the movie";
    EXPECT_TRUE(moviePlays(user.look())) << "the movie closed when its properties opened";
    user.press(QStringLiteral("Escape"));
    const QString id = dialog->id;
    ASSERT_TRUE(
        user.waitUntil([&](const Screen& s) { return s.byId(id) == nullptr; }, "the properties to close"));
    EXPECT_TRUE(moviePlays(user.look())) << "the movie closed with its properties";

    // The menu closed by Escape leaves the movie playing.
    ASSERT_TRUE(chooseInMoviesMenu(user, QString()));
    ASSERT_TRUE(user.waitUntil([](const Screen& s) { return !menuOpen(s); }, "the movie's menu to close"));
    user.settle();
    EXPECT_TRUE(moviePlays(user.look())) << "Escape on the movie's menu cut the movie short";

    // Repeat chosen there takes effect: the menu opened again shows it ticked.
    ASSERT_TRUE(chooseInMoviesMenu(user, QStringLiteral("Repeat")));
    ASSERT_TRUE(user.waitUntil([](const Screen& s) { return !menuOpen(s); }, "the movie's menu to close"));
    EXPECT_TRUE(moviePlays(user.look())) << "the movie closed when Repeat was chosen";
    user.click(shownMovie(user).value_or(Element {}).centre(), 3);
    EXPECT_TRUE(user.waitUntil(
        [](const Screen& s) { return moviesMenuOpen(s, 1); }, "Repeat ticked in the movie's menu"));
    user.press(QStringLiteral("Escape"));

    // The show goes on after the movie.
    EXPECT_TRUE(
        user.waitUntil([&](const Screen& s) { return !moviePlays(s) && !slidesShown(user, s).empty(); },
            "a picture after the movie", 40s));
    ASSERT_TRUE(user.running());
    user.press(QStringLiteral("Escape"));
    EXPECT_TRUE(user.waitUntil(
        [](const Screen& s) { return fullScreenWindow(s) == nullptr; }, "the full screen to end"));
    EXPECT_TRUE(exitProgram(user));
}

// The window manager's stacking: the place (from the bottom) of the client at the rectangle, -1
// when there is none.
int stackedAt(const std::vector<WindowManager::Client>& clients, const QRect& rect)
{
    for (size_t i = 0; i < clients.size(); ++i)
        if (clients[i].rect == rect)
            return static_cast<int>(i);
    return -1;
}

int stackedAt(const std::vector<WindowManager::Client>& clients, uint32_t id)
{
    for (size_t i = 0; i < clients.size(); ++i)
        if (clients[i].id == id)
            return static_cast<int>(i);
    return -1;
}

// How much of the area is black, in percent.
int blackPercent(const QImage& image)
{
    if (image.isNull())
        return 100;
    long long black = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            black += colourDistance(image.pixel(x, y), qRgb(0, 0, 0)) < 12 ? 1 : 0;
    const long long all = static_cast<long long>((image.width() + 1) / 2) * ((image.height() + 1) / 2);
    return static_cast<int>(black * 100 / all);
}

// The two menus that hold Thumbnails during a full-screen show: the picture's (under Full Screen)
// and the full screen's own (a right click on its black).
struct ThumbnailsWay {
    const char* what;
    std::function<bool(UserSession&)> choose;
};

const ThumbnailsWay kThumbnailsWays[] = {
    { "the picture's Full Screen menu",
        [](UserSession& user) {
            return openPictureMenu(user) && user.chooseMenuEntry(QStringLiteral("Full Screen"))
                && user.chooseMenuEntry(QStringLiteral("Thumbnails"));
        } },
    { "the full screen's own menu",
        [](UserSession& user) {
            shownPicture(user);
            const QPoint black = blackOfFullScreen(user.look());
            if (black.isNull())
                return false;
            user.click(black, 3);
            return user.waitUntil(menuOpen, "the full screen's menu").has_value()
                && user.chooseMenuEntry(QStringLiteral("Thumbnails"));
        } },
};

TEST_F(ShowGesturesUser, TheFullScreensThumbnailsBringTheMainWindowUpWithTheKeysUntilTheFullScreenEnds)
{
    for (const ThumbnailsWay& way : kThumbnailsWays) {
        SCOPED_TRACE(way.what);
        if (!user.running()) {
            ASSERT_NO_FATAL_FAILURE(startWith({ { "SSWhere", 2 }, { "SSHow", 0 }, { "SSmaxWindows", 1 } }));
        } else {
            ASSERT_TRUE(user.chooseMenu({ QStringLiteral("Tools"), QStringLiteral("Slideshow"),
                QStringLiteral("#") + QString::number(res::kSequentialPlay) }));
        }
        const QString title = QStringLiteral("default.vol");
        ASSERT_TRUE(user.waitUntil(
            [](const Screen& s) { return fullScreenWindow(s) != nullptr; }, "the show on the full screen"));
        const std::optional<WindowManager::Client> before = desktop.client(title);
        ASSERT_TRUE(before);
        ASSERT_FALSE(before->above);

        // Thumbnails: the main window comes up over the full screen, in sight, with the keys.
        ASSERT_TRUE(way.choose(user));
        const std::optional<Screen> up = user.waitUntil(
            [&](const Screen& s) {
                const Element* full = fullScreenWindow(s);
                const std::vector<WindowManager::Client> clients = desktop.clients();
                const std::optional<WindowManager::Client> main = desktop.client(title);
                // The keys as the window manager gives them and as the program takes them: the
                // program learns of the change a moment after the window manager has made it.
                const Element* shownMain = s.window(title);
                return full != nullptr && main && main->above
                    && stackedAt(clients, main->id) > stackedAt(clients, full->rect)
                    && desktop.activeWindow() == main->id && shownMain != nullptr && shownMain->active;
            },
            "the main window stacked above the full screen, with the keys");
        EXPECT_TRUE(up) << "the main window stayed under the full screen or without the keys";
        if (up) {
            const QRect place = up->window(title)->rect;
            EXPECT_TRUE(user.waitUntil([&](const Screen&) { return blackPercent(user.grab(place)) < 50; },
                "the main window in sight"));
        }

        // Escape ends the full screen; the main window stands among the others again, where it
        // stood.
        user.press(QStringLiteral("Escape"));
        EXPECT_TRUE(user.waitUntil(
            [](const Screen& s) { return fullScreenWindow(s) == nullptr; }, "the full screen to end"));
        EXPECT_TRUE(user.waitUntil(
            [&](const Screen&) {
                const std::optional<WindowManager::Client> main = desktop.client(title);
                return main && !main->above && main->rect == before->rect;
            },
            "the main window no longer kept above the others, back in its place", 5s));
        ASSERT_TRUE(user.running());
    }
    EXPECT_TRUE(exitProgram(user));
}

// How much of the area shows the movie (its grey) or the full screen's black, in percent.
int moviePercent(const QImage& image)
{
    if (image.isNull())
        return 0;
    long long dark = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4) {
            const QRgb p = image.pixel(x, y);
            dark += colourDistance(p, qRgb(128, 128, 128)) < 12 || colourDistance(p, qRgb(0, 0, 0)) < 12 ? 1
                                                                                                         : 0;
        }
    const long long all = static_cast<long long>((image.width() + 3) / 4) * ((image.height() + 3) / 4);
    return static_cast<int>(dark * 100 / all);
}

TEST_F(ShowGesturesUser, AMovieOnTheFullScreenAsksNothingOfTheWindowManagerAndEscapeGivesTheScreenBack)
{
    ASSERT_NO_FATAL_FAILURE(startWith({ { "SSWhere", 2 }, { "SSmaxWindows", 1 } }, 30));
    ASSERT_TRUE(shownMovie(user));
    // While the movie plays the show waits for it: it asks the window manager for nothing
    // (no raising of its windows again and again, which keeps a window manager busy).
    const int changes = desktop.stackingChanges(3s);
    EXPECT_LE(changes, 2) << "the window manager restacked the windows " << changes << " times in 3 s";
    user.keepScreen("movie-playing");

    // Escape gives the screen back: the full screen and the movie go, from the program and from
    // the screen, and do not come back.
    user.press(QStringLiteral("Escape"));
    EXPECT_TRUE(user.waitUntil(
        [&](const Screen& s) { return fullScreenWindow(s) == nullptr && moviePercent(user.grab()) < 50; },
        "the screen back without the movie and the full screen", 5s));
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(fullScreenWindow(user.look()), nullptr) << "the full screen came back";
    EXPECT_LT(moviePercent(user.grab()), 50) << "the movie or the full screen stays on the screen";
    EXPECT_TRUE(exitProgram(user));
}

TEST_F(ShowGesturesUser, AMovieInAShowPlaysOnceThroughAndTheShowGoesOnAfterIt)
{
    // The default settings but one display window, on the full screen: the show waits for the
    // movie, which plays once through.
    ASSERT_NO_FATAL_FAILURE(startWith({ { "SSWhere", 2 }, { "SSmaxWindows", 1 } }));
    ASSERT_TRUE(shownMovie(user));
    // The movie gives way to a picture once it has played (a little more than its length;
    // bounded well within the looping the user met).
    EXPECT_TRUE(user.waitUntil(
        [&](const Screen& s) {
            return s.find([](const Element& e) { return e.name == QLatin1String("VideoPlayWindow"); })
                == nullptr
                && !slidesShown(user, s).empty();
        },
        "a picture after the movie", std::chrono::seconds(kMovieSeconds * 4)));
    user.press(QStringLiteral("Escape"));
    EXPECT_TRUE(user.waitUntil(
        [](const Screen& s) { return fullScreenWindow(s) == nullptr; }, "the full screen to end"));
    EXPECT_TRUE(exitProgram(user));
}

} // namespace
} // namespace quarn::user
