#include "options/ui/file_preview.h"

#include "catalogue/file_item.h"
#include "catalogue/media_type.h"
#include "media/colour/file_colour_values.h"
#include "media/file_pictures.h"
#include "media/readers/dib_image.h"
#include "media/thumbnails/display_thumbnail.h"
#include "media/thumbnails/thumbnail.h"
#include "media/ui/dib_image_view.h"
#include "platform/qt/ui_thread.h"
#include "shell/thumbnails/engine/cell_thumbnail.h"
#include "shell/thumbnails/thumb_resources.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>
#include <cstring>

namespace quarn {

namespace {

// The display record as a picture, the file's colour adjustment applied (top row first).
QImage toImage(const FileItem& file, const DisplayThumbnail& thumbnail)
{
    if (thumbnail.empty() || thumbnail.width < 1 || thumbnail.height < 1)
        return {};
    DibImage picture(
        thumbnail.pixels.get(), thumbnail.width, thumbnail.height, thumbnail.bitsPerPixel, nullptr);
    if (!picture.isValid())
        return {};
    if (file.hasRecord())
        // A picture without a stored adjustment is shown as read.
        (void)AdjustFilePicture(file, picture);
    const DibImageView view(picture);
    if (view.isNull())
        return {};
    QImage image = view.image().convertToFormat(QImage::Format_RGB32);
    return view.bottomUp() ? image.mirrored(false, true) : image;
}

// A thumbnail made now from the file's picture (nothing is stored).
bool freshThumbnail(FileItem& file, int width, int height, DisplayThumbnail& out)
{
    std::unique_ptr<DibImage> picture = readFilePicture(file, 24);
    if (!picture || !picture->isValid())
        return false;
    Thumbnail thumbnail;
    if (!thumbnail.Allocate(*picture, width, height, 16))
        return false;
    thumbnail.Make(*picture, true, nullptr);
    const int stride = thumbnail.rowBytes();
    const size_t bytes = static_cast<size_t>(stride) * static_cast<size_t>(thumbnail.height());
    if (thumbnail.bits() == nullptr || thumbnail.byteSize() < bytes)
        return false;
    out.clear();
    out.width = thumbnail.width();
    out.height = thumbnail.height();
    out.stride = stride;
    out.planes = 1;
    out.bitsPerPixel = static_cast<std::uint16_t>(thumbnail.depth());
    out.pixels = std::make_unique<std::uint8_t[]>(bytes);
    std::memcpy(out.pixels.get(), thumbnail.bits(), bytes);
    return true;
}

} // namespace

FilePreview MakeFilePreview(FileItem& file, int width, int height, bool otherKinds)
{
    AssertOnUiThread();
    FilePreview preview;
    const int typeClass = fileTypeClass(file.fileType());
    DisplayThumbnail thumbnail;
    if (typeClass == MediaType::kClassImage || typeClass == MediaType::kClassMovie) {
        if (file.hasRecord()) {
            makeThumbnail(file, thumbnail, 16, width, height);
            // A picture whose thumbnail has not been made yet: made now, kept in memory only.
            if (thumbnail.empty() && typeClass == MediaType::kClassImage)
                // A preview that cannot be made stays empty, as for a file without one.
                (void)freshThumbnail(file, width, height, thumbnail);
        } else
            // A preview that cannot be made stays empty, as for a file without one.
            (void)pathFileThumbnail(file.recordText(), 0, std::min(width, height), 16, thumbnail);
    } else if (otherKinds && typeClass != MediaType::kClassAudio) {
        // A preview that cannot be made stays empty, as for a file without one.
        (void)freshThumbnail(file, width, height, thumbnail);
    }
    preview.picture = toImage(file, thumbnail);
    if (preview.picture.width() > width || preview.picture.height() > height)
        preview.picture
            = preview.picture.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    preview.fallback = preview.picture.isNull();
    if (preview.fallback)
        preview.picture = ThumbResources::instance().typePicture(
            typeClass == MediaType::kClassAudio ? ThumbResources::kSoundFile : ThumbResources::kGenericFile);
    return preview;
}

FilePreviewBox::FilePreviewBox(const QSize& size, QWidget* parent)
    : QWidget(parent)
    , size_(size)
{
    setFixedSize(size);
}

void FilePreviewBox::setPreview(const FilePreview& preview)
{
    preview_ = preview;
    update();
}

void FilePreviewBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    const QImage& picture = preview_.picture;
    if (picture.isNull())
        return;
    const QRect place(
        QPoint((width() - picture.width()) / 2, (height() - picture.height()) / 2), picture.size());
    if (!preview_.fallback) {
        QStyleOptionFrame edge;
        edge.initFrom(this);
        edge.rect = place.adjusted(-kEdge, -kEdge, kEdge, kEdge);
        edge.lineWidth = 2;
        edge.state |= QStyle::State_Raised;
        style()->drawPrimitive(QStyle::PE_Frame, &edge, &painter, this);
    }
    painter.drawImage(place, picture);
}

} // namespace quarn
