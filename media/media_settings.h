// The start-up loader of the picture and media settings, run once by the application's
// settings loader on the user-interface thread: ColourSettings, display-mode records 0 and 1,
// SlideshowSettings (with record 2), PlayActionSettings, ScreenSettings, MagnifierSettings and
// BookmarkSettings, in that order. The shell installs the desktop-size function first
// (setDesktopSizeFunction) so that missing screen rectangles take the real desktop.
#pragma once

namespace quarn {

class Profile;

void loadMediaSettings(const Profile& profile);

} // namespace quarn
