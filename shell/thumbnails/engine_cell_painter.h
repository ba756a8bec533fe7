// The thumbnail engine's painter: gets a job's picture from the thumbnail service (cell_thumbnail.h)
// and draws the job's cell around it with a ThumbPainter in the look that came with the request
// (the frozen ThumbLookStyle), into a QImage cell. A job that asks for its thumbnail made afresh
// (ThumbnailRemake) has it made, and stored when asked, here on the worker before the cell is drawn. What the
// engine hands back is a CellBitmap; the list turns its image into a pixmap on the user-interface thread.
// Thumbnails made for the cells are laid on the colour the cells show under their pictures: the painter
// publishes it (publishThumbnailBackdrop, media/thumbnails/thumbnail.h) before it draws.
//
// Threads: one EngineCellPainter per worker thread.
#pragma once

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
    void publishBackdrop(const ThumbnailRequest& request);

    std::shared_ptr<const PaintStyle> style_;
    std::unique_ptr<ThumbPainter> painter_;
    std::shared_ptr<const PaintStyle> backdropStyle_;
    int backdropSize_ = -1;
    int backdropBorder_ = -1;
    std::uint32_t backdrop_ = 0;
};

// The look used when a request carries none: the classic desktop colours.
ThumbLook classicLook();

} // namespace quarn
