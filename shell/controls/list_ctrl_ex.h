// ListCtrlEx: the program's common list control. It shows one model in one of four view styles
// (icons, small icons, list, report), sharing the selection between them, and adds: colours that
// follow the colour scheme for every live list at once, sorting by a click on a column header
// with a value type per column, check boxes that a click toggles unless they are locked, a
// column reorder by dragging a header item (with a drop arrow), rows highlighted by one of three
// modes, and a report view that keeps its selection visible without focus. The thumbnail list
// and the program's other lists derive from it.
//
// Without a model of its own a list keeps texts: columns, items with a text per column, a check
// state and a data word per item (the calls named after the list messages below).
//
// Registry: every live list is registered (a growable array in steps of 5), so that
// SetColours() re-colours them all. A list unregisters itself on destruction; a list that is not
// registered is passed over (with a trace), never an exception from a destructor.
//
// Colours are 0x00BBGGRR values.
// Ownership: the list owns its views, its header and its text model; a model set from outside
// stays its owner's and must outlive the list's use of it. Threads: user-interface thread only (checked:
// UiThreadOnly).
#pragma once

#include "platform/qt/ui_thread.h"

#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QAbstractItemModel;
class QAbstractItemView;
class QItemSelectionModel;
class QListView;
class QStackedLayout;
class QTreeView;

namespace quarn {

class ListTextModel;

// The header of a ListCtrlEx: marks the sort column with a triangle and lets a header item be
// dragged to another place (when enabled), drawing a drop arrow on the way.
class HeaderCtrlEx : public QHeaderView {
    UiThreadOnly uiThread_;

public:
    using ColumnMovedHandler = std::function<void(int source, int target)>;

    explicit HeaderCtrlEx(QWidget* parent = nullptr);

    // Stores the column and direction that the header marks; answers the previous sort column.
    int SetSortColumn(int column, bool ascending);
    int sortColumn() const { return sortColumn_; }
    bool sortAscending() const { return ascending_; }
    void SetColumnMovedHandler(ColumnMovedHandler handler) { moved_ = std::move(handler); }
    void setDragEnabled(bool on) { dragEnabled_ = on; }
    bool dragEnabled() const { return dragEnabled_; }
    bool dragging() const { return dragging_; }
    int dropColumn() const { return drop_; }
    // The column whose area holds x, summing the widths from the left (the count past the last).
    int columnAt(int x) const;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // The arrow a section shows: 1 ascending, -1 descending, 0 none.
    virtual int arrowOf(int logicalIndex) const;

private:
    bool dragEnabled_ = false;
    bool pressed_ = false;
    bool dragging_ = false;
    int source_ = -1;
    int drop_ = -1;
    std::vector<int> widths_;
    int sortColumn_ = -1;
    bool ascending_ = true;
    ColumnMovedHandler moved_;
};

class ListCtrlEx : public QWidget {
    UiThreadOnly uiThread_;

public:
    enum ViewStyle { kIcon = 0, kReport = 1, kSmallIcon = 2, kList = 3 };
    // Column value types for sorting.
    enum ColumnType {
        kString = 0,
        kNoCase = 1,
        kInteger = 2,
        kDate = 3,
        kUnordered = 4,
        kReal = 5,
        kLocaleDate = 6
    };
    enum HighlightMode { kHighlightLabel = 0, kHighlightRow = 1, kHighlightFullWidth = 2 };

    explicit ListCtrlEx(QWidget* parent = nullptr);
    ~ListCtrlEx() override;

    // ---- views ----
    // Shows another model (null: the list's own text model).
    void setModel(QAbstractItemModel* model);
    QAbstractItemModel* model() const;
    QItemSelectionModel* selectionModel() const;
    QListView* iconView() const { return icons_; }
    QTreeView* reportView() const { return report_; }
    QAbstractItemView* activeView() const;
    void setViewStyle(int style);
    int viewStyle() const { return viewStyle_; }
    HeaderCtrlEx* header() const { return header_; }
    void setHighlightMode(int mode);
    int highlightMode() const { return highlightMode_; }

    // ---- texts of the own model ----
    int InsertColumn(
        int column, const std::string& heading, int width = 80, Qt::Alignment align = Qt::AlignLeft);
    // Removes a column with its texts; false for a column the list does not have.
    bool DeleteColumn(int column);
    int InsertItem(int item, const std::string& text);
    bool SetItemText(int item, int column, const std::string& text);
    std::string GetItemText(int item, int column) const;
    bool SetItemData(int item, std::uintptr_t data);
    std::uintptr_t GetItemData(int item) const;
    // 0 no box, 1 box clear, 2 box ticked.
    bool SetCheckState(int item, int state);
    int GetCheckState(int item) const;
    int GetItemCount() const;
    int GetColumnCount() const;
    bool DeleteAllItems();

    // ---- sorting ----
    // Answers the previous flag.
    bool EnableSorting(bool on);
    // One type 0..6 per column; a type above 6 clears the table and fails.
    bool SetColumnTypes(const std::uint8_t* types, int count);
    void SetChecksLocked(bool locked);
    bool checksLocked() const { return checksLocked_; }
    // Sorts by a column: the same column again flips the direction, another starts ascending.
    void SortByColumn(int column);
    // Sorts again by the current column (when sorting is on).
    void Resort();
    int sortColumn() const { return sortColumn_; }
    bool sortAscending() const { return ascending_; }
    // Compares two texts as a column type: below 0, 0 or above 0 in ascending order (types 5
    // and 6 and 3 answer "after" for equal values, as they order themselves).
    static int CompareTexts(const std::string& first, const std::string& second, int type, bool ascending);

    // ---- colours ----
    // Stores the four colours for every list and re-colours every registered list.
    static void SetColours(
        std::uint32_t reportText, std::uint32_t reportBack, std::uint32_t iconText, std::uint32_t iconBack);
    // Applies the pair of the current view style when it differs from the last one applied;
    // true when the list was re-coloured.
    bool UpdateColours();
    // Where a shown icon view hands its colours (text, back) besides its own palette: the
    // thumbnail cells' painter sets itself here when its process-wide look is made, so the cells
    // follow the lists. It answers whether the cells' look changed (then the list redraws its
    // cells, onPainterRecoloured). Empty: nowhere.
    using IconColourSink = std::function<bool(std::uint32_t text, std::uint32_t back)>;
    static void SetIconColourSink(IconColourSink sink);
    std::uint32_t appliedText() const { return text_; }
    std::uint32_t appliedBack() const { return back_; }

    // ---- registry ----
    static int registeredCount();
    static bool isRegistered(const ListCtrlEx* list);
    // Takes a list out of the registry; false (traced) when it was not there.
    static bool Unregister(const ListCtrlEx* list);

protected:
    // A left click on a header item; the base sorts when sorting is on.
    virtual void onHeaderClick(int column);
    // The icon colour sink took the colours and the cells' look changed (icon view).
    virtual void onPainterRecoloured() { }
    // The view style was set (the views already show it): a list sizes its items for it.
    virtual void onViewStyleChanged() { }
    // A header item was dragged from source to before target; the base moves the column.
    virtual void onColumnMoved(int source, int target);
    void showEvent(QShowEvent* event) override;
    // Puts another header on the report view (the list takes it over).
    void setHeaderCtrl(HeaderCtrlEx* header);

private:
    void applyPalette();

    QStackedLayout* stack_ = nullptr;
    QListView* icons_ = nullptr;
    QTreeView* report_ = nullptr;
    HeaderCtrlEx* header_ = nullptr;
    ListTextModel* texts_ = nullptr;
    QAbstractItemModel* model_ = nullptr;
    QItemSelectionModel* selection_ = nullptr;
    int viewStyle_ = kReport;
    int highlightMode_ = kHighlightLabel;
    bool sorting_ = false;
    bool checksLocked_ = false;
    std::vector<std::uint8_t> columnTypes_;
    int sortColumn_ = -1;
    bool ascending_ = true;
    bool coloured_ = false;
    std::uint32_t text_ = 0;
    std::uint32_t back_ = 0;
};

// Paints report rows by the list's highlight mode.
class ListRowDelegate : public QStyledItemDelegate {
    UiThreadOnly uiThread_;

public:
    explicit ListRowDelegate(ListCtrlEx* list);
    void paint(
        QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    ListCtrlEx* list_;
};

} // namespace quarn
