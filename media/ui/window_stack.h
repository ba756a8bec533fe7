// WindowStack: which of the program's windows is on top, and which has the keys, while the
// full-screen window is shown; decided here alone, so that the full screen, its menu, the viewers'
// commands and the stay-on-top switch ask for an order rather than raise windows each on its own.
//
// While the full screen is shown it covers the program's other windows and has the keys: the main
// window and the pictures and movies on the desktop stand under it as they stood before (they are
// not moved, hidden or closed). Above it stand, from the bottom:
// - the main window, while the user has brought it up over the full screen (Thumbnails): it has
//   the keys then;
// - the program's windows shown while the full screen is up, or open when it came (message boxes,
//   dialogs, windows of their own such as a movie's control window): the newest has the keys;
// - the magnifiers, over everything.
// When the full screen is hidden every window stands as before it, the main window where it stood
// before it was brought up, and the keys go back (below).
//
// A window that stays on top is switched without being made anew: a window made anew is mapped
// again, and a window manager places a newly mapped window that does not get the keys under the
// one that has them.
//
// The full-screen window registers itself (SetFullScreenWindow) when it is made. User-interface
// thread only (checked: every reach of the order's state, and StandsAbove, assert
// AssertOnUiThread).
#pragma once

class QWidget;

namespace quarn {

class WindowStack {
public:
    // The full-screen window, or none once it is destroyed.
    static void SetFullScreenWindow(QWidget* window);

    // The full screen has just been shown (or is shown again for the next file): it goes over the
    // other windows, with the ones that stand above it over it, and the keys go to the top one. The
    // program's windows open at that moment that stand above it are lifted first.
    static void FullScreenShown();
    // The full screen has just been hidden: the lifted windows and the main window stand as before;
    // the keys go to the newest window still above, else to the main window when the full screen
    // or the main window had them (`hadKeys`).
    static void FullScreenHidden(bool hadKeys);

    // Whether the window, shown while the full screen is up, stands above it: message boxes,
    // dialogs and windows of their own. Not the main window, the full screen itself, the pictures
    // and movies on the desktop (the full screen covers them), tool windows, menus and tips.
    static bool StandsAbove(const QWidget* window);
    // Puts the window above the full screen and gives it the keys once it is on the screen.
    static void Lift(QWidget* window);

    // The main window brought up over the full screen (on; moved to (x, y) when both are 0 or
    // more) with the keys, or put back under it (off; moved to (x, y) keeping its size when both
    // are 0 or more) where the full screen has the keys. A maximised main window keeps its place.
    // Nothing while the full screen is hidden.
    static void SetMainAbove(bool on, int x, int y);
    static bool MainAbove();

    // Puts the full screen and the windows above it back over the others (after the main window
    // was raised) without moving the keys.
    static void KeepAbove();
};

} // namespace quarn
