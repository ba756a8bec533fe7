// The status bar's media panel: the mode follows what exists, a slide show alone shows its
// state (a stopped one says so), speech counts as a sound that Stop ends, disabled buttons do
// nothing while mute always toggles, and a mixer without a peak meter leaves the meter to the
// program's own playback.
#include "shell_test_support.h"

#include "media/playback/volume_mixer.h"
#include "media/show/file_talker.h"
#include "shell/frame/media_panel.h"

#include <QProgressBar>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <map>

namespace quarn {
namespace {

using namespace quarn::testing;

// The initialiser runs during static initialisation, so the Qt environment is registered before
// any test starts. GoogleTest takes ownership of the object and deletes it, so nothing here may
// delete it.
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// A mixer with a volume and a mute switch on both lines and no peak meter.
class PanelMixer : public MixerDevice {
public:
    // Refusing the peak meter is what makes the panel find no meter in the mixer; the other
    // controls are found on either line.
    bool findControl(std::uint32_t line, std::uint32_t control, MixerControlRecord& out) override
    {
        if (control == kControlPeakMeter)
            return false;
        out.id
            = static_cast<std::int32_t>((line == kLineWaveOut ? 0 : 2) + (control == kControlVolume ? 1 : 2));
        out.maximum = 100;
        return true;
    }
    bool getValue(std::int32_t id, std::int32_t& value) override
    {
        // An id without an entry is created with 0 by operator[], so a read succeeds for whatever
        // id is asked.
        value = values[id];
        return true;
    }
    bool setValue(std::int32_t id, std::int32_t value) override
    {
        values[id] = value;
        return true;
    }
    // Static because open() builds a new device each time: the levels have to outlast each device,
    // and SetUp has to fill them before one exists.
    static inline std::map<std::int32_t, std::int32_t> values;
    static std::unique_ptr<MixerDevice> open() { return std::make_unique<PanelMixer>(); }
};

class MediaPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApplication();
        // Both volumes start at 50 of a maximum of 100 and both mute switches at 0. Refilling the
        // map here keeps one test's changes from reaching the next.
        PanelMixer::values = { { 1, 50 }, { 2, 0 }, { 3, 50 }, { 4, 0 } };
        VolumeMixer::SetOpener(&PanelMixer::open);
        VolumeMixer::Reset();
    }
    void TearDown() override
    {
        // The opener was set through a static call and would outlast the fixture, so it is taken
        // back here.
        VolumeMixer::SetOpener(nullptr);
        VolumeMixer::Reset();
    }
};

TEST_F(MediaPanelTest, ASlideShowAloneShowsItsStateAndNothingActiveLeavesOnlyPlay)
{
    // The lambdas below hold these locals by reference. They are declared before the panel so that
    // they outlive it, and changing slideState later changes what the panel reads.
    int slideState = 0;
    std::vector<int> slideButtons;
    int listedPlays = 0;
    MediaPanel::Actions actions;
    actions.slideShowState = [&] { return slideState; };
    actions.slideShowButton = [&](int pane) { slideButtons.push_back(pane); };
    actions.playListedSounds = [&] {
        ++listedPlays;
        return false;
    };
    MediaPanel panel(std::move(actions), nullptr);
    panel.Update();
    EXPECT_EQ(panel.mode(), MediaPanel::kModeAudio);
    EXPECT_EQ(panel.titleText(), QStringLiteral("<No Audio File Playing>"));
    EXPECT_TRUE(panel.button(MediaPanel::kPlayPane)->isEnabled());
    for (int pane :
        { MediaPanel::kPausePane, MediaPanel::kStopPane, MediaPanel::kPrevPane, MediaPanel::kNextPane })
        EXPECT_FALSE(panel.button(pane)->isEnabled()) << pane;
    // Play with no sounds asks for the listed sounds; a disabled stop does nothing.
    panel.Press(MediaPanel::kPlayPane);
    EXPECT_EQ(listedPlays, 1);
    // The result is checked further down: slideButtons must end up holding the pause press alone,
    // so a stop passed on from here would fail that comparison.
    panel.Press(MediaPanel::kStopPane);

    slideState = 1;
    panel.Update();
    EXPECT_EQ(panel.mode(), MediaPanel::kModeSlideShow);
    EXPECT_EQ(panel.titleText(), QStringLiteral("Slide Show Playing"));
    EXPECT_FALSE(panel.button(MediaPanel::kPlayPane)->isEnabled());
    EXPECT_TRUE(panel.button(MediaPanel::kPausePane)->isEnabled());
    panel.Press(MediaPanel::kPausePane);
    // The callbacks only record the press, so the test itself moves the state from 1 to 2 to stand
    // for a show that has paused.
    slideState = 2;
    panel.Update();
    EXPECT_EQ(panel.titleText(), QStringLiteral("Slide Show Paused"));
    EXPECT_EQ(slideButtons, std::vector<int> { MediaPanel::kPausePane });

    // With nothing playing, the symbol steps through the modes (what exists decides otherwise).
    slideState = 0;
    // The panel is still in slide show mode from the last Update, so the first press goes on to
    // audio and the second to video. Calling Update in between would choose the mode from what
    // exists instead.
    panel.Press(MediaPanel::kSymbolPane);
    EXPECT_EQ(panel.mode(), MediaPanel::kModeAudio);
    panel.Press(MediaPanel::kSymbolPane);
    EXPECT_EQ(panel.mode(), MediaPanel::kModeVideo);
    EXPECT_EQ(panel.titleText(), QStringLiteral("<No Video File Playing>"));
}

TEST_F(MediaPanelTest, AStoppedSlideShowSaysSoAndOnlyPlayGoesOn)
{
    int slideState = 1;
    bool exists = true;
    MediaPanel::Actions actions;
    actions.slideShowState = [&] { return slideState; };
    actions.slideShowExists = [&] { return exists; };
    MediaPanel panel(std::move(actions), nullptr);
    panel.Update();
    EXPECT_EQ(panel.titleText(), QStringLiteral("Slide Show Playing"));
    struct Case {
        int state;
        bool exists;
        const char* title;
    };
    // State 0 needs slideShowExists to choose its title: stopped when a show is there, none
    // playing when it is not. State 7 is neither 0, 1 nor 2, and covers the fallback title. In all
    // three cases play alone is enabled among the transport buttons.
    for (const Case& c : { Case { 0, true, "Slide Show Stopped" }, Case { 7, true, "Slide Show Active" },
             Case { 0, false, "<No Slide Show Playing>" } }) {
        slideState = c.state;
        exists = c.exists;
        // The mode is set by hand so that the slide show title is the one tested, even in the last
        // case, where no show exists.
        panel.SetMode(MediaPanel::kModeSlideShow);
        panel.Update();
        EXPECT_EQ(panel.titleText(), QString::fromLatin1(c.title)) << c.state;
        EXPECT_TRUE(panel.button(MediaPanel::kPlayPane)->isEnabled()) << c.state;
        for (int pane :
            { MediaPanel::kPausePane, MediaPanel::kStopPane, MediaPanel::kPrevPane, MediaPanel::kNextPane })
            EXPECT_FALSE(panel.button(pane)->isEnabled()) << c.state << " " << pane;
    }
}

// A talker that speaks until it is stopped.
class SpeakingTalker : public FileTalker {
public:
    // Clears the flag that IsSpeaking reports, so the panel sees the speech end as soon as it has
    // stopped it.
    void Stop() override { speaking = false; }
    bool IsSpeaking() const override { return speaking; }
    bool speaking = true;
};

TEST_F(MediaPanelTest, SpeechIsASoundPlayingThatStopEnds)
{
    SpeakingTalker talker;
    FileTalker::Install(&talker);
    // Empty actions offer neither a slide show nor listed sounds, which leaves speech as the
    // reason for stop to be enabled.
    MediaPanel panel({}, nullptr);
    panel.Update();
    EXPECT_EQ(panel.mode(), MediaPanel::kModeAudio);
    // Asserted first because pressing a disabled button does nothing, and the press below would
    // then prove nothing.
    ASSERT_TRUE(panel.button(MediaPanel::kStopPane)->isEnabled());
    panel.Press(MediaPanel::kStopPane);
    EXPECT_FALSE(talker.speaking);
    // No Update comes between the press and this check, so Press itself has to refresh the
    // buttons.
    EXPECT_FALSE(panel.button(MediaPanel::kStopPane)->isEnabled());
    FileTalker::Install(nullptr);
}

TEST_F(MediaPanelTest, MuteAlwaysTogglesKeepingTheLevelAndWithoutAMixerMeterNothingPlayingShowsNoLevel)
{
    MediaPanel panel({}, nullptr);
    panel.show();
    // Both lines hold 50, so the slider reads 50 whichever of them the mixer uses.
    EXPECT_EQ(panel.volumeSlider()->value(), 50);
    EXPECT_TRUE(panel.levelBar()->isVisible());
    EXPECT_EQ(panel.levelBar()->value(), 0);
    // The second round starts from a switch already used once, which shows that mute still works
    // after a full on and off.
    for (int i = 0; i < 2; ++i) {
        panel.Press(MediaPanel::kMutePane);
        EXPECT_TRUE(VolumeMixer::IsMuted());
        EXPECT_TRUE(panel.button(MediaPanel::kMutePane)->isChecked());
        panel.Press(MediaPanel::kMutePane);
        EXPECT_FALSE(VolumeMixer::IsMuted());
    }
    EXPECT_EQ(VolumeMixer::GetVolumePercent(), 50);
    // QSlider limits the value to its maximum, so 120 arrives as 100, and the mixer then has to
    // follow the slider to 100 percent.
    panel.volumeSlider()->setValue(120); // the slider keeps to 0..100
    EXPECT_EQ(VolumeMixer::GetVolumePercent(), 100);
}

} // namespace
} // namespace quarn
