// LeftCatEdit: the editing commands of the category page (LeftCat): new, renamed and deleted user
// categories, their alias lists, ticking, clearing, opening and closing the whole tree, and the
// context menu that offers them; it also keeps the volume's records in step when the user renames
// an item in place or opens or closes a branch.
//
// Ownership: a member of its LeftCat, over the page's tree, nodes and services; it lives exactly
// as long as the page. Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "platform/qt/ui_thread.h"

class QMenu;
class QTreeWidgetItem;

namespace quarn {

class LeftCat;

class LeftCatEdit {
    UiThreadOnly uiThread_;

public:
    explicit LeftCatEdit(LeftCat& page)
        : page_(page)
    { }
    LeftCatEdit(const LeftCatEdit&) = delete;
    LeftCatEdit& operator=(const LeftCatEdit&) = delete;

    // ---- commands ----
    void NewCategory();
    void DeleteCategory();
    void BeginRename();
    void EditAliasList();
    void ClearAll();
    void SelectAll();
    void OpenAll();
    void CollapseAll();
    bool CanEditContextItem() const;
    // The volume can keep changes; otherwise a change is refused with the volume's reason.
    bool VolumeWritable() const;
    bool RefusedAsReadOnly();
    bool CanAddUnderContextItem() const;
    // User categories: items at least two levels below the root item whose ancestor directly
    // below the root item is "Subject" or "Bookmarks". Only they are renamed, deleted or get
    // aliases.
    bool isUserCategory(const QTreeWidgetItem* item) const;
    // The menu of a right click on an item (built afresh, enabled as the update handlers say).
    QMenu* buildContextMenu();

    // ---- the tree's signals ----
    // An item's text changed (renamed in place): the category takes the new name, or the item
    // its old one back.
    void OnItemChanged(QTreeWidgetItem* item);
    void OnExpansion(QTreeWidgetItem* item, bool expanded);

private:
    void removeSubtreeNodes(QTreeWidgetItem* item);

    LeftCat& page_;
};

} // namespace quarn
