/*
 * Paints the small pictures of the thumbnail cells with QPainter instead of loading them.
 * instance() runs the draw functions once and keeps the results in one shared object, from which
 * typePicture() and markIcon() hand out references. Those drawings start on a transparent canvas.
 * Frame pictures take another path: drawnFramePicture() builds a new opaque image at each call and
 * stores nothing.
 */
#include "shell/thumbnails/thumb_resources.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

namespace quarn {

namespace {

QImage canvas(int width, int height)
{
    // QImage leaves new pixel memory unset, so the fill is needed before anything is painted over
    // it.
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// A sheet of paper with a folded corner, the base of the file pictures.
void drawSheet(QPainter& p, const QRect& r, const QColor& paper)
{
    // The fold takes a third of the width: for the 21 pixel wide sheet at x = 1, right() is 21 and
    // fold is 7, so the cut runs from x = 14 on the top edge to y = 7 on the right edge.
    const int fold = r.width() / 3;
    QPolygon sheet;
    sheet << r.topLeft() << QPoint(r.right() - fold, r.top()) << QPoint(r.right(), r.top() + fold)
          << r.bottomRight() << r.bottomLeft();
    p.setPen(QColor(90, 90, 90));
    p.setBrush(paper);
    p.drawPolygon(sheet);
    // The flap lies inside the cut and shares its two end points, so it must be drawn after the
    // sheet, which would cover it.
    QPolygon corner;
    corner << QPoint(r.right() - fold, r.top()) << QPoint(r.right() - fold, r.top() + fold)
           << QPoint(r.right(), r.top() + fold);
    p.setBrush(QColor(200, 200, 200));
    p.drawPolygon(corner);
}

QImage drawGenericFile()
{
    QImage image = canvas(24, 30);
    QPainter p(&image);
    drawSheet(p, QRect(1, 0, 21, 29), QColor(250, 250, 245));
    p.setPen(QColor(120, 140, 170));
    for (int y = 10; y < 26; y += 4)
        p.drawLine(5, y, 17, y);
    return image;
}

QImage drawTextFile()
{
    QImage image = canvas(24, 30);
    QPainter p(&image);
    drawSheet(p, QRect(1, 0, 21, 29), Qt::white);
    p.setPen(QColor(40, 40, 40));
    // The step of 3 makes y even and odd in turn, so short and long lines alternate: y = 8 ends at
    // x = 14, y = 11 at x = 18.
    for (int y = 8; y < 27; y += 3)
        p.drawLine(4, y, y % 2 ? 18 : 14, y);
    return image;
}

QImage drawSoundFile()
{
    QImage image = canvas(30, 30);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 60, 140));
    p.drawEllipse(QRectF(3, 20, 9, 7));
    p.drawEllipse(QRectF(17, 17, 9, 7));
    p.drawRect(QRectF(10, 4, 2.5, 20));
    p.drawRect(QRectF(24, 1, 2.5, 20));
    QPolygonF beam;
    beam << QPointF(10, 4) << QPointF(26.5, 1) << QPointF(26.5, 6) << QPointF(10, 9);
    p.drawPolygon(beam);
    return image;
}

QImage drawBookmark()
{
    QImage image = canvas(30, 30);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(20, 80, 160), 1.5));
    p.setBrush(QColor(170, 210, 240));
    p.drawEllipse(QRectF(2, 2, 24, 24));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(8, 2, 12, 24));
    p.drawLine(QPointF(2, 14), QPointF(26, 14));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 40, 40));
    QPolygonF ribbon;
    ribbon << QPointF(19, 12) << QPointF(28, 12) << QPointF(28, 29) << QPointF(23.5, 25) << QPointF(19, 29);
    p.drawPolygon(ribbon);
    return image;
}

// One mark glyph into a w x h box.
QImage drawMark(int code, int w, int h)
{
    QImage image = canvas(w, h);
    QPainter p(&image);
    const QColor ink(40, 40, 40);
    // b is the last pixel row. With a one pixel pen, drawRect(0, 0, w - 2, b) covers columns 0 to
    // w - 2 and rows 0 to b, so it uses the full height and leaves the last column transparent.
    const int b = h - 1;
    switch (code) {
    case 0: { // picture: a framed landscape
        p.setPen(ink);
        p.setBrush(QColor(150, 200, 240));
        p.drawRect(0, 0, w - 2, b);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 130, 50));
        QPolygon hill;
        hill << QPoint(1, b) << QPoint(w / 3, h / 3) << QPoint(w / 2, h / 2) << QPoint(2 * w / 3, h / 4)
             << QPoint(w - 2, b);
        p.drawPolygon(hill);
        break;
    }
    case 1: { // movie: a film strip
        p.fillRect(0, 0, w, h, QColor(30, 30, 30));
        // The holes are 2 pixels wide with 1 between them: a strip 10 wide gets them at x = 1, 4
        // and 7.
        for (int x = 1; x < w - 1; x += 3) {
            p.fillRect(x, 1, 2, 1, Qt::white);
            p.fillRect(x, b - 1, 2, 1, Qt::white);
        }
        p.fillRect(2, 3, w - 4, h - 6, QColor(120, 170, 220));
        break;
    }
    case 2:
    case 10: { // sound: a speaker
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(30, 60, 140));
        QPolygon cone;
        cone << QPoint(0, h / 3) << QPoint(3, h / 3) << QPoint(7, 0) << QPoint(7, b) << QPoint(3, 2 * h / 3)
             << QPoint(0, 2 * h / 3);
        p.drawPolygon(cone);
        p.setPen(QColor(30, 60, 140));
        p.setBrush(Qt::NoBrush);
        // drawArc counts in sixteenths of a degree, so this spans 120 degrees centred on the
        // right-hand side. The width decides how many waves fit: the 15 pixel icon gets both arcs,
        // the 10 pixel one only this first.
        if (w > 9)
            p.drawArc(QRect(w - 8, 1, 6, b - 1), -60 * 16, 120 * 16);
        if (w > 12)
            p.drawArc(QRect(w - 10, 0, 9, b), -60 * 16, 120 * 16);
        break;
    }
    case 3:
    case 11: { // text: a few lines
        p.fillRect(0, 0, w - 1, h, Qt::white);
        p.setPen(ink);
        p.drawRect(0, 0, w - 2, b);
        for (int y = 2; y < b; y += 2)
            p.drawLine(2, y, w - 4, y);
        break;
    }
    case 4: { // bookmark: a ribbon
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(200, 40, 40));
        QPolygon ribbon;
        ribbon << QPoint(w / 2 - 3, 0) << QPoint(w / 2 + 3, 0) << QPoint(w / 2 + 3, b) << QPoint(w / 2, b - 3)
               << QPoint(w / 2 - 3, b);
        p.drawPolygon(ribbon);
        break;
    }
    case 5: { // a diamond
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 140, 140));
        QPolygon d;
        d << QPoint(w / 2, 0) << QPoint(w - 1, h / 2) << QPoint(w / 2, b) << QPoint(0, h / 2);
        p.drawPolygon(d);
        break;
    }
    case 6: { // a star
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(230, 170, 0));
        QPolygon s;
        s << QPoint(w / 2, 0) << QPoint(w / 2 + 2, h / 3) << QPoint(w - 1, h / 3)
          << QPoint(w / 2 + 3, 2 * h / 3) << QPoint(w - 2, b) << QPoint(w / 2, b - 2) << QPoint(1, b)
          << QPoint(w / 2 - 3, 2 * h / 3) << QPoint(0, h / 3) << QPoint(w / 2 - 2, h / 3);
        p.drawPolygon(s);
        break;
    }
    case 7: { // any other file: a plain sheet
        p.setPen(ink);
        p.setBrush(QColor(245, 245, 235));
        p.drawRect(0, 0, w - 2, b);
        break;
    }
    case 8: { // enciphered: a padlock
        p.setPen(QColor(120, 90, 0));
        p.setBrush(Qt::NoBrush);
        // The shackle is the upper half of an ellipse. The body is filled afterwards from row h /
        // 2 - 1, so that it covers the arc's lower ends; for h = 10 it takes rows 4 to 9.
        p.drawArc(QRect(1, 0, w - 3, h), 0, 180 * 16);
        p.fillRect(0, h / 2 - 1, w - 1, h - h / 2 + 1, QColor(210, 160, 20));
        break;
    }
    case 9: { // hidden link: a closed eye
        p.setPen(QPen(QColor(90, 30, 110), 1));
        // The ellipse starts above the image, at -h / 2, so only its lower part, from 200 to 340
        // degrees, hangs down as the lid.
        p.drawArc(QRect(0, -h / 2, w - 1, h), 200 * 16, 140 * 16);
        for (int x = 2; x < w - 1; x += 3)
            p.drawLine(x, h / 2 + 1, x - 1, b);
        break;
    }
    case 12: { // separator
        p.fillRect(w / 2 - 1, 0, 2, h, QColor(128, 128, 128));
        break;
    }
    // An unknown code gives back the empty canvas, which is transparent but not null.
    default:
        break;
    }
    return image;
}

struct FrameColours {
    QColor light, base, dark;
};

FrameColours frameColours(int style, int scheme)
{
    QColor base;
    switch (style) {
    case 8:
        base = QColor(205, 165, 60);
        break; // gilt
    case 9:
        base = QColor(130, 80, 40);
        break; // wood
    case 10:
        base = QColor(35, 35, 35);
        break; // film
    default:
        base = QColor(150, 155, 165);
        break; // metal
    }
    // Schemes 0 to 3 run from the plain tone to a darker one; scheme 3 keeps the plain tone.
    if (scheme == 1)
        base = base.darker(125);
    else if (scheme == 2)
        base = base.darker(170);
    // Light and dark are taken from the tone after the scheme has changed it, so the whole shading
    // moves with the scheme. darker(160) divides the brightness by 1.6.
    return FrameColours { base.lighter(150), base, base.darker(160) };
}

} // namespace

const QImage& ThumbResources::typePicture(int id) const
{
    // The references point into this object and are valid only as long as it is. Nothing is ever
    // painted into none, so it stays a null image.
    switch (id) {
    case kGenericFile:
        return genericFile;
    case kSoundFile:
        return soundFile;
    case kTextFile:
        return textFile;
    case kBookmark:
        return bookmark;
    default:
        return none;
    }
}

const QImage& ThumbResources::markIcon(int code, bool largeSet) const
{
    // The check comes before the cast to size_t, which would turn a negative code into a huge
    // index.
    if (code < 0 || code >= kMarkCodes)
        return none;
    return largeSet ? large[static_cast<size_t>(code)] : small[static_cast<size_t>(code)];
}

const ThumbResources& ThumbResources::instance()
{
    // A local static is initialised once even when several threads arrive together; the others
    // wait for the lambda to return. Only the finished const object is visible outside, so later
    // reads need no lock.
    static const ThumbResources resources = [] {
        ThumbResources r;
        r.genericFile = drawGenericFile();
        r.soundFile = drawSoundFile();
        r.textFile = drawTextFile();
        r.bookmark = drawBookmark();
        for (int code = 0; code < kMarkCodes; ++code) {
            r.large[static_cast<size_t>(code)]
                = drawMark(code, kLargeWidths[static_cast<size_t>(code)], kLargeHeight);
            r.small[static_cast<size_t>(code)]
                = drawMark(code, kSmallWidths[static_cast<size_t>(code)], kSmallHeight);
        }
        return r;
    }();
    return resources;
}

QImage drawnFramePicture(int style, int scheme)
{
    if (style < 8 || style > 11)
        return {};
    // The test above keeps the index within 0 to 3. The side is four corners long: style 10 has c
    // = 14 and n = 56, which leaves a middle of 28 pixels inside the band.
    const int c = kDrawnFrameCorners[static_cast<size_t>(style - 8)];
    const int n = 4 * c;
    QImage image(n, n, QImage::Format_RGB32);
    image.fill(Qt::white);
    const FrameColours colours = frameColours(style, scheme);
    QPainter p(&image);
    // The band of c pixels round the edge, shaded from light outside to dark inside.
    for (int i = 0; i < c; ++i) {
        // t runs from 0 on the outermost ring to 1 on the innermost; with c = 6 it goes 0, 0.2,
        // 0.4 and so on. A band of one ring would divide by zero, hence the test.
        const double t = c > 1 ? static_cast<double>(i) / (c - 1) : 0.0;
        const QColor ring = QColor::fromRgbF(colours.light.redF() * (1 - t) + colours.dark.redF() * t,
            colours.light.greenF() * (1 - t) + colours.dark.greenF() * t,
            colours.light.blueF() * (1 - t) + colours.dark.blueF() * t);
        p.setPen(ring);
        p.setBrush(Qt::NoBrush);
        p.drawRect(i, i, n - 1 - 2 * i, n - 1 - 2 * i);
    }
    switch (style) {
    case 9: // grain lines along the sides
        p.setPen(colours.dark);
        for (int i = 1; i < c - 1; i += 2) {
            p.drawLine(c, i, n - c, i);
            p.drawLine(c, n - 1 - i, n - c, n - 1 - i);
        }
        break;
    case 10: // sprocket holes along the top and bottom
        p.fillRect(0, 0, n, c, colours.base);
        p.fillRect(0, n - c, n, c, colours.base);
        p.fillRect(0, 0, c, n, colours.base);
        p.fillRect(n - c, 0, c, n, colours.base);
        // With c = 14 the holes are 3 wide and 4 high, every 7 pixels from x = 2 to x = 51; x + 3
        // < n keeps the last one inside the picture.
        for (int x = 2; x + 3 < n; x += c / 2) {
            p.fillRect(x, c / 3, 3, c / 3, QColor(230, 230, 230));
            p.fillRect(x, n - c + c / 3, 3, c / 3, QColor(230, 230, 230));
        }
        break;
    case 11: // rivets in the corners
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(colours.dark);
        p.setBrush(colours.light);
        // With c = 10 and n = 40 the centres lie at 5 and 35, the middle of each corner square,
        // and the radius is 2.5.
        for (const QPointF& centre : { QPointF(c / 2.0, c / 2.0), QPointF(n - c / 2.0, c / 2.0),
                 QPointF(c / 2.0, n - c / 2.0), QPointF(n - c / 2.0, n - c / 2.0) })
            p.drawEllipse(centre, c / 4.0, c / 4.0);
        break;
    default:
        break;
    }
    return image;
}

} // namespace quarn
