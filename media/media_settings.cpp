#include "media/media_settings.h"

#include "media/bookmark_settings.h"
#include "media/colour_settings.h"
#include "media/display_mode.h"
#include "media/display_settings.h"
#include "media/magnifier_settings.h"
#include "media/play_action_settings.h"
#include "media/screen_settings.h"
#include "media/slideshow_settings.h"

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
    ScreenSettings::Set(ScreenSettings::kFullScreen, ScreenRect());
    ScreenSettings::Set(ScreenSettings::kDesktop, ScreenRect());
    MagnifierSettings::Reset();
    BookmarkSettings::Get() = BookmarkSettings();
}

} // namespace quarn
