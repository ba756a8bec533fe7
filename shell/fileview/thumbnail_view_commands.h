// ThumbnailFileCommands: what the file view's commands do to the files of its thumbnail lists:
// open, copy, cut and paste, delete, rename, add to the volume, sort, colour adjust, make the
// thumbnails afresh (thumbnail_view_remake.cpp), accept or reject downloads, define a collection,
// and open the web page a file came from. Each acts on the active list (folder files in mode 1,
// volume files in mode 2) and tells the user, in a message box, why it did nothing.
//
// Ownership: made and owned by its ThumbnailView, which it must not outlive; it keeps nothing of
// the lists between calls. The desktop opener replaced for tests is process-wide: it stands in
// for the desktop's browser, which web addresses reach without any view.
// Threads: user-interface thread only.
#pragma once

#include <QUrl>

#include <functional>
#include <string>
#include <vector>

namespace quarn {

class ThumbnailListCtrl;
class ThumbnailView;

class ThumbnailFileCommands {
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
    bool copySelection(bool cut);
    bool canPaste() const;
    bool pasteFiles();
    bool deleteSelection();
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
    bool hasSelectedImage() const;
    // Both thumbnail lists sorted by a sort command; false for any other id.
    bool sort(int id);
    bool canSort() const;

    // thumbnail_view_remake.cpp: thumbnails made afresh, downloads, collections, web addresses.
    bool canRemakeSelection() const;
    bool remakeSelection(bool store);
    bool remakePage();
    bool hasSelectedDownload() const;
    void reviewDownloads(bool accept);
    void defineCollection();
    // The address of the selected web file, else of the first selected catalogued file that came
    // from the web; empty when none.
    std::string webAddressToOpen() const;
    static bool openWebAddress(const std::string& address);
    static void setDesktopOpener(std::function<bool(const QUrl&)> opener);

private:
    // Remakes the cells under a progress window titled `title`; tells which pictures could not be
    // read. False when nothing was asked for.
    bool remakeCells(ThumbnailListCtrl& list, const std::vector<int>& items, bool store, const char* title);

    ThumbnailView& view_;
};

} // namespace quarn
