// PlaceholderCanvas: the small drawing surface on which the placeholder picture of a bookmark
// without a thumbnail is drawn (filled rectangles, single pixels, polygons, lines and a block
// of wrapped text), then copied into the caller's pixel buffer.
//
// The engine carries PlainPlaceholderCanvas, which draws the shapes itself and keeps the text
// it was asked to draw without rendering glyphs; the user interface registers a canvas that
// paints on a real image with the toolkit's painter (setPlaceholderCanvasFactory), so the text
// shows. Coordinates are pixels from the top-left corner; rectangles include their left and
// top edges and exclude their right and bottom edges. Colours are red, green, blue.
//
// A canvas is used by one thread at a time. The factory may be set and used from any thread;
// the function it holds must be callable from any thread that makes thumbnails.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quarn {

struct CanvasColour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const CanvasColour&) const = default;
};

struct CanvasPoint {
    int x = 0;
    int y = 0;
};

class PlaceholderCanvas {
public:
    virtual ~PlaceholderCanvas() = default;

    // Makes the surface width x height (both at least 1); false when it could not be had.
    virtual bool begin(int width, int height) = 0;
    virtual void fillRect(int left, int top, int right, int bottom, CanvasColour colour) = 0;
    virtual void setPixel(int x, int y, CanvasColour colour) = 0;
    // A closed polygon filled with fill (alternate filling) and outlined with a one-pixel pen.
    virtual void polygon(const std::vector<CanvasPoint>& points, CanvasColour pen, CanvasColour fill) = 0;
    // Connected one-pixel lines through the points (the last point itself not drawn).
    virtual void polyline(const std::vector<CanvasPoint>& points, CanvasColour pen) = 0;
    // The text centred in the box with word wrapping (lines broken between words, words too
    // long for a line broken where they must), in the default face at the given pixel height,
    // bold or normal, over a transparent background.
    virtual void drawText(const std::string& text, int left, int top, int right, int bottom, int fontHeight,
        bool bold, CanvasColour colour)
        = 0;
    // Copies the surface into pixels: bottom row first, rows of stride bytes, at 16 (5-5-5),
    // 24 or 32 bits per pixel (blue, green, red). False for other depths or when the buffer
    // cannot hold the surface.
    virtual bool copyTo(std::uint8_t* pixels, int stride, int bitsPerPixel) = 0;
};

// The engine's own canvas: shapes drawn into a 24-bit surface; texts kept in texts().
class PlainPlaceholderCanvas : public PlaceholderCanvas {
public:
    struct TextCall {
        std::string text;
        int left = 0, top = 0, right = 0, bottom = 0;
        int fontHeight = 0;
        bool bold = false;
        CanvasColour colour;
    };

    bool begin(int width, int height) override;
    void fillRect(int left, int top, int right, int bottom, CanvasColour colour) override;
    void setPixel(int x, int y, CanvasColour colour) override;
    void polygon(const std::vector<CanvasPoint>& points, CanvasColour pen, CanvasColour fill) override;
    void polyline(const std::vector<CanvasPoint>& points, CanvasColour pen) override;
    void drawText(const std::string& text, int left, int top, int right, int bottom, int fontHeight,
        bool bold, CanvasColour colour) override;
    bool copyTo(std::uint8_t* pixels, int stride, int bitsPerPixel) override;

    int width() const { return width_; }
    int height() const { return height_; }
    // The colour at (x, y); black outside the surface.
    CanvasColour pixel(int x, int y) const;
    const std::vector<TextCall>& texts() const { return texts_; }

private:
    void line(CanvasPoint from, CanvasPoint to, CanvasColour pen);

    int width_ = 0;
    int height_ = 0;
    std::vector<CanvasColour> surface_;
    std::vector<TextCall> texts_;
};

using PlaceholderCanvasFactory = std::function<std::unique_ptr<PlaceholderCanvas>()>;

// Sets the canvas used for placeholders from now on; an empty function restores the plain one.
void setPlaceholderCanvasFactory(PlaceholderCanvasFactory factory);
// A new canvas from the current factory (the plain one when none is set).
std::unique_ptr<PlaceholderCanvas> makePlaceholderCanvas();

} // namespace quarn
