// VolumeMixer: the media panel's level meter, volume slider and mute button, served by the
// platform's mixer (the ALSA simple mixer of the default card). Two source lines are asked
// for: the wave output and the MIDI synthesizer, each with a peak meter, a mute switch and a
// volume. Both volumes are set together in percent; muting mutes both lines (through the
// volume, saved and restored, where a line has no mute switch).
//
// The mixer is opened by the first reading (level or volume); when attaching fails it is
// unusable for the rest of the run ("no mixer"): readings give 0 and settings do nothing.
// ALSA offers no peak meter: the level then reads kLevelUnavailable, which the panel shows
// as unavailable rather than as silence. Percentages outside 0 to 100 are brought into it;
// muting an already muted line keeps the level saved the first time.
//
// The device sits behind MixerDevice so that the table logic can also run on a mixer made
// by a test (a real card's controls cannot be chosen); the default device is ALSA's.
// Threads: user-interface thread only; no locks (checked: OwnerThread): the thread that first
// reaches the mixer owns it, and every function of VolumeMixer asserts so.
#pragma once

#include <cstdint>
#include <memory>

namespace quarn {

// One control found on a line: its id (-1 when the line or control is missing), bounds
// and the volume saved while muted without a mute switch.
struct MixerControlRecord {
    std::int32_t id = -1;
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    std::int32_t saved = 0;
    bool operator==(const MixerControlRecord&) const = default;
};

class MixerDevice {
public:
    // Line (component) and control types asked for.
    static constexpr std::uint32_t kLineWaveOut = 0x1008;
    static constexpr std::uint32_t kLineSynthesizer = 0x1004;
    static constexpr std::uint32_t kControlPeakMeter = 0x10020001;
    static constexpr std::uint32_t kControlMute = 0x20010002;
    static constexpr std::uint32_t kControlVolume = 0x50030001;

    virtual ~MixerDevice() = default;
    // The control of a type on a line: id and bounds; false when the line or control is
    // missing.
    virtual bool findControl(std::uint32_t line, std::uint32_t control, MixerControlRecord& out) = 0;
    virtual bool getValue(std::int32_t id, std::int32_t& value) = 0;
    virtual bool setValue(std::int32_t id, std::int32_t value) = 0;
};

struct VolumeMixer {
    using Opener = std::unique_ptr<MixerDevice> (*)();

    static constexpr int kLevelUnavailable = -1;
    // Records of the control table.
    static constexpr int kWavePeak = 0;
    static constexpr int kWaveMute = 1;
    static constexpr int kWaveVolume = 2;
    static constexpr int kSynthPeak = 3;
    static constexpr int kSynthMute = 4;
    static constexpr int kSynthVolume = 5;
    static constexpr int kRecords = 6;

    // The larger of the two peak meters in percent; kLevelUnavailable without a meter.
    static int GetLevelPercent();
    // The mean of the two volumes in percent; 0 when the mixer is unusable.
    static int GetVolumePercent();
    // Sets both volumes (percent clamped to 0..100); only on records already filled.
    static void SetVolumePercent(int percent);
    static void SetMute(bool on);
    static bool IsMuted();
    // Whether a mixer was attached (false before the first reading and when there is none).
    static bool IsOpen();
    static bool IsUnusable();

    // Inner operations.
    static bool Open();
    static MixerControlRecord FindControl(std::uint32_t line, std::uint32_t control);
    static bool SetBool(int index, bool value);
    static bool SetValue(int index, std::int32_t value);
    static std::uint32_t GetValue(int index);
    static double GetFraction(int index);
    static const MixerControlRecord& Record(int index);

    // The device behind the mixer (none: ALSA's); Reset forgets the open mixer and its state.
    static void SetOpener(Opener opener);
    static void Reset();
};

// The ALSA simple mixer of the default card; none when it cannot be attached.
std::unique_ptr<MixerDevice> OpenAlsaMixer();

} // namespace quarn
