/*
 * Builds the site tree from copies of the scanner's nodes and runs the user's commands on it.
 * RebuildTree makes the items, and each item carries its node's id, which the commands look up
 * again, so a node that has gone is simply not found. Marks and expansion are written to the
 * node's word, with separate bits for each tree mode, and so outlive the items when the tree is
 * rebuilt. Changes of marks, deletions and a switch of mode end by refreshing the file list. While
 * treeQuiet_ is set, noteExpanded stores nothing.
 */
#include "web/ui/scan_tab_tree.h"

#include "web/ui/scan_tab.h"

#include "catalogue/download_catalogue.h"
#include "catalogue/file_item.h"
#include "catalogue/media_type.h"
#include "catalogue/volume.h"
#include "core/debug_printf.h"
#include "core/settings/app_settings.h"
#include "media/file_pictures.h"
#include "resources/resource_ids.h"
#include "shell/app/qel_app.h"
#include "shell/app/web_scan_service.h"
#include "shell/fileview/thumbnail_view.h"
#include "shell/fileview/web_list_ctrl.h"
#include "shell/frame/frame_commands.h"
#include "shell/frame/left_ctrl.h"
#include "shell/frame/main_frame.h"
#include "shell/frame/preview_view.h"
#include "shell/thumbnails/file_opener.h"
#include "web/auth_store.h"
#include "web/scan_media_types.h"
#include "web/ui/http_options_sheet.h"
#include "web/ui/scan_address.h"
#include "web/ui/scan_tab_parts.h"
#include "web/ui/web_choice_dialogs.h"
#include "web/ui/web_dialogs.h"
#include "web/ui/web_file_rows.h"
#include "web/ui/web_pictures.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStringDecoder>
#include <QStyleOptionViewItem>
#include <QTreeView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <strings.h>
#include <unordered_map>

namespace quarn {

using namespace scan_tab_parts;

// Throws every item away and makes the tree anew from one set of rows. A row finds its parent
// among the items already made, so parents have to come before their children.
void ScanTabTree::RebuildTree()
{
    const int mode = treeMode();
    // With the tree's signals blocked, the check states and expansion set below are not taken for
    // the user's own changes and written back to the nodes.
    const QSignalBlocker quiet(page_.tree_);
    page_.tree_->setUpdatesEnabled(false);
    // The selected node stays selected (a pop-up menu may be open on it).
    const uint64_t selected = nodeIdOf(page_.tree_->currentItem());
    // Deletes all items, which is why the selection is remembered as a node id and not as an item
    // pointer.
    page_.tree_->clear();
    // Always true: any mode is taken.
    (void)page_.scanner_.setTreeMode(mode);
    const std::vector<std::string> pageTypes = page_.view_.pageTypes();
    // What a scan found below a marked node is marked with it (the user's own marks and unmarks
    // of nodes already shown stay as they are).
    std::unordered_map<uint64_t, std::pair<QTreeWidgetItem*, bool>> items;
    std::vector<QTreeWidgetItem*> open;
    // The bits come from the mode: for links (0) seen is 256 and mark is 16, for folders (1) they
    // are 512 and 32.
    const std::vector<SiteNodeInfo> rows = page_.view_.treeRows(mode, seenBit(mode), markBit(mode));
    // A root shows its address from its "//" on; roots that would read alike (one site by http
    // and by https) show their whole addresses, so that they are told apart.
    const auto rootText = [](const SiteNodeInfo& node) {
        return node.entry && node.entry->url.getText() ? std::string(node.entry->url.getText())
                                                       : std::string();
    };
    const auto shortLabel = [](const std::string& text) {
        const size_t slashes = text.find("//");
        return slashes == std::string::npos ? text : text.substr(slashes);
    };
    // Counted before any item is made, because whether a short label is unique depends on all the
    // roots. With http and https roots of one host, "//host/" counts 2 and both show their whole
    // address.
    std::unordered_map<std::string, int> rootLabels;
    for (const SiteNodeInfo& node : rows)
        if (node.isRoot)
            ++rootLabels[shortLabel(rootText(node))];
    for (const SiteNodeInfo& node : rows) {
        const std::optional<WebEntryFields>& entry = node.entry;
        const bool page = entry && entry->type == ScanMediaTypes::kPageType;
        const bool pageName = entry && isPageName(entry->name, pageTypes);
        QString label;
        if (node.isRoot) {
            const std::string text = rootText(node);
            const std::string shortText = shortLabel(text);
            label = fromUtf8(rootLabels[shortText] > 1 ? text : shortText);
        } else {
            // The link tree shows pages, the folder tree folders; the files of both are listed in
            // the file view.
            if (mode == SiteScanner::kLinkTree && node.isFolder && !page && !pageName)
                continue;
            if (mode == SiteScanner::kFolderTree && !node.isFolder)
                continue;
            // A node with nothing below it is shown only if it is a page by type or by name, so an
            // empty folder does not appear in the folder tree.
            if (!node.hasChildren && !page && !pageName)
                continue;
            label = entry ? fromUtf8(webRowName(*entry)) : QString();
        }
        // A node whose parent was skipped above is not found in items and becomes a top-level
        // item.
        auto parent = node.isRoot ? items.end() : items.find(node.parentId);
        auto* item = parent != items.end() ? new QTreeWidgetItem(parent->second.first)
                                           : new QTreeWidgetItem(page_.tree_);
        item->setText(0, label.left(ScanTab::kMaxRowText));
        item->setData(0, Qt::UserRole, QVariant::fromValue<quint64>(node.id));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setData(0, kPageNameRole, pageName);
        // Each tree mode keeps its own marks and expansion in the node's word.
        item->setCheckState(0, (node.ownerBits & markBit(mode)) != 0 ? Qt::Checked : Qt::Unchecked);
        // The node of a one-page fetch stays open until the work is done.
        if ((node.ownerBits & expandBit(mode)) != 0 || (page_.expandNodeSet_ && node.id == page_.expandNode_))
            open.push_back(item);
        // The done flag is kept with the item so that the pictures can be set later without
        // looking up each node again.
        items[node.id] = { item, entry && entry->done != 0 };
    }
    // Depth 0 is the top-level items: they are opened at every rebuild, whatever their expand bits
    // say. Deeper items open only through the list gathered above.
    page_.tree_->expandToDepth(0);
    for (QTreeWidgetItem* item : open)
        item->setExpanded(true);
    // The blocked signals cannot bring the pictures up to date, so they are set here, after the
    // expansion they depend on.
    for (const auto& [id, shown] : items)
        setTreeImage(shown.first, shown.first->isExpanded(), shown.second);
    // Id 0 stands for no selection. A node that was removed or is not shown in this mode leaves
    // nothing to select.
    if (const auto again = items.find(selected); selected != 0 && again != items.end())
        page_.tree_->setCurrentItem(again->second.first);
    page_.tree_->setUpdatesEnabled(true);
}

// A click on empty space keeps the current item, and the menu then acts on that one. The point is
// in viewport coordinates, as itemAt expects.
void ScanTabTree::OnContextMenu(const QPoint& point)
{
    if (QTreeWidgetItem* item = page_.tree_->itemAt(point))
        page_.tree_->setCurrentItem(item);
    QMenu menu(&page_);
    const auto add = [&](int id, const char* text) {
        QAction* action = menu.addAction(QString::fromLatin1(text));
        action->setData(id);
        QObject::connect(action, &QAction::triggered, &page_, [this, id] { RunTreeCommand(id); });
    };
    add(ScanTab::kCmdExpandTree, "&Expand Tree");
    add(ScanTab::kCmdCollapseTree, "&Collapse Tree");
    menu.addSeparator();
    add(ScanTab::kCmdMarkTree, "&Mark");
    add(ScanTab::kCmdUnmarkTree, "&Unmark");
    add(ScanTab::kCmdMarkAllTree, "M&ark All");
    add(ScanTab::kCmdUnmarkAllTree, "U&nmark All");
    menu.addSeparator();
    add(ScanTab::kCmdScanItem, "&Scan Item");
    add(ScanTab::kCmdDisplayPage, "&Display Page");
    menu.addSeparator();
    add(ScanTab::kCmdDeleteSubtree, "&Delete Subtree");
    add(ScanTab::kCmdDeleteAllTree, "Delete &All");
    menu.addSeparator();
    add(ScanTab::kCmdTreeProperties, "&Properties");
    const bool selected = page_.tree_->currentItem() != nullptr;
    const bool any = page_.tree_->topLevelItemCount() > 0;
    // The three "All" commands need only a tree that is not empty; the others need a current item.
    // Separators carry no id and fall in the second group, where it makes no difference.
    for (QAction* action : menu.actions()) {
        const int id = action->data().toInt();
        action->setEnabled(id == ScanTab::kCmdMarkAllTree || id == ScanTab::kCmdUnmarkAllTree
                    || id == ScanTab::kCmdDeleteAllTree
                ? any
                : selected);
    }
    // exec runs an event loop of its own, so the tree may be rebuilt while the menu is open. For
    // that reason the commands read the current item when they run and are not given it here.
    menu.exec(page_.tree_->viewport()->mapToGlobal(point));
}

// Does not rely on the menu's greyed entries: the commands that act on the selected item check for
// it themselves and do nothing without one. Unknown ids are ignored.
void ScanTabTree::RunTreeCommand(int id)
{
    switch (id) {
    case ScanTab::kCmdExpandTree:
        ExpandTreeItem(true);
        break;
    case ScanTab::kCmdCollapseTree:
        ExpandTreeItem(false);
        break;
    case ScanTab::kCmdScanItem:
        ScanTreeItem();
        break;
    case ScanTab::kCmdDisplayPage:
        DisplayTreePage();
        break;
    case ScanTab::kCmdTreeProperties:
        ShowTreeItemProperties();
        break;
    case ScanTab::kCmdMarkTree:
    case ScanTab::kCmdUnmarkTree:
        MarkTreeItem(id == ScanTab::kCmdMarkTree);
        break;
    case ScanTab::kCmdMarkAllTree:
    case ScanTab::kCmdUnmarkAllTree:
        MarkAllTreeItems(id == ScanTab::kCmdMarkAllTree);
        break;
    case ScanTab::kCmdDeleteSubtree:
        DeleteTreeSubtree();
        break;
    case ScanTab::kCmdDeleteAllTree:
        DeleteAllTree();
        break;
    default:
        break;
    }
}

void ScanTabTree::ExpandTreeItem(bool expand)
{
    QTreeWidgetItem* item = page_.tree_->currentItem();
    if (item == nullptr)
        return;
    std::vector<QTreeWidgetItem*> pending { item };
    while (!pending.empty()) {
        QTreeWidgetItem* next = pending.back();
        pending.pop_back();
        next->setExpanded(expand);
        // Called directly because Qt sends no signal for an item that is already in the wanted
        // state, and its bit has to be stored all the same.
        noteExpanded(next, expand);
        for (int i = 0; i < next->childCount(); ++i)
            pending.push_back(next->child(i));
    }
}

std::string ScanTabTree::selectedAddress(bool folderSlash)
{
    QTreeWidgetItem* item = page_.tree_->currentItem();
    if (item == nullptr)
        return {};
    const std::optional<SiteNodeInfo> node = page_.view_.node(nodeIdOf(item));
    if (!node || !node->entry || node->entry->url.getText() == nullptr)
        return {};
    std::string address = node->entry->url.getText();
    if (folderSlash && node->isFolder && !address.empty() && address.back() != '/')
        address += '/';
    return address;
}

void ScanTabTree::ScanTreeItem()
{
    const std::string address = selectedAddress(true);
    if (!address.empty())
        queueOnePage(address);
}

// Stopping the workers first means that a scan or download under way is broken off for this page.
void ScanTabTree::queueOnePage(const std::string& address)
{
    // One page, without following its links.
    page_.workers_.stop();
    // False only when no thread can be made; the queued work then waits for the next start.
    (void)page_.workers_.start();
    if (!page_.scanner_.queuePage(address.c_str(), true))
        page_.showFailure(QStringLiteral("%1: nothing to scan").arg(fromUtf8(address)));
    // Needed even when the page was refused, since the workers were restarted either way.
    page_.UpdateRunningState(true);
}

// Gives the part of the row that counts as the label for OnTreeDblClick, so that a hit on the
// check box, the picture or the space behind the text is left out.
QRect ScanTabTree::treeLabelRect(QTreeWidgetItem* item) const
{
    if (item == nullptr)
        return {};
    // Where the item's delegate puts its text, as wide as the text itself.
    QStyleOptionViewItem option;
    option.initFrom(page_.tree_);
    option.rect = page_.tree_->visualItemRect(item);
    option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasCheckIndicator;
    option.state |= QStyle::State_Enabled;
    option.text = item->text(0);
    // The picture pushes the text to the right; without it in the option the rectangle would start
    // too far left.
    if (!item->icon(0).isNull()) {
        option.features |= QStyleOptionViewItem::HasDecoration;
        option.icon = item->icon(0);
        option.decorationSize = page_.tree_->iconSize();
    }
    const QRect text
        = page_.tree_->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, page_.tree_);
    const int margin
        = page_.tree_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, page_.tree_) + 1;
    // A text 80 pixels wide with a margin of 3 gives 86, but no more than the room the style
    // leaves: if that is 50, the width is 50.
    const int width = std::min(option.fontMetrics.horizontalAdvance(option.text) + 2 * margin, text.width());
    return { text.left(), option.rect.top(), std::max(width, 0), option.rect.height() };
}

int ScanTabTree::treeImageOf(const QTreeWidgetItem* item)
{
    return item != nullptr ? item->data(0, kImageRole).toInt() : 0;
}

// Marks the item and everything below it, and never unmarks. Returns 1 only when a page was
// queued; 0 can also follow a change of marks, for instance when the entry is already done.
int ScanTabTree::OnTreeDblClick(const QPoint& viewportPoint)
{
    QTreeWidgetItem* item = page_.tree_->itemAt(viewportPoint);
    if (item == nullptr || !treeLabelRect(item).contains(viewportPoint))
        return 0;
    setTreeMark(item, true, true);
    page_.files_->RefreshFileList();
    const std::optional<SiteNodeInfo> node = page_.view_.node(nodeIdOf(item));
    if (!node || !node->entry || node->entry->done || node->entry->url.getText() == nullptr)
        return 0;
    std::string address = node->entry->url.getText();
    if (node->isFolder && !address.empty() && address.back() != '/')
        address += '/';
    // Set before the page is queued, so that a rebuild during the fetch already finds the node to
    // keep open.
    page_.expandNode_ = node->id;
    page_.expandNodeSet_ = true;
    queueOnePage(address);
    return 1;
}

void ScanTabTree::DisplayTreePage()
{
    const std::string address = selectedAddress(false);
    if (address.empty())
        return;
    if (!ScanTab::OpenWebAddress(address))
        page_.showFailure(QStringLiteral("%1: cannot be opened").arg(fromUtf8(address)));
}

void ScanTabTree::ShowTreeItemProperties()
{
    QTreeWidgetItem* item = page_.tree_->currentItem();
    if (item == nullptr)
        return;
    const std::optional<SiteNodeInfo> node = page_.view_.node(nodeIdOf(item));
    if (!node)
        return;
    // The dialog gets the copy made above, so it does not matter if the node is removed while the
    // dialog is open.
    WebTreePropertiesDlg dialog(*node, &page_);
    dialog.exec();
}

void ScanTabTree::switchTreeMode()
{
    // Each tree keeps its own pair of the file view's web-form values.
    const int mode = treeMode();
    if (ThumbnailView* view = ThumbnailView::instance()) {
        // The radio buttons have changed by now, so mode is the new tree and 1 - mode the one
        // being left: on a switch to folders (1) the view's values are stored in slot 0 and slot 1
        // is loaded.
        auto& other = page_.formValues_[static_cast<size_t>(1 - mode)];
        view->GetFormOptions(other[0], other[1]);
        const auto& chosen = page_.formValues_[static_cast<size_t>(mode)];
        view->SetFormOptions(chosen[0], chosen[1]);
    }
    page_.files_->clearRows();
    // With the items gone, RebuildTree finds no current item, so the selection is not carried from
    // one tree to the other.
    page_.tree_->clear();
    RebuildTree();
    page_.files_->RefreshFileList();
}

// ---------------------------------------------------------------------------------------------
// The site tree's marks and deletions

int ScanTabTree::treeMode() const
{
    // The radio button is the only place the mode is kept. The result also serves as an index into
    // formValues_ and as a shift for the node bits, so it has to stay 0 or 1.
    return page_.directories_->isChecked() ? SiteScanner::kFolderTree : SiteScanner::kLinkTree;
}

uint64_t ScanTabTree::nodeIdOf(const QTreeWidgetItem* item)
{
    return item != nullptr ? item->data(0, Qt::UserRole).value<quint64>() : 0;
}

// The picture follows every change, but the expand bit is stored only when the page is not
// changing the tree itself.
void ScanTabTree::noteExpanded(QTreeWidgetItem* item, bool expanded)
{
    setTreeImage(item, expanded);
    if (page_.treeQuiet_)
        return;
    // A node that is gone keeps nothing.
    (void)page_.view_.setOwnerBit(nodeIdOf(item), expandBit(treeMode()), expanded);
}

void ScanTabTree::setTreeImage(QTreeWidgetItem* item, bool open)
{
    const std::optional<WebEntryFields> entry = page_.view_.entryOfNode(nodeIdOf(item));
    // A node without an entry gets the picture of one that is not done.
    setTreeImage(item, open, entry && entry->done != 0);
}

void ScanTabTree::setTreeImage(QTreeWidgetItem* item, bool open, bool done)
{
    const int id = TreeNodeBitmap(item->data(0, kPageNameRole).toBool(), done, open);
    if (item->data(0, kImageRole).toInt() == id)
        return;
    // A new picture is no new mark.
    const bool wasQuiet = page_.treeQuiet_;
    // Setting the icon and the data makes Qt report the item as changed, just as a check box does.
    // The old value is put back afterwards, not false, so a caller that was already quiet stays
    // so.
    page_.treeQuiet_ = true;
    item->setIcon(0, QIcon(WebBitmap(id)));
    item->setData(0, kImageRole, id);
    page_.treeQuiet_ = wasQuiet;
}

// Compares what follows the last dot, ignoring case: "index.HTML" is a page name, a name without a
// dot is not. The scanner's page types are compared without a dot too.
bool ScanTabTree::isPageName(const std::string& name, const std::vector<std::string>& pageTypes)
{
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    const std::string ext = name.substr(dot + 1);
    for (const char* page : { "htm", "html", "shtml", "asp" })
        if (strcasecmp(ext.c_str(), page) == 0)
            return true;
    return std::any_of(pageTypes.begin(), pageTypes.end(),
        [&](const std::string& type) { return strcasecmp(type.c_str(), ext.c_str()) == 0; });
}

// Sets the check box and the node's bit together, so that the next rebuild shows the same mark.
// Only items now in the tree are reached, and only the current mode's bit changes; the other tree
// keeps its marks.
void ScanTabTree::setTreeMark(QTreeWidgetItem* item, bool mark, bool recursive)
{
    const bool wasQuiet = page_.treeQuiet_;
    page_.treeQuiet_ = true;
    const uint16_t bit = markBit(treeMode());
    std::vector<QTreeWidgetItem*> pending { item };
    while (!pending.empty()) {
        QTreeWidgetItem* next = pending.back();
        pending.pop_back();
        next->setCheckState(0, mark ? Qt::Checked : Qt::Unchecked);
        // A node that is gone keeps nothing.
        (void)page_.view_.setOwnerBit(nodeIdOf(next), bit, mark);
        if (recursive)
            for (int i = 0; i < next->childCount(); ++i)
                pending.push_back(next->child(i));
    }
    page_.treeQuiet_ = wasQuiet;
}

// Marks this item alone, unlike a double click, which takes its children too.
void ScanTabTree::MarkTreeItem(bool mark)
{
    QTreeWidgetItem* item = page_.tree_->currentItem();
    if (item == nullptr)
        return;
    setTreeMark(item, mark, false);
    page_.files_->RefreshFileList();
}

void ScanTabTree::MarkAllTreeItems(bool mark)
{
    for (int i = 0; i < page_.tree_->topLevelItemCount(); ++i)
        setTreeMark(page_.tree_->topLevelItem(i), mark, true);
    page_.files_->RefreshFileList();
}

void ScanTabTree::DeleteTreeSubtree()
{
    QTreeWidgetItem* item = page_.tree_->currentItem();
    const std::string address = selectedAddress(false);
    if (item == nullptr || address.empty())
        return;
    // Without this the deleted site would return as a root when the history is next loaded.
    page_.forgetUrlHistory(address);
    // The rows point into the scanner's entries: they go before the entries do.
    page_.files_->clearRows();
    // The node to be kept open may be among those removed.
    page_.expandNodeSet_ = false;
    page_.scanner_.removeNode(address.c_str());
    RebuildTree();
    page_.files_->RefreshFileList();
}

void ScanTabTree::DeleteAllTree()
{
    page_.files_->clearRows();
    page_.expandNodeSet_ = false;
    page_.scanner_.clearAll();
    page_.address_->clear();
    // The box is empty by now, so this blanks all the stored slots.
    page_.SaveUrlHistory();
    page_.tree_->clear();
    page_.files_->RefreshFileList();
}

} // namespace quarn
