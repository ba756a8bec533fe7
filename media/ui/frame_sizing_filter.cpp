/*
 * Lets the user size a window by dragging its edges, through an event filter on the window itself.
 * Moves without a button set the edge mode and the cursor; a left press starts a drag only if a
 * hover has set both, and the mode then stays fixed until the release. Each drag step works from
 * the window's rectangle at that moment and the mouse's screen point, so no start position is
 * kept.
 */
#include "media/ui/frame_sizing_filter.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>

namespace quarn {

Qt::CursorShape CursorShapeOf(SizingCursor cursor)
{
    switch (cursor) {
    case SizingCursor::Vertical:
        return Qt::SizeVerCursor;
    case SizingCursor::Horizontal:
        return Qt::SizeHorCursor;
    case SizingCursor::NwSe:
        return Qt::SizeFDiagCursor;
    case SizingCursor::NeSw:
        return Qt::SizeBDiagCursor;
    case SizingCursor::Move:
        return Qt::SizeAllCursor;
    default:
        return Qt::ArrowCursor;
    }
}

FrameSizingFilter::FrameSizingFilter(QWidget* window, Apply apply)
    : QObject(window)
    , window_(window)
    , apply_(std::move(apply))
{
    // Without tracking, Qt sends moves only while a button is down, and the hover that must come
    // before a drag would not be seen.
    window_->setMouseTracking(true);
    window_->installEventFilter(this);
}

FrameSizingFilter::~FrameSizingFilter()
{
    if (dragging_ && QWidget::mouseGrabber() == window_)
        window_->releaseMouse();
}

QRect FrameSizingFilter::screenRect() const
{
    return QRect(window_->mapToGlobal(QPoint(0, 0)), window_->size());
}

void FrameSizingFilter::showCursor(int mode)
{
    const Qt::CursorShape shape = CursorShapeOf(EdgeModeCursor(mode));
    if (cursorShown_ && window_->cursor().shape() == shape)
        return;
    // The window's cursor is saved once, until restoreCursor clears the flag; saving again on the
    // way from one edge to another would keep a sizing cursor as the window's own.
    if (!savedCursor_) {
        savedCursor_ = true;
        hadCursor_ = window_->testAttribute(Qt::WA_SetCursor);
        saved_ = window_->cursor();
    }
    window_->setCursor(shape);
    cursorShown_ = true;
}

void FrameSizingFilter::restoreCursor()
{
    if (savedCursor_) {
        // A window that had no cursor of its own goes back to inheriting one; setting the saved
        // shape would pin it.
        if (hadCursor_)
            window_->setCursor(saved_);
        else
            window_->unsetCursor();
        savedCursor_ = false;
    }
    cursorShown_ = false;
}

bool FrameSizingFilter::EdgeCursor(QPoint global)
{
    if (dragging_)
        return EdgeDrag(global);
    const QRect r = screenRect();
    // The right and bottom passed are one past the last pixel: left 100 and width 200 give 300,
    // where QRect::right() gives 299.
    mode_ = EdgeModeAt(
        WinRect { r.left(), r.top(), r.left() + r.width(), r.top() + r.height() }, global.x(), global.y());
    if (mode_ == kEdgeNone)
        restoreCursor();
    else
        showCursor(mode_);
    return false;
}

bool FrameSizingFilter::EdgeDrag(QPoint global)
{
    if (!dragging_)
        return false;
    const QRect r = screenRect();
    WinRect out;
    if (!EdgeDragRect(WinRect { r.left(), r.top(), r.left() + r.width(), r.top() + r.height() }, mode_,
            global.x(), global.y(), out))
        return false;
    QPoint topLeft(out.left, out.top);
    // A child window is placed in its parent's coordinates, a top-level one in the screen's.
    if (QWidget* parent = window_->parentWidget(); parent != nullptr && !window_->isWindow())
        topLeft = parent->mapFromGlobal(topLeft);
    if (!EdgeModeMoves(mode_))
        topLeft = window_->pos();
    const QRect placed(topLeft, QSize(out.width(), out.height()));
    if (apply_)
        apply_(placed);
    else
        window_->setGeometry(placed);
    return true;
}

bool FrameSizingFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != window_)
        return false;
    switch (event->type()) {
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        const QPoint global = e->globalPosition().toPoint();
        if (dragging_) {
            // Whether an edge moved: the event is taken either way.
            (void)EdgeDrag(global);
            return true;
        }
        if (e->buttons() == Qt::NoButton)
            // Whether the mouse is over an edge: the cursor shows it.
            (void)EdgeCursor(global);
        return false;
    }
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton || !cursorShown_ || mode_ == kEdgeNone)
            return false;
        dragging_ = true;
        // The grab keeps the moves coming, with the sizing cursor, when the pointer runs off the
        // window.
        window_->grabMouse(window_->cursor());
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (!dragging_ || e->button() != Qt::LeftButton)
            return false;
        // Whether an edge moved: the drag ends either way.
        (void)EdgeDrag(e->globalPosition().toPoint());
        // Cleared before EdgeCursor below, which would otherwise pass the point to EdgeDrag again
        // and leave the mode and cursor as they were.
        dragging_ = false;
        if (QWidget::mouseGrabber() == window_)
            window_->releaseMouse();
        // Whether the mouse is over an edge: the cursor shows it.
        (void)EdgeCursor(e->globalPosition().toPoint());
        return true;
    }
    case QEvent::Leave:
        if (!dragging_)
            restoreCursor();
        return false;
    default:
        return false;
    }
}

} // namespace quarn
