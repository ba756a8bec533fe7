// ThumbnailContextMenu: the context menus of the file view, one per list mode (the folder list's,
// the volume list's, the workspace tabs', the transfer list's and the web file list's). Each entry
// runs its command through ThumbnailView::RunCommand; ids the view does not handle itself go to the
// command hook, and entries that would need a missing hook are not offered.
//
// Ownership: made and owned by its ThumbnailView, which it must not outlive; the menu is a Qt
// child of the view, emptied and filled again each time it is shown.
// Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "platform/qt/ui_thread.h"

#include <QPoint>

class QAction;
class QMenu;

namespace quarn {

class ThumbnailView;

class ThumbnailContextMenu {
    UiThreadOnly uiThread_;

public:
    explicit ThumbnailContextMenu(ThumbnailView& view);
    ThumbnailContextMenu(const ThumbnailContextMenu&) = delete;
    ThumbnailContextMenu& operator=(const ThumbnailContextMenu&) = delete;

    // Opens the menu of the current mode at a global point; the menu id shown (0 for none: the
    // news list brings its own).
    int show(const QPoint& globalPoint, bool onTabs);
    int lastMenu() const { return lastMenu_; }
    QMenu* menu() const { return menu_; }

private:
    // An entry that runs a command of the view.
    QAction* add(const char* text, int command);
    void addWebEntries();
    // Select, display, secure, add, delete and rename, of the folder or the volume list.
    void addFileEntries(int id);
    // Update and Recalculate of the selection's thumbnails.
    void addRemakeEntries();
    void addSortMenu();
    void addSettingsEntry();
    // Accept and reject downloads, the properties, colour adjust.
    void addVolumeEntries();

    ThumbnailView& view_;
    QMenu* menu_ = nullptr;
    int lastMenu_ = 0;
};

} // namespace quarn
