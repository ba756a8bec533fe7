/*
 * Shows a list either as icons or as a table with headings, switching between two Qt views that
 * share one model and one selection. Without an outside model the texts, check states and item
 * data live in a small table model here, and the item and column calls act on that one even while
 * another model is shown. Header clicks and column drags come back to the list, which sorts or
 * reorders its own model and then updates the header or the column widths. A program-wide registry
 * holds the existing lists and the common colours, so a colour change reaches each registered
 * list. Building a list needs its header and its text model in place before the model is set.
 */
#include "shell/controls/list_ctrl_ex.h"

#include "core/containers/ptr_array.h"
#include "core/date_time.h"
#include "core/debug_printf.h"
#include "shell/controls/colour_ref.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QItemSelectionModel>
#include <QListView>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QTreeView>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace quarn {

// ---------------------------------------------------------------------------------------------
// The texts of a list without a model of its own.

class ListTextModel : public QAbstractTableModel {
public:
    // The width is kept here, apart from the view's own, so that it can be applied again after the
    // columns have changed places.
    struct Column {
        std::string heading;
        int width = 80;
        Qt::Alignment align = Qt::AlignLeft;
    };
    // texts may be shorter than the number of columns; places past its end read as empty. check is
    // 0 for no box, 1 for a clear box and 2 for a ticked one.
    struct Row {
        std::vector<std::string> texts;
        int check = 0;
        std::uintptr_t data = 0;
    };

    explicit ListTextModel(ListCtrlEx* list)
        : QAbstractTableModel(list)
        , list_(list)
    { }

    // A valid parent has no rows. The tree view asks this of each row, and any other answer would
    // hang children under the items.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    // Never below 1, so that items show their first text before any column has been inserted;
    // columns() gives the true number, which may be 0.
    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : std::max<int>(1, static_cast<int>(columns_.size()));
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()))
            return {};
        const Row& row = rows_[static_cast<size_t>(index.row())];
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
            const size_t c = static_cast<size_t>(index.column());
            return c < row.texts.size() ? QString::fromStdString(row.texts[c]) : QString();
        }
        // An empty answer for state 0 is what keeps the view from drawing a box at all.
        if (role == Qt::CheckStateRole && index.column() == 0 && row.check != 0)
            return row.check == 2 ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::TextAlignmentRole && static_cast<size_t>(index.column()) < columns_.size())
            return QVariant::fromValue(
                columns_[static_cast<size_t>(index.column())].align | Qt::AlignVCenter);
        return {};
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        // Locked boxes are refused here as well as in flags(), so a direct call cannot change one
        // either.
        if (role != Qt::CheckStateRole || !index.isValid() || list_->checksLocked())
            return false;
        Row& row = rows_[static_cast<size_t>(index.row())];
        // A click ticks a clear box and clears any other.
        row.check = row.check == 1 ? 2 : 1;
        (void)value;
        emit dataChanged(index, index, { Qt::CheckStateRole });
        return true;
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        // Only the first column of a row that has a box can be ticked; while the checks are locked
        // the box is still drawn but does not react.
        if (index.column() == 0 && rows_[static_cast<size_t>(index.row())].check != 0
            && !list_->checksLocked())
            f |= Qt::ItemIsUserCheckable;
        return f;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(columns_.size()))
            return {};
        if (role == Qt::DisplayRole)
            return QString::fromStdString(columns_[static_cast<size_t>(section)].heading);
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(columns_[static_cast<size_t>(section)].align | Qt::AlignVCenter);
        return {};
    }

    int insertColumn(int at, Column column)
    {
        // A place out of range moves to the nearest end: with 3 columns, 9 becomes 3 and -1
        // becomes 0. The caller needs the returned place, not the one it asked for.
        at = std::clamp(at, 0, static_cast<int>(columns_.size()));
        beginResetModel();
        columns_.insert(columns_.begin() + at, std::move(column));
        // Texts must shift with their columns. A row with one text gets an empty one when the new
        // column is at 0 or 1; for a column at 2 it is left alone, as it has nothing there to
        // shift.
        for (Row& row : rows_)
            if (static_cast<size_t>(at) <= row.texts.size())
                row.texts.insert(row.texts.begin() + at, std::string());
        endResetModel();
        return at;
    }
    bool removeColumn(int at)
    {
        if (at < 0 || at >= static_cast<int>(columns_.size()))
            return false;
        beginResetModel();
        columns_.erase(columns_.begin() + at);
        for (Row& row : rows_)
            if (static_cast<size_t>(at) < row.texts.size())
                row.texts.erase(row.texts.begin() + at);
        endResetModel();
        return true;
    }
    // The new row holds just its first text and no check box; SetItemText lengthens it when other
    // columns are filled.
    int insertRow(int at, const std::string& text)
    {
        at = std::clamp(at, 0, static_cast<int>(rows_.size()));
        beginInsertRows(QModelIndex(), at, at);
        Row row;
        row.texts.push_back(text);
        rows_.insert(rows_.begin() + at, std::move(row));
        endInsertRows();
        return at;
    }
    // The pointer leads into the row vector, so it must not be kept across an insertion, a sort or
    // a clear. A row number out of range gives null, which the item calls turn into their failure
    // results.
    Row* row(int i)
    {
        return i >= 0 && i < static_cast<int>(rows_.size()) ? &rows_[static_cast<size_t>(i)] : nullptr;
    }
    const Row* row(int i) const
    {
        return i >= 0 && i < static_cast<int>(rows_.size()) ? &rows_[static_cast<size_t>(i)] : nullptr;
    }
    void changed(int i, int column) { emit dataChanged(index(i, column), index(i, column)); }
    // Only the rows go; headings, widths and alignments stay.
    void clear()
    {
        beginResetModel();
        rows_.clear();
        endResetModel();
    }
    int columns() const { return static_cast<int>(columns_.size()); }
    const Column* column(int c) const
    {
        return c >= 0 && c < static_cast<int>(columns_.size()) ? &columns_[static_cast<size_t>(c)] : nullptr;
    }

    // Sorts the rows by their texts in a column (stable, so equal rows keep their order).
    void sortRows(int column, int type, bool ascending)
    {
        emit layoutAboutToBeChanged();
        const QModelIndexList before = persistentIndexList();
        // order lists the old row numbers in their new sequence, and newPlace below is its
        // inverse. Texts c, a, b give order 1, 2, 0 and newPlace 2, 0, 1: the old row 0 ends at
        // place 2.
        std::vector<size_t> order(rows_.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        auto text = [&](size_t r) -> const std::string& {
            // The lambda returns a reference, so the text of a missing column needs an object that
            // outlives the call.
            static const std::string none;
            const Row& row = rows_[r];
            return static_cast<size_t>(column) < row.texts.size() ? row.texts[static_cast<size_t>(column)]
                                                                  : none;
        };
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return ListCtrlEx::CompareTexts(text(a), text(b), type, ascending) < 0;
        });
        // Rows are moved out only after the sorting is finished, since the comparison reads the
        // texts from rows_.
        std::vector<Row> sorted;
        sorted.reserve(rows_.size());
        std::vector<int> newPlace(rows_.size());
        for (size_t i = 0; i < order.size(); ++i) {
            newPlace[order[i]] = static_cast<int>(i);
            sorted.push_back(std::move(rows_[order[i]]));
        }
        rows_ = std::move(sorted);
        QModelIndexList after;
        for (const QModelIndex& i : before)
            after.push_back(index(newPlace[static_cast<size_t>(i.row())], i.column()));
        changePersistentIndexList(before, after);
        emit layoutChanged();
    }

    // Moves a column to the place before target.
    void moveColumn(int source, int target)
    {
        const int n = static_cast<int>(columns_.size());
        // target counts places before the move and may equal n, meaning the end. The places just
        // before and just after the source leave the column where it is, so they do nothing.
        if (source < 0 || source >= n || target < 0 || target > n || target == source || target == source + 1)
            return;
        beginResetModel();
        // Taking the source out shifts the later columns down by one. Moving column 0 of A B C D
        // to target 3 inserts at 2 and gives B C A D, so A stands before D as asked.
        const int to = target > source ? target - 1 : target;
        Column c = columns_[static_cast<size_t>(source)];
        columns_.erase(columns_.begin() + source);
        columns_.insert(columns_.begin() + to, std::move(c));
        for (Row& row : rows_) {
            // Short rows are filled up first, so that both the source text and the place to insert
            // at exist in every row.
            row.texts.resize(static_cast<size_t>(n));
            std::string t = row.texts[static_cast<size_t>(source)];
            row.texts.erase(row.texts.begin() + source);
            row.texts.insert(row.texts.begin() + to, std::move(t));
        }
        endResetModel();
    }

private:
    ListCtrlEx* list_;
    std::vector<Column> columns_;
    std::vector<Row> rows_;
};

// ---------------------------------------------------------------------------------------------
// Registry and scheme colours

namespace {

// Shared by all lists of the program. coloursSet tells colours that were really given from the
// initial zeros, which would otherwise count as a choice.
struct ListRegistry {
    GrowArray<ListCtrlEx*> lists { 5 };
    bool coloursSet = false;
    std::uint32_t reportText = 0, reportBack = 0, iconText = 0, iconBack = 0;
    ListCtrlEx::IconColourSink iconSink;
};

ListRegistry& registry()
{
    static ListRegistry r;
    return r;
}

int indexOf(const ListCtrlEx* list)
{
    const ListRegistry& r = registry();
    for (int i = 0; i < r.lists.count(); ++i)
        if (r.lists.at(i) == list)
            return i;
    return -1;
}

QColor colourOf(std::uint32_t c)
{
    return toQColor(c);
}

} // namespace

int ListCtrlEx::registeredCount()
{
    return registry().lists.count();
}

bool ListCtrlEx::isRegistered(const ListCtrlEx* list)
{
    return indexOf(list) >= 0;
}

// The pointer is only compared and printed, not followed, so the destructor can call this. A list
// that is not registered is logged and gives false.
bool ListCtrlEx::Unregister(const ListCtrlEx* list)
{
    const int i = indexOf(list);
    if (i < 0) {
        DebugPrintf("ListCtrlEx: list %p is not registered\n", static_cast<const void*>(list));
        return false;
    }
    ListRegistry& r = registry();
    r.lists.removeAt(i);
    return true;
}

// The colours are stored before the lists are told, because UpdateColours reads them from the
// registry. Lists built later pick them up from there.
void ListCtrlEx::SetColours(
    std::uint32_t reportText, std::uint32_t reportBack, std::uint32_t iconText, std::uint32_t iconBack)
{
    ListRegistry& r = registry();
    r.coloursSet = true;
    r.reportText = reportText;
    r.reportBack = reportBack;
    r.iconText = iconText;
    r.iconBack = iconBack;
    for (int i = 0; i < r.lists.count(); ++i)
        if (ListCtrlEx* list = r.lists.at(i))
            list->UpdateColours();
}

// ---------------------------------------------------------------------------------------------
// Header

HeaderCtrlEx::HeaderCtrlEx(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setSectionsMovable(false);
    setHighlightSections(false);
    setStretchLastSection(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

// Only moves the arrow and returns the column that had it; the rows are sorted by the list.
int HeaderCtrlEx::SetSortColumn(int column, bool ascending)
{
    const int previous = sortColumn_;
    sortColumn_ = column;
    ascending_ = ascending;
    viewport()->update();
    return previous;
}

// 1 for ascending, -1 for descending, 0 for a column without the arrow.
int HeaderCtrlEx::arrowOf(int logicalIndex) const
{
    return logicalIndex == sortColumn_ ? (ascending_ ? 1 : -1) : 0;
}

void HeaderCtrlEx::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    QHeaderView::paintSection(painter, rect, logicalIndex);
    const int arrow = arrowOf(logicalIndex);
    // A section narrower than 16 pixels has no room for the arrow beside its heading.
    if (arrow == 0 || rect.width() < 16)
        return;
    // A small triangle at the right: pointing up for ascending, down for descending, its edges
    // light and dark.
    const int h = std::min(8, rect.height() / 2);
    // In a section 100 wide and 24 high starting at 0, h is 8, x is 99 - 6 - 8 = 85 and y is 11 -
    // 4 = 7, so the triangle spans 85 to 93 across and 7 to 15 down.
    const int x = rect.right() - 6 - h, y = rect.center().y() - h / 2;
    QPolygon t;
    if (arrow > 0)
        t << QPoint(x + h / 2, y) << QPoint(x + h, y + h) << QPoint(x, y + h);
    else
        t << QPoint(x, y) << QPoint(x + h, y) << QPoint(x + h / 2, y + h);
    // The header draws its other sections with the same painter, so the pen, brush and hint must
    // be put back.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setBrush(palette().color(QPalette::Button));
    painter->setPen(palette().color(QPalette::Light));
    painter->drawPolygon(t);
    painter->setPen(palette().color(QPalette::Dark));
    // Points 1 and 2 are the bottom edge of the upward triangle and the right edge of the downward
    // one; the outline drawn before leaves the other edges light.
    painter->drawLine(t[1], t[2]);
    painter->restore();
}

// x counts from the start of the first column, scrolling included. With widths 50, 80 and 60, 49
// gives 0, 50 gives 1 and 190 or more gives 3, one past the last column, which a drop takes as the
// end.
int HeaderCtrlEx::columnAt(int x) const
{
    int sum = 0;
    const int n = count();
    for (int c = 0; c < n; ++c) {
        sum += c < static_cast<int>(widths_.size()) ? widths_[static_cast<size_t>(c)] : sectionSize(c);
        if (x < sum)
            return c;
    }
    return n;
}

void HeaderCtrlEx::mousePressEvent(QMouseEvent* event)
{
    if (dragEnabled_ && event->button() == Qt::LeftButton) {
        // A press beside the sections gives -1, so no drag can start from there.
        source_ = logicalIndexAt(event->position().toPoint());
        pressed_ = source_ >= 0;
        dragging_ = false;
    }
    QHeaderView::mousePressEvent(event);
}

void HeaderCtrlEx::mouseMoveEvent(QMouseEvent* event)
{
    if (pressed_ && (event->buttons() & Qt::LeftButton)) {
        if (!dragging_) {
            // The first move only starts the drag, with the drop place on the source, so that
            // letting go at once moves nothing. The widths are noted here and serve both the hit
            // test and the drop arrow until the release.
            dragging_ = true;
            drop_ = source_;
            widths_.clear();
            for (int c = 0; c < count(); ++c)
                widths_.push_back(sectionSize(c));
        } else {
            // The event's position is relative to the visible part; offset() adds what is scrolled
            // away on the left.
            const int column = columnAt(event->position().toPoint().x() + offset());
            if (column != drop_) {
                drop_ = column;
                viewport()->update();
            }
        }
        return;
    }
    // A move without the left button means that the press is over, so no drag may go on from it.
    if (!(event->buttons() & Qt::LeftButton)) {
        pressed_ = false;
        dragging_ = false;
    }
    QHeaderView::mouseMoveEvent(event);
}

void HeaderCtrlEx::mouseReleaseEvent(QMouseEvent* event)
{
    if (dragging_ && event->button() == Qt::LeftButton) {
        dragging_ = false;
        pressed_ = false;
        widths_.clear();
        viewport()->update();
        // The handler hears only of drops that change the order: for source 2, the places 2 and 3
        // both leave the column where it is.
        if (drop_ != source_ && drop_ != source_ + 1 && moved_)
            moved_(source_, drop_);
        // The base class reports a click when it gets the release; passing it on could sort the
        // list after a drag.
        return; // a drag is not a click
    }
    pressed_ = false;
    QHeaderView::mouseReleaseEvent(event);
}

void HeaderCtrlEx::paintEvent(QPaintEvent* event)
{
    QHeaderView::paintEvent(event);
    if (!dragging_ || drop_ < 0)
        return;
    // The drop arrow: its tip on the drop column's left edge at the bottom, its base at half
    // height, a quarter of the height to each side.
    int x = 0;
    // Adds up the columns before the drop place; a drop place past the last column puts the arrow
    // at the right end.
    for (int c = 0; c < drop_ && c < static_cast<int>(widths_.size()); ++c)
        x += widths_[static_cast<size_t>(c)];
    x -= offset();
    const int h = height(), q = h / 4;
    // Created after the base class has finished its own painting, since a widget takes only one
    // active painter at a time.
    QPainter painter(viewport());
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::WindowText));
    QPolygon arrow;
    arrow << QPoint(x, h - 1) << QPoint(x - q, h / 2) << QPoint(x + q, h / 2);
    painter.drawPolygon(arrow);
}

// ---------------------------------------------------------------------------------------------
// Rows

ListRowDelegate::ListRowDelegate(ListCtrlEx* list)
    : QStyledItemDelegate(list)
    , list_(list)
{ }

void ListRowDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem o(option);
    // Highlighting the label alone leaves the other columns unmarked.
    if (list_->highlightMode() == ListCtrlEx::kHighlightLabel && index.column() != 0)
        o.state &= ~QStyle::State_Selected;
    QStyledItemDelegate::paint(painter, o, index);
}

// ---------------------------------------------------------------------------------------------
// List

ListCtrlEx::ListCtrlEx(QWidget* parent)
    : QWidget(parent)
{
    registry().lists.append(this);
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    icons_ = new QListView(this);
    icons_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    icons_->setMovement(QListView::Static);
    icons_->setResizeMode(QListView::Adjust);
    icons_->setUniformItemSizes(true);
    report_ = new QTreeView(this);
    report_->setRootIsDecorated(false);
    report_->setItemsExpandable(false);
    report_->setUniformRowHeights(true);
    report_->setAllColumnsShowFocus(true);
    report_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    report_->setSelectionBehavior(QAbstractItemView::SelectRows);
    report_->setItemDelegate(new ListRowDelegate(this));
    // Must come before setModel, which uses header_.
    setHeaderCtrl(new HeaderCtrlEx(report_));
    stack_->addWidget(icons_);
    stack_->addWidget(report_);
    // The text model is what setModel(nullptr) falls back on, so it has to exist first.
    texts_ = new ListTextModel(this);
    setModel(nullptr);
    // This ends in UpdateColours, so a list made after SetColours takes on the common colours at
    // once.
    setViewStyle(kReport);
    // The selection stays visible without the focus.
    for (QAbstractItemView* view :
        { static_cast<QAbstractItemView*>(icons_), static_cast<QAbstractItemView*>(report_) }) {
        QPalette p = view->palette();
        p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
        p.setColor(QPalette::Inactive, QPalette::HighlightedText,
            p.color(QPalette::Active, QPalette::HighlightedText));
        view->setPalette(p);
    }
}

ListCtrlEx::~ListCtrlEx()
{
    Unregister(this);
}

// The tree view takes ownership of the header and deletes the one it had. Clicks and column moves
// are connected here, so each new header must come through this method to reach the list.
void ListCtrlEx::setHeaderCtrl(HeaderCtrlEx* header)
{
    header_ = header;
    report_->setHeader(header_);
    header_->setSectionsClickable(true);
    header_->SetColumnMovedHandler([this](int s, int t) { onColumnMoved(s, t); });
    connect(header_, &QHeaderView::sectionClicked, this, [this](int column) { onHeaderClick(column); });
}

// Null returns to the list's own texts, which are kept while another model is shown. The selection
// starts empty, as a selection model belongs to one model.
void ListCtrlEx::setModel(QAbstractItemModel* model)
{
    QItemSelectionModel* old = selection_;
    model_ = model != nullptr ? model : texts_;
    icons_->setModel(model_);
    report_->setModel(model_);
    // One selection model serves both views, so the selection stays when the view style changes.
    // It is set after the models because a view accepts only a selection made for the model it
    // shows.
    selection_ = new QItemSelectionModel(model_, this);
    icons_->setSelectionModel(selection_);
    report_->setSelectionModel(selection_);
    // The tree view makes its header's sections clickable only for its own sorting.
    header_->setSectionsClickable(true);
    // The old selection goes last, when neither view uses it any more.
    delete old;
}

QAbstractItemModel* ListCtrlEx::model() const
{
    return model_;
}

QItemSelectionModel* ListCtrlEx::selectionModel() const
{
    return selection_;
}

QAbstractItemView* ListCtrlEx::activeView() const
{
    return viewStyle_ == kReport ? static_cast<QAbstractItemView*>(report_)
                                 : static_cast<QAbstractItemView*>(icons_);
}

// Three styles are arrangements of the one icon view; any value other than these counts as the
// report.
void ListCtrlEx::setViewStyle(int style)
{
    viewStyle_ = style;
    switch (style) {
    case kIcon:
        icons_->setViewMode(QListView::IconMode);
        icons_->setFlow(QListView::LeftToRight);
        icons_->setWrapping(true);
        stack_->setCurrentWidget(icons_);
        break;
    case kSmallIcon:
        icons_->setViewMode(QListView::ListMode);
        icons_->setFlow(QListView::LeftToRight);
        icons_->setWrapping(true);
        stack_->setCurrentWidget(icons_);
        break;
    case kList:
        icons_->setViewMode(QListView::ListMode);
        icons_->setFlow(QListView::TopToBottom);
        icons_->setWrapping(true);
        stack_->setCurrentWidget(icons_);
        break;
    default:
        viewStyle_ = kReport;
        stack_->setCurrentWidget(report_);
        break;
    }
    icons_->setMovement(QListView::Static);
    onViewStyleChanged();
    // Icon and report colours differ, so a change of style may need the other pair.
    UpdateColours();
}

void ListCtrlEx::setHighlightMode(int mode)
{
    // The delegate reads the mode while painting, so a repaint of the report is enough for it to
    // show.
    highlightMode_ = std::clamp(mode, 0, 2);
    report_->viewport()->update();
}

int ListCtrlEx::InsertColumn(int column, const std::string& heading, int width, Qt::Alignment align)
{
    const int at = texts_->insertColumn(column, ListTextModel::Column { heading, width, align });
    // The view's column takes the width only while it shows the list's own texts; otherwise the
    // number would belong to a column of another model.
    if (model_ == texts_)
        report_->setColumnWidth(at, width);
    return at;
}

bool ListCtrlEx::DeleteColumn(int column)
{
    return texts_->removeColumn(column);
}

int ListCtrlEx::InsertItem(int item, const std::string& text)
{
    return texts_->insertRow(item, text);
}

bool ListCtrlEx::SetItemText(int item, int column, const std::string& text)
{
    ListTextModel::Row* row = texts_->row(item);
    if (row == nullptr || column < 0)
        return false;
    // Rows grow on demand: setting column 3 of a row with one text makes four, with columns 1 and
    // 2 empty.
    if (row->texts.size() <= static_cast<size_t>(column))
        row->texts.resize(static_cast<size_t>(column) + 1);
    row->texts[static_cast<size_t>(column)] = text;
    texts_->changed(item, column);
    return true;
}

std::string ListCtrlEx::GetItemText(int item, int column) const
{
    const ListTextModel::Row* row = texts_->row(item);
    if (row == nullptr || column < 0 || static_cast<size_t>(column) >= row->texts.size())
        return {};
    return row->texts[static_cast<size_t>(column)];
}

bool ListCtrlEx::SetItemData(int item, std::uintptr_t data)
{
    ListTextModel::Row* row = texts_->row(item);
    if (row == nullptr)
        return false;
    row->data = data;
    return true;
}

std::uintptr_t ListCtrlEx::GetItemData(int item) const
{
    const ListTextModel::Row* row = texts_->row(item);
    return row ? row->data : 0;
}

bool ListCtrlEx::SetCheckState(int item, int state)
{
    ListTextModel::Row* row = texts_->row(item);
    if (row == nullptr || state < 0 || state > 2)
        return false;
    row->check = state;
    texts_->changed(item, 0);
    return true;
}

int ListCtrlEx::GetCheckState(int item) const
{
    const ListTextModel::Row* row = texts_->row(item);
    return row ? row->check : 0;
}

// Counts the model being shown, so with an outside model the result need not match the items that
// InsertItem and its fellows handle.
int ListCtrlEx::GetItemCount() const
{
    return model_->rowCount();
}

int ListCtrlEx::GetColumnCount() const
{
    // The text model tells Qt that it has at least one column, so its true count, possibly 0, is
    // asked for directly.
    return model_ == texts_ ? texts_->columns() : model_->columnCount();
}

bool ListCtrlEx::DeleteAllItems()
{
    texts_->clear();
    return true;
}

bool ListCtrlEx::EnableSorting(bool on)
{
    const bool previous = sorting_;
    sorting_ = on;
    return previous;
}

// The list is taken whole or not at all: one unknown type empties it and gives false. The earlier
// types are gone in either case, and columns without a type sort as type 0.
bool ListCtrlEx::SetColumnTypes(const std::uint8_t* types, int count)
{
    columnTypes_.clear();
    if (types == nullptr || count < 0)
        return false;
    for (int i = 0; i < count; ++i) {
        if (types[i] > kLocaleDate) {
            columnTypes_.clear();
            return false;
        }
        columnTypes_.push_back(types[i]);
    }
    return true;
}

void ListCtrlEx::SetChecksLocked(bool locked)
{
    checksLocked_ = locked;
}

// Only header clicks and Resort heed the sorting switch; a direct SortByColumn call sorts even
// when it is off.
void ListCtrlEx::onHeaderClick(int column)
{
    if (!sorting_)
        return;
    SortByColumn(column);
}

void ListCtrlEx::SortByColumn(int column)
{
    if (column < 0)
        return;
    // The same column again turns the direction round, another column starts ascending: column 2,
    // 2, 0 gives ascending, descending, ascending.
    ascending_ = column == sortColumn_ ? !ascending_ : true;
    sortColumn_ = column;
    const int type = static_cast<size_t>(column) < columnTypes_.size()
        ? static_cast<int>(columnTypes_[static_cast<size_t>(column)])
        : 0;
    // An outside model is not sorted here; for it only the remembered column, the direction and
    // the arrow change.
    if (model_ == texts_)
        texts_->sortRows(column, type, ascending_);
    header_->SetSortColumn(column, ascending_);
}

// Puts the rows in order again after items were added or changed, since insertion does not sort.
// Unlike SortByColumn it keeps the direction.
void ListCtrlEx::Resort()
{
    if (!sorting_ || sortColumn_ < 0)
        return;
    const int type = static_cast<size_t>(sortColumn_) < columnTypes_.size()
        ? static_cast<int>(columnTypes_[static_cast<size_t>(sortColumn_)])
        : 0;
    if (model_ == texts_)
        texts_->sortRows(sortColumn_, type, ascending_);
}

namespace {

// strcmp promises only the sign of its result; cutting it to -1, 0 or 1 keeps the product with the
// direction in the same range.
int sign(long long v)
{
    return v < 0 ? -1 : v > 0 ? 1 : 0;
}

// A date and time in the user's locale; invalid when the text does not parse.
QDateTime localeDateTime(const std::string& text)
{
    const QString s = QString::fromStdString(text);
    const QLocale locale;
    // In each format a date with a time is tried before a bare date, which counts as midnight. The
    // first format that fits decides.
    for (QLocale::FormatType f : { QLocale::ShortFormat, QLocale::LongFormat, QLocale::NarrowFormat }) {
        QDateTime t = locale.toDateTime(s, f);
        if (t.isValid())
            return t;
        const QDate d = locale.toDate(s, f);
        if (d.isValid())
            return QDateTime(d, QTime(0, 0));
    }
    return {};
}

} // namespace

// Below zero means that first goes before second in the direction asked for, which is the one
// thing sortRows tests. The direction turns the result and not the finished order, so strings that
// compare equal keep their order in both directions.
int ListCtrlEx::CompareTexts(const std::string& first, const std::string& second, int type, bool ascending)
{
    const int direction = ascending ? 1 : -1;
    switch (type) {
    case kString:
        return direction * sign(std::strcmp(first.c_str(), second.c_str()));
    case kNoCase:
        return direction * sign(strcasecmp(first.c_str(), second.c_str()));
    // Only the leading number counts: "12 KB" compares as 12, and a text without a number as 0.
    case kInteger:
        return direction
            * sign(std::strtoll(first.c_str(), nullptr, 10) - std::strtoll(second.c_str(), nullptr, 10));
    case kDate: {
        const std::int32_t a = DateTime(first.c_str(), 73).value(), b = DateTime(second.c_str(), 73).value();
        return direction * (a < b ? -1 : 1);
    }
    case kUnordered:
        return 0;
    // Equal numbers give 1 in both directions; sortRows takes that as not before, so such rows
    // keep their order.
    case kReal: {
        const double a = std::strtod(first.c_str(), nullptr), b = std::strtod(second.c_str(), nullptr);
        if (a == b)
            return 1;
        return ascending ? (a < b ? -1 : 1) : (a > b ? -1 : 1);
    }
    case kLocaleDate: {
        const QDateTime a = localeDateTime(first), b = localeDateTime(second);
        if (!a.isValid() || !b.isValid() || a == b)
            return 0;
        return ascending ? (a < b ? -1 : 1) : (a > b ? -1 : 1);
    }
    default:
        return 0;
    }
}

void ListCtrlEx::onColumnMoved(int source, int target)
{
    if (model_ == texts_)
        texts_->moveColumn(source, target);
    // The stored widths have moved with their columns, so each is applied again at its column's
    // new place.
    for (int c = 0; c < texts_->columns(); ++c)
        if (const ListTextModel::Column* column = texts_->column(c))
            report_->setColumnWidth(c, column->width);
}

// One sink serves all lists; a new one replaces the old, and an empty one turns the call off.
void ListCtrlEx::SetIconColourSink(IconColourSink sink)
{
    registry().iconSink = std::move(sink);
}

// True only when the colours of this list really changed; the early return spares repaints when
// the same colours are set again.
bool ListCtrlEx::UpdateColours()
{
    const ListRegistry& r = registry();
    if (!r.coloursSet)
        return false;
    // Only the large icon style uses the icon colours; small icons and the plain list use the
    // report's.
    const bool iconView = viewStyle_ == kIcon;
    const std::uint32_t text = iconView ? r.iconText : r.reportText;
    const std::uint32_t back = iconView ? r.iconBack : r.reportBack;
    if (coloured_ && text == text_ && back == back_)
        return false;
    coloured_ = true;
    text_ = text;
    back_ = back;
    bool recoloured = false;
    // The sink is called only for a visible icon view, so a hidden list can have its palette set
    // without the sink having heard of the colours.
    if (isVisible() && iconView && r.iconSink)
        recoloured = r.iconSink(text, back);
    applyPalette();
    if (recoloured)
        onPainterRecoloured();
    update();
    return true;
}

// Both views are coloured, including the one not shown, so that neither is left with the earlier
// colours.
void ListCtrlEx::applyPalette()
{
    for (QAbstractItemView* view :
        { static_cast<QAbstractItemView*>(icons_), static_cast<QAbstractItemView*>(report_) }) {
        QPalette p = view->palette();
        p.setColor(QPalette::Base, colourOf(back_));
        p.setColor(QPalette::Text, colourOf(text_));
        view->setPalette(p);
        view->viewport()->update();
    }
}

void ListCtrlEx::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Forgetting that the colours were applied makes UpdateColours run in full even if they are
    // unchanged, so the sink gets the call it missed while the list was hidden.
    coloured_ = false;
    UpdateColours();
}

} // namespace quarn
