/*
 * Searches for a cell size at which the grid holds n cells, then cuts the area into rectangles.
 * Tile runs the full path: it settles the area and aspect, has Compute find the columns and rows
 * and makeCells build the cells, may rebuild them in a smaller area, then copies them to the
 * windows. Margins, minimum sizes and the fill flag are read during that run, so they must be set
 * before it.
 */
#include "media/show/tile_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace quarn {

TileGrid::TileGrid() = default;

void TileGrid::SetArea(const WinRect& rect, bool fixed)
{
    areaRect_ = rect;
    fixedArea_ = fixed;
}

void TileGrid::SetMargins(int x, int y)
{
    marginX_ = std::max(0, x);
    marginY_ = std::max(0, y);
}

void TileGrid::SetMinSizes(const int* pairs, int n)
{
    minSizes_.clear();
    for (int i = 0; pairs && i < n; ++i)
        minSizes_.set(i, Size { pairs[2 * i], pairs[2 * i + 1] });
}

bool TileGrid::Compute(int n)
{
    cells_.clear();
    columns_ = rows_ = 0;
    wanted_ = n;
    const int W = areaRect_.width(), H = areaRect_.height();
    const int mx = marginX_, my = marginY_;
    // The leading margin comes off once; each cell then brings its own trailing margin, so M
    // columns take M * (w + mx).
    const std::int64_t w1 = W - mx, h1 = H - my;
    if (n < 1 || w1 < 1 || h1 < 1)
        return false;

    // Bisect the cell area until the grid has exactly n cells or the bounds meet.
    std::int64_t lo = 0;
    std::int64_t hi = std::max<std::int64_t>(0, (w1 * h1 - static_cast<std::int64_t>(mx + my) * n) / n);
    std::int64_t M = 1, R = 1;
    double a = (aspect_ > 0.0 && std::isfinite(aspect_)) ? aspect_ : 1.0;
    for (int round = 0; round < 80; ++round) {
        std::int64_t m = (lo + hi) / 2;
        // A cell area of 2400 at aspect 1.5 gives a width of sqrt(3600) = 60 and a height of 40.
        auto w = static_cast<std::int64_t>(std::sqrt(static_cast<double>(m) * a));
        std::int64_t h = w != 0 ? m / w : 1;
        M = (w + mx) > 0 ? w1 / (w + mx) : 1;
        R = (h + my) > 0 ? h1 / (h + my) : 1;
        if (hi - lo <= 1 || M * R == n)
            break;
        // Too few cells means they are too large, so the upper bound comes down. Once the bounds
        // meet, m equals lo, which is 0 or the last area that gave too many cells; the surplus is
        // trimmed below.
        if (M * R < n)
            hi = m;
        else
            lo = m;
    }
    // An area too small for cells of a pixel may give no column or row: keep one.
    M = std::max<std::int64_t>(1, M);
    R = std::max<std::int64_t>(1, R);

    // Drop surplus columns and rows while a whole one is spare.
    for (std::int64_t s = M * R - n; s >= R || s >= M; s = M * R - n) {
        // Each branch drops only a line that is wholly spare, so s stays at zero or above. With 4
        // columns, 3 rows and n = 8, s is 4 and one row goes. The loop ends with s below both M
        // and R, so makeCells has at least two columns whenever it divides by M - 1.
        if (s % R == 0 && s >= R)
            --M;
        else if (s % M == 0 && s >= M)
            --R;
        else if (R > M && s >= R)
            --M;
        else if (s >= M)
            --R;
        else
            --M;
    }
    columns_ = static_cast<int>(M);
    rows_ = static_cast<int>(R);
    makeCells(n, W, H, areaRect_.left, areaRect_.top);
    return true;
}

void TileGrid::makeCells(int n, int W, int H, int left, int top)
{
    cells_.clear();
    const int M = columns_, R = rows_, mx = marginX_, my = marginY_;
    if (M < 1 || R < 1)
        return;
    const int cw = (W - mx) / M, ch = (H - my) / R;
    // A stretched cell shares the room of R cells among R - 1: three rows of 100 give 149. The
    // last one runs to the end edge and takes up the rounding.
    const int th = R > 1 ? ch * R / (R - 1) - 1 : ch;
    const int tw = M > 1 ? cw * M / (M - 1) - 1 : cw;
    const int x0 = (W % M) / 2 + left + mx, y0 = (H % R) / 2 + top + my;
    const int xEnd = x0 + M * cw, yEnd = y0 + R * ch;
    const int total = M * R;
    const int made = std::min(n, total);
    const int s = total - n;
    const bool absorb = fill_ && s >= 1;
    // Picks the stretch that gives the smaller cell area; a tie goes to tall columns. With one
    // spare cell in 3 columns by 2 rows of 100 by 100, 19900 is compared with 14900, so the last
    // row is widened.
    const bool wideRows = absorb && static_cast<std::int64_t>(th) * cw > static_cast<std::int64_t>(tw) * ch;
    const bool tallColumns = absorb && !wideRows;

    for (int i = 0; i < made; ++i) {
        WinRect c;
        int row = i / M, col = i % M;
        c.left = x0 + col * cw;
        c.top = y0 + row * ch;
        c.right = c.left + cw;
        c.bottom = c.top + ch;
        if (wideRows && i >= (R - s) * M) {
            // The last s rows hold one cell fewer, each cell wider.
            int k = i - (R - s) * M;
            row = R - s + k / (M - 1);
            col = k % (M - 1);
            c.left = x0 + col * tw;
            c.top = y0 + row * ch;
            c.right = (col == M - 2 || i == made - 1) ? xEnd : c.left + tw;
            c.bottom = c.top + ch;
        } else if (tallColumns && col >= M - s) {
            // The last s columns hold one cell fewer, each cell taller.
            c.top = y0 + row * th;
            c.bottom = row == R - 2 ? yEnd : c.top + th;
        }
        c.right = std::max(c.left, c.right - mx);
        c.bottom = std::max(c.top, c.bottom - my);
        cells_.set(i, c);
    }
}

WinRect TileGrid::GetCell(int i) const
{
    if (i < 0 || i >= cells_.count())
        return WinRect {};
    return cells_.at(i);
}

bool TileGrid::Tile(
    const WinRect& ownerClient, std::vector<Window>& windows, double aspect, bool fitToWindows)
{
    cells_.clear();
    columns_ = rows_ = 0;
    if (!fixedArea_)
        areaRect_ = ownerClient;
    const int n = static_cast<int>(windows.size());
    // The negated comparison also catches NaN, which would pass a plain test for 0 or less.
    if (!(aspect > 0.0) || !std::isfinite(aspect)) {
        double sum = 0.0;
        int counted = 0;
        for (const Window& w : windows) {
            if (w.current.height() > 0) {
                sum += static_cast<double>(w.current.width()) / w.current.height();
                ++counted;
            }
        }
        double mean = counted ? sum / counted : 0.0;
        aspect = mean > 0.0 ? mean : 1.0;
    }
    aspect_ = aspect;
    if (!Compute(n))
        return false;

    if (fitToWindows && n > 0) {
        // The spare room every cell has beyond its window's picture and frame.
        int dx = -1, dy = -1;
        for (int i = 0; i < n && i < cells_.count(); ++i) {
            WinRect c = cells_.at(i);
            Size p = minSizes_.at(i);
            int sx = c.width() - windows[static_cast<size_t>(i)].frameWidth - p.width;
            int sy = c.height() - windows[static_cast<size_t>(i)].frameHeight - p.height;
            dx = dx < 0 ? sx : std::min(dx, sx);
            dy = dy < 0 ? sy : std::min(dy, sy);
        }
        dx = std::max(0, dx);
        dy = std::max(0, dy);
        if (dx > 0 || dy > 0) {
            // The column and row counts stay as found. With 3 columns and dx = 10 the width loses
            // 30, so each column is 10 narrower, and a shift of 15 keeps the grid centred.
            int W = areaRect_.width() - columns_ * dx;
            int H = areaRect_.height() - rows_ * dy;
            int shiftX = columns_ * dx / 2, shiftY = rows_ * dy / 2;
            makeCells(n, W, H, areaRect_.left + shiftX, areaRect_.top + shiftY);
        }
    }

    for (int i = 0; i < n; ++i) {
        Window& w = windows[static_cast<size_t>(i)];
        int k = std::min(i, cells_.count() - 1);
        w.hasCell = k >= 0;
        w.cell = k >= 0 ? cells_.at(k) : WinRect {};
    }
    return true;
}

} // namespace quarn
