// TitleRoom: a dialog as wide as its title needs, so the title reads whole on the window
// manager's title bar. The window manager draws the title in a font of its own (often bold)
// between the window's icon and its buttons, and cuts what does not fit; the program cannot ask
// for that font, so it makes room for the wider of two measures of the title: the bold form of
// its own font, at least kLeastPoints points, and the bold "sans" of kWindowManagerPoints points
// that window managers draw titles in by default (openbox, for one), widened by
// kWindowManagerSlack percent because the window manager lays text out at fractional sizes where
// the program rounds. Beside the title a bar holds the window's icon, three buttons, their gaps
// and the bar's margins: kTitleBarChrome pixels of the window's own width (openbox's stock theme
// takes 108 of them; the rest is slack).
//
// Install puts one application-wide filter in place that widens every dialog as it is shown, so
// no dialog has to ask for it. Message boxes are left out: they size themselves for their
// titles.
//
// User-interface thread only (checked on entry: AssertOnUiThread; the filter runs on that thread,
// as an application's event filters do).
#pragma once

class QString;
class QWidget;

namespace quarn {

struct TitleRoom {
    static constexpr int kLeastPoints = 9;
    static constexpr int kWindowManagerPoints = 8;
    static constexpr int kWindowManagerSlack = 10;
    static constexpr int kTitleBarChrome = 112;

    // The width a window needs for its title on a title bar.
    static int WidthFor(const QString& title);
    // Raises the window's least width (and its width) to WidthFor its title, when it is narrower.
    static void MakeRoom(QWidget& window);
    // Widens every dialog as it is shown from now on (once per application; later calls do
    // nothing).
    static void Install();
};

} // namespace quarn
