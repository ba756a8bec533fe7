// How the thumbnail lists and the file view open files: shown or played by a display mode (records
// 0 single click, 1 double click), in a display target (1 main window, 2 viewer, 3 desktop), handed
// to the desktop ("open" for files that are not the program's own kinds) or, for a bookmark, its
// address opened in the browser. The list calls the opener it is given; the rooms above give the
// opener that knows the picture viewers (the file view's ViewerFileOpener, the frame's
// FrameFileOpener). DesktopFileOpener, the plain one, hands plain files and addresses to the
// desktop and traces the rest.
//
// Safety: the desktop is never asked to open an executable file, and only http and https
// addresses are opened.
//
// Ownership: the opener is the caller's and must outlive the views that use it.
// Threads: user-interface thread only (checked: UiThreadOnly, held by every opener).
#pragma once

#include "platform/qt/ui_thread.h"

#include <string>

namespace quarn {

class FileItem;

class FileOpener {
    UiThreadOnly uiThread_;

public:
    virtual ~FileOpener() = default;
    // A disk file shown or played by display-mode record n.
    virtual void playByMode(const std::string& path, int record) = 0;
    // A catalogued file shown or played by display-mode record n.
    virtual void playRefByMode(const FileItem& file, int record) = 0;
    // A disk file shown by record n for a key that moved the selection onto it: the opener may
    // show it once it has been read, and drop it when the next key comes first (a held key
    // must not wait for each photo). The plain openers play it at once.
    virtual void previewByMode(const std::string& path, int record) { playByMode(path, record); }
    // The first click of what may be a double click on a disk file that display-mode record n
    // would show: the opener may start reading it now, for the double click to find it read.
    // The plain openers do nothing.
    virtual void readAheadByMode(const std::string& path, int record)
    {
        (void)path;
        (void)record;
    }
    // The same two for a catalogued file, by a click or a key on its cell: the plain openers play
    // it at once and read nothing ahead.
    virtual void previewRefByMode(const FileItem& file, int record) { playRefByMode(file, record); }
    virtual void readAheadRefByMode(const FileItem& file, int record)
    {
        (void)file;
        (void)record;
    }
    // Display target 1 main window, 2 viewer, 3 desktop.
    virtual void playInTarget(int target, const std::string& path) = 0;
    virtual void playRefInTarget(int target, const FileItem& file) = 0;
    // The desktop's "open" for a file that is not an image, sound or movie.
    virtual void openWithShell(const std::string& path) = 0;
    // A bookmark's address in the web browser.
    virtual void openAddress(const std::string& address) = 0;
    // The bookmark action setting: 1 a bookmark's address opens on a double click, 0 on a
    // single click (1 when no settings exist).
    virtual int bookmarkAction() { return 1; }
};

class DesktopFileOpener : public FileOpener {
public:
    void playByMode(const std::string& path, int record) override;
    void playRefByMode(const FileItem& file, int record) override;
    void playInTarget(int target, const std::string& path) override;
    void playRefInTarget(int target, const FileItem& file) override;
    void openWithShell(const std::string& path) override;
    void openAddress(const std::string& address) override;

    // Whether the desktop may be asked to open the file (a regular file, not executable).
    static bool mayOpenFile(const std::string& path);
    // Whether an address may be opened (http or https).
    static bool mayOpenAddress(const std::string& address);
};

} // namespace quarn
