/*
 * Makes one progress bar per connection and lays them out as stacked rows or upright columns.
 * create() fixes the number, and both the height and the layout follow from that count. place()
 * also shows the bars, since children added to a visible parent stay hidden until then.
 */
#include "web/ui/connection_bars.h"

#include <QProgressBar>
#include <QWidget>

#include <algorithm>

namespace quarn {

ConnectionBars::ConnectionBars(QWidget* parent)
    : parent_(parent)
{ }

int ConnectionBars::barHeight(int n)
{
    switch (n) {
    case 1:
        return 18;
    case 2:
        return 13;
    case 3:
        return 10;
    case 4:
    case 5:
        return 7;
    default:
        return kSideBySideHeight;
    }
}

void ConnectionBars::create(int n)
{
    for (QProgressBar* bar : bars_)
        delete bar;
    bars_.clear();
    n = std::max(n, 1);
    for (int i = 0; i < n; ++i) {
        auto* bar = new QProgressBar(parent_);
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        bar->setOrientation(n >= kSideBySideFrom ? Qt::Vertical : Qt::Horizontal);
        bars_.push_back(bar);
    }
}

bool ConnectionBars::setPercent(int connection, int percent)
{
    if (connection < 0 || connection >= count())
        return false;
    bars_[static_cast<size_t>(connection)]->setValue(std::clamp(percent, 0, 100));
    return true;
}

void ConnectionBars::clear()
{
    for (QProgressBar* bar : bars_)
        bar->setValue(0);
}

int ConnectionBars::areaHeight() const
{
    const int n = count();
    const int h = barHeight(n);
    // Three bars need (10 + 2) * 3 + 24 = 60, six need 45 + 20 = 65.
    return n < kSideBySideFrom ? (h + 2) * n + 24 : h + 20;
}

int ConnectionBars::place(int left, int top, int width)
{
    const int n = count();
    int y = top;
    if (n < kSideBySideFrom) {
        const int h = barHeight(n);
        for (QProgressBar* bar : bars_) {
            bar->setGeometry(left, y, width, h);
            bar->show();
            y += h + 2;
        }
        return y;
    }
    // For width 300 and six bars: (300 + 8 - 18) / 6 = 48. With gaps of 2 the last bar ends at 5 *
    // 50 + 48 = 298, inside the width.
    const int each = (width + 8 - (2 * n + 6)) / n;
    for (int i = 0; i < n; ++i) {
        bars_[static_cast<size_t>(i)]->setGeometry(left + i * (each + 2), y, each, kSideBySideHeight);
        bars_[static_cast<size_t>(i)]->show();
    }
    return y + kSideBySideHeight + 2;
}

} // namespace quarn
