// PicturePlayer: shows the picture of a file on a display target, as the file player shows
// pictures. The target comes from a display-mode record (PlayTarget::FromMode: 0 single click,
// 1 double click, 2 slide show) or from a where code (PlayTarget::ForWhere); it says whether
// the target's old viewers give way to the new one and how the windows are arranged after.
//
// The picture is read at 24 bits per pixel. A picture that cannot be read still gets a viewer
// on the target, with the words of what went wrong (too large, damaged, missing; see
// media/readers/picture_failure.h) where the picture would be, so the user is told and the program
// goes on.
//
// User-interface thread only (checked: each function that opens, closes, reads for or shows a
// viewer asserts AssertOnUiThread at its entry), but ReadDisplayPicture, which says its own. The
// file's volume must outlive the viewers of its files.
#pragma once

#include "core/rect16.h"
#include "media/readers/picture_failure.h"
#include "media/settings/display_mode.h"

#include <memory>

class QObject;
class QWidget;

namespace quarn {

class DibImage;
class FileItem;
class ShowPicObject;

struct PlayTarget {
    int where = kWherePreview; // 1 the preview pane, 2 the full-screen window, 3 the desktop
    DisplayMode record; // the display-mode record the viewer is made with
    // The target's windows give way to the new one: without arrangement they close before it
    // opens; with an arrangement they are cut down to the most windows after it opened.
    bool replace = false;
    bool mainWindow = false; // the preview pane with arrangement mode 0
    bool slideShow = false; // the slide show's target (its files play unattended)

    // From display-mode record index; while the full-screen window is shown, a record for
    // another target gives way to the single-click or double-click record of the full screen.
    static PlayTarget FromMode(int index);
    // From a where code alone: the preview pane keeps its windows (mode 0); the full-screen
    // window and the desktop replace theirs (mode 2); one window at its own size.
    static PlayTarget FromWhere(int where);
    // The first display-mode record that shows on that target (a where other than 2 and 3 is
    // the preview pane's), else FromWhere.
    static PlayTarget ForWhere(int where);
};

// The owner of a display target's viewers (the preview pane, the full-screen window made and
// shown when needed, or ViewerList::DesktopOwner()).
QObject* TargetOwner(int where);
// The room a picture is read for on the target, as PlayPicture measures it, without making or
// showing the full-screen window (whose room is the screen's).
WinRect TargetRoom(int where);

// How a new window on a display target treats the windows already open there (viewers and
// video windows alike).
struct TargetWindows {
    // The target arranges its windows: after the new one opens they are cut down to the
    // record's most windows, the oldest first.
    bool arrange = false;
    // Not arranged: after the new one opens, the older ones close.
    bool closeOld = false;
};

// Closes the owner's picture viewers but keepViewer and its video windows but keepVideo (either
// keep may be none). Windows live on the user-interface thread, which alone calls this (checked on
// entry: AssertOnUiThread).
void CloseOnTarget(QObject* owner, ShowPicObject* keepViewer, QWidget* keepVideo);

// Before a new window opens on the target, whose windows live in the owner: works out how the
// old windows give way, and closes them now when the target replaces them without cutting
// them down (the new window then takes the first cascade position, as they did).
TargetWindows OpenOnTarget(const PlayTarget& target, QObject* owner);
// After the new viewer or video window (one of them; the other none) opened in the owner:
// cuts the owner's windows down to the record's most windows (below 1 counts as 1), each round
// closing the older of the oldest viewer and the oldest video window, never the new one; or,
// not arranged, closes all but the new one. Then arranges them by the record's mode and
// records the mode as the owner kind's layout. A window that stands alone in the full-screen
// window, where no arrangement places it, is placed as pack places one: in the middle.
void SettleTarget(const PlayTarget& target, QObject* owner, const TargetWindows& how, ShowPicObject* viewer,
    QWidget* video);

// Shows the file's picture on the target (see the file's comment): the target's old windows
// give way as OpenOnTarget and SettleTarget say, and the windows are arranged by its mode. The
// new viewer.
//
// With a collection, the file is shown as one of its members: at the place the collection
// keeps for it, nothing of the target closed or cut down (the caller closed what gives way
// before the first member) and nothing spoken (the collection was).
ShowPicObject* PlayPicture(
    const FileItem& file, const PlayTarget& target, const FileItem* collection = nullptr);
// The same with the picture already read (none, with the failure, when it could not be).
ShowPicObject* PlayPicture(const FileItem& file, const PlayTarget& target, std::unique_ptr<DibImage> picture,
    PictureFailure failure, const FileItem* collection = nullptr);
// Shows a file's picture on the target as PlayPicture does, once it has been read on a worker
// thread (PreviewDecoder): for the clicks and keys that move the selection and show each file
// they come to, so the program goes on taking clicks and keys while a photo is read. Only the
// newest file asked for is shown: one that comes in its place, any picture played on a target
// meanwhile, or DropPictureReads drops the read. A disk file is read as it is; a catalogued file
// from its disk file when it is linked there unsecured (and found in its volume again when its
// picture comes: one that left the volume meanwhile is not shown). Any other catalogued file is
// shown at once, as PlayPicture shows it.
void PlayPictureSoon(const FileItem& file, const PlayTarget& target);
// Starts reading a file's picture on a worker for the room of the target, for the first click of
// what may be a double click that shows it there (OpenAhead): PlayPicture on that target takes it,
// waiting for the read if still under way. Unless taken within the double-click interval the read
// is stopped and its picture let go. The files PlayPictureSoon reads on a worker are read ahead;
// any other is not.
void ReadPictureAhead(const FileItem& file, const PlayTarget& target);
// Lets every picture asked of PlayPictureSoon and ReadPictureAhead go without waiting (their reads
// are told to stop; none is shown or taken after this): before the volume closes, whose files they
// would be shown as.
void DropPictureReads();
// Whether a picture asked of PlayPictureSoon is still to come: being read, or read and not yet
// shown or dropped.
bool PictureSoonPending();
// Makes ready, while the program is idle after its start, what the first double click on a
// photo would otherwise make while the user waits for its window: the full-screen window when
// the double click shows pictures there (FullScreen::Prepare), and on a shared worker the memory
// a photo read for that room is decoded into (a block as large as such a picture can be: under
// twice the room's sides, 24 bits a pixel) and scaled into (a block of the room's size). Memory
// new to the program is handed over a page at a time as it is first written, at tens of
// microseconds a page on this program's machines: for a photo opened on a full HD screen that
// was more than the decode itself. The blocks are those the first open would have kept
// (allocatePixels, KeptImageMemory): about 42 MB for a full HD screen. Once a program; the
// worker is told to stop and waited for when the application object goes. User-interface thread.
void PreparePictureOpen();
// Reads a file's picture as the viewers show it (any thread that may read the file). With a
// room (width and height above 0) a JPEG is read reduced (1/2, 1/4 or 1/8 of its size, by the
// decoder's DCT scaling) as far as the reduced picture still fills the room when fitted into it;
// the picture's reduction() tells by how much.
std::unique_ptr<DibImage> ReadDisplayPicture(
    const FileItem& file, PictureFailure* failure, int roomWidth = -1, int roomHeight = -1);

} // namespace quarn
