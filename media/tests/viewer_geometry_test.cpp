// The viewer's geometry: rectangles, the picture's place in its window, the zoom stack,
// sizing to the picture's proportions, keeping windows inside their owner, placing new
// viewers, panning, animation timing and the display-mode records.
#include "media/readers/dib_image.h"
#include "media/rect16.h"
#include "media/settings/display_mode.h"
#include "media/show/picture_frame_geometry.h"
#include "media/show/viewer_geometry.h"

#include <gtest/gtest.h>
#include <memory>

namespace quarn {
namespace {

TEST(Rect16, SettersNormaliseAndConvertToWindowRectangles)
{
    Rect16 r(10, 20, 5, 2);
    EXPECT_EQ(r, Rect16(5, 2, 10, 20));
    EXPECT_EQ(r.width(), 6);
    r.fromSize(640, 480);
    EXPECT_EQ(r, Rect16(0, 0, 639, 479));
    EXPECT_EQ(r.toWinRect(), (WinRect { 0, 0, 640, 480 }));
    r.fromWinRect(WinRect { 3, 4, 13, 24 });
    EXPECT_EQ(r, Rect16(3, 4, 12, 23));
    r.setWidth(4);
    r.setHeight(2);
    EXPECT_EQ(r, Rect16(3, 4, 6, 5));
    r.moveTo(100, 50);
    EXPECT_EQ(r, Rect16(100, 50, 103, 51));
    r.inflate(2);
    EXPECT_EQ(r, Rect16(98, 48, 105, 53));
    r.deflate(1);
    EXPECT_EQ(r, Rect16(99, 49, 104, 52));
    EXPECT_TRUE(r.intersects(Rect16(104, 52, 200, 200)));
    EXPECT_FALSE(r.intersects(Rect16(105, 52, 200, 200)));
}

TEST(Rect16, FitsARatioCentredAndScalesAboutTheCentre)
{
    Rect16 r(0, 0, 399, 99); // 400 x 100
    r.fitAspect(1.0);
    EXPECT_EQ(r, Rect16(150, 0, 249, 99));
    Rect16 tall(0, 0, 99, 399);
    tall.fitAspect(2.0); // 100 x 50, centred in 400 rows: top 175
    EXPECT_EQ(tall, Rect16(0, 175, 99, 224));
    Rect16 s(0, 0, 99, 49);
    s.scale(0.5); // 50 x 25 (24.5 -> 25 rounds away), offset 25 and 12.5 -> 13
    EXPECT_EQ(s, Rect16(25, 13, 74, 37));
    int x = 50, y = 25;
    Rect16::mapPoint(Rect16(0, 0, 99, 49), Rect16(0, 0, 199, 99), x, y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);
}

TEST(PictureFrameGeometry, EdgeAspectFillAndFixedSize)
{
    PictureFrameGeometry g;
    g.client.fromSize(400, 300);
    g.edgeWidth = 8;
    // Less the edge: 384 x 284 at (8, 8); ratio 2 gives 384 x 192 from top 8 + 46.
    EXPECT_EQ(g.ComputeDestRect(2.0), Rect16(8, 54, 391, 245));
    // Fill 0.96: 369 x 184 (368.64 and 184.32 rounded), offsets 7.5 -> 8 and 4.
    g.fill = 0.96;
    EXPECT_EQ(g.ComputeDestRect(2.0), Rect16(16, 58, 384, 241));
    // Fixed 100 x 80, wider than high: width 100, height 50, centred on (200, 150).
    g.fixedWidth = 100;
    g.fixedHeight = 80;
    EXPECT_EQ(g.ComputeDestRect(2.0), Rect16(150, 125, 249, 174));
    // Without clamping the fixed size is not applied.
    g.clamp = false;
    EXPECT_EQ(g.ComputeDestRect(2.0), Rect16(16, 58, 384, 241));
    // Without keep-aspect the picture fills the client less the edge.
    PictureFrameGeometry plain;
    plain.client.fromSize(100, 50);
    plain.keepAspect = false;
    EXPECT_EQ(plain.ComputeDestRect(4.0), Rect16(0, 0, 99, 49));
    // A rectangle smaller than the fixed size, higher than wide: kept.
    PictureFrameGeometry small;
    small.client.fromSize(60, 40);
    small.keepAspect = false;
    small.fixedWidth = 100;
    small.fixedHeight = 100;
    EXPECT_EQ(small.ComputeDestRect(1.5), Rect16(0, 0, 59, 39));
    // The picture's room: the client less the edge, scaled by the fill; the stored
    // destination when it is fixed.
    EXPECT_EQ(g.PictureArea(), Rect16(16, 14, 384, 286));
    EXPECT_EQ(plain.PictureArea(), Rect16(0, 0, 99, 49));
    PictureFrameGeometry fixed;
    fixed.client.fromSize(100, 50);
    fixed.dest = Rect16(10, 10, 29, 19);
    fixed.fixedRect = true;
    EXPECT_EQ(fixed.PictureArea(), Rect16(10, 10, 29, 19));
}

TEST(ZoomStack, TheTwentyFirstPushIsIgnoredAndPopStopsAtEmpty)
{
    ZoomStack z;
    EXPECT_FALSE(z.pop());
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(z.push(Rect16(i, i, 100, 100)));
    EXPECT_FALSE(z.push(Rect16(50, 50, 60, 60)));
    EXPECT_EQ(z.count(), 20);
    EXPECT_EQ(z.top(), Rect16(19, 19, 100, 100));
    EXPECT_TRUE(z.pop());
    EXPECT_EQ(z.top(), Rect16(18, 18, 100, 100));
}

TEST(ViewerSizing, FitKeepsTheDiagonalAndThePictureRatio)
{
    struct Case {
        double ratio;
        int w, h;
        SizeLimits limits;
        int expectW, expectH;
    };
    const Case cases[] = {
        // sqrt(180000 / 5) = 189.74: 190 high, 379.47 -> 379 wide.
        { 2.0, 300, 300, {}, 379, 190 },
        // The same limited to 200 x 200: width 200, height 200 / (379 / 190) = 100.26 -> 100.
        { 2.0, 300, 300, { .areaWidth = 200, .areaHeight = 200 }, 200, 100 },
        // Ratio 1: sqrt((400^2 + 300^2) / 2) = 353.55 -> 354 x 354.
        { 1.0, 400, 300, {}, 354, 354 },
        // With a frame of 10 x 20 taken off and put back: 390 x 280 -> sqrt(230500 / 2) =
        // 339.49 -> 339, plus the frame.
        { 1.0, 400, 300, { .frameWidth = 10, .frameHeight = 20, .withFrame = true }, 349, 359 },
    };
    for (const Case& c : cases) {
        int w = c.w, h = c.h;
        FitPictureSize(c.ratio, w, h, c.limits);
        EXPECT_EQ(w, c.expectW);
        EXPECT_EQ(h, c.expectH);
    }
}

TEST(ViewerSizing, ClampToAreaMovesInsideOrShrinksByTheTighterDimension)
{
    const WinRect area { 0, 0, 800, 600 };
    EXPECT_EQ(ClampToArea(area, WinRect { 700, 550, 900, 650 }), (WinRect { 600, 500, 800, 600 }));
    EXPECT_EQ(ClampToArea(area, WinRect { -20, 10, 80, 110 }), (WinRect { 0, 10, 100, 110 }));
    // 1600 x 400 is wider: 800 x 200 at the origin.
    EXPECT_EQ(ClampToArea(area, WinRect { 50, 50, 1650, 450 }), (WinRect { 0, 0, 800, 200 }));
    // 1000 x 1500 is wider than the area but the height limits: 400 x 600.
    EXPECT_EQ(ClampToArea(area, WinRect { 0, 0, 1000, 1500 }), (WinRect { 0, 0, 400, 600 }));
}

TEST(ViewerSizing, CascadeStepsDependOnTheAreaWidth)
{
    int x = 0, y = 0;
    NextCascadePosition(WinRect { 0, 0, 900, 600 }, 3, 0, x, y);
    EXPECT_EQ(x, 135);
    EXPECT_EQ(y, 90);
    NextCascadePosition(WinRect { 0, 0, 900, 600 }, 23, 0, x, y); // wraps after 20
    EXPECT_EQ(x, 135);
    NextCascadePosition(WinRect { 10, 20, 210, 140 }, 5, 0, x, y); // 12 steps
    EXPECT_EQ(x, 10 + 5 * 200 / 12);
    EXPECT_EQ(y, 20 + 5 * 120 / 12);
    NextCascadePosition(WinRect { 0, 0, 150, 150 }, 9, 0, x, y); // 8 steps
    EXPECT_EQ(x, 150 / 8);
    NextCascadePosition(WinRect { 0, 0, 900, 600 }, 7, 7, x, y); // a restarted sequence
    EXPECT_EQ(x, 0);
}

TEST(ViewerSizing, PlacingANewWindowKeepsItInsideItsOwner)
{
    const WinRect area { 0, 0, 800, 600 };
    auto place = [&](int x, int y, int w, int h) {
        ViewerPlacementRequest q;
        q.area = area;
        q.x = x;
        q.y = y;
        q.width = w;
        q.height = h;
        return PlaceViewerWindow(q);
    };
    EXPECT_EQ(place(10, 20, 300, 200), (WinRect { 10, 20, 310, 220 }));
    EXPECT_EQ(place(700, 500, 300, 200), (WinRect { 500, 400, 800, 600 }));
    EXPECT_EQ(place(10, 10, 1600, 600), (WinRect { 0, 10, 800, 310 }));
    EXPECT_EQ(place(10, 10, 0, 0), (WinRect { 10, 10, 276, 210 })); // a third of the area
    EXPECT_EQ(place(900, -5, 100, 100), (WinRect { 700, 0, 800, 100 }));

    ViewerPlacementRequest next;
    next.area = area;
    next.width = 100;
    next.height = 100;
    next.hasLastWindow = true;
    next.lastX = 100;
    next.lastY = 40;
    EXPECT_EQ(PlaceViewerWindow(next), (WinRect { 126, 60, 226, 160 }));

    // A free-standing window is fitted to the picture (ratio 2) and kept inside.
    ViewerPlacementRequest fit;
    fit.area = area;
    fit.x = 600;
    fit.y = 0;
    fit.width = 300;
    fit.height = 300;
    fit.fitToPicture = true;
    SizeLimits limits { .areaWidth = 800, .areaHeight = 600 };
    fit.fit = [&](int& w, int& h) { FitPictureSize(2.0, w, h, limits); };
    EXPECT_EQ(PlaceViewerWindow(fit), (WinRect { 421, 0, 800, 190 }));
}

TEST(ViewerPanning, SourceStaysInsideThePicture)
{
    Rect16 src(0, 0, 99, 49); // 100 x 50 of a 400 x 300 picture
    EXPECT_EQ(CentreSource(src, 400, 300, 200, 150), Rect16(150, 125, 249, 174));
    EXPECT_EQ(CentreSource(src, 400, 300, 5, 5), Rect16(0, 0, 99, 49));
    EXPECT_EQ(CentreSource(src, 400, 300, 399, 299), Rect16(300, 250, 399, 299));
    EXPECT_EQ(MoveSource(src, 400, 300, 30, -10), Rect16(30, 0, 129, 49));
    int px = 0, py = 0;
    // Window 200 x 100 shows the part (100, 50) .. (199, 99): the window point (50, 50)
    // is the picture point (125, 75).
    ASSERT_TRUE(WindowToPicture(Rect16(0, 0, 199, 99), Rect16(100, 50, 199, 99), 50, 50, px, py));
    EXPECT_EQ(px, 125);
    EXPECT_EQ(py, 75);
    EXPECT_FALSE(WindowToPicture(Rect16(0, 0, 199, 99), Rect16(100, 50, 199, 99), 250, 50, px, py));
    Rect16 out;
    ASSERT_TRUE(
        WindowRectToPicture(Rect16(0, 0, 199, 99), Rect16(0, 0, 399, 199), Rect16(50, 25, 149, 74), out));
    EXPECT_EQ(out, Rect16(100, 50, 299, 149));
    EXPECT_FALSE(
        WindowRectToPicture(Rect16(0, 0, 199, 99), Rect16(0, 0, 399, 199), Rect16(300, 25, 349, 74), out));
}

TEST(ViewerPanning, APictureAtAScaleShowsWholeOrThePartItsRoomHolds)
{
    struct Case {
        const char* name;
        int pictureWidth, pictureHeight;
        double scale;
        int roomWidth, roomHeight, x, y;
        Rect16 source;
        int width, height;
        bool whole;
    };
    const Case cases[] = {
        // Fits at the scale: the whole picture at its size there.
        { "a tenth", 6000, 4000, 0.1, 1280, 1024, 3000, 2000, Rect16(0, 0, 5999, 3999), 600, 400, true },
        { "own size, small", 300, 200, 1.0, 1280, 1024, 0, 0, Rect16(0, 0, 299, 199), 300, 200, true },
        // Its own pixels, larger than the room every way: the room's size, about the point.
        { "own size, large", 6000, 4000, 1.0, 1280, 1024, 3000, 2000, Rect16(2360, 1488, 3639, 2511), 1280,
            1024, false },
        // Held inside the picture near its edges.
        { "own size, corner", 6000, 4000, 1.0, 1280, 1024, 10, 3990, Rect16(0, 2976, 1279, 3999), 1280, 1024,
            false },
        // Three quarters: 1280 / 0.75 = 1707 picture pixels across, 1365 down.
        { "three quarters", 6000, 4000, 0.75, 1280, 1024, 3000, 2000, Rect16(2147, 1318, 3853, 2682), 1280,
            1024, false },
        // Larger one way only: whole across, the part the room holds down.
        { "twice, tall", 600, 800, 2.0, 1280, 1024, 300, 400, Rect16(0, 144, 599, 655), 1200, 1024, false },
        // No scale: the whole picture.
        { "none", 640, 480, 0.0, 100, 100, 0, 0, Rect16(0, 0, 639, 479), 640, 480, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScaledPart part
            = PartAtScale(c.pictureWidth, c.pictureHeight, c.scale, c.roomWidth, c.roomHeight, c.x, c.y);
        EXPECT_EQ(part.source, c.source);
        EXPECT_EQ(part.width, c.width);
        EXPECT_EQ(part.height, c.height);
        EXPECT_EQ(part.whole, c.whole);
    }
}

std::unique_ptr<DibImage> animation(std::initializer_list<int> delays)
{
    auto first = std::make_unique<DibImage>(nullptr, 4, 4, 8, nullptr);
    bool firstFrame = true;
    for (int d : delays) {
        if (firstFrame) {
            first->setFrameDelay(d);
            firstFrame = false;
            continue;
        }
        auto f = new DibImage(nullptr, 4, 4, 8, nullptr);
        f->setFrameDelay(d);
        first->addFrame(f);
    }
    return first;
}

TEST(ViewerAnimation, DelaysAreAtLeastTwentyMillisecondsAndTheFirstUsesTheNextFrame)
{
    auto fast = animation({ 5, 5 });
    EXPECT_EQ(AnimationDelay(*fast, 0, true), 20);
    EXPECT_EQ(AnimationDelay(*fast, 1, false), 20);
    auto slow = animation({ 200, 350, 500 });
    EXPECT_EQ(AnimationDelay(*slow, 0, true), 350);
    EXPECT_EQ(AnimationDelay(*slow, 1, false), 350);
    EXPECT_EQ(AnimationDelay(*slow, 2, false), 500);
    EXPECT_EQ(AnimationDelay(*slow, 0, false), 200);
    auto still = animation({ -1 });
    EXPECT_EQ(AnimationDelay(*still, 0, true), -1);
}

TEST(ViewerAnimation, TheLoopRuleDecidesAtTheLastFrame)
{
    struct Case {
        int current, count, rule;
        int frame;
        bool draw, stop, close;
    };
    const Case cases[] = {
        { 0, 3, 0, 1, true, false, false },
        { 2, 3, 0, 0, true, false, false },
        { 2, 3, 1, 2, false, true, false },
        { 2, 3, 2, 2, false, false, true },
        { 1, 3, 2, 2, true, false, false },
        { 0, 1, 0, 0, false, false, false },
    };
    for (const Case& c : cases) {
        AnimationStep s = NextAnimationStep(c.current, c.count, c.rule);
        EXPECT_EQ(s.frame, c.frame);
        EXPECT_EQ(s.draw, c.draw);
        EXPECT_EQ(s.stop, c.stop);
        EXPECT_EQ(s.close, c.close);
    }
}

class DisplayModeRecords : public ::testing::Test {
protected:
    void TearDown() override { DisplayMode::RestoreDefaults(); }
};

TEST_F(DisplayModeRecords, StartAsAnEmptyProfileGivesThem)
{
    EXPECT_EQ(DisplayMode::GetWhere(0), 0);
    EXPECT_EQ(DisplayMode::GetWhere(1), 2);
    EXPECT_EQ(DisplayMode::Get(1)->size, 2);
    EXPECT_EQ(DisplayMode::GetWhere(2), 1);
    EXPECT_EQ(DisplayMode::GetMode(2), 3);
    EXPECT_EQ(DisplayMode::Get(2)->maxWindows, 3);
    EXPECT_EQ(DisplayMode::Get(7), DisplayMode::Get(0));
}

TEST_F(DisplayModeRecords, SetResetAndLookups)
{
    DisplayMode before = *DisplayMode::Get(0);
    DisplayMode::Set(3, DisplayMode { .where = 3 });
    EXPECT_EQ(*DisplayMode::Get(0), before);
    DisplayMode::Reset(DisplayMode::Get(2));
    EXPECT_EQ(*DisplayMode::Get(2),
        (DisplayMode { .where = 2, .mode = 3, .size = 0, .frame = 0, .nativeAnimSize = 1, .maxWindows = 4 }));
    DisplayMode::Reset(DisplayMode::Get(0));
    EXPECT_EQ(DisplayMode::Get(0)->where, 1);
    EXPECT_EQ(DisplayMode::Get(0)->maxWindows, 2147483647);
    EXPECT_EQ(DisplayMode::FindByWhere(2), DisplayMode::Get(1));
    EXPECT_EQ(DisplayMode::FindByWhere(9), nullptr);
    EXPECT_EQ(DisplayMode::GetModeByWhere(2), 1);
    EXPECT_EQ(DisplayMode::GetModeByWhere(9), 0);
    EXPECT_EQ(DisplayMode::IndexOf(DisplayMode::Get(1)), 1);
    EXPECT_EQ(DisplayMode::IndexOf(&before), 3);
    EXPECT_TRUE(DisplayMode::IsWhereSize(2, 2));
    EXPECT_FALSE(DisplayMode::IsWhereSize(2, 0));
    DisplayMode::SetMode(1, 4);
    EXPECT_EQ(DisplayMode::GetModeByWhere(2), 4);
    EXPECT_EQ(ViewerLayout::SetValue(2, 3), 3);
    EXPECT_EQ(ViewerLayout::GetValue(2), 3);
    EXPECT_EQ(ViewerLayout::GetValue(9), 0);
}

} // namespace
} // namespace quarn
