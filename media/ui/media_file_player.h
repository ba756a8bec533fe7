// The file player's sounds and movies: a sound file plays in a new sound player (the sounds
// playing before it are stopped and let go), a movie in a new play window on its display
// target, and outside the main window (the full screen, the desktop) with arrangement 0 or 1
// in its own playback control window. A file stored inside the volume (enciphered or not) plays from its
// stream, exactly as one on disk. A file that cannot be played is told to the user in words (what is missing,
// what is damaged); nothing is left half open and the other players go on.
//
// Threads: user-interface thread only (checked on entry: AssertOnUiThread).
#pragma once

#include "media/ui/picture_player.h"

#include <string>
#include <vector>

class QString;
class QWidget;

namespace quarn {

class AudioPlayObject;
class FileItem;
class ShowPicObject;
class VideoPlayObject;
class VideoPlayWindow;

// Plays the file's sound; the player (owned by the sound queue), or none when it could not
// be opened (the user was told).
AudioPlayObject* PlaySoundFile(const FileItem& file);
// A slide show's sound: played as PlaySoundFile plays it, but at once (its details are said
// beside it, not before it) and without a message when it cannot be opened (none then: the
// show notes it and goes on).
AudioPlayObject* PlayShowSound(const FileItem& file);

// Plays the sounds among the files, the first one at once; the number queued. None: the user
// is told "No Audio files found to play.".
int PlaySoundFiles(const std::vector<FileItem>& files);

// Plays the file's movie on the target; its play window (owning the player through the
// player's link) or none when it was opened elsewhere or could not be opened. A slide show's
// movie (target.slideShow) starts at once, its details said beside it, and one that cannot be
// opened is not told in a message (the show notes it).
VideoPlayWindow* PlayMovieFile(const FileItem& file, const PlayTarget& target);

// Plays the file's movie in a playback control window of its own on the target (the full screen
// or the desktop), at the size and the place the target's display-mode record gives it: the
// movie's own size (size words 1 and 2) or most of the target's area, at the target's next
// cascade position. On the full screen the window closes when the full screen ends, and the
// full screen ends when its last window closes.
void OpenControlWindow(const FileItem& file, const PlayTarget& target);

// Opens a player's clip for the file: from its stream when the volume holds the file, else
// from its disk path. False with the player's failure set.
bool OpenMovieClip(VideoPlayObject& player, const FileItem& file);

// Shows the members of a picture collection (type 27) on the target, each at the place the
// collection keeps for it, after the target's old windows gave way when the target says so;
// the viewers opened (members gone from the volume are skipped).
std::vector<ShowPicObject*> PlayCollection(const FileItem& collection, const PlayTarget& target);

// Plays the sounds attached to the file (embedded ones first, then linked ones; each read from
// the path it was attached from) after whatever plays now when keepPlaying, else instead of
// it; the number queued (sounds that could not be opened are told and skipped).
int PlayAttachedSounds(const FileItem& file, bool keepPlaying);

// Shows or plays the file by its class (picture, sound, movie; a collection shows its
// members), its details said first, then its attached sounds; false for other classes. A file of
// another class whose bytes show a picture of a kind no reader here takes (WebP, HEIC, AVIF) is
// told as such ("The file is a WebP picture, a kind Quarn does not read."); true.
bool PlayMediaFile(const FileItem& file, const PlayTarget& target);
// The same for a click or a key that moved the selection onto the file: a picture is shown once
// read, as PlayPictureSoon shows it (the program goes on taking clicks and keys meanwhile); its
// attached sounds start at once. Everything else as PlayMediaFile.
bool PlayMediaFileSoon(const FileItem& file, const PlayTarget& target);

// Closes every sound and movie player and lets go of the pictures still being read to be shown
// (the program's end, a volume closing).
void CloseAllPlayers();

// Installs the players' Qt message windows and the failure notice: a message box, not
// modal, parented to the given window (none: standing alone) and captioned with the given
// text (the program's name, as every box of the program is). Done once at start-up.
void InstallPlayerUi(QWidget* parent, const QString& caption);

// The text of the last failure told to the user (for the program's tests).
std::string LastPlayerFailure();
// The object name of the box that tells a player's failure.
inline constexpr const char* kPlayerFailureName = "PlayerFailure";

} // namespace quarn
