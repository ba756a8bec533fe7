// ThumbnailFilterBar: the boxes along the top of the file view's thumbnail lists: the folder
// list's file-kind filter and "Show hidden files" box, the volume list's category match mode.
// Their choices go to the folder page and the category query through the view's hooks.
//
// Ownership: made and owned by its ThumbnailView, which it must not outlive; the boxes are Qt
// children of the view.
// Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "platform/qt/ui_thread.h"

class QCheckBox;
class QComboBox;

namespace quarn {

class ThumbnailView;

class ThumbnailFilterBar {
    UiThreadOnly uiThread_;

public:
    // Makes the boxes and wires them to the view's hooks.
    explicit ThumbnailFilterBar(ThumbnailView& view);
    ThumbnailFilterBar(const ThumbnailFilterBar&) = delete;
    ThumbnailFilterBar& operator=(const ThumbnailFilterBar&) = delete;

    QComboBox* folderFilter() const { return folderFilter_; }
    QCheckBox* showHiddenBox() const { return showHidden_; }
    QComboBox* matchMode() const { return matchMode_; }
    // What the "Show hidden files" box said when last told.
    bool showHidden() const { return showHiddenOn_; }

    // The view's first layout: the filter shows all files (and the folder page is told), the
    // match mode is "Including Any" the first time in the run, the hidden-files choice is read.
    void firstLayout();

private:
    ThumbnailView& view_;
    QComboBox* folderFilter_ = nullptr;
    QCheckBox* showHidden_ = nullptr;
    QComboBox* matchMode_ = nullptr;
    bool showHiddenOn_ = false;
    // Process-wide: the match mode is set to its default once per run; a view made again in the
    // same run keeps its box as it comes.
    static bool firstLayoutInRun_;
};

} // namespace quarn
