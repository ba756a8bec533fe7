/*
 * Shows an enlarged view of what lies under the magnifier window or the cursor. A timer, moves,
 * resizes and viewer messages lead to Refresh, which works out the screen area to show and takes
 * one of two ways: over a picture viewer magnifyViewer copies the picture's own pixels, elsewhere
 * grabArea copies the screen. Both leave their result in capture_, which paintEvent stretches into
 * the window. Two flags hold the timer back: busy_ while the user presses a button or has the menu
 * open, and capturing_ while a delayed grab is pending. The open magnifiers are kept in one list,
 * from constructor to destructor.
 */
#include "media/ui/magnify_pic_object.h"

#include "media/readers/dib_image.h"
#include "media/settings/magnifier_settings.h"
#include "media/show/frame_sizing.h"
#include "media/show/media_messages.h"
#include "media/ui/bitmap_class_win.h"
#include "media/ui/frame_sizing_filter.h"
#include "media/ui/show_pic_object.h"
#include "media/ui/viewer_list.h"
#include "media/ui/window_layout.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

// Pointers not owned here: the constructor adds and the destructor removes. A closed magnifier
// stays in the list until it is deleted, so users of the list check closed_ where that matters.
std::vector<MagnifyPicObject*> gMagnifiers;

// Side of the new square window in pixels for the size setting; a value outside 0 to 2 gives 200.
int sizeOf(int setting)
{
    switch (setting) {
    case 0:
        return 110;
    case 1:
        return 220;
    case 2:
        return 320;
    default:
        return 200;
    }
}

} // namespace

MagnifyPicObject::MagnifyPicObject()
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_DeleteOnClose);
    const MagnifierSettings settings = MagnifierSettings::Get();
    circle_ = settings.drawCircle;
    border_ = settings.drawBorder;
    title_ = settings.drawTitle;
    follow_ = settings.followCursor;
    underCursor_ = !settings.underWindow;
    // The ratio is screen area over window size, so smaller means stronger: 0.5 shows things twice
    // as large. Zero or a negative setting would leave no area to show and becomes 0.5.
    ratio_ = settings.magnification > 0 ? settings.magnification : 0.5;
    // Round: no frame, the window's shape is the circle. Square: a tool window with its title
    // bar, or a frame without a title.
    if (circle_ || !title_)
        setWindowFlag(Qt::FramelessWindowHint, true);
    setWindowTitle(QStringLiteral("Magnify"));
    setMouseTracking(true);
    const int side = sizeOf(settings.defaultSize);
    resize(side, side);
    timer_.setInterval(kTimerMilliseconds);
    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    gMagnifiers.push_back(this);
}

MagnifyPicObject::~MagnifyPicObject()
{
    timer_.stop();
    // The viewers hold this object as the context of their callback; one left behind would call
    // into a deleted magnifier.
    ViewerList::RemoveCallbackEverywhere(this);
    gMagnifiers.erase(std::remove(gMagnifiers.begin(), gMagnifiers.end(), this), gMagnifiers.end());
}

MagnifyPicObject* MagnifyPicObject::Create()
{
    auto* magnifier = new MagnifyPicObject;
    const QPoint cursor = QCursor::pos();
    QRect place(cursor - QPoint(magnifier->width() / 2, magnifier->height() / 2), magnifier->size());
    // Wholly on the screen. Where it cannot be centred on the cursor (the cursor near an edge:
    // the button that opens it sits at the top of the main window) it opens just beside the
    // cursor, below it or else above it, leaving what the cursor is on in sight and in reach.
    QScreen* screen = QGuiApplication::screenAt(cursor);
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        const QRect work = screen->availableGeometry();
        if (!work.contains(place)) {
            constexpr int kGap = 16;
            place.moveTop(cursor.y() + kGap);
            // With the cursor at y 5 the window's top goes to 21; if its bottom would then pass
            // the end of the work area, its bottom goes 16 pixels above the cursor instead.
            if (place.bottom() > work.bottom())
                place.moveBottom(cursor.y() - kGap);
        }
        // QRect::right() is the last pixel inside, hence the + 1: a work area from 0 to 1919 and a
        // width of 200 allow a left of up to 1720. The max keeps the upper bound from falling
        // below the lower, which std::clamp requires, when the window is wider than the screen; it
        // then starts at the left edge.
        place.moveLeft(
            std::clamp(place.left(), work.left(), std::max(work.left(), work.right() - place.width() + 1)));
        place.moveTop(
            std::clamp(place.top(), work.top(), std::max(work.top(), work.bottom() - place.height() + 1)));
    }
    magnifier->move(place.topLeft());
    // The mask is set before show, so a round magnifier does not come up square.
    magnifier->rebuildMask();
    magnifier->show();
    magnifier->raise();
    magnifier->Refresh();
    magnifier->timer_.start();
    return magnifier;
}

void MagnifyPicObject::Toggle()
{
    // Closed magnifiers still waiting for deletion do not count as open, so a toggle right after a
    // close makes a new one.
    const bool open = std::any_of(
        gMagnifiers.begin(), gMagnifiers.end(), [](const MagnifyPicObject* m) { return !m->closed_; });
    if (open)
        CloseAll();
    else
        Create();
}

void MagnifyPicObject::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    // A refused close leaves the magnifier running, timer included.
    if (event->isAccepted()) {
        closed_ = true;
        timer_.stop();
    }
}

const std::vector<MagnifyPicObject*>& MagnifyPicObject::All()
{
    return gMagnifiers;
}

void MagnifyPicObject::CloseAll()
{
    // Closing deletes: walk a copy.
    const std::vector<MagnifyPicObject*> copy = gMagnifiers;
    for (MagnifyPicObject* m : copy)
        m->close();
}

void MagnifyPicObject::RefreshAll()
{
    for (MagnifyPicObject* m : std::vector<MagnifyPicObject*>(gMagnifiers))
        m->Refresh();
}

void MagnifyPicObject::RaiseAll()
{
    for (MagnifyPicObject* m : gMagnifiers)
        m->raise();
}

void MagnifyPicObject::SetMagnification(double ratio)
{
    // A ratio above 1 would make things smaller; such values, zero and negatives are ignored and
    // the old ratio stays.
    if (ratio > 0 && ratio <= 1.0) {
        ratio_ = ratio;
        Refresh();
    }
}

// Returns the pixels of an area given in desktop coordinates, and sets ownOnly_ to tell
// showCapture whether they came from the whole screen or only from the program's windows.
QImage MagnifyPicObject::grabArea(const QRect& area)
{
    ownOnly_ = false;
    if (QScreen* screen = QGuiApplication::screenAt(area.center())) {
        const QRect geometry = screen->geometry();
        // grabWindow counts from the screen's own corner: on a screen starting at x 1920, an area
        // at x 2000 is grabbed from 80.
        const QPixmap shot = screen->grabWindow(
            0, area.x() - geometry.x(), area.y() - geometry.y(), area.width(), area.height());
        if (!shot.isNull() && realScreen())
            return shot.toImage().convertToFormat(QImage::Format_RGB32);
    }
    // No grab of the screen: Quarn's own windows, bottom to top, the magnifiers left out.
    ownOnly_ = true;
    QImage image(area.size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || qobject_cast<MagnifyPicObject*>(window) != nullptr)
            continue;
        const QRect frame = window->geometry();
        if (!frame.intersects(area))
            continue;
        // The offset may be negative, for a window that begins left of or above the area; the
        // painter cuts off what falls outside the image.
        painter.drawPixmap(frame.topLeft() - area.topLeft(), window->grab());
    }
    return image;
}

ShowPicObject* MagnifyPicObject::FindViewerAt(int x, int y) const
{
    const QPoint point = x < 0 || y < 0 ? geometry().center() : QPoint(x, y);
    const std::vector<ShowPicObject*> viewers = ViewerList::All();
    // The newest viewer lies above the older ones.
    for (auto it = viewers.rbegin(); it != viewers.rend(); ++it) {
        ShowPicObject* v = *it;
        QWidget* w = v->window();
        // A viewer that is closing, has no picture yet or is hidden is passed over, so an older
        // one beneath it can be found.
        if (v->closed() || v->picture() == nullptr || w == nullptr || !w->isVisible())
            continue;
        if (QRect(w->mapToGlobal(QPoint(0, 0)), w->size()).contains(point))
            return v;
    }
    return nullptr;
}

// Static, as the viewers' callback list takes a plain function; setViewer registers it with the
// magnifier as context.
void MagnifyPicObject::viewerMessage(ShowPicObject* viewer, int message, quintptr, qintptr, void* context)
{
    auto* self = static_cast<MagnifyPicObject*>(context);
    // Only the viewer being magnified matters; a message from another one must not clear or redraw
    // this view.
    if (self->viewer_ != viewer)
        return;
    if (message == kMsgClose || message == kMsgDestroy) {
        // The viewer goes: forget it and show black until the next refresh finds a source.
        self->viewer_ = nullptr;
        self->device_.reset();
        // The cached bitmap is recognised by the picture's address alone, so it is forgotten here:
        // a later picture could be made at the same address.
        self->devicePicture_ = nullptr;
        self->capture_ = QImage();
        self->pictureSource_ = QRect();
        self->pictureTarget_ = QRect();
        self->update();
    } else if (message == kMsgSize || message == kMsgWindowPosChanged) {
        self->Refresh();
    }
}

void MagnifyPicObject::setViewer(ShowPicObject* viewer)
{
    // Refresh calls this on every timer step; leaving early for the same viewer keeps the callback
    // single and the device bitmap cached.
    if (viewer == viewer_)
        return;
    // The old viewer's callback goes before the pointer changes, so one viewer at a time reports
    // to this magnifier.
    if (viewer_ != nullptr)
        viewer_->callbacks().RemoveCallback(this);
    viewer_ = viewer;
    device_.reset();
    devicePicture_ = nullptr;
    if (viewer_ != nullptr)
        viewer_->callbacks().AddCallback(&MagnifyPicObject::viewerMessage, this);
}

// Fills capture_ with picture pixels and pictureTarget_ with their place in the window. It works
// from screen area to visible part, to picture pixels, and back to window pixels. viewer_ must be
// set.
void MagnifyPicObject::magnifyViewer(QPoint centre)
{
    // Cleared first, so that each early return below leaves a black window and not the last view.
    pictureSource_ = QRect();
    pictureTarget_ = QRect();
    capture_ = QImage();
    DibImage* picture = viewer_->picture();
    BitmapClassWin* win = viewer_->bitmapWindow();
    if (picture == nullptr || win == nullptr || win->window() == nullptr) {
        update();
        return;
    }
    // The device bitmap of the picture is made once per picture shown.
    DibImage* frame = picture->frame(viewer_->frameIndex());
    // Without a separate frame for the index, the picture itself is shown.
    const DibImage* shown = frame != nullptr ? frame : picture;
    if (!device_ || devicePicture_ != shown) {
        device_ = std::make_unique<DeviceBitmap>(*shown, win->backgroundBrush().color());
        devicePicture_ = shown;
    }
    const int sw = std::max(1, static_cast<int>(std::lround(width() * ratio_)));
    const int sh = std::max(1, static_cast<int>(std::lround(height() * ratio_)));
    // In screen pixels: a window 200 wide at ratio 0.5 covers 100, and with the centre at x 500 it
    // runs from 450 to 549.
    source_ = QRect(centre.x() - sw / 2, centre.y() - sh / 2, sw, sh);
    // The viewer's picture rectangle on the screen, and the part of it under the magnifier.
    const Rect16 dest = win->destRect();
    // The part shown, in the pixels of the picture held (a picture read reduced has fewer).
    const Rect16 from = win->sourceRect();
    const QRect destScreen(
        win->window()->mapToGlobal(QPoint(dest.left, dest.top)), QSize(dest.width(), dest.height()));
    const QRect clipped = source_.intersected(destScreen);
    // Less than two pixels of overlap either way counts as none and shows black.
    if (clipped.width() < 2 || clipped.height() < 2 || device_->isNull()) {
        update();
        return;
    }
    // Into picture pixels through the viewer's destination and source rectangles.
    auto toPicture = [&](int offset, int destSize, int sourceSize, int sourceStart) {
        // Scales an offset in the shown rectangle to the picture and rounds to the nearest pixel:
        // offset 50 in a width of 400 that shows 1600 picture pixels from 0 gives 200.
        return sourceStart
            + static_cast<int>(std::floor(static_cast<double>(offset) * sourceSize / destSize + 0.5));
    };
    const int left
        = toPicture(clipped.left() - destScreen.left(), destScreen.width(), from.width(), from.left);
    const int top = toPicture(clipped.top() - destScreen.top(), destScreen.height(), from.height(), from.top);
    // The end edges are mapped one past the last pixel, so that neighbouring areas meet without a
    // gap; the - 1 below turns them back into QRect's last pixel.
    const int right = toPicture(
        clipped.left() + clipped.width() - destScreen.left(), destScreen.width(), from.width(), from.left);
    const int bottom = toPicture(
        clipped.top() + clipped.height() - destScreen.top(), destScreen.height(), from.height(), from.top);
    // At strong magnification both edges can round to the same pixel; the max then keeps one pixel
    // in place of an empty rectangle. The intersection keeps rounding from reaching outside the
    // bitmap.
    pictureSource_ = QRect(QPoint(left, top), QPoint(std::max(left, right - 1), std::max(top, bottom - 1)))
                         .intersected(device_->image().rect());
    if (pictureSource_.isEmpty()) {
        update();
        return;
    }
    // Kept at picture size; the enlarging happens when paintEvent draws it into pictureTarget_.
    capture_ = device_->image().copy(pictureSource_);
    // Where it goes in the magnifier: all of it when the magnifier lies wholly on the picture,
    // else the clipped part at the same scale, the rest black.
    const QRect inner = border_ ? rect().adjusted(kRim, kRim, -kRim, -kRim) : rect();
    // Window pixels per screen pixel, taken from the area inside the rim: an inner width of 200
    // over a source of 100 gives 2.
    const double sx = static_cast<double>(inner.width()) / source_.width();
    const double sy = static_cast<double>(inner.height()) / source_.height();
    if (clipped == source_) {
        pictureTarget_ = inner;
    } else {
        // If the source begins at 450 and the picture only at 470, the 20 missing pixels at scale
        // 2 leave 40 black pixels on the left.
        const int x0 = inner.left() + static_cast<int>(std::lround((clipped.left() - source_.left()) * sx));
        const int y0 = inner.top() + static_cast<int>(std::lround((clipped.top() - source_.top()) * sy));
        pictureTarget_ = QRect(x0, y0, std::max(1, static_cast<int>(std::lround(clipped.width() * sx))),
            std::max(1, static_cast<int>(std::lround(clipped.height() * sy))));
    }
    // Picture pixels need no screen grab, so the title goes back to the plain one if a fallback
    // grab had changed it.
    ownOnly_ = false;
    showCapture();
}

void MagnifyPicObject::Refresh()
{
    if (closed_)
        return;
    // When following, tick has already moved the window onto the cursor, so the window's centre
    // serves there as well.
    const QPoint centre = underCursor_ && !follow_ ? QCursor::pos() : geometry().center();
    const int w = std::max(1, static_cast<int>(std::lround(width() * ratio_)));
    const int h = std::max(1, static_cast<int>(std::lround(height() * ratio_)));
    source_ = QRect(centre.x() - w / 2, centre.y() - h / 2, w, h);
    // source_ is already updated at this point: the pending grab reads it when its timer fires and
    // so takes the latest area.
    if (capturing_)
        return;
    // Over a picture viewer: the picture's own pixels.
    setViewer(FindViewerAt(centre.x(), centre.y()));
    if (viewer_ != nullptr) {
        magnifyViewer(centre);
        return;
    }
    pictureSource_ = QRect();
    pictureTarget_ = QRect();
    // Stepping aside is needed only when the area overlaps the magnifier; otherwise the grab below
    // is made at once.
    if (realScreen() && isVisible() && source_.intersects(frameGeometry())) {
        // The magnifier keeps out of its own picture: it steps aside (its shape shrinks to one
        // pixel, so it stays where it is, mapped and in the window manager's hands), the screen
        // under it is drawn again, and the grab comes from a timer - the user-interface thread
        // never sleeps.
        capturing_ = true;
        setMask(QRegion(0, 0, 1, 1));
        // With this as the timer's context, the grab is dropped if the magnifier is deleted first.
        // The mask is rebuilt after the grab, or the magnifier would be in its own picture.
        QTimer::singleShot(kStepAsideMilliseconds, this, [this] {
            capture_ = grabArea(source_);
            capturing_ = false;
            rebuildMask();
            if (!closed_)
                showCapture();
        });
        return;
    }
    capture_ = grabArea(source_);
    showCapture();
}

bool MagnifyPicObject::realScreen()
{
    return QGuiApplication::platformName() != QLatin1String("offscreen");
}

void MagnifyPicObject::showCapture()
{
    const QString title = ownOnly_ ? QString::fromUtf8(kOwnWindowsText) : QStringLiteral("Magnify");
    // Refresh comes here on many timer steps; the title and tooltip are touched only when the text
    // changes.
    if (windowTitle() != title) {
        setWindowTitle(title);
        setToolTip(ownOnly_ ? QString::fromUtf8(kOwnWindowsText) : QString());
    }
    update();
}

void MagnifyPicObject::tick()
{
    if (busy_ || capturing_)
        return;
    if (follow_) {
        const QPoint cursor = QCursor::pos();
        // The window moves only when the cursor has, but the refresh runs on each step, since what
        // lies beneath can change under a still cursor.
        if (cursor != lastCursor_) {
            lastCursor_ = cursor;
            move(cursor - QPoint(width() / 2, height() / 2));
        }
        Refresh();
    } else if (underCursor_ && !frameGeometry().contains(QCursor::pos())) {
        // With the pointer on the magnifier itself the user is about to move it, size it or open
        // its menu: it keeps its picture rather than stepping aside under the pointer, where a
        // click would fall through to the window behind.
        Refresh();
    }
}

// Gives the window its full shape for its present size, which also undoes the one-pixel mask set
// for a grab.
void MagnifyPicObject::rebuildMask()
{
    if (circle_)
        setMask(QRegion(rect(), QRegion::Ellipse));
    else
        clearMask();
}

bool MagnifyPicObject::onRim(QPoint local) const
{
    if (!circle_ || !border_)
        return false;
    int direction = 0;
    // RingHit also reports a direction, which matters only for the cursor shape in mouseMoveEvent.
    return RingHit(WinRect { 0, 0, width(), height() }, local.x(), local.y(), direction);
}

void MagnifyPicObject::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Smoothing would blur neighbouring pixels together; without it each one is drawn as a sharp
    // block.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    const QRect inner = border_ ? rect().adjusted(kRim, kRim, -kRim, -kRim) : rect();
    if (border_) {
        p.fillRect(rect(), palette().color(QPalette::Dark));
        if (circle_) {
            QPainterPath path;
            path.addEllipse(QRectF(inner));
            // The clip keeps the picture inside the inner circle, so the dark fill stays visible
            // as the ring.
            p.setClipPath(path);
        }
    }
    if (capture_.isNull()) {
        p.fillRect(inner, Qt::black);
    } else if (viewer_ != nullptr) {
        // The picture's pixels, each a block of its own; the rest black.
        p.fillRect(inner, Qt::black);
        p.drawImage(pictureTarget_, capture_);
    } else {
        // The grab covers the whole of source_, so it fills the inside without a target rectangle.
        p.drawImage(inner, capture_);
    }
    // The arcs lie on the ring, outside the clip, and would not be drawn with it on.
    p.setClipping(false);
    if (border_ && circle_) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette().color(QPalette::Light), 2));
        // Qt counts angles in sixteenths of a degree, counter-clockwise from three o'clock: 45 to
        // 225 degrees is the upper left half, drawn light, and the other half dark, which makes
        // the ring look raised.
        p.drawArc(QRectF(rect()).adjusted(1, 1, -1, -1), 45 * 16, 180 * 16);
        p.setPen(QPen(palette().color(QPalette::Shadow), 2));
        p.drawArc(QRectF(rect()).adjusted(1, 1, -1, -1), 225 * 16, 180 * 16);
    }
}

void MagnifyPicObject::resizeEvent(QResizeEvent*)
{
    // The ellipse is made from the window's rectangle, so the old mask would cut a grown window to
    // its former size.
    rebuildMask();
    Refresh();
}

void MagnifyPicObject::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Holds the timer's refresh back until the release; while dragging, mouseMoveEvent and
    // resizeEvent refresh instead.
    busy_ = true;
    // Decided once at the press, so a sizing drag stays one even when the pointer leaves the ring.
    resizing_ = onRim(event->position().toPoint());
    grabOffset_ = event->globalPosition().toPoint() - pos();
}

void MagnifyPicObject::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint global = event->globalPosition().toPoint();
    if (resizing_) {
        const QPoint c = geometry().center();
        // The side is twice the pointer's distance from the centre plus 10, which keeps the
        // pointer 5 pixels inside the edge: 95 pixels away gives 200. At the size limits the
        // window stops following.
        const int side = std::clamp(
            2 * static_cast<int>(std::lround(std::hypot(global.x() - c.x(), global.y() - c.y()))) + 10,
            kMinSize, kMaxSize);
        // Sized about its centre, which the next move measures from again; the new view comes
        // through resizeEvent.
        setGeometry(c.x() - side / 2, c.y() - side / 2, side, side);
    } else if (event->buttons() & Qt::LeftButton) {
        move(global - grabOffset_);
        Refresh();
    }
    // The round window's ring sizes it, the rest moves it.
    if (circle_ && border_) {
        int direction = 0;
        const QPoint at = event->position().toPoint();
        const bool on = RingHit(WinRect { 0, 0, width(), height() }, at.x(), at.y(), direction);
        setCursor(CursorShapeOf(RingCursor(on, direction)));
    } else {
        setCursor(Qt::ArrowCursor);
    }
}

void MagnifyPicObject::mouseReleaseEvent(QMouseEvent*)
{
    busy_ = false;
    resizing_ = false;
}

void MagnifyPicObject::keyPressEvent(QKeyEvent* event)
{
    const QPoint c = geometry().center();
    switch (event->key()) {
    case Qt::Key_Escape:
        close();
        break;
    case Qt::Key_PageUp:
        WindowLayout::SetStayOnTop(true, c.x(), c.y());
        break;
    case Qt::Key_PageDown:
        WindowLayout::SetStayOnTop(false, c.x(), c.y());
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

// Each entry carries its command number and calls OnCommand when chosen. The check marks show the
// state at the time of building, so the menu is built anew for each use.
QMenu* MagnifyPicObject::BuildMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    auto add = [this, menu](const char* text, int command, bool checked) {
        QAction* action = menu->addAction(QString::fromUtf8(text));
        action->setData(command);
        action->setCheckable(true);
        action->setChecked(checked);
        connect(action, &QAction::triggered, this, [this, command] { OnCommand(command); });
    };
    // The index of a zoom step is also its command number, which OnCommand uses to look the ratio
    // up again. Ratios are compared with a small tolerance, as a stored one need not match to the
    // last bit.
    for (int i = 0; i < kZoomCount; ++i)
        add(kZoomTexts[i], i, std::abs(ratio_ - kZoomRatios[i]) < 0.0005);
    menu->addSeparator();
    // follow_ is tested first, as in Refresh: the settings can turn on both flags, and still only
    // one of the three entries is checked.
    add("Magnify Under Window", kCmdUnderWindow, !follow_ && !underCursor_);
    add("Magnify Under Cursor", kCmdUnderCursor, !follow_ && underCursor_);
    add("Magnify Follows Cursor", kCmdFollowCursor, follow_);
    menu->addSeparator();
    add("Refresh", kCmdRefresh, false);
    menu->addSeparator();
    add("Close", kCmdClose, false);
    // add makes every entry checkable; the plain commands from kCmdRefresh up lose that here, so
    // that choosing them leaves no check mark.
    for (QAction* action : menu->actions())
        if (action->data().toInt() >= kCmdRefresh)
            action->setCheckable(false);
    return menu;
}

void MagnifyPicObject::contextMenuEvent(QContextMenuEvent* event)
{
    // exec runs an event loop of its own in which the timer goes on firing; busy_ keeps the view
    // still behind the open menu.
    busy_ = true;
    QMenu* menu = BuildMenu(this);
    menu->exec(event->globalPos());
    delete menu;
    busy_ = false;
}

void MagnifyPicObject::OnCommand(int command)
{
    if (command >= 0 && command < kZoomCount) {
        SetMagnification(kZoomRatios[command]);
        return;
    }
    switch (command) {
    case kCmdUnderWindow:
        underCursor_ = false;
        follow_ = false;
        break;
    case kCmdUnderCursor:
        underCursor_ = true;
        follow_ = false;
        break;
    case kCmdFollowCursor:
        underCursor_ = false;
        follow_ = true;
        break;
    case kCmdClose:
        close();
        // Returns at once, as there is nothing to refresh in a closing window.
        return;
    default:
        break;
    }
    // The three mode commands need a new view, and kCmdRefresh, which has no case above, does its
    // whole work here.
    Refresh();
}

} // namespace quarn
