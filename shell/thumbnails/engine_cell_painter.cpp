#include "shell/thumbnails/engine_cell_painter.h"

#include "media/thumbnails/thumbnail.h"
#include "shell/thumbnails/engine/cell_thumbnail.h"

namespace quarn {

namespace {

// Cells are 32-bit images: a drawn placeholder comes at their depth.
constexpr int kPlaceholderDepth = 32;

} // namespace

ThumbLook classicLook()
{
    ThumbLook look;
    look.defaults
        = { 0, 0xFFFFFF, 0x808080, 0xC0C0C0, 0xC0C0C0, 0, 0, 0xFFFFFF, 0, 0x5A5A5A, 0xC0C0C0, 0xFFFFFF, 0 };
    look.windowColour = 0xFFFFFF;
    look.frames = std::make_shared<const std::vector<FrameImage>>();
    return look;
}

std::unique_ptr<CellImage> EngineCellPainter::drawJob(
    const ThumbnailRequest& request, const ThumbnailJob& job)
{
    owner_.AssertOn();
    // A painter per look: kept while the requests share it, so its prepared frame pictures are
    // reused from cell to cell.
    if (!painter_ || style_ != request.style) {
        style_ = request.style;
        const auto* frozen = dynamic_cast<const ThumbLookStyle*>(request.style.get());
        painter_ = std::make_unique<ThumbPainter>(frozen ? frozen->look : classicLook());
    }
    painter_->reset();
    painter_->setTarget(request.sizeX, request.border);
    publishBackdrop(request);
    // The thumbnail service gives the picture; the painter draws the cell around it.
    DisplayThumbnail picture;
    QImage cell;
    bool remakeFailed = false;
    if (job.remake == ThumbnailRemake::kStore) {
        FileItem stored = job.file;
        remakeFailed = !storeFreshThumbnail(stored);
    }
    if (job.path.empty()) {
        FileItem file = job.file;
        if (job.remake == ThumbnailRemake::kFresh) {
            remakeFailed = !freshCellThumbnail(file, painter_->size(), picture);
            if (remakeFailed)
                catalogueFileThumbnail(file, painter_->size(), kPlaceholderDepth, picture);
        } else {
            catalogueFileThumbnail(file, painter_->size(), kPlaceholderDepth, picture);
        }
        cell = painter_->drawCatalogueFile(file, picture);
    } else {
        // A folder file's cell is always made afresh from its picture on disk.
        const bool made
            = pathFileThumbnail(job.path, job.typeId, painter_->size(), kPlaceholderDepth, picture);
        if (job.remake == ThumbnailRemake::kFresh)
            remakeFailed = !made;
        cell = painter_->drawPathFile(job.path, job.typeId, picture);
    }
    if (cell.isNull())
        return nullptr;
    auto bitmap = std::make_unique<CellBitmap>(std::move(cell));
    bitmap->remakeFailed = remakeFailed;
    return bitmap;
}

void EngineCellPainter::publishBackdrop(const ThumbnailRequest& request)
{
    if (backdropStyle_ != request.style || backdropSize_ != request.sizeX
        || backdropBorder_ != request.border) {
        backdropStyle_ = request.style;
        backdropSize_ = request.sizeX;
        backdropBorder_ = request.border;
        backdrop_ = painter_->pictureBackground().rgb() & 0xFFFFFF;
    }
    publishThumbnailBackdrop(backdrop_);
}

JobPainterFactory EngineCellPainter::factory()
{
    return [] { return std::make_unique<EngineCellPainter>(); };
}

} // namespace quarn
