// What the program shows while its full-screen window is up, on a desktop with a window manager:
// a message about a picture of a kind the program does not read (AVIF), double-clicked in the
// volume, the colour sheet opened from a viewer on the full screen, and the file's properties
// opened from a picture or a movie of a full-screen slide show. Each stands above the full screen where the
// user sees it (the window manager stacks it highest, the screen shows it), has the keyboard, and once it is
// answered at most one Escape ends the full screen.
#include "app/tests/user/file_list_support.h"
#include "app/tests/user/show_user_steps.h"
#include "app/tests/user/user_session.h"
#include "app/tests/user/window_manager.h"

#include "resources/resource_ids.h"

#include <gtest/gtest.h>

#include <QImage>

#include <set>
#include <thread>

namespace quarn::user {
namespace {

const Element* fullScreen(const Screen& s)
{
    return s.find([](const Element& e) { return e.name == QLatin1String("FullScreen"); });
}

// A message box on the screen: a window of the program's with a button "OK" (not the main window,
// not the full screen).
const Element* messageBox(const Screen& s)
{
    for (const Element* w : s.all([](const Element& e) { return e.kind == QLatin1String("window"); })) {
        if (w->is(QStringLiteral("QMessageBox")))
            return w;
    }
    return nullptr;
}

// How much of the area is black, in percent.
int blackPercent(const QImage& image)
{
    if (image.isNull())
        return 100;
    long long black = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            black += qRed(p) < 16 && qGreen(p) < 16 && qBlue(p) < 16 ? 1 : 0;
        }
    return static_cast<int>(black * 100 / (static_cast<long long>(image.width()) * image.height()));
}

// Whether the window manager stacks the window with this title at the top of its windows.
bool onTop(const WindowManager& desktop, const QString& title)
{
    const std::vector<WindowManager::Client> clients = desktop.clients();
    return !clients.empty() && clients.back().title == title;
}

// The window the program shows while the full screen is up, as the test finds it.
using Finder = const Element* (*)(const Screen&);

// Checks that the window stands above everything, in sight, with the keys, and answers it with
// the key. True once it has gone.
bool answeredInSight(UserSession& user, const WindowManager& desktop, Finder find, const QString& key)
{
    user.settle();
    const Screen now = user.look();
    const Element* shown = find(now);
    if (shown == nullptr) {
        ADD_FAILURE() << "the window went";
        return false;
    }
    const QString title = shown->text;
    const QString id = shown->id;
    // Stacking, painting and the keys each follow a moment after the window is shown; the keys
    // as the window manager gives them and as the program takes them.
    EXPECT_TRUE(user.waitUntil(
        [&](const Screen& s) {
            const std::optional<WindowManager::Client> client = desktop.client(title);
            const Element* window = s.byId(id);
            return client && onTop(desktop, title) && desktop.activeWindow() == client->id
                && window != nullptr && window->active;
        },
        "the window on top, with the keys", 5s))
        << "the window is not on top, does not have the keys or is not known to the window manager";
    EXPECT_TRUE(user.waitUntil(
        [&](const Screen&) { return blackPercent(user.grab(shown->rect)) < 20; }, "the window in sight", 5s))
        << "the window is hidden under the full screen";
    user.press(key);
    return user.waitUntil([&](const Screen& s) { return s.byId(id) == nullptr; }, "the window to go")
        .has_value();
}

// Every window the finder finds (the opening of a file may tell one for each click of a double
// click) stands above everything and is answered with the key; then at most one Escape ends
// what is left of the full screen.
void expectInSightAndAnswered(
    UserSession& user, const WindowManager& desktop, Finder find, const QString& key)
{
    for (int answered = 0; find(user.look()) != nullptr; ++answered) {
        ASSERT_LT(answered, 3) << "the window keeps coming back";
        ASSERT_TRUE(answeredInSight(user, desktop, find, key));
        user.settle();
    }
    if (fullScreen(user.look()) != nullptr)
        user.press(QStringLiteral("Escape"));
    EXPECT_TRUE(user.waitUntil(
        [](const Screen& s) { return fullScreen(s) == nullptr; }, "the full screen to end", 5s));
}

// The picture viewer in the full-screen window.
const Element* onFullScreen(const Screen& s)
{
    const Element* full = fullScreen(s);
    if (full == nullptr)
        return nullptr;
    return s.find(
        [&](const Element& e) { return e.name == QLatin1String("BitmapClassWin") && e.window == full->id; });
}

const Element* colourSheet(const Screen& s)
{
    return s.window(QStringLiteral("Color Adjustment"));
}

TEST(FullScreenMessageUser, AMessageAboutAFilesKindStandsAboveTheFullScreenAndTakesTheKeys)
{
    UserSession user;
    WindowManager desktop(user);
    // An AVIF picture: the program does not read its kind.
    const fs::path picture = user.home() / "photo.avif";
    ASSERT_EQ(runTool({ "convert", "-size", "96x64", "xc:orange", picture.string() },
                  user.outputFolder() / "convert.log"),
        0);
    user.markSetUp();
    {
        Volume volume(user.defaultVolume().string());
        FileItem added;
        ASSERT_EQ(volume.addFileByPath(added, picture.c_str()), 1) << volume.lastAddError();
        ASSERT_TRUE(volume.close());
    }
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(tickCategory(user, QStringLiteral("Uncategorized")));
    std::optional<Screen> listed = waitForTotal(user, 1);
    ASSERT_TRUE(listed);

    // A double click shows a file on the full screen (the settings of a new user).
    user.doubleClick(*listedFiles(*listed).front());
    ASSERT_TRUE(
        user.waitUntil([](const Screen& s) { return messageBox(s) != nullptr; }, "a message about the file"));
    expectInSightAndAnswered(user, desktop, &messageBox, QStringLiteral("Return"));
}

TEST(FullScreenMessageUser, ASheetOpenedFromAViewerOnTheFullScreenStandsAboveItAndTakesTheKeys)
{
    UserSession user;
    WindowManager desktop(user);
    user.markSetUp();
    QImage photo(320, 240, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    fs::create_directories(user.home() / "Pictures");
    ASSERT_TRUE(photo.save(QString::fromStdString((user.home() / "Pictures" / "photo.png").string())));
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));

    // A picture of a folder (not in the volume), double-clicked in the Files tab: full screen.
    std::optional<Element> files = user.waitFor(
        [](const Element& e) { return e.kind == QLatin1String("tab") && e.text.trimmed() == "Files"; },
        "the Files tab");
    ASSERT_TRUE(files);
    user.click(*files);
    std::optional<Element> folder = user.waitFor(
        [](const Element& e) { return e.kind == QLatin1String("item") && e.text == "Pictures"; },
        "the folder");
    ASSERT_TRUE(folder);
    user.click(*folder);
    std::optional<Element> cell = user.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("item") && e.accessible == QLatin1String("photo.png");
        },
        "the picture in the file list");
    ASSERT_TRUE(cell);
    user.doubleClick(*cell);
    std::optional<Screen> shown = user.waitUntil(
        [](const Screen& s) { return onFullScreen(s) != nullptr; }, "the picture on the full screen");
    ASSERT_TRUE(shown);
    const Element* viewer = onFullScreen(*shown);

    // Its Color Edit: the colour sheet over the full screen; Escape puts it away.
    ASSERT_TRUE(user.chooseContextMenu(viewer->centre(), { QStringLiteral("Color Edit") }));
    ASSERT_TRUE(
        user.waitUntil([](const Screen& s) { return colourSheet(s) != nullptr; }, "the colour sheet"));
    expectInSightAndAnswered(user, desktop, &colourSheet, QStringLiteral("Escape"));
}

const Element* propertiesSheet(const Screen& s)
{
    return s.window(QStringLiteral("File Properties"));
}

TEST(FullScreenMessageUser, ThePropertiesOfAPictureInAFullScreenShowStandAboveItAndTakeTheKeys)
{
    UserSession user;
    WindowManager desktop(user);
    user.markSetUp();
    ASSERT_TRUE(addToVolume(user.defaultVolume(), "Lakes", writeSlides(user.home() / "Lakes", 4)));
    // A show on the full screen, one picture at a time, a new one every second.
    writeSettings(user, { { "SSWhere", 2 }, { "SSHow", 0 } });
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(listAndSelectCategory(user, QStringLiteral("Lakes"), 4));
    ASSERT_TRUE(user.chooseMenu({ QStringLiteral("Tools"), QStringLiteral("Slideshow"),
        QStringLiteral("#") + QString::number(res::kSequentialPlay) }));
    std::optional<Screen> shown = user.waitUntil([](const Screen& s) { return onFullScreen(s) != nullptr; },
        "a picture of the show on the full screen");
    ASSERT_TRUE(shown);
    const Element* viewer = onFullScreen(*shown);

    // The picture's Properties: the file's sheet over the full screen, there while the user reads
    // it (the show waits meanwhile); Escape puts it away.
    ASSERT_TRUE(user.chooseContextMenu(viewer->centre(), { QStringLiteral("Properties") }));
    ASSERT_TRUE(user.waitUntil(
        [](const Screen& s) { return propertiesSheet(s) != nullptr; }, "the file's properties"));
    std::this_thread::sleep_for(2500ms);
    ASSERT_NE(propertiesSheet(user.look()), nullptr) << "the sheet went with the picture";
    ASSERT_TRUE(answeredInSight(user, desktop, &propertiesSheet, QStringLiteral("Escape")));

    // The show goes on, and one Escape ends it with its full screen.
    const std::set<int> before = slidesShown(user, user.look());
    EXPECT_GE(waitForOtherSlide(user, before), 0) << "the show did not go on";
    user.press(QStringLiteral("Escape"));
    EXPECT_TRUE(user.waitUntil(
        [](const Screen& s) { return fullScreen(s) == nullptr; }, "the full screen to end", 5s));
}

TEST(FullScreenMessageUser, ThePropertiesOfAMovieInAFullScreenShowStandAboveItAndTakeTheKeys)
{
    UserSession user;
    WindowManager desktop(user);
    user.markSetUp();
    // A folder of pictures and a movie, which the volume holds too.
    std::vector<fs::path> files = writeSlides(user.home() / "Lakes", 2);
    files.push_back(writeShowMovie(user.home() / "Lakes" / "shore.avi", 20));
    ASSERT_TRUE(addToVolume(user.defaultVolume(), "Lakes", files));
    // A show on the full screen, one picture or movie at a time: the show waits for the movie.
    writeSettings(user, { { "SSWhere", 2 }, { "SSHow", 0 }, { "SSmaxWindows", 1 } });
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(listAndSelectFolder(user, user.home() / "Lakes"));
    ASSERT_TRUE(user.chooseMenu({ QStringLiteral("Tools"), QStringLiteral("Slideshow"),
        QStringLiteral("#") + QString::number(res::kSequentialPlay) }));
    // The movie on the full screen (not the one the preview pane plays under it).
    std::optional<Element> movie;
    user.waitUntil(
        [&](const Screen& s) {
            const Element* full = fullScreen(s);
            const Element* shown = full == nullptr ? nullptr : s.find([&](const Element& e) {
                return e.name == QLatin1String("VideoPlayWindow") && e.window == full->id
                    && !e.visible.isEmpty();
            });
            if (shown != nullptr)
                movie = *shown;
            return movie.has_value();
        },
        "the movie of the show on the full screen", 30s);
    ASSERT_TRUE(movie);

    // The movie's Properties: the movie file's sheet over the full screen, with the keys; Escape
    // puts it away.
    ASSERT_TRUE(user.chooseContextMenu(movie->centre(), { QStringLiteral("Properties") }));
    const std::optional<Screen> shown = user.waitUntil(
        [](const Screen& s) { return propertiesSheet(s) != nullptr; }, "the movie's properties");
    ASSERT_TRUE(shown);
    const QString texts = shown->textsOf(*propertiesSheet(*shown));
    EXPECT_TRUE(texts.contains(QStringLiteral("shore"))) << texts.toStdString();
    ASSERT_TRUE(answeredInSight(user, desktop, &propertiesSheet, QStringLiteral("Escape")));

    ASSERT_TRUE(user.running());
    if (fullScreen(user.look()) != nullptr)
        user.press(QStringLiteral("Escape"));
    EXPECT_TRUE(user.waitUntil(
        [](const Screen& s) { return fullScreen(s) == nullptr; }, "the full screen to end", 5s));
}

} // namespace
} // namespace quarn::user
