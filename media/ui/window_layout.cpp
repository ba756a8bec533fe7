/*
 * Arranges the picture and video windows of an owner as a cascade, a packing, a tiling with fixed
 * slots or a grid. Each arrangement gathers the windows, sets or removes their frames, has a
 * helper work out the rectangles, applies them as one batch and records the mode for the owner's
 * kind. Pictures come from the supplier given to SetPictureList, video windows from ViewerHost.
 * State that outlasts a call, such as cascade steps and slot maps, sits in static variables behind
 * accessors that check the thread. ActivePictureWindow follows the one window that is held active.
 */
#include "media/ui/window_layout.h"

#include "media/readers/dib_image.h"
#include "media/settings/display_mode.h"
#include "media/settings/screen_settings.h"
#include "media/show/tile_grid.h"
#include "media/show/viewer_geometry.h"
#include "media/show/window_arrangement.h"
#include "media/ui/bitmap_class_win.h"
#include "media/ui/viewer_host.h"
#include "media/ui/window_stack.h"
#include "platform/qt/ui_thread.h"

#include <QCursor>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace quarn {

namespace {

WindowLayout::PictureList& pictureList()
{
    AssertOnUiThread();
    static WindowLayout::PictureList list;
    return list;
}

// The QPointer turns null by itself when the window is destroyed, so no one has to report its end.
QPointer<QWidget>& fullScreenWindow()
{
    AssertOnUiThread();
    static QPointer<QWidget> window;
    return window;
}

bool fullScreenShown()
{
    return fullScreenWindow() && fullScreenWindow()->isVisible();
}

bool ofOwner(const ArrangedPicture* picture, const QObject* owner)
{
    return !owner || picture->owner() == owner;
}

// Fetches the list afresh and compares pointers only, so a picture closed a moment ago may be
// asked about.
bool listed(const ArrangedPicture* picture)
{
    const std::vector<ArrangedPicture*> pictures = WindowLayout::Pictures();
    return std::find(pictures.begin(), pictures.end(), picture) != pictures.end();
}

// A picture's own size: a picture read reduced for the screen counts at its full size.
int ownWidth(const DibImage& picture)
{
    // A picture 500 wide that was read at reduction 4 counts as 2000; a reduction below 1 counts
    // as 1.
    return picture.width() * std::max(1, picture.reduction());
}

int ownHeight(const DibImage& picture)
{
    return picture.height() * std::max(1, picture.reduction());
}

// One window of an owner to arrange: a viewer or a video window.
struct Gathered {
    ArrangedPicture* viewer = nullptr;
    VideoWindowInfo video;

    // A set viewer decides every answer and video is then left at its defaults. The natural sizes
    // read picture() without a test, relying on gather() to admit no viewer without one.
    QWidget* window() const { return viewer ? viewer->window() : video.window; }
    int serial() const { return viewer ? viewer->serial() : video.serial; }
    int naturalWidth() const { return viewer ? ownWidth(*viewer->picture()) : video.frameWidth; }
    int naturalHeight() const { return viewer ? ownHeight(*viewer->picture()) : video.frameHeight; }
};

std::vector<Gathered> gather(QObject* owner)
{
    std::vector<Gathered> out;
    for (ArrangedPicture* v : WindowLayout::Pictures()) {
        // The owner is compared directly, so a null owner is no wildcard here as it is in ofOwner.
        // Later steps use bitmapWindow() and picture() unchecked and depend on this filter.
        if (v->owner() != owner || !v->bitmapWindow() || !v->bitmapWindow()->ownsWindow() || !v->picture()
            || v->picture()->height() < 1)
            continue;
        Gathered g;
        g.viewer = v;
        out.push_back(g);
    }
    for (const VideoWindowInfo& info : ViewerHost::Get().VideoWindowsOf(owner)) {
        // PlaceWindows divides by the frame height, so a video without a frame size must not get
        // in.
        if (!info.window || info.frameWidth < 1 || info.frameHeight < 1)
            continue;
        Gathered g;
        g.video = info;
        out.push_back(g);
    }
    return out;
}

WinRect rectOf(const QWidget* w)
{
    // Right and bottom lie one past the last pixel, as WinRect's width needs; QRect::right() would
    // give one less.
    const QRect g = w->geometry();
    return WinRect { g.x(), g.y(), g.x() + g.width(), g.y() + g.height() };
}

void applyRect(const Gathered& g, const WinRect& r, bool show)
{
    // A picture places its window itself through SetWindowRect; a video window is set directly, at
    // no less than 1 by 1.
    if (g.viewer)
        g.viewer->SetWindowRect(r);
    else if (g.video.window)
        g.video.window->setGeometry(r.left, r.top, std::max(1, r.width()), std::max(1, r.height()));
    if (show && g.window())
        g.window()->show();
}

// Moves every window as one batch: the owner does not repaint until all are in place.
class Batch {
public:
    // The desktop owner is a plain QObject, so the cast gives null and the batch then does
    // nothing.
    explicit Batch(QObject* owner)
        : owner_(qobject_cast<QWidget*>(owner))
    {
        if (owner_) {
            wasEnabled_ = owner_->updatesEnabled();
            owner_->setUpdatesEnabled(false);
        }
    }
    ~Batch()
    {
        // Updates come back on only if they were on before, which keeps an outer hold on the same
        // owner in force. The QPointer covers an owner destroyed in the meantime.
        if (owner_ && wasEnabled_)
            owner_->setUpdatesEnabled(true);
    }
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;

private:
    QPointer<QWidget> owner_;
    bool wasEnabled_ = true;
};

// With keepVideoMode3 set, video windows in mode 3 stay as they are. PlaceWindows asks for that;
// ArrangeAll unframes them too.
void setUnframed(const std::vector<Gathered>& items, int mode, bool keepVideoMode3)
{
    for (const Gathered& g : items) {
        if (g.viewer)
            g.viewer->SetFramed(false, mode);
        else if (!(keepVideoMode3 && g.video.mode == 3))
            ViewerHost::Get().SetVideoMode(g.video.window, 0);
    }
}

// Framed display for the tilings; answers how many windows got the edge frame.
int setFramed(const std::vector<Gathered>& items, int kind, int mode)
{
    // Video windows are not counted, so with one among the items the count stays below the total,
    // and tile() compares the two.
    int edged = 0;
    for (const Gathered& g : items) {
        if (!g.viewer) {
            ViewerHost::Get().SetVideoMode(g.video.window, 2);
            continue;
        }
        g.viewer->SetFramed(true, mode);
        BitmapClassWin* win = g.viewer->bitmapWindow();
        // The edge is for the preview pane (1) and the full-screen window (2), and only where the
        // window has no caption already.
        if ((kind == 1 || kind == 2) && !win->HasCaption()) {
            win->AddFrameFlags(BitmapClassWin::kFrameEdge);
            if (kind == 2)
                win->SetEdgeWidth(0);
            ++edged;
        }
    }
    return edged;
}

// Holds pairs of serial and slot from the last slot tiling, one map for each owner kind and not
// for each owner. A kind outside 0 to 3 falls to map 0, which keeps the index in range.
std::vector<std::pair<int, int>>& slotMap(int kind)
{
    AssertOnUiThread();
    static std::vector<std::pair<int, int>> maps[4];
    return maps[(kind >= 0 && kind <= 3) ? kind : 0];
}

// Each owner's cascade step: the step its last window took, or -1 once its sequence
// restarted (the next window then takes step 0). An owner without an entry starts at the
// number of windows it holds.
QHash<const QObject*, int>& cascadeSteps()
{
    AssertOnUiThread();
    static QHash<const QObject*, int> steps;
    return steps;
}

int windowCount(QObject* owner)
{
    int pictures = 0;
    for (const ArrangedPicture* p : WindowLayout::Pictures())
        pictures += ofOwner(p, owner) ? 1 : 0;
    return pictures + static_cast<int>(ViewerHost::Get().VideoWindowsOf(owner).size());
}

// The cells' width over height when windows keep their slots; grid tiling takes the mean of
// its pictures' proportions instead.
constexpr double kSlotAspect = 1.3;

// Serves both tilings. Frames are set first, then the windows are put in order, measured and given
// their cells. With uniform set each window is entered at the size of the whole area; otherwise a
// picture counts at its drawn size and a video at its frame size. An owner of kind 0 is left
// alone.
void tile(QObject* owner, bool uniform, bool show, bool keepSlots)
{
    const int kind = WindowLayout::OwnerKind(owner);
    if (kind == 0)
        return;
    const int mode = keepSlots ? kArrangeSlots : kArrangeGrid;
    std::vector<Gathered> items = gather(owner);
    const int edged = setFramed(items, kind, mode);

    // The final order: slots, or the order of gathering.
    std::vector<int> order(items.size());
    for (size_t i = 0; i < items.size(); ++i)
        order[i] = static_cast<int>(i);
    if (keepSlots) {
        std::vector<int> serials;
        for (const Gathered& g : items)
            serials.push_back(g.serial());
        // Serials are passed in the order of items, so the answer can be used as indices into
        // items, like the plain order above.
        order = WindowArrangement::SlotOrder(serials, slotMap(kind));
    }

    const WinRect area = WindowLayout::OwnerArea(owner);
    TileGrid grid;
    if (kind == 3) {
        grid.SetArea(area, true);
        grid.SetMargins(4, 4);
    }
    std::vector<int> sizes;
    std::vector<TileGrid::Window> windows;
    double ratioSum = 0.0;
    // Both vectors are filled in the final order, so entry k belongs to items[order[k]]. The sizes
    // lie flat, width then height, two numbers for each window.
    for (int index : order) {
        const Gathered& g = items[static_cast<size_t>(index)];
        int w = area.width(), h = area.height();
        if (!uniform && g.viewer) {
            const Rect16 d = g.viewer->bitmapWindow()->destRect();
            w = d.width();
            h = d.height();
        } else if (!uniform) {
            w = g.video.frameWidth;
            h = g.video.frameHeight;
        }
        sizes.push_back(w);
        sizes.push_back(h);
        TileGrid::Window tw;
        tw.current = rectOf(g.window());
        windows.push_back(tw);
        // Pictures of 3000 by 2000 and 1000 by 1000 add 1.5 and 1.0, which gives the grid a mean
        // of 1.25.
        ratioSum += static_cast<double>(g.naturalWidth()) / std::max(1, g.naturalHeight());
    }
    const int n = static_cast<int>(windows.size());
    grid.SetMinSizes(sizes.data(), n);
    const double aspect = keepSlots ? kSlotAspect : (n > 0 ? ratioSum / n : 1.0);
    // Desktop cells are in screen coordinates; those of a pane or the full-screen window count
    // from its own corner, as its child windows do.
    const WinRect client = kind == 3 ? area : WinRect { 0, 0, area.width(), area.height() };
    if (n > 0 && grid.Tile(client, windows, aspect, edged < n)) {
        Batch batch(owner);
        for (int k = 0; k < n; ++k) {
            const Gathered& g = items[static_cast<size_t>(order[static_cast<size_t>(k)])];
            applyRect(g, windows[static_cast<size_t>(k)].cell, show);
            if (g.viewer)
                g.viewer->bitmapWindow()->SetMode(mode);
        }
    }
    // Recorded even when there was no window to tile or Tile answered false.
    ViewerLayout::SetValue(kind, mode);
    if (keepSlots) {
        auto& map = slotMap(kind);
        // Cleared first, so windows that are gone lose their slots. The new pairs carry this order
        // into the next slot tiling through SlotOrder.
        map.clear();
        for (int k = 0; k < n; ++k)
            map.emplace_back(items[static_cast<size_t>(order[static_cast<size_t>(k)])].serial(), k);
    }
}

// Turns null when the held window is destroyed, so Get() does not answer with a dead pointer.
QPointer<QWidget>& heldWindow()
{
    AssertOnUiThread();
    static QPointer<QWidget> held;
    return held;
}

} // namespace

void WindowLayout::SetPictureList(PictureList list)
{
    pictureList() = std::move(list);
}

std::vector<ArrangedPicture*> WindowLayout::Pictures()
{
    // Without a supplier there are no pictures. Each call asks the supplier again, so loops work
    // on the list as it was when they began.
    return pictureList() ? pictureList()() : std::vector<ArrangedPicture*>();
}

QObject* WindowLayout::DesktopOwner()
{
    AssertOnUiThread();
    // Serves by its address alone, as a mark to compare owners with. It is no widget, so Batch
    // skips it and OwnerArea must test for it before asking for a widget's size.
    static QObject desktop;
    return &desktop;
}

void WindowLayout::SetFullScreenWindow(QWidget* window)
{
    fullScreenWindow() = window;
}

void WindowLayout::RaisePictures(QObject* owner)
{
    for (ArrangedPicture* p : Pictures())
        if (ofOwner(p, owner) && p->window() && p->bitmapWindow() && p->bitmapWindow()->ownsWindow())
            p->window()->raise();
}

void WindowLayout::ClosePictures(QObject* owner)
{
    // The list is a copy and a close may end other pictures too, so listed() must answer before
    // ofOwner reads the picture.
    for (ArrangedPicture* p : Pictures())
        if (listed(p) && ofOwner(p, owner))
            p->Close();
}

bool WindowLayout::AnySmallerThanWindow(QObject* owner)
{
    for (const ArrangedPicture* p : Pictures()) {
        if (!ofOwner(p, owner) || !p->picture() || !p->bitmapWindow())
            continue;
        const Rect16 d = p->bitmapWindow()->destRect();
        // Compares areas, true when a picture is drawn larger than its own size. The products are
        // taken in 64 bits: 60000 by 60000 is 3.6 billion, more than an int holds.
        if (static_cast<long long>(ownWidth(*p->picture())) * ownHeight(*p->picture())
            < static_cast<long long>(d.width()) * d.height())
            return true;
    }
    return false;
}

// Answers 3 for the desktop or a null owner, 2 for the full-screen window, 1 for the preview pane
// and 0 for anything else. Callers do not record a mode for kind 0, and tilings skip it.
int WindowLayout::OwnerKind(const QObject* owner)
{
    if (!owner || owner == DesktopOwner())
        return 3;
    if (fullScreenWindow() && owner == fullScreenWindow())
        return 2;
    QWidget* preview = ViewerHost::Get().GetPreviewCurrentItem();
    if (preview && owner == preview)
        return 1;
    return 0;
}

WinRect WindowLayout::OwnerArea(const QObject* owner)
{
    if (!owner || owner == DesktopOwner()) {
        // The desktop display area of the display options, within the screen's work area (what
        // the desktop's panels leave); the work area alone when they have nothing in common.
        QScreen* screen = QGuiApplication::primaryScreen();
        // Without a screen a fixed area of 1280 by 1024 stands in, so the result is not empty.
        const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
        ScreenArea chosen;
        ScreenRect::scaled(ScreenSettings::kDesktop, chosen);
        // The chosen right and bottom are exclusive, but this QRect constructor takes the last
        // pixel inside, hence the - 1: 0 to 800 becomes 0 to 799, which is 800 wide.
        const QRect area
            = QRect(QPoint(chosen.left, chosen.top), QPoint(chosen.right - 1, chosen.bottom - 1));
        const QRect r = area.intersected(work).isEmpty() ? work : area.intersected(work);
        return WinRect { r.x(), r.y(), r.x() + r.width(), r.y() + r.height() };
    }
    if (owner->isWidgetType()) {
        const auto* w = static_cast<const QWidget*>(owner);
        return WinRect { 0, 0, w->width(), w->height() };
    }
    // An owner that is neither the desktop nor a widget has an empty area; PlaceWindows tests for
    // that before it packs.
    return WinRect {};
}

// Foretells the room a window will get once count windows are tiled, as a size from 0, 0. The
// whole area is the answer for other modes, for fewer than two windows, for kind 0 and when the
// grid cannot be computed.
WinRect WindowLayout::TileRoom(const QObject* owner, int mode, int count)
{
    const WinRect area = OwnerArea(owner);
    const int kind = OwnerKind(owner);
    if ((mode != kArrangeSlots && mode != kArrangeGrid) || count < 2 || kind == 0)
        return WinRect { 0, 0, area.width(), area.height() };
    // As tile() lays them out; photos' proportions stand in for the grid's pictures, which are
    // not read yet.
    TileGrid grid;
    if (kind == 3)
        grid.SetMargins(4, 4);
    grid.SetArea(kind == 3 ? area : WinRect { 0, 0, area.width(), area.height() }, true);
    grid.SetScale(kSlotAspect);
    if (!grid.Compute(count))
        return WinRect { 0, 0, area.width(), area.height() };
    int width = 0, height = 0;
    for (int i = 0; i < grid.cellCount(); ++i) {
        const WinRect cell = grid.GetCell(i);
        // Width and height are maximised apart, so the result can be larger than any single cell.
        width = std::max(width, cell.width());
        height = std::max(height, cell.height());
    }
    return WinRect { 0, 0, width, height };
}

void WindowLayout::NextCascadePosition(QObject* owner, int& x, int& y)
{
    const WinRect area = OwnerArea(owner);
    const int steps = CascadeSteps(area.width());
    auto it = cascadeSteps().find(owner);
    // If there are 8 steps, an owner whose last step was 7 goes on at 0, and a restarted one,
    // stored as -1, also takes 0. An owner without an entry that holds 10 windows starts at 2.
    const int step = it != cascadeSteps().end() ? (it.value() + 1) % steps : windowCount(owner) % steps;
    cascadeSteps().insert(owner, step);
    // The qualifier is needed: without it the name would find this member function and not the
    // free one.
    quarn::NextCascadePosition(area, step, 0, x, y);
    const int kind = OwnerKind(owner);
    if (kind != 0)
        ViewerLayout::SetValue(kind, kArrangeCascade);
}

void WindowLayout::RestartCascade(QObject* owner)
{
    // This also gives an entry to an owner that had none, so its window count no longer decides
    // the next step.
    cascadeSteps().insert(owner, -1);
}

void WindowLayout::ArrangeAll(QObject* owner, int reserved, bool show)
{
    (void)reserved;
    const int kind = OwnerKind(owner);
    std::vector<Gathered> items = gather(owner);
    // Frames come off before the rectangles are read, so Cascade is given the windows as they
    // stand after that change.
    setUnframed(items, kArrangeCascade, false);
    std::vector<WinRect> current;
    for (const Gathered& g : items)
        current.push_back(rectOf(g.window()));
    const std::vector<WinRect> rects = WindowArrangement::Cascade(OwnerArea(owner), current);
    {
        Batch batch(owner);
        // Cascade's rectangles are taken by index, so rects[i] has to belong to items[i].
        for (size_t i = 0; i < items.size(); ++i) {
            applyRect(items[i], rects[i], show);
            if (items[i].viewer)
                items[i].viewer->bitmapWindow()->SetMode(kArrangeCascade);
        }
    }
    if (kind != 0)
        ViewerLayout::SetValue(kind, kArrangeCascade);
}

void WindowLayout::PlaceWindows(QObject* owner, bool resetSizes, bool show)
{
    const int kind = OwnerKind(owner);
    const WinRect ownerArea = OwnerArea(owner);
    // Without room nothing is moved or unframed, but the mode is still recorded.
    if (ownerArea.width() < 1 || ownerArea.height() < 1) {
        if (kind != 0)
            ViewerLayout::SetValue(kind, kArrangePack);
        return;
    }
    std::vector<Gathered> items = gather(owner);
    setUnframed(items, kArrangePack, true);
    std::vector<PlacementItem> placement;
    for (const Gathered& g : items) {
        PlacementItem it;
        it.kind = g.viewer ? 0 : 1;
        it.serial = g.serial();
        it.rect = rectOf(g.window());
        it.naturalWidth = g.naturalWidth();
        it.naturalHeight = g.naturalHeight();
        it.clientWidth = g.window()->width();
        it.clientHeight = g.window()->height();
        if (g.viewer) {
            ArrangedPicture* v = g.viewer;
            // The closure holds the bare viewer pointer, which must stay valid through packer.Run;
            // the packer ends with this call.
            it.fit = [v](int& w, int& h) { v->FitSize(w, h); };
        } else {
            const double ratio = static_cast<double>(g.video.frameWidth) / g.video.frameHeight;
            SizeLimits limits { .areaWidth = ownerArea.width(), .areaHeight = ownerArea.height() };
            // Ratio and limits are captured by value because both are locals of this loop pass and
            // the closure runs later.
            it.fit = [ratio, limits](int& w, int& h) { FitPictureSize(ratio, w, h, limits); };
        }
        placement.push_back(std::move(it));
    }
    WindowPacker packer(std::move(placement));
    packer.Run(WindowArrangement::PackArea(ownerArea), DisplayMode::IsWhereSize(kind, 0), resetSizes);
    {
        Batch batch(owner);
        for (size_t i = 0; i < items.size(); ++i) {
            // This relies on the packer keeping its items in the order they were handed in; a
            // sorted list would give windows each other's places.
            applyRect(items[i], packer.items()[i].rect, show);
            if (items[i].viewer)
                items[i].viewer->bitmapWindow()->SetMode(kArrangePack);
        }
    }
    if (kind != 0)
        ViewerLayout::SetValue(kind, kArrangePack);
}

void WindowLayout::TileWindows(QObject* owner, bool uniform, bool show)
{
    tile(owner, uniform, show, true);
}

void WindowLayout::ArrangeWindows(QObject* owner, bool uniform, bool show)
{
    tile(owner, uniform, show, false);
}

void WindowLayout::Arrange(QObject* owner, int mode, bool uniform)
{
    switch (mode) {
    case kArrangeCascade:
        ArrangeAll(owner, 0, true);
        break;
    case kArrangePack:
        // Chosen as a command, packing resets the sizes; a caller that wants them kept calls
        // PlaceWindows itself.
        PlaceWindows(owner, true, true);
        break;
    case kArrangeSlots:
        TileWindows(owner, uniform, true);
        break;
    case kArrangeGrid:
        ArrangeWindows(owner, uniform, true);
        break;
    // An unknown mode changes nothing, neither the windows nor the recorded mode.
    default:
        break;
    }
}

void WindowLayout::Rearrange(QObject* owner, bool uniform)
{
    // The mode is looked up by the owner's kind, so owners of one kind share it.
    Arrange(owner, DisplayMode::GetModeByWhere(OwnerKind(owner)), uniform);
}

void WindowLayout::RefreshFrames(QObject* owner)
{
    // Goes through gather(), so video windows are repainted too, and pictures without a window of
    // their own are not.
    for (const Gathered& g : gather(owner))
        g.window()->update();
}

void WindowLayout::RaiseMainWindow()
{
    QWidget* main = ViewerHost::Get().GetMainWindowHandle();
    if (!main)
        return;
    main->raise();
    // The full-screen window and what stands above it stay above it.
    WindowStack::KeepAbove();
    // Comes last, since each raise before it could cover the magnifiers.
    ViewerHost::Get().RaiseMagnifiers();
}

// The first half raises windows in every case; the second touches the window stack and the
// splitter, and runs only while the full-screen window is visible and there is a main window.
void WindowLayout::SetStayOnTop(bool on, int x, int y)
{
    ViewerHost& host = ViewerHost::Get();
    QWidget* main = host.GetMainWindowHandle();
    if (on) {
        RaisePictures(DesktopOwner());
        for (const VideoWindowInfo& v : host.VideoWindowsOf(DesktopOwner()))
            if (v.window)
                v.window->raise();
    } else if (main) {
        RaiseMainWindow();
    }
    if (!fullScreenShown() || !main)
        return;
    if (on)
        host.SaveSplitterPlacement();
    // Stands between the save and the restore, so the widths are saved before the main window's
    // place in the stack changes and put back after.
    WindowStack::SetMainAbove(on, x, y);
    if (!on)
        host.RestoreSplitterPlacement();
}

QWidget* ActivePictureWindow::Get()
{
    return heldWindow();
}

// Changes the held window alone; the active look and the focus stay as they are, unlike in
// Activate.
void ActivePictureWindow::Set(QWidget* window)
{
    heldWindow() = window;
}

void ActivePictureWindow::Activate(QWidget* window)
{
    // The window already held is left alone, so repeated calls do not set the focus again.
    if (!window || heldWindow() == window)
        return;
    // Goes over the pictures of all owners, so the previous window loses its active look even when
    // it belongs to another owner.
    for (ArrangedPicture* v : WindowLayout::Pictures())
        if (v->bitmapWindow())
            v->bitmapWindow()->SetActiveLook(v->window() == window);
    window->setFocus(Qt::OtherFocusReason);
    heldWindow() = window;
}

// Takes a point in screen coordinates and lets go of the held window when the point lies outside
// it. Answers the window still held, or null once it is released.
QWidget* ActivePictureWindow::ReleaseIfOutside(int x, int y)
{
    QWidget* held = heldWindow();
    if (!held)
        return nullptr;
    QPoint p(x, y);
    // A negative x or y makes the cursor's present position count instead of the point given.
    if (x < 0 || y < 0)
        p = QCursor::pos();
    if (!held->rect().contains(held->mapFromGlobal(p))) {
        for (ArrangedPicture* v : WindowLayout::Pictures())
            if (v->window() == held && v->bitmapWindow())
                v->bitmapWindow()->SetActiveLook(false);
        held->clearFocus();
        heldWindow() = nullptr;
    }
    return heldWindow();
}

} // namespace quarn
