// The file named on the command line that is not a volume: shown at start-up on the desktop
// display target as the file view opens files (a picture in a picture viewer, a sound in a
// sound player, a movie in its play window, a collection's members), before the user is asked
// whether to start the main window. A file of another kind is handed to the desktop ("open"),
// never one that is a program. A file that cannot be shown is told in words and nothing opens.
//
// When the user does not start the main window, the program lives on while what it shows is
// open: DesktopViewersOpen says whether a picture viewer, a movie window, a playback control, a
// sound or the message of one that failed is left; a sound plays once (PlayShownSoundsOnce).
//
// Threads: ShowFileOnDesktop, DesktopViewersOpen and PlayShownSoundsOnce are the user-interface
// thread's only (checked on entry: AssertOnUiThread); ShownFileProblem only reads the disk and
// may be asked on any thread.
#pragma once

#include <string>

namespace quarn {

// Why the file cannot be shown, in words for the user ("The file ... does not exist." and the
// like); empty when it can.
std::string ShownFileProblem(const std::string& path);

// Shows the file on the desktop display target (see above); the player's and the viewers'
// failures are told to the user by them.
void ShowFileOnDesktop(const std::string& path);

// Whether the program still shows or plays anything outside its main window, a player's
// failure message among them.
bool DesktopViewersOpen();

// Without the main window nothing could stop a sound that repeats: the sounds playing now play
// to their end once, whatever the end action says.
void PlayShownSoundsOnce();

} // namespace quarn
