/*
 * Lays a picture on an opaque 32-bit image with its top row first, then draws parts of that image
 * in plain picture coordinates, with no flipping left to do.
 */
#include "media/ui/device_bitmap.h"

#include "media/readers/dib_image.h"
#include "media/ui/dib_image_view.h"

#include <QPainter>

namespace quarn {

DeviceBitmap::DeviceBitmap(const DibImage& picture, const QColor& behind)
{
    const DibImageView view(picture);
    if (view.isNull())
        return;
    width_ = picture.width();
    height_ = picture.height();
    bitCount_ = picture.bitCount();
    QImage converted = DibImageView::flattened(view.image(), behind);
    image_ = view.bottomUp() ? converted.mirrored(false, true) : converted;
}

void DeviceBitmap::Draw(QPainter& painter, const QRect& target, const QRect& source) const
{
    if (image_.isNull())
        return;
    const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
    // Smoothing would blend neighbouring pixels; the caller's own hint is put back after the draw.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(target, image_, source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

} // namespace quarn
