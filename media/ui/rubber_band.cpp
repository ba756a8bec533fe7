/*
 * Keeps two corner points and shows the rectangle between them while active. The corner setters go
 * through Draw, which compares the wanted state with drawn_ and acts only on a change; SetActive
 * has to come before the corners, as an inactive band draws nothing. The time of activation later
 * tells a drag from a click.
 */
#include "media/ui/rubber_band.h"

#include <QRect>
#include <QWidget>

#include <algorithm>
#include <chrono>

namespace quarn {

RubberBand::RubberBand(QWidget* surface, Clock clock)
    : surface_(surface)
    , clock_(std::move(clock))
{ }

RubberBand::~RubberBand()
{
    if (active_)
        Draw(false);
    // The pointer is null if the surface has already deleted the band, and deleting null does
    // nothing.
    delete band_.data();
}

std::int64_t RubberBand::now() const
{
    if (clock_)
        return clock_();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void RubberBand::Draw(bool on)
{
    if (!active_ || on == drawn_)
        return;
    drawn_ = on;
    ++drawCount_;
    if (surface_ == nullptr)
        return;
    if (on) {
        if (band_ == nullptr)
            band_ = new QRubberBand(QRubberBand::Rectangle, surface_);
        band_->setGeometry(QRect(QPoint(std::min(start_.x(), end_.x()), std::min(start_.y(), end_.y())),
            QPoint(std::max(start_.x(), end_.x()), std::max(start_.y(), end_.y()))));
        band_->show();
    } else if (band_ != nullptr) {
        band_->hide();
    }
}

void RubberBand::SetActive(bool on)
{
    if (on == active_)
        return;
    // Comes before the flag changes: once inactive, Draw returns early and the outline would stay
    // on the surface.
    Draw(false);
    active_ = on;
    if (on)
        activatedAt_ = now();
}

void RubberBand::SetStart(int x, int y)
{
    Draw(false);
    start_ = QPoint(x, y);
    Draw(true);
}

void RubberBand::SetEnd(int x, int y)
{
    Draw(false);
    end_ = QPoint(x, y);
    Draw(true);
}

bool RubberBand::GetRect(QPoint& topLeft, QPoint& bottomRight) const
{
    if (active_) {
        topLeft = QPoint(std::min(start_.x(), end_.x()), std::min(start_.y(), end_.y()));
        bottomRight = QPoint(std::max(start_.x(), end_.x()), std::max(start_.y(), end_.y()));
    }
    return IsDrag();
}

bool RubberBand::IsDrag() const
{
    return active_ && now() - activatedAt_ >= kDragMilliseconds;
}

} // namespace quarn
