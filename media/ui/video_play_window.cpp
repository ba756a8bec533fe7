/*
 * Shows a playing movie in a Qt window, either inside an owner widget or on the desktop, and turns
 * mouse, keys and menu into calls on its player. Create ties the two together: the player owns a
 * Link that points back to the window, and the window becomes the graph's frame sink and event
 * target. A new frame only posts a notice; onMessage then copies the newest frame or handles the
 * graph's events on the user-interface thread. Closing means deleting the player, whose Link makes
 * the window forget it, hides it and has it deleted later. Code that may close the clip or run an
 * event loop must therefore look at player_ again afterwards.
 */
#include "media/ui/video_play_window.h"

#include "catalogue/file_item.h"
#include "core/debug_printf.h"
#include "media/playback/media_play_object.h"
#include "media/playback/playback_messages.h"
#include "media/playback/video_registry.h"
#include "media/show/catalogue_viewer_file.h"
#include "media/ui/frame_sizing_filter.h"
#include "media/ui/menu_mnemonics.h"
#include "media/ui/qt_notify_window.h"
#include "media/ui/show_pic_object.h"
#include "media/ui/viewer_host.h"
#include "media/ui/viewer_list.h"
#include "media/ui/window_layout.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace quarn {

namespace {

// Every play window in the order they were made (the oldest first).
std::vector<VideoPlayWindow*>& windows()
{
    // Holds plain pointers: the constructor adds a window and the destructor takes it out. A
    // window that has lost its player stays listed until it is destroyed, which is why WindowsOf
    // filters the list.
    static std::vector<VideoPlayWindow*> list;
    return list;
}

int gSerial = 0;

QRect desktopArea()
{
    // Without a screen a fixed size stands in, so the callers that divide or scale by the area
    // still get a usable one.
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

// Keeps a rectangle inside the area: moved back when it fits, else shrunk keeping its shape.
QRect keepInArea(QRect r, const QRect& area)
{
    if (r.width() > area.width() || r.height() > area.height()) {
        // The smaller of the two ratios makes both sides fit: 2000 x 600 in an area of 1000 x 500
        // gives 0.5 and 0.833, so the result is 1000 x 300. The lower bounds of 1 avoid a division
        // by zero and an empty rectangle.
        const double scale = std::min(static_cast<double>(area.width()) / std::max(1, r.width()),
            static_cast<double>(area.height()) / std::max(1, r.height()));
        r.setSize(QSize(std::max(1, static_cast<int>(r.width() * scale)),
            std::max(1, static_cast<int>(r.height() * scale))));
    }
    // The size fits by now, so moving the left or top edge back in afterwards cannot push the
    // right or bottom edge out again.
    if (r.right() > area.right())
        r.moveRight(area.right());
    if (r.bottom() > area.bottom())
        r.moveBottom(area.bottom());
    if (r.left() < area.left())
        r.moveLeft(area.left());
    if (r.top() < area.top())
        r.moveTop(area.top());
    return r;
}

} // namespace

// Counts the window's own handling that may run an event loop (its menu, a command that opens a
// dialog): a player let go meanwhile leaves the window in place until that has returned.
class VideoPlayWindow::HandlerScope {
public:
    explicit HandlerScope(VideoPlayWindow& window)
        : window_(window)
    {
        ++window_.inHandler_;
    }
    // Scopes nest, as when showMenu calls Command: the count goes to 2 and the inner one leaves it
    // at 1. Only the outermost scope passes on a deletion that releaseLater put off.
    ~HandlerScope()
    {
        if (--window_.inHandler_ == 0 && window_.deleteWhenDone_)
            window_.deleteLater();
    }
    // A copy would count down a second time for a single count up.
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;

private:
    VideoPlayWindow& window_;
};

// The player's hold on its window: unbinding makes the window forget the player; letting it
// go deletes the window after the running message.
class VideoPlayWindow::Link : public PlayWindowBase {
public:
    explicit Link(VideoPlayWindow* window)
        : window_(window)
    { }
    // Clears the window's pointer first, or the window's destructor would later call Detach on a
    // Link that is gone. The window is hidden at once because its deletion waits for the event
    // loop.
    ~Link() override
    {
        if (window_ != nullptr) {
            window_->link_ = nullptr;
            window_->hide();
            window_->releaseLater();
        }
    }
    void Unbind() override
    {
        if (window_ != nullptr)
            window_->forgetPlayer();
    }
    // The window is being destroyed by its parent: nothing left to delete.
    void Detach() { window_ = nullptr; }

private:
    // Becomes null by itself only in the window's base class destructor, which is too late for a
    // player deleted from ~VideoPlayWindow; Detach clears it earlier for that case.
    QPointer<VideoPlayWindow> window_;
};

// With an owner the window is a child placed in the owner's coordinates; without one it is a
// frameless top-level window placed on the screen.
VideoPlayWindow::VideoPlayWindow(VideoPlayObject* player, QWidget* owner, int where)
    : QWidget(owner, owner != nullptr ? Qt::Widget : Qt::Window | Qt::FramelessWindowHint)
    , player_(player)
    , owner_(owner)
    , where_(where)
    , serial_(++gSerial)
{
    setObjectName(QStringLiteral("VideoPlayWindow"));
    // Qt does not clear the background for such a widget, so paintEvent has to cover the whole of
    // it itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    windows().push_back(this);
    // Frameless, so sized by its edges.
    new FrameSizingFilter(this);
}

// Compares areas, not sides: a frame of 160 x 120 has 19200 pixels, and shown at 320 x 240 it
// covers 76800, so the answer is true. A window without a frame yet is passed over. The products
// are made in long long so that large sizes do not overflow.
bool VideoPlayWindow::AnySmallerThanWindow(QObject* owner)
{
    for (VideoPlayWindow* w : WindowsOf(owner)) {
        const QImage frame = w->currentFrame();
        const QRect shown = w->videoRect();
        if (!frame.isNull()
            && static_cast<long long>(frame.width()) * frame.height()
                < static_cast<long long>(shown.width()) * shown.height())
            return true;
    }
    return false;
}

// Returns null, leaving the player untouched, when there is none or it has nothing opened.
// Otherwise the window takes charge of the player: closing or destroying the window deletes it.
VideoPlayWindow* VideoPlayWindow::Create(
    VideoPlayObject* player, QWidget* owner, const QRect& requested, const QString& title, int where)
{
    if (player == nullptr || player->GetState() == MediaPlayObject::kNothingOpened)
        return nullptr;
    auto* window = new VideoPlayWindow(player, owner, where);
    window->setWindowTitle(title);
    window->notify_ = MakeQtNotifyWindow([window](const Message& m) { window->onMessage(m); });
    auto link = std::make_unique<Link>(window);
    // The plain pointer is taken before the Link is moved into the player, which owns it from then
    // on.
    window->link_ = link.get();
    player->SetPlayWindow(std::move(link));
    player->SetOwner(owner != nullptr ? static_cast<const void*>(owner) : ViewerList::DesktopOwner());
    player->graph().SetNotifyWindow(&window->notify_->target(), kGraphNotify, 0);
    // Set after notify_ exists, since OnFrame posts through it and a frame may come as soon as the
    // sink is known.
    player->graph().SetFrameSink(window);

    // Placement: the requested rectangle, else a third of the area cascaded from the owner's
    // last window; sized to the video's aspect; kept inside the area.
    const QRect area = window->ownerArea();
    QRect r = requested;
    if (r.width() <= 0 || r.height() <= 0) {
        // In an area of 900 x 600 a first window gets 300 x 200 at the corner, and the next starts
        // 30 to the right and 20 below the last one made.
        r.setSize(QSize(std::max(1, area.width() / 3), std::max(1, area.height() / 3)));
        QPoint at = area.topLeft();
        const std::vector<VideoPlayWindow*> same = WindowsOf(owner);
        for (auto it = same.rbegin(); it != same.rend(); ++it) {
            // The new window is already in the list, because its constructor added it and it has a
            // player, so it must be skipped or it would cascade from itself.
            if (*it != window) {
                at = (*it)->geometry().topLeft() + QPoint(area.width() / 30, area.height() / 30);
                break;
            }
        }
        r.moveTopLeft(at);
    }
    // A clip without a known width has no shape to keep and stays with the sizing mode it had.
    if (player->videoWidth() > 0) {
        window->sizingMode_ = kSizeAspect;
        r.setSize(FitToAspect(r.size(), player->aspectRatio(), area.size()));
    }
    r = keepInArea(r, area);
    // ClearOfMainMenu works in screen coordinates, which only a window without an owner uses for
    // its geometry.
    if (owner == nullptr)
        r = ClearOfMainMenu(r);
    window->setGeometry(r);
    // Taken before the window is shown, so that a frame the graph already has is there for the
    // first painting.
    window->takeFrame();
    window->show();
    window->raise();
    ViewerHost::Get().PictureWindowsChanged();
    return window;
}

VideoPlayWindow::~VideoPlayWindow()
{
    auto& list = windows();
    // Out of the list first: forgetPlayer below tells the host that the windows changed, and a
    // listing made then must not find a window half destroyed.
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    if (link_ != nullptr)
        link_->Detach();
    // Destroyed with its parent while it still holds a player: the player goes too.
    if (VideoPlayObject* player = player_) {
        // The Link was detached above, so its Unbind no longer reaches this window. The sink and
        // the notice target have to be taken off the graph here, before the player goes.
        forgetPlayer();
        delete player;
    }
}

// A menu or dialog runs its own event loop, and a deferred deletion delivered there would remove
// the window beneath the handler still running. Inside a handler the wish is only noted, and the
// last HandlerScope carries it out.
void VideoPlayWindow::releaseLater()
{
    if (inHandler_ > 0)
        deleteWhenDone_ = true;
    else
        deleteLater();
}

void VideoPlayWindow::forgetPlayer()
{
    // A menu of the clip closes with it.
    if (menu_ != nullptr)
        menu_->close();
    // May run twice, as when the window is destroyed after its player went. The second time there
    // is nothing to unhook and the host is not told again.
    const bool had = player_ != nullptr;
    if (had) {
        // The sink comes off before notify_ is reset, since OnFrame uses notify_. player_ is null
        // before the host is told, so a count made in answer leaves this window out.
        player_->graph().SetFrameSink(nullptr);
        player_->graph().SetNotifyWindow(nullptr, 0, 0);
    }
    player_ = nullptr;
    notify_.reset();
    // Without its player the window no longer counts among the open ones.
    if (had)
        ViewerHost::Get().PictureWindowsChanged();
}

void VideoPlayWindow::ClosePlayer()
{
    // Copied because deleting the player sets player_ to null through Link::Unbind. A second call,
    // such as a close event after the menu's Close, then finds null and returns.
    VideoPlayObject* player = player_;
    if (player == nullptr)
        return;
    // The player unbinds this window first and then lets it go (deleted later).
    delete player;
    MediaPlayObject::UpdateMediaPanel();
}

// Works in screen coordinates; frameAbove is the height of a frame on top of the window. With a
// menu whose last row is 49 and a frame of 25, the window moves to 75 and its frame begins at 50,
// just below the menu. Without a visible main window or menu bar the rectangle comes back
// unchanged.
QRect VideoPlayWindow::ClearOfMainMenu(QRect window, int frameAbove)
{
    QWidget* main = ViewerHost::Get().GetMainWindowHandle();
    if (main == nullptr || !main->isVisible() || main->isMinimized())
        return window;
    const QMenuBar* bar = main->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly);
    if (bar == nullptr || !bar->isVisible())
        return window;
    const QRect menu(bar->mapToGlobal(QPoint(0, 0)), bar->size());
    const QRect withFrame = window.adjusted(0, -frameAbove, 0, 0);
    if (withFrame.intersects(menu))
        window.moveTop(menu.bottom() + 1 + frameAbove);
    return window;
}

// An owner's rect starts at 0, 0, which suits the geometry of a child. In full screen the window
// has no parent, so the desktop's area applies even though owner_ is still set.
QRect VideoPlayWindow::ownerArea() const
{
    if (owner_ != nullptr && !fullScreen_)
        return owner_->rect();
    return desktopArea();
}

// Keeps the diagonal and changes the shape: 300 x 400 at 4:3 has a diagonal of 500 and becomes 400
// x 300. If that is too large for the area, the longer side is set to the area's and the other
// follows. An aspect of zero or less returns the size as it came.
QSize VideoPlayWindow::FitToAspect(QSize size, double aspect, QSize area)
{
    if (aspect <= 0.0)
        return size;
    const double w = size.width();
    const double h = size.height();
    double height = std::sqrt((w * w + h * h) / (aspect * aspect + 1.0));
    double width = height * aspect;
    if (width > area.width() || height > area.height()) {
        if (aspect >= 1.0) {
            width = area.width();
            height = width / aspect;
            // The longer side fitting does not mean the other does: an aspect of 1.2 in 800 x 600
            // first gives a height of about 667, so the height becomes 600 and the width 720.
            if (height > area.height()) {
                height = area.height();
                width = height * aspect;
            }
        } else {
            height = area.height();
            width = height * aspect;
            if (width > area.width()) {
                width = area.width();
                height = width / aspect;
            }
        }
    }
    return QSize(std::max(1, static_cast<int>(std::lround(width))),
        std::max(1, static_cast<int>(std::lround(height))));
}

void VideoPlayWindow::SetSizingMode(int mode)
{
    // A value other than kSizeAspect counts as kSizeFill.
    sizingMode_ = mode == kSizeAspect ? kSizeAspect : kSizeFill;
    update();
}

// A null owner asks for the windows of all owners; those on the desktop alone are found through
// ViewerList::DesktopOwner(). The result is a copy, so a caller may close windows while going
// through it.
std::vector<VideoPlayWindow*> VideoPlayWindow::WindowsOf(QObject* owner)
{
    std::vector<VideoPlayWindow*> out;
    for (VideoPlayWindow* w : windows()) {
        // A window that let its player go is on its way out.
        if (w->player_ == nullptr)
            continue;
        const QObject* own
            = w->owner_ != nullptr ? static_cast<QObject*>(w->owner_.data()) : ViewerList::DesktopOwner();
        if (owner == nullptr || own == owner)
            out.push_back(w);
    }
    return out;
}

void VideoPlayWindow::CloseAllExcept(QObject* owner, QWidget* keep)
{
    for (VideoPlayWindow* w : WindowsOf(owner)) {
        if (w != keep)
            w->ClosePlayer();
    }
}

// ---------------------------------------------------------------------------------------------
// Frames and graph events

void VideoPlayWindow::OnFrame(const std::shared_ptr<const VideoFrame>&)
{
    // One notice at a time: the window takes the newest frame when it runs.
    if (framePending_.exchange(true))
        return;
    // The notice window is set before the sink and cleared after it (Close clears both first).
    if (notify_ == nullptr || !notify_->target().post(kVideoFrameReady, 0, 0))
        framePending_ = false;
}

void VideoPlayWindow::onMessage(const Message& message)
{
    uiThread_.AssertOn();
    if (message.id == kVideoFrameReady) {
        // Cleared before the frame is taken. A frame that arrives during the copying then posts a
        // notice of its own; cleared afterwards, that notice would be held back and the frame
        // could stay unseen.
        framePending_ = false;
        takeFrame();
    } else if (message.id == kGraphNotify) {
        takeGraphEvents();
    }
}

void VideoPlayWindow::takeFrame()
{
    if (player_ == nullptr)
        return;
    // The shared pointer keeps the pixels alive while they are copied, even if the graph moves on
    // to another frame.
    const std::shared_ptr<const VideoFrame> frame = player_->graph().CurrentFrame();
    if (frame == nullptr || frame->width <= 0 || frame->height <= 0)
        return;
    // A QImage built on foreign memory does not own it, so copy() makes one that outlives the
    // frame. A pixel takes four bytes, so a row of 160 is 640 bytes long.
    frame_ = QImage(frame->pixels.data(), frame->width, frame->height, frame->width * 4, QImage::Format_RGB32)
                 .copy();
    ++framesShown_;
    update();
}

void VideoPlayWindow::takeGraphEvents()
{
    long code = 0;
    LParam p1 = 0, p2 = 0;
    // player_ is tested again each round, because handling an event can end with the player gone.
    while (player_ != nullptr && player_->graph().GetEvent(&code, &p1, &p2)) {
        VideoPlayObject* player = player_;
        if (code == kEcComplete) {
            if (player->GetRepeat()) {
                player->SetPosition(0);
                player->Play();
            } else if (player->GetCloseAtEnd()) {
                player->Stop();
                // Held as a QPointer because closing tells the host, whose answer might remove the
                // owner; the remaining windows are tiled only if it still exists. After
                // ClosePlayer the player is deleted, so the loop is left at once.
                const QPointer<QWidget> owner = owner_;
                ClosePlayer();
                if (owner != nullptr)
                    WindowLayout::TileWindows(owner, true, true);
                return;
            } else {
                player->Stop();
                player->SetPosition(0);
                if (player->GetRecycleAtEnd())
                    VideoRegistry::SetAge(player, VideoRegistry::kRecycledAge);
            }
            MediaPlayObject::UpdateMediaPanel();
        } else if (code == kEcErrorAbort || code == kEcUserAbort) {
            // The clip failed while playing: the user is told, the window closes cleanly, the
            // other players go on.
            const std::string text = player->graph().failure().empty() ? "Error: The movie stopped playing."
                                                                       : player->graph().failure();
            // May be null, hence the substitutes below. The name is used before ClosePlayer, as it
            // comes from the player that call deletes.
            const char* name = player->GetFileName();
            DebugPrintf("video: %s failed: %s\n", name ? name : "(none)", text.c_str());
            MediaPlayObject::NoticeFailure(name ? name : "", text);
            ClosePlayer();
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Drawing

QRect VideoPlayWindow::sourceRect() const
{
    if (player_ != nullptr && !player_->zoomStack().empty()) {
        const Rect16& z = player_->zoomStack().back();
        // The corners are inclusive, matching how panTo and the mouse release store them: left 40
        // and right 120 make 81 columns.
        return QRect(QPoint(z.left, z.top), QPoint(z.right, z.bottom));
    }
    return frame_.isNull() ? QRect() : frame_.rect();
}

// With the aspect kept, 160 x 120 in a window of 400 x 400 is drawn 400 x 300, with about 50 black
// rows above and below. In fill mode, or with nothing to show, it is the whole client area.
QRect VideoPlayWindow::videoRect() const
{
    const QRect client = rect();
    const QRect source = sourceRect();
    if (sizingMode_ == kSizeFill || source.isEmpty())
        return client;
    // Keep the aspect inside the client area, centred.
    QSize size = source.size().scaled(client.size(), Qt::KeepAspectRatio);
    QRect r(QPoint(0, 0), size);
    r.moveCenter(client.center());
    return r;
}

void VideoPlayWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (frame_.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(videoRect(), frame_, sourceRect());
    if (dragging_ && !panning_ && !dragRect_.isEmpty()) {
        painter.setPen(QPen(Qt::white, 1, Qt::DashLine));
        painter.drawRect(dragRect_);
    }
}

// ---------------------------------------------------------------------------------------------
// Mouse: a dragged rectangle zooms in, a click or a Shift drag pans, the middle button pans.

QPoint VideoPlayWindow::toVideo(QPoint at) const
{
    const QRect dest = videoRect();
    const QRect source = sourceRect();
    if (dest.isEmpty() || source.isEmpty())
        return {};
    // Multiplies before dividing so that whole numbers lose little: with 160 columns shown 320
    // wide, x = 80 gives 80 * 160 / 320 = 40. Under a zoom the result is still in the frame's
    // pixels, as the source's corner is added. Points on the black bars are clamped to the nearest
    // edge.
    const int x = source.left() + (at.x() - dest.left()) * source.width() / std::max(1, dest.width());
    const int y = source.top() + (at.y() - dest.top()) * source.height() / std::max(1, dest.height());
    return QPoint(std::clamp(x, source.left(), source.right()), std::clamp(y, source.top(), source.bottom()));
}

void VideoPlayWindow::panTo(QPoint at)
{
    if (player_ == nullptr || player_->zoomStack().empty() || frame_.isNull())
        return;
    const QPoint centre = toVideo(at);
    QRect z = sourceRect();
    z.moveCenter(centre);
    // Moves the zoomed part back when the centre lies near the frame's edge. Swapping the top of
    // the stack keeps its depth, so one step back still undoes one zoom.
    z = keepInArea(z, frame_.rect());
    player_->PopZoom();
    player_->PushZoom(Rect16(z.left(), z.top(), z.right(), z.bottom()));
    update();
}

void VideoPlayWindow::mousePressEvent(QMouseEvent* event)
{
    raise();
    setFocus();
    if (player_ == nullptr)
        return;
    if (event->button() == Qt::LeftButton) {
        // The clip waits during the drag, and the release lets it go on through resumeSuspended.
        player_->Suspend();
        dragging_ = true;
        panning_ = (event->modifiers() & Qt::ShiftModifier) != 0;
        dragStart_ = event->position().toPoint();
        // Left empty until the mouse moves, which is how the release tells a plain click from a
        // drag.
        dragRect_ = QRect();
        setCursor(panning_ ? Qt::SizeAllCursor : Qt::CrossCursor);
    } else if (event->button() == Qt::RightButton) {
        lastRightClick_ = event->position().toPoint();
    }
}

void VideoPlayWindow::mouseMoveEvent(QMouseEvent* event)
{
    // Mouse tracking is on, so moves also arrive with no button held.
    if (!dragging_)
        return;
    if (panning_) {
        panTo(event->position().toPoint());
        return;
    }
    // Normalized so that a drag up or to the left also has a positive size.
    dragRect_ = QRect(dragStart_, event->position().toPoint()).normalized();
    update();
}

void VideoPlayWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton) {
        panTo(event->position().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton || !dragging_)
        return;
    dragging_ = false;
    unsetCursor();
    if (player_ != nullptr && !panning_) {
        // A rectangle of 2 pixels or less in either direction counts as a click and pans instead.
        if (dragRect_.width() > 2 && dragRect_.height() > 2) {
            // Both corners are mapped before the zoom is pushed, since toVideo depends on the
            // current one. A drag lying wholly on a black bar is clamped to a line, fails the test
            // below and adds no zoom.
            const QPoint a = toVideo(dragRect_.topLeft());
            const QPoint b = toVideo(dragRect_.bottomRight());
            if (b.x() > a.x() && b.y() > a.y())
                player_->PushZoom(Rect16(a.x(), a.y(), b.x(), b.y()));
        } else {
            panTo(event->position().toPoint());
        }
    }
    dragRect_ = QRect();
    resumeSuspended();
    update();
}

// ---------------------------------------------------------------------------------------------
// Keys act by their meaning (Escape, Page Up and Down, the browser's stepping keys).

void VideoPlayWindow::keyPressEvent(QKeyEvent* event)
{
    // The keys act on release; the press is accepted so that it does not travel on to the parent.
    event->accept();
}

void VideoPlayWindow::keyReleaseEvent(QKeyEvent* event)
{
    // A held key sends repeated releases, which are dropped here so that it acts once.
    if (event->isAutoRepeat())
        return;
    switch (event->key()) {
    case Qt::Key_Escape:
        // Closes this window's clip as well. The window itself still exists until the event loop
        // deletes it, so the handler can finish.
        CloseAllExcept(nullptr, nullptr);
        ViewerList::CloseAllFor(nullptr, nullptr);
        break;
    case Qt::Key_PageUp:
        WindowLayout::SetStayOnTop(true, -1, -1);
        break;
    case Qt::Key_PageDown:
        WindowLayout::SetStayOnTop(false, -1, -1);
        break;
    case Qt::Key_Space:
        ViewerHost::Get().Notify(kVkSpace, where_);
        break;
    case Qt::Key_End:
        ViewerHost::Get().Notify(kVkEnd, where_);
        break;
    case Qt::Key_Home:
        ViewerHost::Get().Notify(kVkHome, where_);
        break;
    case Qt::Key_Left:
        ViewerHost::Get().Notify(kVkLeft, where_);
        break;
    case Qt::Key_Up:
        ViewerHost::Get().Notify(kVkUp, where_);
        break;
    case Qt::Key_Right:
        ViewerHost::Get().Notify(kVkRight, where_);
        break;
    case Qt::Key_Down:
        ViewerHost::Get().Notify(kVkDown, where_);
        break;
    default:
        QWidget::keyReleaseEvent(event);
        return;
    }
    event->accept();
}

// ---------------------------------------------------------------------------------------------
// Context menu and commands

void VideoPlayWindow::contextMenuEvent(QContextMenuEvent* event)
{
    if (player_ == nullptr)
        return;
    // A quick right click after the last control operation steps the zoom instead.
    if (event->reason() == QContextMenuEvent::Mouse && player_->GetIdleMilliseconds() < kQuickClickMs
        && player_->GetState() == MediaPlayObject::kSuspended) {
        const Qt::KeyboardModifiers mods = QApplication::keyboardModifiers();
        // Shift wins when both keys are held. With neither, the click goes one zoom back.
        Command(mods & Qt::ShiftModifier     ? video_cmd::kFullSize
                : mods & Qt::ControlModifier ? video_cmd::kOriginalSize
                                             : video_cmd::kZoomBack);
        return;
    }
    lastRightClick_ = event->pos();
    showMenu(event->globalPos());
}

void VideoPlayWindow::showMenu(QPoint at)
{
    const HandlerScope scope(*this);
    player_->Suspend();
    // A running slide show waits while the user chooses, as it does for a picture's menu.
    ViewerHost& host = ViewerHost::Get();
    // State 1 is taken as running. Only a show that was paused here is resumed below, and only if
    // it is still in state 2, so one that stopped or went on during the menu is left alone.
    const bool pauseShow = host.SlideShowState() == 1;
    if (pauseShow)
        host.PauseSlideShow(true);
    // The menu is not a child on this stack frame, so it is deleted once whatever happens to
    // this window meanwhile.
    menu_ = new QMenu(this);
    QMenu& menu = *menu_;
    // Closing the clip from within the menu's loop can leave menu_ without a menu to point to. The
    // guard turns null if the menu is deleted, so neither the answer nor the deletion below
    // touches one that is gone.
    const QPointer<QMenu> guard = menu_;
    const bool zoomed = !player_->zoomStack().empty();
    auto add = [&menu](QMenu* to, const QString& text, int id) {
        QAction* a = (to ? to : &menu)->addAction(text);
        a->setData(id);
        return a;
    };
    QAction* zoom = add(nullptr, zoomed ? tr("&Zoom back") : tr("&Zoom out"), video_cmd::kZoomBack);
    zoom->setEnabled(zoomed);
    menu.setDefaultAction(zoom);
    add(nullptr, tr("&Pan"), video_cmd::kPan)->setEnabled(zoomed);
    if (!fullScreen_) {
        add(nullptr, tr("&Original Size"), video_cmd::kOriginalSize);
        add(nullptr, tr("&Full Size"), video_cmd::kFullSize);
    }
    menu.addSeparator();
    const int state = player_->GetState();
    auto* group = new QActionGroup(&menu);
    // The clip was suspended for this menu, so a suspended state is shown as Play.
    for (auto [text, id, on] :
        { std::tuple { tr("&Play"), video_cmd::kPlay,
              state == MediaPlayObject::kPlaying || state == MediaPlayObject::kSuspended },
            std::tuple { tr("P&ause"), video_cmd::kPause, state == MediaPlayObject::kPaused },
            std::tuple { tr("&Stop"), video_cmd::kStop, state == MediaPlayObject::kStopped } }) {
        QAction* a = add(nullptr, text, id);
        a->setCheckable(true);
        a->setChecked(on);
        group->addAction(a);
    }
    // The entry carries the opposite of the present setting, while its check mark shows the
    // present one.
    QAction* repeat
        = add(nullptr, tr("&Repeat"), player_->GetRepeat() ? video_cmd::kRepeatOff : video_cmd::kRepeatOn);
    repeat->setCheckable(true);
    repeat->setChecked(player_->GetRepeat());
    menu.addSeparator();
    add(nullptr, tr("&Tile"), video_cmd::kTile);
    add(nullptr, tr("&Keep Image"), video_cmd::kKeepImage);
    add(nullptr, tr("K&eep All"), video_cmd::kKeepAll);
    QMenu* display = menu.addMenu(tr("&Display"));
    add(display, tr("&Next File"), video_cmd::kNextFile);
    add(display, tr("&Prev File"), video_cmd::kPrevFile);
    add(display, tr("&First File"), video_cmd::kFirstFile);
    add(display, tr("&Last File"), video_cmd::kLastFile);
    add(display, tr("&Random File"), video_cmd::kRandomFile);
    menu.addSeparator();
    add(nullptr, tr("&Close"), video_cmd::kClose);
    add(nullptr, tr("Close &All"), video_cmd::kCloseAll);
    menu.addSeparator();
    add(nullptr, tr("&Properties"), video_cmd::kProperties);
    // "&Pan", "&Play" and "&Properties" share P: the key steps between them.
    CycleSharedMnemonics(menu);
    QAction* chosen = menu.exec(at);
    // Read before the menu is deleted, as the chosen action goes with it. A menu that was
    // dismissed or destroyed gives 0.
    const int command = guard != nullptr && chosen != nullptr ? chosen->data().toInt() : 0;
    delete guard.data();
    // The command acts on this clip, so it runs while the show still waits (a dialog it opens,
    // the file's properties, is read meanwhile). A cancelled menu runs only the common tail: the
    // clip paused for the menu plays again. The menu's loop may have closed the clip (the show
    // stopped, the window was closed); Command then does nothing.
    Command(command);
    // The show goes on without stepping at once: resuming would show the next file now, in this
    // clip's place; the clip plays on where it was and the show steps at its next beat.
    if (pauseShow && host.SlideShowState() == 2)
        host.ResumeSlideShowOnSchedule();
}

void VideoPlayWindow::resumeSuspended()
{
    // A clip that a command has just paused or stopped is no longer suspended, so it stays as the
    // command left it.
    if (player_ != nullptr && player_->GetState() == MediaPlayObject::kSuspended)
        player_->Play();
}

void VideoPlayWindow::Command(int id)
{
    if (player_ == nullptr)
        return;
    // Showing the file's properties may run an event loop in which the clip is closed; the scope
    // keeps the window until this returns.
    const HandlerScope scope(*this);
    VideoPlayObject* player = player_;
    const QRect area = ownerArea();
    switch (id) {
    case video_cmd::kZoomBack:
        player->PopZoom();
        update();
        break;
    case video_cmd::kPan:
        panTo(lastRightClick_);
        break;
    case video_cmd::kFullSize: {
        // The shape is fitted to the whole area: a 4:3 picture in 640 x 480 fills it, while in a
        // square of 600 it gets 600 x 450.
        QRect r(QPoint(0, 0),
            sizingMode_ == kSizeAspect ? FitToAspect(area.size(), player->shownAspect(), area.size())
                                       : area.size());
        r.moveTopLeft(area.topLeft());
        setGeometry(keepInArea(r, area));
        break;
    }
    case video_cmd::kOriginalSize:
        player->ClearZoom();
        if (player->videoWidth() > 0)
            setGeometry(keepInArea(
                QRect(geometry().topLeft(), QSize(player->videoWidth(), player->videoHeight())), area));
        update();
        break;
    case video_cmd::kPlay:
        player->Play();
        break;
    case video_cmd::kPause:
        player->Pause();
        break;
    case video_cmd::kStop:
        player->Stop();
        player->SetPosition(0);
        break;
    case video_cmd::kRepeatOn:
        player->SetRepeat(true);
        break;
    case video_cmd::kRepeatOff:
        player->SetRepeat(false);
        break;
    case video_cmd::kKeepImage:
        VideoRegistry::KeepWindow(player);
        break;
    case video_cmd::kKeepAll:
        for (VideoPlayObject* v : VideoRegistry::AllOfOwner(player->owner()))
            VideoRegistry::KeepWindow(v);
        break;
    case video_cmd::kTile:
        if (owner_ != nullptr)
            WindowLayout::TileWindows(owner_, true, true);
        break;
    case video_cmd::kProperties:
        if (const FileItem* item = player->shownFile()) {
            CatalogueViewerFile file(*item);
            ViewerHost::Get().ShowFileProperties(&file, this);
        }
        break;
    case video_cmd::kClose: {
        const QPointer<QWidget> owner = owner_;
        ClosePlayer();
        if (owner != nullptr)
            WindowLayout::TileWindows(owner, true, true);
        // Returns instead of breaking: the player is deleted, and the common tail is for a clip
        // that is still open.
        return;
    }
    case video_cmd::kCloseAll:
        CloseAllExcept(
            owner_ != nullptr ? static_cast<QObject*>(owner_.data()) : ViewerList::DesktopOwner(), nullptr);
        return;
    case video_cmd::kNextFile:
        // The file commands send the host the same codes as the arrow, Home, End and Space keys,
        // so the menu and the keyboard step alike.
        ViewerHost::Get().Notify(kVkRight, where_);
        break;
    case video_cmd::kPrevFile:
        ViewerHost::Get().Notify(kVkLeft, where_);
        break;
    case video_cmd::kFirstFile:
        ViewerHost::Get().Notify(kVkHome, where_);
        break;
    case video_cmd::kLastFile:
        ViewerHost::Get().Notify(kVkEnd, where_);
        break;
    case video_cmd::kRandomFile:
        ViewerHost::Get().Notify(kVkSpace, where_);
        break;
    default:
        break;
    }
    // Stepping to another file or reading the properties may have closed this clip meanwhile.
    if (player_ == nullptr)
        return;
    resumeSuspended();
    // Comes last, when the state is settled, and also with 0 after a cancelled menu, so the
    // callback must expect an id that is no command.
    player_->CallCommandCallback(id);
}

// ---------------------------------------------------------------------------------------------
// Full screen and closing

bool VideoPlayWindow::SetFullScreen(bool on)
{
    if (on == fullScreen_ || player_ == nullptr)
        return false;
    // Noted before suspending, so that a clip which was not playing is not started by the change.
    const bool wasPlaying = player_->GetState() == MediaPlayObject::kPlaying;
    player_->Suspend();
    if (on) {
        // Parent and geometry are saved before setParent, which changes both. It also hides the
        // window, so both branches have to show it again.
        savedParent_ = parentWidget();
        savedGeometry_ = geometry();
        setParent(nullptr, Qt::Window | Qt::FramelessWindowHint);
        fullScreen_ = true;
        setGeometry(desktopArea());
        showFullScreen();
    } else {
        fullScreen_ = false;
        setParent(savedParent_, savedParent_ != nullptr ? Qt::Widget : Qt::Window | Qt::FramelessWindowHint);
        // The saved geometry is in the old parent's coordinates, so it is set after the parent is
        // back.
        setGeometry(savedGeometry_);
        show();
    }
    raise();
    setFocus();
    if (wasPlaying)
        resumeSuspended();
    return true;
}

void VideoPlayWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    // The player's Link hides the window and has it deleted later, so closing by the user ends the
    // same way as the menu's Close, but without tiling the others.
    ClosePlayer();
}

} // namespace quarn
