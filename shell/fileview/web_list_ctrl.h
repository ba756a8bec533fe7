// WebListCtrl: the web file list of the file view (list mode 5, control 317). A report list with
// check boxes, grid lines and full-row selection, whose rows the web scan page fills. It
// remembers the column widths that it set itself (FitColumns, EnsureMinWidths), so that the page
// can tell a width the user dragged from one it chose, and keep the user's widths across
// refreshes. Widths set through InsertColumn are not remembered.
//
// The check boxes do not toggle by themselves: a click on one is reported (HitTest) and the page
// decides what every selected row shows.
//
// Ownership: the file view owns it. Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "shell/controls/list_ctrl_ex.h"

#include <cstdint>
#include <vector>

namespace quarn {

class WebListCtrl : public ListCtrlEx {
public:
    // A column that both auto-sizings leave narrower than this gets this width.
    static constexpr int kMinFitWidth = 10;
    // EnsureMinWidths acts on at most this many columns.
    static constexpr int kMinWidthColumns = 5;

    explicit WebListCtrl(QWidget* parent = nullptr);

    // The number of items of the list's header.
    int ColumnCount() const;
    // True when a column's present width differs from the width the list last set for it.
    bool WidthsChangedByUser() const;
    // Fits every column to its contents and header (at least kMinFitWidth) and remembers the widths.
    void FitColumns();
    // Widens the first five columns to the given widths where they are narrower (a width of 0
    // leaves its column alone) and remembers the new widths.
    void EnsureMinWidths(int w0, int w1, int w2, int w3, int w4);
    // The remembered widths, by column (empty until the list set one).
    const std::vector<int32_t>& rememberedWidths() const { return widths_; }

    int columnWidth(int column) const;
    void setColumnWidth(int column, int width);

    // The row under a point of the report view's viewport, -1 for none; onCheckBox tells whether
    // the point lies on the row's check box.
    int HitTest(const QPoint& viewportPoint, bool* onCheckBox) const;
    // The rows selected, in ascending order.
    std::vector<int> selectedRows() const;
    void selectRow(int row, bool selected);

private:
    void remember(int column, int width);

    std::vector<int32_t> widths_;
};

} // namespace quarn
