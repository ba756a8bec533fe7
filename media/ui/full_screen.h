// FullScreen: the one black, topmost, frameless window covering the screen into which
// viewers and video windows go when the display target is the full screen. Made on first
// use, shown and hidden as display starts and ends, destroyed only by Destroy (at exit and
// on volume changes).
//
// The Escape watch: while the window is shown, a timer (id 345, every 250 ms) compares the
// Escape key's state with the state saved when the window was shown; a change closes every
// viewer and video window of the window and hides it. The key state is kept by an
// application-wide event filter that counts Escape presses.
//
// The program's windows that come up while it is shown (message boxes, dialogs, a movie's
// control window) stand above it and take the keys, whatever opened them: an application-wide
// filter lifts each as it is shown (and those already open when it is shown), and lets them
// stand as before once it is hidden. An Escape that answers such a window is not the Escape
// watch's.
//
// The window reaches the viewers in it through the window layout (it registers itself there as
// the full-screen owner when it is made), so it includes no viewer; the viewers use it.
//
// User-interface thread only (checked: every reach of the window's state, and the menu and its
// commands, assert AssertOnUiThread).
#pragma once

class QMenu;
class QWidget;

namespace quarn {

class FullScreen {
public:
    static constexpr int kEscapeTimerId = 345;
    static constexpr int kEscapeInterval = 250;

    // Makes the window on first use, shows (true) or hides it; answers the window.
    static QWidget* Get(bool show);
    // The window, or none before first use.
    static QWidget* Window();
    // Makes the window (hidden), its native window and its backing store at the screen's size
    // before the first picture is shown on it, so that the first open does not wait for them:
    // the backing store is a screen's worth of memory new to the program, handed over a page at
    // a time as it is first painted (tens of milliseconds here). The store is painted black in
    // bands, one on each later turn of the event loop, so no input waits behind it. Nothing is
    // done once the window is shown (or being prepared already). User-interface thread.
    static void Prepare();
    // Whether Prepare's bands are all painted (for the program's tests).
    static bool Prepared();
    static bool IsShown();
    // When shown: closes every viewer and video window of the window, then hides it.
    static void End();
    // Closes its viewers and video windows and destroys the window.
    static void Destroy();

    // The Escape watch's timer (tests call it when timers are manual).
    static void OnTimer(int id);
    // With manual timers set, showing the window does not start the Escape watch's timer
    // (ViewerList::SetManualTimers sets both).
    static void SetManualTimers(bool manual);
    static bool EscapeWatchArmed();
    // The window's context menu and its commands (0 close, 1 thumbnails, 2 retile, 3 to 7
    // next, previous, first, last and random file).
    static void BuildMenu(QMenu& menu);
    static void OnCommand(int command);
};

} // namespace quarn
