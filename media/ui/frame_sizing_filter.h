// FrameSizingFilter: the sizing edge of a frameless picture or video window. Watching the
// window's mouse events, it shows the sizing cursor while the pointer is over the band of
// kEdgeBand pixels at an edge (the window's own cursor comes back off the edges); a left press
// while that cursor shows takes the mouse, and moves drag the edge until the release. A drag
// that would leave the window narrower or lower than kMinEdgeSize pixels is refused: the window
// stays as it is and the move reports no resize.
//
// A press on the edge without a sizing cursor shown first (no hover) is left to the window, so
// a plain click keeps its meaning there.
//
// Ownership: a child of the window it watches, which it must not outlive. The apply function
// places the window (parent coordinates); none: QWidget::setGeometry. User-interface thread
// only (checked: UiThreadOnly).
#pragma once

#include "media/show/frame_sizing.h"
#include "platform/qt/ui_thread.h"

#include <QCursor>
#include <QObject>
#include <QPoint>
#include <QRect>

#include <functional>

class QWidget;

namespace quarn {

Qt::CursorShape CursorShapeOf(SizingCursor cursor);

class FrameSizingFilter : public QObject {
    UiThreadOnly uiThread_;

public:
    using Apply = std::function<void(const QRect& rect)>;

    // Installs itself on the window (after the window's other filters, so it sees the mouse
    // first).
    explicit FrameSizingFilter(QWidget* window, Apply apply = {});
    ~FrameSizingFilter() override;

    // The mouse moved to the screen point: during a drag resizes (answers whether it did);
    // otherwise sets the edge mode and cursor and answers false.
    bool EdgeCursor(QPoint global);
    // Applies the current edge mode for the screen point; false when there is no drag or the
    // new size was refused.
    bool EdgeDrag(QPoint global);
    // The window rectangle in screen coordinates.
    QRect screenRect() const;

    int mode() const { return mode_; }
    bool dragging() const { return dragging_; }
    bool sizingCursorShown() const { return cursorShown_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showCursor(int mode);
    void restoreCursor();

    QWidget* window_ = nullptr;
    Apply apply_;
    int mode_ = kEdgeNone;
    bool dragging_ = false;
    bool cursorShown_ = false;
    bool savedCursor_ = false;
    bool hadCursor_ = false;
    QCursor saved_;
};

} // namespace quarn
