// Slide shows as a user runs them on a desktop with a window manager: the selected pictures of a
// category (with a sound and a movie among them) shown one after the other in the preview pane
// (each file's details spoken as it comes) and on the full screen (where the sound cannot be
// played), in order and at random, a new one every second as the settings say; a show that waits long between
// pictures is stepped on by the Right key and by the full-screen menu's "Next File", and ended by Escape; the
// Files tab's Slideshow button shows the pictures selected in a folder; a show of categories whose
// keyword leaves nothing listed says once that there is nothing to play; a show of one file that cannot be
// shown says so and leaves the screen to the user, and a file skipped is told only while it holds; a show
// goes on over the files it started with when the user clears the ticked categories, and a random show
// skips a file gone from the disk as an ordered one does, without a box asking where it went.
#include "app/tests/user/show_user_steps.h"
#include "app/tests/user/user_session.h"
#include "app/tests/user/window_manager.h"

#include "catalogue/category_kind.h"
#include "catalogue/file_item.h"
#include "catalogue/volume.h"
#include "media/tests/playback_test_support.h"
#include "resources/resource_ids.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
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
    std::vector<int> order = watchSlides(user, 5, 60s);
    EXPECT_GE(std::set<int>(order.begin(), order.end()).size(), 5u) << "slides shown: " << orderText(order);
    ASSERT_TRUE(endShow(user));

    // Tools, Slideshow, Random Play: the same files at random, as often.
    ASSERT_TRUE(user.chooseMenu({ QStringLiteral("Tools"), QStringLiteral("Slideshow"),
        QStringLiteral("#") + QString::number(res::kRandomPlay) }));
    order = watchSlides(user, 5, 60s);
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
    std::vector<int> order = watchSlides(user, 5, 60s);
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
    ASSERT_TRUE(listAndSelectFolder(user, user.home() / "Slides"));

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
    std::vector<int> order = watchSlides(user, 3, 30s);
    EXPECT_GE(std::set<int>(order.begin(), order.end()).size(), 3u) << "slides shown: " << orderText(order);
    const Screen after = user.look();
    EXPECT_EQ(after.textContaining(QStringLiteral("No files found")), nullptr);
    EXPECT_TRUE(endShow(user));
}

TEST(SlideShowUser, ASequentialShowOfCategoriesWithNothingListedSaysSoOnce)
{
    UserSession user;
    WindowManager desktop(user);
    ASSERT_NO_FATAL_FAILURE(makeSlides(user));
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(tickCategory(user, kCategory));
    ASSERT_TRUE(waitForTotal(user, kSlides + 2));
    // A keyword none of the files has: the ticked category lists nothing.
    ASSERT_TRUE(searchKeyword(user, QStringLiteral("zebra")));
    ASSERT_TRUE(waitForTotal(user, 0));

    ASSERT_TRUE(user.chooseMenu({ QStringLiteral("Tools"), QStringLiteral("Slideshow"),
        QStringLiteral("#") + QString::number(res::kSequentialPlay) }));
    const QString nothing = QStringLiteral("No files found to play");
    const auto told = [&](const Screen& s) {
        return s.find([&](const Element& e) {
            return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QLabel"))
                && e.text.contains(nothing);
        });
    };
    std::optional<Screen> shown = user.waitUntil(
        [&](const Screen& s) { return told(s) != nullptr; }, "the message that nothing plays");
    ASSERT_TRUE(shown);
    user.keepScreen("nothing to play");
    // The message names what the user chose to play: the ticked categories.
    EXPECT_EQ(told(*shown)->text.toStdString(), "No files found to play - select one or more Categories.");
    EXPECT_FALSE(statusMessage(*shown).contains(nothing))
        << "told twice: " << statusMessage(*shown).toStdString();
    ASSERT_TRUE(user.answer(nothing, QStringLiteral("OK")));
    user.settle();
    const Screen after = user.look();
    EXPECT_EQ(told(after), nullptr) << "a second message";
    EXPECT_FALSE(statusMessage(after).contains(nothing)) << statusMessage(after).toStdString();
    EXPECT_TRUE(pictureWindows(after).empty());
}

// Writes a file of the kind its name says whose bytes are not of that kind; its path.
fs::path writeDamaged(const fs::path& path)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 4000; ++i)
        out.put(static_cast<char>((i * 7919) % 251));
    return path;
}

// The listed file whose caption starts with the name, clicked alone (the selection that file).
bool selectOnly(UserSession& user, const QString& name)
{
    const Screen now = user.look();
    for (const Element* e : listedFiles(now))
        if (e->accessible.startsWith(name)) {
            user.click(*e);
            return user
                .waitUntil(
                    [&](const Screen& s) {
                        const std::vector<const Element*> files = listedFiles(s);
                        return std::count_if(files.begin(), files.end(), [](const Element* f) {
                            return f->selected;
                        }) == 1;
                    },
                    "the file alone selected")
                .has_value();
        }
    ADD_FAILURE() << name.toStdString() << " is not listed";
    return false;
}

TEST(SlideShowUser, AFullScreenShowOfOneFileThatCannotBeShownSaysSoAndLeavesTheScreenFree)
{
    UserSession user;
    WindowManager desktop(user);
    user.markSetUp();
    const fs::path folder = user.home() / "Odd";
    std::vector<fs::path> files = writeSlides(folder, 1);
    files.push_back(writeDamaged(folder / "broken.png"));
    files.push_back(writeDamaged(folder / "broken.avi"));
    const fs::path sound = folder / "tone.wav";
    ASSERT_EQ(playback_testing::runPipeline("audiotestsrc num-buffers=20 ! audio/x-raw,rate=22050,channels=1 "
                                            "! wavenc ! filesink location="
                  + sound.string()),
        "");
    files.push_back(sound);
    ASSERT_TRUE(addToVolume(user.defaultVolume(), "Odd", files));
    // On the full screen; sounds are not among the kinds the show plays.
    writeSettings(user, { { "SSWhere", 2 }, { "SSHow", 0 } });
    {
        const fs::path config = user.configFolder() / "quarn";
        Registry store(config / Registry::fileName(RegistryRoot::CurrentUser));
        Profile profile(store);
        EXPECT_TRUE(profile.WriteProfileInt("Settings", "SSshowAudio", 0));
        EXPECT_EQ(store.flush(), RegistryStatus::Ok);
    }
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(listAndSelectCategory(user, QStringLiteral("Odd"), 4));

    struct Case {
        const char* file;
        const char* told; // what the status line or a message says
    };
    const Case cases[] = {
        { "broken.png", "none of its files could be shown" },
        { "broken.avi", "none of its files could be shown" },
        { "tone.wav", "No files found to play" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(selectOnly(user, QString::fromLatin1(c.file).section(QLatin1Char('.'), 0, 0)));
        ASSERT_TRUE(user.chooseMenu({ QStringLiteral("Tools"), QStringLiteral("Slideshow"),
            QStringLiteral("#") + QString::number(res::kSequentialPlay) }));
        // The user is told, where they see it: on the status line of the main window, or in a
        // message to answer.
        const QString told = QString::fromLatin1(c.told);
        const std::optional<Screen> said = user.waitUntil(
            [&](const Screen& s) {
                return statusMessage(s).contains(told) || s.textContaining(told) != nullptr;
            },
            "the user told", 30s);
        ASSERT_TRUE(said);
        if (said->find([](const Element& e) {
                return e.kind == QLatin1String("window") && e.is(QStringLiteral("QMessageBox"));
            })
            != nullptr) {
            ASSERT_TRUE(user.answer(told, QStringLiteral("OK")));
        }
        // The screen is the user's: no full screen, none coming back.
        EXPECT_TRUE(user.waitUntil(
            [](const Screen& s) { return fullScreen(s) == nullptr; }, "the screen given back", 5s));
        std::this_thread::sleep_for(1500ms);
        const Screen after = user.look();
        EXPECT_EQ(fullScreen(after), nullptr) << "a full screen with nothing on it";
        ASSERT_TRUE(user.running());
        if (fullScreen(after) != nullptr) {
            ASSERT_TRUE(endShow(user, true));
        }
    }
    // A picture that can be shown still is.
    ASSERT_TRUE(selectOnly(user, QStringLiteral("slide1")));
    ASSERT_TRUE(user.chooseMenu({ QStringLiteral("Tools"), QStringLiteral("Slideshow"),
        QStringLiteral("#") + QString::number(res::kSequentialPlay) }));
    EXPECT_TRUE(user.waitUntil(
        [&](const Screen& s) {
            return fullScreen(s) != nullptr && slidesShown(user, s) == std::set<int> { 0 };
        },
        "the picture on the full screen", 30s));
    EXPECT_TRUE(endShow(user, true));
}

TEST(SlideShowUser, AFileTheShowSkipsIsToldUntilTheShowHasMovedOnOrEnded)
{
    UserSession user;
    WindowManager desktop(user);
    user.markSetUp();
    std::vector<fs::path> files = writeSlides(user.home() / "Mixed", 3);
    files.push_back(writeDamaged(user.home() / "Mixed" / "broken.png"));
    ASSERT_TRUE(addToVolume(user.defaultVolume(), "Mixed", files));
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(listAndSelectCategory(user, QStringLiteral("Mixed"), 4));
    // In the preview pane, a new picture every second: the status line stays in sight.
    ASSERT_TRUE(user.chooseMenu(
        { QStringLiteral("Tools"), QStringLiteral("#") + QString::number(res::kSlideShowFiles) }));
    const auto skipped = [](const Screen& s) { return statusMessage(s).contains(QStringLiteral("broken")); };
    ASSERT_TRUE(user.waitUntil(skipped, "the broken picture told", 30s));
    // Once the show has gone on to the next picture (a beat later), the line no longer names the
    // broken one: it says that the show plays.
    EXPECT_TRUE(user.waitUntil(
        [&](const Screen& s) { return statusMessage(s) == QLatin1String("Slide Show Playing"); },
        "the line to say the show plays again", 3s))
        << statusMessage(user.look()).toStdString();

    // Ended while the line tells the skip again: the end takes the skip away too.
    ASSERT_TRUE(user.waitUntil(skipped, "the broken picture told again", 30s));
    ASSERT_TRUE(endShow(user));
    EXPECT_TRUE(user.waitUntil([&](const Screen& s) { return !skipped(s); }, "the told skip gone", 3s))
        << statusMessage(user.look()).toStdString();
}

// The category's item in the Volume tab's tree; none when it is not shown.
std::optional<Element> categoryItem(UserSession& user, const QString& name)
{
    return user.waitFor(
        [&](const Element& e) {
            return e.kind == QLatin1String("item") && e.text == name && !e.box.isEmpty();
        },
        "the category \"" + name.toStdString() + "\" in the tree");
}

TEST(SlideShowUser, AShowOfTheTickedCategoriesGoesOnOverItsFilesWhenTheTicksAreCleared)
{
    UserSession user;
    WindowManager desktop(user);
    user.markSetUp();
    ASSERT_TRUE(addToVolume(
        user.defaultVolume(), kCategory.toStdString(), writeSlides(user.home() / "Slides", kSlides)));
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    // Nothing selected in the list: the show plays what the ticked category lists.
    ASSERT_TRUE(tickCategory(user, kCategory));
    ASSERT_TRUE(waitForTotal(user, kSlides));
    ASSERT_TRUE(user.chooseMenu({ QStringLiteral("Tools"), QStringLiteral("Slideshow"),
        QStringLiteral("#") + QString::number(res::kSequentialPlay) }));
    std::vector<int> order = watchSlides(user, 2, 30s);
    ASSERT_GE(order.size(), 2u) << "the show did not start";

    // The tree's "Clear All": no category ticked, nothing listed any more.
    const std::optional<Element> item = categoryItem(user, kCategory);
    ASSERT_TRUE(item);
    ASSERT_TRUE(user.chooseContextMenu(item->centre(), { QStringLiteral("Clear All") }));
    ASSERT_TRUE(waitForTotal(user, 0));

    // The show goes on over the files it started with, every one of them still in the volume.
    order = watchSlides(user, 4, 30s);
    const Screen after = user.look();
    user.keepScreen("show after clear all");
    EXPECT_GE(std::set<int>(order.begin(), order.end()).size(), 4u) << "slides shown: " << orderText(order);
    EXPECT_FALSE(statusMessage(after).contains(QStringLiteral("ended")))
        << statusMessage(after).toStdString();
    EXPECT_EQ(statusMessage(after), QStringLiteral("Slide Show Playing"));
    EXPECT_TRUE(endShow(user));
}

// Catalogues the files by links to them under a new user category of the volume.
void linkIntoCategory(UserSession& user, const std::string& category, const std::vector<fs::path>& files)
{
    Volume volume(user.defaultVolume().string());
    const int subject = volume.idArrayAt(CategoryKind::kUser);
    ASSERT_TRUE(volume.loaded() && subject >= 0);
    const int id = volume.addCategory(category.c_str(), subject);
    ASSERT_GE(id, 0);
    volume.clearSelectedCategories();
    volume.selectCategory(id);
    for (const fs::path& file : files) {
        FileItem added;
        ASSERT_EQ(volume.addLinkByPath(added, file.c_str()), 1) << file;
    }
    volume.clearSelectedCategories();
    ASSERT_TRUE(volume.flush(-1) && volume.close());
}

// Whether a box of the program asks where a linked file went.
bool asksWhereAFileWent(const Screen& s)
{
    return s.find([](const Element& e) {
        return e.kind == QLatin1String("window") && e.text.contains(QStringLiteral("File Access Error"));
    }) != nullptr;
}

TEST(SlideShowUser, ARandomShowSkipsAFileGoneFromTheDiskAndGoesOnWithoutAsking)
{
    UserSession user;
    WindowManager desktop(user);
    user.markSetUp();
    // Three slides and a fourth whose file goes from the disk after it was catalogued, each
    // catalogued by a link to its file.
    std::vector<fs::path> files = writeSlides(user.home() / "Gone", 4);
    ASSERT_NO_FATAL_FAILURE(linkIntoCategory(user, "Gone", files));
    fs::remove(files.back());
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(listAndSelectCategory(user, QStringLiteral("Gone"), 4));

    for (const int command : { res::kSequentialPlay, res::kRandomPlay }) {
        SCOPED_TRACE(command == res::kRandomPlay ? "random" : "sequential");
        ASSERT_TRUE(user.chooseMenu({ QStringLiteral("Tools"), QStringLiteral("Slideshow"),
            QStringLiteral("#") + QString::number(command) }));
        // Many times round the files (a new one every second): the gone one comes up again and again.
        // At least 20 seconds; longer, up to a minute, while a random show on a loaded machine has
        // not yet come to the gone file or shown each of the others.
        bool skipTold = false;
        std::set<int> seen;
        const auto start = std::chrono::steady_clock::now();
        const auto watched = [&] {
            const auto now = std::chrono::steady_clock::now();
            return now >= start + 60s || (now >= start + 20s && skipTold && seen.size() == 3);
        };
        std::optional<Screen> asked;
        while (!watched() && !asked) {
            const Screen s = user.look();
            if (asksWhereAFileWent(s))
                asked = s;
            skipTold = skipTold || statusMessage(s).contains(QStringLiteral("slide4"));
            for (int slide : slidesShown(user, s))
                seen.insert(slide);
            std::this_thread::sleep_for(100ms);
        }
        if (asked) {
            user.keepScreen("a box asks during the show");
            ADD_FAILURE() << "a box asked where the gone file went while the show ran; the status line said: "
                          << statusMessage(*asked).toStdString();
            user.press(QStringLiteral("Escape"));
        }
        EXPECT_TRUE(skipTold) << "the gone file's skip was not told";
        EXPECT_EQ(seen, (std::set<int> { 0, 1, 2 }));
        ASSERT_TRUE(user.running());
        EXPECT_TRUE(endShow(user));
    }
}

TEST(SlideShowUser, LinkedFilesDeletedWhileTheirShowRunsAreNamedAsMissingAndTheShowGoesOn)
{
    UserSession user;
    WindowManager desktop(user);
    user.markSetUp();
    std::vector<fs::path> files = writeSlides(user.home() / "Linked", 5);
    ASSERT_NO_FATAL_FAILURE(linkIntoCategory(user, "Linked", files));
    ASSERT_TRUE(user.start());
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));
    ASSERT_TRUE(listAndSelectCategory(user, QStringLiteral("Linked"), 5));
    ASSERT_TRUE(user.chooseMenu(
        { QStringLiteral("Tools"), QStringLiteral("#") + QString::number(res::kSlideShowFiles) }));
    ASSERT_GE(watchSlides(user, 2, 30s).size(), 2u) << "the show did not start";

    // Two of its files go from the disk while it runs.
    fs::remove(files[2]);
    fs::remove(files[3]);
    // Many times round (a new picture every second): the user is told which files are missing,
    // both at once, and the show goes on over the others without a box for each.
    QString told;
    std::set<int> seen;
    bool asked = false;
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end && !asked) {
        const Screen s = user.look();
        asked = asksWhereAFileWent(s);
        const QString line = statusMessage(s);
        if (line.contains(QStringLiteral("slide3")) && line.contains(QStringLiteral("slide4"))
            && told.isEmpty()) {
            told = line;
            user.keepScreen("missing files told");
        }
        for (int slide : slidesShown(user, s))
            seen.insert(slide);
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_FALSE(asked) << "a box asked where a missing file went";
    EXPECT_TRUE(told.contains(QStringLiteral("missing"), Qt::CaseInsensitive))
        << "the status line said: \"" << told.toStdString()
        << "\", now: " << statusMessage(user.look()).toStdString();
    EXPECT_TRUE(seen.count(0) && seen.count(1) && seen.count(4)) << "the show did not go on";
    // The list of what is missing stands while the show goes on, one beat after another.
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(statusMessage(user.look()).contains(QStringLiteral("slide3")))
        << statusMessage(user.look()).toStdString();
    ASSERT_TRUE(user.running());
    EXPECT_TRUE(endShow(user));
}

TEST(SlideShowUser, AShowOfAnEmptyListSaysWhatToListNotToCheckTheSettings)
{
    UserSession user;
    WindowManager desktop(user);
    ASSERT_NO_FATAL_FAILURE(makeSlides(user));
    ASSERT_TRUE(startShowing(user));
    const QString options = QStringLiteral("SlideShow Options");
    const QString listSome = QStringLiteral("No files found to play - select one or more Categories.");

    // A show started and stopped from the media panel: the panel keeps its slide show buttons.
    ASSERT_TRUE(user.chooseMenu(
        { QStringLiteral("Tools"), QStringLiteral("#") + QString::number(res::kSlideShowFiles) }));
    ASSERT_GE(watchSlides(user, 1, 30s).size(), 1u) << "the show did not start";
    const auto pane = [](const Screen& s, int id) {
        return s.find([&](const Element& e) {
            return e.kind == QLatin1String("widget") && e.name == QStringLiteral("pane%1").arg(id);
        });
    };
    std::optional<Screen> s
        = user.waitUntil([&](const Screen& s) { return pane(s, 525) != nullptr; }, "Stop");
    ASSERT_TRUE(s);
    user.click(*pane(*s, 525));
    ASSERT_TRUE(user.waitUntil(
        [](const Screen& s) { return pictureWindows(s).empty(); }, "the show's pictures to close"));

    // Nothing listed any more (the category's tick taken off).
    ASSERT_TRUE(tickCategory(user, kCategory));
    ASSERT_TRUE(waitForTotal(user, 0));

    // The media panel's Play, then Tools, Slide Show: each says to list something.
    for (const char* how : { "the media panel's Play", "Tools, Slide Show" }) {
        SCOPED_TRACE(how);
        if (std::string(how) == "Tools, Slide Show") {
            ASSERT_TRUE(user.chooseMenu(
                { QStringLiteral("Tools"), QStringLiteral("#") + QString::number(res::kSlideShowFiles) }));
        } else {
            s = user.waitUntil([&](const Screen& s) { return pane(s, 521) != nullptr; }, "Play");
            ASSERT_TRUE(s);
            user.click(*pane(*s, 521));
        }
        const std::optional<QString> said
            = user.answer(QStringLiteral("No files found to play"), QStringLiteral("OK"));
        ASSERT_TRUE(said);
        EXPECT_TRUE(said->contains(listSome)) << said->toStdString();
        EXPECT_FALSE(said->contains(options)) << said->toStdString();
        user.settle();
        EXPECT_FALSE(statusMessage(user.look()).contains(options))
            << statusMessage(user.look()).toStdString();
        EXPECT_TRUE(pictureWindows(user.look()).empty());
    }
    user.keepScreen("nothing listed, nothing played");
}

// "Random Play" (Tools, Slideshow, with the settings asking for categories) offers the "Subject"
// branch whole: every category below it at every level, in its place, and none of the other
// branches; a category three levels down, ticked alone, plays its file; and the dialog's title
// reads whole on the title bar.
TEST(SlideShowUser, RandomPlayOffersEveryLevelOfTheSubjectBranchAndPlaysADeepCategory)
{
    UserSession user;
    WindowManager desktop(user);
    ASSERT_NO_FATAL_FAILURE(makeSlides(user));
    {
        // Animals > Birds > Finches (holding one picture), and Plants, below "Subject".
        const std::vector<fs::path> deep = writeSlides(user.home() / "Deep", 1);
        Volume volume(user.defaultVolume().string());
        ASSERT_TRUE(volume.loaded());
        const int subject = volume.idArrayAt(CategoryKind::kUser);
        const int animals = volume.addCategory("Animals", subject);
        const int birds = volume.addCategory("Birds", animals);
        const int finches = volume.addCategory("Finches", birds);
        ASSERT_GE(volume.addCategory("Plants", subject), 0);
        ASSERT_GE(finches, 0);
        volume.clearSelectedCategories();
        volume.selectCategory(finches);
        FileItem added;
        ASSERT_EQ(volume.addFileByPath(added, deep.front().c_str()), 1) << volume.lastAddError();
        volume.clearSelectedCategories();
        ASSERT_TRUE(volume.flush(-1));
        ASSERT_TRUE(volume.close());
    }
    writeSettings(user, { { "SSprompt", 1 } });
    ASSERT_TRUE(startShowing(user));
    ASSERT_TRUE(user.chooseMenu({ QStringLiteral("Tools"), QStringLiteral("Slideshow"),
        QStringLiteral("#") + QString::number(res::kRandomPlay) }));
    const QString title = QStringLiteral("Random Play");
    const std::optional<Element> dialog = user.waitForWindow(title);
    ASSERT_TRUE(dialog);
    user.settle();
    user.keepScreen("random-play");
    const Screen shown = user.look();
    const Element* tree = shown.find([&](const Element& e) {
        return e.kind == QLatin1String("widget") && e.window == dialog->id && e.name == QLatin1String("1431");
    });
    ASSERT_NE(tree, nullptr);
    // The tree's items as (depth, name), in the order shown.
    std::vector<std::pair<int, std::string>> items;
    for (const Element* item :
        shown.all([&](const Element& e) { return e.kind == QLatin1String("item") && e.parent == tree->id; }))
        items.emplace_back(item->depth, item->text.toStdString());
    const std::vector<std::pair<int, std::string>> expected = { { 0, "Subject" }, { 1, "Animals" },
        { 2, "Birds" }, { 3, "Finches" }, { 1, "Plants" }, { 1, "Slides" } };
    EXPECT_EQ(items, expected);
    const std::optional<WindowManager::Client> window = desktop.client(title);
    ASSERT_TRUE(window);
    EXPECT_EQ(desktop.titleCut(window->id, user), "");

    // Finches alone, ticked by its box: its one picture is what the show plays.
    const std::optional<Element> finches = user.waitFor(
        [&](const Element& e) {
            return e.kind == QLatin1String("item") && e.parent == tree->id
                && e.text == QLatin1String("Finches");
        },
        "Finches in the dialog's tree");
    ASSERT_TRUE(finches);
    ASSERT_FALSE(finches->box.isEmpty());
    user.click(finches->box.center());
    ASSERT_TRUE(user.waitFor(
        [&](const Element& e) {
            return e.kind == QLatin1String("item") && e.parent == tree->id
                && e.text == QLatin1String("Finches") && e.checked == 2;
        },
        "Finches ticked"));
    ASSERT_TRUE(user.clickButton(title, QStringLiteral("OK")));
    ASSERT_TRUE(
        user.waitUntil([&](const Screen& s) { return s.window(title) == nullptr; }, "the dialog to close"));
    const std::vector<int> order = watchSlides(user, 1, 30s);
    EXPECT_EQ(std::set<int>(order.begin(), order.end()), std::set<int> { 0 })
        << "slides shown: " << orderText(order);
    EXPECT_TRUE(endShow(user));
}

} // namespace
} // namespace quarn::user
