/*
 * Holds the three play actions in one process-wide record and copies them to and from a profile as
 * plain integers, without a range check.
 */
#include "media/settings/play_action_settings.h"

#include "platform/registry.h"
#include "platform/settings_record.h"

namespace quarn {

namespace {

constexpr const char* kSection = "Settings";

PlayActionSettings& record()
{
    // Built on the first call, so code that runs during static initialisation cannot reach it too
    // early.
    static SettingsRecord<PlayActionSettings> r;
    return r.get();
}

} // namespace

PlayActionSettings PlayActionSettings::Get()
{
    return record();
}

void PlayActionSettings::Set(const PlayActionSettings& settings)
{
    record() = settings;
}

void PlayActionSettings::Clear()
{
    record() = PlayActionSettings();
}

void PlayActionSettings::Load(const Profile& profile)
{
    PlayActionSettings& r = record();
    // The literal 0 fallbacks repeat the struct's initialisers; a new default has to be set in
    // both places, or Clear and Load would disagree.
    r.videoAction = profile.GetProfileInt(kSection, "PlayVideoAction", 0);
    r.animAction = profile.GetProfileInt(kSection, "PlayAnimAction", 0);
    r.audioAction = profile.GetProfileInt(kSection, "PlayAudioAction", 0);
}

void PlayActionSettings::Save(Profile& profile)
{
    const PlayActionSettings& r = record();
    profile.WriteProfileInt(kSection, "PlayVideoAction", r.videoAction);
    profile.WriteProfileInt(kSection, "PlayAnimAction", r.animAction);
    profile.WriteProfileInt(kSection, "PlayAudioAction", r.audioAction);
}

} // namespace quarn
