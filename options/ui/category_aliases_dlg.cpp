/*
 * Edits the alias lists of categories in two dialogs. EditAliasesDlg shows one category's aliases
 * a row each, with an empty last row for typing a new one, and on accept checks them, joins them
 * into result_ and stores them if it was given a volume and a category. CategoryAliasesDlg lists
 * the user categories and opens that editor without a volume, so edits come back as text and stay
 * in its rows until Save hands all rows over together. Both report a refused save through
 * tellSaveResult and then stay open.
 */
#include "options/ui/category_aliases_dlg.h"

#include "platform/qt/ui_thread.h"
#include "shell/controls/pane_prompts.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include <functional>

namespace quarn {

namespace {

// The id sits in column 0 of a CategoryAliasesDlg row and the joined alias text in column 1; Save
// reads these, not the displayed text.
constexpr int kIdRole = Qt::UserRole;
constexpr int kTextRole = Qt::UserRole + 1;
constexpr int kNextEditDelayMs = 100;
constexpr int kAliasColumnWidth = 250;
constexpr const char* kCaption = "Category Aliases";

// Tells why a save did not go as asked; true when there is nothing to tell.
bool tellSaveResult(const AliasSaveResult& result)
{
    switch (result.outcome) {
    case AliasSaveResult::kSaved:
    case AliasSaveResult::kNotWritten: // the volume tells why it could not be written
        return true;
    case AliasSaveResult::kRefused:
    case AliasSaveResult::kNotKept:
        GetPanePrompts().Message(kCaption, result.fault, PanePrompts::Icon::Exclamation);
        return false;
    }
    // Reached only by a value that is none of the outcomes above; it counts as not saved.
    return false;
}

// Starts a click on the empty part of a list as a click on the list itself.
class ListClicks : public QObject {
public:
    // The list becomes the parent and deletes this object, so the caller need not keep the
    // pointer. The filter goes on the viewport because that is the widget which receives a scroll
    // area's mouse events.
    ListClicks(QTreeWidget* list, std::function<void()> onEmptyPart)
        : QObject(list)
        , list_(list)
        , onEmptyPart_(std::move(onEmptyPart))
    {
        list->viewport()->installEventFilter(this);
    }

protected:
    // Positions are already in viewport coordinates, as itemAt expects. Clicks on an item are left
    // to the list's own itemClicked, and the event is passed on in either case.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton && list_->itemAt(mouse->position().toPoint()) == nullptr)
                onEmptyPart_();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QTreeWidget* list_;
    std::function<void()> onEmptyPart_;
};

} // namespace

// A volume that could not be written still counts as success here, so the editor closes; only a
// refused or not kept change returns false, after its message was shown.
bool StoreAliases(Volume& volume, int categoryId, const std::vector<std::string>& aliases)
{
    AssertOnUiThread();
    const AliasSaveResult result = ReplaceCategoryAliases(volume, { { categoryId, aliases } });
    tellSaveResult(result);
    return result.outcome == AliasSaveResult::kSaved || result.outcome == AliasSaveResult::kNotWritten;
}

// ---- EditAliasesDlg ----

EditAliasesDlg::EditAliasesDlg(
    Volume* volume, int categoryId, const std::string& name, const std::string& aliases, QWidget* parent)
    : QDialog(parent)
    , volume_(volume)
    , categoryId_(categoryId)
    , result_(aliases)
{
    // result_ starts as the text passed in and is replaced only in accept, so a cancelled dialog
    // that never got that far still holds the original.
    setObjectName(QString::number(kTemplate));
    setWindowTitle(QStringLiteral("Category aliases for \"%1\"").arg(QString::fromStdString(name)));
    setMinimumSize(200, 170);
    auto* layout = new QVBoxLayout(this);
    list_ = new QTreeWidget(this);
    list_->setObjectName(QString::number(kList));
    list_->setColumnCount(1);
    list_->setHeaderLabels({ QString::fromLatin1(kHeader) });
    list_->setRootIsDecorated(false);
    // The view starts no edit by itself; each one goes through startEditing, which also makes the
    // row current.
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setMinimumWidth(kAliasColumnWidth + 10);
    list_->setColumnWidth(0, kAliasColumnWidth);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(list_, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &EditAliasesDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // With a volume and a valid id the stored aliases are shown and the text argument is not used
    // for the rows; otherwise the rows come from that text.
    const std::vector<std::string> initial = volume_ != nullptr && categoryId_ >= 0
        ? CategoryAliases(*volume_, categoryId_)
        : SplitAliases(aliases);
    editing_ = true;
    for (const std::string& alias : initial) {
        auto* item = new QTreeWidgetItem(list_, { QString::fromStdString(alias) });
        // Tree items are not editable by default, and editItem would open no editor without this
        // flag.
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    editing_ = false;
    ensureEmptyLast();
    connect(list_, &QTreeWidget::itemClicked, this,
        [this](QTreeWidgetItem* item) { startEditing(list_->indexOfTopLevelItem(item)); });
    // A click below the rows edits the selected row, or the empty last row when nothing is
    // selected.
    new ListClicks(list_, [this] {
        const QList<QTreeWidgetItem*> selected = list_->selectedItems();
        startEditing(selected.isEmpty() ? rowCount() - 1 : list_->indexOfTopLevelItem(selected.front()));
    });
    // The signal comes for changes made by code as well as for typed ones. editing_ is set around
    // the former, so only the user's edits reach EditRow and it is not entered again from its own
    // setText.
    connect(list_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) {
        if (!editing_)
            EditRow(list_->indexOfTopLevelItem(item), item->text(0));
    });
    connect(list_, &QWidget::customContextMenuRequested, this, &EditAliasesDlg::showMenu);
}

int EditAliasesDlg::rowCount() const
{
    return list_->topLevelItemCount();
}

QString EditAliasesDlg::rowText(int row) const
{
    const QTreeWidgetItem* item = list_->topLevelItem(row);
    return item != nullptr ? item->text(0) : QString();
}

// Keeps the rule that the last row is empty, which selectedAliasRow and the add-by-typing in
// EditRow depend on. Calling it again adds nothing.
void EditAliasesDlg::ensureEmptyLast()
{
    if (rowCount() > 0 && rowText(rowCount() - 1).isEmpty())
        return;
    editing_ = true;
    auto* item = new QTreeWidgetItem(list_, { QString() });
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    editing_ = false;
}

// A row out of range does nothing, since topLevelItem then gives null.
void EditAliasesDlg::startEditing(int row)
{
    if (QTreeWidgetItem* item = list_->topLevelItem(row)) {
        list_->setCurrentItem(item);
        list_->editItem(item, 0);
    }
}

// Applies one finished edit. With rows "a", "b" and the empty one, typing "c" into row 2 keeps it,
// appends a new empty row 3 and soon opens that for editing; clearing row 0 removes it and leaves
// "b" first; clearing the last row changes nothing.
void EditAliasesDlg::EditRow(int row, const QString& text)
{
    if (row < 0 || row >= rowCount())
        return;
    const bool last = row == rowCount() - 1;
    editing_ = true;
    if (text.isEmpty()) {
        if (!last)
            delete list_->takeTopLevelItem(row);
    } else {
        list_->topLevelItem(row)->setText(0, text);
    }
    editing_ = false;
    if (last && !text.isEmpty()) {
        ensureEmptyLast();
        // The change signal comes while the current editor is still handing over its text, so the
        // next editor waits for that to end. The row is worked out when the timer fires, and the
        // timer is dropped if the dialog is destroyed first.
        QTimer::singleShot(kNextEditDelayMs, this, [this] { startEditing(rowCount() - 1); });
    }
}

// The empty last row is not an alias and gives -1, so the menu commands can neither edit nor
// delete it.
int EditAliasesDlg::selectedAliasRow() const
{
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    if (selected.isEmpty())
        return -1;
    const int row = list_->indexOfTopLevelItem(selected.front());
    return row >= 0 && row < rowCount() - 1 ? row : -1;
}

void EditAliasesDlg::EditSelected()
{
    if (const int row = selectedAliasRow(); row >= 0)
        startEditing(row);
}

void EditAliasesDlg::DeleteSelected()
{
    const int row = selectedAliasRow();
    if (row < 0 || !GetPanePrompts().AskYesNo(kCaption, kConfirmDelete))
        return;
    editing_ = true;
    // takeTopLevelItem hands the item to the caller, so it has to be deleted here. The empty last
    // row is still in place, as selectedAliasRow never returns it.
    delete list_->takeTopLevelItem(row);
    editing_ = false;
}

void EditAliasesDlg::DeleteAll()
{
    // An alias must be selected even though all are deleted, matching when the menu enables the
    // command.
    if (selectedAliasRow() < 0 || !GetPanePrompts().AskYesNo(kCaption, kConfirmDeleteAll))
        return;
    editing_ = true;
    list_->clear();
    editing_ = false;
    // clear removed the empty row too; without a new one there would be nowhere to type an alias.
    ensureEmptyLast();
}

void EditAliasesDlg::showMenu(const QPoint& at)
{
    QMenu menu(this);
    const bool onAlias = selectedAliasRow() >= 0;
    // Close goes through this helper as well, so it too is enabled only on an alias row. It runs
    // accept and therefore keeps the edits, unlike Cancel.
    const auto add = [&](const char* text, void (EditAliasesDlg::*run)()) {
        QAction* action = menu.addAction(QString::fromLatin1(text), this, run);
        action->setEnabled(onAlias);
    };
    add("&Edit Alias", &EditAliasesDlg::EditSelected);
    add("&Delete Alias", &EditAliasesDlg::DeleteSelected);
    add("Delete &All", &EditAliasesDlg::DeleteAll);
    menu.addSeparator();
    add("&Close", &EditAliasesDlg::accept);
    menu.exec(list_->viewport()->mapToGlobal(at));
}

// Skips empty rows, so the typing row at the end never becomes an alias; the order on screen is
// kept.
std::vector<std::string> EditAliasesDlg::rows() const
{
    std::vector<std::string> out;
    for (int i = 0; i < rowCount(); ++i)
        if (const QString text = rowText(i); !text.isEmpty())
            out.push_back(text.toStdString());
    return out;
}

// All aliases are checked before anything is stored. The first fault is shown and the dialog stays
// open with the rows as they are; a refused store keeps it open too.
void EditAliasesDlg::accept()
{
    const std::vector<std::string> aliases = rows();
    for (const std::string& alias : aliases)
        if (const std::string fault = CategoryAliasFault(alias); !fault.empty()) {
            GetPanePrompts().Message(kCaption, fault, PanePrompts::Icon::Exclamation);
            return;
        }
    result_ = JoinAliases(aliases);
    if (volume_ != nullptr && categoryId_ >= 0 && !StoreAliases(*volume_, categoryId_, aliases))
        return;
    QDialog::accept();
}

// ---- CategoryAliasesDlg ----

CategoryAliasesDlg::CategoryAliasesDlg(Volume& volume, QWidget* parent)
    : QDialog(parent)
    , volume_(volume)
{
    setObjectName(QString::number(kTemplate));
    setWindowTitle(QString::fromLatin1(kCaption));
    setMinimumSize(200, 170);
    list_ = new QTreeWidget(this);
    list_->setObjectName(QString::number(kList));
    list_->setRootIsDecorated(false);
    // Several rows can be selected: DeleteSelected clears them all, while EditSelected takes only
    // the first.
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setHeaderLabels({ QStringLiteral("Category"), QStringLiteral("Aliases") });
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // The columns keep the widths they are given (a third and two thirds of the list).
    list_->header()->setStretchLastSection(false);
    edit_ = new QPushButton(QStringLiteral("Edit"), this);
    delete_ = new QPushButton(QStringLiteral("Delete"), this);
    save_ = new QPushButton(QStringLiteral("Save"), this);
    close_ = new QPushButton(QStringLiteral("Close"), this);
    // The buttons keep one size, the widest one's; placeControls puts them and the list.
    QSize button;
    for (QPushButton* b : { edit_, delete_, save_, close_ })
        button = button.expandedTo(b->sizeHint());
    for (QPushButton* b : { edit_, delete_, save_, close_ })
        b->setFixedSize(button);

    for (const CategoryAliasRow& row : UserCategoryAliases(volume_)) {
        const QString aliases = QString::fromStdString(JoinAliases(row.aliases));
        auto* item = new QTreeWidgetItem(list_, { QString::fromStdString(row.name), aliases });
        item->setData(0, kIdRole, row.categoryId);
        item->setData(1, kTextRole, aliases);
    }
    list_->resizeColumnToContents(1);
    connect(edit_, &QPushButton::clicked, this, [this] { EditSelected(); });
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { EditSelected(); });
    connect(delete_, &QPushButton::clicked, this, [this] { DeleteSelected(); });
    connect(save_, &QPushButton::clicked, this, [this] {
        if (Save())
            accept();
    });
    // This button goes to reject and not through Save, unlike the Close entry of the context menu.
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    connect(list_, &QWidget::customContextMenuRequested, this, &CategoryAliasesDlg::showMenu);
    resize(std::max(width(), 360), std::max(height(), 210));
    // A resize before the dialog is shown delivers its event only later, so the controls are
    // placed here once directly.
    placeControls();
}

// No layout manages these controls, so each change of size has to place them again.
void CategoryAliasesDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    placeControls();
}

void CategoryAliasesDlg::placeControls()
{
    // The buttons in a column 7 pixels in from the right edge: Edit 7 down, Delete 4 below it,
    // Save 18 below that, Close 4 below Save. The list takes the rest, 7 pixels from the left and
    // top, 8 from the bottom and from the buttons; its columns share it one third to two.
    const QSize b = edit_->size();
    // With the gaps above, a width of 360 and buttons 75 wide, x is 360 - 7 - 75 = 278 and the
    // list is 278 - 8 - 7 = 263 wide. The columns get 263 / 3 - 3 = 84 and 168, which leaves 11
    // pixels for the frame. The lower limits keep sizes positive in a very small dialog.
    const int x = width() - kEdge - b.width();
    edit_->move(x, kEdge);
    // bottom() is the last pixel row inside the button, so 1 is added before the gap.
    delete_->move(x, edit_->geometry().bottom() + 1 + kSmallGap);
    save_->move(x, delete_->geometry().bottom() + 1 + kLargeGap);
    close_->move(x, save_->geometry().bottom() + 1 + kSmallGap);
    const int listWidth = std::max(1, x - kListGap - kEdge);
    list_->setGeometry(kEdge, kEdge, listWidth, std::max(1, height() - kEdge - kListGap));
    const int first = std::max(5, listWidth / 3 - 3);
    list_->setColumnWidth(0, first);
    list_->setColumnWidth(1, 2 * first);
}

void CategoryAliasesDlg::showMenu(const QPoint& at)
{
    QMenu menu(this);
    const bool selected = !list_->selectedItems().isEmpty();
    QAction* edit = menu.addAction(QStringLiteral("&Edit Aliases"), this, &CategoryAliasesDlg::EditSelected);
    QAction* remove
        = menu.addAction(QStringLiteral("&Delete Aliases"), this, &CategoryAliasesDlg::DeleteSelected);
    menu.addSeparator();
    // Close saves, as the dialog's Save does.
    QAction* close = menu.addAction(QStringLiteral("&Close"), this, [this] {
        if (Save())
            accept();
    });
    for (QAction* action : { edit, remove, close })
        action->setEnabled(selected);
    menu.exec(list_->viewport()->mapToGlobal(at));
}

// Gives null for an id not in the list, which SetRowAliases accepts and ignores.
QTreeWidgetItem* CategoryAliasesDlg::rowOf(int categoryId) const
{
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        if (list_->topLevelItem(i)->data(0, kIdRole).toInt() == categoryId)
            return list_->topLevelItem(i);
    return nullptr;
}

// Updates the shown text and the stored text together, as Save and EditSelected read the stored
// one. The volume is not touched; changed_ records that the rows now differ from what was saved,
// even if the same text was set again.
void CategoryAliasesDlg::SetRowAliases(QTreeWidgetItem* row, const std::string& aliases)
{
    if (row == nullptr)
        return;
    row->setText(1, QString::fromStdString(aliases));
    row->setData(1, kTextRole, QString::fromStdString(aliases));
    list_->resizeColumnToContents(1);
    changed_ = true;
}

void CategoryAliasesDlg::EditSelected()
{
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    if (selected.isEmpty())
        return;
    QTreeWidgetItem* row = selected.front();
    // The null volume and the id -1 make the editor work on the text alone, so accepting it stores
    // nothing; its result goes back into the row.
    EditAliasesDlg editor(
        nullptr, -1, row->text(0).toStdString(), row->data(1, kTextRole).toString().toStdString(), this);
    if (editor.exec() == QDialog::Accepted)
        SetRowAliases(row, editor.GetAliases());
}

void CategoryAliasesDlg::DeleteSelected()
{
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    if (selected.isEmpty() || !GetPanePrompts().AskYesNo(kCaption, kConfirmDelete))
        return;
    // The rows stay in the list with an empty alias text, and the categories themselves are not
    // removed.
    for (QTreeWidgetItem* row : selected)
        SetRowAliases(row, {});
}

// Sends each row, changed or not, in a single call. On a refusal the rows and changed_ stay as
// they are and the callers keep the dialog open, so the user can correct the aliases and try
// again.
bool CategoryAliasesDlg::Save()
{
    std::vector<AliasReplacement> rows;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = list_->topLevelItem(i);
        rows.push_back({ row->data(0, kIdRole).toInt(),
            SplitAliases(row->data(1, kTextRole).toString().toStdString()) });
    }
    if (!tellSaveResult(ReplaceCategoryAliases(volume_, rows)))
        return false;
    changed_ = false;
    return true;
}

} // namespace quarn
