// ThumbnailListCells: the cells of a thumbnail list's page and the requests that draw them. It
// asks the thumbnail engine for the page's cells (one ThumbnailRequest per page shown, or per
// cells to draw anew), takes the finished cells from the list's inbox and keeps them as pixmaps,
// draws the placeholder cell, and pauses the engine while the user scrolls. Until its own cell
// comes, an item shows an interim cell: its caption around an empty picture area, drawn
// here when it is first painted, so a page's cells show which files they are at once (a key held
// down pages faster than pictures are read) and only the pictures follow.
//
// Ownership: a member of its ThumbnailListCtrl, over the list's entries, cell pixmaps and inbox;
// it lives exactly as long as the list. Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "platform/qt/ui_thread.h"
#include "shell/thumbnails/engine/thumbnail_request.h"

#include <QPixmap>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace quarn {

class ThumbnailListCtrl;
class ThumbPainter;

// A fresh request id: drawn from one process-wide counter, so ids never repeat between lists.
std::int32_t nextThumbnailRequestId();

// A cell to draw anew, its thumbnail had as `remake` says; a folder file whose thumbnail is to be
// stored names its catalogued file.
struct ThumbnailCellRemake {
    int item = -1; // page index
    ThumbnailRemake remake = ThumbnailRemake::kNone;
    FileItem catalogued;
};

class ThumbnailListCells {
    UiThreadOnly uiThread_;

public:
    using CellRemake = ThumbnailCellRemake;

    explicit ThumbnailListCells(ThumbnailListCtrl& list);
    ~ThumbnailListCells();
    ThumbnailListCells(const ThumbnailListCells&) = delete;
    ThumbnailListCells& operator=(const ThumbnailListCells&) = delete;

    // The cell image of an item (its interim cell until its own came; the placeholder in a view
    // other than icons).
    QPixmap cellPixmap(int item) const;
    // Forgets the interim cells (the page's items changed, or the look).
    void clearInterimCells() const;
    int cellCount() const;
    // Cells of older requests dropped so far.
    int staleCellsDropped() const { return staleDropped_; }
    // The id of the list's latest request: drawn from one process-wide counter, so ids never
    // repeat between the lists, but compared per list, so an empty list shown (which asks the
    // engine for nothing) does not make the other list's cells stale.
    std::int32_t currentRequestId() const;

    // Draws these cells of the page anew on the engine's workers (the page's other cells not drawn
    // yet come along as usual); each shows the placeholder until it is back. The number of
    // cells asked for; 0 without an engine.
    int RemakeCells(const std::vector<CellRemake>& cells);
    // The entries (indexes in the whole list) whose thumbnail could not be made afresh, since the
    // last call.
    std::vector<int> takeRemakeFailures();
    void ResumeThumbnails();
    void Suspend(bool on);
    void CancelThumbnails();

    // The icon view scrolls: the engine pauses while the scroll bar is dragged and goes on from
    // the top visible item when it ends.
    void onScroll(bool tracking);
    void onScrollEnd();
    // The top visible item as the engine is told it: the first item hit at x 20 going down.
    int topVisibleItem() const;

    // Takes the cells finished so far from the inbox (cells of an older request are freed).
    void takeCells();
    // Draws the placeholder cell in the current look and size, and publishes the colour under a
    // cell's picture (publishThumbnailBackdrop, media/thumbnails/thumbnail.h).
    void makePlaceholder();
    // Publishes the colour the painter, set to the list's look and size, lays under a cell's
    // picture: thumbnails made anywhere (an import's on its workers too) are made against it,
    // from the moment the list is laid out, before any cell is drawn.
    static void publishBackdrop(ThumbPainter& painter);
    // A request for the list's inbox in the list's cell layout, without jobs.
    std::unique_ptr<ThumbnailRequest> newRequest();
    // Hands a request to the engine as the list's latest, its workers starting at `top`.
    void queue(std::unique_ptr<ThumbnailRequest> request, int top);
    void postEngine(std::uint32_t id, WParam wParam);

private:
    // The interim cell of the entry at that place in the whole list, drawn when first asked.
    QPixmap interimCell(int at) const;

    ThumbnailListCtrl& list_;
    // Interim cells by entry sequence, and the painter that draws them in the list's look.
    mutable std::unordered_map<std::uint64_t, QPixmap> interim_;
    mutable std::unique_ptr<ThumbPainter> interimPainter_;
    int staleDropped_ = 0;
    std::vector<int> remakeFailures_;
    bool scrollPaused_ = false;
};

} // namespace quarn
