/*
 * Lets the user put a list of articles in order and gives back their numbers in that order. The
 * caller fills the list with addLine and reads numbers() afterwards; the list widget itself holds
 * the order, so dragging and the move buttons need no second record kept in step.
 */
#include "news/ui/combine_dlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace quarn {

namespace {

// Where a line keeps its article number (a drag moves it with the line).
constexpr int kNumberRole = Qt::UserRole;

} // namespace

CombineDlg::CombineDlg(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Combine and Decode"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QString::fromLatin1(kDragText), this));
    list_ = new QListWidget(this);
    // The lines are put in order by dragging them, or with Move Up and Move Down.
    list_->setDragDropMode(QAbstractItemView::InternalMove);
    list_->setDefaultDropAction(Qt::MoveAction);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(list_);
    auto* moves = new QHBoxLayout;
    auto* up = new QPushButton(QStringLiteral("Move &Up"), this);
    auto* down = new QPushButton(QStringLiteral("Move &Down"), this);
    // With no current line currentRow() is -1, which moveLine refuses.
    connect(up, &QPushButton::clicked, this, [this] { moveLine(list_->currentRow(), -1); });
    connect(down, &QPushButton::clicked, this, [this] { moveLine(list_->currentRow(), 1); });
    moves->addWidget(up);
    moves->addWidget(down);
    layout->addLayout(moves);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void CombineDlg::addLine(int32_t number, const std::string& subject)
{
    // Made without a parent; addItem hands its ownership to the list.
    auto* item = new QListWidgetItem(QString::fromStdString(subject));
    item->setData(kNumberRole, number);
    list_->addItem(item);
}

void CombineDlg::moveLine(int row, int delta)
{
    const int target = row + delta;
    if (row < 0 || row >= list_->count() || target < 0 || target >= list_->count())
        return;
    // takeItem passes ownership to this method until insertItem gives it back, so the range check
    // must come before it. With four lines, moving row 2 down takes it out, leaving three, and
    // inserting at 3 puts it last.
    QListWidgetItem* item = list_->takeItem(row);
    list_->insertItem(target, item);
    // The moved line stays current, so pressing the button again moves the same one further.
    list_->setCurrentRow(target);
}

std::vector<int32_t> CombineDlg::numbers() const
{
    std::vector<int32_t> result;
    result.reserve(static_cast<size_t>(list_->count()));
    for (int i = 0; i < list_->count(); ++i)
        result.push_back(list_->item(i)->data(kNumberRole).toInt());
    return result;
}

} // namespace quarn
