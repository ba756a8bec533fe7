// ScanTabTree: the web scan page's site tree. It builds the tree from the scanner's nodes for the
// tree mode shown (pages by links, or folders), runs the tree's pop-up menu, keeps each node's
// mark and expansion in the node's owner word, fetches one page on a double click, and deletes
// subtrees or the whole scan.
//
// Ownership: a part of its ScanTab, made with the page and handed out by page.siteTree(); it works
// on the page's widgets and state and lives exactly as long as the page.
// Threads: user-interface thread only (checked: UiThreadOnly). Like the page, it reads the scanner only
// through the page's SiteScanView and never takes the scanner's lock.
#pragma once

#include "platform/qt/ui_thread.h"

#include <QRect>

#include <cstdint>
#include <string>
#include <vector>

class QPoint;
class QTreeWidgetItem;

namespace quarn {

class ScanTab;

class ScanTabTree {
    UiThreadOnly uiThread_;

public:
    explicit ScanTabTree(ScanTab& page)
        : page_(page)
    { }
    ScanTabTree(const ScanTabTree&) = delete;
    ScanTabTree& operator=(const ScanTabTree&) = delete;

    void RebuildTree();
    // The tree's pop-up menu at a point of the tree's viewport (the item there is selected).
    void OnContextMenu(const QPoint& point);
    // The pop-up's commands (ScanTab::kCmd...), on the selected node.
    void RunTreeCommand(int id);
    void ExpandTreeItem(bool expand);
    void ScanTreeItem();
    void DisplayTreePage();
    void ShowTreeItemProperties();
    // "&Mark" / "&Unmark": the selected node alone; "M&ark All" / "U&nmark All": every node.
    void MarkTreeItem(bool mark);
    void MarkAllTreeItems(bool mark);
    // "&Delete Subtree": the selected node leaves the scanner, its host the address history.
    void DeleteTreeSubtree();
    // "Delete &All": the scanner is cleared and the address history emptied.
    void DeleteAllTree();
    // A double click at a point of the tree's viewport. On a node's label it marks the node and
    // its branch; a node whose page has not been fetched is then fetched alone (its links are
    // listed, not followed) and kept open through the tree's rebuilds until the work is done.
    // 1 when the page was queued (the tree's own double click is then left out), else 0.
    int OnTreeDblClick(const QPoint& viewportPoint);
    // Where a node's label lies in the tree's viewport (empty for none).
    QRect treeLabelRect(QTreeWidgetItem* item) const;
    // The picture an item of the tree shows (its resource number), 0 for none.
    static int treeImageOf(const QTreeWidgetItem* item);
    // The id of the site node a tree item shows (0 for none); the node may be gone.
    static uint64_t nodeIdOf(const QTreeWidgetItem* item);
    // The tree mode shown: 0 the link tree, 1 the folder tree.
    int treeMode() const;
    // Sets the item's mark and its node's marked bit (for the mode shown), and so for every
    // item below when recursive.
    void setTreeMark(QTreeWidgetItem* item, bool mark, bool recursive);
    void noteExpanded(QTreeWidgetItem* item, bool expanded);
    // "Directories" or "Pages" was chosen: the tree and the list are made again for it.
    void switchTreeMode();

private:
    // The item's picture: closed or open, of its name's kind and its entry's done state (looked
    // up, or as given).
    void setTreeImage(QTreeWidgetItem* item, bool open);
    void setTreeImage(QTreeWidgetItem* item, bool open, bool done);
    // A name whose extension is one of the page extensions or of the scanner's page types.
    static bool isPageName(const std::string& name, const std::vector<std::string>& pageTypes);
    // The selected node's address (a folder's with its trailing '/'), empty when none is live.
    std::string selectedAddress(bool folderSlash);
    // Stops the workers and fetches one page without following its links.
    void queueOnePage(const std::string& address);

    ScanTab& page_;
};

} // namespace quarn
