// LeftCat (shell/leftpane/left_cat.h): adding, renaming and deleting user categories, their
// aliases, the opening and closing of branches, and the context menu.
#include "core/store/volume_store_flags.h"
#include "core/store/volume_store_sentences.h"
#include "shell/leftpane/left_cat.h"

#include "catalogue/category_tree_edits.h"
#include "catalogue/catman.h"
#include "catalogue/volume.h"
#include "core/debug_printf.h"
#include "resources/resource_ids.h"
#include "shell/controls/category_pictures.h"
#include "shell/controls/category_tree.h"
#include "shell/controls/pane_prompts.h"
#include "shell/leftpane/left_cat_parts.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QTreeWidgetItem>

#include <algorithm>

namespace quarn {

using left_cat::stdtext;

// ---------------------------------------------------------------------------------------------
// Editing categories

void LeftCat::setContextItem(QTreeWidgetItem* item)
{
    contextItem_ = item;
    if (item != nullptr)
        tree_->setCurrentItem(item);
}

bool LeftCat::CanEditContextItem() const
{
    return isUserCategory(contextItem_) && VolumeWritable();
}

bool LeftCat::VolumeWritable() const
{
    Volume* v = volume();
    return v != nullptr && v->canWrite();
}

bool LeftCat::RefusedAsReadOnly()
{
    Volume* v = volume();
    if (v == nullptr || v->canWrite())
        return false;
    GetPanePrompts().Message("", v->sentences().writeRefusal(), PanePrompts::Icon::Exclamation);
    return true;
}

bool LeftCat::CanAddUnderContextItem() const
{
    if (contextItem_ == nullptr)
        return false;
    const QString name = contextItem_->text(0);
    return isUserCategory(contextItem_) || name == QLatin1String("Subject")
        || name == QLatin1String("Bookmarks");
}

void LeftCat::NewCategory()
{
    PanePrompts& prompts = GetPanePrompts();
    Volume* v = volume();
    CatTreeNode* parentNode = nodeOf(contextItem_);
    if (RefusedAsReadOnly())
        return;
    if (!CanAddUnderContextItem() || v == nullptr || parentNode == nullptr) {
        prompts.Message(
            "", "Can only add categories under the `Subject` branch", PanePrompts::Icon::Exclamation);
        return;
    }
    auto taken = [&](const QString& text) {
        for (int i = 0; i < contextItem_->childCount(); ++i)
            if (contextItem_->child(i)->text(0) == text)
                return true;
        return false;
    };
    QString name = QString::fromLatin1(kNewCategoryName);
    for (int n = 2; taken(name) && n <= kMaxNewCategoryNumber; ++n)
        name = QStringLiteral("%1 (%2)").arg(QString::fromLatin1(kNewCategoryName)).arg(n);
    const std::string text = stdtext(name);
    const int id = v->addCategory(text.c_str(), parentNode->categoryId());
    if (id < 0) {
        prompts.Message("Error", "Unable to process.", PanePrompts::Icon::Stop);
        return;
    }
    tree_->blockSignals(true);
    QTreeWidgetItem* item = insertCategory(id, parentNode->categoryId(), text.c_str(), 0, false);
    expandLater_.clear();
    nodeOf(item)->setHasChildren(false);
    parentNode->setHasChildren(true);
    expandProgrammatically(contextItem_, true);
    refreshPicture(contextItem_);
    tree_->blockSignals(false);
    // The tree already shows the new category: no rebuild is needed for it.
    v->flags().setTreeChanged(0);
    tree_->setCurrentItem(item);
    tree_->editItem(item, 0);
}

void LeftCat::BeginRename()
{
    if (Volume* v = volume())
        v->flags().setTreeChanged(0);
    QTreeWidgetItem* item = contextItem_ != nullptr ? contextItem_ : tree_->currentItem();
    const bool user = isUserCategory(item);
    DebugPrintf("BEGIN LABEL EDIT: usercat=%d\n", user ? 1 : 0);
    if (item == nullptr || !user || RefusedAsReadOnly())
        return;
    tree_->setCurrentItem(item);
    tree_->editItem(item, 0);
}

void LeftCat::OnItemChanged(QTreeWidgetItem* item)
{
    CatTreeNode* node = nodeOf(item);
    if (node == nullptr)
        return;
    const QString text = item->text(0);
    if (text == QString::fromUtf8(node->name()))
        return; // a check, font or picture change
    Volume* v = volume();
    const bool readOnly = v != nullptr && !v->canWrite();
    if (!isUserCategory(item) || v == nullptr || text.trimmed().isEmpty() || readOnly) {
        // Not a category the user may rename, no text, or a volume that cannot keep the new
        // name: the old name stays.
        {
            const QSignalBlocker block(tree_);
            item->setText(0, QString::fromUtf8(node->name()));
        }
        if (readOnly)
            RefusedAsReadOnly();
        return;
    }
    const std::string name = stdtext(text);
    node->setName(name.c_str());
    {
        const QSignalBlocker block(tree_);
        item->setText(0, QString::fromUtf8(node->name()));
    }
    // A category deleted meanwhile has no record left to rename.
    (void)RenameCategory(*v, node->categoryId(), node->name());
    v->flush(-1);
}

void LeftCat::removeSubtreeNodes(QTreeWidgetItem* item)
{
    for (QTreeWidgetItem* child : descendants(item))
        if (CatTreeNode* node = nodeOf(child))
            nodes_->removeById(node->categoryId());
}

void LeftCat::DeleteCategory()
{
    PanePrompts& prompts = GetPanePrompts();
    QTreeWidgetItem* item = tree_->currentItem();
    if (item == nullptr) {
        prompts.Message("Error", "No category selected", PanePrompts::Icon::Stop);
        return;
    }
    CatTreeNode* node = nodeOf(item);
    Volume* v = volume();
    if (node == nullptr || v == nullptr) {
        prompts.Message("Error", "Unable to process.", PanePrompts::Icon::Stop);
        return;
    }
    if (RefusedAsReadOnly())
        return;
    CATMAN* m = manager();
    if ((m != nullptr && m->isKindRoot(node->categoryId())) || item == rootItem_) {
        prompts.Message("", "Cannot delete fixed category.", PanePrompts::Icon::Exclamation);
        return;
    }
    const bool withChildren = item->childCount() > 0;
    const std::string question = withChildren
        ? std::string("Are you sure you want to remove this category and all of its child categories?")
        : "Are you sure you want to remove the category \"" + std::string(node->name()) + "\"?";
    if (!prompts.AskYesNo("Confirm Category Deletion", question))
        return;

    tree_->blockSignals(true);
    // The subtree first, deepest categories first, then the category itself.
    std::vector<QTreeWidgetItem*> below = descendants(item);
    for (auto it = below.rbegin(); it != below.rend(); ++it)
        if (CatTreeNode* child = nodeOf(*it)) {
            v->deleteCategory(child->categoryId());
            nodes_->removeById(child->categoryId());
        }
    QTreeWidgetItem* parentItem = item->parent();
    const int id = node->categoryId();
    v->deleteCategory(id);
    if (dropTarget_ == item || std::find(below.begin(), below.end(), dropTarget_) != below.end())
        dropTarget_ = nullptr;
    if (contextItem_ == item || std::find(below.begin(), below.end(), contextItem_) != below.end())
        contextItem_ = nullptr;
    delete item;
    nodes_->removeById(id);
    if (parentItem != nullptr) {
        if (parentItem->childCount() == 0)
            if (CatTreeNode* parentNode = nodeOf(parentItem))
                parentNode->setHasChildren(false);
        refreshPicture(parentItem);
    }
    tree_->blockSignals(false);
    v->flush(-1);
    storeTreeState();
    tree_->viewport()->update();
    update();
}

void LeftCat::EditAliasList()
{
    PanePrompts& prompts = GetPanePrompts();
    QTreeWidgetItem* item = tree_->currentItem();
    if (item == nullptr) {
        prompts.Message("Error", "No category selected", PanePrompts::Icon::Stop);
        return;
    }
    CatTreeNode* node = nodeOf(item);
    if (node == nullptr) {
        prompts.Message("Error", "Unable to process.", PanePrompts::Icon::Stop);
        return;
    }
    if (node->categoryId() == 0) {
        prompts.Message("Error", "Cannot set alias for top level.", PanePrompts::Icon::Stop);
        return;
    }
    if (services_.editAliases)
        services_.editAliases(node->categoryId(), node->name());
}

void LeftCat::OnExpansion(QTreeWidgetItem* item, bool expanded)
{
    refreshPicture(item);
    if (programmatic_)
        return;
    Volume* v = volume();
    if (v == nullptr)
        return;
    // A branch the user opened shows through the open branches above it: they are remembered
    // with it (a new tree opens only remembered branches once any is).
    std::vector<int> ids;
    for (QTreeWidgetItem* at = item; at != nullptr; at = expanded ? at->parent() : nullptr)
        if (const CatTreeNode* node = nodeOf(at); node != nullptr && node->categoryId() >= 1)
            ids.push_back(node->categoryId());
    // The count of changed records is of no use here: the volume keeps them for its next save.
    (void)RememberCategoriesExpanded(*v, ids, expanded);
}

// ---------------------------------------------------------------------------------------------
// Context menu

QMenu* LeftCat::buildContextMenu()
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QString::number(kContextMenu));
    auto add = [&](const char* text, int id, bool enabled, std::function<void()> run) {
        QAction* action = menu->addAction(QString::fromLatin1(text));
        action->setData(id);
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, std::move(run));
    };
    auto routed = [this](int id) {
        return [this, id] {
            if (services_.command)
                services_.command(id);
        };
    };
    add("Create &New Category", kCmdNewCategory, CanAddUnderContextItem() && VolumeWritable(),
        [this] { NewCategory(); });
    add("&Delete", kCmdDelete, CanEditContextItem(), [this] { DeleteCategory(); });
    add("Rena&me", kCmdRename, CanEditContextItem(), [this] { BeginRename(); });
    menu->addSeparator();
    // The alias list editor comes with the part that provides it: until then the entry is grey.
    add("Edit &Alias List ...", kCmdEditAliases, CanEditContextItem() && services_.editAliases,
        [this] { EditAliasList(); });
    menu->addSeparator();
    add("&Clear All", kCmdClearAll, true, [this] { ClearAll(); });
    add("&Select All", kCmdSelectAll, true, [this] { SelectAll(); });
    add("&Open All", kCmdOpenAll, true, [this] { OpenAll(); });
    add("Co&llapse All", kCmdCollapseAll, true, [this] { CollapseAll(); });
    menu->addSeparator();
    const bool routedOn = static_cast<bool>(services_.command);
    auto offered
        = [&](int id) { return routedOn && (!services_.commandEnabled || services_.commandEnabled(id)); };
    add("Secure All ...", kCmdSecureAll, offered(kCmdSecureAll), routed(kCmdSecureAll));
    add("Unsecure All ...", kCmdUnsecureAll, offered(kCmdUnsecureAll), routed(kCmdUnsecureAll));
    menu->addSeparator();
    add("&Properties ...", res::kProperties, offered(res::kProperties), routed(res::kProperties));
    return menu;
}

void LeftCat::contextMenuEvent(QContextMenuEvent* event)
{
    QPoint at;
    if (event->reason() == QContextMenuEvent::Keyboard) {
        at = mapToGlobal(QPoint(5, 5));
        setContextItem(tree_->currentItem());
    } else {
        const QPoint inTree = tree_->viewport()->mapFrom(this, event->pos());
        setContextItem(tree_->itemAt(inTree));
        at = event->globalPos();
    }
    QMenu* menu = buildContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(at);
}

} // namespace quarn
