// The geometry of arranging the picture and video windows of one owner: cascade, pack (every
// window keeps its picture's proportions, the windows are packed and scaled to fill the
// area), slot tiling and grid tiling. Pure computation over placement items; the user
// interface gathers the windows, runs these and moves the windows to the results.
//
// No shared state: the functions may run on any thread, each over its own items (the user
// interface runs them on its thread, where the windows are).
#pragma once

#include "media/rect16.h"
#include "media/show/tile_grid.h"

#include <functional>
#include <utility>
#include <vector>

namespace quarn {

// One window to arrange.
struct PlacementItem {
    int kind = 0; // 0 picture viewer, 1 video play object
    int serial = 0; // the object's serial number (slot maps)
    WinRect rect; // the window rectangle
    long long area = 0; // width x height
    int naturalWidth = 0; // the picture's pixel size or the video's frame size
    int naturalHeight = 0;
    int clientWidth = 0; // the client size at the start
    int clientHeight = 0;
    int frameWidth = 0; // window size minus client size
    int frameHeight = 0;
    double scale = 1.0;
    double bestScale = 1.0;
    // The window's size fit (keeps its proportions inside the owner); none keeps the size.
    std::function<void(int&, int&)> fit;

    // Sets rect to (0, 0, w, h) and recomputes the area.
    void setSize(int w, int h);
};

struct WindowArrangement {
    // Cascade: the windows (largest area first) get W/2 x H/2 each (n up to 3) or W/k x H/k
    // with k = 3, 4, 5 or 6 steps (n below 13, up to 25, up to 40, above), and go down the
    // area's diagonal in steps of ((W - width) / n, (H - height) / n). Answers the rectangle
    // of each window in the order given.
    static std::vector<WinRect> Cascade(const WinRect& area, const std::vector<WinRect>& windows);

    // The pack area of an owner: the area shrunk to 97% of its width and height about its
    // centre.
    static WinRect PackArea(const WinRect& ownerArea);

    // Slot tiling order: windows whose serial is in the map go to their recorded slot, the
    // others take the first free slot, empty slots are removed. Answers, for each position
    // of the final order, the index of the window in `serials`.
    static std::vector<int> SlotOrder(
        const std::vector<int>& serials, const std::vector<std::pair<int, int>>& map);
};

// Pack mode. Sizes and positions are computed in an area at the origin and moved to the
// area's place at the end.
class WindowPacker {
public:
    // Items are copied in; read them back with items() after Pack.
    explicit WindowPacker(std::vector<PlacementItem> items);

    // The whole of pack mode: unless fit is set or there is a single item, the smallest
    // share of the area (bisected by percentage) in which the items fit as they are is
    // found first; then the items are placed in it (PlaceInArea), with the scale search
    // when fit is set. Each item's rect is its final window rectangle.
    void Run(const WinRect& area, bool fit, bool resetSizes);

    // Placement in an area: shrinking until the items' area fits, up to 70 packing
    // attempts (the last may overlap), the scale search when asked (at most 9 items), then
    // the placed rectangles centred in the area.
    void PlaceInArea(const WinRect& area, bool resetSizes, bool scaleSearch);

    // One packing of the items at their current sizes into a W x H area at the origin.
    // True when every item was placed; in the last attempt every item is placed, overlapping
    // where it must.
    bool Pack(int width, int height, bool rightFirst, bool lastAttempt);

    // Shrinks an item by p percent of its scale.
    void Shrink(int index, int percent);
    // Sets an item to a scale of its natural size.
    void SetScale(int index, double scale);

    // Whether a w x h item at (x, y) overlaps a placed rectangle: the placed rectangle counts
    // as the pixels from (left + 1, top + 1) to (right - 1, bottom - 1).
    static bool Overlaps(const WinRect& placed, int x, int y, int w, int h);

    const std::vector<PlacementItem>& items() const { return items_; }
    std::vector<PlacementItem>& items() { return items_; }
    // Packings run so far (for tests of the search's bounds).
    int packings() const { return packings_; }

private:
    bool overlapsAny(int x, int y, int w, int h) const;
    bool inside(int x, int y, int w, int h) const;
    int lowestFree(int x, int w, int h) const;
    int largestItem() const;
    long long totalArea() const;
    bool packEither();
    bool tryAll(double scale);
    void scaleSearch();
    void resetToNatural(int index);

    std::vector<PlacementItem> items_;
    std::vector<int> placed_; // indexes of placed items
    std::vector<int> candidates_; // sorted x positions
    int width_ = 0;
    int height_ = 0;
    int packings_ = 0;
};

} // namespace quarn
