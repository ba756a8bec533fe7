/*
 * Wraps the report's tree view for column widths, hit tests and row selection, and keeps its own
 * record of widths. Fitting and widening both set a width, read it back and store the result.
 * WidthsChangedByUser compares that record with the live columns, so a width set by another route
 * shows up as a difference.
 */
#include "shell/fileview/web_list_ctrl.h"

#include <QItemSelectionModel>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeView>

#include <algorithm>

namespace quarn {

WebListCtrl::WebListCtrl(QWidget* parent)
    : ListCtrlEx(parent)
{
    setObjectName(QStringLiteral("List1"));
    setViewStyle(kReport);
    setHighlightMode(kHighlightFullWidth);
    SetChecksLocked(true);
    // A fitted column may be as narrow as the fit allows.
    header()->setMinimumSectionSize(kMinFitWidth);
}

int WebListCtrl::ColumnCount() const
{
    return header()->count();
}

int WebListCtrl::columnWidth(int column) const
{
    return reportView()->columnWidth(column);
}

void WebListCtrl::setColumnWidth(int column, int width)
{
    reportView()->setColumnWidth(column, width);
}

void WebListCtrl::remember(int column, int width)
{
    if (column < 0)
        return;
    // The record grows on demand and gaps get 0: storing 80 for column 3 in an empty record gives
    // 0, 0, 0, 80.
    if (static_cast<size_t>(column) >= widths_.size())
        widths_.resize(static_cast<size_t>(column) + 1, 0);
    widths_[static_cast<size_t>(column)] = width;
}

bool WebListCtrl::WidthsChangedByUser() const
{
    // Only columns that both exist and have a record are compared. With seven columns and five
    // records the first five count; with no record the answer is false.
    const int n = std::min(ColumnCount(), static_cast<int>(widths_.size()));
    if (n < 1)
        return false;
    for (int i = 0; i < n; ++i)
        if (columnWidth(i) != widths_[static_cast<size_t>(i)])
            return true;
    return false;
}

void WebListCtrl::FitColumns()
{
    QTreeView* report = reportView();
    report->setUpdatesEnabled(false);
    // The cast below is needed because QTreeView makes sizeHintForColumn protected, while its base
    // class leaves it public.
    for (int i = 0; i < ColumnCount(); ++i) {
        // The contents alone, then the contents and the header; the larger wins.
        const int contents = static_cast<QAbstractItemView*>(report)->sizeHintForColumn(i);
        const int withHeader = std::max(contents, header()->sectionSizeHint(i));
        // Contents of 42 under a header of 60 give 60; if both want only 4, the column gets 10.
        const int width = std::max({ contents, withHeader, kMinFitWidth });
        setColumnWidth(i, width);
        // The width is read back because the header may limit it; remembering the requested value
        // would then look like a change by the user.
        remember(i, columnWidth(i));
    }
    report->setUpdatesEnabled(true);
}

void WebListCtrl::EnsureMinWidths(int w0, int w1, int w2, int w3, int w4)
{
    const int minimum[kMinWidthColumns] = { w0, w1, w2, w3, w4 };
    const int n = std::min(ColumnCount(), kMinWidthColumns);
    bool changed = false;
    for (int i = 0; i < n; ++i) {
        // Skipped columns keep their old record, so a width the user dragged beyond the minimum
        // still counts as changed.
        if (minimum[i] <= 0 || columnWidth(i) >= minimum[i])
            continue;
        // Repainting stops only at the first column that needs widening, so a call that changes
        // nothing leaves the view alone.
        if (!changed) {
            reportView()->setUpdatesEnabled(false);
            changed = true;
        }
        setColumnWidth(i, minimum[i]);
        remember(i, columnWidth(i));
    }
    if (changed)
        reportView()->setUpdatesEnabled(true);
}

int WebListCtrl::HitTest(const QPoint& viewportPoint, bool* onCheckBox) const
{
    if (onCheckBox != nullptr)
        *onCheckBox = false;
    QTreeView* report = reportView();
    const QModelIndex index = report->indexAt(viewportPoint);
    if (!index.isValid())
        return -1;
    if (onCheckBox != nullptr && index.column() == 0) {
        // Where the item's delegate draws the box.
        QStyleOptionViewItem option;
        option.initFrom(report);
        option.rect = report->visualRect(index);
        // Without this flag the style lays out the item without a check box, and no point would
        // hit it.
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        option.state |= QStyle::State_Enabled;
        const QRect box
            = report->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, report);
        *onCheckBox = box.contains(viewportPoint);
    }
    return index.row();
}

std::vector<int> WebListCtrl::selectedRows() const
{
    std::vector<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.push_back(index.row());
    // The selection model promises no order, so the rows are sorted here.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void WebListCtrl::selectRow(int row, bool selected)
{
    const QModelIndex index = model()->index(row, 0);
    if (!index.isValid())
        return;
    // The Rows flag covers every column, which selectedRows needs because it lists only fully
    // selected rows. Other rows keep their state.
    selectionModel()->select(index,
        (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) | QItemSelectionModel::Rows);
}

} // namespace quarn
