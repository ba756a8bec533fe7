// PictureFrameGeometry: where a picture window draws its picture. The window's client (or
// whole-window) rectangle, less an edge frame, brought to the picture's proportions, scaled
// by a fill fraction and, when the window has a fixed picture size, held to that size. The
// picture windows of the user interface keep one of these; it is pure geometry.
//
// A plain value; one thread at a time.
#pragma once

#include "media/rect16.h"

namespace quarn {

struct PictureFrameGeometry {
    Rect16 client; // the client rectangle (origin 0, 0)
    Rect16 window; // the whole window, in client coordinates
    bool useWindowRect = false; // draw over the whole window instead of the client area
    bool fixedRect = false; // keep the stored destination rectangle as the start
    int edgeWidth = 0; // frame band on every side
    bool keepAspect = true;
    double fill = 1.0; // strictly between 0 and 1: the picture is scaled by it about the centre
    int fixedWidth = -1; // fixed picture size; none when below 1
    int fixedHeight = -1;
    bool clamp = true; // hold the picture to the fixed size
    Rect16 dest; // the last destination rectangle

    // The room the picture has: the client (or whole-window) rectangle less the edge frame,
    // scaled by the fill fraction; the stored destination when it is fixed.
    Rect16 PictureArea() const;
    // Computes and stores the destination rectangle for a picture whose shown part has the
    // given width-to-height ratio.
    Rect16 ComputeDestRect(double aspect);
};

} // namespace quarn
