// PicturePlayer: shows the picture of a file on a display target, as the file player shows
// pictures. The target comes from a display-mode record (PlayTarget::FromMode: 0 single click,
// 1 double click, 2 slide show) or from a where code (PlayTarget::ForWhere); it says whether
// the target's old viewers give way to the new one and how the windows are arranged after.
//
// The picture is read at 24 bits per pixel. A picture that cannot be read still gets a viewer
// on the target, with the words of what went wrong (too large, damaged, missing; see
// media/picture_failure.h) where the picture would be, so the user is told and the program
// goes on.
//
// User-interface thread only. The file's volume must outlive the viewers of its files.
#pragma once

#include "media/display_mode.h"
#include "media/picture_failure.h"

#include <memory>

class QObject;

namespace quarn {

class DibImage;
class FileItem;
class ShowPicObject;

struct PlayTarget {
    int where = kWherePreview; // 1 the preview pane, 2 the full-screen window, 3 the desktop
    DisplayMode record; // the display-mode record the viewer is made with
    bool replace = false; // the target's old viewers close before the new one opens
    bool mainWindow = false; // the preview pane with arrangement mode 0

    // From display-mode record index; while the full-screen window is shown, a record for
    // another target gives way to the single-click or double-click record of the full screen.
    static PlayTarget FromMode(int index);
    // From a where code alone: the preview pane keeps its windows (mode 0); the full-screen
    // window and the desktop replace theirs (mode 2); one window at its own size.
    static PlayTarget FromWhere(int where);
    // The first display-mode record whose where is the code, else FromWhere.
    static PlayTarget ForWhere(int where);
};

// The owner of a display target's viewers (the preview pane, the full-screen window made and
// shown when needed, or ShowPicObject::DesktopOwner()).
QObject* TargetOwner(int where);

// Shows the file's picture on the target (see the file's comment): the old viewers close
// first when the target replaces them; after the new viewer opens, the target's windows are
// cut down to its most windows, or the older ones closed, and arranged by its mode. The new
// viewer.
//
// With a collection, the file is shown as one of its members: at the place the collection
// keeps for it, nothing of the target closed or cut down (the caller closed what gives way
// before the first member) and nothing spoken (the collection was).
ShowPicObject* PlayPicture(
    const FileItem& file, const PlayTarget& target, const FileItem* collection = nullptr);
// The same with the picture already read (none, with the failure, when it could not be).
ShowPicObject* PlayPicture(const FileItem& file, const PlayTarget& target, std::unique_ptr<DibImage> picture,
    PictureFailure failure, const FileItem* collection = nullptr);
// Reads a file's picture as the viewers show it (any thread that may read the file).
std::unique_ptr<DibImage> ReadDisplayPicture(const FileItem& file, PictureFailure* failure);

} // namespace quarn
