// The voice text client over the real espeak-ng engine, speaking into a buffer: samples made for
// a text and none for an empty one, the start and end notices, stopping, one holder of the
// engine at a time, voices, the speed and pitch ranges, and which calls belong to the client's
// thread.
#include "options/speech/voice_text.h"
#include "testing/needs_assertions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quarn {
namespace {

using namespace std::chrono_literals;

// Records the sink's notices as the speaking flag stood after each.
struct NoticeLog {
    VoiceTextSink sink;
    std::mutex mutex;
    std::vector<bool> speakingAfter;

    NoticeLog()
    {
        sink.setNotice([this] {
            std::lock_guard<std::mutex> lock(mutex);
            speakingAfter.push_back(sink.speaking());
        });
    }
    std::vector<bool> notices()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return speakingAfter;
    }
};

struct VoiceTextTest : ::testing::Test {
    void SetUp() override { ASSERT_EQ(voice.Init("QuArn", &log.sink), VoiceStatus::Ok); }

    NoticeLog log;
    VoiceText voice { SpeechOutput::Buffer };
};

TEST_F(VoiceTextTest, SpeakingATextMakesSamplesAndAnEmptyTextMakesNone)
{
    ASSERT_EQ(voice.Speak("Hello from Quarn"), VoiceStatus::Ok);
    ASSERT_TRUE(voice.WaitUntilDone(30s));
    EXPECT_FALSE(voice.IsSpeaking());
    const size_t made = voice.SamplesMade();
    EXPECT_GT(made, 1000u);
    EXPECT_GT(voice.SampleRate(), 0);
    const std::vector<int16_t> samples = voice.TakeSamples();
    EXPECT_EQ(samples.size(), made);
    EXPECT_TRUE(std::any_of(samples.begin(), samples.end(), [](int16_t s) { return s > 1000 || s < -1000; }))
        << "the samples are silent";

    ASSERT_EQ(voice.Speak(""), VoiceStatus::Ok);
    EXPECT_FALSE(voice.IsSpeaking());
    EXPECT_EQ(voice.SamplesMade(), made);
    EXPECT_TRUE(voice.TakeSamples().empty());
}

TEST_F(VoiceTextTest, UnicodeTextIsSpokenAsUtf8)
{
    ASSERT_EQ(voice.Speak("Café naïve, Zürich – 東京"), VoiceStatus::Ok);
    ASSERT_TRUE(voice.WaitUntilDone(30s));
    EXPECT_GT(voice.SamplesMade(), 1000u);
}

TEST_F(VoiceTextTest, TheSinkHearsTheStartThenTheEndOfEachPhrase)
{
    ASSERT_EQ(voice.Speak("one"), VoiceStatus::Ok);
    ASSERT_TRUE(voice.WaitUntilDone(30s));
    ASSERT_EQ(voice.Speak("two"), VoiceStatus::Ok);
    ASSERT_TRUE(voice.WaitUntilDone(30s));
    // The end notice may still be on its way when the state says quiet.
    for (int i = 0; i < 2000 && log.notices().size() < 4; ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(log.notices(), (std::vector<bool> { true, false, true, false }));
    EXPECT_FALSE(log.sink.speaking());
    EXPECT_FALSE(log.sink.announced());
}

TEST_F(VoiceTextTest, StoppingEndsSpeechAtOnceAndTheEngineSpeaksAgainAfterwards)
{
    std::string longText;
    for (int i = 0; i < 60; ++i)
        longText += "This sentence is here to keep the engine busy for a while. ";
    ASSERT_EQ(voice.Speak(longText), VoiceStatus::Ok);
    EXPECT_TRUE(voice.IsSpeaking());
    EXPECT_EQ(voice.StopSpeaking(), VoiceStatus::Ok);
    EXPECT_FALSE(voice.IsSpeaking());
    EXPECT_TRUE(voice.WaitUntilDone(0ms));
    EXPECT_FALSE(log.sink.speaking());

    const size_t before = voice.SamplesMade();
    ASSERT_EQ(voice.Speak("again"), VoiceStatus::Ok);
    ASSERT_TRUE(voice.WaitUntilDone(30s));
    EXPECT_GT(voice.SamplesMade(), before);
}

TEST_F(VoiceTextTest, OnlyOneClientHoldsTheEngine)
{
    VoiceText second(SpeechOutput::Buffer);
    EXPECT_EQ(second.Create(), VoiceStatus::Failed);
    EXPECT_EQ(voice.Create(), VoiceStatus::Failed) << "created twice";
    voice.Release();
    EXPECT_FALSE(voice.created());
    ASSERT_EQ(second.Create(), VoiceStatus::Ok);
    ASSERT_EQ(second.Speak("taken over"), VoiceStatus::Ok);
    ASSERT_TRUE(second.WaitUntilDone(30s));
    EXPECT_GT(second.SamplesMade(), 0u);
}

TEST(VoiceTextWithoutEngine, EveryCallSaysThereIsNoEngine)
{
    VoiceText voice(SpeechOutput::Buffer);
    VoiceTextSink sink;
    EXPECT_EQ(voice.Register("QuArn", &sink), VoiceStatus::NoEngine);
    EXPECT_EQ(voice.Speak("nobody hears this"), VoiceStatus::NoEngine);
    EXPECT_EQ(voice.StopSpeaking(), VoiceStatus::NoEngine);
    EXPECT_EQ(voice.SetVoice("en"), VoiceStatus::NoEngine);
    EXPECT_FALSE(voice.IsSpeaking());
    EXPECT_TRUE(voice.Voices().empty());
    EXPECT_EQ(voice.SamplesMade(), 0u);
    voice.Release(); // harmless
}

TEST_F(VoiceTextTest, VoicesAreListedFromTheEngineAndChosenByName)
{
    const std::vector<VoiceInfo> voices = voice.Voices();
    ASSERT_FALSE(voices.empty());
    EXPECT_TRUE(std::any_of(
        voices.begin(), voices.end(), [](const VoiceInfo& v) { return v.language.rfind("en", 0) == 0; }));
    for (const VoiceInfo& v : voices)
        EXPECT_FALSE(v.name.empty());
    EXPECT_EQ(voice.SetVoice("en-us"), VoiceStatus::Ok);
    EXPECT_EQ(voice.SetVoice("no such voice"), VoiceStatus::Failed);
    ASSERT_EQ(voice.Speak("still speaking"), VoiceStatus::Ok);
    ASSERT_TRUE(voice.WaitUntilDone(30s));
    EXPECT_GT(voice.SamplesMade(), 0u);
}

TEST_F(VoiceTextTest, SpeedAndPitchAreHeldToTheEnginesRanges)
{
    EXPECT_EQ(voice.Speed(), VoiceText::kNormalSpeed);
    EXPECT_EQ(voice.Pitch(), VoiceText::kNormalPitch);
    const struct {
        int asked;
        int speed;
        int pitch;
    } cases[] = { { 10, 80, 10 }, { 1000, 450, 100 }, { 200, 200, 100 }, { -5, 80, 0 }, { 60, 80, 60 } };
    for (const auto& c : cases) {
        ASSERT_EQ(voice.SetSpeed(c.asked), VoiceStatus::Ok);
        ASSERT_EQ(voice.SetPitch(c.asked), VoiceStatus::Ok);
        EXPECT_EQ(voice.Speed(), c.speed) << c.asked;
        EXPECT_EQ(voice.Pitch(), c.pitch) << c.asked;
    }
}

// The client belongs to the thread that made it: each call that reaches its own state, made from
// another thread, stops the program where assertions are on, on a client holding the engine.
TEST_F(VoiceTextTest, OwnerCallsFromAnotherThreadStopTheProgramWhereAssertionsAreOn)
{
    QUARN_NEEDS_ASSERTIONS();
    VoiceTextSink otherSink;
    auto unheld = std::make_unique<VoiceText>(SpeechOutput::Buffer);
    const struct {
        const char* call;
        std::function<void()> make;
    } calls[] = {
        { "Create", [&] { (void)voice.Create(); } },
        { "Register", [&] { (void)voice.Register("QuArn", &otherSink); } },
        { "Init", [&] { (void)voice.Init("QuArn", &otherSink); } },
        { "Speak", [&] { (void)voice.Speak("from elsewhere"); } },
        { "StopSpeaking", [&] { (void)voice.StopSpeaking(); } },
        { "Release", [&] { voice.Release(); } },
        { "Voices", [&] { (void)voice.Voices(); } },
        { "SetVoice", [&] { (void)voice.SetVoice("en-us"); } },
        { "SetSpeed", [&] { (void)voice.SetSpeed(200); } },
        { "SetPitch", [&] { (void)voice.SetPitch(60); } },
        { "Speed", [&] { (void)voice.Speed(); } },
        { "Pitch", [&] { (void)voice.Pitch(); } },
        { "created", [&] { (void)voice.created(); } },
        { "applicationName", [&] { (void)voice.applicationName(); } },
        { "SampleRate", [&] { (void)voice.SampleRate(); } },
        // Even a client that never held the engine is its thread's to destroy.
        { "destroyed", [&] { unheld.reset(); } },
    };
    test::expectEachStopsTheProgramOffItsThread(calls);
}

// The speaking state and the kept samples answer any thread, and a wait on another thread ends
// when the owner stops the speech.
TEST_F(VoiceTextTest, AnyThreadReadsTheSpeakingStateAndTheSamplesAndTheOwnerStopEndsItsWait)
{
    ASSERT_EQ(voice.Speak("Read from another thread"), VoiceStatus::Ok);
    bool finished = false;
    bool speakingAfter = true;
    size_t made = 0;
    std::vector<int16_t> taken;
    std::thread reader([&] {
        finished = voice.WaitUntilDone(30s);
        speakingAfter = voice.IsSpeaking();
        made = voice.SamplesMade();
        taken = voice.TakeSamples();
    });
    reader.join();
    EXPECT_TRUE(finished);
    EXPECT_FALSE(speakingAfter);
    EXPECT_GT(made, 1000u);
    EXPECT_EQ(taken.size(), made);
    EXPECT_EQ(voice.output(), SpeechOutput::Buffer);

    std::string longText;
    for (int i = 0; i < 60; ++i)
        longText += "This sentence is here to keep the engine busy for a while. ";
    ASSERT_EQ(voice.Speak(longText), VoiceStatus::Ok);
    // Far longer than the text takes: a waiter the stop did not wake would hold the test up
    // until its time-out.
    bool waited = false;
    std::thread waiter([&] { waited = voice.WaitUntilDone(std::chrono::minutes(10)); });
    EXPECT_EQ(voice.StopSpeaking(), VoiceStatus::Ok);
    waiter.join();
    EXPECT_TRUE(waited);
    EXPECT_FALSE(voice.IsSpeaking());
}

TEST(VoiceTextSpeaker, WithoutAnAudioDeviceTheSpeakerOutputDoesNotStart)
{
    if (VoiceText::AudioDeviceAvailable())
        GTEST_SKIP() << "this machine has an audio device";
    VoiceText voice(SpeechOutput::Speaker);
    EXPECT_EQ(voice.Create(), VoiceStatus::Failed);
    EXPECT_FALSE(voice.created());
    // The engine was not taken: a buffer client gets it.
    VoiceText buffer(SpeechOutput::Buffer);
    EXPECT_EQ(buffer.Create(), VoiceStatus::Ok);
}

} // namespace
} // namespace quarn
