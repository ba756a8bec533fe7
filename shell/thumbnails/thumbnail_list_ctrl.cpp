#include "shell/thumbnails/thumbnail_list_ctrl.h"

#include "catalogue/media_type.h"
#include "catalogue/volume.h"
#include "core/settings/app_settings.h"
#include "core/store/short_list.h"
#include "media/thumbnails/thumbnail.h"
#include "platform/qt/qt_message_target.h"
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

std::atomic<std::int32_t> gRequestId { 0 };

const char* const kColumnNames[ThumbnailListCtrl::kColumns]
    = { "Name", "Size", "Type", "Modified", "Resolution", "Description" };

// A file name that stands for a type when asking for its small icon.
const char* representativeName(int type)
{
    switch (type) {
    case 2:
    case 16:
        return "file.jpg";
    case 3:
        return "file.bmp";
    case 4:
        return "file.gif";
    case 5:
        return "file.tif";
    case 6:
        return "file.png";
    case 7:
        return "file.pct";
    case 8:
        return "file.pcx";
    case 9:
        return "file.fpx";
    case 10:
        return "file.pcd";
    case 11:
        return "file.tga";
    case 12:
    case 78:
        return "file.wav";
    case 24:
        return "file.mov";
    case 25:
        return "file.avi";
    case 29:
        return "file.doc";
    case 30:
        return "file.htm";
    case 13:
        return "file.ra";
    case 14:
    case 79:
        return "file.au";
    case 15:
        return "file.voc";
    case 17:
        return "file.iff";
    case 18:
        return "file.mid";
    case 19:
        return "file.mod";
    default:
        if ((type >= 20 && type <= 23) || (type >= 35 && type <= 77) || (type >= 80 && type <= 105))
            return "file.mpg";
        return "file";
    }
}

std::string cut128(const std::string& text)
{
    return text.size() > 128 ? text.substr(0, 128) : text;
}

std::string lastPart(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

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
        return list_->displayInfo(index.row(), index.column(), role);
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
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }
    void resetTo(int count)
    {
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
        const QPixmap cell = list_->cellPixmap(index.row());
        const QRect r = option.rect;
        const QPoint at(
            r.left() + (r.width() - cell.width()) / 2, r.top() + (r.height() - cell.height()) / 2);
        painter->drawPixmap(at, cell);
        if (option.state & QStyle::State_Selected) {
            QColor tint = option.palette.color(QPalette::Active, QPalette::Highlight);
            painter->setPen(QPen(tint, 2));
            tint.setAlpha(70);
            painter->fillRect(QRect(at, cell.size()), tint);
            painter->setBrush(Qt::NoBrush);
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
        view->viewport()->installEventFilter(this);
        view->installEventFilter(this);
        QObject::connect(view, &QAbstractItemView::clicked, list, [this](const QModelIndex& index) {
            if (QApplication::keyboardModifiers() & (Qt::ShiftModifier | Qt::ControlModifier))
                return;
            list_->notify(ThumbnailListCtrl::kClick, index.row());
        });
        QObject::connect(view, &QAbstractItemView::doubleClicked, list, [this](const QModelIndex& index) {
            list_->notify(ThumbnailListCtrl::kDoubleClick, index.row());
        });
        QScrollBar* bar = view->verticalScrollBar();
        QObject::connect(bar, &QScrollBar::valueChanged, list, [this, bar](int) {
            if (!quiet)
                list_->onScroll(bar->isSliderDown());
        });
        QObject::connect(bar, &QScrollBar::sliderReleased, list, [this] {
            if (!quiet)
                list_->onScrollEnd();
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
        pressed_ = -1;
        if (event->button() != Qt::LeftButton || !index.isValid())
            return false;
        if (event->modifiers() & Qt::ShiftModifier) {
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
        if (!(event->buttons() & Qt::LeftButton)) {
            pressed_ = -1;
            dragged_ = false;
            return false;
        }
        if (dragged_)
            return true;
        if ((event->position().toPoint() - pressPoint_).manhattanLength() < QApplication::startDragDistance())
            return true;
        dragged_ = true;
        list_->notify(ThumbnailListCtrl::kBeginDrag, pressed_);
        return true;
    }

    bool toolTip(QHelpEvent* event)
    {
        const QModelIndex index = view_->indexAt(event->pos());
        if (!index.isValid()) {
            QToolTip::hideText();
            return true;
        }
        const QString text = list_->toolTipText(index.row(), 0);
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(event->globalPos(), text, view_);
        return true;
    }

    bool keyPress(QKeyEvent* event)
    {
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
        int at = anchor >= 0 && anchor < n ? anchor : std::max(0, list_->selectionMark());
        switch (key) {
        case Qt::Key_End:
            at = n - 1;
            break;
        case Qt::Key_Home:
            at = 0;
            break;
        case Qt::Key_Left:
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
            if (at + cols < n)
                at += cols;
            break;
        }
        anchor = at;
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
    target_ = std::make_unique<QtMessageTarget>([this](const Message& m) { return onMessage(m); });
    inbox_ = std::make_shared<CellInbox>();
    inbox_->attach(target_.get());
    header_ = new ThumbnailHeaderCtrl(reportView());
    setHeaderCtrl(header_);
    model_ = new ThumbnailListModel(this);
    setModel(model_);
    iconView()->setItemDelegate(new ThumbCellDelegate(this));
    iconView()->setSpacing(0);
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
    // the inbox are freed with it.
    inbox_->attach(nullptr);
    if (engine_ != nullptr) {
        requestId_ = ++gRequestId;
        engine_->post(TNM_CANCEL, 0, 0);
    }
    target_->close();
    entries_.clear();
    destroyEntries();
}

MessageTarget& ThumbnailListCtrl::messageTarget()
{
    return *target_;
}

std::int32_t ThumbnailListCtrl::currentRequestId() const
{
    return requestId_;
}

void ThumbnailListCtrl::postEngine(std::uint32_t id, WParam wParam)
{
    if (engine_ != nullptr)
        engine_->post(id, wParam, 0);
}

int ThumbnailListCtrl::pageSize() const
{
    const int size = settings_ != nullptr ? settings_->maxThumbnails : kDefaultPageSize;
    return std::max(1, size);
}

int ThumbnailListCtrl::PageCount() const
{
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
    if (!columnsMade_) {
        columnsMade_ = true;
        const int widths[kColumns] = { 120, 80, 80, 80, 80, 80 };
        for (int c = 0; c < kColumns; ++c)
            reportView()->setColumnWidth(c, widths[c]);
        reportView()->setSelectionBehavior(QAbstractItemView::SelectRows);
    }
    smallIcons_.clear();
    smallIconNames_.clear();
    for (auto& entry : entries_)
        entry->smallIcon = -1;
    detailsFilled_ = false;
    makePlaceholder();
    if (cells_.empty())
        cells_.push_back(placeholder_);
    else
        cells_[0] = placeholder_;
    iconView()->setGridSize(QSize(cellSize_.width() + spacing, cellSize_.height() + spacing));
    iconView()->doItemsLayout();
}

void ThumbnailListCtrl::SetSpacing(int sizeX, int sizeY, int border, int border2, int spacing, int spacing2)
{
    sizeX_ = sizeX;
    sizeY_ = sizeY;
    border_ = border;
    border2_ = border2;
    spacing_ = spacing;
    spacing2_ = spacing2;
    iconView()->setGridSize(QSize(cellSize_.width() + spacing, cellSize_.height() + spacing));
}

void ThumbnailListCtrl::makePlaceholder()
{
    ThumbPainter painter;
    painter.reset();
    int w = 0, h = 0;
    painter.setTarget(sizeX_, border_, &w, &h);
    previousPlaceholder_ = placeholder_;
    placeholder_ = QPixmap::fromImage(painter.drawMarkedCell(" ", 0, 0, 0));
    cellSize_ = QSize(w, h);
    publishBackdrop(painter);
}

void ThumbnailListCtrl::publishBackdrop(ThumbPainter& painter)
{
    publishThumbnailBackdrop(painter.pictureBackground().rgb() & 0xFFFFFF);
}

// ---- entries ----

void ThumbnailListCtrl::EntryStorageFree::operator()(ThumbnailListEntry* storage) const
{
    ::operator delete(static_cast<void*>(storage), std::align_val_t(kEntryBlockBytes));
}

ThumbnailListEntry& ThumbnailListCtrl::newEntry()
{
    if (blockUsed_ == kEntryBlock) {
        ++blockInUse_;
        blockUsed_ = 0;
    }
    if (blockInUse_ == entryBlocks_.size()) {
        void* storage = ::operator new(kEntryBlockBytes, std::align_val_t(kEntryBlockBytes));
        // Advice only: as a huge page, paged in at once (a page fault per 4 KiB costs more than
        // the entries' own making); without that support the block is paged in as usual.
        ::madvise(storage, kEntryBlockBytes, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
        ::madvise(storage, kEntryBlockBytes, MADV_POPULATE_WRITE);
#endif
        entryBlocks_.emplace_back(static_cast<ThumbnailListEntry*>(storage));
    }
    return *std::construct_at(entryBlocks_[blockInUse_].get() + blockUsed_++);
}

void ThumbnailListCtrl::destroyEntries()
{
    for (size_t b = 0; b < entryBlocks_.size() && b <= blockInUse_; ++b)
        std::destroy_n(entryBlocks_[b].get(), b < blockInUse_ ? kEntryBlock : blockUsed_);
    blockInUse_ = 0;
    blockUsed_ = 0;
}

FileItem ThumbnailListEntry::file() const
{
    if (other_ != nullptr)
        return *other_;
    if (record_ == nullptr)
        return FileItem();
    return FileItem(volume_, record_, page_);
}

void ThumbnailListEntry::setFile(const FileItem& file)
{
    // With its volume and record a handle answers from the record alone (its path text, path
    // id and cached picture values are not read), so those three make the same handle again.
    if (file.volume() != nullptr && file.record() != nullptr) {
        volume_ = file.volume();
        record_ = file.record();
        page_ = file.entryBlock();
        other_.reset();
        return;
    }
    volume_ = nullptr;
    record_ = nullptr;
    page_ = nullptr;
    other_ = std::make_unique<FileItem>(file);
}

void ThumbnailListCtrl::AddFile(const FileItem& file)
{
    ThumbnailListEntry& entry = newEntry();
    entry.setFile(file);
    entry.sequence = nextSequence_++;
    entry.typeId = file.fileType();
    entries_.push_back(&entry);
    detailsFilled_ = false;
}

void ThumbnailListCtrl::AddFiles(const std::vector<FileItem>& files)
{
    if (entries_.capacity() < entries_.size() + files.size())
        entries_.reserve(std::max(entries_.size() + files.size(), 2 * entries_.capacity()));
    for (const FileItem& file : files)
        AddFile(file);
}

void ThumbnailListCtrl::AddPath(const std::string& path, std::shared_ptr<const void> shellItem)
{
    ThumbnailListEntry& entry = newEntry();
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
    e->path = text;
    return true;
}

bool ThumbnailListCtrl::DeleteItem(int index)
{
    const int at = first_ + index;
    if (index < 0 || at >= entryCount())
        return false;
    // No job of the entry may still be drawn once it is gone (its file may leave the volume next).
    requestId_ = ++gRequestId;
    if (engine_ != nullptr)
        engine_->send(TNM_CANCEL, 0, 0);
    *entries_[static_cast<size_t>(at)] = ThumbnailListEntry();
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
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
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

std::unique_ptr<ThumbnailRequest> ThumbnailListCtrl::newRequest()
{
    auto request = std::make_unique<ThumbnailRequest>();
    request->inbox = inbox_;
    request->window = inbox_.get();
    request->sizeX = sizeX_;
    request->sizeY = sizeY_;
    request->border = border_;
    request->border2 = border2_;
    return request;
}

void ThumbnailListCtrl::queue(std::unique_ptr<ThumbnailRequest> request, int top)
{
    request->cursor = top >= 0 && top < request->count() ? top : -1;
    request->requestId = requestId_;
    request->style = ThumbPainter::snapshot();
    if (engine_ != nullptr)
        engine_->queueRequest(std::move(request));
}

int ThumbnailListCtrl::ShowPage(int n)
{
    requestId_ = ++gRequestId;
    takeCells();
    if (entries_.empty())
        return page_;
    postEngine(TNM_CANCEL, 0);
    allDone_ = false;
    page_ = std::clamp(n, 1, PageCount());
    const int size = pageSize();
    cells_.clear();
    if (placeholder_.isNull())
        makePlaceholder();
    cells_.push_back(placeholder_);
    first_ = (page_ - 1) * size;
    const int items = std::min(size, entryCount() - first_);
    setPageItems(items);
    std::unique_ptr<ThumbnailRequest> request = newRequest();
    for (int i = 0; i < items; ++i) {
        ThumbnailListEntry& e = *entries_[static_cast<size_t>(first_ + i)];
        e.imageIndex = 0;
        request->addJob(first_ + i, e.sequence, e.typeId, e.file(), e.path);
    }
    queue(std::move(request), topVisibleItem());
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
    page_ = std::clamp(page_, 1, PageCount());
    const int size = pageSize();
    first_ = (page_ - 1) * size;
    const std::vector<int> selected = selectedItems();
    setPageItems(std::max(0, std::min(size, entryCount() - first_)));
    for (int item : selected)
        if (item < pageItems_)
            setSelected(item, true);
    requestId_ = ++gRequestId;
    takeCells();
    if (entries_.empty())
        return;
    postEngine(TNM_CANCEL, 0);
    allDone_ = false;
    if (selectedToo)
        for (int item : selectedItems())
            if (ThumbnailListEntry* e = GetEntry(item))
                e->imageIndex = 0;
    std::unique_ptr<ThumbnailRequest> request = newRequest();
    if (first_ < entryCount())
        for (int i = 0; i < pageItems_; ++i) {
            ThumbnailListEntry& e = *entries_[static_cast<size_t>(first_ + i)];
            if (e.imageIndex == 0)
                request->addJob(first_ + i, e.sequence, e.typeId, e.file(), e.path);
        }
    queue(std::move(request), topVisibleItem());
    activeView()->viewport()->update();
}

int ThumbnailListCtrl::RemakeCells(const std::vector<CellRemake>& cells)
{
    if (engine_ == nullptr || entries_.empty())
        return 0;
    requestId_ = ++gRequestId;
    takeCells();
    postEngine(TNM_CANCEL, 0);
    allDone_ = false;
    remakeFailures_.clear();
    std::vector<ThumbnailRemake> remakes(static_cast<size_t>(pageItems_), ThumbnailRemake::kNone);
    std::vector<const FileItem*> catalogued(static_cast<size_t>(pageItems_), nullptr);
    int asked = 0;
    for (const CellRemake& cell : cells)
        if (ThumbnailListEntry* e = GetEntry(cell.item); e != nullptr && cell.item < pageItems_) {
            e->imageIndex = 0;
            remakes[static_cast<size_t>(cell.item)] = cell.remake;
            if (!e->path.empty() && cell.catalogued.record() != nullptr)
                catalogued[static_cast<size_t>(cell.item)] = &cell.catalogued;
            ++asked;
        }
    std::unique_ptr<ThumbnailRequest> request = newRequest();
    for (int i = 0; i < pageItems_ && first_ + i < entryCount(); ++i) {
        ThumbnailListEntry& e = *entries_[static_cast<size_t>(first_ + i)];
        if (e.imageIndex != 0)
            continue;
        const size_t at = static_cast<size_t>(i);
        ThumbnailJob& job = request->addJob(
            first_ + i, e.sequence, e.typeId, catalogued[at] != nullptr ? *catalogued[at] : e.file(), e.path);
        // Storing needs the catalogued file; a folder file without one is only drawn afresh.
        job.remake = remakes[at] == ThumbnailRemake::kStore && job.file.record() == nullptr
            ? ThumbnailRemake::kFresh
            : remakes[at];
    }
    queue(std::move(request), topVisibleItem());
    activeView()->viewport()->update();
    return asked;
}

std::vector<int> ThumbnailListCtrl::takeRemakeFailures()
{
    takeCells();
    return std::exchange(remakeFailures_, {});
}

void ThumbnailListCtrl::Reload()
{
    const std::vector<int> remembered = selectedItems();
    SelectAll();
    Refresh(true);
    SelectNone();
    for (int item : remembered)
        setSelected(item, true);
}

void ThumbnailListCtrl::CancelThumbnails()
{
    if (allDone_)
        return;
    requestId_ = ++gRequestId;
    postEngine(TNM_CANCEL, 0);
}

void ThumbnailListCtrl::StopThumbnails()
{
    requestId_ = ++gRequestId;
    if (engine_ != nullptr)
        engine_->send(TNM_CANCEL, 0, 0);
    takeCells();
}

void ThumbnailListCtrl::Clear()
{
    requestId_ = ++gRequestId;
    // Waits until the engine has dropped the request, so no job of these entries (and of their
    // volume) is drawn once the list is empty.
    if (engine_ != nullptr)
        engine_->send(TNM_CANCEL, 0, 0);
    takeCells();
    wholeListSelected_ = false;
    setPageItems(0);
    entries_.clear();
    destroyEntries();
    cells_.clear();
    if (!placeholder_.isNull())
        cells_.push_back(placeholder_);
    first_ = 0;
    page_ = 1;
    detailsFilled_ = false;
    nextSequence_ = 1;
    ++changes_;
    selectedCursor_ = -1;
    entryCursor_ = -1;
    if (sortedColumn_ >= 0) {
        header_->ClearArrows();
        sortedColumn_ = -1;
    }
}

void ThumbnailListCtrl::ResumeThumbnails()
{
    if (!allDone_)
        ShowPage(page_);
}

void ThumbnailListCtrl::Suspend(bool on)
{
    if (on)
        ShowPage(page_);
    else
        allDone_ = false;
}

// ---- the engine's messages ----

LParam ThumbnailListCtrl::onMessage(const Message& message)
{
    switch (message.id) {
    case TNM_ITEMDONE:
        takeCells();
        break;
    case TNM_ALLDONE:
        takeCells();
        if (message.lParam == requestId_)
            allDone_ = true;
        break;
    default:
        break;
    }
    return 0;
}

void ThumbnailListCtrl::takeCells()
{
    FinishedCell cell;
    while (inbox_->take(cell)) {
        std::unique_ptr<CellImage> image = std::move(cell.image);
        if (cell.requestId != requestId_) {
            ++staleDropped_; // freed here, never shown
            continue;
        }
        ThumbnailListEntry* e = entryAt(cell.index);
        auto* bitmap = dynamic_cast<CellBitmap*>(image.get());
        if (bitmap != nullptr && bitmap->remakeFailed && e != nullptr && e->sequence == cell.entryKey)
            remakeFailures_.push_back(cell.index);
        if (e == nullptr || e->sequence != cell.entryKey || bitmap == nullptr || bitmap->image.isNull())
            continue;
        cells_.push_back(QPixmap::fromImage(bitmap->image));
        e->imageIndex = static_cast<int>(cells_.size()) - 1;
        const int row = cell.index - first_;
        if (viewStyle() == kIcon && row >= 0 && row < pageItems_)
            iconView()->update(model_->index(row, 0));
    }
}

QPixmap ThumbnailListCtrl::cellPixmap(int item) const
{
    const int at = first_ + item;
    if (item < 0 || at >= entryCount())
        return cells_.empty() ? QPixmap() : cells_[0];
    const int image = entries_[static_cast<size_t>(at)]->imageIndex;
    if (image > 0 && image < static_cast<int>(cells_.size()))
        return cells_[static_cast<size_t>(image)];
    return cells_.empty() ? placeholder_ : cells_[0];
}

// ---- selection ----

void ThumbnailListCtrl::SelectAll()
{
    if (entries_.empty())
        return;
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
    if (entryCursor_ + 1 >= entryCount())
        return nullptr;
    return entryAt(++entryCursor_);
}

QRect ThumbnailListCtrl::itemRect(int item) const
{
    if (item < 0 || item >= pageItems_)
        return {};
    return activeView()->visualRect(model_->index(item, 0));
}

int ThumbnailListCtrl::topVisibleItem() const
{
    QAbstractItemView* view = activeView();
    for (int y = 0, tries = 0; tries <= 100; y += 5, ++tries) {
        const QModelIndex index = view->indexAt(QPoint(20, y));
        if (index.isValid())
            return index.row();
    }
    return -1;
}

// ---- notifications, scrolling, tool tips ----

void ThumbnailListCtrl::notify(int action, int item)
{
    ThumbnailListEntry* e = GetEntry(item);
    if (parent_ == nullptr || e == nullptr)
        return;
    ThumbnailNotify record;
    record.sender = this;
    record.action = action;
    record.item = item;
    record.file = e->file();
    record.path = e->path;
    notifies_.push_back(std::move(record));
    parent_->post(kMsgListItemEvent, toWParam(this), 0);
}

bool ThumbnailListCtrl::takeNotify(ThumbnailNotify& out)
{
    if (notifies_.empty())
        return false;
    out = std::move(notifies_.front());
    notifies_.pop_front();
    return true;
}

void ThumbnailListCtrl::onScroll(bool tracking)
{
    if (!scrollPaused_) {
        postEngine(TNM_PAUSE, 1);
        scrollPaused_ = true;
    }
    if (!tracking)
        onScrollEnd();
}

void ThumbnailListCtrl::onScrollEnd()
{
    if (!scrollPaused_)
        return;
    scrollPaused_ = false;
    postEngine(TNM_RESUMEAT, toWParam(topVisibleItem()));
}

QString ThumbnailListCtrl::toolTipText(int item, int column) const
{
    const int at = first_ + item;
    if (item < 0 || at >= entryCount())
        return {};
    const ThumbnailListEntry& e = *entries_[static_cast<size_t>(at)];
    std::string text;
    const FileItem file = e.file();
    if (e.path.empty() && file.values().isBookmark()) {
        text = file.properties().annotationTitle();
        const std::string description = file.properties().annotationDescription();
        if (!description.empty())
            text += ": " + description;
        if (text.size() > 397)
            text.resize(397);
    }
    if (text.empty())
        text = column == 0 ? e.name : columnText(e, column);
    if (text.empty())
        text = e.path.empty() ? file.name() : lastPart(e.path);
    if (text.size() > 80)
        text.resize(80);
    return QString::fromStdString(text);
}

// ---- sorting ----

int ThumbnailListCtrl::direction(int column) const
{
    return column >= 0 && static_cast<size_t>(column) < directions_.size()
        ? directions_[static_cast<size_t>(column)]
        : 0;
}

void ThumbnailListCtrl::onHeaderClick(int column)
{
    sortByColumn(column);
}

void ThumbnailListCtrl::sortByColumn(int column)
{
    if (column < 0 || column >= kColumns - 1) // the Description column does not sort
        return;
    const int d = directions_[static_cast<size_t>(column)];
    sortEntries(column, d >= 1 ? -1 : 1);
}

void ThumbnailListCtrl::SortItems(int key, bool descending)
{
    if (key < kSortName || key > kSortDate)
        return;
    sortEntries(key, descending ? -1 : 1);
}

void ThumbnailListCtrl::sortEntries(int column, int direction)
{
    postEngine(TNM_CANCEL, 0);
    postEngine(TNM_CANCEL, 0);
    if (sortedColumn_ >= 0)
        header_->SetArrow(sortedColumn_, 0);
    directions_[static_cast<size_t>(column)] = direction;
    header_->ClearArrows();
    header_->SetArrow(column, direction);
    sortedColumn_ = column;
    if (!detailsFilled_)
        fillDetails();
    const bool ascending = direction >= 1;
    auto key = [column](const ThumbnailListEntry& a, const ThumbnailListEntry& b) -> int {
        switch (column) {
        case kSortName:
            return strcasecmp(a.name.c_str(), b.name.c_str());
        case kSortSize:
            return a.size < b.size ? -1 : a.size > b.size ? 1 : 0;
        case kSortType:
            return a.typeId - b.typeId;
        case kSortDate:
            return a.time < b.time ? -1 : a.time > b.time ? 1 : 0;
        default: {
            const long long x = static_cast<long long>(a.width) * a.height,
                            y = static_cast<long long>(b.width) * b.height;
            return x < y ? -1 : x > y ? 1 : 0;
        }
        }
    };
    std::stable_sort(entries_.begin(), entries_.end(), [&](const auto& a, const auto& b) {
        const int c = key(*a, *b);
        return ascending ? c < 0 : c > 0;
    });
    ShowPage(1);
}

void ThumbnailListCtrl::onPainterRecoloured()
{
    // Thumbnails made from now on (an import's among them) take the new colour at once, before
    // the cells are drawn again.
    ThumbPainter painter;
    painter.reset();
    painter.setTarget(sizeX_, border_);
    publishBackdrop(painter);
    RecolourCells();
}

void ThumbnailListCtrl::RecolourCells()
{
    // The cells were drawn in the old colours: draw the page again once the colours are in.
    QTimer::singleShot(0, this, [this] {
        makePlaceholder();
        if (!cells_.empty())
            cells_[0] = placeholder_;
        if (!entries_.empty())
            Reload();
    });
}

// ---- display information ----

int ThumbnailListCtrl::smallIconFor(const std::string& name)
{
    const std::string suffix = QFileInfo(QString::fromStdString(name)).suffix().toLower().toStdString();
    for (size_t i = 0; i < smallIconNames_.size(); ++i)
        if (smallIconNames_[i] == suffix)
            return static_cast<int>(i);
    static QFileIconProvider provider;
    smallIcons_.push_back(provider.icon(QFileInfo(QString::fromStdString(name))));
    smallIconNames_.push_back(suffix);
    return static_cast<int>(smallIcons_.size()) - 1;
}

void ThumbnailListCtrl::fillEntryDetails(ThumbnailListEntry& e)
{
    if (e.path.empty()) {
        const FileItem file = e.file();
        e.typeId = file.fileType();
        e.smallIcon = smallIconFor(representativeName(e.typeId));
        e.name = cut128(file.name());
        e.size = file.fileSize();
        e.time = file.values().createdTime();
        if (fileTypeClass(e.typeId) == MediaType::kClassImage) {
            e.width = file.values().pixelWidth();
            e.height = file.values().pixelHeight();
            e.depth = file.values().bitsPerPixel();
        } else {
            e.width = e.height = e.depth = 0;
        }
        return;
    }
    if (e.name.empty()) {
        const int hidden = hiddenStateOfPath(e.path.c_str());
        std::string name;
        if ((hidden == 2 || hidden == 1) && volume_ != nullptr)
            name = lastPart(volume_->clearNameOf(e.path));
        if (name.empty())
            name = lastPart(e.path);
        e.name = cut128(name);
    }
    if (e.typeId == 0)
        e.typeId = fileTypeFromExtension(e.path.c_str(), volume_);
    e.smallIcon = smallIconFor(e.path);
    struct stat st { };
    if (::stat(e.path.c_str(), &st) == 0) {
        e.size = static_cast<std::uint32_t>(std::min<long long>(st.st_size, 0xFFFFFFFFll));
        e.time = static_cast<std::uint32_t>(st.st_mtime);
    }
}

void ThumbnailListCtrl::fillDetails()
{
    for (auto& e : entries_)
        if (e->smallIcon < 0)
            fillEntryDetails(*e);
    detailsFilled_ = true;
}

std::string ThumbnailListCtrl::sizeText(std::uint32_t bytes)
{
    std::string digits = std::to_string(bytes / 1024);
    std::string out;
    const int n = static_cast<int>(digits.size());
    for (int i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += ',';
        out += digits[static_cast<size_t>(i)];
    }
    return out + " KB";
}

std::string ThumbnailListCtrl::columnText(const ThumbnailListEntry& e, int column) const
{
    switch (column) {
    case 0:
        return e.name;
    case 1:
        return sizeText(e.size);
    case 2:
        return fileTypeName(e.typeId);
    case 3: {
        const std::time_t t = static_cast<std::time_t>(e.time);
        std::tm local {};
        localtime_r(&t, &local);
        char text[64];
        std::strftime(text, sizeof text, "%b %d, %Y", &local);
        return text;
    }
    case 4: {
        if (!e.path.empty() || fileTypeClass(e.typeId) != MediaType::kClassImage)
            return "-";
        char text[96];
        std::snprintf(text, sizeof text, "%d x %d pixels (%d bits)", e.width, e.height, e.depth);
        return text;
    }
    case 5: {
        if (!e.path.empty())
            return "-";
        char buffer[65] = {};
        e.file().properties().annotationText(buffer, sizeof buffer);
        std::string text(buffer);
        for (char& c : text)
            if (static_cast<unsigned char>(c) < 32 || c == 127)
                c = ' ';
        return text.empty() ? "-" : text;
    }
    default:
        return {};
    }
}

QVariant ThumbnailListCtrl::displayInfo(int item, int column, int role)
{
    ThumbnailListEntry* e = GetEntry(item);
    if (e == nullptr)
        return {};
    // Only the entry asked for: a page shows a few of a list that may hold 100,000.
    if (e->smallIcon < 0)
        fillEntryDetails(*e);
    switch (role) {
    case Qt::DecorationRole:
        if (viewStyle() == kIcon || column != 0)
            return {};
        if (e->smallIcon >= 0 && e->smallIcon < static_cast<int>(smallIcons_.size()))
            return smallIcons_[static_cast<size_t>(e->smallIcon)];
        return {};
    case Qt::DisplayRole:
        if (viewStyle() == kIcon && column == 0)
            return {};
        return QString::fromStdString(columnText(*e, column));
    case Qt::AccessibleTextRole:
        // What the cell captions (the icon view draws the name into the cell picture).
        return column == 0 ? QString::fromStdString(e->name) : QVariant();
    case Qt::TextAlignmentRole:
        return column == 1 ? QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    case Qt::SizeHintRole:
        if (viewStyle() == kIcon)
            return cellSize_;
        return {};
    default:
        return {};
    }
}

// ---- opening ----

void ThumbnailListCtrl::PlaySelected(int mode)
{
    const std::vector<int> selected = selectedItems();
    if (selected.empty() || opener_ == nullptr)
        return;
    ThumbnailListEntry* e = GetEntry(selected.front());
    if (e == nullptr)
        return;
    if (e->path.empty())
        opener_->playRefByMode(e->file(), mode);
    else
        opener_->playByMode(e->path, mode);
}

void ThumbnailListCtrl::PreviewSelected(int mode)
{
    const std::vector<int> selected = selectedItems();
    if (selected.empty() || opener_ == nullptr)
        return;
    ThumbnailListEntry* e = GetEntry(selected.front());
    if (e == nullptr)
        return;
    if (e->path.empty())
        opener_->playRefByMode(e->file(), mode);
    else
        opener_->previewByMode(e->path, mode);
}

void ThumbnailListCtrl::PlaySelectedIn(int target)
{
    if (target < 1 || target > 3 || opener_ == nullptr)
        return;
    const std::vector<int> selected = selectedItems();
    if (selected.empty())
        return;
    ThumbnailListEntry* e = GetEntry(selected.front());
    if (e == nullptr)
        return;
    if (e->path.empty())
        opener_->playRefInTarget(target, e->file());
    else
        opener_->playInTarget(target, e->path);
}

void ThumbnailListCtrl::PlayCategory(int id)
{
    if (opener_ == nullptr || id < 0 || id > 0xFFFF)
        return;
    for (auto& e : entries_) {
        if (!e->path.empty() || e->record() == nullptr)
            continue;
        const FileItem file = e->file();
        ShortList categories;
        file.categories(categories);
        if (categories.find(static_cast<std::uint16_t>(id)) >= 0)
            opener_->playRefByMode(file, 0);
    }
}

} // namespace quarn
