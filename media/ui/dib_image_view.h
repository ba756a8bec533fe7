// DibImageView: a DibImage's rows seen as a QImage, for painting with QPainter. Pixel
// layouts that Qt knows (1 and 8 bits with a colour table, 5-5-5 and 5-6-5 16-bit, 24-bit
// BGR, 32-bit BGRX, or BGRA for a picture with an alpha channel) are wrapped without copying;
// others (4 bits, unusual bit-field masks) are converted once when the view is made. Rows stay
// in the picture's memory order, so a bottom-up picture is painted through a flipped transform.
// The see-through parts of a picture (its alpha channel, or the transparent index of an 8-bit
// picture) stay see-through in the view: painting lays the picture on what is already painted
// behind it.
//
// Ownership: a wrapped view points into the picture's pixel buffer: it must not outlive the
// picture, nor a change of its buffer (make a new view after resize or attachPixels).
// No lock of its own: a plain value over the picture's memory. Painting changes nothing, so
// several threads may paint from one view at once (paintScaled paints its stripes so); making and
// assigning a view is one thread's at a time.
#pragma once

#include "media/rect16.h"

#include <QColor>
#include <QImage>

class QPainter;
class QRect;

namespace quarn {

class DibImage;

class DibImageView {
public:
    DibImageView() = default;
    explicit DibImageView(const DibImage& picture);

    bool isNull() const { return image_.isNull(); }
    // True when the rows are the picture's own (no copy was made).
    bool wrapsPixels() const { return wraps_; }
    // True when memory row 0 is the bottom row of the picture.
    bool bottomUp() const { return bottomUp_; }
    const QImage& image() const { return image_; }

    // Draws the source part of the picture (top-down picture coordinates, clipped to the
    // picture) into the target rectangle, smoothly scaled.
    void paint(QPainter& painter, const QRect& target, const Rect16& source) const;
    // Draws the source part of the picture into the whole of `into` as paint draws it into a
    // target of that size, its rows split into `bands` stripes of about equal height painted at
    // once, each but the first on a thread of its own, all joined before it returns: scaling a
    // photo to a screen is several times quicker. Every row is the one paint makes. `into` must
    // be an image of its own (not a copy sharing another's pixels).
    void paintScaled(QImage& into, const Rect16& source, int bands) const;

    // The image as 32-bit opaque pixels in the same row order, its see-through parts laid on
    // the colour behind (for pixel work that knows no transparency).
    static QImage flattened(const QImage& image, const QColor& behind);

private:
    QImage image_;
    bool wraps_ = false;
    bool bottomUp_ = true;
};

} // namespace quarn
