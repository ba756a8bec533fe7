// The twelve frame styles of the thumbnail cells and the primitives they are drawn from: bevels,
// drop shadows, filled, rounded and chamfered shapes, panels, pins and the nine-part frame
// pictures. Each style draws into the cell and answers the bands where the marks and the caption
// go.
#include "shell/thumbnails/thumb_painter.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

#include <algorithm>
#include <vector>

namespace quarn {

namespace {

// Callers pass a negative n to shrink the rectangle. A small one can turn inside out that way,
// which the drawing methods catch with empty().
CellRect widened(const CellRect& r, int n)
{
    return CellRect { r.left - n, r.top - n, r.right + n, r.bottom + n };
}

CellRect offsetBy(const CellRect& r, int n)
{
    return CellRect { r.left + n, r.top + n, r.right + n, r.bottom + n };
}

// The right and bottom edges of a CellRect lie just outside it, so the size goes to QRect rather
// than the corners; negative sizes become 0.
QRect toQRect(const CellRect& r)
{
    return QRect(r.left, r.top, std::max(0, r.width()), std::max(0, r.height()));
}

bool empty(const CellRect& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}

// The slots of the light and dark sides of each bevel kind: outer ring, inner ring (0: none).
struct BevelSlots {
    int outerLight, outerDark, innerLight, innerDark;
};

// The numbers are colour slots of the look. Callers take outerLight 0 as "draw nothing", and the
// inner pair is set only for kinds 3 and 4, which have a second ring.
BevelSlots bevelSlots(int kind)
{
    switch (kind) {
    case 1:
        return { 1, 2, 0, 0 }; // raised
    case 2:
        return { 5, 1, 0, 0 }; // sunken
    case 3:
        return { 1, 2, 6, 1 }; // etched
    case 4:
        return { 2, 1, 1, 2 }; // bumped
    default:
        return { 0, 0, 0, 0 };
    }
}

// The drawing tools of one drawFrame call. It holds references to the painter and the look, so
// both must outlive it. Methods set the pen and brush they need and may leave them changed, so no
// method can count on what an earlier one left.
class FrameKit {
public:
    FrameKit(QPainter& painter, const ThumbLook& look)
        : p_(painter)
        , look_(look)
    {
        // Straight edges must fall on whole pixels. The round shapes turn smoothing on between
        // save and restore, which brings this setting back.
        p_.setRenderHint(QPainter::Antialiasing, false);
    }

    QColor colour(int slot) const { return toQColor(look_.colour(slot)); }

    void fill(const CellRect& r, int slot)
    {
        if (!empty(r))
            p_.fillRect(toQRect(r), colour(slot));
    }

    // One side (0 left, 1 top, 2 right, 3 bottom): a 1-pixel line for a width below 1, else a
    // trapezoid of that width mitred inwards at both ends.
    void bevelSide(const CellRect& r, int side, int width, int slot)
    {
        if (empty(r))
            return;
        // Lines and polygons include their end points, so the last column and row are one less
        // than the rectangle's edges.
        const int l = r.left, t = r.top, R = r.right - 1, b = r.bottom - 1;
        if (width < 1) {
            p_.setPen(QPen(colour(slot), 0));
            switch (side) {
            case 0:
                p_.drawLine(l, t, l, b);
                break;
            case 1:
                p_.drawLine(l, t, R, t);
                break;
            case 2:
                p_.drawLine(R, t, R, b);
                break;
            default:
                p_.drawLine(l, b, R, b);
                break;
            }
            return;
        }
        // The pen itself covers one pixel, so the shape reaches only width - 1 further in: width 3
        // runs from l to l + 2, and width 1 collapses to a line.
        const int w = width - 1;
        QPolygon shape;
        switch (side) {
        case 0:
            shape << QPoint(l, t) << QPoint(l + w, t + w) << QPoint(l + w, b - w) << QPoint(l, b);
            break;
        case 1:
            shape << QPoint(l, t) << QPoint(R, t) << QPoint(R - w, t + w) << QPoint(l + w, t + w);
            break;
        case 2:
            shape << QPoint(R, t) << QPoint(R, b) << QPoint(R - w, b - w) << QPoint(R - w, t + w);
            break;
        default:
            shape << QPoint(l, b) << QPoint(l + w, b - w) << QPoint(R - w, b - w) << QPoint(R, b);
            break;
        }
        p_.setPen(QPen(colour(slot), 0));
        p_.setBrush(colour(slot));
        p_.drawPolygon(shape);
        p_.setBrush(Qt::NoBrush);
    }

    // The dark sides come last, so the shared pixels at the top-right and bottom-left corners end
    // up dark.
    void ring(const CellRect& r, int width, int light, int dark)
    {
        bevelSide(r, 1, width, light);
        bevelSide(r, 0, width, light);
        bevelSide(r, 2, width, dark);
        bevelSide(r, 3, width, dark);
    }

    // Bevel rectangle of kind 1 raised, 2 sunken, 3 etched, 4 bumped; others draw nothing.
    void bevelRect(const CellRect& r, int width, int kind)
    {
        const BevelSlots s = bevelSlots(kind);
        if (s.outerLight == 0)
            return;
        if (kind <= 2) {
            ring(r, width, s.outerLight, s.outerDark);
            return;
        }
        // Kinds 3 and 4 are two 1-pixel rings, with width setting only the distance between them:
        // width 4 puts the inner ring 3 pixels in, widths 1 and 2 both put it 1 pixel in.
        ring(r, 0, s.outerLight, s.outerDark);
        ring(widened(r, -std::max(width - 1, 1)), 0, s.innerLight, s.innerDark);
    }

    // Two half arcs round a centre: the upper-left one light, the lower-right one dark.
    void circleArcs(QPoint centre, int radius, int width, int light, int dark)
    {
        if (radius < 1)
            return;
        const QRect box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
        p_.setBrush(Qt::NoBrush);
        p_.setPen(QPen(colour(light), std::max(1, width)));
        // Qt counts angles in sixteenths of a degree, anticlockwise from the right: 45 to 225
        // degrees passes over the top and the left, and the dark arc below takes the other half.
        p_.drawArc(box, 45 * 16, 180 * 16);
        p_.setPen(QPen(colour(dark), std::max(1, width)));
        p_.drawArc(box, 225 * 16, 180 * 16);
    }

    // The pins: raised (kind 1 or 3) or sunken (2 or 4); kinds 3 and 4 add an inner circle
    // drawn the other way round.
    void bevelCircle(QPoint centre, int radius, int width, int kind)
    {
        const bool raised = kind == 1 || kind == 3;
        p_.save();
        p_.setRenderHint(QPainter::Antialiasing, true);
        p_.setPen(Qt::NoPen);
        p_.setBrush(colour(3));
        p_.drawEllipse(centre, radius, radius);
        // Swapping the light and dark slots is all that tells a sunken circle from a raised one.
        circleArcs(centre, radius, width, raised ? 1 : 2, raised ? 2 : 1);
        if (kind == 3 || kind == 4)
            circleArcs(centre, std::max(1, radius - (width - 1)), 1, raised ? 2 : 1, raised ? 1 : 2);
        p_.restore();
    }

    // The outline of a rounded rectangle, its upper-left half light and lower-right half dark.
    void roundedOutline(const CellRect& r, int radius, int width, int light, int dark)
    {
        if (empty(r))
            return;
        const int pen = std::max(1, width);
        // A pen is centred on its path, so the path is moved in by half its width to keep the
        // stroke inside the rectangle: a pen of 4 moves it 2 pixels.
        const double half = pen / 2.0;
        const QRectF box(r.left + half, r.top + half, r.width() - pen, r.height() - pen);
        const double d = std::max(0, 2 * radius);
        QPainterPath lightPath, darkPath;
        // Light: from the bottom-left corner's middle over the left and top to the top-right's.
        lightPath.arcMoveTo(QRectF(box.left(), box.bottom() - d, d, d), 225);
        // Negative sweeps run clockwise. arcTo first draws a straight line from the current point
        // to the start of its arc, and these lines make the sides; the arcs must therefore keep
        // this order.
        lightPath.arcTo(QRectF(box.left(), box.bottom() - d, d, d), 225, -45);
        lightPath.arcTo(QRectF(box.left(), box.top(), d, d), 180, -90);
        lightPath.arcTo(QRectF(box.right() - d, box.top(), d, d), 90, -45);
        darkPath.arcMoveTo(QRectF(box.right() - d, box.top(), d, d), 45);
        darkPath.arcTo(QRectF(box.right() - d, box.top(), d, d), 45, -45);
        darkPath.arcTo(QRectF(box.right() - d, box.bottom() - d, d, d), 0, -90);
        darkPath.arcTo(QRectF(box.left(), box.bottom() - d, d, d), 270, -45);
        p_.save();
        p_.setRenderHint(QPainter::Antialiasing, true);
        p_.setBrush(Qt::NoBrush);
        // Flat caps end each half exactly where the other begins, at the middle of the top-right
        // and bottom-left corners; longer caps would run into the other colour.
        p_.setPen(QPen(colour(light), pen, Qt::SolidLine, Qt::FlatCap));
        p_.drawPath(lightPath);
        p_.setPen(QPen(colour(dark), pen, Qt::SolidLine, Qt::FlatCap));
        p_.drawPath(darkPath);
        p_.restore();
    }

    void roundedBevel(const CellRect& r, int radius, int width, int kind)
    {
        const BevelSlots s = bevelSlots(kind);
        if (s.outerLight == 0)
            return;
        if (kind <= 2) {
            roundedOutline(r, radius, width, s.outerLight, s.outerDark);
            return;
        }
        roundedOutline(r, radius, 1, s.outerLight, s.outerDark);
        // The inner radius shrinks with the inset to keep the curves parallel: width 4 and radius
        // 10 give a second outline 2 pixels in with radius 8.
        const int inset = std::max(width - 2, 1);
        roundedOutline(widened(r, -inset), std::max(0, radius - inset), 1, s.innerLight, s.innerDark);
    }

    void roundedFill(const CellRect& r, int radius, int slot)
    {
        if (empty(r))
            return;
        p_.save();
        p_.setRenderHint(QPainter::Antialiasing, true);
        p_.setPen(Qt::NoPen);
        p_.setBrush(colour(slot));
        p_.drawRoundedRect(QRectF(toQRect(r)), radius, radius);
        p_.restore();
    }

    QPolygon chamferShape(const CellRect& r, int chamfer) const
    {
        // Capped at half of each side so that opposite cuts can't cross: a chamfer of 14 on a 20
        // by 40 rectangle becomes 10.
        const int c = std::min({ chamfer, r.width() / 2, r.height() / 2 });
        const int l = r.left, t = r.top, R = r.right - 1, b = r.bottom - 1;
        QPolygon shape;
        // The points run clockwise from the left end of the top edge. chamferOutline picks its
        // light edges by their index, so the order must stay.
        shape << QPoint(l + c, t) << QPoint(R - c, t) << QPoint(R, t + c) << QPoint(R, b - c)
              << QPoint(R - c, b) << QPoint(l + c, b) << QPoint(l, b - c) << QPoint(l, t + c);
        return shape;
    }

    void chamferFill(const CellRect& r, int chamfer, int slot)
    {
        if (empty(r))
            return;
        p_.setPen(QPen(colour(slot), 0));
        p_.setBrush(colour(slot));
        p_.drawPolygon(chamferShape(r, chamfer));
        p_.setBrush(Qt::NoBrush);
    }

    // The chamfered outline: the upper-left edges light, the lower-right ones dark.
    void chamferOutline(const CellRect& r, int chamfer, int light, int dark)
    {
        if (empty(r))
            return;
        const QPolygon s = chamferShape(r, chamfer);
        p_.setBrush(Qt::NoBrush);
        for (int i = 0; i < s.size(); ++i) {
            // Edge i runs from point i to the next, and the remainder closes the shape from point
            // 7 back to point 0. Edge 0 is the top and edge 6 the left side.
            const QPoint a = s[i], b = s[(i + 1) % s.size()];
            // Top, left and the top corners light; right, bottom and the bottom corners dark.
            const bool lit = i == 0 || i == 1 || i == 6 || i == 7;
            p_.setPen(QPen(colour(lit ? light : dark), 0));
            p_.drawLine(a, b);
        }
    }

    // Must be drawn before the shape that casts it, which then covers all but a strip at the right
    // and bottom.
    void dropShadow(const CellRect& r, int distance)
    {
        if (distance > 0)
            fill(offsetBy(r, distance), 9);
    }

    void bevelledPanel(const CellRect& r, int width, int edge, int shadow)
    {
        dropShadow(r, shadow);
        fill(r, 3);
        bevelRect(r, width, edge);
    }

    // Built from the back forwards: shadow, fill, a bevel one pixel in, then a thin outline on the
    // very edge. With radius 11 and width 4, an edge of 3 gives outlines of radius 10 and 8 inside
    // the outer one of 11.
    void roundedPanel(const CellRect& r, int radius, int width, int edge, int shadow)
    {
        if (shadow > 0)
            roundedFill(offsetBy(r, shadow), radius, 9);
        roundedFill(r, radius, 3);
        roundedBevel(widened(r, -1), std::max(0, radius - 1), width, edge);
        if (edge != 0) {
            // Raised kinds have slot 4 at the upper left and slot 5 at the lower right, sunken
            // kinds the reverse. Another nonzero kind gets slot 3, the fill colour, and so shows
            // no outline.
            const bool up = edge == 1 || edge == 3, down = edge == 2 || edge == 4;
            roundedOutline(r, radius, 1, up ? 4 : down ? 5 : 3, up ? 5 : down ? 4 : 3);
        }
    }

    void chamferedPanel(const CellRect& r, int chamfer, int width, int edge, int shadow)
    {
        if (shadow > 0) {
            p_.setPen(QPen(colour(9), 0));
            p_.setBrush(colour(9));
            p_.drawPolygon(chamferShape(offsetBy(r, shadow), chamfer));
            p_.setBrush(Qt::NoBrush);
        }
        chamferFill(r, chamfer, 3);
        const BevelSlots s = bevelSlots(edge);
        if (s.outerLight != 0) {
            const CellRect inner = widened(r, -1);
            // Each step goes one pixel further in and cuts one pixel less off the corners. With
            // chamfer 14 and width 1 the outline has chamfer 13, and the second ring of kinds 3
            // and 4 has 12.
            for (int i = 0; i < std::max(1, width); ++i)
                chamferOutline(widened(inner, -i), std::max(0, chamfer - 1 - i), s.outerLight, s.outerDark);
            if (edge >= 3)
                chamferOutline(widened(inner, -std::max(width - 1, 1)), std::max(0, chamfer - 2),
                    s.innerLight, s.innerDark);
        }
        const bool up = edge == 1 || edge == 3, down = edge == 2 || edge == 4;
        // Unlike roundedPanel this also runs for edge 0, where both colours are slot 3 and the
        // outline merges with the fill.
        chamferOutline(r, chamfer, up ? 4 : down ? 5 : 3, up ? 5 : down ? 4 : 3);
    }

    // The sunken bevel round the picture frame of the panel styles: width 1 from B = 2 on, a
    // 1-pixel line for B = 1, nothing for B = 0.
    void frameBevel(const CellRect& frame, int border)
    {
        if (border >= 2)
            bevelRect(frame, 1, 2);
        else if (border == 1)
            bevelRect(frame, 0, 2);
    }

    // A nine-part frame picture over the rectangle.
    void ninePart(const CellRect& r, const QImage& picture, int c)
    {
        if (picture.isNull() || empty(r))
            return;
        const int W = picture.width(), H = picture.height();
        // Capped at half the picture so that the corner squares taken from it don't overlap. With
        // no corner left, only the fill in the colour of the picture's middle pixel is drawn.
        c = std::min({ c, W / 2, H / 2 });
        const CellRect inner { r.left + c, r.top + c, r.right - c, r.bottom - c };
        if (!empty(inner))
            p_.fillRect(toQRect(inner), picture.pixelColor(W / 2, H / 2));
        if (c < 1)
            return;
        p_.drawImage(QRect(r.left, r.top, c, c), picture, QRect(0, 0, c, c));
        p_.drawImage(QRect(r.right - c, r.top, c, c), picture, QRect(W - c, 0, c, c));
        p_.drawImage(QRect(r.left, r.bottom - c, c, c), picture, QRect(0, H - c, c, c));
        p_.drawImage(QRect(r.right - c, r.bottom - c, c, c), picture, QRect(W - c, H - c, c, c));
        // Corners are copied at their own size; each side stretches a strip one pixel thick from
        // the picture's middle. A rectangle 100 wide with corners of 12 stretches it over 76
        // pixels. When the corners already meet there is nothing to stretch.
        const int across = r.width() - 2 * c, down = r.height() - 2 * c;
        if (across > 0) {
            p_.drawImage(QRect(r.left + c, r.top, across, c), picture, QRect(W / 2, 0, 1, c));
            p_.drawImage(QRect(r.left + c, r.bottom - c, across, c), picture, QRect(W / 2, H - c, 1, c));
        }
        if (down > 0) {
            p_.drawImage(QRect(r.left, r.top + c, c, down), picture, QRect(0, H / 2, c, 1));
            p_.drawImage(QRect(r.right - c, r.top + c, c, down), picture, QRect(W - c, H / 2, c, 1));
        }
    }

private:
    QPainter& p_;
    const ThumbLook& look_;
};

// Bands of the bevelled-panel styles 3 and 4.
ThumbPainter::Bands panelBands(const CellRect& R, int B)
{
    ThumbPainter::Bands b;
    b.mark = CellRect { R.left + std::max(B, 3), 3, R.right - B, 16 };
    // The caption is 14 high and ends 2 above the bottom: with R.bottom at 120 it runs from 104 to
    // 118.
    b.caption = CellRect { R.left + B, R.bottom - 2 - 14, R.right - B, R.bottom - 2 };
    return b;
}

// Bands of the rounded styles 5 and 6.
ThumbPainter::Bands roundedBands(const CellRect& R, const CellRect& F, int B)
{
    ThumbPainter::Bands b;
    b.mark = CellRect { B >= 5 ? F.left : R.left + 5, R.top + 4, F.right, R.top + 4 + 15 };
    // A thicker border lifts the caption further from the bottom edge: 3 pixels for B = 1, 4 for B
    // = 3, 5 for B = 8.
    const int lift = B >= 5 ? 5 : B < 2 ? 3 : 4;
    b.caption = CellRect { R.left + 5, R.bottom - lift - 14, R.right - 5, R.bottom - lift };
    b.centreMarks = true;
    return b;
}

} // namespace

// Answers null when the look has no such frame, and then leaves corner unset. Otherwise the
// pointer leads into the readyFrames_ cache, where a later call with another background colour
// replaces the picture, so it is for use at once.
const QImage* ThumbPainter::framePicture(int index, int* corner)
{
    const FrameImage* frame = look_.frame(index);
    if (frame == nullptr)
        return nullptr;
    *corner = frame->corner;
    const ColourRef background = look_.colour(11);
    auto found = readyFrames_.find(index);
    if (found != readyFrames_.end() && found->second.background == background)
        return &found->second.picture;
    // The transparent colour shows the cell's background: replaced once per background colour.
    QImage picture = frame->picture.convertToFormat(QImage::Format_RGB32);
    // RGB32 pixels carry a filled top byte, so it is masked off on both sides and only the colour
    // is compared.
    const QRgb from = toQColor(frame->transparent).rgb() & 0xFFFFFF;
    const QRgb to = toQColor(background).rgb();
    for (int y = 0; y < picture.height(); ++y) {
        // scanLine detaches the image from shared data, so the look's own picture stays unchanged
        // even if the conversion had nothing to do.
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            if ((row[x] & 0xFFFFFF) == from)
                row[x] = to;
    }
    ReadyFrame& ready = readyFrames_[index];
    ready.background = background;
    ready.picture = std::move(picture);
    return &ready.picture;
}

// Draws from the back forwards, since later shapes cover earlier ones: panel or shadow first, then
// the mat or the bevel round F. The result tells where marks and caption fit for the style and
// border drawn. An unknown style draws nothing and returns the bands as constructed.
ThumbPainter::Bands ThumbPainter::drawFrame(
    QPainter& painter, const CellRect& R, const CellRect& F, const CellRect& P)
{
    FrameKit kit(painter, look_);
    const int B = border_;
    Bands bands;
    // Style 0 chooses by border width: a bare shadowed picture at 0, a mat at 1 and 2, a chamfered
    // panel from 3 to 6, a rounded one from 7 to 15, and style 7 from 16 on. The copy leaves
    // style_ itself as it was.
    int style = style_;
    if (style == 0 && B > 15)
        style = 7;

    switch (style) {
    case 0:
        if (B <= 0) {
            kit.dropShadow(P, 4);
            kit.fill(P, 3);
            bands.mark = CellRect { R.left + 1, P.top - 13, R.right - 1, P.top };
            bands.caption = CellRect { R.left + 1, F.bottom + 2, R.right - 1, F.bottom + 16 };
        } else if (B <= 2) {
            // The mat reaches B - 1 pixels beyond F, so B = 1 fills just F. Filling P afterwards
            // leaves the mat showing only as a ring.
            kit.fill(widened(F, B - 1), 6);
            kit.fill(P, 3);
            bands = panelBands(R, B);
        } else if (B <= 6) {
            kit.chamferedPanel(R, 14, 1, edge_, 0);
            kit.bevelRect(F, 1, 2);
            bands = panelBands(R, B);
        } else {
            kit.roundedPanel(R, 11, 4, 3, 0);
            kit.bevelRect(F, 1, 2);
            bands = roundedBands(R, F, B);
        }
        break;
    case 1:
    case 2: {
        const int shadow = style == 2 ? borderWidth(B) : 0;
        const CellRect mat = widened(F, B - 1);
        kit.dropShadow(mat, shadow);
        kit.fill(mat, 6);
        kit.fill(P, 3);
        bands.mark = CellRect { R.left + 1, F.top - B - 13, R.right - 1, F.top - B };
        // In style 2 the caption moves down by the shadow's depth, less one pixel, so that the
        // text stays clear of it.
        const int top = style == 2 ? P.bottom + B - 1 + shadow : P.bottom + B;
        bands.caption = CellRect { R.left + 1, top, R.right - 1, top + 14 };
        break;
    }
    case 3:
        kit.bevelledPanel(R, 1, edge_, 0);
        kit.frameBevel(F, B);
        bands = panelBands(R, B);
        break;
    case 4:
        kit.chamferedPanel(R, B > 6 ? B / 2 + 14 : 14, 1, edge_, 0);
        kit.frameBevel(F, B);
        bands = panelBands(R, B);
        break;
    case 5:
    case 6: {
        // The radius jumps once the border passes 8: B = 8 gives 11, B = 9 gives 15, B = 20 gives
        // 21.
        const int radius = B > 8 ? B / 2 + 11 : 11;
        kit.roundedPanel(R, radius, 4, style == 6 ? 3 : edge_, 0);
        kit.frameBevel(F, B);
        bands = roundedBands(R, F, B);
        if (style == 6 && (P.right >= 40 || B >= 17)) {
            // Pin radius grows with the border up to 12: B = 5 gives 5, and B = 20 gives 5 + 4 =
            // 9, the fraction of 4.2 being dropped.
            const int r = B < 2 ? 4 : B < 9 ? 5 : B < 28 ? 5 + static_cast<int>(0.35 * (B - 8)) : 12;
            // Puts the pins near the middle of the border below the picture: a gap of 20 between F
            // and R gives an inset of 12, used at all four corners.
            const int inset = (R.bottom - F.bottom) / 2 + 2;
            const int left = R.left + inset, right = R.right - 1 - inset;
            const int top = R.top + inset, bottom = R.bottom - 1 - inset;
            for (const QPoint& centre :
                { QPoint(left, top), QPoint(right, top), QPoint(left, bottom), QPoint(right, bottom) })
                kit.bevelCircle(centre, r, 2, 1);
            // Both bands are cut back to the space between the pins. max and min can only narrow a
            // band, so one that already lies inside keeps its edges.
            for (CellRect* band : { &bands.mark, &bands.caption }) {
                band->left = std::max(band->left, left + r + 1);
                band->right = std::min(band->right, right - r);
            }
        }
        break;
    }
    case 7: {
        // Leaves 14 pixels above the panel for the marks and 15 below it for the caption, which
        // lie outside the panel in this style.
        const CellRect panel { R.left, R.top + 14, R.right, R.bottom - 15 };
        kit.bevelledPanel(panel, 1, 1, 0);
        kit.bevelRect(F, 1, 2);
        // Rings 2 pixels apart from the panel inwards, filling the border round the picture:
        // raised ones first, then sunken ones.
        std::vector<CellRect> rings;
        // Stops as soon as one side would come within a pixel of F. With the panel's left at 0 and
        // F.left at 12, rings start at 3, 5, 7 and 9, if the other sides leave as much room.
        for (CellRect ring = widened(panel, -3); ring.left < F.left - 1 && ring.top < F.top - 1
             && ring.right > F.right + 1 && ring.bottom > F.bottom + 1;
             ring = widened(ring, -2))
            rings.push_back(ring);
        // An odd ring goes to the raised ones: 5 rings are 3 raised and 2 sunken.
        const size_t raised = (rings.size() + 1) / 2;
        for (size_t i = 0; i < rings.size(); ++i)
            kit.bevelRect(rings[i], 0, i < raised ? 1 : 2);
        bands.mark = CellRect { R.left, R.top, R.right, R.top + 13 };
        bands.caption = CellRect { R.left, R.bottom - 15, R.right, R.bottom };
        break;
    }
    case 8:
    case 9:
    case 10:
    case 11: {
        static constexpr int kMarkLeft[4] = { 4, 5, 12, 8 };
        static constexpr int kMarkTop[4] = { 3, 3, 12, 8 };
        static constexpr int kCaptionLift[4] = { 3, 3, 11, 7 };
        const int k = style - 8;
        int corner = 0;
        // Each scheme has its own block of 12 indices: style 9 in scheme 1 asks for frame 21.
        // Without that picture only the bevel round F is drawn.
        if (const QImage* picture = framePicture(style + 12 * look_.scheme, &corner))
            kit.ninePart(R, *picture, corner);
        kit.frameBevel(F, B);
        bands.mark = CellRect { R.left + std::max(B, kMarkLeft[k]), R.top + kMarkTop[k], R.right - B,
            R.top + kMarkTop[k] + 13 };
        const int m = kCaptionLift[k];
        // d is the height left for the caption after a gap of 2 under F and the lift above the
        // bottom. Below 15 the caption takes just that; otherwise 14 rows are centred in it. With
        // F.bottom 100, R.bottom 130 and m = 3, d is 25 and the caption runs from 107 to 121.
        const int d = R.bottom - F.bottom - m - 2;
        if (d < 15)
            bands.caption = CellRect { R.left + B, F.bottom + 2, R.right - B, R.bottom - m };
        else {
            const int top = F.bottom + (d - 14) / 2 + 2;
            bands.caption = CellRect { R.left + B, top, R.right - B, top + 14 };
        }
        break;
    }
    default:
        break;
    }
    return bands;
}

} // namespace quarn
