// ThumbnailPaging: the page strip of the file view ("<<<", ">>>" and the "Page n of m" label) and
// the text over the empty volume list. It follows the volume list while a search fills it: the
// first page is shown as soon as the list holds a page, and the label keeps up with the pages that
// come behind it.
//
// Ownership: made and owned by its ThumbnailView, which it must not outlive; the buttons and the
// labels are Qt children of the view (the empty list's text of the volume list).
// Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "platform/qt/ui_thread.h"

#include <QString>

class QLabel;
class QPushButton;

namespace quarn {

class ThumbnailListCtrl;
class ThumbnailView;

class ThumbnailPaging {
    UiThreadOnly uiThread_;

public:
    // Makes the controls; the view's lists exist already.
    explicit ThumbnailPaging(ThumbnailView& view);
    ThumbnailPaging(const ThumbnailPaging&) = delete;
    ThumbnailPaging& operator=(const ThumbnailPaging&) = delete;

    QPushButton* prevButton() const { return prev_; }
    QPushButton* nextButton() const { return next_; }
    // Controls (for the frame and tests).
    QLabel* pageLabel() const { return pageLabel_; }
    QLabel* emptyText() const { return emptyText_; }

    // "Page n of m" for the list (null: only the empty list's text follows).
    void updateLabel(ThumbnailListCtrl* list);
    QString labelText() const;
    // The buttons: the active list's previous or next page ("Error in left btn" without one).
    void previous();
    void next();
    // Ctrl, Shift or Alt with Page Up, Page Down, End or Home: the previous, next, last or first
    // page of the list. False for any other key.
    bool stepPage(ThumbnailListCtrl& list, int key);

    // The volume list's search: emptied (a search begins), files added, filled (it ended).
    void volumeListEmptied();
    void volumeFilesAdded();
    void volumeListFilled();
    // Files left the volume list (not by a new search): the label, the empty list's text and the
    // volumeListShrank hook follow.
    void volumeFilesRemoved();
    // Both lists were emptied (a volume opened or created).
    void reset();

    // The text the empty volume list shows now; empty while it lists files or searches.
    QString emptyListText() const;
    void updateEmptyListText();

private:
    ThumbnailView& view_;
    QPushButton* prev_ = nullptr;
    QPushButton* next_ = nullptr;
    QLabel* pageLabel_ = nullptr;
    QLabel* emptyText_ = nullptr;
    // The volume list's first page was shown while the query was still adding files.
    bool volumePageShown_ = false;
    // A search is filling the volume list (emptied, not yet filled).
    bool volumeSearching_ = false;
    // The number of pages the label last told while the volume list was filling.
    int volumePagesLabelled_ = 0;
};

} // namespace quarn
