// The picture and media settings records as a whole, for the application's start-up and exit.
//
// loadMediaSettings is run once by the application's settings loader: ColourSettings,
// display-mode records 0 and 1, SlideshowSettings (with record 2), PlayActionSettings,
// ScreenSettings, MagnifierSettings and BookmarkSettings, in that order. The shell installs the
// desktop-size function first (setDesktopSizeFunction) so that missing screen rectangles take the
// real desktop.
//
// saveMediaSettings writes every record back (each with its own saver) at exit, so that what the
// user changed while the program ran is there at the next start. It does not flush the store.
//
// resetMediaSettings puts every record back to what a process starts with, before anything is
// loaded (for a program started again in the same process, as tests do).
//
// Threads: the records' own thread, the user-interface thread (each record checks it; the colour
// record takes a lock instead and may be used anywhere).
#pragma once

namespace quarn {

class Profile;

void loadMediaSettings(const Profile& profile);
void saveMediaSettings(Profile& profile);
void resetMediaSettings();

} // namespace quarn
