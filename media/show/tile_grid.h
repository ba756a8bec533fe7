// TileGrid: a grid of cells for n windows inside an area, as even as the wanted cell aspect
// allows; spare cells of the last rows or columns are absorbed by stretching their
// neighbours. The grid is pure geometry: the caller moves its windows into the cells.
//
// Cells are window-style rectangles (right and bottom exclusive) in the coordinates of the
// area's own origin. A plain object: no lock of its own, no shared state; any thread may use its
// own grid (the window layout uses one on the user-interface thread).
#pragma once

#include "core/containers/ptr_array.h"
#include "media/rect16.h"

#include <vector>

namespace quarn {

class TileGrid {
public:
    struct Size {
        int width = 0;
        int height = 0;
    };

    // A window to tile: its current rectangle and frame size (window size minus client size)
    // in; its cell out.
    struct Window {
        WinRect current;
        int frameWidth = 0;
        int frameHeight = 0;
        WinRect cell;
        bool hasCell = false;
    };

    TileGrid();

    // The area to tile; with fixed set, Tile keeps it instead of taking the owner's.
    void SetArea(const WinRect& rect, bool fixed);
    // The wanted cell width over height (1.0 by default).
    void SetScale(double aspect) { aspect_ = aspect; }
    // Whether spare cells are absorbed by stretching neighbours (default on).
    void SetFlag(bool fill) { fill_ = fill; }
    void SetCount(int n) { wanted_ = n; }
    // Left and top margins; each cell also loses them on its right and bottom.
    void SetMargins(int x, int y);
    // The picture size shown in each window (width, height pairs), used when the grid is
    // fitted to the pictures.
    void SetMinSizes(const int* pairs, int n);
    // Searches the grid for n cells and makes their rectangles; true when a layout results
    // (false for n below 1 or an area without room).
    bool Compute(int n);
    // Cell i, or an empty rectangle out of range.
    WinRect GetCell(int i) const;

    int columns() const { return columns_; }
    int rows() const { return rows_; }
    int cellCount() const { return cells_.count(); }
    const WinRect& area() const { return areaRect_; }

    // Lays the windows out on a grid: takes ownerClient as the area unless a fixed one is
    // set; an aspect of 0 or less (or not a number) becomes the mean width/height of the
    // windows' current rectangles. With fitToWindows, the grid is narrowed so that no cell is
    // wider or higher than its window's picture plus frame needs. Fills each window's cell;
    // windows beyond the cells found share the last cell. True when a layout results.
    bool Tile(const WinRect& ownerClient, std::vector<Window>& windows, double aspect, bool fitToWindows);

private:
    void makeCells(int n, int width, int height, int left, int top);

    double aspect_ = 1.0;
    bool fill_ = true;
    int marginX_ = 0;
    int marginY_ = 0;
    bool fixedArea_ = false;
    WinRect areaRect_; // kept with its own origin; width and height below
    int columns_ = 0;
    int rows_ = 0;
    int wanted_ = 0;
    GrowArray<WinRect> cells_ { 5 };
    GrowArray<Size> minSizes_ { 5 };
};

} // namespace quarn
