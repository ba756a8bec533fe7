/*
 * Does the arithmetic for resizing a window by its edges and a circle by its ring, keeping no
 * state between calls. For a rectangle, EdgeModeAt turns a point into an edge mode, which
 * EdgeModeCursor turns into a cursor and EdgeDragRect into a new rectangle. For a circle, RingHit
 * gives a hit and a direction, and RingCursor picks the cursor from both.
 */
#include "media/show/frame_sizing.h"

#include <cmath>
#include <cstdlib>

namespace quarn {

int EdgeModeAt(const WinRect& w, int x, int y)
{
    // Outside the band around the rectangle nothing is an edge.
    if (x < w.left - kEdgeBand || x > w.right + kEdgeBand || y < w.top - kEdgeBand
        || y > w.bottom + kEdgeBand)
        return kEdgeNone;
    // Left wins over right and top over bottom, so a rectangle small enough for its bands to
    // overlap still gives a single mode.
    const bool left = std::abs(x - w.left) <= kEdgeBand;
    const bool right = !left && std::abs(x - w.right) <= kEdgeBand;
    const bool top = std::abs(y - w.top) <= kEdgeBand;
    const bool bottom = !top && std::abs(y - w.bottom) <= kEdgeBand;
    if (top)
        return left ? kEdgeTopLeft : right ? kEdgeTopRight : kEdgeTop;
    if (bottom)
        return left ? kEdgeBottomLeft : right ? kEdgeBottomRight : kEdgeBottom;
    if (left)
        return kEdgeLeft;
    if (right)
        return kEdgeRight;
    return kEdgeNone;
}

SizingCursor EdgeModeCursor(int mode)
{
    switch (mode) {
    case kEdgeTop:
    case kEdgeBottom:
        return SizingCursor::Vertical;
    case kEdgeLeft:
    case kEdgeRight:
        return SizingCursor::Horizontal;
    case kEdgeTopLeft:
    case kEdgeBottomRight:
        return SizingCursor::NwSe;
    case kEdgeTopRight:
    case kEdgeBottomLeft:
        return SizingCursor::NeSw;
    default:
        return SizingCursor::None;
    }
}

// True for exactly those modes in which EdgeDragRect changes left or top, so that the window's
// origin moves along with its size.
bool EdgeModeMoves(int mode)
{
    return mode == kEdgeTop || mode == kEdgeLeft || mode == kEdgeTopRight || mode == kEdgeBottomLeft
        || mode == kEdgeTopLeft;
}

bool EdgeDragRect(const WinRect& w, int mode, int x, int y, WinRect& out)
{
    // Each mode moves only the dragged edges and keeps the opposite ones. With left 100 and right
    // 300, dragging the left edge to 80 gives width 220, and left + width is 300 again.
    int left = w.left, top = w.top, width = w.width(), height = w.height();
    switch (mode) {
    case kEdgeTop:
        top = y;
        height = w.bottom - y;
        break;
    case kEdgeBottom:
        height = y - w.top;
        break;
    case kEdgeRight:
        width = x - w.left;
        break;
    case kEdgeLeft:
        left = x;
        width = w.right - x;
        break;
    case kEdgeTopRight:
        top = y;
        width = x - w.left;
        height = w.bottom - y;
        break;
    case kEdgeBottomRight:
        width = x - w.left;
        height = y - w.top;
        break;
    case kEdgeBottomLeft:
        left = x;
        width = w.right - x;
        height = y - w.top;
        break;
    case kEdgeTopLeft:
        left = x;
        top = y;
        width = w.right - x;
        height = w.bottom - y;
        break;
    default:
        return false;
    }
    // A drag that would make the window too small is refused, not clamped, and out keeps its old
    // contents.
    if (width < kMinEdgeSize || height < kMinEdgeSize)
        return false;
    out = WinRect { left, top, left + width, top + height };
    return true;
}

// With y growing downwards, (0,0) to (10,10) is NwSe and (0,0) to (10,-10) is NeSw. Two equal
// points count as NwSe.
SizingCursor DiagonalCursor(int x1, int y1, int x2, int y2)
{
    return (x2 >= x1 && y2 >= y1) || (x2 < x1 && y2 < y1) ? SizingCursor::NwSe : SizingCursor::NeSw;
}

bool RingHit(const WinRect& circle, int x, int y, int& direction)
{
    const int cx = (circle.left + circle.right) / 2;
    const int cy = (circle.top + circle.bottom) / 2;
    // The radius comes from the horizontal extent alone, so the rectangle is taken to be square.
    const int r = circle.right - cx;
    const double dx = x - cx, dy = y - cy;
    const int d = static_cast<int>(std::lround(std::sqrt(dx * dx + dy * dy)));
    // The direction is set even when the ring is missed. Near an axis it is straight: 0 below, 1
    // above, 2 right, 3 left. Otherwise it is diagonal: 4 lower right, 5 lower left, 6 upper
    // right, 7 upper left. The vertical axis is tested first, so the centre itself gives 0.
    if (std::abs(x - cx) <= 15)
        direction = y < cy ? 1 : 0;
    else if (std::abs(y - cy) <= 15)
        direction = x < cx ? 3 : 2;
    else if (y < cy)
        direction = x < cx ? 7 : 6;
    else
        direction = x < cx ? 5 : 4;
    // The band reaches further inwards than outwards: for radius 100, distances 87 to 108 count as
    // a hit.
    return d >= r - 13 && d <= r + 8;
}

SizingCursor RingCursor(bool onRing, int direction)
{
    if (!onRing)
        return SizingCursor::Move;
    switch (direction) {
    case 0:
    case 1:
        return SizingCursor::Vertical;
    case 2:
    case 3:
        return SizingCursor::Horizontal;
    case 4:
    case 7:
        return SizingCursor::NwSe;
    // Directions 5 and 6, lower left and upper right, end up here.
    default:
        return SizingCursor::NeSw;
    }
}

} // namespace quarn
