// The speech front end: the phrase walk over a template (blanks before tag values, exact tags, a
// '<' without '>'), word limits, spoken lengths and dates, the twelve templates in the settings,
// and Talker speaking into a buffer ('-' and '_' said as blanks, nothing for an empty text).
#include "options/speech/talk_phrase.h"
#include "options/speech/talk_settings.h"
#include "options/speech/talker.h"
#include "platform/registry.h"
#include "testing/needs_assertions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

namespace quarn {
namespace {

std::string valueOf(TalkTag tag)
{
    switch (tag) {
    case TalkTag::Name:
        return "a-b_c.jpg";
    case TalkTag::Size:
        return "2048";
    default:
        return "<" + std::string(TalkTagName(tag)) + ">";
    }
}

TEST(TalkPhrase, TagsAreReplacedWithOneBlankBeforeAValueAndNoneAfter)
{
    const struct {
        const char* text;
        const char* phrase;
    } cases[] = {
        { "<Name/> is <Size/>", "a-b_c.jpg is 2048" },
        { "<Name/>is<Size/>", "a-b_c.jpgis 2048" },
        { "Hi<name/>", "Hi " }, // a tag is matched in its own case only
        { "Hi<Bogus/>there", "Hi there" },
        { "Hello <Name", "Hello " }, // no '>': nothing from the '<' on
        { "", "" },
        { "Größe <Size/>", "Größe 2048" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ComposeTalkPhrase(c.text, valueOf), c.phrase) << c.text;
}

TEST(TalkPhrase, WordsLengthsAndDatesAreSpokenInTheirForms)
{
    EXPECT_EQ(FirstWords("one  two three four", 3), "one  two three");
    EXPECT_EQ(FirstWords("  one two", 5), "  one two");
    EXPECT_EQ(FirstWords("one two", 0), "");
    EXPECT_EQ(FirstWords("", 3), "");

    EXPECT_EQ(SpokenLength(3725.5), "1 hours, 2 minutes, 5.5 seconds");
    EXPECT_EQ(SpokenLength(59.94), "59.9 seconds");
    EXPECT_EQ(SpokenLength(61.0), "1 minutes, 1.0 seconds");
    EXPECT_EQ(SpokenLength(-1.0), "");

    std::tm day {};
    day.tm_year = 100;
    day.tm_mon = 2;
    day.tm_mday = 3;
    day.tm_hour = 12;
    day.tm_isdst = -1;
    const auto t = static_cast<int32_t>(std::mktime(&day));
    EXPECT_EQ(FormatSpokenDate(t, 0), "Friday the 3rd of March, 2000");
    EXPECT_EQ(FormatSpokenDate(t, 1), "Friday, March the 3rd, 2000");
    EXPECT_EQ(FormatSpokenDate(t, 2), "3rd of March, 2000");
    EXPECT_EQ(FormatSpokenDate(t, 3), "March the 3rd, 2000");
    EXPECT_EQ(FormatSpokenDate(t, 4), "March, 2000");
    EXPECT_EQ(FormatSpokenDate(t, 5), "2000");
    EXPECT_EQ(FormatSpokenDate(t, 7), "");
}

class TalkSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto dir = std::filesystem::path(std::getenv("HOME")) / "settings";
        std::filesystem::create_directories(dir);
        file_ = dir / (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".ini");
        std::filesystem::remove(file_);
        store_ = std::make_unique<Registry>(file_);
        profile_ = std::make_unique<Profile>(*store_);
        TalkSettings::ResetAll();
    }
    void TearDown() override { TalkSettings::ResetAll(); }

    std::filesystem::path file_;
    std::unique_ptr<Registry> store_;
    std::unique_ptr<Profile> profile_;
};

TEST_F(TalkSettingsTest, AnEmptyProfileSpeaksNothingAndSavedTemplatesComeBack)
{
    TalkSettings::LoadAll(*profile_);
    for (int i = 0; i < TalkSettings::kCount; ++i) {
        EXPECT_FALSE(TalkSettings::At(i).enabled) << i;
        EXPECT_EQ(TalkSettings::At(i).text, "<Name/>") << i;
        EXPECT_EQ(TalkSettings::At(i).maxWords, 30);
    }
    EXPECT_EQ(TalkSettings::KeyName(0), "TalkDispImage");
    EXPECT_EQ(TalkSettings::KeyName(10), "TalkInfoBookmark");
    EXPECT_EQ(TalkSettings::KeyName(12), "TalkDispOther");
    EXPECT_EQ(TalkSettings::KeyName(-1), "TalkDispOther");
    const int classes[] = { 1, 2, 3, 4, 5, 5, 1, 2, 3, 4, 5, 5 };
    for (int i = 0; i < TalkSettings::kCount; ++i)
        EXPECT_EQ(TalkSettings::FileClass(i), classes[i]) << i;

    TalkSettings record;
    record.text = "<Title/> by <Author/>";
    record.enabled = true;
    record.maxTitle = 4;
    record.maxTitleEnable = true;
    record.dateFormat = 3;
    TalkSettings::Store(7, &record);
    TalkSettings::Store(7, nullptr); // ignored
    ASSERT_TRUE(TalkSettings::SaveAll(*profile_));
    EXPECT_EQ(profile_->GetProfileInt("Settings", "TalkInfoAudioEnabled", -1), 1);
    EXPECT_EQ(profile_->GetProfileString("Settings", "TalkInfoAudioString"), "<Title/> by <Author/>");
    ASSERT_TRUE(profile_->WriteProfileInt("Settings", "TalkDispMovieEnabled", 5)); // any non-zero is on
    ASSERT_TRUE(profile_->WriteProfileString("Settings", "TalkDispTextString", ""));

    TalkSettings::ResetAll();
    TalkSettings::LoadAll(*profile_);
    EXPECT_EQ(TalkSettings::At(7), record);
    EXPECT_TRUE(TalkSettings::At(2).enabled);
    EXPECT_EQ(TalkSettings::At(3).text, "<Name/>");
}

// The templates belong to the thread that first reached them: reading or changing them from
// another thread stops the program where assertions are on; the functions that touch no
// template answer on any thread.
TEST_F(TalkSettingsTest, TableCallsFromAnotherThreadStopTheProgramWhereAssertionsAreOn)
{
    QUARN_NEEDS_ASSERTIONS();
    TalkSettings record;
    record.enabled = true;
    const struct {
        const char* call;
        std::function<void()> make;
    } calls[] = {
        { "At", [] { (void)TalkSettings::At(0).enabled; } },
        { "Store", [&] { TalkSettings::Store(1, &record); } },
        { "Load", [&] { TalkSettings::Load(*profile_, 2); } },
        { "Save", [&] { (void)TalkSettings::Save(*profile_, 3); } },
        { "LoadAll", [&] { TalkSettings::LoadAll(*profile_); } },
        { "SaveAll", [&] { (void)TalkSettings::SaveAll(*profile_); } },
        { "ResetAll", [] { TalkSettings::ResetAll(); } },
    };
    test::expectEachStopsTheProgramOffItsThread(calls);
    std::string key;
    int fileClass = 0;
    std::thread other([&] {
        key = std::string(TalkSettings::KeyName(4));
        fileClass = TalkSettings::FileClass(8);
        TalkSettings::SetText(record, "<Name/> and more");
    });
    other.join();
    EXPECT_EQ(key, "TalkDispBookmark");
    EXPECT_EQ(fileClass, TalkSettings::kClassMovie);
    // On its own thread each is answered.
    TalkSettings::Store(1, &record);
    ASSERT_TRUE(TalkSettings::SaveAll(*profile_));
    TalkSettings::ResetAll();
    TalkSettings::LoadAll(*profile_);
    EXPECT_EQ(TalkSettings::At(1), record);
}

// The engine speaks into a buffer here: no audio device is needed.
class TalkerTest : public ::testing::Test {
protected:
    void SetUp() override { Talker::SetOutput(SpeechOutput::Buffer); }
    void TearDown() override
    {
        Talker::Shutdown();
        Talker::SetOutput(SpeechOutput::Speaker);
    }
};

TEST_F(TalkerTest, DashesAndUnderscoresAreSaidAsBlanksAndAnEmptyTextSaysNothing)
{
    ASSERT_TRUE(Talker::IsAvailable());
    Talker::Speak("a-b_c.jpg is 2048");
    EXPECT_EQ(Talker::LastSpoken(), "a b c.jpg is 2048");
    Talker::WaitUntilDone();
    EXPECT_FALSE(Talker::IsSpeaking());
    const size_t made = Talker::Engine()->SamplesMade();
    EXPECT_GT(made, 1000u);

    Talker::Speak("");
    Talker::WaitUntilDone();
    EXPECT_EQ(Talker::Engine()->SamplesMade(), made);
    EXPECT_EQ(Talker::LastSpoken(), "a b c.jpg is 2048");

    // After a shutdown the next use starts the engine again.
    Talker::Shutdown();
    EXPECT_EQ(Talker::Engine(), nullptr);
    EXPECT_TRUE(Talker::IsAvailable());
}

TEST_F(TalkerTest, WaitingUntilDoneGoesThroughTheHostsWaiterAndTheNotices)
{
    int notices = 0;
    int waits = 0;
    Talker::SetNotice([&] { ++notices; });
    Talker::SetWaiter([&](const std::function<bool()>& done) {
        ++waits;
        // The host's loop: here the engine's own wait, then the answer.
        (void)Talker::Engine()->WaitUntilDone(std::chrono::seconds(30));
        EXPECT_TRUE(done());
    });
    ASSERT_TRUE(Talker::IsAvailable());
    // Long enough to be still speaking when the wait begins.
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "One moment please, the engine is still talking. ";
    Talker::Speak(text);
    ASSERT_TRUE(Talker::IsSpeaking());
    Talker::WaitUntilDone();
    EXPECT_EQ(waits, 1);
    EXPECT_FALSE(Talker::IsSpeaking());
    EXPECT_GE(notices, 2); // before and after the wait, besides the engine's own
    Talker::WaitUntilDone(); // quiet: no wait at all
    EXPECT_EQ(waits, 1);
    Talker::SetWaiter({});
    Talker::SetNotice({});
}

// The front end belongs to the thread that first reached it: every operation that reaches its
// state from another thread stops the program where assertions are on; the notice may be set from
// any thread (the host replaces it from wherever it waits).
TEST_F(TalkerTest, CallsFromAnotherThreadStopTheProgramWhereAssertionsAreOn)
{
    QUARN_NEEDS_ASSERTIONS();
    const struct {
        const char* call;
        std::function<void()> make;
    } calls[] = {
        { "Init", [] { Talker::Init(); } },
        { "IsAvailable", [] { (void)Talker::IsAvailable(); } },
        { "UnavailableReason", [] { (void)Talker::UnavailableReason(); } },
        { "Speak", [] { Talker::Speak("hello"); } },
        { "Stop", [] { Talker::Stop(); } },
        { "IsSpeaking", [] { (void)Talker::IsSpeaking(); } },
        { "WaitUntilDone", [] { Talker::WaitUntilDone(); } },
        { "Shutdown", [] { Talker::Shutdown(); } },
        { "SetOutput", [] { Talker::SetOutput(SpeechOutput::Buffer); } },
        { "Output", [] { (void)Talker::Output(); } },
        { "SetWaiter", [] { Talker::SetWaiter({}); } },
        { "SetDurationProbe", [] { Talker::SetDurationProbe({}); } },
        { "Engine", [] { (void)Talker::Engine(); } },
        { "LastSpoken", [] { (void)Talker::LastSpoken(); } },
    };
    test::expectEachStopsTheProgramOffItsThread(calls);
    std::atomic<int> notices { 0 };
    std::thread other([&] { Talker::SetNotice([&] { ++notices; }); });
    other.join();
    // On its own thread the front end answers, and the notice set elsewhere is told.
    ASSERT_TRUE(Talker::IsAvailable());
    Talker::Speak("hello");
    Talker::WaitUntilDone();
    EXPECT_EQ(Talker::LastSpoken(), "hello");
    // A word this short may be over before the wait begins; then both notices are the engine's
    // own, and its last one comes on its thread just after the speaking flag fell.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (notices < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(notices, 2);
    Talker::SetNotice({});
}

} // namespace
} // namespace quarn
