/*
 * Reads and sets the sound levels of two mixer lines through a table of control records held in
 * one shared state. Open() gets a device, from the given opener or from ALSA, and looks up a
 * control for each table row; from then on an index leads to a record, and the id in that record
 * leads to the device. The percentage readings open the mixer on demand, whereas setting the
 * volume or the mute works only on records already filled. Muting tries the mute switch of a line
 * first and falls back to saving its volume and setting it to 0.
 */
#include "media/playback/volume_mixer.h"

#include "media/playback/playback_runtime.h"
#include "platform/owner_thread.h"

#include <algorithm>
#include <alsa/asoundlib.h>
#include <array>
#include <cmath>
#include <vector>

namespace quarn {

namespace {

// A default-made value is the state before the first reading: no device and all ids -1. Reset()
// relies on this by assigning a fresh one.
struct MixerFields {
    std::unique_ptr<MixerDevice> device;
    bool opened = false;
    bool muted = false;
    // Set when Open() gets no device. openForReading() then stops trying, so a failed attach is
    // not repeated at each reading; a successful Open() or Reset() clears it.
    bool unusable = false;
    std::array<MixerControlRecord, VolumeMixer::kRecords> records {};
    // Whether a line's volume was set to 0 to mute it (so a second mute keeps the saved level).
    std::array<bool, 2> mutedByVolume {};
    VolumeMixer::Opener opener = nullptr;
};

// The mixer's state and the one thread that uses it: the thread that first reaches the mixer
// (the user-interface thread, whose media panel reads it).
struct MixerState {
    OwnerThread owner;
    MixerFields fields GUARDED_BY(owner);
};

// The state, on the mixer's thread only.
MixerFields& state()
{
    // Never destroyed: the device (possibly a sound server's socket) is let go by Reset() at
    // the program's end, never as the process's static objects end.
    static MixerState* s = new MixerState;
    s->owner.AssertOn();
    return s->fields;
}

// Stands in for an index out of range: its id is -1, so the callers' test for a missing control
// covers a bad index too.
const MixerControlRecord kMissing {};

struct LineRow {
    std::uint32_t line;
    std::uint32_t control;
};

// The rows must stay in the order of the record constants (kWavePeak is row 0, kSynthVolume row
// 5), because Open() stores the control found for row i in record i.
constexpr std::array<LineRow, VolumeMixer::kRecords> kTable { {
    { MixerDevice::kLineWaveOut, MixerDevice::kControlPeakMeter },
    { MixerDevice::kLineWaveOut, MixerDevice::kControlMute },
    { MixerDevice::kLineWaveOut, MixerDevice::kControlVolume },
    { MixerDevice::kLineSynthesizer, MixerDevice::kControlPeakMeter },
    { MixerDevice::kLineSynthesizer, MixerDevice::kControlMute },
    { MixerDevice::kLineSynthesizer, MixerDevice::kControlVolume },
} };

bool validIndex(int index)
{
    return index >= 0 && index < VolumeMixer::kRecords;
}

// The ALSA simple mixer: the wave line is the "PCM" element (else "Master"), the synthesizer
// "Synth" (else "MIDI"). Control ids index a table of (element, switch or volume).
class AlsaMixer : public MixerDevice {
public:
    // Takes over the handle, which the destructor closes; the element pointers in controls_ belong
    // to that handle and end with it.
    explicit AlsaMixer(snd_mixer_t* handle)
        : handle_(handle)
    { }
    ~AlsaMixer() override { snd_mixer_close(handle_); }

    // Each control found is appended to controls_ and its position becomes the id, so an id means
    // something only to the device that gave it.
    bool findControl(std::uint32_t line, std::uint32_t control, MixerControlRecord& out) override
    {
        snd_mixer_elem_t* element = findLine(line);
        if (element == nullptr)
            return false;
        if (control == kControlMute && snd_mixer_selem_has_playback_switch(element)) {
            out = MixerControlRecord { add(element, false), 0, 1, 0 };
            return true;
        }
        if (control == kControlVolume && snd_mixer_selem_has_playback_volume(element)) {
            long minimum = 0, maximum = 0;
            if (snd_mixer_selem_get_playback_volume_range(element, &minimum, &maximum) < 0
                || maximum <= minimum)
                return false;
            // The range is shifted to start at 0: an element running from -100 to 300 is reported
            // as 0 to 400. getValue() takes the minimum off and setValue() adds it back. The cap
            // keeps the span within the 32-bit record.
            const long span = std::min<long>(maximum - minimum, 0x7FFFFFFF);
            out = MixerControlRecord { add(element, true), 0, static_cast<std::int32_t>(span), 0 };
            return true;
        }
        return false; // no peak meter in ALSA's simple mixer
    }

    bool getValue(std::int32_t id, std::int32_t& value) override
    {
        if (id < 0 || id >= static_cast<std::int32_t>(controls_.size()))
            return false;
        // ALSA answers from values it holds in memory; handling the pending events first brings in
        // changes made by other programs.
        snd_mixer_handle_events(handle_);
        const Control& c = controls_[static_cast<std::size_t>(id)];
        if (c.volume) {
            long v = 0, minimum = 0, maximum = 0;
            snd_mixer_selem_get_playback_volume_range(c.element, &minimum, &maximum);
            // The front left channel stands for the whole line when reading, while setValue()
            // writes every channel.
            if (snd_mixer_selem_get_playback_volume(c.element, SND_MIXER_SCHN_FRONT_LEFT, &v) < 0)
                return false;
            value = static_cast<std::int32_t>(v - minimum);
            return true;
        }
        int on = 1;
        if (snd_mixer_selem_get_playback_switch(c.element, SND_MIXER_SCHN_FRONT_LEFT, &on) < 0)
            return false;
        value = on ? 0 : 1; // the mute control reads 1 while muted
        return true;
    }

    bool setValue(std::int32_t id, std::int32_t value) override
    {
        if (id < 0 || id >= static_cast<std::int32_t>(controls_.size()))
            return false;
        const Control& c = controls_[static_cast<std::size_t>(id)];
        if (c.volume) {
            long minimum = 0, maximum = 0;
            snd_mixer_selem_get_playback_volume_range(c.element, &minimum, &maximum);
            return snd_mixer_selem_set_playback_volume_all(c.element, minimum + value) >= 0;
        }
        // Inverted as in getValue(): ALSA's switch is 1 while sound passes, so mute value 1 writes
        // switch 0.
        return snd_mixer_selem_set_playback_switch_all(c.element, value ? 0 : 1) >= 0;
    }

private:
    struct Control {
        snd_mixer_elem_t* element;
        bool volume;
    };

    // The first name that exists on the card wins, so "Master" is used only when there is no
    // "PCM". An unknown line has no names and gives null.
    snd_mixer_elem_t* findLine(std::uint32_t line)
    {
        const std::vector<const char*> names = line == kLineWaveOut
            ? std::vector<const char*> { "PCM", "Master" }
            : line == kLineSynthesizer ? std::vector<const char*> { "Synth", "MIDI" }
                                       : std::vector<const char*> {};
        for (const char* name : names) {
            snd_mixer_selem_id_t* sid = nullptr;
            if (snd_mixer_selem_id_malloc(&sid) < 0)
                return nullptr;
            snd_mixer_selem_id_set_index(sid, 0);
            snd_mixer_selem_id_set_name(sid, name);
            snd_mixer_elem_t* element = snd_mixer_find_selem(handle_, sid);
            // The id is only the search key; the element found belongs to the mixer handle, so the
            // key can be freed before the result is looked at.
            snd_mixer_selem_id_free(sid);
            if (element)
                return element;
        }
        return nullptr;
    }

    std::int32_t add(snd_mixer_elem_t* element, bool volume)
    {
        controls_.push_back(Control { element, volume });
        return static_cast<std::int32_t>(controls_.size() - 1);
    }

    snd_mixer_t* handle_;
    std::vector<Control> controls_;
};

} // namespace

std::unique_ptr<MixerDevice> OpenAlsaMixer()
{
    SilenceAlsaErrors();
    snd_mixer_t* handle = nullptr;
    if (snd_mixer_open(&handle, 0) < 0)
        return nullptr;
    // The order matters: elements exist only once a card is attached, the simple element class is
    // registered and the controls are loaded. A failure at any step closes the handle here, as no
    // AlsaMixer owns it yet.
    if (snd_mixer_attach(handle, "default") < 0 || snd_mixer_selem_register(handle, nullptr, nullptr) < 0
        || snd_mixer_load(handle) < 0) {
        snd_mixer_close(handle);
        return nullptr;
    }
    return std::make_unique<AlsaMixer>(handle);
}

bool VolumeMixer::Open()
{
    MixerFields& s = state();
    s.device = s.opener ? s.opener() : OpenAlsaMixer();
    if (!s.device) {
        s.unusable = true;
        return false;
    }
    for (int i = 0; i < kRecords; ++i)
        s.records[static_cast<std::size_t>(i)] = FindControl(
            kTable[static_cast<std::size_t>(i)].line, kTable[static_cast<std::size_t>(i)].control);
    // Read only after the loop, since GetValue() finds the control through the record just filled.
    // A missing volume saves 0.
    s.records[kWaveVolume].saved = static_cast<std::int32_t>(GetValue(kWaveVolume));
    s.records[kSynthVolume].saved = static_cast<std::int32_t>(GetValue(kSynthVolume));
    s.unusable = false;
    s.opened = true;
    return true;
}

MixerControlRecord VolumeMixer::FindControl(std::uint32_t line, std::uint32_t control)
{
    MixerFields& s = state();
    MixerControlRecord record;
    if (!s.device || !s.device->findControl(line, control, record))
        return MixerControlRecord {};
    record.saved = 0;
    return record;
}

// The reference points into the shared table, so a later Open() or Reset() changes what it shows.
const MixerControlRecord& VolumeMixer::Record(int index)
{
    return validIndex(index) ? state().records[static_cast<std::size_t>(index)] : kMissing;
}

bool VolumeMixer::SetBool(int index, bool value)
{
    return SetValue(index, value ? 1 : 0);
}

// False for a bad index, a missing control, no device or a refused write; SetMute() takes that
// answer as its cue to use the volume instead.
bool VolumeMixer::SetValue(int index, std::int32_t value)
{
    MixerFields& s = state();
    const MixerControlRecord& r = Record(index);
    if (r.id < 0 || !s.device)
        return false;
    return s.device->setValue(r.id, value);
}

std::uint32_t VolumeMixer::GetValue(int index)
{
    MixerFields& s = state();
    const MixerControlRecord& r = Record(index);
    std::int32_t value = 0;
    if (r.id < 0 || !s.device || !s.device->getValue(r.id, value))
        return 0;
    return static_cast<std::uint32_t>(value);
}

double VolumeMixer::GetFraction(int index)
{
    MixerFields& s = state();
    const MixerControlRecord& r = Record(index);
    std::int32_t value = 0;
    if (r.id < 0 || !s.device || r.maximum <= 0 || !s.device->getValue(r.id, value))
        return 0.0;
    // Widened to 64 bits before the sign is dropped, because the lowest 32-bit value has no
    // positive counterpart. The cap keeps the result within 0 to 1: with a maximum of 300, a value
    // of -75 gives 0.25 and 400 gives 1.0.
    const std::int64_t magnitude
        = std::min<std::int64_t>(std::llabs(static_cast<std::int64_t>(value)), r.maximum);
    return static_cast<double>(magnitude) / r.maximum;
}

namespace {

// Opens at most once per failure or success: either outcome sets a flag that skips the attempt
// next time.
bool openForReading()
{
    MixerFields& s = state();
    if (!s.opened && !s.unusable)
        VolumeMixer::Open();
    return s.opened && !s.unusable;
}

} // namespace

int VolumeMixer::GetLevelPercent()
{
    if (!openForReading())
        return kLevelUnavailable;
    // One meter is enough to go on; the missing one then reads as 0 and the larger value wins.
    if (Record(kWavePeak).id < 0 && Record(kSynthPeak).id < 0)
        return kLevelUnavailable;
    const int wave = static_cast<int>(100.0 * GetFraction(kWavePeak));
    const int synth = static_cast<int>(100.0 * GetFraction(kSynthPeak));
    return std::max(wave, synth);
}

int VolumeMixer::GetVolumePercent()
{
    if (!openForReading())
        return 0;
    const int wave = static_cast<int>(100.0 * GetFraction(kWaveVolume));
    const int synth = static_cast<int>(100.0 * GetFraction(kSynthVolume));
    // Whole-number division drops the half: 75 and 50 give 62.
    return (wave + synth) / 2;
}

void VolumeMixer::SetVolumePercent(int percent)
{
    MixerFields& s = state();
    percent = std::clamp(percent, 0, 100);
    for (const auto& [volume, mute] :
        { std::pair { kWaveVolume, kWaveMute }, std::pair { kSynthVolume, kSynthMute } }) {
        MixerControlRecord& r = s.records[static_cast<std::size_t>(volume)];
        if (r.id < 0)
            continue;
        // Multiplied in 64 bits, as the maximum can be near the 32-bit limit, and rounded down: a
        // maximum of 255 at 50 percent gives 127.
        const std::int32_t value
            = static_cast<std::int32_t>(static_cast<std::int64_t>(r.maximum) * percent / 100);
        // A muted line without a mute switch is silent only because its volume is 0, so writing
        // the volume would make it sound again. The new level is saved instead, for SetMute() to
        // restore. With a switch, the volume can change while the line stays silent.
        if (s.muted && Record(mute).id < 0)
            r.saved = value;
        else
            SetValue(volume, value);
    }
}

void VolumeMixer::SetMute(bool on)
{
    MixerFields& s = state();
    // Set whatever the lines answer, so IsMuted() tells what was last asked for, even when no line
    // could be muted.
    s.muted = on;
    const std::pair<int, int> lines[] = { { kWaveMute, kWaveVolume }, { kSynthMute, kSynthVolume } };
    for (std::size_t line = 0; line < 2; ++line) {
        const auto [mute, volume] = lines[line];
        if (SetBool(mute, on))
            continue;
        MixerControlRecord& r = s.records[static_cast<std::size_t>(volume)];
        if (r.id < 0)
            continue;
        if (on) {
            // A line muted already keeps the level saved when it was muted first.
            if (!s.mutedByVolume[line])
                r.saved = static_cast<std::int32_t>(GetValue(volume));
            SetValue(volume, 0);
            s.mutedByVolume[line] = true;
        } else if (s.mutedByVolume[line]) {
            // Restored only where this function had set the volume to 0, so unmuting a line that
            // was not muted this way leaves its level alone.
            SetValue(volume, r.saved);
            s.mutedByVolume[line] = false;
        }
    }
}

bool VolumeMixer::IsMuted()
{
    return state().muted;
}

bool VolumeMixer::IsOpen()
{
    return state().opened;
}

bool VolumeMixer::IsUnusable()
{
    return state().unusable;
}

// Takes effect at the next Open(); a device already open stays in use until then.
void VolumeMixer::SetOpener(Opener opener)
{
    state().opener = opener;
}

// Replacing the fields destroys the device, which closes an ALSA handle, and clears both the
// opened and the unusable flag, so the next reading opens the mixer anew. The opener is carried
// over.
void VolumeMixer::Reset()
{
    MixerFields& s = state();
    const Opener opener = s.opener;
    s = MixerFields {};
    s.opener = opener;
}

} // namespace quarn
