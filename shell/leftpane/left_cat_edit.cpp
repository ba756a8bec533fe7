// LeftCatEdit (shell/leftpane/left_cat_edit.h): adding, renaming and deleting user categories,
// their aliases, the tree-wide commands, the opening and closing of branches, and the context menu.
#include "shell/leftpane/left_cat.h"

#include "catalogue/category_tree_changes.h"
#include "catalogue/category_tree_edits.h"
#include "catalogue/volume.h"
#include "core/debug_printf.h"
#include "core/store/volume_store_flags.h"
#include "core/store/volume_store_sentences.h"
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

namespace {

// Told when a category is renamed to the name of a category beside it: the name goes between.
constexpr const char* kSiblingNameTakenBefore = "A category named \"";
constexpr const char* kSiblingNameTakenAfter
    = "\" is already in this branch. Names that differ only in letter case name the same category.";

} // namespace

// ---------------------------------------------------------------------------------------------
// Editing categories

void LeftCat::setContextItem(QTreeWidgetItem* item)
{
    // A null item clears the context but leaves the caret where it was. Otherwise both point at
    // the same item, which matters because DeleteCategory and EditAliasList work on the current
    // item while the menu's checks look at the context item.
    contextItem_ = item;
    if (item != nullptr)
        tree_->setCurrentItem(item);
}

bool LeftCatEdit::CanEditContextItem() const
{
    return isUserCategory(page_.contextItem_) && VolumeWritable();
}

bool LeftCatEdit::VolumeWritable() const
{
    Volume* v = page_.volume();
    return v != nullptr && v->canWrite();
}

// Returns true only when a volume is open and cannot be written, after telling the user why. With
// no volume it is silent and returns false, so callers still need their own null check.
bool LeftCatEdit::RefusedAsReadOnly()
{
    Volume* v = page_.volume();
    if (v == nullptr || v->canWrite())
        return false;
    GetPanePrompts().Message("", v->sentences().writeRefusal(), PanePrompts::Icon::Exclamation);
    return true;
}

bool LeftCatEdit::CanAddUnderContextItem() const
{
    if (page_.contextItem_ == nullptr)
        return false;
    // isUserCategory is false for the two top branches themselves, so they are admitted by name:
    // they may receive children although they cannot be renamed or deleted.
    const QString name = page_.contextItem_->text(0);
    return isUserCategory(page_.contextItem_) || name == QLatin1String("Subject")
        || name == QLatin1String("Bookmarks");
}

// Stores the category under a free default name first and then opens the item for editing. The
// name the user types arrives later through OnItemChanged; if the edit is abandoned, the category
// stays with its default name.
void LeftCatEdit::NewCategory()
{
    PanePrompts& prompts = GetPanePrompts();
    Volume* v = page_.volume();
    CatTreeNode* parentNode = page_.nodeOf(page_.contextItem_);
    if (RefusedAsReadOnly())
        return;
    if (!CanAddUnderContextItem() || v == nullptr || parentNode == nullptr) {
        prompts.Message(
            "", "Can only add categories under the `Subject` branch", PanePrompts::Icon::Exclamation);
        return;
    }
    // A name is taken when a sibling has it in any letter case (the volume's lookups ignore case).
    auto taken = [&](const QString& text) {
        // The items on show are compared first, then the volume is asked, as it may hold a sibling
        // the tree does not show yet.
        for (int i = 0; i < page_.contextItem_->childCount(); ++i)
            if (page_.contextItem_->child(i)->text(0).compare(text, Qt::CaseInsensitive) == 0)
                return true;
        return SiblingCategoryNamed(*v, parentNode->categoryId(), stdtext(text).c_str()) >= 0;
    };
    QString name = QString::fromLatin1(LeftCat::kNewCategoryName);
    // If the plain name and the one ending in "(2)" are taken, the third try ends in "(3)" and the
    // loop stops there. At kMaxNewCategoryNumber the search ends and the last name made is used as
    // it is.
    for (int n = 2; taken(name) && n <= LeftCat::kMaxNewCategoryNumber; ++n)
        name = QStringLiteral("%1 (%2)").arg(QString::fromLatin1(LeftCat::kNewCategoryName)).arg(n);
    const std::string text = stdtext(name);
    const int id = v->addCategory(text.c_str(), parentNode->categoryId());
    // A negative id means nothing was added, and the tree has not been touched so far.
    if (id < 0) {
        prompts.Message("Error", "Unable to process.", PanePrompts::Icon::Stop);
        return;
    }
    // Adding the item, setting pictures and opening the parent would otherwise be reported as user
    // changes. Signals must be on again before editItem, or the typed name would not reach
    // OnItemChanged.
    page_.tree_->blockSignals(true);
    QTreeWidgetItem* item = page_.insertCategory(id, parentNode->categoryId(), text.c_str(), 0, false);
    page_.expandLater_.clear();
    page_.nodeOf(item)->setHasChildren(false);
    // The nodes' child flags are not derived from the items and have to be kept by hand. The
    // picture is refreshed after both the flag and the expansion, since an open folder is chosen
    // from the two together.
    parentNode->setHasChildren(true);
    page_.expandProgrammatically(page_.contextItem_, true);
    page_.refreshPicture(page_.contextItem_);
    page_.tree_->blockSignals(false);
    // The tree already shows the new category: no rebuild is needed for it.
    v->flags().setTreeChanged(0);
    page_.tree_->setCurrentItem(item);
    page_.tree_->editItem(item, 0);
}

void LeftCatEdit::BeginRename()
{
    if (Volume* v = page_.volume())
        v->flags().setTreeChanged(0);
    // The menu's item has priority over the caret, which serves when no context item is set.
    QTreeWidgetItem* item = page_.contextItem_ != nullptr ? page_.contextItem_ : page_.tree_->currentItem();
    const bool user = isUserCategory(item);
    DebugPrintf("BEGIN LABEL EDIT: usercat=%d\n", user ? 1 : 0);
    // The read-only test comes last because it shows a message: an item that could not be renamed
    // anyway is passed over silently.
    if (item == nullptr || !user || RefusedAsReadOnly())
        return;
    page_.tree_->setCurrentItem(item);
    page_.tree_->editItem(item, 0);
}

// The tree reports every change of an item here, so a rename is recognised by text that differs
// from the node's name. The new name is then checked, and either the node, the item and the
// volume's record all take it or the item gets its old text back.
void LeftCatEdit::OnItemChanged(QTreeWidgetItem* item)
{
    CatTreeNode* node = page_.nodeOf(item);
    if (node == nullptr)
        return;
    const QString text = item->text(0);
    if (text == QString::fromUtf8(node->name()))
        return; // a check, font or picture change
    Volume* v = page_.volume();
    const bool readOnly = v != nullptr && !v->canWrite();
    if (!isUserCategory(item) || v == nullptr || text.trimmed().isEmpty() || readOnly) {
        // Not a category the user may rename, no text, or a volume that cannot keep the new
        // name: the old name stays.
        {
            // Without the block, putting the text back would call this method again.
            const QSignalBlocker block(page_.tree_);
            item->setText(0, QString::fromUtf8(node->name()));
        }
        if (readOnly)
            RefusedAsReadOnly();
        return;
    }
    const std::string name = stdtext(text);
    const std::string oldName = node->name();
    // From here on the name is read back from the node, so that the sibling check, the item's text
    // and the stored record all use exactly the same form.
    node->setName(name.c_str());
    // A sibling's name, in any letter case, is refused: every lookup by name would take the two
    // for one category. The old name stays.
    const int named = SiblingCategoryNamed(*v, node->parentId(), node->name());
    // Finding the category itself is no clash, which lets a user change only the letter case. For
    // category 12, a result of 12 or below zero passes, while 15 means that another sibling has
    // the name.
    if (named >= 0 && named != node->categoryId()) {
        // The refused name is copied before the node gets its old one back, as the message still
        // needs it.
        const std::string refused = node->name();
        node->setName(oldName.c_str());
        {
            const QSignalBlocker block(page_.tree_);
            item->setText(0, QString::fromUtf8(node->name()));
        }
        GetPanePrompts().Message(
            "", kSiblingNameTakenBefore + refused + kSiblingNameTakenAfter, PanePrompts::Icon::Exclamation);
        return;
    }
    {
        const QSignalBlocker block(page_.tree_);
        // The item shows the name as the node holds it, which need not be letter for letter what
        // was typed.
        item->setText(0, QString::fromUtf8(node->name()));
    }
    // A category deleted meanwhile has no record left to rename.
    (void)RenameCategory(*v, node->categoryId(), node->name());
    v->flush(-1);
}

void LeftCatEdit::removeSubtreeNodes(QTreeWidgetItem* item)
{
    for (QTreeWidgetItem* child : left_cat::descendants(item))
        if (CatTreeNode* node = page_.nodeOf(child))
            page_.nodes_->removeById(node->categoryId());
}

// Deletes the current item with everything below it, from the volume, the node table and the tree.
// All refusals and the question come before the first change, so leaving early alters nothing.
void LeftCatEdit::DeleteCategory()
{
    PanePrompts& prompts = GetPanePrompts();
    QTreeWidgetItem* item = page_.tree_->currentItem();
    if (item == nullptr) {
        prompts.Message("Error", "No category selected", PanePrompts::Icon::Stop);
        return;
    }
    CatTreeNode* node = page_.nodeOf(item);
    Volume* v = page_.volume();
    if (node == nullptr || v == nullptr) {
        prompts.Message("Error", "Unable to process.", PanePrompts::Icon::Stop);
        return;
    }
    if (RefusedAsReadOnly())
        return;
    if (IsFixedCategory(*v, node->categoryId()) || item == page_.rootItem_) {
        prompts.Message("", "Cannot delete fixed category.", PanePrompts::Icon::Exclamation);
        return;
    }
    const bool withChildren = item->childCount() > 0;
    const std::string question = withChildren
        ? std::string("Are you sure you want to remove this category and all of its child categories?")
        : "Are you sure you want to remove the category \"" + std::string(node->name()) + "\"?";
    if (!prompts.AskYesNo("Confirm Category Deletion", question))
        return;

    page_.tree_->blockSignals(true);
    // The subtree first, deepest categories first, then the category itself.
    std::vector<QTreeWidgetItem*> below = left_cat::descendants(item);
    // descendants lists each parent ahead of its children, so walking it backwards removes
    // children first. With B and C below the item and D below B, the list is C, B, D and the
    // deletions run D, B, C.
    for (auto it = below.rbegin(); it != below.rend(); ++it)
        if (CatTreeNode* child = page_.nodeOf(*it)) {
            v->deleteCategory(child->categoryId());
            page_.nodes_->removeById(child->categoryId());
        }
    // The parent and the id are read now, since neither can be had from the item and its node once
    // those are deleted.
    QTreeWidgetItem* parentItem = item->parent();
    const int id = node->categoryId();
    v->deleteCategory(id);
    // The page's pointers are compared while the items still exist. Deleting the item also deletes
    // every item below it, so a target or context item anywhere in the branch would be left
    // dangling.
    if (page_.dropTarget_ == item || std::find(below.begin(), below.end(), page_.dropTarget_) != below.end())
        page_.dropTarget_ = nullptr;
    if (page_.contextItem_ == item
        || std::find(below.begin(), below.end(), page_.contextItem_) != below.end())
        page_.contextItem_ = nullptr;
    delete item;
    page_.nodes_->removeById(id);
    if (parentItem != nullptr) {
        // A parent that lost its last child must also lose its child flag, or the refresh below
        // would still draw it as a folder.
        if (parentItem->childCount() == 0)
            if (CatTreeNode* parentNode = page_.nodeOf(parentItem))
                parentNode->setHasChildren(false);
        page_.refreshPicture(parentItem);
    }
    page_.tree_->blockSignals(false);
    v->flush(-1);
    // Stored after the removal, so that the kept ticks and caret no longer refer to deleted
    // categories.
    page_.treeState_.storeTreeState();
    page_.tree_->viewport()->update();
    page_.update();
}

void LeftCatEdit::EditAliasList()
{
    PanePrompts& prompts = GetPanePrompts();
    QTreeWidgetItem* item = page_.tree_->currentItem();
    if (item == nullptr) {
        prompts.Message("Error", "No category selected", PanePrompts::Icon::Stop);
        return;
    }
    CatTreeNode* node = page_.nodeOf(item);
    if (node == nullptr) {
        prompts.Message("Error", "Unable to process.", PanePrompts::Icon::Stop);
        return;
    }
    // Id 0 is treated as the top level and gets no aliases.
    if (node->categoryId() == 0) {
        prompts.Message("Error", "Cannot set alias for top level.", PanePrompts::Icon::Stop);
        return;
    }
    if (page_.services_.editAliases)
        page_.services_.editAliases(node->categoryId(), node->name());
}

void LeftCatEdit::OnExpansion(QTreeWidgetItem* item, bool expanded)
{
    // The picture is refreshed for every opening or closing, because it shows an open or a closed
    // folder. Only those made by the user go on to be remembered; expandProgrammatically raises
    // programmatic_ to mark the others.
    page_.refreshPicture(item);
    if (page_.programmatic_)
        return;
    Volume* v = page_.volume();
    if (v == nullptr)
        return;
    // A branch the user opened shows through the open branches above it: they are remembered
    // with it (a new tree opens only remembered branches once any is).
    std::vector<int> ids;
    // Opening C inside B inside A records C, B and A as open. Closing C records C alone, and the
    // branches above keep their state. Ids below 1 are left out.
    for (QTreeWidgetItem* at = item; at != nullptr; at = expanded ? at->parent() : nullptr)
        if (const CatTreeNode* node = page_.nodeOf(at); node != nullptr && node->categoryId() >= 1)
            ids.push_back(node->categoryId());
    // The count of changed records is of no use here: the volume keeps them for its next save.
    (void)RememberCategoriesExpanded(*v, ids, expanded);
}

// ---------------------------------------------------------------------------------------------
// Context menu

QMenu* LeftCatEdit::buildContextMenu()
{
    // The entries are enabled from the state at this moment, so the context item must be set
    // before the menu is built.
    auto* menu = new QMenu(&page_);
    menu->setObjectName(QString::number(LeftCat::kContextMenu));
    auto add = [&](const char* text, int id, bool enabled, std::function<void()> run) {
        QAction* action = menu->addAction(QString::fromLatin1(text));
        action->setData(id);
        action->setEnabled(enabled);
        // The page is the receiver, so the connections end with it and the captured pointers are
        // not used afterwards.
        QObject::connect(action, &QAction::triggered, &page_, std::move(run));
    };
    auto routed = [this](int id) {
        return [this, id] {
            // The service is looked up when the entry is chosen, not when the menu is built.
            if (page_.services_.command)
                page_.services_.command(id);
        };
    };
    add("Create &New Category", LeftCat::kCmdNewCategory, CanAddUnderContextItem() && VolumeWritable(),
        [this] { NewCategory(); });
    add("&Delete", LeftCat::kCmdDelete, CanEditContextItem(), [this] { DeleteCategory(); });
    add("Rena&me", LeftCat::kCmdRename, CanEditContextItem(), [this] { BeginRename(); });
    menu->addSeparator();
    // The alias list editor comes with the part that provides it: until then the entry is grey.
    add("Edit &Alias List ...", LeftCat::kCmdEditAliases, CanEditContextItem() && page_.services_.editAliases,
        [this] { EditAliasList(); });
    menu->addSeparator();
    // The tree-wide commands need no context item and are offered even when the click was beside
    // the items.
    add("&Clear All", LeftCat::kCmdClearAll, true, [this] { ClearAll(); });
    add("&Select All", LeftCat::kCmdSelectAll, true, [this] { SelectAll(); });
    add("&Open All", LeftCat::kCmdOpenAll, true, [this] { OpenAll(); });
    add("Co&llapse All", LeftCat::kCmdCollapseAll, true, [this] { CollapseAll(); });
    menu->addSeparator();
    const bool routedOn = static_cast<bool>(page_.services_.command);
    auto offered = [&](int id) {
        // Without a command service the entry is grey. With one but no commandEnabled it is on,
        // and with both the answer of commandEnabled decides.
        return routedOn && (!page_.services_.commandEnabled || page_.services_.commandEnabled(id));
    };
    add("Secure All ...", LeftCat::kCmdSecureAll, offered(LeftCat::kCmdSecureAll),
        routed(LeftCat::kCmdSecureAll));
    add("Unsecure All ...", LeftCat::kCmdUnsecureAll, offered(LeftCat::kCmdUnsecureAll),
        routed(LeftCat::kCmdUnsecureAll));
    menu->addSeparator();
    add("&Properties ...", res::kProperties, offered(res::kProperties), routed(res::kProperties));
    return menu;
}

void LeftCat::contextMenuEvent(QContextMenuEvent* event)
{
    QPoint at;
    if (event->reason() == QContextMenuEvent::Keyboard) {
        // A menu opened from the keyboard has no useful pointer position: it appears near the
        // page's corner and applies to the item with the caret.
        at = mapToGlobal(QPoint(5, 5));
        setContextItem(tree_->currentItem());
    } else {
        // The event gives page coordinates, while itemAt expects those of the viewport. A click
        // beside the items yields null, which greys the entries that need an item.
        const QPoint inTree = tree_->viewport()->mapFrom(this, event->pos());
        setContextItem(tree_->itemAt(inTree));
        at = event->globalPos();
    }
    QMenu* menu = edit_.buildContextMenu();
    // popup returns at once, so the menu has to outlive this call and deletes itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(at);
}

bool LeftCatEdit::isUserCategory(const QTreeWidgetItem* item) const
{
    if (item == nullptr || page_.rootItem_ == nullptr || item == page_.rootItem_)
        return false;
    // The chain up to the root item: at least two levels, and the item directly below the root
    // is "Subject" or "Bookmarks".
    const QTreeWidgetItem* belowRoot = nullptr;
    int depth = 0;
    // Counts the levels up to the root item. For Bread below Cooking below "Subject", the steps
    // give 1, 2 and 3 and belowRoot ends as "Subject", so Bread qualifies. "Subject" itself gives
    // depth 1 and is turned down, as is an item whose chain never meets the root item.
    for (const QTreeWidgetItem* at = item; at != nullptr; at = at->parent()) {
        if (at->parent() == page_.rootItem_) {
            belowRoot = at;
            depth += 1;
            break;
        }
        ++depth;
    }
    if (belowRoot == nullptr || belowRoot == item || depth < 2)
        return false;
    const QString name = belowRoot->text(0);
    return name == QLatin1String("Subject") || name == QLatin1String("Bookmarks");
}

void LeftCatEdit::ClearAll()
{
    // Every tick is set before the selection is applied, so the list is asked for once and not
    // once per category.
    page_.setAllChecked(false);
    page_.ApplySelection();
}

void LeftCatEdit::SelectAll()
{
    page_.setAllChecked(true);
    page_.ApplySelection();
}

void LeftCatEdit::CollapseAll()
{
    for (QTreeWidgetItem* item = page_.tree_->NextItem(nullptr); item != nullptr;
         item = page_.tree_->NextItem(item))
        if (CatTreeNode* node = page_.nodeOf(item); node != nullptr && node->hasChildren())
            page_.expandProgrammatically(item, false);
    page_.refreshAllPictures();
}

void LeftCatEdit::OpenAll()
{
    if (page_.rootItem_ == nullptr)
        return;
    page_.expandProgrammatically(page_.rootItem_, true);
    QTreeWidgetItem* subject = nullptr;
    for (int i = 0; i < page_.rootItem_->childCount(); ++i)
        if (page_.rootItem_->child(i)->text(0) == QLatin1String("Subject"))
            subject = page_.rootItem_->child(i);
    if (subject == nullptr)
        return;
    // The walk starts at "Subject" and follows tree order from there, so branches placed before it
    // stay as they are. As in CollapseAll, nothing is recorded in the volume.
    for (QTreeWidgetItem* item = subject; item != nullptr; item = page_.tree_->NextItem(item))
        if (CatTreeNode* node = page_.nodeOf(item); node != nullptr && node->hasChildren())
            page_.expandProgrammatically(item, true);
    page_.refreshAllPictures();
}

} // namespace quarn
