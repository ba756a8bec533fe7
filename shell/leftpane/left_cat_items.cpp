// LeftCat (shell/leftpane/left_cat.h): the tree's items, their pictures and ticks, the building of
// the tree from the volume, the ticks and caret kept per volume, and letting the volume go.
#include "shell/leftpane/left_cat.h"

#include "catalogue/category_kind.h"
#include "catalogue/category_tree_changes.h"
#include "catalogue/category_tree_snapshot.h"
#include "catalogue/volume.h"
#include "core/debug_printf.h"
#include "core/stop_watch.h"
#include "platform/qt/ui_thread.h"
#include "platform/registry.h"
#include "shell/controls/add_files_queue.h"
#include "shell/controls/category_pictures.h"
#include "shell/controls/category_tree.h"
#include "shell/leftpane/left_cat_parts.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QTreeWidgetItem>

#include <algorithm>
#include <charconv>
#include <optional>
#include <set>

namespace quarn {

using left_cat::kDateKinds;
using left_cat::kNodeRole;
using left_cat::stdtext;

// ---------------------------------------------------------------------------------------------
// Items, pictures and checks

QTreeWidgetItem* LeftCat::makeCategoryItem(int id, int parentId, const char* name, bool expanded)
{
    auto* node = new CatTreeNode(name, id, parentId, nodes_);
    auto* item = new QTreeWidgetItem(QStringList { QString::fromUtf8(node->name()) });
    item->setData(0, kNodeRole, QVariant::fromValue(reinterpret_cast<quintptr>(node)));
    item->setFlags(item->flags() | Qt::ItemIsEditable | Qt::ItemIsDropEnabled);
    node->setItem(item);
    CheckTreeWidget::setChecked(item, node->mark() != 0, true);
    if (expanded)
        expandLater_.push_back(item); // once its children are in
    return item;
}

QTreeWidgetItem* LeftCat::insertCategory(int id, int parentId, const char* name, bool expanded, bool sorted)
{
    QTreeWidgetItem* item = makeCategoryItem(id, parentId, name, expanded);
    CatTreeNode* node = nodeOf(item);
    QTreeWidgetItem* parentItem
        = node->parent() != nullptr ? static_cast<QTreeWidgetItem*>(node->parent()->item()) : nullptr;
    if (sorted) {
        InsertSorted(tree_, parentItem, item);
    } else if (parentItem != nullptr) {
        parentItem->addChild(item);
    } else {
        tree_->addTopLevelItem(item);
    }
    refreshPicture(item);
    if (parentItem != nullptr)
        refreshPicture(parentItem);
    return item;
}

std::vector<QTreeWidgetItem*> LeftCat::makeWholeTree(const std::vector<CategoryRow>& rows, int rootId,
    const std::set<int>& dateParents, std::set<QTreeWidgetItem*>& dateItems, bool& anyExpandedFlag,
    int& count)
{
    // Every item is made, sorted by name and given its picture before the tree takes it: an item
    // in a tree tells the tree's view of each change, which for thousands of categories costs
    // far more than the items themselves. The order is the one inserting each item sorted gives
    // (after the items of an equal name).
    std::vector<QTreeWidgetItem*> tops;
    std::vector<QTreeWidgetItem*> made;
    made.reserve(rows.size());
    for (const CategoryRow& row : rows) {
        QTreeWidgetItem* item = makeCategoryItem(row.id, row.parent, row.name.c_str(), row.expanded);
        CatTreeNode* node = nodeOf(item);
        if (QTreeWidgetItem* parent
            = node->parent() != nullptr ? static_cast<QTreeWidgetItem*>(node->parent()->item()) : nullptr)
            parent->addChild(item);
        else
            tops.push_back(item);
        made.push_back(item);
        if (row.expanded)
            anyExpandedFlag = true;
        if (row.id == rootId)
            rootItem_ = item;
        if (dateParents.count(row.id) != 0)
            dateItems.insert(item);
        ++count;
    }
    auto byName = [](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
        return a->text(0).compare(b->text(0), Qt::CaseInsensitive) < 0;
    };
    for (QTreeWidgetItem* item : made)
        if (item->childCount() > 1) {
            QList<QTreeWidgetItem*> children = item->takeChildren();
            std::stable_sort(children.begin(), children.end(), byName);
            // Then as the tree orders them: dates by date, the root's by kind.
            if (dateItems.count(item) != 0)
                orderChildren(children, true);
            if (item == rootItem_)
                orderChildren(children, false);
            item->addChildren(children);
        }
    std::stable_sort(tops.begin(), tops.end(), byName);
    for (QTreeWidgetItem* item : made)
        refreshPicture(item);
    return tops;
}

void LeftCat::expandProgrammatically(QTreeWidgetItem* item, bool expand)
{
    const bool was = programmatic_;
    programmatic_ = true;
    item->setExpanded(expand);
    programmatic_ = was;
}

void LeftCat::refreshPicture(QTreeWidgetItem* item)
{
    CatTreeNode* node = nodeOf(item);
    if (node == nullptr) {
        item->setIcon(0, CategoryPictures::picture(CategoryPictures::kCategory));
        return;
    }
    const QIcon* icon = nullptr;
    Volume* v = volume();
    const int id = node->categoryId();
    const std::optional<int> known = v != nullptr ? CategoryKindOf(*v, id) : std::nullopt;
    if (known) {
        const int kind = *known;
        if (kind == CategoryKind::kRoot)
            icon = &CategoryPictures::picture(CategoryPictures::kRoot);
        else if (CategoryPictures::hasKindPicture(kind))
            icon = &CategoryPictures::kindPicture(kind);
    }
    if (icon == nullptr && (id == 0 || !known))
        icon = &CategoryPictures::picture(CategoryPictures::kRoot);
    if (icon == nullptr && node->parent() != nullptr) {
        const int parentKind = kindOf(node->parent()->categoryId());
        if (parentKind != CategoryKind::kDownloads && parentKind == CategoryKind::kDirectories) {
            icon = &CategoryPictures::picture(CategoryPictures::kDisk);
        } else if (parentKind == CategoryKind::kDownloads) {
            const QString name = QString::fromUtf8(node->name());
            if (name.compare(QLatin1String("web"), Qt::CaseInsensitive) == 0)
                icon = &CategoryPictures::picture(CategoryPictures::kWeb);
            else if (name.compare(QLatin1String("news"), Qt::CaseInsensitive) == 0)
                icon = &CategoryPictures::picture(CategoryPictures::kNews);
            else if (name.compare(QLatin1String("FTP"), Qt::CaseInsensitive) == 0)
                icon = &CategoryPictures::picture(CategoryPictures::kFtp);
            else if (name.compare(QLatin1String("Disk"), Qt::CaseInsensitive) == 0)
                icon = &CategoryPictures::picture(CategoryPictures::kDisk);
        }
    }
    if (icon == nullptr && node->hasChildren())
        icon = &CategoryPictures::picture(
            item->isExpanded() ? CategoryPictures::kOpenFolder : CategoryPictures::kClosedFolder);
    if (icon == nullptr) {
        if (liesBelowKind(id, CategoryKind::kDirectories))
            icon = &CategoryPictures::picture(CheckTreeWidget::isChecked(item)
                    ? CategoryPictures::kOpenFolder
                    : CategoryPictures::kClosedFolder);
        else
            icon = &CategoryPictures::picture(CategoryPictures::kCategory);
    }
    // An item in a tree tells its view of every icon set, the same one too.
    if (item->data(0, Qt::DecorationRole).value<QIcon>().cacheKey() != icon->cacheKey())
        item->setIcon(0, *icon);
}

void LeftCat::refreshAllPictures()
{
    // Down every branch with a stack of its own (stepping item by item looks up each item's
    // place among its siblings).
    std::vector<QTreeWidgetItem*> stack;
    for (int i = tree_->topLevelItemCount() - 1; i >= 0; --i)
        stack.push_back(tree_->topLevelItem(i));
    while (!stack.empty()) {
        QTreeWidgetItem* item = stack.back();
        stack.pop_back();
        refreshPicture(item);
        for (int i = item->childCount() - 1; i >= 0; --i)
            stack.push_back(item->child(i));
    }
}

void LeftCat::setItemChecked(QTreeWidgetItem* item, bool checked)
{
    if (CatTreeNode* node = nodeOf(item))
        node->setMark(checked ? 1 : 0);
    CheckTreeWidget::setChecked(item, checked, true);
    refreshPicture(item);
}

std::vector<QTreeWidgetItem*> left_cat::descendants(QTreeWidgetItem* item)
{
    AssertOnUiThread();
    std::vector<QTreeWidgetItem*> out;
    std::vector<QTreeWidgetItem*> stack { item };
    while (!stack.empty()) {
        QTreeWidgetItem* at = stack.back();
        stack.pop_back();
        for (int i = at->childCount() - 1; i >= 0; --i) {
            out.push_back(at->child(i));
            stack.push_back(at->child(i));
        }
    }
    return out;
}

void LeftCat::setSubtreeChecked(QTreeWidgetItem* item, bool checked)
{
    setItemChecked(item, checked);
    for (QTreeWidgetItem* child : left_cat::descendants(item))
        setItemChecked(child, checked);
}

bool LeftCat::tickWithParent(QTreeWidgetItem* item)
{
    const CatTreeNode* parent = item != nullptr ? nodeOf(item->parent()) : nullptr;
    if (parent == nullptr || parent->mark() == 0 || CheckTreeWidget::isChecked(item))
        return false;
    setItemChecked(item, true);
    return true;
}

void LeftCat::setAllChecked(bool checked)
{
    for (QTreeWidgetItem* item = tree_->NextItem(nullptr); item != nullptr; item = tree_->NextItem(item))
        setItemChecked(item, checked);
}

// ---------------------------------------------------------------------------------------------
// Rebuilding

void LeftCat::RebuildTree(bool full)
{
    if (tree_->editing()) {
        rebuildAfterEdit_ = true;
        fullRebuildAfterEdit_ = fullRebuildAfterEdit_ || full;
        return;
    }
    StopWatch watch;
    Volume* v = volume();
    std::set<int> dateParents;
    int rootId = -1, indexId = -1, userId = -1;
    if (v != nullptr) {
        for (int kind : kDateKinds)
            if (int id = v->idArrayAt(kind); id >= 0)
                dateParents.insert(id);
        rootId = v->idArrayAt(CategoryKind::kRoot);
        indexId = v->idArrayAt(CategoryKind::kIndex);
        userId = v->idArrayAt(CategoryKind::kUser);
    }
    std::set<QTreeWidgetItem*> dateItems;
    int count = 0;
    bool anyExpandedFlag = false;
    // What the user chose in this volume's tree survives a rebuild: the ticked categories (whose
    // files the list shows) and the item with the caret. A tree of another volume leaves
    // nothing behind; the first tree of a volume takes what was kept for it last time.
    const bool sameVolume = v != nullptr && v == builtFor_ && v->path() == builtForPath_;
    const LeftCatTreeState::TreeState kept = sameVolume ? treeState_.currentTreeState()
        : v != nullptr                                  ? treeState_.storedTreeState(v->path())
                                                        : LeftCatTreeState::TreeState();
    bool ticked = false;
    // A category that came since the tree was last built for this volume (a folder imported
    // below a ticked branch) is ticked with its parent, so the list takes in its files at once.
    std::set<int> known;
    if (sameVolume)
        for (QTreeWidgetItem* item = tree_->NextItem(nullptr); item != nullptr; item = tree_->NextItem(item))
            if (const CatTreeNode* node = nodeOf(item))
                known.insert(node->categoryId());
    bool tickedNew = false;
    const bool wasProgrammatic = programmatic_;
    programmatic_ = true;
    tree_->blockSignals(true);

    bool doFull = full;
    if (!doFull && v != nullptr) {
        std::vector<int> added;
        for (const CategoryTreeChange& change : TakeCategoryTreeChanges(*v)) {
            if (change.kind != CategoryTreeChange::Kind::kAdded) {
                doFull = true;
                break;
            }
            added.push_back(change.categoryId);
        }
        if (!doFull) {
            // One copy of the new categories; a category the page made itself already has its item.
            for (const CategoryRow& row : CategoryRowsOf(*v, added)) {
                if (nodes_->findById(row.id) != nullptr)
                    continue;
                QTreeWidgetItem* item
                    = insertCategory(row.id, row.parent, row.name.c_str(), row.expanded, true);
                tickedNew = tickWithParent(item) || tickedNew;
                if (dateParents.count(row.id) != 0)
                    dateItems.insert(item);
                if (row.id == rootId)
                    rootItem_ = item;
                ++count;
            }
        }
    }
    if (doFull) {
        dropTarget_ = nullptr;
        contextItem_ = nullptr;
        rootItem_ = nullptr;
        tree_->clear();
        nodes_->clear();
        if (v != nullptr) {
            // The tree shows the volume's categories as they are now: one copy of them for the
            // whole build.
            const std::vector<CategoryRow> rows = TakeWholeCategoryTree(*v);
            const std::vector<QTreeWidgetItem*> tops
                = makeWholeTree(rows, rootId, dateParents, dateItems, anyExpandedFlag, count);
            tree_->addTopLevelItems(QList<QTreeWidgetItem*>(tops.begin(), tops.end()));
        }
        ++fullRebuilds_;
        DebugPrintf("\tafter create = %f\n", watch.Elapsed());
    } else {
        for (int id : dateParents)
            if (QTreeWidgetItem* item = itemForCategory(id))
                dateItems.insert(item);
        if (rootItem_ == nullptr && rootId >= 0)
            rootItem_ = itemForCategory(rootId);
    }

    // A whole tree was made in order.
    if (!doFull) {
        for (QTreeWidgetItem* item : dateItems)
            sortChildren(item, true);
        if (rootItem_ != nullptr)
            sortChildren(rootItem_, false);
    }
    for (QTreeWidgetItem* item : expandLater_)
        expandProgrammatically(item, true);
    expandLater_.clear();

    if (doFull) {
        if (rootItem_ != nullptr)
            expandProgrammatically(rootItem_, true);
        if (!anyExpandedFlag) {
            for (int id : { indexId, userId })
                if (QTreeWidgetItem* item = itemForCategory(id))
                    expandProgrammatically(item, true);
        }
        // A rebuild of changes that had to start afresh (the idle refresh after an import)
        // also keeps the open branches; one asked for in full opens the tree as above.
        ticked = treeState_.restoreTreeState(kept, !full);
        // In tree order, so a new branch below a ticked one comes ticked down to its leaves.
        if (sameVolume)
            for (QTreeWidgetItem* item = tree_->NextItem(nullptr); item != nullptr;
                 item = tree_->NextItem(item))
                if (const CatTreeNode* node = nodeOf(item);
                    node != nullptr && known.count(node->categoryId()) == 0)
                    tickedNew = tickWithParent(item) || tickedNew;
    }
    refreshAllPictures();
    tree_->blockSignals(false);
    programmatic_ = wasProgrammatic;
    builtFor_ = v;
    builtForPath_ = v != nullptr ? v->path() : std::string();

    // The text describes the list: it stays while the list shows a search of this volume.
    if (!sameVolume)
        searchShown_ = false;
    if (!searchShown_)
        progress_->setFormat(QString::fromLatin1(kNoSelectionText));
    progress_->update();
    tree_->viewport()->update();
    update();
    if (v != nullptr)
        (void)TakeCategoryTreeChanges(*v);
    DebugPrintf("\telapsed = %f\n", watch.Elapsed());
    DebugPrintf("\tVOLUME CHANGE: time=%f seconds, ncat=%d\n\n", watch.Elapsed(), count);
    // A volume just opened: its file names are read while the user looks, so that the first
    // keyword search finds them in memory.
    if (!sameVolume && v != nullptr)
        worker_->ReadNamesAhead(v);
    if ((!sameVolume && ticked) || tickedNew) {
        // The categories ticked last time, or new ones ticked with their parents: the list
        // shows their files.
        ApplySelection();
    }
    // Ticked categories that went with the rebuild are no longer kept either.
    treeState_.storeTreeState();
}

void LeftCat::orderChildren(QList<QTreeWidgetItem*>& children, bool dates) const
{
    const int version = volume() != nullptr ? volume()->versionNumber() : 0;
    auto orderOf = [version](const QTreeWidgetItem* item) {
        const std::string name = stdtext(item->text(0));
        switch (indexKindFromName(name.c_str(), version)) {
        case CategoryKind::kDownloads:
            return 1;
        case CategoryKind::kBookmarks:
            return 2;
        case CategoryKind::kUncategorised:
            return 3;
        case CategoryKind::kIndex:
            return 4;
        case CategoryKind::kUser:
            return 5;
        case CategoryKind::kWelcome:
            return 6;
        default:
            return 0;
        }
    };
    auto dateOf = [this](const QTreeWidgetItem* item) {
        DateCategoryKey key;
        if (nodeOf(item) != nullptr)
            key = DateCategoryKey::parse(nodeOf(item)->name());
        return key.value;
    };
    if (dates)
        std::stable_sort(children.begin(), children.end(),
            [&](const QTreeWidgetItem* a, const QTreeWidgetItem* b) { return dateOf(a) < dateOf(b); });
    else
        std::stable_sort(children.begin(), children.end(),
            [&](const QTreeWidgetItem* a, const QTreeWidgetItem* b) { return orderOf(a) < orderOf(b); });
}

void LeftCat::sortChildren(QTreeWidgetItem* parent, bool dates)
{
    // Taking the children out and putting them back loses which branches are open and where
    // the caret is (an item out of the tree is not open and cannot be current): both are read
    // while the children are still in and restored after.
    QTreeWidgetItem* current = tree_->currentItem();
    std::vector<std::pair<QTreeWidgetItem*, bool>> expanded;
    for (QTreeWidgetItem* each : left_cat::descendants(parent))
        expanded.emplace_back(each, each->isExpanded());
    QList<QTreeWidgetItem*> children = parent->takeChildren();
    orderChildren(children, dates);
    parent->addChildren(children);
    for (auto& [item, open] : expanded)
        expandProgrammatically(item, open);
    if (current != nullptr && tree_->currentItem() != current) {
        const QSignalBlocker block(tree_);
        tree_->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    }
}

void LeftCat::RefreshKeepingExpansion(bool apply)
{
    std::vector<int> open;
    for (QTreeWidgetItem* item = tree_->NextItem(nullptr); item != nullptr && open.size() < kMaxRemembered;
         item = tree_->NextItem(item))
        if (item->isExpanded())
            if (CatTreeNode* node = nodeOf(item))
                open.push_back(node->categoryId());
    RebuildTree(true);
    for (int id : open)
        if (QTreeWidgetItem* item = itemForCategory(id))
            expandProgrammatically(item, true);
    refreshAllPictures();
    if (apply)
        ApplySelection();
}

void LeftCat::CancelSearch()
{
    // The search may be waiting for this thread to take a file: let messages through meanwhile.
    worker_->CancelAndWait([] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
}

void LeftCat::VolumeClosing()
{
    CancelSearch();
    playTimer_->stop();
    dropTarget_ = nullptr;
    contextItem_ = nullptr;
    rootItem_ = nullptr;
    tree_->blockSignals(true);
    tree_->clear();
    tree_->blockSignals(false);
    nodes_->clear();
    queue_.reset();
    searchState_ = 0;
    searchShown_ = false;
    builtFor_ = nullptr;
    builtForPath_.clear();
    treeState_.forgetStored();
    progress_->setFormat(QString::fromLatin1(kNoSelectionText));
}

} // namespace quarn
