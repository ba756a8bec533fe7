// RubberBand: the selection rectangle the user drags over a picture. Drawing it again with the
// same state draws nothing, so the outline is never doubled; moving a corner takes the old
// outline away before the new one is drawn. A press released within kDragMilliseconds of
// activation is a click, not a selection (IsDrag).
//
// The outline is a QRubberBand on the surface widget, shown while drawn.
//
// Ownership: the band's widget is a child of the surface and goes with it; the object may
// outlive the surface (it then draws nothing). User-interface thread only (checked:
// UiThreadOnly).
#pragma once

#include "platform/qt/ui_thread.h"

#include <QPoint>
#include <QPointer>
#include <QRubberBand>

#include <cstdint>
#include <functional>

class QWidget;

namespace quarn {

class RubberBand {
    UiThreadOnly uiThread_;

public:
    static constexpr int kDragMilliseconds = 220;
    // Milliseconds from any fixed start; none: a steady clock.
    using Clock = std::function<std::int64_t()>;

    explicit RubberBand(QWidget* surface, Clock clock = {});
    ~RubberBand();
    RubberBand(const RubberBand&) = delete;
    RubberBand& operator=(const RubberBand&) = delete;

    // While active, draws (on) or takes away (off) the outline when that changes anything.
    void Draw(bool on);
    // On a change: takes a drawn outline away, and on activation notes the time.
    void SetActive(bool on);
    // Each takes the outline away while active, keeps the point and draws again while active.
    void SetStart(int x, int y);
    void SetEnd(int x, int y);
    // While active, the corners with the smaller and the larger coordinates; answers IsDrag.
    bool GetRect(QPoint& topLeft, QPoint& bottomRight) const;
    // Active, and activated at least kDragMilliseconds ago.
    bool IsDrag() const;

    bool active() const { return active_; }
    bool drawn() const { return drawn_; }
    // How many times the outline was put on or taken off the surface.
    int drawCount() const { return drawCount_; }

private:
    std::int64_t now() const;

    QPointer<QWidget> surface_;
    QPointer<QRubberBand> band_;
    Clock clock_;
    bool active_ = false;
    bool drawn_ = false;
    QPoint start_;
    QPoint end_;
    std::int64_t activatedAt_ = 0;
    int drawCount_ = 0;
};

} // namespace quarn
