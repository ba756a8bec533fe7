// DeviceBitmap: a picture turned once into an image in the display's pixel format (32-bit,
// top row first), for fast repeated drawing of parts of it: the magnifier draws from it on
// every refresh over a viewer. Pictures with a palette are drawn through their colour table;
// see-through parts are laid on the colour given, the one shown behind the picture.
//
// Ownership: holds its own copy of the pixels; the picture may change or go afterwards.
// No lock of its own: a plain value, used by one thread at a time (the magnifier keeps its own on
// the user-interface thread).
#pragma once

#include <QColor>
#include <QImage>

class QPainter;
class QRect;

namespace quarn {

class DibImage;

class DeviceBitmap {
public:
    DeviceBitmap() = default;
    explicit DeviceBitmap(const DibImage& picture, const QColor& behind = Qt::white);

    bool isNull() const { return image_.isNull(); }
    // The picture's size and bit depth as it was made.
    int width() const { return width_; }
    int height() const { return height_; }
    int bitCount() const { return bitCount_; }
    const QImage& image() const { return image_; }
    // The pixels of `source` (picture coordinates, top row 0) drawn into `target` without
    // smoothing: every picture pixel stays a block of its own.
    void Draw(QPainter& painter, const QRect& target, const QRect& source) const;

private:
    QImage image_;
    int width_ = 0;
    int height_ = 0;
    int bitCount_ = 0;
};

} // namespace quarn
