// Frameless window sizing: picture and video windows have no sizing frame, so a band of
// kEdgeBand pixels on each side of the window rectangle acts as one. These functions say which
// edge a point is on, which sizing cursor goes with it and where a dragged edge puts the window;
// the windows (media/ui/frame_sizing_filter.h) apply them. Also the ring of a round window,
// whose edge the user drags to resize it.
//
// Pure functions over plain values; any thread.
#pragma once

#include "media/rect16.h"

namespace quarn {

// The sizing cursors, and the four-way move cursor.
enum class SizingCursor { None, Vertical, NeSw, Horizontal, NwSe, Move };

// The edge modes of a drag.
enum EdgeMode : int {
    kEdgeNone = -1,
    kEdgeTop = 0,
    kEdgeBottom = 1,
    kEdgeRight = 2,
    kEdgeLeft = 3,
    kEdgeTopRight = 4,
    kEdgeBottomRight = 5,
    kEdgeBottomLeft = 6,
    kEdgeTopLeft = 7,
};

constexpr int kEdgeBand = 10;
// A dragged window narrower or lower than this is refused.
constexpr int kMinEdgeSize = 11;

// The edge of the window rectangle (screen coordinates, right and bottom exclusive) that the
// point is within kEdgeBand pixels of, corners first; kEdgeNone off every edge.
int EdgeModeAt(const WinRect& window, int x, int y);
// The cursor shown over an edge (None for kEdgeNone).
SizingCursor EdgeModeCursor(int mode);
// Whether dragging the edge moves the window's left or top.
bool EdgeModeMoves(int mode);
// The window rectangle after the edge of `mode` is dragged to the screen point (x, y). False,
// and `out` untouched, when the new width or height would be below kMinEdgeSize (the drag is
// refused) or the mode is none.
[[nodiscard]] bool EdgeDragRect(const WinRect& window, int mode, int x, int y, WinRect& out);
// NwSe when the second point lies right-and-below or left-and-above the first, else NeSw.
SizingCursor DiagonalCursor(int x1, int y1, int x2, int y2);

// The ring of a round window with the circle rectangle `circle`: on the ring when the
// point's distance from the centre (rounded) lies between r - 13 and r + 8, r being the
// distance from the centre to the right edge. direction: 1 above, 0 below (within 15 pixels
// of the vertical through the centre), 3 left, 2 right (within 15 pixels of the horizontal),
// else 7 upper-left, 6 upper-right, 5 lower-left, 4 lower-right.
bool RingHit(const WinRect& circle, int x, int y, int& direction);
// The cursor over a round window: the sizing cursor of the ring's direction, Move off it.
SizingCursor RingCursor(bool onRing, int direction);

} // namespace quarn
