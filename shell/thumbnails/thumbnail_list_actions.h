// ThumbnailListActions: what a thumbnail list does with its items for the user. It tells the
// list's parent of clicks, double clicks and drags (kMsgListItemEvent, with a ThumbnailNotify to
// take), and opens the selected item, or every file of a category, through the list's file
// opener.
//
// Ownership: a member of its ThumbnailListCtrl, over the list's entries, selection, parent target
// and opener; it lives exactly as long as the list. Threads: user-interface thread only (checked:
// UiThreadOnly).
#pragma once

#include "catalogue/file_item.h"
#include "platform/qt/ui_thread.h"

#include <cstddef>
#include <deque>
#include <string>

namespace quarn {

class ThumbnailListCtrl;

// What the list tells its parent with kMsgListItemEvent.
struct ThumbnailNotify {
    ThumbnailListCtrl* sender = nullptr;
    int action = 0; // 1 click, 3 double click, 4 begin drag
    int item = -1; // page index
    FileItem file;
    std::string path;
};

class ThumbnailListActions {
    UiThreadOnly uiThread_;

public:
    explicit ThumbnailListActions(ThumbnailListCtrl& list)
        : list_(list)
    { }
    ThumbnailListActions(const ThumbnailListActions&) = delete;
    ThumbnailListActions& operator=(const ThumbnailListActions&) = delete;

    // Called by the icon view: action is ThumbnailListCtrl::kClick, kDoubleClick or kBeginDrag.
    void notify(int action, int item);
    // Notifications not yet taken by the parent.
    [[nodiscard]] bool takeNotify(ThumbnailNotify& out);
    size_t pendingNotifies() const { return notifies_.size(); }

    void PlaySelected(int mode);
    // The same for a key that moved the selection: a file goes to the opener's previewByMode (a
    // disk file) or previewRefByMode (a catalogued one), which may show it once read.
    void PreviewSelected(int mode);
    void PlaySelectedIn(int target);
    void PlayCategory(int id);

private:
    ThumbnailListCtrl& list_;
    std::deque<ThumbnailNotify> notifies_;
};

} // namespace quarn
