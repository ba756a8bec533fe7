// A user whose machine has no sound device (no ALSA sound card is given to the user): a sound
// asked for is told, in words, to be unheard; the volume slider is not left stuck without a
// word; and the speech options still open, say why nothing can be spoken, and keep what the
// user sets.
#include "app/tests/user/speech_user_steps.h"
#include "app/tests/user/user_session.h"

#include "media/tests/playback_test_support.h"
#include "resources/resource_ids.h"

#include <gtest/gtest.h>

namespace quarn::user {
namespace {

constexpr int kTitlePane = 530;
constexpr int kVolumePane = 531;

const Element* statusBar(const Screen& screen)
{
    return screen.find([](const Element& e) {
        return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QStatusBar"));
    });
}

const Element* pane(const Screen& screen, int id)
{
    const QString name = QStringLiteral("pane%1").arg(id);
    return screen.find([&](const Element& e) { return e.kind == QLatin1String("widget") && e.name == name; });
}

TEST(NoSoundDeviceUser, SoundsAreToldUnheardAndTheSpeechOptionsSayWhyTheyCannotSpeak)
{
    UserSession user; // no sound card given
    const fs::path tone = user.home() / "tone.wav";
    ASSERT_EQ(
        playback_testing::runPipeline("audiotestsrc wave=sine num-buffers=600 samplesperbuffer=441 "
                                      "! audio/x-raw,rate=44100,channels=1 ! wavenc ! filesink location="
            + tone.string()),
        "");
    user.markSetUp();
    ASSERT_TRUE(user.start({ tone.string() }));
    ASSERT_TRUE(user.answer(QStringLiteral("Start Quarn"), QStringLiteral("Yes")));
    ASSERT_TRUE(user.waitForWindow(QStringLiteral("default.vol")));

    // The sound is named, and the status line says it cannot be heard.
    std::optional<Screen> told = user.waitUntil(
        [](const Screen& s) {
            const Element* bar = statusBar(s);
            const Element* title = pane(s, kTitlePane);
            return bar != nullptr && bar->text.contains(QStringLiteral("No audio output is available"))
                && title != nullptr && title->text == QLatin1String("tone.wav");
        },
        "the status line to say that no audio output is available", 15s);
    ASSERT_TRUE(told);

    // The slider is usable, or grey with the reason as its tip.
    const Element* slider = pane(*told, kVolumePane);
    ASSERT_NE(slider, nullptr);
    EXPECT_TRUE(slider->enabled || slider->tip.contains(QStringLiteral("audio output"))
        || slider->tip.contains(QStringLiteral("mixer")))
        << slider->tip.toStdString();

    // The speech options open and say why nothing is spoken.
    ASSERT_TRUE(user.chooseMenu({ QStringLiteral("Tools"), QStringLiteral("Options"),
        QStringLiteral("#") + QString::number(res::kOptionsSpeech) }));
    std::optional<Element> sheet = user.waitForWindow(QStringLiteral("Speech Options"));
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(user.waitUntil(
        [&](const Screen& s) {
            return s.textContaining(QStringLiteral("no audio output is available"), &*sheet) != nullptr;
        },
        "the reason why nothing can be spoken"));
    ASSERT_TRUE(enableSpeechSaying(user, QStringLiteral("A picture called"), { QStringLiteral("Name") }));
    ASSERT_TRUE(user.waitFor(
        [](const Element& e) {
            return e.kind == QLatin1String("widget") && e.is(QStringLiteral("QPlainTextEdit"))
                && e.text == QLatin1String("A picture called <Name/>");
        },
        "the text made"));
    const Screen sheetShown = user.look();
    const Element* talk = sheetShown.button(QStringLiteral("T A L K"));
    ASSERT_NE(talk, nullptr);
    EXPECT_FALSE(talk->enabled);
    ASSERT_TRUE(user.clickButton(QStringLiteral("Speech Options"), QStringLiteral("OK")));
    ASSERT_TRUE(
        user.waitUntil([](const Screen& s) { return s.window(QStringLiteral("Speech Options")) == nullptr; },
            "the sheet to close"));

    ASSERT_TRUE(
        user.chooseMenu({ QStringLiteral("File"), QStringLiteral("#") + QString::number(res::kAppExit) }));
    ASSERT_EQ(user.waitForExit(), 0);
    EXPECT_EQ(user.setting("Settings", "TalkDispImageString"), "A picture called <Name/>");
}

} // namespace
} // namespace quarn::user
