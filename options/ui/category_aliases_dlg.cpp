#include "options/ui/category_aliases_dlg.h"

#include "catalogue/category_kind.h"
#include "catalogue/catman.h"
#include "catalogue/volume.h"
#include "core/store/category_alias_table.h"
#include "core/store/category_table.h"
#include "core/threads/recursive_lock.h"
#include "shell/controls/pane_prompts.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace quarn {

namespace {

constexpr int kIdRole = Qt::UserRole;
constexpr int kTextRole = Qt::UserRole + 1;
constexpr int kNextEditDelayMs = 100;

// Names without regard to case; where one is a prefix of the other the longer comes first.
bool nameBefore(const std::string& a, const std::string& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb;
    }
    return a.size() > b.size();
}

} // namespace

std::vector<std::string> SplitAliases(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t at = text.find(", ", start);
        const std::string piece
            = text.substr(start, at == std::string::npos ? std::string::npos : at - start);
        if (!piece.empty())
            out.push_back(piece);
        if (at == std::string::npos)
            break;
        start = at + 2;
    }
    return out;
}

std::string JoinAliases(const std::vector<std::string>& aliases)
{
    std::string out;
    for (const std::string& alias : aliases) {
        if (alias.empty())
            continue;
        if (!out.empty())
            out += ", ";
        out += alias;
    }
    return out;
}

std::vector<std::string> AliasesOf(Volume& volume, int categoryId)
{
    std::vector<std::string> out;
    RecursiveLockGuard guard(volume.lock());
    if (CategoryAliasTable* table = volume.aliases()) {
        CategoryIterator it(*table, categoryId);
        while (it.next())
            if (const CategoryAlias* alias = it.alias())
                out.emplace_back(alias->name);
    }
    return out;
}

std::string AliasFault(const std::string& alias)
{
    if (alias.size() > static_cast<size_t>(CategoryAlias::kMaxName))
        return "The alias \"" + alias.substr(0, 20) + "...\" is longer than 50 characters.";
    for (unsigned char c : alias)
        if (c < 0x20 || c == 0x7F)
            return "An alias cannot hold control characters.";
    return {};
}

bool StoreAliases(Volume& volume, int categoryId, const std::vector<std::string>& aliases)
{
    for (const std::string& alias : aliases)
        if (const std::string fault = AliasFault(alias); !fault.empty()) {
            GetPanePrompts().Message("Category Aliases", fault, PanePrompts::Icon::Exclamation);
            return false;
        }
    {
        RecursiveLockGuard guard(volume.lock());
        if (CategoryAliasTable* table = volume.aliases()) {
            // How many aliases went: none is no failure.
            (void)table->deleteCategory(categoryId);
            for (const std::string& alias : aliases)
                if (!alias.empty())
                    // Refused only by a volume that cannot be written or is damaged, which the
                    // volume tells itself.
                    (void)volume.addAlias(CategoryAlias(alias.c_str(), categoryId));
        }
    }
    // A save that fails is told by the volume's own notice, once per cause.
    (void)volume.flush(0);
    RecursiveLockGuard guard(volume.lock());
    volume.rebuildPatternSet();
    return true;
}

// ---- EditAliasesDlg ----

EditAliasesDlg::EditAliasesDlg(
    Volume* volume, int categoryId, const std::string& name, const std::string& aliases, QWidget* parent)
    : QDialog(parent)
    , volume_(volume)
    , categoryId_(categoryId)
    , result_(aliases)
{
    setWindowTitle(QStringLiteral("Category aliases for \"%1\"").arg(QString::fromStdString(name)));
    setMinimumSize(200, 170);
    auto* layout = new QVBoxLayout(this);
    list_ = new QListWidget(this);
    list_->setMinimumWidth(250);
    list_->setToolTip(QStringLiteral("Aliases (click on item or list to edit)"));
    layout->addWidget(list_, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &EditAliasesDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    const std::vector<std::string> initial
        = volume_ != nullptr && categoryId_ >= 0 ? AliasesOf(*volume_, categoryId_) : SplitAliases(aliases);
    for (const std::string& alias : initial) {
        auto* item = new QListWidgetItem(QString::fromStdString(alias), list_);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    ensureEmptyLast();
    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { list_->editItem(item); });
    connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (!editing_)
            EditRow(list_->row(item), item->text());
    });
}

void EditAliasesDlg::ensureEmptyLast()
{
    if (list_->count() > 0 && list_->item(list_->count() - 1)->text().isEmpty())
        return;
    editing_ = true;
    auto* item = new QListWidgetItem(QString(), list_);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    editing_ = false;
}

void EditAliasesDlg::EditRow(int row, const QString& text)
{
    if (row < 0 || row >= list_->count())
        return;
    const bool last = row == list_->count() - 1;
    editing_ = true;
    if (text.isEmpty()) {
        if (!last)
            delete list_->takeItem(row);
    } else {
        list_->item(row)->setText(text);
    }
    editing_ = false;
    if (last && !text.isEmpty()) {
        ensureEmptyLast();
        QTimer::singleShot(kNextEditDelayMs, this, [this] {
            if (list_->count() > 0)
                list_->editItem(list_->item(list_->count() - 1));
        });
    }
}

std::vector<std::string> EditAliasesDlg::rows() const
{
    std::vector<std::string> out;
    for (int i = 0; i < list_->count(); ++i)
        if (!list_->item(i)->text().isEmpty())
            out.push_back(list_->item(i)->text().toStdString());
    return out;
}

void EditAliasesDlg::accept()
{
    const std::vector<std::string> aliases = rows();
    for (const std::string& alias : aliases)
        if (const std::string fault = AliasFault(alias); !fault.empty()) {
            GetPanePrompts().Message("Category Aliases", fault, PanePrompts::Icon::Exclamation);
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
    setWindowTitle(QStringLiteral("Category Aliases"));
    setMinimumSize(200, 170);
    auto* layout = new QHBoxLayout(this);
    list_ = new QTreeWidget(this);
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setHeaderLabels({ QStringLiteral("Category"), QStringLiteral("Aliases") });
    layout->addWidget(list_, 1);
    auto* column = new QVBoxLayout;
    edit_ = new QPushButton(QStringLiteral("Edit"), this);
    delete_ = new QPushButton(QStringLiteral("Delete"), this);
    save_ = new QPushButton(QStringLiteral("Save"), this);
    close_ = new QPushButton(QStringLiteral("Close"), this);
    column->addWidget(edit_);
    column->addSpacing(4);
    column->addWidget(delete_);
    column->addSpacing(18);
    column->addWidget(save_);
    column->addSpacing(4);
    column->addWidget(close_);
    column->addStretch();
    layout->addLayout(column);

    struct Row {
        std::string name;
        int id;
    };
    std::vector<Row> rows;
    {
        RecursiveLockGuard guard(volume_.lock());
        const int userRoot = volume_.idArrayAt(CategoryKind::kUser);
        if (CategoryTable* table = volume_.categoryTable(); table != nullptr && userRoot >= 0)
            for (int i = 0; i < table->slotCount(); ++i) {
                const CategoryRecord* record = table->slotRecord(i);
                if (record != nullptr && record->inUse() && table->hasAncestor(record, userRoot))
                    rows.push_back({ record->name, record->id });
            }
    }
    std::stable_sort(
        rows.begin(), rows.end(), [](const Row& a, const Row& b) { return nameBefore(a.name, b.name); });
    for (const Row& row : rows) {
        auto* item = new QTreeWidgetItem(list_);
        item->setText(0, QString::fromStdString(row.name));
        item->setData(0, kIdRole, row.id);
        const std::string aliases = JoinAliases(AliasesOf(volume_, row.id));
        item->setText(1, QString::fromStdString(aliases));
        item->setData(1, kTextRole, QString::fromStdString(aliases));
    }
    list_->resizeColumnToContents(1);
    connect(edit_, &QPushButton::clicked, this, [this] { EditSelected(); });
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { EditSelected(); });
    connect(delete_, &QPushButton::clicked, this, [this] { DeleteSelected(); });
    connect(save_, &QPushButton::clicked, this, [this] {
        if (Save())
            accept();
    });
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
}

QTreeWidgetItem* CategoryAliasesDlg::rowOf(int categoryId) const
{
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        if (list_->topLevelItem(i)->data(0, kIdRole).toInt() == categoryId)
            return list_->topLevelItem(i);
    return nullptr;
}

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
    EditAliasesDlg editor(
        nullptr, -1, row->text(0).toStdString(), row->data(1, kTextRole).toString().toStdString(), this);
    if (editor.exec() == QDialog::Accepted)
        SetRowAliases(row, editor.GetAliases());
}

void CategoryAliasesDlg::DeleteSelected()
{
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    if (selected.isEmpty() || !GetPanePrompts().AskYesNo("Category Aliases", kConfirmDelete))
        return;
    for (QTreeWidgetItem* row : selected)
        SetRowAliases(row, {});
}

bool CategoryAliasesDlg::Save()
{
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = list_->topLevelItem(i);
        const int id = row->data(0, kIdRole).toInt();
        RecursiveLockGuard guard(volume_.lock());
        if (volume_.categoryTable() == nullptr || volume_.categoryTable()->get(id) == nullptr)
            continue;
        if (!StoreAliases(volume_, id, SplitAliases(row->data(1, kTextRole).toString().toStdString())))
            return false;
    }
    changed_ = false;
    return true;
}

} // namespace quarn
