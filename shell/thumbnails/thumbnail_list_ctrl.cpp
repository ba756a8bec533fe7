/*
 * Runs a paged list of thumbnails: it holds the entries, shows one page of them through a Qt
 * model, and has the page's cells drawn by the thumbnail engine. Adding entries shows nothing
 * until ShowPage resets the model to the page's rows and queues a job for each; the engine's
 * messages then make the list take finished cells from its inbox. Rows, items and selection count
 * from the page's start, and first_ turns them into list indexes. A new request id makes cells of
 * earlier requests stale. Before entries are destroyed, the engine is told to cancel with a send
 * that waits.
 */
#include "shell/thumbnails/thumbnail_list_ctrl.h"

#include "catalogue/media_type.h"
#include "catalogue/volume.h"
#include "core/settings/app_settings.h"
#include "core/store/short_list.h"
#include "media/thumbnails/thumbnail.h"
#include "platform/qt/qt_message_target.h"
#include "platform/qt/ui_thread.h"
#include "shell/engine/shell_messages.h"
#include "shell/thumbnails/engine/thumbnail_engine.h"
#include "shell/thumbnails/engine_cell_painter.h"
#include "shell/thumbnails/file_opener.h"
#include "shell/thumbnails/thumb_painter.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <new>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <utility>

namespace quarn {

namespace {

// The order is shared: displayInfo, columnText and the sort keys use the same column numbers, so a
// column moved here must move there too.
const char* const kColumnNames[ThumbnailListCtrl::kColumns]
    = { "Name", "Size", "Type", "Modified", "Resolution", "Description" };

} // namespace

// ---------------------------------------------------------------------------------------------
// Model, delegate and icon-view handling

class ThumbnailListModel : public QAbstractTableModel {
public:
    explicit ThumbnailListModel(ThumbnailListCtrl* list)
        : QAbstractTableModel(list)
        , list_(list)
    { }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        // The table is flat, so a valid parent has no children; the rows are the page's items, not
        // the whole list.
        return parent.isValid() ? 0 : list_->pageItems_;
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : ThumbnailListCtrl::kColumns;
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return {};
        return list_->columns().displayInfo(index.row(), index.column(), role);
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0
            && section < ThumbnailListCtrl::kColumns)
            return QString::fromLatin1(kColumnNames[section]);
        if (orientation == Qt::Horizontal && role == Qt::TextAlignmentRole && section == 1)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        // No drag flag is given, because drags start in ThumbIconView's mouse handling and not in
        // the view.
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }
    void resetTo(int count)
    {
        // The count changes between begin and end, so the views drop their old indexes before they
        // see the new one. A reset also empties the selection, which callers restore where they
        // need it.
        beginResetModel();
        list_->pageItems_ = count;
        endResetModel();
    }
    void cellChanged(int row) { emit dataChanged(index(row, 0), index(row, 0), { Qt::DecorationRole }); }

private:
    ThumbnailListCtrl* list_;
};

// Paints the cells in the icon view: the cell picture, and for a selected item a tint and a
// frame in the highlight colour.
class ThumbCellDelegate : public QStyledItemDelegate {
public:
    explicit ThumbCellDelegate(ThumbnailListCtrl* list)
        : QStyledItemDelegate(list)
        , list_(list)
    { }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (list_->viewStyle() != ListCtrlEx::kIcon) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const QPixmap cell = list_->cells().cellPixmap(index.row());
        const QRect r = option.rect;
        // Centres the cell in the item's rectangle: a cell 120 wide in a rectangle 130 wide starts
        // 5 pixels in.
        const QPoint at(
            r.left() + (r.width() - cell.width()) / 2, r.top() + (r.height() - cell.height()) / 2);
        painter->drawPixmap(at, cell);
        if (option.state & QStyle::State_Selected) {
            QColor tint = option.palette.color(QPalette::Active, QPalette::Highlight);
            // The pen takes the colour before its alpha is lowered, so the frame is opaque while
            // the fill lets the picture show through. The Active group keeps the highlight colour
            // when the window is not the active one.
            painter->setPen(QPen(tint, 2));
            tint.setAlpha(70);
            painter->fillRect(QRect(at, cell.size()), tint);
            painter->setBrush(Qt::NoBrush);
            // A pen 2 wide is centred on its outline, so the rectangle shrinks by 1 on each side
            // to keep the frame inside the cell.
            painter->drawRect(QRect(at, cell.size()).adjusted(1, 1, -1, -1));
        }
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (list_->viewStyle() == ListCtrlEx::kIcon)
            return list_->cellSize();
        return QStyledItemDelegate::sizeHint(option, index);
    }

private:
    ThumbnailListCtrl* list_;
};

// Mouse, keys, tool tips and scrolling of the icon view, before the view sees them.
class ThumbIconView : public QObject {
public:
    ThumbIconView(ThumbnailListCtrl* list, QListView* view)
        : QObject(list)
        , list_(list)
        , view_(view)
    {
        // Two filters are needed: Qt delivers mouse and tool tip events to the viewport, but key
        // presses to the view itself.
        view->viewport()->installEventFilter(this);
        view->installEventFilter(this);
        QObject::connect(view, &QAbstractItemView::clicked, list, [this](const QModelIndex& index) {
            // A click with Shift or Ctrl changes the selection and is not passed on as a click on
            // the item.
            if (QApplication::keyboardModifiers() & (Qt::ShiftModifier | Qt::ControlModifier))
                return;
            list_->actions().notify(ThumbnailListCtrl::kClick, index.row());
        });
        QObject::connect(view, &QAbstractItemView::doubleClicked, list, [this](const QModelIndex& index) {
            list_->actions().notify(ThumbnailListCtrl::kDoubleClick, index.row());
        });
        QScrollBar* bar = view->verticalScrollBar();
        QObject::connect(bar, &QScrollBar::valueChanged, list, [this, bar](int) {
            // setPageItems sets quiet while it resets and lays out the page; scroll bar changes it
            // causes are then not taken for scrolling by the user.
            if (!quiet)
                list_->cells().onScroll(bar->isSliderDown());
        });
        QObject::connect(bar, &QScrollBar::sliderReleased, list, [this] {
            if (!quiet)
                list_->cells().onScrollEnd();
        });
    }

    int anchor = -1;
    bool quiet = false; // while the list itself moves the view

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == view_->viewport()) {
            switch (event->type()) {
            case QEvent::MouseButtonPress:
                // In this filter, true swallows the event and false lets the view handle it as
                // usual.
                return mousePress(static_cast<QMouseEvent*>(event));
            case QEvent::MouseMove:
                return mouseMove(static_cast<QMouseEvent*>(event));
            case QEvent::MouseButtonRelease: {
                // The release that ends a drag is the drag's, not a click on the item.
                const bool dragged = pressed_ >= 0 && dragged_;
                pressed_ = -1;
                dragged_ = false;
                return dragged;
            }
            case QEvent::ToolTip:
                return toolTip(static_cast<QHelpEvent*>(event));
            default:
                return false;
            }
        }
        if (watched == view_ && event->type() == QEvent::KeyPress)
            return keyPress(static_cast<QKeyEvent*>(event));
        return false;
    }

private:
    // Columns of the icon grid: the items that share the first item's row.
    int columns() const
    {
        const int n = list_->pageItemCount();
        // Callers divide by the result, so an empty page counts as one column.
        if (n == 0)
            return 1;
        const int top = list_->itemRect(0).top();
        int c = 1;
        while (c < n && list_->itemRect(c).top() == top)
            ++c;
        return c;
    }

    // Selects the box of the grid between two items.
    void selectBox(int from, int to)
    {
        // Works on rows and columns, not on the run of items between the two: with 4 columns, 1 to
        // 10 spans rows 0 to 2 and columns 1 to 2, which selects 1, 2, 5, 6, 9 and 10.
        const int cols = columns();
        const int r0 = std::min(from / cols, to / cols), r1 = std::max(from / cols, to / cols);
        const int c0 = std::min(from % cols, to % cols), c1 = std::max(from % cols, to % cols);
        list_->SelectNone();
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c)
                if (r * cols + c < list_->pageItemCount())
                    list_->setSelected(r * cols + c, true);
    }

    bool mousePress(QMouseEvent* event)
    {
        const QModelIndex index = view_->indexAt(event->position().toPoint());
        // Forgotten first, so a press that is not a plain left press on an item cannot start a
        // drag.
        pressed_ = -1;
        if (event->button() != Qt::LeftButton || !index.isValid())
            return false;
        if (event->modifiers() & Qt::ShiftModifier) {
            // The box runs from the last item pressed or reached by Shift and arrows, or from the
            // current item when there is none. The anchor then moves here, so the next Shift press
            // starts from this item. The view does not see the press, so it neither selects by
            // itself nor moves the current item.
            const int mark = anchor >= 0 ? anchor : std::max(0, list_->selectionMark());
            selectBox(mark, index.row());
            anchor = index.row();
            return true;
        }
        anchor = index.row();
        pressed_ = index.row();
        pressPoint_ = event->position().toPoint();
        dragged_ = false;
        return false;
    }

    // A press on an item followed by a move starts a drag of the selection, never a rubber band
    // (which would select only what it covers): the view does not see those moves. A press on
    // the empty area leaves the moves to the view, which draws its rubber band.
    bool mouseMove(QMouseEvent* event)
    {
        if (pressed_ < 0)
            return false;
        // The button can come up without a release reaching this filter; a move without the button
        // then ends the press.
        if (!(event->buttons() & Qt::LeftButton)) {
            pressed_ = -1;
            dragged_ = false;
            return false;
        }
        if (dragged_)
            return true;
        // Small moves are swallowed but start nothing. The distance is the sum of both directions:
        // 6 across and 5 down count as 11.
        if ((event->position().toPoint() - pressPoint_).manhattanLength() < QApplication::startDragDistance())
            return true;
        // Set before the notification, so a move that arrives while its handler runs does not
        // begin a second drag.
        dragged_ = true;
        list_->actions().notify(ThumbnailListCtrl::kBeginDrag, pressed_);
        return true;
    }

    bool toolTip(QHelpEvent* event)
    {
        const QModelIndex index = view_->indexAt(event->pos());
        if (!index.isValid()) {
            // Answering true here as well keeps the view from looking for a tool tip of its own.
            QToolTip::hideText();
            return true;
        }
        const QString text = list_->columns().toolTipText(index.row(), 0);
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(event->globalPos(), text, view_);
        return true;
    }

    bool keyPress(QKeyEvent* event)
    {
        // Keys without Shift are left to the view; the ones handled below extend a box selection
        // over the grid.
        if (!(event->modifiers() & Qt::ShiftModifier))
            return false;
        const int key = event->key();
        if (key != Qt::Key_End && key != Qt::Key_Home && key != Qt::Key_Left && key != Qt::Key_Right
            && key != Qt::Key_Up && key != Qt::Key_Down)
            return false;
        const int n = list_->pageItemCount();
        if (n == 0)
            return true;
        const int cols = columns();
        // The moving corner goes on from the anchor; without one it starts at the current item, or
        // at item 0 when there is no current item.
        int at = anchor >= 0 && anchor < n ? anchor : std::max(0, list_->selectionMark());
        switch (key) {
        case Qt::Key_End:
            at = n - 1;
            break;
        case Qt::Key_Home:
            at = 0;
            break;
        case Qt::Key_Left:
            // Left and Right stop at the row's ends instead of going on to the next row.
            if (at % cols > 0)
                --at;
            break;
        case Qt::Key_Right:
            if (at % cols < cols - 1 && at + 1 < n)
                ++at;
            break;
        case Qt::Key_Up:
            if (at - cols >= 0)
                at -= cols;
            break;
        default:
            // Down moves only where an item lies straight below: with 4 columns and 10 items it
            // goes from 5 to 9, but stays at 6, as 10 is past the end.
            if (at + cols < n)
                at += cols;
            break;
        }
        anchor = at;
        // The current item is the fixed corner: selectBox does not move it, so repeated keys grow
        // or shrink one box around it.
        selectBox(std::max(0, list_->selectionMark()), at);
        list_->ensureVisible(at);
        return true;
    }

    ThumbnailListCtrl* list_;
    QListView* view_;
    int pressed_ = -1;
    QPoint pressPoint_;
    bool dragged_ = false;
};

// ---------------------------------------------------------------------------------------------
// Header

ThumbnailHeaderCtrl::ThumbnailHeaderCtrl(QWidget* parent)
    : HeaderCtrlEx(parent)
{ }

void ThumbnailHeaderCtrl::SetArrow(int column, int direction)
{
    if (column < 0)
        return;
    // Any positive direction becomes 1 and any negative one -1, so the comparison below sees a
    // real change and an unchanged arrow costs no repaint.
    const int state = direction >= 1 ? 1 : direction < 0 ? -1 : 0;
    if (static_cast<size_t>(column) >= arrows_.size())
        arrows_.resize(static_cast<size_t>(column) + 1, 0);
    if (arrows_[static_cast<size_t>(column)] == state)
        return;
    arrows_[static_cast<size_t>(column)] = state;
    viewport()->update();
}

int ThumbnailHeaderCtrl::arrow(int column) const
{
    return column >= 0 && static_cast<size_t>(column) < arrows_.size() ? arrows_[static_cast<size_t>(column)]
                                                                       : 0;
}

void ThumbnailHeaderCtrl::ClearArrows()
{
    // Keeps the vector's size and sets its entries to 0, so the columns known so far stay known
    // without an arrow.
    arrows_.assign(arrows_.size(), 0);
    viewport()->update();
}

int ThumbnailHeaderCtrl::arrowOf(int logicalIndex) const
{
    return arrow(logicalIndex);
}

// ---------------------------------------------------------------------------------------------
// List

ThumbnailListCtrl::ThumbnailListCtrl(QWidget* parent)
    : ListCtrlEx(parent)
{
    // Made before the inbox, which is attached to it just below and uses it to reach the list.
    target_ = std::make_unique<QtMessageTarget>([this](const Message& m) {
        AssertOnUiThread();
        return onMessage(m);
    });
    inbox_ = std::make_shared<CellInbox>();
    inbox_->attach(target_.get());
    header_ = new ThumbnailHeaderCtrl(reportView());
    setHeaderCtrl(header_);
    model_ = new ThumbnailListModel(this);
    setModel(model_);
    iconView()->setItemDelegate(new ThumbCellDelegate(this));
    iconView()->setSpacing(0);
    // The view's own dragging is off; ThumbIconView decides when a drag begins and notifies
    // kBeginDrag.
    iconView()->setDragEnabled(false);
    view_ = new ThumbIconView(this, iconView());
    reportView()->setAlternatingRowColors(false);
    setViewStyle(kIcon);
    // An item taken out of the selection ends a whole-list selection.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this](const QItemSelection&, const QItemSelection& deselected) {
            if (!selectingPage_ && !deselected.isEmpty())
                wholeListSelected_ = false;
        });
}

ThumbnailListCtrl::~ThumbnailListCtrl()
{
    // The views fall back on the base's own model while the list goes.
    setModel(nullptr);
    // Nothing of a request still with the engine reaches this list any more; cells waiting in
    // the inbox are freed with it. As Clear does, waits until the engine has dropped the request
    // and its draws have ended: a draw under way reads its entry's file, and the file's volume,
    // which may go as soon as the list has.
    inbox_->attach(nullptr);
    if (engine_ != nullptr) {
        requestId_ = nextThumbnailRequestId();
        engine_->send(TNM_CANCEL, 0, 0);
    }
    target_->close();
    // The vector holds pointers into the blocks, so it is emptied before the blocks destroy the
    // entries. By now the cancel has returned and no draw reads them.
    entries_.clear();
    blocks_.destroyEntries();
}

MessageTarget& ThumbnailListCtrl::messageTarget()
{
    return *target_;
}

int ThumbnailListCtrl::pageSize() const
{
    const int size = settings_ != nullptr ? settings_->maxThumbnails : kDefaultPageSize;
    // At least 1, because PageCount divides by it and the pages' first indexes are computed from
    // it.
    return std::max(1, size);
}

int ThumbnailListCtrl::PageCount() const
{
    // Rounds up: with pages of 50, 100 entries give 99 / 50 + 1 = 2 pages and 101 give 3.
    return (entryCount() - 1) / pageSize() + 1;
}

// ---- layout ----

void ThumbnailListCtrl::SetThumbnailLayout(
    int sizeX, int sizeY, int border, int border2, int spacing, int spacing2)
{
    sizeX_ = sizeX;
    sizeY_ = sizeY;
    border_ = border;
    border2_ = border2;
    spacing_ = spacing;
    spacing2_ = spacing2;
    // The widths are set on the first layout alone, so columns the user has resized keep their
    // width when the look changes later.
    if (!columnsMade_) {
        columnsMade_ = true;
        const int widths[kColumns] = { 120, 80, 80, 80, 80, 80 };
        for (int c = 0; c < kColumns; ++c)
            reportView()->setColumnWidth(c, widths[c]);
        reportView()->setSelectionBehavior(QAbstractItemView::SelectRows);
    }
    // Icons, their keys and the entries' indexes into them are dropped together; an index left
    // behind would point at another icon once the vectors fill again. The next view or sort fills
    // the entries anew.
    smallIcons_.clear();
    smallIconNames_.clear();
    for (auto& entry : entries_)
        entry->smallIcon = -1;
    detailsFilled_ = false;
    cells_.makePlaceholder();
    // Slot 0 of the pixmaps belongs to the placeholder, and an entry whose imageIndex is 0 has no
    // cell of its own yet.
    if (pixmaps_.empty())
        pixmaps_.push_back(placeholder_);
    else
        pixmaps_[0] = placeholder_;
    sizeItemsForView();
}

void ThumbnailListCtrl::SetSpacing(int sizeX, int sizeY, int border, int border2, int spacing, int spacing2)
{
    // Takes the measures and steps the grid anew, but leaves placeholder and cells as drawn;
    // SetThumbnailLayout is the one that also redraws the placeholder.
    sizeX_ = sizeX;
    sizeY_ = sizeY;
    border_ = border;
    border2_ = border2;
    spacing_ = spacing;
    spacing2_ = spacing2;
    sizeItemsForView();
}

void ThumbnailListCtrl::onViewStyleChanged()
{
    sizeItemsForView();
}

void ThumbnailListCtrl::sizeItemsForView()
{
    // The icon view steps a cell and the spacing each way; the list and the report show a line a
    // file, as high as its small icon and its text need.
    QListView* icons = iconView();
    // A cell of 120 x 140 with a spacing of 8 steps by 128 x 148. An empty QSize, used in the
    // other views, turns the fixed grid off.
    if (viewStyle() == kIcon && cellSize_.isValid())
        icons->setGridSize(QSize(cellSize_.width() + spacing_, cellSize_.height() + spacing_));
    else
        icons->setGridSize(QSize());
    icons->setIconSize(QSize(kSmallIconSide, kSmallIconSide));
    reportView()->setIconSize(QSize(kSmallIconSide, kSmallIconSide));
    reportView()->setUniformRowHeights(true);
    icons->doItemsLayout();
}

// ---- entries ----

void ThumbnailListCtrl::AddFile(const FileItem& file)
{
    ThumbnailListEntry& entry = blocks_.newEntry();
    entry.setFile(file);
    // The sequence number goes into the jobs beside the index, and interim cells are kept by it,
    // so an entry can be told apart even after a sort has moved it.
    entry.sequence = nextSequence_++;
    entry.typeId = file.fileType();
    entries_.push_back(&entry);
    detailsFilled_ = false;
}

void ThumbnailListCtrl::AddFiles(const std::vector<FileItem>& files)
{
    // Grows to at least double the capacity, so many small batches do not copy the vector each
    // time: a full vector of 100 that takes 10 more reserves 200, not 110.
    if (entries_.capacity() < entries_.size() + files.size())
        entries_.reserve(std::max(entries_.size() + files.size(), 2 * entries_.capacity()));
    for (const FileItem& file : files)
        AddFile(file);
}

void ThumbnailListCtrl::AddPath(const std::string& path, std::shared_ptr<const void> shellItem)
{
    ThumbnailListEntry& entry = blocks_.newEntry();
    // A path that is not empty is what marks an entry as a plain file; details, jobs and
    // CollectFiles choose their branch by it.
    entry.path = path;
    entry.sequence = nextSequence_++;
    entry.shellItem = std::move(shellItem);
    entries_.push_back(&entry);
    detailsFilled_ = false;
}

ThumbnailListEntry* ThumbnailListCtrl::entryAt(int index)
{
    return index >= 0 && index < entryCount() ? entries_[static_cast<size_t>(index)] : nullptr;
}

ThumbnailListEntry* ThumbnailListCtrl::GetEntry(int index)
{
    // A negative index must stop here: with first_ at 50, -1 would reach entry 49 of the page
    // before.
    if (index < 0)
        return nullptr;
    return entryAt(first_ + index);
}

std::string ThumbnailListCtrl::GetItemPath(int index) const
{
    const int at = first_ + index;
    if (index < 0 || at >= entryCount())
        return {};
    const ThumbnailListEntry& e = *entries_[static_cast<size_t>(at)];
    return e.path.empty() ? e.file().recordText() : e.path;
}

bool ThumbnailListCtrl::SetItemText(int index, const std::string& text)
{
    ThumbnailListEntry* e = GetEntry(index);
    if (e == nullptr)
        return false;
    // Sets the path and not the shown name, so an entry that had a catalogued file is treated as a
    // path entry from here on.
    e->path = text;
    return true;
}

bool ThumbnailListCtrl::DeleteItem(int index)
{
    const int at = first_ + index;
    if (index < 0 || at >= entryCount())
        return false;
    // No job of the entry may still be drawn once it is gone (its file may leave the volume next).
    requestId_ = nextThumbnailRequestId();
    if (engine_ != nullptr)
        engine_->send(TNM_CANCEL, 0, 0);
    *entries_[static_cast<size_t>(at)] = ThumbnailListEntry();
    // This removes the pointer alone; the storage stays in the blocks until they are destroyed.
    // Resetting the entry first lets go of its file and shell item now.
    entries_.erase(entries_.begin() + at);
    Refresh(false);
    return true;
}

int ThumbnailListCtrl::RemoveItems(const std::vector<int>& pageIndexes)
{
    std::vector<int> at;
    for (int index : pageIndexes)
        if (index >= 0 && first_ + index < entryCount())
            at.push_back(first_ + index);
    // Sorted and without duplicates, the entries can be erased from the back, which leaves the
    // smaller indexes valid. With first_ at 50, the items 2, 0 and 2 become 50 and 52; 52 goes
    // first, and the result is 2.
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
    // The jobs are stopped before the loop, as a draw under way may still read the file of an
    // entry about to be reset.
    StopThumbnails();
    for (auto it = at.rbegin(); it != at.rend(); ++it) {
        *entries_[static_cast<size_t>(*it)] = ThumbnailListEntry();
        entries_.erase(entries_.begin() + *it);
    }
    SelectNone();
    Refresh(false);
    return static_cast<int>(at.size());
}

int ThumbnailListCtrl::CollectFiles(int first, int count, std::vector<FileItem>& out) const
{
    int added = 0;
    for (int i = first; i < first + count; ++i) {
        const int at = first_ + i;
        // Stops at the first index outside the list, so a negative first collects nothing. The
        // page's end is not a limit: a large count runs on into the entries of later pages.
        if (i < 0 || at >= entryCount())
            break;
        const ThumbnailListEntry& e = *entries_[static_cast<size_t>(at)];
        if (e.path.empty())
            out.push_back(e.file());
        else
            out.emplace_back(volume_, e.path.c_str());
        ++added;
    }
    return added;
}

// ---- pages ----

void ThumbnailListCtrl::setPageItems(int count)
{
    // Resets the rows to the new page. Rows may now stand for other entries, so interim cells and
    // the Shift anchor are dropped, while a whole-list selection is laid over the new rows again.
    // The selectingPage_ flag keeps changes made here from counting as the user taking an item out
    // of that selection.
    cells_.clearInterimCells();
    view_->quiet = true;
    selectingPage_ = true;
    model_->resetTo(count);
    if (wholeListSelected_ && count > 0)
        selectionModel()->select(QItemSelection(model_->index(0, 0), model_->index(count - 1, kColumns - 1)),
            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selectingPage_ = false;
    iconView()->doItemsLayout();
    view_->quiet = false;
    view_->anchor = -1;
}

int ThumbnailListCtrl::ShowPage(int n)
{
    // The new id comes before takeCells, so cells of the former page still in the inbox count as
    // stale and are freed instead of landing on the new page.
    requestId_ = nextThumbnailRequestId();
    cells_.takeCells();
    if (entries_.empty())
        return page_;
    cells_.postEngine(TNM_CANCEL, 0);
    allDone_ = false;
    page_ = std::clamp(n, 1, PageCount());
    const int size = pageSize();
    pixmaps_.clear();
    if (placeholder_.isNull())
        cells_.makePlaceholder();
    pixmaps_.push_back(placeholder_);
    // With 120 entries in pages of 50, page 3 starts at entry 100 and shows the 20 that are left.
    first_ = (page_ - 1) * size;
    const int items = std::min(size, entryCount() - first_);
    setPageItems(items);
    std::unique_ptr<ThumbnailRequest> request = cells_.newRequest();
    for (int i = 0; i < items; ++i) {
        ThumbnailListEntry& e = *entries_[static_cast<size_t>(first_ + i)];
        // The former page's pixmaps are gone, so the entry goes back to slot 0 until its new cell
        // arrives.
        e.imageIndex = 0;
        request->addJob(first_ + i, e.sequence, e.typeId, e.file(), e.path);
    }
    // Asked for after setPageItems has laid the page out, so the workers start at what is visible
    // on this page.
    cells_.queue(std::move(request), cells_.topVisibleItem());
    activeView()->viewport()->update();
    return page_;
}

int ThumbnailListCtrl::NextPage()
{
    if (page_ < PageCount())
        ShowPage(page_ + 1);
    return page_;
}

int ThumbnailListCtrl::PrevPage()
{
    if (page_ > 1)
        ShowPage(page_ - 1);
    return page_;
}

void ThumbnailListCtrl::Refresh(bool selectedToo)
{
    // Removing entries may have taken the last page away: with pages of 50, going from 101 entries
    // to 100 turns page 3 into page 2.
    page_ = std::clamp(page_, 1, PageCount());
    const int size = pageSize();
    first_ = (page_ - 1) * size;
    // Read before setPageItems, whose model reset empties the selection, and put back by row
    // afterwards.
    const std::vector<int> selected = selectedItems();
    setPageItems(std::max(0, std::min(size, entryCount() - first_)));
    for (int item : selected)
        if (item < pageItems_)
            setSelected(item, true);
    requestId_ = nextThumbnailRequestId();
    cells_.takeCells();
    if (entries_.empty())
        return;
    cells_.postEngine(TNM_CANCEL, 0);
    allDone_ = false;
    // Index 0 marks a cell as still to be drawn, so the selected items get a job again below; the
    // others keep the cells they have.
    if (selectedToo)
        for (int item : selectedItems())
            if (ThumbnailListEntry* e = GetEntry(item))
                e->imageIndex = 0;
    std::unique_ptr<ThumbnailRequest> request = cells_.newRequest();
    if (first_ < entryCount())
        for (int i = 0; i < pageItems_; ++i) {
            ThumbnailListEntry& e = *entries_[static_cast<size_t>(first_ + i)];
            if (e.imageIndex == 0)
                request->addJob(first_ + i, e.sequence, e.typeId, e.file(), e.path);
        }
    cells_.queue(std::move(request), cells_.topVisibleItem());
    activeView()->viewport()->update();
}

void ThumbnailListCtrl::Reload()
{
    const std::vector<int> remembered = selectedItems();
    // Refresh(true) redraws the selected items, so the whole page is selected for the call and the
    // remembered rows are put back after it.
    SelectAll();
    Refresh(true);
    SelectNone();
    for (int item : remembered)
        setSelected(item, true);
}

void ThumbnailListCtrl::StopThumbnails()
{
    // The order matters: with the new id set and the engine's cancel waited for, takeCells also
    // frees the cells that were finished during the wait.
    requestId_ = nextThumbnailRequestId();
    if (engine_ != nullptr)
        engine_->send(TNM_CANCEL, 0, 0);
    cells_.takeCells();
}

void ThumbnailListCtrl::Clear()
{
    requestId_ = nextThumbnailRequestId();
    // Waits until the engine has dropped the request, so no job of these entries (and of their
    // volume) is drawn once the list is empty.
    if (engine_ != nullptr)
        engine_->send(TNM_CANCEL, 0, 0);
    cells_.takeCells();
    wholeListSelected_ = false;
    // The views lose their rows while the entries still exist, so no row is left that stands for a
    // destroyed entry.
    setPageItems(0);
    entries_.clear();
    blocks_.destroyEntries();
    pixmaps_.clear();
    if (!placeholder_.isNull())
        pixmaps_.push_back(placeholder_);
    first_ = 0;
    page_ = 1;
    detailsFilled_ = false;
    // Numbers may start over because setPageItems has dropped the interim cells, which are kept by
    // sequence.
    nextSequence_ = 1;
    ++changes_;
    selectedCursor_ = -1;
    entryCursor_ = -1;
    if (sortedColumn_ >= 0) {
        header_->ClearArrows();
        sortedColumn_ = -1;
    }
}

// ---- the engine's messages ----

LParam ThumbnailListCtrl::onMessage(const Message& message)
{
    switch (message.id) {
    case TNM_ITEMDONE:
        cells_.takeCells();
        break;
    case TNM_ALLDONE:
        cells_.takeCells();
        // lParam names the finished request; the end of an older one must not mark the current
        // page as done.
        if (message.lParam == requestId_)
            allDone_ = true;
        break;
    default:
        break;
    }
    return 0;
}

// ---- selection ----

void ThumbnailListCtrl::SelectAll()
{
    if (entries_.empty())
        return;
    // The flag stands for the entries of all pages, while the selection model knows just the rows
    // of this one; setPageItems applies it again on each page shown.
    wholeListSelected_ = true;
    if (pageItems_ == 0)
        return;
    selectingPage_ = true;
    selectionModel()->select(QItemSelection(model_->index(0, 0), model_->index(pageItems_ - 1, kColumns - 1)),
        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    selectingPage_ = false;
}

void ThumbnailListCtrl::SelectNone()
{
    wholeListSelected_ = false;
    selectionModel()->clearSelection();
}

std::vector<int> ThumbnailListCtrl::selectedEntries() const
{
    std::vector<int> entries;
    // Otherwise the selection covers the shown page alone: with first_ at 50, rows 1 and 3 give
    // entries 51 and 53.
    if (wholeListSelected_) {
        entries.resize(entries_.size());
        for (size_t i = 0; i < entries.size(); ++i)
            entries[i] = static_cast<int>(i);
        return entries;
    }
    for (int item : selectedItems())
        entries.push_back(first_ + item);
    return entries;
}

std::vector<int> ThumbnailListCtrl::selectedItems() const
{
    std::vector<int> rows;
    // Whole rows are selected, so a row comes up once per column; column 0 stands for it.
    for (const QModelIndex& i : selectionModel()->selectedIndexes())
        if (i.column() == 0)
            rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

bool ThumbnailListCtrl::isSelected(int item) const
{
    return item >= 0 && item < pageItems_ && selectionModel()->isSelected(model_->index(item, 0));
}

void ThumbnailListCtrl::setSelected(int item, bool on)
{
    if (item < 0 || item >= pageItems_)
        return;
    // Taking an item out emits selectionChanged, and the constructor's handler then ends a
    // whole-list selection.
    selectionModel()->select(model_->index(item, 0),
        (on ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) | QItemSelectionModel::Rows);
}

int ThumbnailListCtrl::selectionMark() const
{
    const QModelIndex current = selectionModel()->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void ThumbnailListCtrl::setSelectionMark(int item)
{
    // NoUpdate moves the current item without touching the selection.
    if (item >= 0 && item < pageItems_)
        selectionModel()->setCurrentIndex(model_->index(item, 0), QItemSelectionModel::NoUpdate);
}

void ThumbnailListCtrl::ensureVisible(int item)
{
    if (item >= 0 && item < pageItems_)
        activeView()->scrollTo(model_->index(item, 0));
}

int ThumbnailListCtrl::NextSelected(bool restart)
{
    if (restart)
        selectedCursor_ = -1;
    for (int i = selectedCursor_ + 1; i < pageItems_; ++i)
        if (isSelected(i)) {
            selectedCursor_ = i;
            return i;
        }
    // Parks the cursor at the end, so further calls go on giving -1 until one restarts.
    selectedCursor_ = pageItems_;
    return -1;
}

std::string ThumbnailListCtrl::NextSelectedPath(bool restart)
{
    const int item = NextSelected(restart);
    return item < 0 ? std::string() : GetItemPath(item);
}

ThumbnailListEntry* ThumbnailListCtrl::NextEntry(bool restart)
{
    if (restart)
        entryCursor_ = -1;
    // Walks the whole list, not the page. At the end the cursor stays on the last entry, so a
    // later call finds an entry added since.
    if (entryCursor_ + 1 >= entryCount())
        return nullptr;
    return entryAt(++entryCursor_);
}

QRect ThumbnailListCtrl::itemRect(int item) const
{
    // Outside the page the rectangle is empty; otherwise it is in the coordinates of the active
    // view's viewport, which move with scrolling.
    if (item < 0 || item >= pageItems_)
        return {};
    return activeView()->visualRect(model_->index(item, 0));
}

// ---- notifications, scrolling, tool tips ----

// ---- sorting ----

void ThumbnailListCtrl::onHeaderClick(int column)
{
    columns_.sortByColumn(column);
}

void ThumbnailListCtrl::onPainterRecoloured()
{
    // Thumbnails made from now on (an import's among them) take the new colour at once, before
    // the cells are drawn again.
    ThumbPainter painter;
    painter.reset();
    painter.setTarget(sizeX_, border_);
    cells_.publishBackdrop(painter);
    RecolourCells();
}

void ThumbnailListCtrl::RecolourCells()
{
    // The cells were drawn in the old colours: draw the page again once the colours are in.
    QTimer::singleShot(0, this, [this] {
        // Runs from the event loop, with the list as the timer's context, so it is dropped if the
        // list is destroyed first. The placeholder is redrawn before Reload, which leaves slot 0
        // as it is and shows it wherever a cell is still to come.
        cells_.makePlaceholder();
        if (!pixmaps_.empty())
            pixmaps_[0] = placeholder_;
        if (!entries_.empty())
            Reload();
    });
}

// ---- display information ----

// ---- opening ----

} // namespace quarn
