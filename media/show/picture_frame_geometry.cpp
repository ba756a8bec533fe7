/*
 * Both methods build a rectangle from the same start, edge band and fill; only ComputeDestRect
 * also fits the aspect, applies the fixed size and stores the result in dest.
 */
#include "media/show/picture_frame_geometry.h"

#include <cmath>

namespace quarn {

Rect16 PictureFrameGeometry::PictureArea() const
{
    Rect16 r = dest;
    if (!fixedRect) {
        r = useWindowRect ? window : client;
        if (edgeWidth > 0)
            r.deflate(edgeWidth);
    }
    if (fill > 0.0 && fill < 1.0)
        r.scale(fill);
    return r;
}

Rect16 PictureFrameGeometry::ComputeDestRect(double aspect)
{
    // A zero, negative, infinite or NaN ratio skips every step that multiplies or divides by it.
    const bool sound = aspect > 0.0 && std::isfinite(aspect);
    Rect16 r = dest;
    if (!fixedRect) {
        r = useWindowRect ? window : client;
        if (edgeWidth > 0)
            r.deflate(edgeWidth);
        if (keepAspect && sound)
            r.fitAspect(aspect);
    }
    if (fill > 0.0 && fill < 1.0)
        r.scale(fill);
    if (fixedWidth >= 1 && fixedHeight >= 1 && clamp) {
        // The centre is taken before resizing, so the picture shrinks in place: 400x200 at (0, 0),
        // aspect 2, fixed 100x80 gives 100x50 at (150, 75).
        const int cx = r.left + r.width() / 2, cy = r.top + r.height() / 2;
        int w = r.width(), h = r.height();
        if (w >= fixedWidth && h >= fixedHeight && sound) {
            if (w <= h) {
                h = fixedHeight;
                w = static_cast<int>(h * aspect);
            } else {
                w = fixedWidth;
                h = static_cast<int>(w / aspect);
            }
        } else if (w > fixedWidth && sound) {
            w = fixedWidth;
            h = static_cast<int>(w / aspect);
        } else if (h > fixedHeight && sound) {
            h = fixedHeight;
            w = static_cast<int>(h * aspect);
        }
        // Truncation can reach 0: width 100 at aspect 250 gives height 0, raised to 1.
        w = w < 1 ? 1 : w;
        h = h < 1 ? 1 : h;
        r.fromOriginSize(cx - w / 2, cy - h / 2, w, h);
    }
    dest = r;
    return r;
}

} // namespace quarn
