/*
 * Supplies the surface placeholders are drawn on: a replaceable factory guarded by a mutex, and a
 * plain software canvas used when the factory is unset or gives nothing. begin sizes the surface
 * and discards the previous picture, the shape calls paint on it clipped to its edges, and copyTo
 * converts the result to a bottom-up bitmap. Call order matters, since later shapes overwrite
 * earlier ones.
 */
#include "media/thumbnails/placeholder_canvas.h"

#include "core/threads/thread_annotations.h"
#include "media/readers/bitmap_headers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quarn {

namespace {

Mutex gFactoryMutex;
PlaceholderCanvasFactory gFactory GUARDED_BY(gFactoryMutex);

} // namespace

void setPlaceholderCanvasFactory(PlaceholderCanvasFactory factory)
{
    MutexLock lock(gFactoryMutex);
    gFactory = std::move(factory);
}

std::unique_ptr<PlaceholderCanvas> makePlaceholderCanvas()
{
    PlaceholderCanvasFactory factory;
    {
        MutexLock lock(gFactoryMutex);
        // The factory is copied here and called after the lock is released, so one that itself
        // calls setPlaceholderCanvasFactory cannot deadlock.
        factory = gFactory;
    }
    std::unique_ptr<PlaceholderCanvas> canvas;
    if (factory)
        canvas = factory();
    // Because of this fallback the result is never null, and drawPlaceholder uses it unchecked.
    if (!canvas)
        canvas = std::make_unique<PlainPlaceholderCanvas>();
    return canvas;
}

bool PlainPlaceholderCanvas::begin(int width, int height)
{
    if (width < 1 || height < 1 || dibImageBytes(width, height, 24) > kMaxPixelBytes)
        return false;
    width_ = width;
    height_ = height;
    surface_.assign(static_cast<size_t>(width) * static_cast<size_t>(height), CanvasColour {});
    texts_.clear();
    return true;
}

void PlainPlaceholderCanvas::fillRect(int left, int top, int right, int bottom, CanvasColour colour)
{
    // right and bottom are excluded, so crossed edges or a rectangle wholly outside paint nothing.
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, width_);
    bottom = std::min(bottom, height_);
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            surface_[static_cast<size_t>(y) * width_ + x] = colour;
}

void PlainPlaceholderCanvas::setPixel(int x, int y, CanvasColour colour)
{
    if (x >= 0 && y >= 0 && x < width_ && y < height_)
        surface_[static_cast<size_t>(y) * width_ + x] = colour;
}

CanvasColour PlainPlaceholderCanvas::pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return {};
    return surface_[static_cast<size_t>(y) * width_ + x];
}

void PlainPlaceholderCanvas::line(CanvasPoint from, CanvasPoint to, CanvasColour pen)
{
    // Bresenham; the end point is left out, as a pen moving to a point does.
    long x = from.x, y = from.y;
    const long dx = std::labs(static_cast<long>(to.x) - from.x), sx = from.x < to.x ? 1 : -1;
    const long dy = -std::labs(static_cast<long>(to.y) - from.y), sy = from.y < to.y ? 1 : -1;
    // From (0,0) to (3,1) err starts at 2 and the pixels set are (0,0), (1,0) and (2,1).
    long err = dx + dy;
    while (x != to.x || y != to.y) {
        setPixel(static_cast<int>(x), static_cast<int>(y), pen);
        const long e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

void PlainPlaceholderCanvas::polygon(
    const std::vector<CanvasPoint>& points, CanvasColour pen, CanvasColour fill)
{
    const size_t n = points.size();
    if (n < 2)
        return;
    // Alternate filling: a pixel is inside when the horizontal line through its centre
    // crosses the outline an odd number of times to its left.
    std::vector<double> crossings;
    for (int y = 0; y < height_; ++y) {
        const double cy = y + 0.5;
        crossings.clear();
        for (size_t i = 0; i < n; ++i) {
            const CanvasPoint& a = points[i];
            const CanvasPoint& b = points[(i + 1) % n];
            // An edge counts at one of its ends but not the other, so a corner where the outline
            // passes through is not counted twice. A level edge never counts, which keeps the
            // division from a zero height.
            if ((a.y <= cy && b.y > cy) || (b.y <= cy && a.y > cy))
                crossings.push_back(a.x + (cy - a.y) * (b.x - a.x) / static_cast<double>(b.y - a.y));
        }
        std::sort(crossings.begin(), crossings.end());
        for (size_t i = 0; i + 1 < crossings.size(); i += 2) {
            // A pixel is filled when its centre lies between the crossings, the right one
            // excluded: 2.3 and 5.5 fill pixels 2 to 4.
            const int from = std::max(0, static_cast<int>(std::ceil(crossings[i] - 0.5)));
            const int to = std::min(width_, static_cast<int>(std::ceil(crossings[i + 1] - 0.5)));
            for (int x = from; x < to; ++x)
                surface_[static_cast<size_t>(y) * width_ + x] = fill;
        }
    }
    // The outline comes after the fill so that the pen stays visible, and closing it draws the
    // corners although line leaves out its end.
    for (size_t i = 0; i < n; ++i)
        line(points[i], points[(i + 1) % n], pen);
}

void PlainPlaceholderCanvas::polyline(const std::vector<CanvasPoint>& points, CanvasColour pen)
{
    // The last point stays undrawn, and a single point draws nothing.
    for (size_t i = 0; i + 1 < points.size(); ++i)
        line(points[i], points[i + 1], pen);
}

void PlainPlaceholderCanvas::drawText(const std::string& text, int left, int top, int right, int bottom,
    int fontHeight, bool bold, CanvasColour colour)
{
    // The call is kept in texts_ and sets no pixels, so copyTo's output does not contain the text.
    texts_.push_back(TextCall { text, left, top, right, bottom, fontHeight, bold, colour });
}

bool PlainPlaceholderCanvas::copyTo(std::uint8_t* pixels, int stride, int bitsPerPixel)
{
    if (pixels == nullptr || width_ < 1
        || (bitsPerPixel != 15 && bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32)
        || stride < dibRowBytes(width_, bitsPerPixel))
        return false;
    for (int y = 0; y < height_; ++y) {
        // Row 0 goes last: with height 80 it lands in row 79 of the output.
        std::uint8_t* out = pixels + static_cast<std::int64_t>(stride) * (height_ - 1 - y);
        const CanvasColour* in = surface_.data() + static_cast<size_t>(y) * width_;
        for (int x = 0; x < width_; ++x) {
            const CanvasColour c = in[x];
            switch (bitsPerPixel) {
            case 15:
            case 16:
                // Each colour keeps its top five bits: 247, 226, 111 become 30, 28, 13, stored as
                // 31629.
                storeLe16(out + 2 * x,
                    static_cast<std::uint16_t>(((c.red >> 3) << 10) | ((c.green >> 3) << 5) | (c.blue >> 3)));
                break;
            case 24:
                out[3 * x] = c.blue;
                out[3 * x + 1] = c.green;
                out[3 * x + 2] = c.red;
                break;
            default:
                out[4 * x] = c.blue;
                out[4 * x + 1] = c.green;
                out[4 * x + 2] = c.red;
                out[4 * x + 3] = 0;
                break;
            }
        }
    }
    return true;
}

} // namespace quarn
