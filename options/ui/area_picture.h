// AreaPicture: the "Area" page's picture of the screen (1549), scaled to fit, with the display
// area drawn in it and a ruler on each side (1550 above, 1551 left, 1552 below, 1553 right).
// Each ruler carries a marker at one edge of the area: the ruler above at the left edge, the
// one on the left at the top edge, the one below at the right edge, the one on the right at the
// bottom edge. Pressing the left button on a marker and moving drags that edge: the position is
// turned from picture pixels into screen pixels by the ratio of the screen's size to the
// picture's, kept on the screen, and told to the owner, which updates its edits and gives the
// area back. Over a marker the cursor is the horizontal or vertical sizing shape.
//
// Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "media/settings/screen_settings.h"
#include "platform/qt/ui_thread.h"

#include <QWidget>

#include <array>
#include <functional>

namespace quarn {

class AreaPicture : public QWidget {
    UiThreadOnly uiThread_;

public:
    // The edges, in the order of the page's edits.
    enum Edge : int { kLeft = 0, kTop = 1, kRight = 2, kBottom = 3 };
    static constexpr std::array<int, 4> kRulerIds { 1550, 1551, 1552, 1553 };
    // How deep each ruler is, in pixels.
    static constexpr int kRulerDepth = 14;

    // Called while an edge is dragged, with the edge and its new place in screen pixels.
    using EdgeMoved = std::function<void(int edge, int value)>;

    explicit AreaPicture(EdgeMoved moved, QWidget* parent = nullptr);

    // The area and the screen it was measured on (its width and height; none uses the
    // desktop's).
    void setArea(const ScreenRect& area);
    const ScreenRect& area() const { return area_; }

    // Where things are drawn (in this widget's pixels): the scaled screen, and an edge's marker.
    QRect screenRect() const;
    QRect markerRect(int edge) const;
    // A screen coordinate of an edge as a place in the picture, and back.
    int toPicture(int edge, int value) const;
    int toScreen(int edge, int position) const;
    int dragging() const { return dragging_; }

    QSize sizeHint() const override { return { 260, 200 }; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int screenWidth() const;
    int screenHeight() const;
    int markerAt(const QPoint& point) const;

    EdgeMoved moved_;
    ScreenRect area_;
    int dragging_ = -1;
};

} // namespace quarn
