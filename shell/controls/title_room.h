// TitleRoom: a dialog as wide as its title needs, so the title reads whole on the window
// manager's title bar. The window manager draws the title in a font of its own (often bold)
// between the window's icon and its buttons, and cuts what does not fit; the program cannot ask
// for that font, so it makes room for the title in the bold form of its own font, at least
// kLeastPoints points, and for the icon, the buttons and the margins of a title bar
// (kTitleBarChrome pixels).
//
// Install puts one application-wide filter in place that widens every dialog as it is shown, so
// no dialog has to ask for it. Message boxes are left out: they size themselves for their
// titles.
//
// User-interface thread only.
#pragma once

class QString;
class QWidget;

namespace quarn {

struct TitleRoom {
    static constexpr int kLeastPoints = 9;
    static constexpr int kTitleBarChrome = 100;

    // The width a window needs for its title on a title bar.
    static int WidthFor(const QString& title);
    // Raises the window's least width (and its width) to WidthFor its title, when it is narrower.
    static void MakeRoom(QWidget& window);
    // Widens every dialog as it is shown from now on (once per application; later calls do
    // nothing).
    static void Install();
};

} // namespace quarn
