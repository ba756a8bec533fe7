// The mixer behind the media panel: percentages of two lines' volumes, peak levels, muting
// by switch or by volume (saved and restored, also when muted twice), values outside 0-100
// brought into range, settings before the first reading ignored, and no mixer at all. The
// table logic runs on a mixer made by the test (a real card's controls cannot be chosen); the
// real ALSA mixer of this machine is opened too, quietly.
#include "media/playback/volume_mixer.h"
#include "testing/needs_assertions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>

namespace quarn {
namespace {

struct FakeControl {
    std::int32_t value = 0;
    std::int32_t maximum = 0;
};

// The controls the next fake mixer has, by (line, control type).
std::map<std::pair<std::uint32_t, std::uint32_t>, FakeControl> gControls;
std::map<std::int32_t, std::pair<std::uint32_t, std::uint32_t>> gIds;

class FakeMixer : public MixerDevice {
public:
    bool findControl(std::uint32_t line, std::uint32_t control, MixerControlRecord& out) override
    {
        auto it = gControls.find({ line, control });
        if (it == gControls.end())
            return false;
        const std::int32_t id = static_cast<std::int32_t>(gIds.size());
        gIds[id] = it->first;
        out = MixerControlRecord { id, 0, it->second.maximum, 0 };
        return true;
    }
    bool getValue(std::int32_t id, std::int32_t& value) override
    {
        value = gControls[gIds.at(id)].value;
        return true;
    }
    bool setValue(std::int32_t id, std::int32_t value) override
    {
        gControls[gIds.at(id)].value = value;
        return true;
    }
};

std::unique_ptr<MixerDevice> openFake()
{
    return std::make_unique<FakeMixer>();
}

std::unique_ptr<MixerDevice> openNothing()
{
    return nullptr;
}

FakeControl& control(std::uint32_t line, std::uint32_t type)
{
    return gControls[{ line, type }];
}

constexpr auto kWave = MixerDevice::kLineWaveOut;
constexpr auto kSynth = MixerDevice::kLineSynthesizer;

class Mixer : public testing::Test {
protected:
    void SetUp() override
    {
        gControls.clear();
        gIds.clear();
        VolumeMixer::SetOpener(&openFake);
        VolumeMixer::Reset();
    }
    void TearDown() override
    {
        VolumeMixer::SetOpener(nullptr);
        VolumeMixer::Reset();
    }
};

TEST_F(Mixer, VolumesAndLevelsInPercent)
{
    control(kWave, MixerDevice::kControlVolume) = { 32767, 65535 };
    control(kWave, MixerDevice::kControlMute) = { 0, 1 };
    control(kWave, MixerDevice::kControlPeakMeter) = { -20000, 32767 };
    control(kSynth, MixerDevice::kControlVolume) = { 127, 127 };

    // Settings before the first reading find no records.
    VolumeMixer::SetVolumePercent(10);
    EXPECT_EQ(control(kWave, MixerDevice::kControlVolume).value, 32767);

    EXPECT_EQ(VolumeMixer::GetVolumePercent(), (49 + 100) / 2);
    EXPECT_EQ(VolumeMixer::GetLevelPercent(), 61); // |-20000| / 32767, truncated
    VolumeMixer::SetVolumePercent(50);
    EXPECT_EQ(control(kWave, MixerDevice::kControlVolume).value, 32767);
    EXPECT_EQ(control(kSynth, MixerDevice::kControlVolume).value, 63);
    struct Case {
        int percent;
        std::int32_t wave;
    };
    for (const Case c : { Case { 150, 65535 }, Case { -5, 0 }, Case { 100, 65535 }, Case { 0, 0 } }) {
        SCOPED_TRACE(c.percent);
        VolumeMixer::SetVolumePercent(c.percent);
        EXPECT_EQ(control(kWave, MixerDevice::kControlVolume).value, c.wave);
    }
}

TEST_F(Mixer, MutingByVolumeKeepsTheUsersLevelThroughRepeatedMutes)
{
    control(kWave, MixerDevice::kControlVolume) = { 40000, 65535 };
    control(kWave, MixerDevice::kControlMute) = { 0, 1 };
    control(kSynth, MixerDevice::kControlVolume) = { 100, 127 }; // no mute switch
    VolumeMixer::GetVolumePercent();

    VolumeMixer::SetMute(true);
    EXPECT_TRUE(VolumeMixer::IsMuted());
    EXPECT_EQ(control(kWave, MixerDevice::kControlMute).value, 1);
    EXPECT_EQ(control(kWave, MixerDevice::kControlVolume).value, 40000); // muted by its switch
    EXPECT_EQ(control(kSynth, MixerDevice::kControlVolume).value, 0);
    VolumeMixer::SetMute(true); // a second mute must not save the 0
    VolumeMixer::SetMute(false);
    EXPECT_EQ(control(kWave, MixerDevice::kControlMute).value, 0);
    EXPECT_EQ(control(kSynth, MixerDevice::kControlVolume).value, 100);

    // A volume chosen while muted waits for the unmute on a line without a switch.
    VolumeMixer::SetMute(true);
    VolumeMixer::SetVolumePercent(40);
    EXPECT_EQ(control(kSynth, MixerDevice::kControlVolume).value, 0);
    EXPECT_EQ(control(kWave, MixerDevice::kControlVolume).value, 26214);
    VolumeMixer::SetMute(false);
    EXPECT_EQ(control(kSynth, MixerDevice::kControlVolume).value, 50);
}

TEST_F(Mixer, WithoutPeakMetersTheLevelIsUnavailable)
{
    control(kWave, MixerDevice::kControlVolume) = { 65535, 65535 };
    EXPECT_EQ(VolumeMixer::GetLevelPercent(), VolumeMixer::kLevelUnavailable);
    EXPECT_EQ(VolumeMixer::GetVolumePercent(), 50); // the missing synthesizer counts as 0
    EXPECT_EQ(VolumeMixer::Record(VolumeMixer::kSynthVolume).id, -1);
}

TEST_F(Mixer, NoMixerMeansZeroReadingsAndSilentSettings)
{
    VolumeMixer::SetOpener(&openNothing);
    VolumeMixer::Reset();
    EXPECT_EQ(VolumeMixer::GetVolumePercent(), 0);
    EXPECT_EQ(VolumeMixer::GetLevelPercent(), VolumeMixer::kLevelUnavailable);
    EXPECT_TRUE(VolumeMixer::IsUnusable());
    VolumeMixer::SetVolumePercent(70);
    VolumeMixer::SetMute(true);
    EXPECT_EQ(VolumeMixer::GetVolumePercent(), 0);
    EXPECT_FALSE(VolumeMixer::IsOpen());
}

TEST_F(Mixer, TheMachinesOwnMixerOpensQuietly)
{
    VolumeMixer::SetOpener(nullptr);
    VolumeMixer::Reset();
    // Standard error goes to a file while ALSA is asked.
    std::fflush(stderr);
    const int saved = dup(2);
    // In the test program's own temporary folder, which goes with it however it ends.
    std::string name = (std::filesystem::temp_directory_path() / "quarn-alsa-XXXXXX").string();
    const int file = mkstemp(name.data());
    ASSERT_GE(file, 0);
    dup2(file, 2);
    const int volume = VolumeMixer::GetVolumePercent();
    const int level = VolumeMixer::GetLevelPercent();
    VolumeMixer::SetVolumePercent(volume);
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    const off_t written = lseek(file, 0, SEEK_END);
    close(file);
    unlink(name.c_str());
    EXPECT_EQ(written, 0);
    EXPECT_GE(volume, 0);
    EXPECT_LE(volume, 100);
    EXPECT_EQ(level, VolumeMixer::kLevelUnavailable); // ALSA's simple mixer has no peak meter
    EXPECT_NE(VolumeMixer::IsOpen(), VolumeMixer::IsUnusable());
}

// The mixer belongs to the thread that first reached it: every reading and setting from another
// thread stops the program where assertions are on, before it races the panel's.
TEST_F(Mixer, CallsFromAnotherThreadStopTheProgramWhereAssertionsAreOn)
{
    QUARN_NEEDS_ASSERTIONS();
    control(kWave, MixerDevice::kControlVolume) = { 32767, 65535 };
    control(kWave, MixerDevice::kControlMute) = { 0, 1 };
    const struct {
        const char* call;
        std::function<void()> make;
    } calls[] = {
        { "GetLevelPercent", [] { (void)VolumeMixer::GetLevelPercent(); } },
        { "GetVolumePercent", [] { (void)VolumeMixer::GetVolumePercent(); } },
        { "SetVolumePercent", [] { VolumeMixer::SetVolumePercent(20); } },
        { "SetMute", [] { VolumeMixer::SetMute(true); } },
        { "IsMuted", [] { (void)VolumeMixer::IsMuted(); } },
        { "IsOpen", [] { (void)VolumeMixer::IsOpen(); } },
        { "IsUnusable", [] { (void)VolumeMixer::IsUnusable(); } },
        { "Open", [] { (void)VolumeMixer::Open(); } },
        { "FindControl", [] { (void)VolumeMixer::FindControl(kWave, MixerDevice::kControlVolume); } },
        { "SetBool", [] { (void)VolumeMixer::SetBool(VolumeMixer::kWaveMute, true); } },
        { "SetValue", [] { (void)VolumeMixer::SetValue(VolumeMixer::kWaveVolume, 1); } },
        { "GetValue", [] { (void)VolumeMixer::GetValue(VolumeMixer::kWaveVolume); } },
        { "GetFraction", [] { (void)VolumeMixer::GetFraction(VolumeMixer::kWaveVolume); } },
        { "Record", [] { (void)VolumeMixer::Record(VolumeMixer::kWaveVolume); } },
        { "SetOpener", [] { VolumeMixer::SetOpener(&openNothing); } },
        { "Reset", [] { VolumeMixer::Reset(); } },
    };
    EXPECT_EQ(VolumeMixer::GetVolumePercent(), 49 / 2); // opened here
    test::expectEachStopsTheProgramOffItsThread(calls);
    // On its own thread the mixer still answers as it did.
    EXPECT_EQ(VolumeMixer::GetVolumePercent(), 49 / 2);
    VolumeMixer::SetMute(true);
    EXPECT_TRUE(VolumeMixer::IsMuted());
    EXPECT_EQ(control(kWave, MixerDevice::kControlMute).value, 1);
}

} // namespace
} // namespace quarn
