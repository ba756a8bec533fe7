#include "shell/controls/category_tree_ctrl.h"

#include "catalogue/file_item.h"
#include "catalogue/file_query.h"
#include "catalogue/volume.h"
#include "core/store/category_table.h"
#include "core/threads/recursive_lock.h"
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
    if (box != nullptr && box->count() == 0)
        box->addItems({ QString::fromLatin1(kIncludingAny), QString::fromLatin1(kIncludingAll),
            QString::fromLatin1(kExactMatch) });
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
    clear();
    volume_ = volume;
    if (volume == nullptr)
        return;
    RecursiveLockGuard guard(volume->lock());
    const CategoryTable* table = volume->categoryTable();
    if (table == nullptr)
        return;
    // Children by parent, so that every category goes under its parent whatever the order of
    // the table's slots.
    std::multimap<int, const CategoryRecord*> children;
    for (int slot = 0; slot < table->slotCount(); ++slot)
        if (const CategoryRecord* record = table->slotRecord(slot); record != nullptr && record->inUse())
            children.emplace(record->parent, record);
    auto insert = [&](auto&& self, int parent, QTreeWidgetItem* parentItem, int depth) -> void {
        if (depth > table->slotCount())
            return;
        const auto [first, last] = children.equal_range(parent);
        for (auto at = first; at != last; ++at) {
            const CategoryRecord* record = at->second;
            if (record->id == parent)
                continue;
            auto* item = new QTreeWidgetItem(QStringList { QString::fromUtf8(record->name) });
            item->setData(0, kIdRole, static_cast<int>(record->id));
            item->setIcon(0, CategoryPictures::picture(CategoryPictures::kClosedFolder));
            setChecked(item, false);
            InsertSorted(this, parentItem, item);
            self(self, record->id, item, depth + 1);
        }
    };
    insert(insert, -1, nullptr, 0);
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
    RefreshList();
}

int CategoryTreeCtrl::selectionMode() const
{
    const QString text = modeBox_ != nullptr ? modeBox_->currentText() : QString();
    if (text == QLatin1String(kIncludingAll))
        return kModeAll;
    if (text == QLatin1String(kExactMatch))
        return kModeExact;
    return kModeAny;
}

void CategoryTreeCtrl::RefreshList()
{
    if (buddy_ == nullptr)
        return;
    buddy_->SetRedraw(false);
    buddy_->DeleteAllItemsData();
    if (volume_ != nullptr) {
        IdSet ticked;
        for (QTreeWidgetItem* item = NextItem(nullptr); item != nullptr; item = NextItem(item))
            if (IsTicked(item))
                ticked.add(static_cast<uint16_t>(item->data(0, kIdRole).toInt()));
        RecursiveLockGuard guard(volume_->lock());
        for (FileQuery query(*volume_, ticked, selectionMode()); query.record() != nullptr; query.next())
            buddy_->AddFile(FileItem(volume_, query.record()));
    }
    buddy_->SetRedraw(true);
}

} // namespace quarn
