// Rect16: the rectangle of every picture and picture window: four signed 16-bit values left,
// top, right and bottom with right and bottom inclusive (width = right - left + 1). Every
// setter normalises it so that left <= right and top <= bottom. Window-style rectangles (right
// and bottom exclusive) convert to and from it.
//
// File records store two of them as they are (reading one back does not normalise it).
// A plain value; any thread may use its own copies.
#pragma once

#include <cstdint>

namespace quarn {

// A window-style rectangle: right and bottom exclusive (width = right - left).
struct WinRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const WinRect&) const = default;
};

class Rect16 {
public:
    Rect16() = default;
    Rect16(int left, int top, int right, int bottom) { set(left, top, right, bottom); }

    std::int16_t left = 0;
    std::int16_t top = 0;
    std::int16_t right = 0;
    std::int16_t bottom = 0;

    // All four values 0 (a one-pixel rectangle at the origin).
    void clear();
    // (0, 0, w - 1, h - 1).
    void fromSize(int width, int height);
    void set(int left, int top, int right, int bottom);
    // From a window-style rectangle (right and bottom exclusive: minus 1) and back (plus 1).
    void fromWinRect(const WinRect& r);
    WinRect toWinRect() const;
    void fromOriginSize(int x, int y, int width, int height);

    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
    // right = left + w - 1 (bottom likewise).
    void setWidth(int width);
    void setHeight(int height);
    // Moves the top-left corner to (x, y) keeping the size.
    void moveTo(int x, int y);
    void offset(int dx, int dy);
    // Grows (inflate) or shrinks (deflate) by n on every side.
    void inflate(int n);
    void deflate(int n);
    // The largest rectangle of the given width-to-height ratio inside this one, centred
    // (sizes and offsets rounded half away from zero).
    void fitAspect(double ratio);
    // Moves the rectangle so that its centre lies on (x, y).
    void centreOn(int x, int y);
    // Scales width and height by factor about the centre (rounded half away from zero).
    void scale(double factor);
    // Centre, counted as left + width / 2 (integer).
    int centreX() const { return left + width() / 2; }
    int centreY() const { return top + height() / 2; }
    bool intersects(const Rect16& other) const;
    bool contains(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
    // Maps a point or a rectangle given in the coordinates of `from` into those of `to`
    // (each axis scaled by the ratio of the sizes, rounded half away from zero).
    static void mapPoint(const Rect16& from, const Rect16& to, int& x, int& y);
    static Rect16 mapRect(const Rect16& from, const Rect16& to, const Rect16& r);

    bool operator==(const Rect16&) const = default;

private:
    void normalise();
};

// Rounds half away from zero (2.5 -> 3, -2.5 -> -3).
int roundHalfAway(double value);
// Rounds half up (2.5 -> 3, -2.5 -> -2).
int roundHalfUp(double value);

} // namespace quarn
