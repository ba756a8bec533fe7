// The main window's commands of the exchange with other programs: the file list of the shown
// files saved as XML, comma- or tab-separated text; the thumbnail album of the selected files;
// the bookmark imports (a Netscape bookmark file, a folder of favourites) and exports (a
// Netscape bookmark file, favourites with or without pictures); a screen dump of the whole
// screen; and a bookmark of the web address on the clipboard.
//
// Each command asks what it needs (a file or folder chooser, its dialog), then runs its work on a
// worker thread under a progress window whose Cancel stops it, and tells the result in a message
// box. The desktop here has no way to read the address of another program's browser page, so a
// bookmark is captured from the clipboard (or handed over by another program) instead.
//
// Ownership: the main frame owns the object; it must outlive every command it runs. The
// environment's functions are called on the user-interface thread only. Threads: user-interface
// thread (checked: UiThreadOnly).
#pragma once

#include "platform/qt/ui_thread.h"

#include <QRect>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace quarn {

class FileItem;
class Profile;
class ThumbnailView;
class Volume;

struct ExchangeEnvironment {
    std::function<Volume*()> volume;
    Profile* profile = nullptr;
    // Tells the user something in a message box with an OK button.
    std::function<void(const std::string& text)> message;
    QWidget* parent = nullptr;
    // The file view whose list the file-list export and the album take.
    std::function<ThumbnailView*()> fileView;
    // After the volume gained files: the category tree and the file view are brought up to date.
    std::function<void()> catalogueChanged;
};

class ExchangeCommands {
    UiThreadOnly uiThread_;

public:
    // Texts of the messages.
    static constexpr const char* kSaveListingTitle = "Save File Listing";
    static constexpr const char* kImportNetscapeTitle = "Importing Netscape Bookmarks";
    static constexpr const char* kImportFavoritesTitle = "Importing Internet Explorer Favorites";
    static constexpr const char* kFavoritesFolderTitle = "IE Favourites directory";
    static constexpr const char* kNoScreenPicture = "The screen could not be read.";
    static constexpr const char* kNoClipboardAddress = "The clipboard holds no web address.";

    explicit ExchangeCommands(ExchangeEnvironment environment);

    // The commands this object runs.
    static bool handles(int id);
    // Whether a command can run now (for its menu entry).
    bool enabled(int id) const;
    // Runs a command; false when it was not one of these or did not run to its end.
    bool run(int id);

    // The file list of the active list saved in a format (1 comma-separated, 2 tab-separated,
    // 3 XML) after the save dialog.
    bool SaveFileListing(int format);
    // The "Thumbnail page creation" dialog with the selected files of the active list.
    bool ThumbnailPage();
    bool ImportNetscapeBookmarks();
    bool ImportFavorites();
    // withPictures: 0 the explorer favourites, 1 the favourites with pictures.
    bool ExportFavorites(int withPictures);
    bool ExportNetscapeBookmarks();
    // A picture of the whole screen stored in the volume as a screen dump.
    bool CaptureScreenDump();
    // A picture of a window (its X id; 0: none) or of a rectangle of the screen (used when the
    // window gives none) stored in the volume as a screen dump named by the title; the user is
    // told "Adding snapshot" with the title, or that the screen could not be read.
    bool CaptureScreenArea(uint32_t window, const QRect& area, const std::string& title);
    // The web address on the clipboard (text/uri-list, text/x-moz-url or plain text) added as
    // a bookmark.
    bool BookmarkFromClipboard();
    // Adds a web address as a bookmark and tells the user ("Adding web site" or "Updating web
    // site"). False when it could not be stored.
    bool AddBookmark(const std::string& address, const std::string& name);
    // The same without telling: added says whether the bookmark is new.
    bool StoreBookmark(const std::string& address, const std::string& name, bool* added);

    // The files of the active list (selected only, or all) as the exports take them.
    std::vector<FileItem> listedFiles(bool selectedOnly) const;

private:
    Volume* volume() const;
    void tell(const std::string& text) const;

    ExchangeEnvironment env_;
};

// Runs work on a worker thread while a progress window titled title is shown; the user-interface
// thread keeps handling events meanwhile. work gets the progress state: its setters answer false
// once the user has cancelled.
class ProgressState;
void RunWithProgress(const char* title, const std::function<void(ProgressState& state)>& work);

// Runs work on one of the shared workers (core/threads/task_workers.h) and returns once it has
// ended; the user-interface thread keeps handling events meanwhile. The worker tells its end by a
// call posted to this thread, so nothing polls. Workers that have shut down run nothing: work
// then runs here, or (dropped while queued at the program's end) not at all. From the
// user-interface thread; what work uses must live until this returns, which it does.
void RunOnWorkerWhileHandlingEvents(const std::function<void()>& work);

} // namespace quarn
