/*
 * Computes where viewer windows go, which part of a picture they show and when an animation moves
 * on. The functions work on plain values and keep nothing between calls; ZoomStack alone holds
 * state. Window placement uses the coordinates of the given area, while source rectangles are in
 * picture pixels and are held inside the picture. WindowToPicture and WindowRectToPicture lead
 * from the first kind of coordinates to the second, given the window and picture rectangles that
 * correspond.
 */
#include "media/show/viewer_geometry.h"

#include "media/readers/dib_image.h"

#include <algorithm>
#include <cmath>

namespace quarn {

bool ZoomStack::push(const Rect16& r)
{
    // A full stack refuses the new entry and keeps the old ones, so the caller must check the
    // result.
    if (count_ >= kDepth)
        return false;
    entries_[count_++] = r;
    return true;
}

bool ZoomStack::pop()
{
    if (count_ < 1)
        return false;
    --count_;
    return true;
}

void FitPictureSize(double ratio, int& width, int& height, const SizeLimits& limits)
{
    if (!(ratio > 0.0) || !std::isfinite(ratio))
        return;
    double w = width, h = height;
    if (limits.withFrame) {
        w -= limits.frameWidth;
        h -= limits.frameHeight;
    }
    // Keeps the diagonal of the given size while changing its shape: 300 by 400 at ratio 4/3 has
    // diagonal 500 and becomes 400 by 300. The frame is left out of this step and added back after
    // it.
    double fitted = std::sqrt((w * w + h * h) / (ratio * ratio + 1.0));
    int nh = std::max(1, roundHalfAway(fitted));
    int nw = std::max(1, roundHalfAway(fitted * ratio));
    if (limits.withFrame) {
        nw += limits.frameWidth;
        nh += limits.frameHeight;
    }
    const int aw = limits.areaWidth, ah = limits.areaHeight;
    if (aw >= 1 && ah >= 1 && (nw > aw || nh > ah)) {
        // From here the ratio is that of the outer size, frame included. An 800 by 600 window in a
        // 400 by 400 area is limited by width and becomes 400 by 300.
        double r = static_cast<double>(nw) / nh;
        if (static_cast<double>(nw) * ah > static_cast<double>(nh) * aw) {
            nw = aw;
            nh = std::max(1, roundHalfUp(aw / r));
        } else {
            nh = ah;
            nw = std::max(1, roundHalfUp(ah * r));
        }
    }
    width = nw;
    height = nh;
}

WinRect ClampToArea(const WinRect& area, const WinRect& rect)
{
    const int aw = area.width(), ah = area.height();
    int w = rect.width(), h = rect.height();
    if (aw < 1 || ah < 1 || w < 1 || h < 1)
        return rect;
    WinRect r = rect;
    // A rectangle that fits is only moved, never resized. Because it fits, pulling it in from the
    // right or bottom cannot push it past the left or top.
    if (w <= aw && h <= ah) {
        if (r.right > area.right) {
            r.left = area.right - w;
            r.right = area.right;
        }
        if (r.bottom > area.bottom) {
            r.top = area.bottom - h;
            r.bottom = area.bottom;
        }
        if (r.left < area.left) {
            r.left = area.left;
            r.right = area.left + w;
        }
        if (r.top < area.top) {
            r.top = area.top;
            r.bottom = area.top + h;
        }
        return r;
    }
    // Too large: to the origin, scaled down by the tighter dimension.
    double ratio = static_cast<double>(w) / h;
    if (static_cast<double>(w) * ah >= static_cast<double>(h) * aw) {
        w = aw;
        h = std::clamp(roundHalfUp(aw / ratio), 1, ah);
    } else {
        h = ah;
        w = std::clamp(roundHalfUp(ah * ratio), 1, aw);
    }
    return WinRect { area.left, area.top, area.left + w, area.top + h };
}

int CascadeSteps(int areaWidth)
{
    // Fewer steps in a narrow area keep the windows apart: at width 240, 12 steps are 20 apart,
    // where 20 steps would be 12.
    return areaWidth <= 150 ? 8 : (areaWidth <= 300 ? 12 : 20);
}

void NextCascadePosition(const WinRect& area, int count, int base, int& x, int& y)
{
    const int aw = area.width(), ah = area.height();
    const int steps = CascadeSteps(aw);
    // The remainder is negative when count is below base, hence the correction. With 20 steps in a
    // 600 by 400 area, count 23 and base 0 give step 3, an offset of 90 and 60.
    int k = (count - base) % steps;
    if (k < 0)
        k += steps;
    x = area.left + k * aw / steps;
    y = area.top + k * ah / steps;
}

WinRect PlaceViewerWindow(const ViewerPlacementRequest& q)
{
    const WinRect& a = q.area;
    const int aw = std::max(1, a.width()), ah = std::max(1, a.height());
    int w = q.width, h = q.height;
    const bool fit = q.fitToPicture && q.fit;
    if (fit && w >= 1 && h >= 1)
        q.fit(w, h);
    if (w < 1 || h < 1) {
        w = std::max(1, aw / 3);
        h = std::max(1, ah / 3);
    }
    int x = q.x, y = q.y;
    // A negative coordinate asks for a default: a thirtieth of the area beyond the last window, or
    // the area's edge if there is none.
    if (x < 0)
        x = q.hasLastWindow ? q.lastX + aw / 30 : a.left;
    if (y < 0)
        y = q.hasLastWindow ? q.lastY + ah / 30 : a.top;
    x = std::clamp(x, a.left, a.left + aw - 1);
    y = std::clamp(y, a.top, a.top + ah - 1);
    if (w > aw || h > ah) {
        double s = std::min(static_cast<double>(aw) / w, static_cast<double>(ah) / h);
        w = std::clamp(static_cast<int>(w * s), 1, aw);
        h = std::clamp(static_cast<int>(h * s), 1, ah);
    }
    if (x + w > a.left + aw)
        x = a.left + aw - w;
    if (y + h > a.top + ah)
        y = a.top + ah - h;
    if (fit) {
        // The second fit is needed because the size may have been scaled down, or replaced by a
        // third of the area, since the first. It can push the window over the edge again: a given
        // position is then moved back just far enough, any other goes to the area's edge.
        q.fit(w, h);
        if (x + w > a.left + aw)
            x = q.positionGiven ? std::max(a.left, a.left + aw - w) : a.left;
        if (y + h > a.top + ah)
            y = q.positionGiven ? std::max(a.top, a.top + ah - h) : a.top;
    }
    return WinRect { x, y, x + w, y + h };
}

ScaledPart PartAtScale(
    int pictureWidth, int pictureHeight, double scale, int spaceWidth, int spaceHeight, int x, int y)
{
    ScaledPart part;
    const int pw = std::max(1, pictureWidth), ph = std::max(1, pictureHeight);
    part.source.fromSize(pw, ph);
    if (!(scale > 0.0) || !std::isfinite(scale)) {
        part.width = pw;
        part.height = ph;
        return part;
    }
    // One direction: the picture's length on the screen, or the part of it the space holds.
    auto fit = [scale](int length, int space, int& shown) {
        const int whole = std::max(1, roundHalfAway(length * scale));
        if (space < 1 || whole <= space) {
            shown = whole;
            return length;
        }
        // At scale 3 a space of 100 holds 33 picture pixels, shown as 99, so the scale stays true
        // at the cost of a small gap. At a huge scale one pixel is still held, and its shown
        // length is cut to the space.
        const int held = std::clamp(roundHalfAway(space / scale), 1, length);
        shown = std::clamp(roundHalfAway(held * scale), 1, space);
        return held;
    };
    const int sw = fit(pw, spaceWidth, part.width);
    const int sh = fit(ph, spaceHeight, part.height);
    part.whole = sw == pw && sh == ph;
    // Centres the part on x, then slides it back inside the picture; sw never exceeds pw, so the
    // clamp range is valid.
    const int left = std::clamp(x - sw / 2, 0, pw - sw);
    const int top = std::clamp(y - sh / 2, 0, ph - sh);
    part.source.fromOriginSize(left, top, sw, sh);
    return part;
}

Rect16 CentreSource(const Rect16& source, int pictureWidth, int pictureHeight, int x, int y)
{
    Rect16 r = source;
    r.centreOn(x, y);
    // A move by zero does the work of limiting the size and keeping the rectangle inside the
    // picture.
    return MoveSource(r, pictureWidth, pictureHeight, 0, 0);
}

Rect16 MoveSource(const Rect16& source, int pictureWidth, int pictureHeight, int dx, int dy)
{
    const int w = std::min(source.width(), std::max(1, pictureWidth));
    const int h = std::min(source.height(), std::max(1, pictureHeight));
    // The move stops at the picture's edge without shrinking the part: 400 wide at left 700 in a
    // picture of 1000, moved by 50, ends at 600.
    int l = std::clamp(source.left + dx, 0, std::max(0, pictureWidth - w));
    int t = std::clamp(source.top + dy, 0, std::max(0, pictureHeight - h));
    Rect16 r;
    r.fromOriginSize(l, t, w, h);
    return r;
}

bool WindowToPicture(const Rect16& dest, const Rect16& source, int wx, int wy, int& px, int& py)
{
    if (!dest.contains(wx, wy))
        return false;
    // With a window rectangle 200 wide at 0 and a source 400 wide at 100, wx = 50 gives 100 + 50 *
    // 400 / 200 = 200.
    px = source.left + static_cast<int>(static_cast<double>(wx - dest.left) * source.width() / dest.width());
    py = source.top + static_cast<int>(static_cast<double>(wy - dest.top) * source.height() / dest.height());
    px = std::clamp(px, static_cast<int>(source.left), static_cast<int>(source.right));
    py = std::clamp(py, static_cast<int>(source.top), static_cast<int>(source.bottom));
    return true;
}

bool WindowRectToPicture(const Rect16& dest, const Rect16& source, const Rect16& band, Rect16& out)
{
    if (!dest.intersects(band))
        return false;
    // The band is cut to the picture's window rectangle before the size test, so a large band that
    // only grazes the picture is also rejected. On failure out is left unchanged.
    Rect16 b(std::max(band.left, dest.left), std::max(band.top, dest.top), std::min(band.right, dest.right),
        std::min(band.bottom, dest.bottom));
    if (b.width() < 2 || b.height() < 2)
        return false;
    Rect16 mapped = Rect16::mapRect(dest, source, b);
    Rect16 clipped(std::max(mapped.left, source.left), std::max(mapped.top, source.top),
        std::min(mapped.right, source.right), std::min(mapped.bottom, source.bottom));
    out = clipped;
    return true;
}

int AnimationDelay(const DibImage& picture, int drawn, bool firstArming)
{
    const int count = picture.frameCount();
    const DibImage* frame = picture.frame(drawn);
    if (!frame || frame->frameDelay() < 0)
        return -1;
    int t = frame->frameDelay();
    if (firstArming && count > 1) {
        // The first arming waits by the delay of the frame after the drawn one, wrapping from the
        // last to frame 0. A single frame uses its own delay.
        const DibImage* next = picture.frame((drawn + 1) % count);
        t = next ? next->frameDelay() : t;
    }
    return std::max(kMinFrameMilliseconds, t);
}

AnimationStep NextAnimationStep(int current, int count, int loopRule)
{
    AnimationStep s;
    s.frame = current;
    if (count < 2)
        return s;
    // With 3 frames, 0 and 1 advance under any rule; the rule counts only at frame 2. Stopping and
    // closing leave the frame number where it is, and any rule other than 1 or 2 starts again at
    // 0.
    if (current < count - 1) {
        s.frame = current + 1;
        s.draw = true;
    } else if (loopRule == 1) {
        s.stop = true;
    } else if (loopRule == 2) {
        s.close = true;
    } else {
        s.frame = 0;
        s.draw = true;
    }
    return s;
}

} // namespace quarn
