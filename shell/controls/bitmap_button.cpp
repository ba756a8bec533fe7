/*
 * Paints a push button from a picture, an optional text and a border. The setters form a chain:
 * SetBitmap calls SetBitmapEx, which turns the resource icon into an image for SetBitmapImage,
 * where mapped() makes the two pixmaps that are kept. PictureRect and TextRect divide a face
 * between picture and text, and paintEvent draws at the places they return.
 */
#include "shell/controls/bitmap_button.h"

#include "resources/icons.h"
#include "shell/controls/colour_ref.h"

#include <QIcon>
#include <QPainter>
#include <QStyleOptionButton>

namespace quarn {

BitmapButton::BitmapButton(QWidget* parent)
    : QPushButton(parent)
{ }

BitmapButton::BitmapButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent)
{ }

bool BitmapButton::SetBitmap(int resourceId, int width, int height)
{
    return SetBitmapEx(resourceId, width, height, 0x000000, false);
}

bool BitmapButton::SetBitmapEx(int resourceId, int width, int height, uint32_t keyColour, bool mask)
{
    (void)mask; // the pictures carry their own transparency
    const QIcon icon = ResourceIcon(resourceId);
    if (icon.isNull() || width <= 0 || height <= 0)
        return false;
    return SetBitmapImage(icon.pixmap(QSize(width, height)).toImage(), width, height, keyColour);
}

// Scales first, then recolours the pixels that are fully opaque and equal to the key; pixels with
// any transparency keep their colour. The ARGB32 format is what lets each scan line be read as an
// array of QRgb.
QPixmap BitmapButton::mapped(const QImage& image, int width, int height, uint32_t key, const QColor& to)
{
    QImage picture = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_ARGB32);
    const QRgb keyRgb = QColorFromColorRef(key).rgb();
    for (int y = 0; y < picture.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            if (qAlpha(row[x]) == 255 && (row[x] & 0xFFFFFF) == (keyRgb & 0xFFFFFF))
                row[x] = to.rgb();
    }
    return QPixmap::fromImage(picture);
}

bool BitmapButton::SetBitmapImage(const QImage& image, int width, int height, uint32_t keyColour)
{
    if (image.isNull() || width <= 0 || height <= 0)
        return false;
    QPixmap normal = mapped(image, width, height, keyColour, palette().color(QPalette::Button));
    QPixmap white = mapped(image, width, height, keyColour, Qt::white);
    // Nothing is stored until both pixmaps exist, so a failure leaves the old picture and its size
    // in place.
    if (normal.isNull() || white.isNull())
        return false;
    normal_ = normal;
    white_ = white;
    kind_ = kKindBitmap;
    width_ = width;
    height_ = height;
    // sizeHint depends on the picture size, so the layout has to ask for it again.
    updateGeometry();
    update();
    return true;
}

QRect BitmapButton::PictureRect(const QRect& face) const
{
    if (normal_.isNull())
        return {};
    if (text().isEmpty()) {
        // A position of -1 is centred: (client size - picture size) / 2.
        return QRect(face.x() + (face.width() - width_) / 2, face.y() + (face.height() - height_) / 2, width_,
            height_);
    }
    // Picture, gap and text are centred as one block, but never closer to the left edge than the
    // margin. With a 16 pixel picture and a 40 pixel text the block is 64 wide: a face of 100 puts
    // it at 18, while a face of 60 would give -2 and gets 4.
    const int whole = width_ + gap_ + fontMetrics().horizontalAdvance(text());
    const int left = face.x() + std::max((face.width() - whole) / 2, margin_);
    return QRect(left, face.y() + (face.height() - height_) / 2, width_, height_);
}

QRect BitmapButton::TextRect(const QRect& face) const
{
    if (text().isEmpty())
        return {};
    const QRect picture = PictureRect(face);
    // QRect::right() is the last pixel inside, hence the + 1. A 16 pixel picture at 18 ends at 33,
    // so the text starts at 42; on a face of 100 it is 54 wide, which leaves the margin of 4 free
    // on the right.
    const int left = picture.isNull() ? face.x() + margin_ : picture.right() + 1 + gap_;
    return QRect(left, face.y(), std::max(face.right() - margin_ - left + 1, 0), face.height());
}

QSize BitmapButton::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    int w = 2 * margin_ + width_;
    int h = 2 * margin_ + height_;
    if (!text().isEmpty()) {
        w += (normal_.isNull() ? 0 : gap_) + metrics.horizontalAdvance(text());
        h = std::max(h, metrics.height() + 2 * margin_);
    }
    // A button with neither picture nor text still asks for 10 by 10 pixels with the margin of 4.
    return QSize(w, h).expandedTo(QSize(2 * margin_ + 2, 2 * margin_ + 2));
}

void BitmapButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    QRect face = rect();
    if (border_) {
        painter.setPen(palette().color(QPalette::Shadow));
        // drawRect with a one pixel pen reaches one pixel past the given width and height, so the
        // rectangle is shrunk to stay inside the button.
        painter.drawRect(face.adjusted(0, 0, -1, -1));
        face = face.adjusted(1, 1, -1, -1);
    }
    option.rect = face;
    option.text.clear();
    option.icon = QIcon();
    style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &option, &painter, this);
    // While the button is held down, picture and text move together by one pixel; the focus frame
    // stays where it is.
    const QPoint pushed = isDown() ? QPoint(1, 1) : QPoint(0, 0);
    if (!normal_.isNull()) {
        const QPixmap shown = isEnabled() ? normal_ : QIcon(normal_).pixmap(normal_.size(), QIcon::Disabled);
        painter.drawPixmap(PictureRect(face).topLeft() + pushed, shown);
    }
    if (!text().isEmpty()) {
        painter.setPen(
            palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        const QRect area = TextRect(face).translated(pushed);
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    }
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = face.adjusted(3, 3, -3, -3);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

} // namespace quarn
