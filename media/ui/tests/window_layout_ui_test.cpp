// Arranging real viewer windows: cascade on the desktop, pack in the preview pane, slot tiling
// that keeps slots across a close, grid tiling in the full-screen window, the menu's tile and
// close commands, and the active picture window. The expected cells were worked out from the
// grid rules by hand.
#include "media/show/window_arrangement.h"
#include "media/ui/bitmap_class_win.h"
#include "media/ui/viewer_list.h"
#include "media/ui/window_layout.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

namespace quarn {
namespace {

using namespace ui_testing;

// The arrangement last used for each kind of place and the display modes are static state that
// outlives a test, so the fixture puts both back. Without that, a tiling left by one test could
// decide how the next one's windows are placed.
class WindowLayoutOnScreen : public PictureWindowTest {
protected:
    void TearDown() override
    {
        DisplayMode::RestoreDefaults();
        // The tests read kind 1 after arranging the preview pane, 2 after the full-screen window
        // and 3 after the desktop.
        for (int kind = 0; kind <= 3; ++kind)
            ViewerLayout::SetValue(kind, 0);
        PictureWindowTest::TearDown();
    }

    // Qt gives a child's geometry in its parent's coordinates and a top-level window's in the
    // screen's. Pane results therefore compare with cells counted from 0, 0, and desktop results
    // with positions that start at area.left and area.top.
    QRect geometryOf(ShowPicObject* v) { return v->window()->geometry(); }
};

// Takes right and bottom as the first column and row outside the cell, while QRect's corners are
// inclusive. cell(250, 0, 500, 200) ends at 499, 199 and so is 250 x 200, and neighbouring cells
// can share a number without overlapping.
QRect cell(int l, int t, int r, int b)
{
    return QRect(QPoint(l, t), QPoint(r - 1, b - 1));
}

// The viewers are opened small, large, middle, so the expected order of large, middle, small can
// come only from their sizes and not from the order of opening.
TEST_F(WindowLayoutOnScreen, CascadeTakesTheDesktopViewersDownTheDiagonalLargestFirst)
{
    DisplayMode native { .where = 3, .size = 2 };
    ShowPicObject* small = open(ShowPicObject::Owner::Desktop(), drawnPicture(120, 90), &native);
    ShowPicObject* large = open(ShowPicObject::Owner::Desktop(), drawnPicture(400, 300), &native);
    ShowPicObject* middle = open(ShowPicObject::Owner::Desktop(), drawnPicture(200, 150), &native);
    const WinRect area = WindowLayout::OwnerArea(ViewerList::DesktopOwner());
    WindowLayout::ArrangeAll(ViewerList::DesktopOwner(), 0, true);
    // Three windows: half the area each, steps of a third of the rest; a 4:3 picture turns
    // W/2 x H/2 into the size of the same diagonal with its own ratio.
    const int w = area.width() / 2, h = area.height() / 2;
    // In an area of 1200 x 900 the windows start from 600 x 450 and the steps are 200 and 150. The
    // corners then lie at 0, 0, at 200, 150 and at 400, 300 from the area's own corner.
    const int stepX = (area.width() - w) / 3, stepY = (area.height() - h) / 3;
    int fw = w, fh = h;
    // Changes fw and fh in place. An area of 1600 x 900 gives 800 x 450 going in and about 734 x
    // 551 coming out, with the same diagonal of about 918. The pictures are all 4:3, so one fitted
    // size serves for both comparisons below.
    FitPictureSize(4.0 / 3.0, fw, fh, SizeLimits { .areaWidth = area.width(), .areaHeight = area.height() });
    EXPECT_EQ(geometryOf(large), QRect(area.left, area.top, fw, fh));
    EXPECT_EQ(geometryOf(middle), QRect(area.left + stepX, area.top + stepY, fw, fh));
    EXPECT_EQ(geometryOf(small).topLeft(), QPoint(area.left + 2 * stepX, area.top + 2 * stepY));
    EXPECT_EQ(ViewerLayout::GetValue(3), kArrangeCascade);
    // Cascading leaves kind 0, where the tiling tests below expect 2.
    EXPECT_EQ(large->layoutKind(), 0);
}

TEST_F(WindowLayoutOnScreen, PackKeepsPreviewViewersInsideWithTheirProportions)
{
    DisplayMode fit { .where = 1, .size = 0 };
    const QSize sizes[] = { { 640, 480 }, { 300, 400 }, { 800, 200 }, { 256, 256 }, { 120, 90 } };
    std::vector<ShowPicObject*> viewers;
    for (QSize s : sizes)
        viewers.push_back(open(ShowPicObject::Owner::Preview(), drawnPicture(s.width(), s.height()), &fit));
    WindowLayout::PlaceWindows(host->preview, true, true);
    EXPECT_EQ(ViewerLayout::GetValue(1), kArrangePack);
    const QRect pane = host->preview->rect();
    for (size_t i = 0; i < viewers.size(); ++i) {
        const QRect g = geometryOf(viewers[i]);
        EXPECT_TRUE(pane.contains(g)) << i;
        const double ratio = static_cast<double>(sizes[i].width()) / sizes[i].height();
        // The tolerance grows with the ratio, as whole pixels cannot hold it exactly: 800 x 200
        // may be off by 0.12 around 4, and 300 x 400 by 0.0225 around 0.75.
        EXPECT_NEAR(static_cast<double>(g.width()) / g.height(), ratio, ratio * 0.03) << i;
        for (size_t j = i + 1; j < viewers.size(); ++j) {
            const QRect both = g.intersected(geometryOf(viewers[j]));
            // Neighbours may share a strip one pixel wide or high, which rounding their edges can
            // cause; a larger overlap fails.
            EXPECT_TRUE(both.isEmpty() || both.width() <= 1 || both.height() <= 1) << i << " and " << j;
        }
    }
    saveGrab(host->main.get(), QStringLiteral("layout_pack_preview"));
}

TEST_F(WindowLayoutOnScreen, SlotTilingKeepsTheSlotsAcrossACloseAndANewcomer)
{
    DisplayMode fit { .where = 1, .size = 0 };
    std::vector<ShowPicObject*> v;
    for (int i = 0; i < 4; ++i)
        v.push_back(open(ShowPicObject::Owner::Preview(), drawnPicture(160 + 20 * i, 120), &fit));
    WindowLayout::TileWindows(host->preview, false, true);
    // 500 x 400 at aspect 1.3 makes 2 x 2 cells of 250 x 200.
    EXPECT_EQ(geometryOf(v[0]), cell(0, 0, 250, 200));
    EXPECT_EQ(geometryOf(v[1]), cell(250, 0, 500, 200));
    EXPECT_EQ(geometryOf(v[2]), cell(0, 200, 250, 400));
    EXPECT_EQ(geometryOf(v[3]), cell(250, 200, 500, 400));
    for (ShowPicObject* s : v) {
        EXPECT_EQ(s->layoutKind(), 2);
        EXPECT_TRUE(s->bitmapWindow()->frameFlags() & BitmapClassWin::kFrameEdge);
        EXPECT_EQ(s->bitmapWindow()->edgeWidth(), 8);
        EXPECT_EQ(s->bitmapWindow()->GetMode(), kArrangeSlots);
    }
    EXPECT_EQ(ViewerLayout::GetValue(1), kArrangeSlots);
    saveGrab(host->main.get(), QStringLiteral("layout_slots_four"));

    // Closing the second: the others keep their order; three cells, the second one tall.
    v[1]->Close();
    // Three windows in a grid of 2 x 2 leave one cell over, and the second slot grows down into
    // it. The pane stays covered: twice 250 x 200 and once 250 x 400 make 500 x 400.
    WindowLayout::TileWindows(host->preview, false, true);
    EXPECT_EQ(geometryOf(v[0]), cell(0, 0, 250, 200));
    EXPECT_EQ(geometryOf(v[2]), cell(250, 0, 500, 400));
    EXPECT_EQ(geometryOf(v[3]), cell(0, 200, 250, 400));
    saveGrab(host->main.get(), QStringLiteral("layout_slots_three"));

    // A newcomer takes the first free slot: the fourth.
    ShowPicObject* late = open(ShowPicObject::Owner::Preview(), drawnPicture(100, 100), &fit);
    // The tall second cell goes back to 200 high, which frees the place at 250, 200 for the
    // newcomer. The older three keep their corners.
    WindowLayout::TileWindows(host->preview, false, true);
    EXPECT_EQ(geometryOf(v[0]), cell(0, 0, 250, 200));
    EXPECT_EQ(geometryOf(v[2]), cell(250, 0, 500, 200));
    EXPECT_EQ(geometryOf(v[3]), cell(0, 200, 250, 400));
    EXPECT_EQ(geometryOf(late), cell(250, 200, 500, 400));
}

TEST_F(WindowLayoutOnScreen, TheRoomOfATileIsTheLargestCellTheTilingGives)
{
    // Without tiling, or for a window alone, a window has the whole pane.
    EXPECT_TRUE((WindowLayout::TileRoom(host->preview, kArrangeCascade, 3) == WinRect { 0, 0, 500, 400 }));
    EXPECT_TRUE((WindowLayout::TileRoom(host->preview, kArrangeSlots, 1) == WinRect { 0, 0, 500, 400 }));
    DisplayMode fit { .where = 1, .size = 0 };
    std::vector<ShowPicObject*> v { open(ShowPicObject::Owner::Preview(), drawnPicture(160, 120), &fit) };
    // Each pass adds one viewer, so n is also the number of windows tiled.
    for (int n = 2; n <= 4; ++n) {
        v.push_back(open(ShowPicObject::Owner::Preview(), drawnPicture(160, 120), &fit));
        WindowLayout::TileWindows(host->preview, false, true);
        // Width and height are measured apart and may come from different windows. Cells like the
        // three in the slot test above would give 250 x 400.
        int widest = 0, highest = 0;
        for (ShowPicObject* s : v) {
            widest = std::max(widest, geometryOf(s).width());
            highest = std::max(highest, geometryOf(s).height());
        }
        for (int mode : { kArrangeSlots, kArrangeGrid }) {
            // Both modes are compared with what the slot tiling really produced, so for these
            // equal pictures the room must not depend on which tiling is asked about.
            const WinRect room = WindowLayout::TileRoom(host->preview, mode, n);
            EXPECT_EQ(room.width(), widest) << n << " windows, mode " << mode;
            EXPECT_EQ(room.height(), highest) << n << " windows, mode " << mode;
        }
    }
}

TEST_F(WindowLayoutOnScreen, GridTilingInTheFullScreenWindowHasNoEdgeBand)
{
    DisplayMode full { .where = 2, .size = 0 };
    std::vector<ShowPicObject*> v;
    for (int i = 0; i < 3; ++i)
        v.push_back(open(ShowPicObject::Owner::FullScreen(), drawnPicture(400, 300), &full));
    QWidget* fs = FullScreen::Window();
    // The cells below hold for this size alone, so another size ends the test here instead of
    // failing in each comparison.
    ASSERT_EQ(fs->size(), QSize(800, 800));
    WindowLayout::ArrangeWindows(fs, true, true);
    // Aspect 4:3 in 800 x 800: 2 x 2 with one cell spare, absorbed by a tall second column.
    EXPECT_EQ(geometryOf(v[0]), cell(0, 0, 400, 400));
    EXPECT_EQ(geometryOf(v[1]), cell(400, 0, 800, 800));
    EXPECT_EQ(geometryOf(v[2]), cell(0, 400, 400, 800));
    for (ShowPicObject* s : v) {
        // The edge flag is set here too, as in the preview pane, but with a width of 0 instead of
        // 8. The flag alone does not tell whether a band is drawn.
        EXPECT_TRUE(s->bitmapWindow()->frameFlags() & BitmapClassWin::kFrameEdge);
        EXPECT_EQ(s->bitmapWindow()->edgeWidth(), 0);
        EXPECT_TRUE(s->bitmapWindow()->frameFlags() & BitmapClassWin::kFillBlack);
    }
    EXPECT_EQ(ViewerLayout::GetValue(2), kArrangeGrid);
    saveGrab(fs, QStringLiteral("layout_grid_fullscreen"));
}

TEST_F(WindowLayoutOnScreen, DesktopTilingStaysInsideTheWorkAreaWithMargins)
{
    DisplayMode fit { .where = 3, .size = 0 };
    ShowPicObject* a = open(ShowPicObject::Owner::Desktop(), drawnPicture(300, 200), &fit);
    ShowPicObject* b = open(ShowPicObject::Owner::Desktop(), drawnPicture(200, 300), &fit);
    WindowLayout::TileWindows(ViewerList::DesktopOwner(), false, true);
    const WinRect area = WindowLayout::OwnerArea(ViewerList::DesktopOwner());
    // The work area depends on the screen the test runs on, so the checks are relations and not
    // fixed cells: inside the area, at least 4 pixels from its left and top, and apart from each
    // other.
    const QRect work(area.left, area.top, area.width(), area.height());
    for (ShowPicObject* s : { a, b }) {
        const QRect g = geometryOf(s);
        EXPECT_TRUE(work.contains(g));
        EXPECT_GE(g.left(), work.left() + 4);
        EXPECT_GE(g.top(), work.top() + 4);
        EXPECT_EQ(s->layoutKind(), 2);
    }
    EXPECT_FALSE(geometryOf(a).intersects(geometryOf(b)));
    EXPECT_EQ(ViewerLayout::GetValue(3), kArrangeSlots);
}

TEST_F(WindowLayoutOnScreen, TileAndCloseCommandsArrangeByTheDisplayMode)
{
    // The tile command takes no mode of its own. It is this setting that makes kArrangeGrid the
    // expected value after kCmdTile.
    DisplayMode::Set(0, DisplayMode { .where = 1, .mode = kArrangeGrid, .size = 0 });
    DisplayMode fit { .where = 1, .size = 0 };
    ShowPicObject* a = open(ShowPicObject::Owner::ForWhere(1), drawnPicture(300, 200), &fit);
    ShowPicObject* b = open(ShowPicObject::Owner::ForWhere(1), drawnPicture(300, 200), &fit);
    ShowPicObject* c = open(ShowPicObject::Owner::ForWhere(1), drawnPicture(300, 200), &fit);
    a->OnCommand(kCmdTile);
    EXPECT_EQ(ViewerLayout::GetValue(1), kArrangeGrid);
    EXPECT_EQ(a->layoutKind(), 2);
    // Closing one re-arranges the other two side by side or one above the other.
    b->OnCommand(kCmdClose);
    settle();
    EXPECT_EQ(ViewerList::CountFor(host->preview), 2);
    EXPECT_FALSE(geometryOf(a).intersects(geometryOf(c)));
    // Together with the check for overlap this shows that the pane is filled whichever way it was
    // split: two of 250 x 400 or two of 500 x 200 both add up to 200000.
    EXPECT_EQ(geometryOf(a).width() * geometryOf(a).height() + geometryOf(c).width() * geometryOf(c).height(),
        500 * 400);
}

TEST_F(WindowLayoutOnScreen, TheActivePictureWindowFollowsTheMouse)
{
    DisplayMode fit { .where = 1 };
    ShowPicObject* a = open(ShowPicObject::Owner::Preview(), drawnPicture(100, 100), &fit);
    ShowPicObject* b = open(ShowPicObject::Owner::Preview(), drawnPicture(100, 100), &fit);
    ActivePictureWindow::Activate(a->window());
    EXPECT_EQ(ActivePictureWindow::Get(), a->window());
    ActivePictureWindow::Activate(b->window());
    EXPECT_EQ(ActivePictureWindow::Get(), b->window());
    // ReleaseIfOutside is given screen coordinates, hence the mapping. A point inside keeps the
    // window active and returns it; one past the right edge returns null and also clears what Get
    // reports.
    const QPoint inside = b->window()->mapToGlobal(QPoint(2, 2));
    EXPECT_EQ(ActivePictureWindow::ReleaseIfOutside(inside.x(), inside.y()), b->window());
    const QPoint outside = b->window()->mapToGlobal(QPoint(b->window()->width() + 5, 2));
    EXPECT_EQ(ActivePictureWindow::ReleaseIfOutside(outside.x(), outside.y()), nullptr);
    EXPECT_EQ(ActivePictureWindow::Get(), nullptr);
}

} // namespace
} // namespace quarn
