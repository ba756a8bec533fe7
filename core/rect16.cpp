/*
 * Geometry on rectangles whose right and bottom pixels belong to them. The reshaping methods work
 * out new edges in int and pass them to set(), which clamps each to 16 bits and then puts them in
 * order. Sizes that come from a ratio or a factor are rounded by roundHalfAway() and kept at 1 or
 * more before they get there.
 */
#include "core/rect16.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarn {

namespace {

// Values outside the range stick at its nearer end instead of wrapping: 40000 becomes 32767.
std::int16_t clamp16(long long v)
{
    return static_cast<std::int16_t>(std::clamp<long long>(
        v, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
}

} // namespace

int roundHalfAway(double value)
{
    if (!std::isfinite(value))
        return 0;
    double r = std::round(value);
    // Converting a double outside int's range is undefined, so both ends are tested before the
    // cast.
    if (r > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (r < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(r);
}

int roundHalfUp(double value)
{
    if (!std::isfinite(value))
        return 0;
    return roundHalfAway(std::floor(value + 0.5));
}

void Rect16::normalise()
{
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
}

void Rect16::clear()
{
    left = top = right = bottom = 0;
}

void Rect16::fromSize(int width, int height)
{
    set(0, 0, width - 1, height - 1);
}

// Each edge is clamped on its own, so a rectangle reaching past the range is cut short: set(32760,
// 0, 32859, 9) ends with right 32767 and width 8.
void Rect16::set(int l, int t, int r, int b)
{
    left = clamp16(l);
    top = clamp16(t);
    right = clamp16(r);
    bottom = clamp16(b);
    normalise();
}

void Rect16::fromWinRect(const WinRect& r)
{
    set(r.left, r.top, r.right - 1, r.bottom - 1);
}

WinRect Rect16::toWinRect() const
{
    // The edges widen to int before 1 is added, so a right edge of 32767 gives 32768.
    return WinRect { left, top, right + 1, bottom + 1 };
}

void Rect16::fromOriginSize(int x, int y, int width, int height)
{
    set(x, y, x + width - 1, y + height - 1);
}

void Rect16::setWidth(int width)
{
    set(left, top, left + width - 1, bottom);
}

void Rect16::setHeight(int height)
{
    set(left, top, right, top + height - 1);
}

void Rect16::moveTo(int x, int y)
{
    int w = width(), h = height();
    set(x, y, x + w - 1, y + h - 1);
}

void Rect16::offset(int dx, int dy)
{
    set(left + dx, top + dy, right + dx, bottom + dy);
}

void Rect16::inflate(int n)
{
    set(left - n, top - n, right + n, bottom + n);
}

void Rect16::deflate(int n)
{
    // Never past the centre: a rectangle deflated too far keeps one pixel.
    int w = width(), h = height();
    // A side of 5 can lose at most 2 at each end and keeps 1 pixel; a side of 6 also loses at most
    // 2 and keeps 2.
    int nx = std::min(n, (w - 1) / 2), ny = std::min(n, (h - 1) / 2);
    set(left + nx, top + ny, right - nx, bottom - ny);
}

void Rect16::fitAspect(double ratio)
{
    // Written as a negated test so that NaN is refused too; the rectangle then stays as it was.
    if (!(ratio > 0.0) || !std::isfinite(ratio))
        return;
    int w = width(), h = height();
    int nw = w, nh = h;
    // For 100 by 50 at ratio 1.0, 100 exceeds 50, so the width drops to 50 and left moves in by
    // 25.
    if (static_cast<double>(w) > h * ratio)
        nw = std::max(1, roundHalfAway(h * ratio));
    else
        nh = std::max(1, roundHalfAway(w / ratio));
    int l = left + roundHalfAway((w - nw) / 2.0);
    int t = top + roundHalfAway((h - nh) / 2.0);
    set(l, t, l + nw - 1, t + nh - 1);
}

void Rect16::centreOn(int x, int y)
{
    int w = width(), h = height();
    // Matches centreX(): width 4 centred on 10 starts at 8, and 8 + 4 / 2 is 10 again.
    int l = x - w / 2, t = y - h / 2;
    set(l, t, l + w - 1, t + h - 1);
}

void Rect16::scale(double factor)
{
    if (!(factor > 0.0) || !std::isfinite(factor))
        return;
    int w = width(), h = height();
    int nw = std::max(1, roundHalfAway(w * factor)), nh = std::max(1, roundHalfAway(h * factor));
    // Halving a width of 10 gives 5, and left moves in by 2.5 rounded to 3.
    int l = left + roundHalfAway((w - nw) / 2.0);
    int t = top + roundHalfAway((h - nh) / 2.0);
    set(l, t, l + nw - 1, t + nh - 1);
}

bool Rect16::intersects(const Rect16& o) const
{
    // Edges are inclusive, so right 9 meets left 9 but not left 10.
    return left <= o.right && o.left <= right && top <= o.bottom && o.top <= bottom;
}

void Rect16::mapPoint(const Rect16& from, const Rect16& to, int& x, int& y)
{
    x = to.left + roundHalfAway(static_cast<double>(x - from.left) * to.width() / from.width());
    y = to.top + roundHalfAway(static_cast<double>(y - from.top) * to.height() / from.height());
}

Rect16 Rect16::mapRect(const Rect16& from, const Rect16& to, const Rect16& r)
{
    // Maps the exclusive far edges and takes the 1 off afterwards, so that neighbours stay
    // adjacent. From width 10 to width 20, both starting at 0, columns 0..4 map through 0 and 5 to
    // 0 and 10, giving 0..9.
    int l = r.left, t = r.top, rr = r.right + 1, b = r.bottom + 1;
    mapPoint(from, to, l, t);
    mapPoint(from, to, rr, b);
    return Rect16(l, t, std::max(l, rr - 1), std::max(t, b - 1));
}

} // namespace quarn
