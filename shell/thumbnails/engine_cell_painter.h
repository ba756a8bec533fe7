// The thumbnail engine's painter: gets a job's picture from the thumbnail service (cell_thumbnail.h)
// and draws the job's cell around it with a ThumbPainter in the look that came with the request
// (the frozen ThumbLookStyle), into a QImage cell. A job that asks for its thumbnail made afresh
// (ThumbnailRemake) has it made, and stored when asked, here on the worker before the cell is drawn. What the
// engine hands back is a CellBitmap; the list turns its image into a pixmap on the user-interface thread.
// Thumbnails made for the cells are laid on the colour the cells show under their pictures: the painter
// publishes it (publishThumbnailBackdrop, media/thumbnails/thumbnail.h) before it draws.
//
// Threads: one EngineCellPainter per worker thread: the engine's factory makes it on the worker that
// uses it, and it is used there only (checked: OwnerThread).
#pragma once

#include "platform/owner_thread.h"
#include "shell/thumbnails/engine/thumbnail_engine.h"
#include "shell/thumbnails/thumb_painter.h"

#include <QImage>

#include <cstdint>
#include <memory>

namespace quarn {

class CellBitmap : public CellImage {
public:
    explicit CellBitmap(QImage cell)
        : image(std::move(cell))
    { }
    QImage image;
    // The job asked for a thumbnail made afresh and none could be made (the cell shows what the
    // file had before).
    bool remakeFailed = false;
};

class EngineCellPainter : public JobPainter {
public:
    std::unique_ptr<CellImage> drawJob(const ThumbnailRequest& request, const ThumbnailJob& job) override;

    // The factory the engine is started with.
    static JobPainterFactory factory();

private:
    // Publishes the colour under a cell's picture for the thumbnails made from here on, when the
    // look, size or border changed since it was last worked out.
    void publishBackdrop(const ThumbnailRequest& request) REQUIRES(owner_);

    OwnerThread owner_;
    std::shared_ptr<const PaintStyle> style_ GUARDED_BY(owner_);
    std::unique_ptr<ThumbPainter> painter_ GUARDED_BY(owner_);
    std::shared_ptr<const PaintStyle> backdropStyle_ GUARDED_BY(owner_);
    int backdropSize_ GUARDED_BY(owner_) = -1;
    int backdropBorder_ GUARDED_BY(owner_) = -1;
    std::uint32_t backdrop_ GUARDED_BY(owner_) = 0;
};

// The look used when a request carries none: the classic desktop colours.
ThumbLook classicLook();

} // namespace quarn
