/*
 * Converts sizes made for a 640 x 480 screen or given in dialog units into pixels, and tells
 * whether stored window settings still equal the defaults.
 */
#include "shell/frame/screen_scale.h"

#include "core/settings/app_settings.h"

#include <QFont>
#include <QFontMetrics>

#include <cmath>

namespace quarn {

namespace {

// Multiplies as double, so the product cannot overflow an int and the fraction survives until
// rounding; halves go away from zero.
int scaled(int value, int to, int from)
{
    return static_cast<int>(std::lround(static_cast<double>(value) * to / from));
}

} // namespace

QRect ScreenScale::FromFirstScreen(const QRect& rect, const QRect& available)
{
    const int left = available.x() + scaled(rect.left(), available.width(), kFirstScreenWidth);
    const int top = available.y() + scaled(rect.top(), available.height(), kFirstScreenHeight);
    // The edges are scaled and the size is their difference, so rectangles that touch still touch
    // afterwards. On 1920 x 1080 at the origin, top 10 and height 100 give 22.5 and 247.5, rounded
    // to 23 and 248: height 225.
    const int right = available.x() + scaled(rect.x() + rect.width(), available.width(), kFirstScreenWidth);
    const int bottom
        = available.y() + scaled(rect.y() + rect.height(), available.height(), kFirstScreenHeight);
    return QRect(left, top, right - left, bottom - top);
}

int ScreenScale::AcrossFromFirstScreen(int x, const QRect& available)
{
    return scaled(x, available.width(), kFirstScreenWidth);
}

QSize ScreenScale::FromDialogUnits(int width, int height, const QFont& font)
{
    const QFontMetrics metrics(font);
    // With an average width of 6 and a height of 16, 283 x 47 units give 424.5 x 94, so 425 x 94
    // pixels.
    const double unitX = metrics.averageCharWidth() / 4.0;
    const double unitY = metrics.height() / 8.0;
    return QSize(static_cast<int>(std::ceil(width * unitX)), static_cast<int>(std::ceil(height * unitY)));
}

bool ScreenScale::IsDefaultPlacement(const WindowPaneSettings& window)
{
    const WindowPaneSettings defaults;
    return window.winPosLeft == defaults.winPosLeft && window.winPosTop == defaults.winPosTop
        && window.winPosRight == defaults.winPosRight && window.winPosBottom == defaults.winPosBottom;
}

bool ScreenScale::IsDefaultColumnWidths(const WindowPaneSettings& window)
{
    const WindowPaneSettings defaults;
    return window.split0width == defaults.split0width && window.split1width == defaults.split1width
        && window.split2width == defaults.split2width;
}

} // namespace quarn
