// FrameFileOpener: how the main window's file view opens files. Pictures go to a picture viewer
// on their display target through the picture player (media/ui/picture_player.h): the target's
// old viewers give way as its display mode says, and a picture that cannot be read is reported
// in words where it would be shown. Sounds play in a sound player and movies in a play window
// on the target (media/ui/media_file_player.h). Everything else goes on as ViewerFileOpener
// opens it.
//
// Ownership: the main frame owns its opener; it must outlive the views that use it.
// Threads: user-interface thread only (checked: UiThreadOnly, held by every FileOpener).
#pragma once

#include "shell/fileview/viewer_file_opener.h"

namespace quarn {

class FrameFileOpener : public ViewerFileOpener {
public:
    void playByMode(const std::string& path, int record) override;
    // A picture is read on a worker and shown when read (PlayPictureSoon).
    void previewByMode(const std::string& path, int record) override;
    // A picture starts being read for its target's room (ReadPictureAhead).
    void readAheadByMode(const std::string& path, int record) override;
    void playRefByMode(const FileItem& file, int record) override;
    // The same two for a catalogued file (PlayMediaFileSoon; ReadPictureAhead for a picture).
    void previewRefByMode(const FileItem& file, int record) override;
    void readAheadRefByMode(const FileItem& file, int record) override;
    void playInTarget(int target, const std::string& path) override;
    void playRefInTarget(int target, const FileItem& file) override;
};

} // namespace quarn
