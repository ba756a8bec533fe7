// ThumbnailDrag: drags out of the file view's thumbnail lists and drops into them. A drag carries
// the list's selection (catalogued files of the volume list, paths of the folder list); a move
// that took the files out of the categories the list shows removes them from the list. Nothing
// is dropped onto the view itself; files dropped onto the folder list go into the folder page's
// folder (the dropIntoFolder hook).
//
// Ownership: made and owned by its ThumbnailView, which it must not outlive; the mime data it is
// handed is read during the call only.
// Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "platform/qt/ui_thread.h"

#include <Qt>

class QEvent;
class QMimeData;

namespace quarn {

class ThumbnailListCtrl;
class ThumbnailView;

class ThumbnailDrag {
    UiThreadOnly uiThread_;

public:
    explicit ThumbnailDrag(ThumbnailView& view)
        : view_(view)
    { }
    ThumbnailDrag(const ThumbnailDrag&) = delete;
    ThumbnailDrag& operator=(const ThumbnailDrag&) = delete;

    // Drags the selection of the list; the effect the drop target chose.
    Qt::DropAction begin(ThumbnailListCtrl* list);
    // The effect a drop would have (none for a drag that started here, and for anything but
    // files over the folder list when the folder page takes them).
    Qt::DropAction enter(const QMimeData* data, Qt::KeyboardModifiers modifiers);
    Qt::DropAction over(const QMimeData* data, Qt::KeyboardModifiers modifiers);
    void leave();
    // False when nothing was done.
    bool drop(const QMimeData* data);
    // A drag event over a list's viewport answered; false for any other event.
    bool filterEvent(QEvent* event);

    bool inProgress() const { return inProgress_; }
    bool left() const { return left_; }

private:
    ThumbnailView& view_;
    // A drag started here is under way; it has left the view; Ctrl was held at the last
    // drag-over.
    bool inProgress_ = false;
    bool left_ = false;
    bool copy_ = false;
};

} // namespace quarn
