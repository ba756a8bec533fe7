// The status bar's media panel as a user meets it: one line high; while a sound plays its title
// names the sound, its meter moves with the sound's level and Stop ends the sound; speech counts
// as playing and Stop ends it too; a slide show stopped from the panel says so.
#include "app/tests/user/speech_user_steps.h"
#include "app/tests/user/user_session.h"

#include "media/tests/playback_test_support.h"
#include "resources/resource_ids.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <chrono>

namespace quarn::user {
namespace {

// These numbers are the ends of widget names: pane() turns 530 into "pane530", the name the screen
// is searched for.
constexpr int kTitlePane = 530;
constexpr int kStopPane = 525;
constexpr int kLevelPane = 528;

// Finds a pane by its exact name among the widgets; null when the screen has none, so callers
// check before they read it.
const Element* pane(const Screen& screen, int id)
{
    const QString name = QStringLiteral("pane%1").arg(id);
    return screen.find([&](const Element& e) { return e.kind == QLatin1String("widget") && e.name == name; });
}

// Found by class rather than by name; null when the screen shows no status bar.
const Element* statusBar(const Screen& screen)
{
    return screen.find([](const Element& e) {
        return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QStatusBar"));
    });
}

// A missing title pane counts as a title that does not match, so a wait built on this goes on
// instead of reading through null. The whole text has to be equal, not just a part of it.
bool titleIs(const Screen& screen, const QString& text)
{
    const Element* title = pane(screen, kTitlePane);
    return title != nullptr && title->text == text;
}

// The main window of a user who has set up before.
std::optional<Element> startSetUp(UserSession& user, const std::vector<std::string>& arguments = {})
{
    user.markSetUp();
    if (!user.start(arguments))
        return std::nullopt;
    // Started with arguments, the program has its "Start Quarn" question answered with Yes before
    // the main window is waited for; without arguments that step is skipped.
    if (!arguments.empty() && !user.answer(QStringLiteral("Start Quarn"), QStringLiteral("Yes")))
        return std::nullopt;
    return user.waitForWindow(QStringLiteral("default.vol"));
}

TEST(MediaPanelUser, ASoundPlaysInAOneLinePanelWhoseMeterFollowsItsLevelAndStopEndsIt)
{
    UserSession user;
    const fs::path tone = user.home() / "tone.wav";
    // 1000 buffers of 441 samples are 441000 samples, which at 44100 a second make ten seconds of
    // tone: the title, the meter and the click on Stop all have to fit into that time.
    ASSERT_EQ(playback_testing::runPipeline(
                  "audiotestsrc wave=sine volume=0.8 num-buffers=1000 samplesperbuffer=441 "
                  "! audio/x-raw,rate=44100,channels=1 ! wavenc ! filesink location="
                  + tone.string()),
        "");
    // The sound is handed over on the command line, so no step in the window is needed to start
    // it.
    ASSERT_TRUE(startSetUp(user, { tone.string() }));
    std::optional<Screen> playing
        = user.waitUntil([](const Screen& s) { return titleIs(s, QStringLiteral("tone.wav")); },
            "the sound's name in the panel");
    ASSERT_TRUE(playing);

    // One line: nothing in the status bar stands taller than a button.
    const Element* bar = statusBar(*playing);
    ASSERT_NE(bar, nullptr);
    EXPECT_LE(bar->rect.height(), 40);
    // A widget belongs to the bar when its centre lies inside it. Asking for the whole rectangle
    // to lie inside would pass over the very widgets that stick out, which are the ones looked
    // for. The bar itself is left out by its id.
    for (const Element* e : playing->all([&](const Element& e) {
             return e.kind == QLatin1String("widget") && bar->rect.contains(e.rect.center())
                 && e.id != bar->id;
         }))
        EXPECT_LE(e->rect.height(), bar->rect.height())
            << e->name.toStdString() << " " << e->cls.toStdString();

    // The meter shows the sound's level while it plays.
    EXPECT_TRUE(user.waitFor(
        [](const Element& e) { return e.name == QStringLiteral("pane%1").arg(kLevelPane) && e.value >= 50; },
        "the level meter to show the sound", 8s));

    // Stop is taken from the screen on which the title first appeared, so it has to be enabled by
    // then, and the click goes to where it stood at that time.
    const Element* stop = pane(*playing, kStopPane);
    ASSERT_TRUE(stop != nullptr && stop->enabled);
    user.click(*stop);
    // Title and meter are read from the same screen, so both have to be at rest together; a meter
    // that is missing does not pass for one at zero.
    EXPECT_TRUE(user.waitUntil(
        [](const Screen& s) {
            const Element* level = pane(s, kLevelPane);
            return titleIs(s, QStringLiteral("<No Audio File Playing>")) && level != nullptr
                && level->value == 0;
        },
        "the sound to stop and the meter to fall", 8s));
}

TEST(MediaPanelUser, SpeechCountsAsPlayingAndStopEndsIt)
{
    UserSession user;
    user.giveSoundCard();
    ASSERT_TRUE(startSetUp(user));
    ASSERT_TRUE(user.chooseMenu({ QStringLiteral("Tools"), QStringLiteral("Options"),
        QStringLiteral("#") + QString::number(res::kOptionsSpeech) }));
    // Half a minute of speech at least.
    ASSERT_TRUE(enableSpeechSaying(user,
        QStringLiteral("This sentence is a long one, so that whoever listens has time enough to decide that "
                       "they have heard enough of it, and to stop it from the status bar of the main window "
                       "long before it would have come to its end by itself, which takes a good while.")));
    // The dialog is closed while the speech goes on: Stop is looked for only afterwards, so the
    // speech has to outlast the dialog that started it.
    ASSERT_TRUE(user.clickButton(QStringLiteral("Speech Options"), QStringLiteral("T A L K")));
    ASSERT_TRUE(user.clickButton(QStringLiteral("Speech Options"), QStringLiteral("Cancel")));

    // The sign of speech is that the Stop pane is enabled; the title is not looked at here.
    std::optional<Element> stop = user.waitFor(
        [](const Element& e) { return e.name == QStringLiteral("pane%1").arg(kStopPane) && e.enabled; },
        "Stop to be offered while the program speaks", 10s);
    ASSERT_TRUE(stop) << user.trace();
    // Taken before the click, so the time measured below includes the click itself.
    const auto clicked = std::chrono::steady_clock::now();
    user.click(*stop);
    // The pane has to be there and disabled; its disappearing would not count as the end of the
    // speech.
    EXPECT_TRUE(user.waitFor(
        [](const Element& e) { return e.name == QStringLiteral("pane%1").arg(kStopPane) && !e.enabled; },
        "the speech to end", 5s));
    // Six seconds leave one for the click beside the five of the wait, and are far below the half
    // minute the text takes, so speech that merely ran to its end cannot pass.
    EXPECT_LT(std::chrono::steady_clock::now() - clicked, 6s);
}

TEST(MediaPanelUser, ASlideShowStoppedFromThePanelSaysItIsStopped)
{
    UserSession user;
    const fs::path pictures = user.home() / "Pictures";
    fs::create_directories(pictures);
    // Hues 0, 100 and 200 make three pictures of clearly different colours.
    for (int i = 0; i < 3; ++i) {
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(QColor::fromHsv(i * 100, 200, 200));
        ASSERT_TRUE(picture.save(
            QString::fromStdString((pictures / ("slide" + std::to_string(i) + ".png")).string())));
    }
    ASSERT_TRUE(startSetUp(user));

    // The pictures' folder in the Files tab, then a sequential show of what it lists.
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
    // The list has to have settled on the folder's pictures before the show is started, as the
    // show runs over what is listed.
    user.settle();
    ASSERT_TRUE(user.chooseMenu({ QStringLiteral("Tools"), QStringLiteral("Slideshow"),
        QStringLiteral("#") + QString::number(res::kSequentialPlay) }));
    std::optional<Screen> playing = user.waitUntil(
        [](const Screen& s) { return titleIs(s, QStringLiteral("Slide Show Playing")); }, "the show to play");
    ASSERT_TRUE(playing);
    const Element* stop = pane(*playing, kStopPane);
    ASSERT_TRUE(stop != nullptr && stop->enabled);
    user.click(*stop);
    std::optional<Screen> stopped
        = user.waitUntil([](const Screen& s) { return titleIs(s, QStringLiteral("Slide Show Stopped")); },
            "the show to say it stopped");
    ASSERT_TRUE(stopped);
    // The bar is looked up in the screen taken after the stop, as the earlier one still has the
    // playing text. Its own text is checked apart from the title pane, which titleIs has already
    // covered.
    const Element* bar = statusBar(*stopped);
    ASSERT_NE(bar, nullptr);
    EXPECT_FALSE(bar->text.contains(QStringLiteral("Slide Show Playing"))) << bar->text.toStdString();
}

} // namespace
} // namespace quarn::user
