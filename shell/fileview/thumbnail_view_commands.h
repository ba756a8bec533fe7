// ThumbnailFileCommands: what the file view's commands do to the files of its thumbnail lists:
// open, copy, cut and paste, delete, rename, add to the volume, sort, colour adjust, make the
// thumbnails afresh (thumbnail_view_remake.cpp), accept or reject downloads, define a collection,
// and open the web page a file came from. Each acts on the active list (folder files in mode 1,
// volume files in mode 2) and tells the user, in a message box, why it did nothing.
//
// Ownership: made and owned by its ThumbnailView, which it must not outlive; it keeps nothing of
// the lists between calls. The desktop opener replaced for tests is process-wide: it stands in
// for the desktop's browser, which web addresses reach without any view.
// Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "platform/qt/ui_thread.h"

#include <QUrl>

#include <functional>
#include <string>
#include <vector>

namespace quarn {

class ThumbnailListCtrl;
class ThumbnailView;

class ThumbnailFileCommands {
    UiThreadOnly uiThread_;

public:
    // The titles of the progress windows of Update and Recalculate.
    static constexpr const char* kUpdateTitle = "Update Thumbnails";
    static constexpr const char* kRecalculateTitle = "Recalculate Thumbnails";

    explicit ThumbnailFileCommands(ThumbnailView& view)
        : view_(view)
    { }
    ThumbnailFileCommands(const ThumbnailFileCommands&) = delete;
    ThumbnailFileCommands& operator=(const ThumbnailFileCommands&) = delete;

    // Opens the items of a list as a double click does.
    void openItems(ThumbnailListCtrl& list, const std::vector<int>& items);
    // Opens the selected files of a list as a double click does (32831 volume, 32839 folder).
    void DisplaySelected(ThumbnailListCtrl* list);
    // Puts the selection on the clipboard (paths of folder files, catalogued files as items),
    // marked as a move when cut. False when nothing was selected.
    bool copySelection(bool cut);
    // Whether the clipboard holds files the active list can take.
    bool canPaste() const;
    bool pasteFiles();
    // The main menu's Delete: "No files selected for deletion." without a selection; otherwise
    // folder files go to the trash (after asking), volume files leave the volume.
    bool deleteSelection();
    // 32827: asks, then takes the selected catalogued files out of the volume and the list.
    bool deleteFromVolume();
    // Rename: the one selected catalogued file gets the name the user types in "Rename File"
    // (at most 128 characters), with the extension its file has (NameKeepingExtension); its
    // cell shows the new name at once.
    bool renameVolumeFile();
    // The file name for a catalogued file renamed to `typed`: cut to 128 characters, then the
    // extension of the file's present name appended unless it already ends with it (in any case).
    static std::string NameKeepingExtension(std::string typed, const std::string& currentPath);
    bool addSelectedToVolume();
    bool colourAdjust();
    // Whether the volume list has a selected picture (32844 is enabled).
    bool hasSelectedImage() const;
    // Both thumbnail lists sorted by a sort command; false for any other id.
    bool sort(int id);
    // Whether a sort would change anything: either list holds files.
    bool canSort() const;

    // thumbnail_view_remake.cpp: thumbnails made afresh, downloads, collections, web addresses.
    // Update and Recalculate are possible: in mode 1 a selected folder file is catalogued in the
    // open volume, in mode 2 a file is selected.
    bool canRemakeSelection() const;
    // Update (store) or Recalculate: the selected pictures' thumbnails are made afresh on the
    // thumbnail engine's workers from their pictures, stored with their catalogued files when
    // store is set (a picture that cannot be read keeps what was stored, and the user is told
    // which), and their cells redrawn, under a progress window whose Cancel stops what is left.
    // Other selected files are only redrawn. False when nothing was asked for.
    bool remakeSelection(bool store);
    // The main menu's "Update Thumbnails" (res::kUpdateThumbnails): every cell of the active
    // list's page drawn afresh from the pictures, as Recalculate does for a selection.
    bool remakePage();
    // Whether the volume list has a selected download file (the commands are offered then).
    bool hasSelectedDownload() const;
    // "Accept Download" (accept) or "Reject Download" on the selected download files.
    void reviewDownloads(bool accept);
    void defineCollection();
    // The address of the selected web file, else of the first selected catalogued file that came
    // from the web; empty when none.
    std::string webAddressToOpen() const;
    // "Goto Web Page": webAddressToOpen() opened in the desktop's browser. False when there is
    // none or it is not an http or https address.
    bool GotoWebPage();
    // Whether GotoWebPage has an address to open.
    bool CanGotoWebPage() const;
    // Opens a web address with the desktop's browser: http and https only; false for any other.
    static bool openWebAddress(const std::string& address);
    // Replaces the desktop's opener (tests that must not start a browser); empty: the desktop.
    static void setDesktopOpener(std::function<bool(const QUrl&)> opener);

private:
    // Remakes the cells under a progress window titled `title`; tells which pictures could not be
    // read. False when nothing was asked for.
    bool remakeCells(ThumbnailListCtrl& list, const std::vector<int>& items, bool store, const char* title);

    ThumbnailView& view_;
};

} // namespace quarn
