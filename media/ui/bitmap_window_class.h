// BitmapWindowClass: the class of the picture windows (BitmapClassWin): its name, which every
// window of kinds 1 to 3 carries (IsBitmapWindow), and the settings each new window takes
// (fixed picture size, fill, edge, shown when made), swapped in by their callers around the
// windows they make; also the display's depth.
//
// Ownership: process-wide values, no objects. User-interface thread only (checked: every reach of
// the settings and every look at a window asserts AssertOnUiThread).
#pragma once

#include <QString>

class QWidget;

namespace quarn {

struct BitmapWindowClass {
    // The settings a new window takes.
    struct Settings {
        QString name = QStringLiteral("BitmapClassWin");
        bool registered = false;
        int showCommand = 5;
        int fixedWidth = -1;
        int fixedHeight = -1;
        double fill = 1.0;
        int edge = 0;
        bool showOnCreate = true;
        int displayDepth = 0;
    };
    // The widget property that carries a window's class name.
    static constexpr const char* kClassProperty = "quarnWindowClass";

    // Class settings, shared by all windows made afterwards.
    static void Initialize(const QString& className);
    static QString ClassName();
    static bool IsBitmapWindow(const QWidget* window);
    // Each swaps in a new default and answers the old one.
    static int SetDefaultFixedWidth(int width);
    static int SetDefaultFixedHeight(int height);
    static double SetDefaultFill(double fill);
    static int SetDefaultEdge(int width);
    static bool SetShowOnCreate(bool show);
    // Bits per pixel of the display.
    static int ReadDisplayDepth();
    // The settings now (what a window made now takes).
    static const Settings& Current();
};

} // namespace quarn
