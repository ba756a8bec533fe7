/*
 * Builds trees with a check box on every row and reads the ticked categories back. CheckTreeWidget
 * sorts presses and keys by where they land and reports them as signals without changing a tick;
 * CategoryTree answers stateClicked by flipping the item. FillTree rebuilds the rows through
 * findCategory, InsertCategory and InsertSorted, and GetNextSelected walks them in NextItem order.
 * The cursor of that walk is shared by the whole file, so a restart on one tree ends a walk under
 * way on another.
 */
#include "shell/controls/category_tree.h"

#include "catalogue/category_tree_snapshot.h"
#include "shell/controls/category_pictures.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>

namespace quarn {

namespace {

// The one cursor of GetNextSelected for every tree.
const CategoryTree* gCursorTree = nullptr;
// The item the walk last stopped at, or null before the first one. It does not own the item, so it
// must be dropped before the items of its tree are deleted.
QTreeWidgetItem* gCursor = nullptr;
// Tells a finished walk from one that has not begun, since gCursor is null in both cases.
bool gCursorAtEnd = true;

} // namespace

// ---------------------------------------------------------------------------------------------
// CheckTreeWidget

CheckTreeWidget::CheckTreeWidget(QWidget* parent)
    : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setColumnCount(1);
    setUniformRowHeights(true);
    // Names are never cut: the column is as wide as its longest name and the tree scrolls
    // sideways when the pane is narrower.
    setTextElideMode(Qt::ElideNone);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
}

bool CheckTreeWidget::isChecked(const QTreeWidgetItem* item)
{
    // An item with no check state yet yields 0 from toInt(), which counts as unchecked.
    return item != nullptr && item->data(0, Qt::CheckStateRole).toInt() == Qt::Checked;
}

void CheckTreeWidget::setChecked(QTreeWidgetItem* item, bool checked, bool bold)
{
    if (item == nullptr)
        return;
    // The view's own check handling (Space, a release on the box) would change the picture
    // behind the owner's back: the items are not checkable by the user, only drawn with a box.
    if ((item->flags() & Qt::ItemIsUserCheckable) != 0)
        item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
    item->setData(0, Qt::CheckStateRole, checked ? Qt::Checked : Qt::Unchecked);
    // An item never made bold keeps the view's own font: a tree of thousands of unticked
    // categories is built without a font of its own for each.
    if (bold && (checked || item->data(0, Qt::FontRole).isValid())) {
        // An item that was bold before comes through here when it is unticked and gets its normal
        // weight back.
        QFont font = item->font(0);
        font.setBold(checked);
        item->setFont(0, font);
    }
}

// Rebuilds the style option for a row outside of painting, so that the style can be asked where it
// puts the check box and the picture. The features must name each part the row shows, or the
// rectangles would not match the drawn row.
QStyleOptionViewItem CheckTreeWidget::optionFor(QTreeWidgetItem* item) const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QModelIndex index = indexFromItem(item);
    option.rect = visualRect(index);
    option.features |= QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    if (!item->icon(0).isNull())
        option.features |= QStyleOptionViewItem::HasDecoration;
    option.text = item->text(0);
    option.icon = item->icon(0);
    option.checkState = isChecked(item) ? Qt::Checked : Qt::Unchecked;
    return option;
}

QRect CheckTreeWidget::checkRect(QTreeWidgetItem* item) const
{
    if (item == nullptr || visualItemRect(item).isEmpty())
        return {};
    const QStyleOptionViewItem option = optionFor(item);
    return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
}

QRect CheckTreeWidget::pictureRect(QTreeWidgetItem* item) const
{
    if (item == nullptr || visualItemRect(item).isEmpty())
        return {};
    const QStyleOptionViewItem option = optionFor(item);
    return style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, this);
}

// Closed branches are walked too, since only the item structure counts. With A holding B, and C
// after A at the top, the order is A, B, C: B has no child or later sibling, so the loop climbs to
// A at index 0 and returns the item at index 1. From C the climb runs out and gives null.
QTreeWidgetItem* CheckTreeWidget::NextItem(QTreeWidgetItem* item) const
{
    if (item == nullptr)
        return topLevelItemCount() > 0 ? topLevelItem(0) : nullptr;
    if (item->childCount() > 0)
        return item->child(0);
    for (QTreeWidgetItem* at = item; at != nullptr; at = at->parent()) {
        QTreeWidgetItem* parent = at->parent();
        const int index = parent != nullptr ? parent->indexOfChild(at) : indexOfTopLevelItem(at);
        const int count = parent != nullptr ? parent->childCount() : topLevelItemCount();
        if (index + 1 < count)
            return parent != nullptr ? parent->child(index + 1) : topLevelItem(index + 1);
    }
    return nullptr;
}

bool CheckTreeWidget::onBranch(QTreeWidgetItem* item, const QPoint& at) const
{
    // The item's own rectangle starts right of its branch lines and arrow.
    return item != nullptr && at.x() < visualItemRect(item).left();
}

void CheckTreeWidget::mousePressEvent(QMouseEvent* event)
{
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    if (item != nullptr && event->button() == Qt::LeftButton) {
        const QPoint at = event->position().toPoint();
        if (onBranch(item, at)) {
            // The arrow opens or closes the branch, and that is all it does.
            QTreeWidget::mousePressEvent(event);
            return;
        }
        if (checkRect(item).contains(at)) {
            // The base class does not see this press, so ticking a box leaves the selection and
            // the current item as they are.
            emit stateClicked(item);
            event->accept();
            return;
        }
        const bool onPicture = pictureRect(item).contains(at);
        // The base class goes first, so a receiver of labelClicked finds the selection already
        // updated.
        QTreeWidget::mousePressEvent(event);
        emit labelClicked(item, event->modifiers(), onPicture);
        return;
    }
    QTreeWidget::mousePressEvent(event);
}

void CheckTreeWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click on a check box is two clicks on it, not an expand.
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    if (item != nullptr && checkRect(item).contains(event->position().toPoint())) {
        // Qt sends the second press of a double click as this event instead of a mouse press.
        // Together with the signal from the first press, the owner gets two.
        emit stateClicked(item);
        event->accept();
        return;
    }
    QTreeWidget::mouseDoubleClickEvent(event);
}

void CheckTreeWidget::keyPressEvent(QKeyEvent* event)
{
    // Space (or Select) on the item with the caret is a click on its check box.
    if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Select)
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && state() != EditingState) {
        if (QTreeWidgetItem* item = currentItem())
            emit stateClicked(item);
        // The key is accepted even when there is no current item, so the view's own handling of a
        // plain Space does not run. While a label is being edited the key goes to the base class
        // instead.
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

// A binary search that needs the siblings to be in this same order already. An equal text goes
// after the existing one: for "music" among "Art", "Music", "Sport" the search tries index 1,
// moves low to 2, then index 2 sets high to 2, and the item lands between "Music" and "Sport".
QTreeWidgetItem* InsertSorted(QTreeWidget* tree, QTreeWidgetItem* parent, QTreeWidgetItem* item)
{
    const int count = parent != nullptr ? parent->childCount() : tree->topLevelItemCount();
    int low = 0, high = count;
    while (low < high) {
        const int mid = (low + high) / 2;
        QTreeWidgetItem* other = parent != nullptr ? parent->child(mid) : tree->topLevelItem(mid);
        if (other->text(0).compare(item->text(0), Qt::CaseInsensitive) <= 0)
            low = mid + 1;
        else
            high = mid;
    }
    if (parent != nullptr)
        parent->insertChild(low, item);
    else
        tree->insertTopLevelItem(low, item);
    return item;
}

// ---------------------------------------------------------------------------------------------
// CategoryTree

CategoryTree::CategoryTree(QWidget* parent)
    : CheckTreeWidget(parent)
{
    setObjectName(QStringLiteral("CategoryTree"));
    connect(this, &CheckTreeWidget::stateClicked, this, [](QTreeWidgetItem* item) {
        // Only the item itself: its children keep their marks.
        setChecked(item, !isChecked(item));
    });
    // The folder picture follows the branch through these two signals; InsertCategory starts each
    // item with the closed one.
    connect(this, &QTreeWidget::itemExpanded, this, [](QTreeWidgetItem* item) {
        item->setIcon(0, CategoryPictures::picture(CategoryPictures::kOpenFolder));
    });
    connect(this, &QTreeWidget::itemCollapsed, this, [](QTreeWidgetItem* item) {
        item->setIcon(0, CategoryPictures::picture(CategoryPictures::kClosedFolder));
    });
}

CategoryTree::~CategoryTree()
{
    // A later tree could be created at the same address and pass for the owner of the cursor,
    // which would then point at a deleted item.
    if (gCursorTree == this) {
        gCursorTree = nullptr;
        gCursor = nullptr;
        gCursorAtEnd = true;
    }
}

void CategoryTree::CreateImageLists()
{
    setIconSize(QSize(16, 16));
}

int CategoryTree::categoryId(const QTreeWidgetItem* item)
{
    // A null item gives -1, the same value GetNextSelected uses for the end.
    return item != nullptr ? item->data(0, kIdRole).toInt() : -1;
}

QTreeWidgetItem* CategoryTree::InsertCategory(const QString& name, int id, QTreeWidgetItem* parent)
{
    auto* item = new QTreeWidgetItem(QStringList { name });
    item->setData(0, kIdRole, id);
    item->setIcon(0, CategoryPictures::picture(CategoryPictures::kClosedFolder));
    setChecked(item, false);
    // The item is complete before it goes in: InsertSorted compares its text, and an item outside
    // a tree sends no itemChanged signals while it is being set up. From here on the tree owns it.
    return InsertSorted(this, parent, item);
}

QTreeWidgetItem* CategoryTree::findCategory(int id) const
{
    for (QTreeWidgetItem* item = NextItem(nullptr); item != nullptr; item = NextItem(item))
        if (categoryId(item) == id)
            return item;
    return nullptr;
}

void CategoryTree::FillTree(Volume* volume)
{
    // This must come before clear(), which deletes the items the cursor may point at. Afterwards
    // GetNextSelected gives -1 until it is restarted.
    if (gCursorTree == this) {
        gCursor = nullptr;
        gCursorAtEnd = true;
    }
    clear();
    if (volume != nullptr) {
        // In mode 0 no row is skipped for its position; in any other mode the rows before the
        // first one named "Subject" are passed over.
        bool subjectSeen = mode_ == 0;
        for (const CategoryRow& row : CategoryRowsInTreeOrder(*volume)) {
            const QString name = QString::fromStdString(row.name);
            if (!subjectSeen && name == QLatin1String(kSubjectName))
                subjectSeen = true;
            if (!subjectSeen || row.parent < 0)
                continue;
            // A subject row goes to the top level whatever its parent is, and the rows below it
            // hang from it.
            if (name == QLatin1String(kSubjectName)) {
                InsertCategory(name, row.id, nullptr);
                continue;
            }
            // A row whose parent is not in the tree is left out, so a parent has to come before
            // its children in the row order. With "Subject" as id 5, a row with parent 5 goes in
            // under it, while one whose parent 3 was never inserted is dropped.
            if (QTreeWidgetItem* parent = findCategory(row.parent))
                InsertCategory(name, row.id, parent);
        }
    }
    if (parentWidget() != nullptr)
        parentWidget()->update();
}

int CategoryTree::GetNextSelected(bool restart)
{
    if (restart) {
        gCursorTree = this;
        gCursor = nullptr;
        gCursorAtEnd = false;
    }
    // Without a restart, a tree that does not hold the cursor gets -1 and leaves the other tree's
    // walk untouched.
    if (gCursorTree != this || gCursorAtEnd)
        return -1;
    // The cursor stays on the returned item and the next call goes on after it. With ids 4, 7 and
    // 9 in order and 7 unticked, a restart gives 4, the next calls give 9 and then -1, and it
    // stays -1 until another restart.
    for (gCursor = NextItem(gCursor); gCursor != nullptr; gCursor = NextItem(gCursor))
        if (isChecked(gCursor))
            return categoryId(gCursor);
    gCursorAtEnd = true;
    return -1;
}

} // namespace quarn
