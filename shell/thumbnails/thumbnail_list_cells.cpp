/*
 * Keeps the pictures of a thumbnail list's cells: asks the engine for them, takes in the finished
 * ones and supplies a substitute until they come. Each request bears the list's current request
 * id, and a cell that comes back with another id is dropped, so raising the id makes outstanding
 * work void. takeCells() appends a finished image to the list's pixmaps and notes its slot in the
 * entry, where cellPixmap() finds it. An imageIndex of 0 means that the entry has no picture yet.
 */
#include "shell/thumbnails/thumbnail_list_cells.h"

#include "media/thumbnails/thumbnail.h"
#include "shell/thumbnails/engine/thumbnail_engine.h"
#include "shell/thumbnails/engine_cell_painter.h"
#include "shell/thumbnails/thumb_painter.h"
#include "shell/thumbnails/thumbnail_list_ctrl.h"

#include <QAbstractItemView>
#include <QListView>

#include <algorithm>
#include <atomic>
#include <utility>

namespace quarn {

namespace {

std::atomic<std::int32_t> gRequestId { 0 };

} // namespace

std::int32_t nextThumbnailRequestId()
{
    // The counter is atomic and shared by all lists, so no two calls get the same id until it
    // wraps; the first id is 1.
    return ++gRequestId;
}

ThumbnailListCells::ThumbnailListCells(ThumbnailListCtrl& list)
    : list_(list)
{ }

ThumbnailListCells::~ThumbnailListCells() = default;

int ThumbnailListCells::cellCount() const
{
    return static_cast<int>(list_.pixmaps_.size());
}

std::int32_t ThumbnailListCells::currentRequestId() const
{
    return list_.requestId_;
}

void ThumbnailListCells::postEngine(std::uint32_t id, WParam wParam)
{
    if (list_.engine_ != nullptr)
        list_.engine_->post(id, wParam, 0);
}

void ThumbnailListCells::makePlaceholder()
{
    ThumbPainter painter;
    painter.reset();
    int w = 0, h = 0;
    painter.setTarget(list_.sizeX_, list_.border_, &w, &h);
    list_.previousPlaceholder_ = list_.placeholder_;
    list_.placeholder_ = QPixmap::fromImage(painter.drawMarkedCell(" ", 0, 0, 0));
    list_.cellSize_ = QSize(w, h);
    publishBackdrop(painter);
    clearInterimCells();
}

void ThumbnailListCells::clearInterimCells() const
{
    interim_.clear();
    // Dropping the painter too makes the next interimCell() set up a new one with the list's
    // current size and border.
    interimPainter_.reset();
}

QPixmap ThumbnailListCells::interimCell(int at) const
{
    const ThumbnailListEntry& e = *list_.entries_[static_cast<size_t>(at)];
    // Looked up by the entry's sequence and not by its index, since an index may come to hold
    // another entry.
    if (const auto found = interim_.find(e.sequence); found != interim_.end())
        return found->second;
    if (interimPainter_ == nullptr) {
        interimPainter_ = std::make_unique<ThumbPainter>();
        interimPainter_->reset();
        interimPainter_->setTarget(list_.sizeX_, list_.border_);
    }
    // The cell a picture is drawn into, without the picture: as the placeholder is drawn, with
    // the file's own caption. No marks: they ask the volume about the file, which is busy giving
    // the engine the page's stored thumbnails; the cell drawn for it brings them.
    const QImage cell = !e.path.empty() ? interimPainter_->drawPathCaptionCell(e.path)
        : !e.name.empty()               ? interimPainter_->drawCaptionCell(e.name)
                                        : interimPainter_->drawCaptionCell(e.file().name());
    if (cell.isNull() || cell.size() != list_.placeholder_.size())
        return list_.placeholder_;
    // A page's worth at most: the cells of the pages gone are not kept.
    if (interim_.size() >= static_cast<size_t>(std::max(list_.pageSize(), 1)))
        interim_.clear();
    return interim_.emplace(e.sequence, QPixmap::fromImage(cell)).first->second;
}

void ThumbnailListCells::publishBackdrop(ThumbPainter& painter)
{
    // rgb() carries an alpha of 0xFF in the top byte; the mask leaves the bare colour, so
    // 0xFFF0F0F0 becomes 0xF0F0F0.
    publishThumbnailBackdrop(painter.pictureBackground().rgb() & 0xFFFFFF);
}

std::unique_ptr<ThumbnailRequest> ThumbnailListCells::newRequest()
{
    auto request = std::make_unique<ThumbnailRequest>();
    request->inbox = list_.inbox_;
    request->window = list_.inbox_.get();
    request->sizeX = list_.sizeX_;
    request->sizeY = list_.sizeY_;
    request->border = list_.border_;
    request->border2 = list_.border2_;
    return request;
}

void ThumbnailListCells::queue(std::unique_ptr<ThumbnailRequest> request, int top)
{
    // A top row outside the request's jobs is sent as -1. The id is read here, so a caller that
    // wants a new one must raise requestId_ before queueing.
    request->cursor = top >= 0 && top < request->count() ? top : -1;
    request->requestId = list_.requestId_;
    request->style = ThumbPainter::snapshot();
    if (list_.engine_ != nullptr)
        list_.engine_->queueRequest(std::move(request));
}

int ThumbnailListCells::RemakeCells(const std::vector<CellRemake>& cells)
{
    if (list_.engine_ == nullptr || list_.entries_.empty())
        return 0;
    // The id is raised before takeCells(), so finished cells still waiting in the inbox count as
    // stale and are dropped. Their entries keep imageIndex 0 and are asked for again below.
    list_.requestId_ = nextThumbnailRequestId();
    takeCells();
    postEngine(TNM_CANCEL, 0);
    list_.allDone_ = false;
    remakeFailures_.clear();
    std::vector<ThumbnailRemake> remakes(static_cast<size_t>(list_.pageItems_), ThumbnailRemake::kNone);
    std::vector<const FileItem*> catalogued(static_cast<size_t>(list_.pageItems_), nullptr);
    int asked = 0;
    for (const CellRemake& cell : cells)
        if (ThumbnailListEntry* e = list_.GetEntry(cell.item); e != nullptr && cell.item < list_.pageItems_) {
            e->imageIndex = 0;
            remakes[static_cast<size_t>(cell.item)] = cell.remake;
            if (!e->path.empty() && cell.catalogued.hasRecord())
                catalogued[static_cast<size_t>(cell.item)] = &cell.catalogued;
            ++asked;
        }
    std::unique_ptr<ThumbnailRequest> request = newRequest();
    for (int i = 0; i < list_.pageItems_ && list_.first_ + i < list_.entryCount(); ++i) {
        ThumbnailListEntry& e = *list_.entries_[static_cast<size_t>(list_.first_ + i)];
        // The new id voided all outstanding work of the page, so every entry without a picture
        // goes into this request, not just the remade ones. Those not named in cells keep kNone.
        if (e.imageIndex != 0)
            continue;
        const size_t at = static_cast<size_t>(i);
        ThumbnailJob& job = request->addJob(list_.first_ + i, e.sequence, e.typeId,
            catalogued[at] != nullptr ? *catalogued[at] : e.file(), e.path);
        // Storing needs the catalogued file; a folder file without one is only drawn afresh.
        job.remake = remakes[at] == ThumbnailRemake::kStore && !job.file.hasRecord() ? ThumbnailRemake::kFresh
                                                                                     : remakes[at];
    }
    queue(std::move(request), topVisibleItem());
    list_.activeView()->viewport()->update();
    return asked;
}

std::vector<int> ThumbnailListCells::takeRemakeFailures()
{
    // Taking the waiting cells first brings in failures that have arrived since the last call; the
    // exchange then empties the list, so none is reported twice.
    takeCells();
    return std::exchange(remakeFailures_, {});
}

void ThumbnailListCells::CancelThumbnails()
{
    if (list_.allDone_)
        return;
    // A cell the engine finishes before it sees the cancel carries the old id and is dropped by
    // takeCells(). allDone_ stays false, which lets ResumeThumbnails() show the page again.
    list_.requestId_ = nextThumbnailRequestId();
    postEngine(TNM_CANCEL, 0);
}

void ThumbnailListCells::ResumeThumbnails()
{
    if (!list_.allDone_)
        list_.ShowPage(list_.page_);
}

void ThumbnailListCells::Suspend(bool on)
{
    if (on)
        list_.ShowPage(list_.page_);
    else
        list_.allDone_ = false;
}

void ThumbnailListCells::takeCells()
{
    FinishedCell cell;
    while (list_.inbox_->take(cell)) {
        std::unique_ptr<CellImage> image = std::move(cell.image);
        if (cell.requestId != list_.requestId_) {
            ++staleDropped_; // freed here, never shown
            continue;
        }
        ThumbnailListEntry* e = list_.entryAt(cell.index);
        auto* bitmap = dynamic_cast<CellBitmap*>(image.get());
        // Noted before the image is tested, so a failed remake that brings no picture is reported
        // too.
        if (bitmap != nullptr && bitmap->remakeFailed && e != nullptr && e->sequence == cell.entryKey)
            remakeFailures_.push_back(cell.index);
        if (e == nullptr || e->sequence != cell.entryKey || bitmap == nullptr || bitmap->image.isNull())
            continue;
        list_.pixmaps_.push_back(QPixmap::fromImage(bitmap->image));
        // cellPixmap() accepts only slots above 0, so pixmaps_ must already hold slot 0 when the
        // first cell is stored.
        e->imageIndex = static_cast<int>(list_.pixmaps_.size()) - 1;
        const int row = cell.index - list_.first_;
        if (list_.viewStyle() == ListCtrlEx::kIcon && row >= 0 && row < list_.pageItems_)
            list_.iconView()->update(list_.iconView()->model()->index(row, 0));
    }
}

QPixmap ThumbnailListCells::cellPixmap(int item) const
{
    const int at = list_.first_ + item;
    if (item < 0 || at >= list_.entryCount())
        return list_.pixmaps_.empty() ? QPixmap() : list_.pixmaps_[0];
    const int image = list_.entries_[static_cast<size_t>(at)]->imageIndex;
    if (image > 0 && image < static_cast<int>(list_.pixmaps_.size()))
        return list_.pixmaps_[static_cast<size_t>(image)];
    if (!list_.placeholder_.isNull() && list_.viewStyle() == ListCtrlEx::kIcon)
        return interimCell(at);
    return list_.pixmaps_.empty() ? list_.placeholder_ : list_.pixmaps_[0];
}

int ThumbnailListCells::topVisibleItem() const
{
    QAbstractItemView* view = list_.activeView();
    // Probes 101 points down the line x = 20, at y = 0, 5 and so on to 500, because a point in a
    // gap between cells hits no item.
    for (int y = 0, tries = 0; tries <= 100; y += 5, ++tries) {
        const QModelIndex index = view->indexAt(QPoint(20, y));
        if (index.isValid())
            return index.row();
    }
    return -1;
}

void ThumbnailListCells::onScroll(bool tracking)
{
    // The flag makes a drag with many scroll events pause the engine only once, and keeps
    // onScrollEnd() from resuming without a pause.
    if (!scrollPaused_) {
        postEngine(TNM_PAUSE, 1);
        scrollPaused_ = true;
    }
    if (!tracking)
        onScrollEnd();
}

void ThumbnailListCells::onScrollEnd()
{
    if (!scrollPaused_)
        return;
    scrollPaused_ = false;
    // The row now at the top of the view goes with the message, or -1 if the probe found none.
    postEngine(TNM_RESUMEAT, toWParam(topVisibleItem()));
}

} // namespace quarn
