/*
 * Paints small icons with QPainter and hands them out by number. WebBitmap looks a number up in a
 * map and on the first request lets draw() choose the painter function, so later requests reuse
 * the pixmap. TreeNodeBitmap only picks a number, and ListMarkPicture cuts one cell out of the
 * cached strip. MarkStyle holds two pixmaps given to it and paints them where an item view asks
 * for a check indicator.
 */
#include "web/ui/web_pictures.h"

#include "platform/qt/ui_thread.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>

#include <map>
#include <utility>

namespace quarn {

namespace {

// A new QPixmap has undefined content, so it must be filled before painting; transparent lets the
// view's background show around the shapes.
QPixmap canvas(int width, int height)
{
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// The small green tick of a node whose entry is done, in the lower right corner.
void doneTick(QPainter& p)
{
    // The caller's brush is still set, and drawPath would fill the open tick with it.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255), 3.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath tick;
    tick.moveTo(9.5, 11.5);
    tick.lineTo(11.5, 13.5);
    tick.lineTo(15, 9);
    p.drawPath(tick);
    // The same path again, narrower: green 1.6 wide over white 3.0 wide leaves a white rim of 0.7
    // on each side, so the tick stands out on any picture below it.
    p.setPen(QPen(QColor(20, 140, 40), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(tick);
}

QPixmap folder(bool open, bool done)
{
    QPixmap pixmap = canvas(16, 16);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor body = done ? QColor(225, 190, 80) : QColor(240, 205, 90);
    p.setPen(body.darker(190));
    p.setBrush(body.darker(112));
    // Coordinates end in .5 so that the one pixel wide outline covers whole pixels. The tab comes
    // first, and the body drawn next covers its lower edge.
    p.drawRect(QRectF(0.5, 2.5, 6, 2));
    p.drawRect(QRectF(0.5, 3.5, 13, 10));
    if (open) {
        QPainterPath lid;
        lid.moveTo(3.5, 7.5);
        lid.lineTo(15.5, 7.5);
        lid.lineTo(13.5, 13.5);
        lid.lineTo(0.5, 13.5);
        lid.closeSubpath();
        p.setBrush(body.lighter(118));
        p.drawPath(lid);
    }
    if (done)
        doneTick(p);
    return pixmap;
}

QPixmap page(bool open, bool done)
{
    QPixmap pixmap = canvas(16, 16);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor edge(70, 80, 110);
    if (open) {
        // The page's links spread out behind it.
        p.setPen(edge.lighter(160));
        p.setBrush(QColor(215, 225, 245));
        p.drawRect(QRectF(5.5, 0.5, 9, 11));
    }
    QPainterPath sheet;
    // The sheet is 9 by 12 either way. When open it moves left and down, which leaves the upper
    // right of the back sheet in view.
    const double x = open ? 1.5 : 3.5;
    const double y = open ? 3.5 : 1.5;
    sheet.moveTo(x, y);
    sheet.lineTo(x + 6.5, y);
    sheet.lineTo(x + 9, y + 2.5);
    sheet.lineTo(x + 9, y + 12);
    sheet.lineTo(x, y + 12);
    sheet.closeSubpath();
    p.setPen(edge);
    p.setBrush(Qt::white);
    p.drawPath(sheet);
    p.setPen(QColor(60, 110, 200));
    for (int line = 0; line < 4; ++line)
        p.drawLine(QPointF(x + 2, y + 4 + line * 2), QPointF(x + 7, y + 4 + line * 2));
    if (done)
        doneTick(p);
    return pixmap;
}

// A box, empty or with a tick, in a picture of the given size.
QPixmap markBox(int width, int height, int side, bool marked)
{
    QPixmap pixmap = canvas(width, height);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Centres the box. The rectangle is one less than side because the pen adds half a pixel at
    // each edge: side 11 in a width of 16 gives a 10 wide rectangle at x 3, inked from 2.5 to
    // 13.5.
    const QRectF box((width - side) / 2.0 + 0.5, (height - side) / 2.0 + 0.5, side - 1, side - 1);
    p.setPen(QColor(60, 60, 60));
    p.setBrush(Qt::white);
    p.drawRect(box);
    if (marked) {
        p.setPen(QPen(QColor(180, 20, 20), side / 5.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath tick;
        tick.moveTo(box.left() + side * 0.2, box.center().y());
        tick.lineTo(box.left() + side * 0.42, box.bottom() - side * 0.2);
        tick.lineTo(box.right() - side * 0.18, box.top() + side * 0.18);
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    }
    return pixmap;
}

// Two cells side by side, 32 by 16 in all. ListMarkPicture counts on this order: unmarked at x 0,
// marked at x 16.
QPixmap listStrip()
{
    QPixmap strip = canvas(2 * webbmp::kListMarkWidth, 16);
    QPainter p(&strip);
    p.drawPixmap(0, 0, markBox(webbmp::kListMarkWidth, 16, 11, false));
    p.drawPixmap(webbmp::kListMarkWidth, 0, markBox(webbmp::kListMarkWidth, 16, 11, true));
    return strip;
}

QPixmap draw(int id)
{
    using namespace webbmp;
    switch (id) {
    case kFolderOpen:
        return folder(true, false);
    case kFolderClosed:
        return folder(false, false);
    case kPageClosed:
        return page(false, false);
    case kPageOpen:
        return page(true, false);
    case kFolderDoneClosed:
        return folder(false, true);
    case kFolderDoneOpen:
        return folder(true, true);
    case kPageDoneClosed:
        return page(false, true);
    case kPageDoneOpen:
        return page(true, true);
    case kTreeUnmarked:
        return markBox(10, 16, 9, false);
    case kTreeMarked:
        return markBox(10, 16, 9, true);
    case kListMarks:
        return listStrip();
    default:
        return {};
    }
}

} // namespace

const QPixmap& WebBitmap(int id)
{
    AssertOnUiThread();
    // Nothing is erased and std::map does not move its elements on insertion, so a returned
    // reference stays valid while other pictures are added. The map has no lock; the assertion
    // above keeps it to one thread. The null pixmap of an unknown number is kept as well.
    static std::map<int, QPixmap> made;
    auto it = made.find(id);
    if (it == made.end())
        it = made.emplace(id, draw(id)).first;
    return it->second;
}

// Picks each number by its constant, not by arithmetic: open comes before closed for the plain
// folder, but after it for the other pairs.
int TreeNodeBitmap(bool pageName, bool done, bool open)
{
    using namespace webbmp;
    if (pageName)
        return done ? (open ? kPageDoneOpen : kPageDoneClosed) : (open ? kPageOpen : kPageClosed);
    return done ? (open ? kFolderDoneOpen : kFolderDoneClosed) : (open ? kFolderOpen : kFolderClosed);
}

QPixmap ListMarkPicture(bool marked)
{
    return WebBitmap(webbmp::kListMarks)
        .copy(marked ? webbmp::kListMarkWidth : 0, 0, webbmp::kListMarkWidth, 16);
}

MarkStyle::MarkStyle(QPixmap unmarked, QPixmap marked, QObject* parent)
    : unmarked_(std::move(unmarked))
    , marked_(std::move(marked))
{
    // QProxyStyle's constructor takes a base style, not a parent, so ownership is set here.
    setParent(parent);
}

void MarkStyle::drawPrimitive(
    PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    if (element != PE_IndicatorItemViewItemCheck) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // State_NoChange is the partly checked state, which has no picture of its own and shows as
    // marked.
    const bool marked = (option->state & (State_On | State_NoChange)) != 0;
    const QPixmap& picture = marked ? marked_ : unmarked_;
    const QRect& r = option->rect;
    // Centred in the indicator's rectangle: a picture 10 wide in a rectangle 16 wide starts 3
    // pixels in.
    painter->drawPixmap(
        r.x() + (r.width() - picture.width()) / 2, r.y() + (r.height() - picture.height()) / 2, picture);
}

// Only the unmarked picture is measured, so both must have the same size for the indicator to fit
// either.
int MarkStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    case PM_IndicatorWidth:
        return unmarked_.width();
    case PM_IndicatorHeight:
        return unmarked_.height();
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

} // namespace quarn
