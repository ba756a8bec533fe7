// LeftCatDrop: drags and drops on the category page's (LeftCat's) tree, and what a drop on a
// category does: files from disk are catalogued there (through the page's queue of dropped
// paths), catalogued files are filed there, web addresses become bookmarks; and the welcome
// files shown in a new volume.
//
// Ownership: a member of its LeftCat, over the page's tree, nodes, services and queue; it lives
// exactly as long as the page. Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "platform/qt/ui_thread.h"

#include <Qt>

#include <string>
#include <vector>

class QMimeData;
class QPoint;

namespace quarn {

class LeftCat;

class LeftCatDrop {
    UiThreadOnly uiThread_;

public:
    explicit LeftCatDrop(LeftCat& page)
        : page_(page)
    { }
    LeftCatDrop(const LeftCatDrop&) = delete;
    LeftCatDrop& operator=(const LeftCatDrop&) = delete;

    // The effect a drop at the point (tree viewport coordinates) would have: copy with the copy
    // flag, else move; none off the items. The item under the point is highlighted.
    Qt::DropAction OnDragOver(const QMimeData* data, const QPoint& point, bool copy);
    void ClearDropTarget();
    // Drops on the highlighted item; false when nothing was done.
    bool OnDrop(const QMimeData* data, Qt::DropAction effect);
    // Set when something was dropped on a checked category; the file view clears it.
    static bool droppedOnShownCategory();
    static void setDroppedOnShownCategory(bool on);

    void AddFilesToCheckedCategories(const char* path);
    void ShowWelcomeFiles();
    int ReleaseWelcomeCategory();

private:
    void runDroppedFiles(int targetId, const std::vector<std::string>& paths);

    LeftCat& page_;
};

} // namespace quarn
