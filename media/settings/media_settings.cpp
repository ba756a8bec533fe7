/*
 * Fans load, save and reset out to the separate settings records and holds no state of its own.
 * The display-mode records are the uneven part: loading reads 0 and 1 here and leaves 2 to the
 * slide show's loader, while saving leaves all three to the slide show's saver.
 */
#include "media/settings/media_settings.h"

#include "media/settings/bookmark_settings.h"
#include "media/settings/colour_settings.h"
#include "media/settings/display_mode.h"
#include "media/settings/display_settings.h"
#include "media/settings/magnifier_settings.h"
#include "media/settings/play_action_settings.h"
#include "media/settings/screen_settings.h"
#include "media/settings/slideshow_settings.h"

namespace quarn {

void loadMediaSettings(const Profile& profile)
{
    ColourSettings::Load(profile);
    DisplaySettings::Load(profile, 0);
    DisplaySettings::Load(profile, 1);
    SlideshowSettings::Load(profile);
    PlayActionSettings::Load(profile);
    ScreenSettings::Load(profile);
    MagnifierSettings::Load(profile);
    BookmarkSettings::Load(profile);
}

void saveMediaSettings(Profile& profile)
{
    ColourSettings::SaveColours(profile);
    ColourSettings::SaveGamma(profile);
    // The slide show's saver writes the three display-mode records first.
    SlideshowSettings::Save(profile);
    PlayActionSettings::Save(profile);
    ScreenSettings::Save(profile);
    MagnifierSettings::Save(profile);
    BookmarkSettings::Save(profile);
}

void resetMediaSettings()
{
    ColourSettings::Reset();
    DisplayMode::RestoreDefaults();
    SlideshowSettings::Reset();
    PlayActionSettings::Clear();
    // A default ScreenRect has width 0, which ScreenRect::scaled answers with the whole desktop,
    // until Load or Set replaces it.
    ScreenSettings::Set(ScreenSettings::kFullScreen, ScreenRect());
    ScreenSettings::Set(ScreenSettings::kDesktop, ScreenRect());
    MagnifierSettings::Reset();
    BookmarkSettings::Get() = BookmarkSettings();
}

} // namespace quarn
