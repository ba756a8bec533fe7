// Screen rectangles remembered for the full-screen window (display target 2) and the desktop
// (target 3), as six integers each: left, right, top, bottom (inclusive edges), width and
// height of the desktop they were taken on. Profile section "Settings": "FullScrLeft",
// "FullScrRight", "FullScrTop", "FullScrBottom", "FullScrWidth", "FullScrHeight" and the same
// with "Desktop" in place of "FullScr"; all 0 by default.
//
// The desktop's size comes from a function the shell installs at start-up
// (setDesktopSizeFunction); without one, or when it cannot tell, the desktop counts as
// 1280 x 1024.
//
// The two records are used on one thread only (checked: OwnerThread, see settings_record.h), the
// thread that first reaches them, the user-interface thread. The desktop function is installed
// and called under a lock of its own, on the thread that asks for a rectangle (FromDesktop and
// desktopSize may be asked anywhere).
#pragma once

#include <functional>

namespace quarn {

class Profile;

// An area by its edges; right and bottom are exclusive.
struct ScreenArea {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const ScreenArea&) const = default;
};

struct ScreenRect {
    static constexpr int kDefaultDesktopWidth = 1280;
    static constexpr int kDefaultDesktopHeight = 1024;

    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
    int width = 0;
    int height = 0;

    bool operator==(const ScreenRect&) const = default;

    // The whole desktop: left 0, right width - 1, top 0, bottom height - 1, its width and height.
    static ScreenRect FromDesktop();
    // The record of a target (2 or 3) as an area (left, top, right + 1, bottom + 1). When the
    // desktop's size now differs from the stored width and height, every coordinate is scaled
    // by current / stored first (truncated); a record without a stored size gives the whole
    // desktop, and so does a desktop whose width or height is below 1 ((0, 0, width, height)).
    static void scaled(int code, ScreenArea& out);
};

// Gives the desktop's client size; false when it cannot be had.
using DesktopSizeFunction = std::function<bool(int& width, int& height)>;
// Installs the function (an empty one removes it).
void setDesktopSizeFunction(DesktopSizeFunction function);
// The desktop's size through the installed function; false (and 0 x 0) without an answer.
bool desktopSize(int& width, int& height);

struct ScreenSettings {
    static constexpr int kFullScreen = 2;
    static constexpr int kDesktop = 3;

    // The record of code 2; any other code gives the desktop record (3).
    static ScreenRect Get(int code);
    // Stores the record of code 2 or 3; other codes are ignored.
    static void Set(int code, const ScreenRect& rect);
    // Reads both records; one whose width is below 1 becomes ScreenRect::FromDesktop().
    static void Load(const Profile& profile);
    // Writes the desktop keys, then the full-screen keys.
    static void Save(Profile& profile);
};

} // namespace quarn
