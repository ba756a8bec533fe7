// Sizing frameless windows by their edges: which edge a point is on, the cursor that goes with
// it, where a dragged edge puts the window (a too small size refused), and the ring of a round
// window.
#include "media/show/frame_sizing.h"

#include <gtest/gtest.h>

namespace quarn {
namespace {

// Left, top, right and bottom: 200 pixels wide and 150 high, so the bands along opposite edges
// stay well apart.
const WinRect kWindow { 100, 100, 300, 250 };

TEST(FrameSizing, TheBandReachesTenPixelsEitherSideOfEachEdge)
{
    struct Case {
        int x, y, mode;
    };
    // The side cases use y = 170, which is 70 below the top and 80 above the bottom, so only x
    // decides. The band includes both its ends: 90 and 110 hit the left edge at 100, while 89 and
    // 111 miss.
    for (const Case& c : {
             Case { 90, 170, kEdgeLeft }, // 10 pixels left of the left edge
             Case { 89, 170, kEdgeNone }, // 11 pixels
             Case { 110, 170, kEdgeLeft }, // 10 pixels inside
             Case { 111, 170, kEdgeNone }, Case { 305, 170, kEdgeRight }, Case { 200, 95, kEdgeTop },
             Case { 200, 255, kEdgeBottom }, Case { 200, 170, kEdgeNone }, // the middle
             Case { 105, 105, kEdgeTopLeft }, // near the top and the left edge
             Case { 295, 105, kEdgeTopRight }, Case { 105, 245, kEdgeBottomLeft },
             Case { 295, 245, kEdgeBottomRight }, Case { 500, 170, kEdgeNone }, // far off
         }) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(EdgeModeAt(kWindow, c.x, c.y), c.mode);
    }
    EXPECT_EQ(EdgeModeCursor(kEdgeTopLeft), SizingCursor::NwSe);
    EXPECT_EQ(EdgeModeCursor(kEdgeBottomLeft), SizingCursor::NeSw);
    EXPECT_EQ(EdgeModeCursor(kEdgeLeft), SizingCursor::Horizontal);
    EXPECT_EQ(EdgeModeCursor(kEdgeBottom), SizingCursor::Vertical);
    EXPECT_EQ(EdgeModeCursor(kEdgeNone), SizingCursor::None);
}

TEST(FrameSizing, EachEdgeDragsItsSidesAndOnlyTheTopAndLeftMoveTheWindow)
{
    struct Case {
        int mode, x, y;
        WinRect expected;
        bool moves;
    };
    // A single edge uses one coordinate and ignores the other, passed as 0 here. Dragging the top
    // to y = 80 changes only the top side, from 100 to 80. The window moves whenever its left or
    // top side does, so the bottom-left corner counts as moving and the bottom-right does not.
    for (const Case& c : {
             Case { kEdgeTop, 0, 80, { 100, 80, 300, 250 }, true },
             Case { kEdgeBottom, 0, 300, { 100, 100, 300, 300 }, false },
             Case { kEdgeRight, 350, 0, { 100, 100, 350, 250 }, false },
             Case { kEdgeLeft, 50, 0, { 50, 100, 300, 250 }, true },
             Case { kEdgeTopRight, 320, 90, { 100, 90, 320, 250 }, true },
             Case { kEdgeBottomRight, 200, 200, { 100, 100, 200, 200 }, false },
             Case { kEdgeBottomLeft, 150, 200, { 150, 100, 300, 200 }, true },
             Case { kEdgeTopLeft, 120, 130, { 120, 130, 300, 250 }, true },
         }) {
        SCOPED_TRACE(c.mode);
        WinRect out;
        ASSERT_TRUE(EdgeDragRect(kWindow, c.mode, c.x, c.y, out));
        EXPECT_EQ(out, c.expected);
        EXPECT_EQ(EdgeModeMoves(c.mode), c.moves);
    }
}

TEST(FrameSizing, ADragBelowElevenPixelsIsRefusedAndSaysSo)
{
    // The bottom-right corner dragged to 5 pixels from the top-left corner.
    WinRect out { 1, 2, 3, 4 };
    EXPECT_FALSE(EdgeDragRect(kWindow, kEdgeBottomRight, 105, 105, out));
    EXPECT_EQ(out, (WinRect { 1, 2, 3, 4 })) << "a refused drag leaves the rectangle alone";
    // The limit holds for each direction alone: this leaves a width of 300 - 290 = 10, and the
    // next a height of 250 - 241 = 9.
    EXPECT_FALSE(EdgeDragRect(kWindow, kEdgeLeft, 290, 0, out));
    EXPECT_FALSE(EdgeDragRect(kWindow, kEdgeTop, 0, 241, out));
    // False also means that no edge is being dragged, so it does not by itself prove that the size
    // was too small.
    EXPECT_FALSE(EdgeDragRect(kWindow, kEdgeNone, 200, 200, out));
    // Eleven pixels is the smallest size taken.
    ASSERT_TRUE(EdgeDragRect(kWindow, kEdgeBottomRight, 111, 111, out));
    EXPECT_EQ(out, (WinRect { 100, 100, 111, 111 }));
}

TEST(FrameSizing, DiagonalCursorFollowsTheDirectionOfTheSecondPoint)
{
    EXPECT_EQ(DiagonalCursor(10, 10, 20, 20), SizingCursor::NwSe);
    EXPECT_EQ(DiagonalCursor(10, 10, 5, 5), SizingCursor::NwSe);
    // Two equal points have no direction and fall to NwSe. Otherwise steps of the same sign in x
    // and y give NwSe, and opposite signs, such as +10 and -5, give NeSw.
    EXPECT_EQ(DiagonalCursor(10, 10, 10, 10), SizingCursor::NwSe);
    EXPECT_EQ(DiagonalCursor(10, 10, 20, 5), SizingCursor::NeSw);
    EXPECT_EQ(DiagonalCursor(10, 10, 5, 20), SizingCursor::NeSw);
}

TEST(FrameSizing, TheRingOfARoundWindowAndItsCursors)
{
    // A circle of radius 100 about (100, 100).
    const WinRect circle { 0, 0, 200, 200 };
    int direction = -1;
    // The points lie straight to the right of the centre, so the distance is simply the x offset.
    // The ring is uneven about the radius of 100: it still hits 12 pixels inside, but only 8
    // outside.
    for (const auto& [distance, on] :
        { std::pair { 88, true }, { 108, true }, { 86, false }, { 109, false }, { 50, false } }) {
        SCOPED_TRACE(distance);
        EXPECT_EQ(RingHit(circle, 100 + distance, 100, direction), on);
        // The direction is written on a miss as well, so only the return value tells whether the
        // point is on the ring.
        EXPECT_EQ(direction, 2);
    }
    struct Case {
        int x, y, direction;
        SizingCursor cursor;
    };
    // Points slightly off an axis still count as straight: (110, 195) is 10 right and 95 below the
    // centre and gives the downward direction, 0. The diagonal points are 67 off in both x and y,
    // about 95 from the centre, and so lie on the ring.
    for (const Case& c : {
             Case { 100, 5, 1, SizingCursor::Vertical },
             Case { 110, 195, 0, SizingCursor::Vertical },
             Case { 5, 100, 3, SizingCursor::Horizontal },
             Case { 195, 110, 2, SizingCursor::Horizontal },
             Case { 33, 33, 7, SizingCursor::NwSe },
             Case { 167, 33, 6, SizingCursor::NeSw },
             Case { 33, 167, 5, SizingCursor::NeSw },
             Case { 167, 167, 4, SizingCursor::NwSe },
         }) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_TRUE(RingHit(circle, c.x, c.y, direction));
        EXPECT_EQ(direction, c.direction);
        EXPECT_EQ(RingCursor(true, direction), c.cursor);
    }
    EXPECT_FALSE(RingHit(circle, 100, 100, direction));
    // Off the ring the cursor is Move, unlike EdgeModeCursor(), which answers None when no edge is
    // hit.
    EXPECT_EQ(RingCursor(false, direction), SizingCursor::Move);
}

} // namespace
} // namespace quarn
