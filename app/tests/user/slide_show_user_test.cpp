// Slide shows as a user runs them on a desktop with a window manager: the selected pictures of a
// category (with a sound and a movie among them) shown one after the other in the preview pane
// (each file's details spoken as it comes) and on the full screen (where the sound cannot be
// played), in order and at random, a new one every second as the settings say; a show that waits long between
// pictures is stepped on by the Right key and by the full-screen menu's "Next File", and ended by Escape; the
// Files tab's Slideshow button shows the pictures selected in a folder.
#include "app/tests/user/show_user_steps.h"
#include "app/tests/user/user_session.h"
#include "app/tests/user/window_manager.h"

#include "media/tests/playback_test_support.h"
#include "resources/resource_ids.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace quarn::user {
namespace {

constexpr int kSlides = 6;
const QString kCategory = QStringLiteral("Slides");

// A category of six slides, a sound and a short movie in the volume; the user set up.
void makeSlides(UserSession& user)
{
    user.markSetUp();
    std::vector<fs::path> files = writeSlides(user.home() / "Slides", kSlides);
    const fs::path sound = user.home() / "Slides" / "tone.wav";
    ASSERT_EQ(playback_testing::runPipeline("audiotestsrc num-buffers=20 ! audio/x-raw,rate=22050,channels=1 "
                                            "! wavenc ! filesink location="
                  + sound.string()),
        "");
    const fs::path movie = user.home() / "Slides" / "bars.avi";
    ASSERT_EQ(playback_testing::runPipeline("videotestsrc num-buffers=25 ! video/x-raw,width=160,height=120,"
                                            "framerate=25/1 ! jpegenc ! avimux ! filesink location="
                  + movie.string()),
        "");
    files.push_back(sound);
    files.push_back(movie);
    ASSERT_TRUE(addToVolume(user.defaultVolume(), kCategory.toStdString(), files));
}

bool startShowing(UserSession& user)
{
    return user.start() && user.waitForWindow(QStringLiteral("default.vol"))
        && listAndSelectCategory(user, kCategory, kSlides + 2);
}

std::string orderText(const std::vector<int>& order)
{
    std::string text;
    for (int s : order)
        text += std::to_string(s) + " ";
    return text;
}

const Element* fullScreen(const Screen& s)
{
    return s.find([](const Element& e) { return e.name == QLatin1String("FullScreen"); });
}

// Ends the show with one Escape; true once its pictures (and its full screen) are gone.
bool endShow(UserSession& user, bool onFullScreen = false)
{
    user.press(QStringLiteral("Escape"));
    if (onFullScreen)
        return user
            .waitUntil([](const Screen& s) { return fullScreen(s) == nullptr; }, "the full screen to end")
            .has_value();
    return user
        .waitUntil([](const Screen& s) { return pictureWindows(s).empty(); }, "the show's pictures to close")
        .has_value();
}

TEST(SlideShowUser, AShowOfTheSelectionAdvancesEverySecondInThePreviewPaneInOrderAndAtRandom)
{
    UserSession user;
    WindowManager desktop(user);
    ASSERT_NO_FATAL_FAILURE(makeSlides(user));
    // The details of each file are spoken as it is shown (a sound card that plays nowhere).
    user.giveSoundCard();
    writeSettings(user,
        { { "TalkDispImageEnabled", 1 }, { "TalkDispMovieEnabled", 1 }, { "TalkDispAudioEnabled", 1 } });
    ASSERT_TRUE(startShowing(user));

    // Tools, Slide Show: the selected files one after the other, a new one every second.
    ASSERT_TRUE(user.chooseMenu(
        { QStringLiteral("Tools"), QStringLiteral("#") + QString::number(res::kSlideShowFiles) }));
    std::vector<int> order = watchSlides(user, 7s);
    EXPECT_GE(std::set<int>(order.begin(), order.end()).size(), 5u) << "slides shown: " << orderText(order);
    ASSERT_TRUE(endShow(user));

    // Tools, Slideshow, Random Play: the same files at random, as often.
    ASSERT_TRUE(user.chooseMenu({ QStringLiteral("Tools"), QStringLiteral("Slideshow"),
        QStringLiteral("#") + QString::number(res::kRandomPlay) }));
    order = watchSlides(user, 7s);
    EXPECT_GE(std::set<int>(order.begin(), order.end()).size(), 5u) << "slides shown: " << orderText(order);
    EXPECT_TRUE(endShow(user));
}

TEST(SlideShowUser, AFullScreenShowAdvancesAndAWaitingOneStepsOnByKeyAndByItsMenu)
{
    UserSession user;
    WindowManager desktop(user);
    ASSERT_NO_FATAL_FAILURE(makeSlides(user));
    // On the full screen, one picture at a time.
    writeSettings(user, { { "SSWhere", 2 }, { "SSHow", 0 } });
    ASSERT_TRUE(startShowing(user));
    ASSERT_TRUE(user.chooseMenu({ QStringLiteral("Tools"), QStringLiteral("Slideshow"),
        QStringLiteral("#") + QString::number(res::kSequentialPlay) }));
    std::vector<int> order = watchSlides(user, 7s);
    EXPECT_GE(std::set<int>(order.begin(), order.end()).size(), 5u) << "slides shown: " << orderText(order);
    ASSERT_TRUE(endShow(user, true));
    ASSERT_TRUE(exitProgram(user));

    // Ten minutes between pictures: the show waits on its first picture until told to go on.
    writeSettings(user, { { "SSdelay", 600 } });
    ASSERT_TRUE(startShowing(user));
    ASSERT_TRUE(user.chooseMenu({ QStringLiteral("Tools"), QStringLiteral("Slideshow"),
        QStringLiteral("#") + QString::number(res::kSequentialPlay) }));
    std::optional<Screen> first = user.waitUntil(
        [&](const Screen& s) { return slidesShown(user, s).size() == 1; }, "the first slide");
    ASSERT_TRUE(first);
    std::set<int> seen = slidesShown(user, *first);
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(slidesShown(user, user.look()), seen) << "the show went on by itself";

    // Right: the next picture.
    user.press(QStringLiteral("Right"));
    const int second = waitForOtherSlide(user, seen);
    EXPECT_GE(second, 0) << "Right did not step the show";
    seen.insert(second);

    // The full-screen window's menu, "Next File": the one after.
    const Screen now = user.look();
    const Element* full = now.find([](const Element& e) { return e.name == QLatin1String("FullScreen"); });
    ASSERT_NE(full, nullptr);
    QPoint black = full->rect.topLeft() + QPoint(20, 20);
    for (const Element& window : pictureWindows(now))
        if (window.rect.contains(black))
            black = full->rect.bottomRight() - QPoint(20, 20);
    ASSERT_TRUE(user.chooseContextMenu(black, { QStringLiteral("Next File") }));
    const int third = waitForOtherSlide(user, seen);
    EXPECT_GE(third, 0) << "\"Next File\" did not step the show";
    EXPECT_TRUE(endShow(user, true));
}

TEST(SlideShowUser, TheFilesTabShowsThePicturesSelectedInAFolder)
{
    UserSession user;
    WindowManager desktop(user);
    user.markSetUp();
    writeSlides(user.home() / "Slides", kSlides);
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    std::optional<Element> files = user.waitFor(
        [](const Element& e) { return e.kind == QLatin1String("tab") && e.text.trimmed() == "Files"; },
        "the Files tab");
    ASSERT_TRUE(files);
    user.click(*files);
    std::optional<Element> folder = user.waitFor(
        [](const Element& e) { return e.kind == QLatin1String("item") && e.text == "Slides"; }, "the folder");
    ASSERT_TRUE(folder);
    user.click(*folder);
    std::optional<Screen> listed = user.waitUntil(
        [](const Screen& s) {
            return s.all([](const Element& e) {
                        return e.kind == QLatin1String("item")
                            && e.accessible.startsWith(QLatin1String("slide"));
                    }).size()
                == kSlides;
        },
        "the folder's pictures in the file list");
    ASSERT_TRUE(listed);
    user.click(*listed->find([](const Element& e) {
        return e.kind == QLatin1String("item") && e.accessible.startsWith(QLatin1String("slide"));
    }));
    user.press(QStringLiteral("ctrl+a"));
    user.settle();

    // The Files tool bar's Slideshow button.
    std::optional<Element> button;
    user.waitUntil(
        [&](const Screen& s) {
            if (const Element* b = s.command(res::kSlideShowFiles); b != nullptr && !b->visible.isEmpty())
                button = *b;
            return button.has_value();
        },
        "the Slideshow button");
    ASSERT_TRUE(button);
    // Its own part, not the arrow of its menu.
    user.click(QPoint(button->visible.left() + 8, button->visible.center().y()));
    std::vector<int> order = watchSlides(user, 5s);
    EXPECT_GE(std::set<int>(order.begin(), order.end()).size(), 3u) << "slides shown: " << orderText(order);
    const Screen after = user.look();
    EXPECT_EQ(after.textContaining(QStringLiteral("No files found")), nullptr);
    EXPECT_TRUE(endShow(user));
}

} // namespace
} // namespace quarn::user
