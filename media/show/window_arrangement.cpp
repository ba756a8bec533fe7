/*
 * Computes where the windows of one owner go, in three independent ways: a diagonal cascade, an
 * order for tiling by recorded slots, and a packing that may rescale the windows. The packer works
 * on its own list of items, whose rects double as the record of what has been placed, and it keeps
 * the current area, the placed indexes and the candidate x positions between its methods. Control
 * runs from Run through PlaceInArea to repeated Pack calls, with sizes changed between them
 * through SetScale. Changing a size puts the rect back at the origin, so a position counts only
 * after a later Pack succeeds. All packing happens at the origin, and PlaceInArea shifts the rects
 * to the real area as its last step.
 */
#include "media/show/window_arrangement.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace quarn {

// Both sides are kept at 1 or more, so the area is never zero here. The product is taken in 64
// bits because two large int sides could overflow.
void PlacementItem::setSize(int w, int h)
{
    rect = WinRect { 0, 0, std::max(1, w), std::max(1, h) };
    area = static_cast<long long>(rect.width()) * rect.height();
}

std::vector<WinRect> WindowArrangement::Cascade(const WinRect& area, const std::vector<WinRect>& windows)
{
    // With n = 4 in a 1000 x 800 area, k is 3, each window gets 333 x 266 and the steps are 166
    // and 133. Dividing the leftover by n and not n - 1 leaves the last window one step or a
    // little more short of the far corner: it starts at x = 498 and ends at 831.
    const int n = static_cast<int>(windows.size());
    std::vector<WinRect> out(windows.size());
    if (n == 0)
        return out;
    const int W = area.width(), H = area.height();
    int width = W / 2, height = H / 2;
    if (n > 3) {
        int k = n < 13 ? 3 : (n <= 25 ? 4 : (n <= 40 ? 5 : 6));
        width = W / k;
        height = H / k;
    }
    const int stepX = (W - width) / n, stepY = (H - height) / n;
    // Sorting indexes instead of the rectangles lets each result be written back at its window's
    // original place. The stable sort keeps windows of equal area in the caller's order.
    std::vector<int> order(windows.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        auto areaOf = [&](int i) {
            return static_cast<long long>(windows[static_cast<size_t>(i)].width())
                * windows[static_cast<size_t>(i)].height();
        };
        return areaOf(a) > areaOf(b);
    });
    for (int i = 0; i < n; ++i) {
        int x = area.left + i * stepX, y = area.top + i * stepY;
        out[static_cast<size_t>(order[static_cast<size_t>(i)])] = WinRect { x, y, x + width, y + height };
    }
    return out;
}

WinRect WindowArrangement::PackArea(const WinRect& a)
{
    // The integer division rounds down: a width of 1000 becomes 970 with 15 pixels free on each
    // side.
    const int w = a.width() * 97 / 100, h = a.height() * 97 / 100;
    const int l = a.left + (a.width() - w) / 2, t = a.top + (a.height() - h) / 2;
    return WinRect { l, t, l + w, t + h };
}

std::vector<int> WindowArrangement::SlotOrder(
    const std::vector<int>& serials, const std::vector<std::pair<int, int>>& map)
{
    // For serials {7, 8, 9} and a map holding only (9, 0), window 2 takes slot 0, windows 0 and 1
    // fill slots 1 and 2, and the answer is {2, 0, 1}.
    const int n = static_cast<int>(serials.size());
    // Slots beyond a bound (a damaged map) are ignored rather than allocated.
    const int bound = n + static_cast<int>(map.size()) + 1;
    std::vector<int> slots(static_cast<size_t>(n), -1);
    std::vector<bool> seated(static_cast<size_t>(n), false);
    for (int i = 0; i < n; ++i) {
        for (const auto& [serial, slot] : map) {
            if (serial != serials[static_cast<size_t>(i)] || slot < 0 || slot >= bound)
                continue;
            if (static_cast<int>(slots.size()) <= slot)
                slots.resize(static_cast<size_t>(slot) + 1, -1);
            // The first window to claim a slot keeps it. A later one with the same slot stays
            // unseated, and the break below stops it from trying further map entries. Entries with
            // an out-of-range slot were skipped above, so they do not end the search.
            if (slots[static_cast<size_t>(slot)] < 0) {
                slots[static_cast<size_t>(slot)] = i;
                seated[static_cast<size_t>(i)] = true;
            }
            break;
        }
    }
    // The cursor only moves forward, since slots never become free again; unseated windows
    // therefore keep their relative order.
    size_t free = 0;
    for (int i = 0; i < n; ++i) {
        if (seated[static_cast<size_t>(i)])
            continue;
        while (free < slots.size() && slots[free] >= 0)
            ++free;
        if (free == slots.size())
            slots.push_back(-1);
        slots[free] = i;
    }
    std::vector<int> order;
    for (int s : slots)
        if (s >= 0)
            order.push_back(s);
    return order;
}

// Areas are recomputed from the rects, so whatever area the caller filled in is ignored.
WindowPacker::WindowPacker(std::vector<PlacementItem> items)
    : items_(std::move(items))
{
    for (PlacementItem& it : items_)
        it.area = static_cast<long long>(it.rect.width()) * it.rect.height();
}

// The test is not symmetric: a new item may start exactly at a placed right or bottom edge, and
// may also cover the first pixel column or row of a placed rectangle. With a placed left of 100,
// an item of width 101 at x = 0 does not overlap.
bool WindowPacker::Overlaps(const WinRect& p, int x, int y, int w, int h)
{
    // Inclusive pixels: placed (left + 1 .. right - 1), new item (x .. x + w - 1).
    return x <= p.right - 1 && x + w - 1 >= p.left + 1 && y <= p.bottom - 1 && y + h - 1 >= p.top + 1;
}

// Looks only at items listed in placed_; the rects of the others still hold positions from an
// earlier packing or the origin.
bool WindowPacker::overlapsAny(int x, int y, int w, int h) const
{
    for (int i : placed_)
        if (Overlaps(items_[static_cast<size_t>(i)].rect, x, y, w, h))
            return true;
    return false;
}

bool WindowPacker::inside(int x, int y, int w, int h) const
{
    return x >= 0 && y >= 0 && x + w <= width_ && y + h <= height_;
}

// Finds the smallest y for an item whose left edge is at x by walking down the gaps between the
// placed rectangles that cover that column. With rectangles at 0..100 and 250..400 and h = 120,
// the gap at 100 is taken if the full width is clear there, otherwise the answer is 400. The
// position below the last rectangle is returned unchecked, so callers must still test inside and
// overlapsAny.
int WindowPacker::lowestFree(int x, int w, int h) const
{
    std::vector<const WinRect*> spanning;
    for (int i : placed_) {
        const WinRect& r = items_[static_cast<size_t>(i)].rect;
        if (r.left <= x && x < r.right)
            spanning.push_back(&r);
    }
    std::stable_sort(spanning.begin(), spanning.end(),
        [](const WinRect* a, const WinRect* b) { return a->bottom < b->bottom; });
    int y = 0;
    for (const WinRect* r : spanning) {
        if (r->top - y >= h && !overlapsAny(x, y, w, h))
            return y;
        y = std::max(y, r->bottom);
    }
    return y;
}

// A greedy packing: wide items first by falling width, then square and tall ones by falling
// height, each placed once and never moved again. Only positions change, so a failed call leaves
// all sizes intact, and placed_ then tells how many items found room.
bool WindowPacker::Pack(int W, int H, bool rightFirst, bool lastAttempt)
{
    ++packings_;
    width_ = W;
    height_ = H;
    placed_.clear();
    candidates_.clear();

    std::vector<int> landscape, others;
    for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
        const WinRect& r = items_[static_cast<size_t>(i)].rect;
        (r.width() > r.height() ? landscape : others).push_back(i);
    }
    auto w = [&](int i) { return items_[static_cast<size_t>(i)].rect.width(); };
    auto h = [&](int i) { return items_[static_cast<size_t>(i)].rect.height(); };
    std::stable_sort(landscape.begin(), landscape.end(), [&](int a, int b) { return w(a) > w(b); });
    std::stable_sort(others.begin(), others.end(), [&](int a, int b) { return h(a) > h(b); });
    std::vector<int> pending = landscape;
    pending.insert(pending.end(), others.begin(), others.end());
    if (pending.empty())
        return true;

    int prevRight = 0, prevTop = 0;
    // Records a placement. Both vertical edges become candidate x positions, inserted in order so
    // that the search below runs from left to right; equal edges are kept as duplicates.
    auto place = [&](int item, int x, int y) {
        PlacementItem& it = items_[static_cast<size_t>(item)];
        int iw = it.rect.width(), ih = it.rect.height();
        it.rect = WinRect { x, y, x + iw, y + ih };
        for (int edge : { x, x + iw })
            candidates_.insert(std::upper_bound(candidates_.begin(), candidates_.end(), edge), edge);
        prevRight = x + iw;
        prevTop = y;
        placed_.push_back(item);
    };

    const int first = pending.front();
    if (!(w(first) <= W && h(first) <= H) && !lastAttempt)
        return false;
    place(first, 0, 0);

    for (size_t p = 1; p < pending.size(); ++p) {
        const int item = pending[p];
        const int iw = w(item), ih = h(item);
        bool done = false;
        int x = 0, y = 0;
        // Continues the top row directly to the right of the previous item. Once an item lands
        // lower, prevTop is no longer 0 and this shortcut rests until another item is placed at
        // the top.
        if (prevTop == 0 && rightFirst && inside(prevRight, 0, iw, ih)
            && !overlapsAny(prevRight, 0, iw, ih)) {
            x = prevRight;
            done = true;
        }
        if (!done) {
            const std::vector<int> xs = candidates_;
            const int count = static_cast<int>(xs.size());
            int chosen = -1;
            // The leftmost candidate that works is taken first, even if its y is large; the next
            // loop weighs that against positions further right.
            for (int i = 0; i < count; ++i) {
                int yi = lowestFree(xs[static_cast<size_t>(i)], iw, ih);
                if (inside(xs[static_cast<size_t>(i)], yi, iw, ih)
                    && !overlapsAny(xs[static_cast<size_t>(i)], yi, iw, ih)) {
                    chosen = i;
                    x = xs[static_cast<size_t>(i)];
                    y = yi;
                    break;
                }
            }
            if (chosen > 0) {
                // A later candidate lower down wins when it saves more height than it moves right.
                for (int j = chosen + 1; j < count; ++j) {
                    // The trade is weighted by the item's sides. For a 200 x 100 item, moving
                    // right by 60 to rise by 40 is accepted, since 60 x 100 = 6000 is less than 40
                    // x 200 = 8000.
                    const int xj = xs[static_cast<size_t>(j)];
                    const int yj = lowestFree(xj, iw, ih);
                    if (yj >= y || overlapsAny(xj, yj, iw, ih)
                        || !(static_cast<long long>(xj - x) * ih < static_cast<long long>(y - yj) * iw))
                        continue;
                    // Testing with the width less 2 lets the item end up to two pixels beyond the
                    // right border.
                    if (inside(xj, yj, iw - 2, ih)) {
                        x = xj;
                        y = yj;
                        chosen = j;
                        continue;
                    }
                    // The item is free at this height but sticks out on the right, so it is moved
                    // back left edge by edge until it fits. An overlap on the way ends the
                    // attempt, and the earlier choice stands.
                    for (int k = j - 1; k >= 0; --k) {
                        const int xk = xs[static_cast<size_t>(k)];
                        if (overlapsAny(xk, yj, iw, ih))
                            break;
                        if (inside(xk, yj, iw, ih)) {
                            x = xk;
                            y = yj;
                            chosen = k;
                            break;
                        }
                    }
                }
            }
            if (chosen >= 0) {
                // Slides the item left at its final height over the smaller candidates, and stops
                // at the first blocked one so that it cannot jump over a placed window.
                for (int k = chosen - 1; k >= 0; --k) {
                    const int xk = xs[static_cast<size_t>(k)];
                    if (xk >= x)
                        continue;
                    if (overlapsAny(xk, y, iw, ih) || !inside(xk, y, iw, ih))
                        break;
                    x = xk;
                }
                done = true;
            } else if (lastAttempt) {
                // Nothing fitted, so the item goes to the right of everything placed, at the top,
                // even though it runs past the area there. This is what lets the last attempt
                // always finish.
                x = xs.empty() ? 0 : xs.back();
                y = 0;
                done = true;
            } else {
                return false;
            }
        }
        place(item, x, y);
    }
    return true;
}

// The first of equally large items wins; with no items the answer is -1, which Shrink ignores.
int WindowPacker::largestItem() const
{
    int best = -1;
    for (int i = 0; i < static_cast<int>(items_.size()); ++i)
        if (best < 0 || items_[static_cast<size_t>(i)].area > items_[static_cast<size_t>(best)].area)
            best = i;
    return best;
}

long long WindowPacker::totalArea() const
{
    long long sum = 0;
    for (const PlacementItem& it : items_)
        sum += it.area;
    return sum;
}

// The size is derived from the scale alone; the current rect has no say. The client size is the
// base unless both natural sides are at least 1. The fit sees the size without the frame and may
// change it, so the resulting window need not match the scale exactly.
void WindowPacker::SetScale(int index, double scale)
{
    PlacementItem& it = items_[static_cast<size_t>(index)];
    it.scale = scale;
    const bool natural = it.naturalWidth >= 1 && it.naturalHeight >= 1;
    int w = roundHalfAway((natural ? it.naturalWidth : it.clientWidth) * scale);
    int h = roundHalfAway((natural ? it.naturalHeight : it.clientHeight) * scale);
    w = std::max(1, w);
    h = std::max(1, h);
    if (it.fit)
        it.fit(w, h);
    it.setSize(w + it.frameWidth, h + it.frameHeight);
}

// Percentages compound on the current scale: two shrinks of 10 take 1.0 to 0.9 and then 0.81.
void WindowPacker::Shrink(int index, int percent)
{
    if (index < 0 || index >= static_cast<int>(items_.size()))
        return;
    SetScale(index, items_[static_cast<size_t>(index)].scale * (100 - percent) / 100.0);
}

// Unlike SetScale with 1.0, this does not call the item's fit.
void WindowPacker::resetToNatural(int index)
{
    PlacementItem& it = items_[static_cast<size_t>(index)];
    it.scale = 1.0;
    const bool natural = it.naturalWidth >= 1 && it.naturalHeight >= 1;
    it.setSize((natural ? it.naturalWidth : it.clientWidth) + it.frameWidth,
        (natural ? it.naturalHeight : it.clientHeight) + it.frameHeight);
}

// The top-row shortcut can block a packing that succeeds without it, so both variants are tried.
// The second runs only if the first fails, and rects and placed_ are then those of the second.
bool WindowPacker::packEither()
{
    return Pack(width_, height_, true, false) || Pack(width_, height_, false, false);
}

// Brings the items to the scale one at a time and repacks after each change, so every mixture on
// the way must fit too. On success the rects hold a full packing at this scale. On failure all
// items return to their bestScale but lie at the origin, so the caller must restore a saved
// packing before using positions.
bool WindowPacker::tryAll(double scale)
{
    const int W = width_, H = height_;
    for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
        PlacementItem saved = items_[static_cast<size_t>(i)];
        SetScale(i, scale);
        width_ = W;
        height_ = H;
        if (!packEither()) {
            items_[static_cast<size_t>(i)] = saved;
            for (int j = 0; j < static_cast<int>(items_.size()); ++j)
                SetScale(j, items_[static_cast<size_t>(j)].bestScale);
            return false;
        }
    }
    return true;
}

void WindowPacker::scaleSearch()
{
    const int W = width_, H = height_;
    // The packing of the last success; the placement that led here counts as the first.
    std::vector<PlacementItem> good = items_;
    for (PlacementItem& it : items_)
        it.bestScale = 1.0;

    // 1. A common scale: up by 0.5 after a success, down by 0.2 after a failure.
    double s = 1.0, lo = 0.0, hi = 0.0;
    bool haveLo = false, haveHi = false;
    // If 1.0 and 1.5 succeed and 2.0 fails, the bounds are 1.5 and 2.0. The limit on rounds
    // matters because a fit that caps the size could let ever larger scales succeed.
    for (int round = 0; round < 100; ++round) {
        width_ = W;
        height_ = H;
        if (tryAll(s)) {
            for (PlacementItem& it : items_)
                it.bestScale = s;
            good = items_;
            lo = s;
            haveLo = true;
            if (haveHi)
                break;
            s += 0.5;
        } else {
            hi = s;
            haveHi = true;
            if (haveLo)
                break;
            s -= 0.2;
            if (s <= 0.2)
                break;
        }
    }
    // 2. Bisection between the bounds.
    if (haveLo && haveHi) {
        // Bounds 0.5 apart are halved six times, to a distance of about 0.008, before the
        // tolerance ends the loop.
        for (int round = 0; round < 10 && (hi - lo) / 2 >= 0.005; ++round) {
            double mid = (lo + hi) / 2;
            width_ = W;
            height_ = H;
            if (tryAll(mid)) {
                for (PlacementItem& it : items_)
                    it.bestScale = mid;
                good = items_;
                lo = mid;
            } else {
                hi = mid;
            }
        }
    }
    // The last probe may have failed and left the items unplaced, so the last good packing is put
    // back before single items are tried.
    items_ = good;

    // 3. Each item alone grows as far as the others let it.
    for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
        double sc = items_[static_cast<size_t>(i)].bestScale;
        double lastOk = -1.0, firstFail = -1.0;
        int failedRounds = 0;
        // Changes one item against the others as they stand in the last good packing. A success
        // replaces that packing, a failure restores it, so good stays consistent from one item to
        // the next.
        auto attempt = [&](double scale) {
            SetScale(i, scale);
            width_ = W;
            height_ = H;
            if (packEither()) {
                good = items_;
                return true;
            }
            items_ = good;
            return false;
        };
        // Climbs by 0.1 until the first failure after a success. While nothing has worked yet, the
        // scale falls towards 0.2 instead: 1.0, 0.6, 0.4, 0.3. Ten failures in a row set an
        // untested lower bound of 0.01 for the bisection.
        for (int round = 0; round < 200; ++round) {
            if (attempt(sc)) {
                lastOk = sc;
                sc += 0.1;
                continue;
            }
            if (lastOk >= 0.0) {
                firstFail = sc;
                break;
            }
            if (++failedRounds >= 10) {
                lastOk = 0.01;
                firstFail = sc;
                break;
            }
            sc = sc / 2 + 0.1;
        }
        if (lastOk >= 0.0 && firstFail > lastOk) {
            // Six halvings narrow a gap of 0.1 to under 0.002. If none of these probes succeeds,
            // good still holds the earlier packing.
            for (int round = 0; round < 6; ++round) {
                double mid = (lastOk + firstFail) / 2;
                if (attempt(mid))
                    lastOk = mid;
                else
                    firstFail = mid;
            }
        }
        items_ = good;
    }
    width_ = W;
    height_ = H;
}

void WindowPacker::PlaceInArea(const WinRect& area, bool resetSizes, bool withScaleSearch)
{
    const int W = std::max(0, area.width()), H = std::max(0, area.height());
    const int n = static_cast<int>(items_.size());
    if (n == 0)
        return;
    if (resetSizes)
        for (int i = 0; i < n; ++i)
            resetToNatural(i);
    // A total area above the room can never pack, so this cheap loop comes before the packing
    // attempts. Taking the largest item anew each round spreads the loss over the big windows. The
    // round limit is needed because frames and the 1-pixel minimum do not shrink, so a tiny or
    // empty area may never be reached.
    const long long room = static_cast<long long>(W) * H;
    for (int round = 1; round <= 140 && totalArea() > room; ++round)
        Shrink(largestItem(), round == 1 ? 4 : (round == 2 ? 6 : (round == 3 ? 10 : 20)));
    for (int attempt = 1; attempt <= 70; ++attempt) {
        if (Pack(W, H, true, attempt == 70))
            break;
        // One shrink for each item without a place: with 5 items and 3 placed, the largest is
        // shrunk twice, possibly a different item each time.
        const int unplaced = n - static_cast<int>(placed_.size());
        for (int u = 0; u < unplaced; ++u)
            Shrink(largestItem(), attempt == 1 ? 4 : 10);
    }
    // One common scale can cost up to two packings per item, so the work grows quickly with the
    // number of windows.
    if (withScaleSearch && n <= 9) {
        width_ = W;
        height_ = H;
        scaleSearch();
    }
    // The used extent is centred: in a width of 1000 with items reaching 900, everything moves
    // right by 50. The lower limit of 0 keeps an oversized packing starting at the area's top left
    // corner instead of moving out of it.
    int maxRight = 0, maxBottom = 0;
    for (const PlacementItem& it : items_) {
        maxRight = std::max(maxRight, it.rect.right);
        maxBottom = std::max(maxBottom, it.rect.bottom);
    }
    const int dx = area.left + std::max(0, (W - maxRight) / 2);
    const int dy = area.top + std::max(0, (H - maxBottom) / 2);
    for (PlacementItem& it : items_) {
        it.rect.left += dx;
        it.rect.right += dx;
        it.rect.top += dy;
        it.rect.bottom += dy;
    }
}

// The probes only move rects and leave sizes alone, so they do not affect the placement that
// follows. If no share below 100 percent works, the whole area is used.
void WindowPacker::Run(const WinRect& area, bool fit, bool resetSizes)
{
    WinRect a = area;
    if (!fit && items_.size() > 1) {
        int lo = 0, hi = 100, best = -1;
        auto scaled = [&](int p) {
            int w = area.width() * p / 100, h = area.height() * p / 100;
            int l = area.left + (area.width() - w) / 2, t = area.top + (area.height() - h) / 2;
            return WinRect { l, t, l + w, t + h };
        };
        // Assumes that a larger share packs whenever a smaller one does. If 60 is the smallest
        // that works, the probes are 50, 75, 62, 56, 59 and 60. The area comparison spares a
        // packing that could not succeed.
        while (hi - lo > 1) {
            int p = (lo + hi) / 2;
            WinRect s = scaled(p);
            if (totalArea() <= static_cast<long long>(s.width()) * s.height()
                && Pack(s.width(), s.height(), true, false)) {
                best = p;
                hi = p;
            } else {
                lo = p;
            }
        }
        if (best > 0)
            a = scaled(best);
    }
    PlaceInArea(a, resetSizes, fit);
}

} // namespace quarn
