// Sizes that the program's defaults give for the screens and fonts of its first platform,
// brought to this one. The rule:
//   - a placement given in pixels of a 640 x 480 screen (the main window's default rectangle
//     and its columns' default widths) is scaled by the available screen's width / 640 across
//     and its height / 480 down, rounded to the nearest pixel;
//   - a size given in dialog units becomes pixels through the dialog font, as the first
//     platform measured its 8-point dialog font: a horizontal unit is a quarter of the font's
//     average character width, a vertical unit an eighth of its height (rounded up, so that a
//     larger font here gives a larger dialog).
// Minimum sizes stay as given: they are floors, and the panes' own layouts keep their texts
// whole above them.
//
// Threads: pure functions of their arguments, with no state of their own: any thread (the font
// given is measured as the thumbnail painter's workers measure theirs).
#pragma once

#include <QRect>
#include <QSize>

class QFont;

namespace quarn {

struct WindowPaneSettings;

struct ScreenScale {
    // The width and height of the screen the defaults were made for.
    static constexpr int kFirstScreenWidth = 640;
    static constexpr int kFirstScreenHeight = 480;

    // A rectangle of a 640 x 480 screen on the available screen (its origin counted from the
    // screen's top left).
    static QRect FromFirstScreen(const QRect& rect, const QRect& available);
    static int AcrossFromFirstScreen(int x, const QRect& available);
    // A size in dialog units in pixels of the font.
    static QSize FromDialogUnits(int width, int height, const QFont& font);

    // Whether the main window's placement, or its column widths, are still the built-in
    // defaults (never saved from a window of this screen).
    static bool IsDefaultPlacement(const WindowPaneSettings& window);
    static bool IsDefaultColumnWidths(const WindowPaneSettings& window);
};

} // namespace quarn
