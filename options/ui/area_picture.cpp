/*
 * Draws a scaled screen with an area in it and turns mouse drags of the area's edges into screen
 * coordinates. Nothing is cached: painting and hit testing both start from screenRect, computed
 * from the widget's size and area_, so they agree on where a marker lies. A press on a marker puts
 * its edge in dragging_, and moves then go through toScreen to the moved_ callback. Only setArea
 * changes area_, so a dragged marker stays put until the owner answers with the new area.
 */
#include "options/ui/area_picture.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

#include <algorithm>

namespace quarn {

namespace {

// How far a marker reaches either side of its edge, in pixels.
constexpr int kMarkerHalf = 6;

// Left and right are x positions and scale with widths; top and bottom are y positions and scale
// with heights.
bool horizontal(int edge)
{
    return edge == AreaPicture::kLeft || edge == AreaPicture::kRight;
}

} // namespace

AreaPicture::AreaPicture(EdgeMoved moved, QWidget* parent)
    : QWidget(parent)
    , moved_(std::move(moved))
{
    setObjectName(QStringLiteral("1549"));
    // Without tracking, moves arrive only while a button is down, and the cursor could not change
    // on hovering over a marker.
    setMouseTracking(true);
    setMinimumSize(160, 120);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// Does not call moved_, so the owner can call it from inside that callback without starting a
// loop.
void AreaPicture::setArea(const ScreenRect& area)
{
    area_ = area;
    update();
}

// At least 1 even when neither the area nor the desktop gives a width, because screenRect and
// toPicture divide by it.
int AreaPicture::screenWidth() const
{
    return area_.width > 0 ? area_.width : std::max(ScreenRect::FromDesktop().width, 1);
}

int AreaPicture::screenHeight() const
{
    return area_.height > 0 ? area_.height : std::max(ScreenRect::FromDesktop().height, 1);
}

// The smaller ratio fits both ways and the spare room is split evenly. A 284 x 228 widget leaves a
// room of 256 x 200; for a 1024 x 768 screen the scale is min(0.25, 0.26) = 0.25 and the result
// 256 x 192 at (14, 18).
QRect AreaPicture::screenRect() const
{
    // The screen keeps its shape inside the room the rulers leave.
    const QRect room = rect().adjusted(kRulerDepth, kRulerDepth, -kRulerDepth, -kRulerDepth);
    if (room.width() <= 0 || room.height() <= 0)
        return {};
    const double scale = std::min(static_cast<double>(room.width()) / screenWidth(),
        static_cast<double>(room.height()) / screenHeight());
    const int w = std::max(1, static_cast<int>(screenWidth() * scale));
    const int h = std::max(1, static_cast<int>(screenHeight() * scale));
    return { room.left() + (room.width() - w) / 2, room.top() + (room.height() - h) / 2, w, h };
}

// Multiplies before dividing to keep precision, in 64 bits so that the product does not overflow.
// The result is not clamped: paintEvent relies on passing one past the last pixel.
int AreaPicture::toPicture(int edge, int value) const
{
    const QRect screen = screenRect();
    if (horizontal(edge))
        return screen.left()
            + static_cast<int>(static_cast<long long>(value) * screen.width() / screenWidth());
    return screen.top() + static_cast<int>(static_cast<long long>(value) * screen.height() / screenHeight());
}

// Undoes toPicture only as finely as the picture allows: with 1024 pixels shown in 256 from x =
// 14, 513 is drawn at 142, and 142 comes back as 512. Positions outside the picture are held to
// the first or last pixel, so a drag may run past it.
int AreaPicture::toScreen(int edge, int position) const
{
    const QRect screen = screenRect();
    if (horizontal(edge)) {
        const int value = screen.width() > 0
            ? static_cast<int>(
                static_cast<long long>(position - screen.left()) * screenWidth() / screen.width())
            : 0;
        return std::clamp(value, 0, screenWidth() - 1);
    }
    const int value = screen.height() > 0
        ? static_cast<int>(static_cast<long long>(position - screen.top()) * screenHeight() / screen.height())
        : 0;
    return std::clamp(value, 0, screenHeight() - 1);
}

QRect AreaPicture::markerRect(int edge) const
{
    const QRect screen = screenRect();
    switch (edge) {
    case kLeft: // the ruler above
        return { toPicture(kLeft, area_.left) - kMarkerHalf, screen.top() - kRulerDepth, 2 * kMarkerHalf + 1,
            kRulerDepth };
    case kRight: // the ruler below
        return { toPicture(kRight, area_.right) - kMarkerHalf, screen.bottom() + 1, 2 * kMarkerHalf + 1,
            kRulerDepth };
    case kTop: // the ruler on the left
        return { screen.left() - kRulerDepth, toPicture(kTop, area_.top) - kMarkerHalf, kRulerDepth,
            2 * kMarkerHalf + 1 };
    case kBottom: // the ruler on the right
        return { screen.right() + 1, toPicture(kBottom, area_.bottom) - kMarkerHalf, kRulerDepth,
            2 * kMarkerHalf + 1 };
    default:
        return {};
    }
}

// When the area starts at 0, 0 the left and top markers overlap in the corner, and the left one
// wins because it is tested first. The -1 for no marker is also the idle value of dragging_.
int AreaPicture::markerAt(const QPoint& point) const
{
    for (int edge : { kLeft, kTop, kRight, kBottom })
        if (markerRect(edge).contains(point))
            return edge;
    return -1;
}

void AreaPicture::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect screen = screenRect();
    if (screen.isEmpty())
        return;
    const QColor ruler = palette().color(QPalette::Button);
    painter.fillRect(QRect(screen.left(), screen.top() - kRulerDepth, screen.width(), kRulerDepth), ruler);
    painter.fillRect(QRect(screen.left(), screen.bottom() + 1, screen.width(), kRulerDepth), ruler);
    painter.fillRect(QRect(screen.left() - kRulerDepth, screen.top(), kRulerDepth, screen.height()), ruler);
    painter.fillRect(QRect(screen.right() + 1, screen.top(), kRulerDepth, screen.height()), ruler);
    painter.fillRect(screen, QColor(0x30, 0x30, 0x38));
    // The area, inclusive of its right and bottom pixels.
    const QRect area(QPoint(toPicture(kLeft, area_.left), toPicture(kTop, area_.top)),
        QPoint(toPicture(kRight, area_.right + 1) - 1, toPicture(kBottom, area_.bottom + 1) - 1));
    // Dragging does not compare opposite edges, so right may lie before left; normalized still
    // gives a drawable rectangle, and the intersection keeps it off the rulers.
    painter.fillRect(area.normalized() & screen, QColor(0x5A, 0x8C, 0xD2));
    painter.setPen(QColor(0xF0, 0xF0, 0xF0));
    // A one-pixel pen draws its right and bottom lines just outside the rectangle given, hence the
    // -1.
    painter.drawRect((area.normalized() & screen).adjusted(0, 0, -1, -1));
    // The markers: triangles pointing at the area's edges.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::WindowText));
    for (int edge : { kLeft, kTop, kRight, kBottom }) {
        const QRect m = markerRect(edge);
        QPolygon shape;
        switch (edge) {
        case kLeft:
            shape << QPoint(m.left(), m.top()) << QPoint(m.right(), m.top())
                  << QPoint(m.center().x(), m.bottom());
            break;
        case kRight:
            shape << QPoint(m.left(), m.bottom()) << QPoint(m.right(), m.bottom())
                  << QPoint(m.center().x(), m.top());
            break;
        case kTop:
            shape << QPoint(m.left(), m.top()) << QPoint(m.left(), m.bottom())
                  << QPoint(m.right(), m.center().y());
            break;
        default:
            shape << QPoint(m.right(), m.top()) << QPoint(m.right(), m.bottom())
                  << QPoint(m.left(), m.center().y());
            break;
        }
        painter.drawPolygon(shape);
    }
}

void AreaPicture::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    dragging_ = markerAt(event->position().toPoint());
}

void AreaPicture::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    // Testing the held button as well as dragging_ keeps a drag from going on if its release never
    // arrived here.
    if (dragging_ >= 0 && (event->buttons() & Qt::LeftButton)) {
        const int value = toScreen(dragging_, horizontal(dragging_) ? at.x() : at.y());
        if (moved_)
            moved_(dragging_, value);
        return;
    }
    const int over = markerAt(at);
    if (over < 0)
        unsetCursor();
    else
        setCursor(horizontal(over) ? Qt::SizeHorCursor : Qt::SizeVerCursor);
}

void AreaPicture::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        dragging_ = -1;
    QWidget::mouseReleaseEvent(event);
}

} // namespace quarn
