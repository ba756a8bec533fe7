// The geometry of a picture viewer: its zoom stack, sizing a window to the picture's
// proportions, keeping it inside its owner, placing a new viewer, panning the shown part of
// the picture and stepping an animation. Pure functions over plain values: the windows of
// the user interface call them and apply the results.
//
// No shared state: the functions may run on any thread; a ZoomStack is a plain value with no lock
// of its own.
#pragma once

#include "media/rect16.h"

#include <functional>

namespace quarn {

class DibImage;

// The parts of a picture the user zoomed into: the top entry is the part on show. Holds at
// most 20 entries; a push onto a full stack is ignored.
class ZoomStack {
public:
    static constexpr int kDepth = 20;

    // False (and nothing kept) when the stack is full.
    bool push(const Rect16& r);
    // False when empty.
    bool pop();
    void clear() { count_ = 0; }
    bool empty() const { return count_ == 0; }
    int count() const { return count_; }
    // The top entry; only meaningful when not empty.
    const Rect16& top() const { return entries_[count_ > 0 ? count_ - 1 : 0]; }
    Rect16& top() { return entries_[count_ > 0 ? count_ - 1 : 0]; }

private:
    int count_ = 0;
    Rect16 entries_[kDepth];
};

struct SizeLimits {
    int areaWidth = 0; // the owner's area; a result larger than it is scaled down to fit
    int areaHeight = 0;
    int frameWidth = 0; // window size minus client size
    int frameHeight = 0;
    bool withFrame = false; // the frame is taken off before and added back after
};

// Turns a wanted window size into one with the picture's width-to-height ratio and the same
// diagonal: h = sqrt((w^2 + h^2) / (ratio^2 + 1)), w = h x ratio (rounded half away from
// zero). A result larger than the area becomes the largest size of that ratio inside it.
void FitPictureSize(double ratio, int& width, int& height, const SizeLimits& limits);

// Keeps a window rectangle inside an area: one that fits is moved inside; one that does not
// goes to the area's origin, scaled down with its proportions to fit (half up).
WinRect ClampToArea(const WinRect& area, const WinRect& rect);

// The number of cascade steps across an area: 8, 12 or 20 (for areas up to 150, up to 300 or
// wider than 300 pixels).
int CascadeSteps(int areaWidth);

// The next cascade position in an area for the count-th window of an owner: k = (count -
// base) modulo the area's cascade steps; position = area origin + k x area size / steps.
void NextCascadePosition(const WinRect& area, int count, int base, int& x, int& y);

struct ViewerPlacementRequest {
    WinRect area; // the owner's area (client rectangle, or the work area for the desktop)
    int x = -1; // wanted position (negative: replaced) and size (below 1: a third of the area)
    int y = -1;
    int width = 0;
    int height = 0;
    bool positionGiven = true;
    bool hasLastWindow = false; // the last viewer window of the same owner
    int lastX = 0;
    int lastY = 0;
    bool fitToPicture = false; // a free-standing window keeps the picture's proportions
    std::function<void(int&, int&)> fit; // the viewer's size fit, used with fitToPicture
};

// Where a new viewer window goes: inside the area, not larger than it, with the picture's
// proportions for a free-standing window.
WinRect PlaceViewerWindow(const ViewerPlacementRequest& request);

// What a picture shown at a scale (1.0 its own pixels) looks like in a space: the whole
// picture when it fits there at that scale; otherwise, in each direction where it does not fit,
// as much of it as fills the space, centred on the picture point (x, y) and kept inside the
// picture. width and height are the part's size on the screen.
struct ScaledPart {
    Rect16 source;
    int width = 0;
    int height = 0;
    bool whole = true;
};
ScaledPart PartAtScale(
    int pictureWidth, int pictureHeight, double scale, int spaceWidth, int spaceHeight, int x, int y);

// The part of the picture shown centred on (x, y) of the picture, its size kept and the
// whole of it kept inside the picture.
Rect16 CentreSource(const Rect16& source, int pictureWidth, int pictureHeight, int x, int y);
// The part moved by (dx, dy) picture pixels, kept inside the picture.
Rect16 MoveSource(const Rect16& source, int pictureWidth, int pictureHeight, int dx, int dy);
// A point of the window mapped into picture pixels through the destination and source
// rectangles; false when the point lies outside the destination.
bool WindowToPicture(const Rect16& dest, const Rect16& source, int wx, int wy, int& px, int& py);
// A rectangle of the window (a rubber band) clipped to the destination and mapped into
// picture pixels; false when nothing of it lies on the picture or it is empty.
bool WindowRectToPicture(const Rect16& dest, const Rect16& source, const Rect16& band, Rect16& out);

// Animation timing.
constexpr int kAnimationTimerId = 1234;
constexpr int kMinFrameMilliseconds = 20;

// The timer delay after frame `drawn` of the picture was drawn: -1 when that frame has no
// display time (no timer); else the time of the frame just drawn (on the first arming the
// time of the frame that follows), at least 20 ms.
int AnimationDelay(const DibImage& picture, int drawn, bool firstArming);

struct AnimationStep {
    int frame = 0;
    bool draw = false; // a new frame is to be drawn
    bool stop = false; // the animation stays where it is
    bool close = false; // the viewer is to close
};

// What the animation timer does at frame `current` of `count` frames: the next frame, or at
// the last frame by the loop rule: 0 wraps to the first, 1 stays on the last, 2 closes.
AnimationStep NextAnimationStep(int current, int count, int loopRule);

} // namespace quarn
