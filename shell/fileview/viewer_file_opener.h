// ViewerFileOpener: the file view's opener once the picture viewers are in. A picture (a disk
// file or a catalogued file) is read and shown in a picture viewer placed in the owner of the
// display mode's target: the main window's preview pane, the full-screen window or the
// desktop. Everything else goes on to the desktop opener (DesktopFileOpener).
//
// The picture is read on the calling thread: the view's open calls are synchronous and answer
// nothing, so the read happens before the call returns.
//
// Ownership: the opener is the caller's and must outlive the views that use it; the viewers it
// opens belong to the viewers' own list (ShowPicObject). The catalogued files' volume must
// outlive the viewers of its files. Threads: user-interface thread only (checked: UiThreadOnly, held
// by every FileOpener).
#pragma once

#include "shell/thumbnails/file_opener.h"

namespace quarn {

class ShowPicObject;

class ViewerFileOpener : public DesktopFileOpener {
public:
    void playByMode(const std::string& path, int record) override;
    void playRefByMode(const FileItem& file, int record) override;
    void playInTarget(int target, const std::string& path) override;
    void playRefInTarget(int target, const FileItem& file) override;

    // Shows a picture file in a viewer in the owner of display target `where` (1 preview
    // pane, 2 full-screen window, 3 desktop) with the size rules of `record` (0 single click,
    // 1 double click). The new viewer; none when the file is not a picture or cannot be read.
    static ShowPicObject* showPicture(const FileItem& file, int where, int record);
    // Whether a catalogued or disk file is a picture by its type.
    static bool isPicture(const FileItem& file);
};

} // namespace quarn
