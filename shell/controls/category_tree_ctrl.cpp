/*
 * Shows a volume's categories as a tree of tick boxes and turns the ticks into a file list.
 * FillTree copies the categories and stores each one's id in its item. A click on a box goes
 * through ToggleTick, a click elsewhere goes straight to RefreshList, which gathers the ticked
 * ids, takes the mode from the combo's text and queries the volume. FillTree keeps the volume
 * pointer for those later queries but does not refresh the buddy itself.
 */
#include "shell/controls/category_tree_ctrl.h"

#include "catalogue/category_file_lists.h"
#include "catalogue/category_tree_snapshot.h"
#include "catalogue/file_item.h"
#include "catalogue/id_set.h"
#include "shell/controls/category_pictures.h"
#include "shell/controls/shell_list_ctrl.h"

#include <QComboBox>

#include <map>

namespace quarn {

CategoryTreeCtrl::CategoryTreeCtrl(QWidget* parent)
    : CheckTreeWidget(parent)
{
    setObjectName(QStringLiteral("CategoryTreeCtrl"));
    connect(this, &CheckTreeWidget::stateClicked, this, [this](QTreeWidgetItem* item) { ToggleTick(item); });
    // A click elsewhere on an item has had its default handling (it became current).
    connect(this, &CheckTreeWidget::labelClicked, this, [this] { RefreshList(); });
    connect(this, &QTreeWidget::itemExpanded, this, [](QTreeWidgetItem* item) {
        item->setIcon(0, CategoryPictures::picture(CategoryPictures::kOpenFolder));
    });
    connect(this, &QTreeWidget::itemCollapsed, this, [](QTreeWidgetItem* item) {
        item->setIcon(0, CategoryPictures::picture(CategoryPictures::kClosedFolder));
    });
}

void CategoryTreeCtrl::SetModeBox(QComboBox* box)
{
    modeBox_ = box;
    // A sorted list, as the main window's match-mode box is: "Exact Match", "Including All",
    // "Including Any".
    if (box != nullptr && box->count() == 0)
        box->addItems({ QString::fromLatin1(kExactMatch), QString::fromLatin1(kIncludingAll),
            QString::fromLatin1(kIncludingAny) });
}

void CategoryTreeCtrl::CreateImageLists()
{
    if (imageLists_)
        return;
    imageLists_ = true;
    setIconSize(QSize(16, 16));
}

void CategoryTreeCtrl::FillTree(Volume* volume)
{
    // Deletes the old items, so item pointers kept from an earlier fill are invalid from here on,
    // also when the volume is null.
    clear();
    volume_ = volume;
    if (volume == nullptr)
        return;
    // One copy of the categories for the whole build.
    const std::vector<CategoryRow> rows = CategoryRowsInSlotOrder(*volume);
    // Children by parent, so that every category goes under its parent whatever the order of
    // the table's slots.
    std::multimap<int, const CategoryRow*> children;
    // The map holds pointers into rows, which must therefore stay unchanged until the build is
    // done.
    for (const CategoryRow& row : rows)
        children.emplace(row.parent, &row);
    // A chain of n different categories has at most n levels. The bound ends the recursion when a
    // repeated id closes a loop, such as 5 under -1, 6 under 5 and 5 again under 6.
    const size_t deepest = rows.size();
    auto insert = [&](auto&& self, int parent, QTreeWidgetItem* parentItem, size_t depth) -> void {
        if (depth > deepest)
            return;
        const auto [first, last] = children.equal_range(parent);
        for (auto at = first; at != last; ++at) {
            const CategoryRow& row = *at->second;
            if (row.id == parent)
                continue;
            auto* item = new QTreeWidgetItem(QStringList { QString::fromStdString(row.name) });
            item->setData(0, kIdRole, row.id);
            item->setIcon(0, CategoryPictures::picture(CategoryPictures::kClosedFolder));
            setChecked(item, false);
            InsertSorted(this, parentItem, item);
            self(self, row.id, item, depth + 1);
        }
    };
    // Parent -1 stands for the top level. A category whose chain of parents does not lead there
    // gets no item.
    insert(insert, -1, nullptr, size_t { 0 });
    if (topLevelItemCount() == 1)
        topLevelItem(0)->setExpanded(true);
}

QTreeWidgetItem* CategoryTreeCtrl::FindItemByData(int id) const
{
    for (QTreeWidgetItem* item = NextItem(nullptr); item != nullptr; item = NextItem(item))
        if (item->data(0, kIdRole).toInt() == id)
            return item;
    return nullptr;
}

void CategoryTreeCtrl::ToggleTick(QTreeWidgetItem* item)
{
    if (item == nullptr)
        return;
    // The item's own state decides for the whole branch: an unticked item with one ticked child
    // ends with both ticked. Items above it are left as they are.
    const bool ticked = !IsTicked(item);
    SetTick(item, ticked);
    std::vector<QTreeWidgetItem*> open { item };
    while (!open.empty()) {
        QTreeWidgetItem* at = open.back();
        open.pop_back();
        for (int i = 0; i < at->childCount(); ++i) {
            SetTick(at->child(i), ticked);
            open.push_back(at->child(i));
        }
    }
    // Once, after the whole branch is set, so that the query sees no half-changed ticks.
    RefreshList();
}

int CategoryTreeCtrl::selectionMode() const
{
    const QString text = modeBox_ != nullptr ? modeBox_->currentText() : QString();
    if (text == QLatin1String(kIncludingAll))
        return kModeAll;
    if (text == QLatin1String(kExactMatch))
        return kModeExact;
    // Also the answer when there is no combo box or its text is none of the three.
    return kModeAny;
}

void CategoryTreeCtrl::RefreshList()
{
    if (buddy_ == nullptr)
        return;
    buddy_->SetRedraw(false);
    // Cleared before the volume is looked at, so that without a volume the list ends up empty.
    buddy_->DeleteAllItemsData();
    if (volume_ != nullptr) {
        IdSet ticked;
        for (QTreeWidgetItem* item = NextItem(nullptr); item != nullptr; item = NextItem(item))
            if (IsTicked(item))
                ticked.add(static_cast<uint16_t>(item->data(0, kIdRole).toInt()));
        for (const FileItem& file : FilesOfSelection(*volume_, ticked, selectionMode()))
            buddy_->AddFile(file);
    }
    buddy_->SetRedraw(true);
}

} // namespace quarn
