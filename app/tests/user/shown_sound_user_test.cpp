// A sound named on the command line, when the user does not start the main window: the program
// plays it and ends once it has played; a sound that cannot be played is told in words, and the
// program ends once the user has read that. Either way no process is left without a window.
#include "app/tests/user/user_session.h"

#include "media/tests/playback_test_support.h"

#include <gtest/gtest.h>

#include <fstream>

namespace quarn::user {
namespace {

// A message box of the program: the modal one first (the others wait for it).
const Element* messageBox(const Screen& screen)
{
    const auto box = [](const Element& e) {
        return e.kind == QLatin1String("window") && e.is(QStringLiteral("QMessageBox"));
    };
    const Element* modal = screen.find([&](const Element& e) { return box(e) && e.modal; });
    return modal != nullptr ? modal : screen.find(box);
}

TEST(ShownSoundUser, TheProgramEndsOnceTheSoundHasPlayedWhenTheMainWindowIsNotStarted)
{
    UserSession user;
    const fs::path tone = user.home() / "short tone.wav";
    // Two seconds of sound.
    ASSERT_EQ(
        playback_testing::runPipeline("audiotestsrc wave=sine num-buffers=100 samplesperbuffer=441 "
                                      "! audio/x-raw,rate=22050,channels=1 ! wavenc ! filesink location=\""
            + tone.string() + "\""),
        "");
    user.markSetUp();
    ASSERT_TRUE(user.start({ tone.string() }));
    ASSERT_TRUE(user.answer(QStringLiteral("Start Quarn"), QStringLiteral("No")));
    const std::optional<int> status = user.waitForExit(30s);
    ASSERT_TRUE(status) << "the program still runs after its sound; windows: "
                        << user.windowTitles().join(QLatin1String(", ")).toStdString();
    EXPECT_EQ(*status, 0);
}

TEST(ShownSoundUser, ASoundThatCannotBePlayedIsToldAndTheProgramEnds)
{
    UserSession user;
    const fs::path broken = user.home() / "broken.wav";
    std::ofstream(broken, std::ios::binary) << "RIFF\x10\0\0\0WAVEnot a sound at all, only words";
    user.markSetUp();
    ASSERT_TRUE(user.start({ broken.string() }));

    // The failure is said in a box of its own; the question whether to start comes with it.
    ASSERT_TRUE(user.answer(QStringLiteral("Start Quarn"), QStringLiteral("No")));
    const std::optional<Screen> told = user.waitUntil(
        [](const Screen& s) {
            const Element* box = messageBox(s);
            return box != nullptr && s.textsOf(*box).contains(QStringLiteral("broken.wav"));
        },
        "the words that the sound cannot be played");
    ASSERT_TRUE(told);
    // The box is captioned with the program's name, as every box of the program is, in the
    // title the window manager shows.
    EXPECT_EQ(messageBox(*told)->text, QStringLiteral("Quarn Professional"));
    const QStringList titles = user.windowTitles();
    EXPECT_TRUE(titles.contains(QStringLiteral("Quarn Professional")))
        << titles.join(QLatin1String(", ")).toStdString();
    EXPECT_FALSE(titles.contains(QStringLiteral("Quarn"))) << titles.join(QLatin1String(", ")).toStdString();
    // The program waits for the user to have read them.
    user.settle();
    EXPECT_TRUE(user.running());
    const Element* ok = told->button(QStringLiteral("OK"), messageBox(*told));
    ASSERT_NE(ok, nullptr);
    user.click(*ok);
    const std::optional<int> status = user.waitForExit(20s);
    ASSERT_TRUE(status) << "the program still runs; windows: "
                        << user.windowTitles().join(QLatin1String(", ")).toStdString();
}

} // namespace
} // namespace quarn::user
