/*
 * Keeps the slide show's options in one process-wide record and carries display-mode records along
 * when a profile is read or written. The two directions are not mirror images: Load fetches
 * display-mode record 2 alone, while Save runs the saver for all of them, so records 0 and 1
 * should be loaded before Save is called, or their current contents go to the profile.
 */
#include "media/settings/slideshow_settings.h"

#include "media/settings/display_settings.h"
#include "platform/registry.h"
#include "platform/settings_record.h"

namespace quarn {

namespace {

constexpr const char* kSection = "Settings";

SlideshowSettings& record()
{
    static SettingsRecord<SlideshowSettings> r;
    return r.get();
}

} // namespace

SlideshowSettings SlideshowSettings::Get()
{
    return record();
}

void SlideshowSettings::Set(const SlideshowSettings& settings)
{
    record() = settings;
}

void SlideshowSettings::Reset()
{
    // Leaves display-mode record 2 as it is; resetMediaSettings restores that one separately.
    record() = SlideshowSettings();
}

void SlideshowSettings::Load(const Profile& profile)
{
    DisplaySettings::Load(profile, 2);
    // A fresh object supplies the fallbacks, so the defaults live only in the struct's
    // initialisers, and a key missing from the profile gives the default, not the record's present
    // value.
    const SlideshowSettings d;
    auto flag = [&](const char* key, bool fallback) {
        return profile.GetProfileInt(kSection, key, fallback ? 1 : 0) != 0;
    };
    SlideshowSettings& r = record();
    r.maxVideo = profile.GetProfileInt(kSection, "SSmaxVideo", d.maxVideo);
    r.showImages = flag("SSshowImages", d.showImages);
    r.showMovies = flag("SSshowMovies", d.showMovies);
    r.showAudio = flag("SSshowAudio", d.showAudio);
    r.audioSync = flag("SSaudioSync", d.audioSync);
    r.autoAdvance = flag("SSautoAdvance", d.autoAdvance);
    r.delay = profile.GetProfileInt(kSection, "SSdelay", d.delay);
    r.prompt = flag("SSprompt", d.prompt);
}

void SlideshowSettings::Save(Profile& profile)
{
    DisplaySettings::Save(profile);
    const SlideshowSettings& r = record();
    profile.WriteProfileInt(kSection, "SSprompt", r.prompt ? 1 : 0);
    profile.WriteProfileInt(kSection, "SSmaxVideo", r.maxVideo);
    profile.WriteProfileInt(kSection, "SSshowImages", r.showImages ? 1 : 0);
    profile.WriteProfileInt(kSection, "SSshowMovies", r.showMovies ? 1 : 0);
    profile.WriteProfileInt(kSection, "SSshowAudio", r.showAudio ? 1 : 0);
    profile.WriteProfileInt(kSection, "SSaudioSync", r.audioSync ? 1 : 0);
    profile.WriteProfileInt(kSection, "SSautoAdvance", r.autoAdvance ? 1 : 0);
    profile.WriteProfileInt(kSection, "SSdelay", r.delay);
}

} // namespace quarn
