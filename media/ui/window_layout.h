// WindowLayout: arranging the picture viewers and video windows of one owner (the preview
// pane, the full-screen window or the desktop): cascade (1), pack (2), slot tiling (3) and grid
// tiling (4); the geometry is media/show/window_arrangement and media/show/tile_grid, this applies it to
// the windows. Also the main window's stay-on-top switch, the frame refresh, the owners'
// cascade positions, and ActivePictureWindow, the marker of the picture window that has the
// user's attention.
//
// The layout sits below the windows it arranges: it sees a viewer as an ArrangedPicture and
// gets the open ones, oldest first, from the list the viewers hand it when the first is made
// (ShowPicObject does); the full-screen window registers itself when it is made. So neither the
// viewers nor the full-screen window are included here, and both may use the layout.
//
// Owners are the same objects as ShowPicObject's: a window, or DesktopOwner().
// User-interface thread only (checked: every reach of the layout's process-wide state, so every
// function that arranges, lists or marks a window, asserts AssertOnUiThread).
#pragma once

#include "media/rect16.h"

#include <functional>
#include <vector>

class QObject;
class QWidget;

namespace quarn {

class BitmapClassWin;
class DibImage;

// A picture window as the layout sees it. The layout neither owns nor keeps one: it asks for
// the list each time (WindowLayout::Pictures), and a picture leaves that list when it closes.
class ArrangedPicture {
public:
    virtual QWidget* window() const = 0;
    // The window or DesktopOwner() it is placed in.
    virtual QObject* owner() const = 0;
    virtual int serial() const = 0;
    virtual BitmapClassWin* bitmapWindow() const = 0;
    // The picture shown; none for a picture that could not be read.
    virtual DibImage* picture() const = 0;
    // Moves and sizes the window as a sizing request of the system would.
    virtual void SetWindowRect(const WinRect& rect) = 0;
    virtual void SetFramed(bool on, int mode) = 0;
    // The size the window takes for a requested size, its proportions kept.
    virtual void FitSize(int& width, int& height) const = 0;
    virtual void Close() = 0;

protected:
    ~ArrangedPicture() = default;
};

struct WindowLayout {
    // The open pictures, oldest first. The viewers set the list once, when the first is made;
    // until then there are none.
    using PictureList = std::function<std::vector<ArrangedPicture*>()>;
    static void SetPictureList(PictureList list);
    static std::vector<ArrangedPicture*> Pictures();
    // The owner that stands for the desktop.
    static QObject* DesktopOwner();
    // The full-screen window registers itself when it is made and unregisters (none) when it is
    // destroyed.
    static void SetFullScreenWindow(QWidget* window);
    // Raises the owner's pictures that are windows of their own (every owner's when none).
    static void RaisePictures(QObject* owner);
    // Closes the owner's pictures (every owner's when none); one that another's closing closed
    // already is passed over.
    static void ClosePictures(QObject* owner);
    // Whether a picture of the owner (of any owner when none) is shown in a rectangle larger
    // than the picture itself.
    static bool AnySmallerThanWindow(QObject* owner);

    // Cascade (mode 1).
    static void ArrangeAll(QObject* owner, int reserved, bool show);
    // Pack (mode 2).
    static void PlaceWindows(QObject* owner, bool resetSizes, bool show);
    // Slot tiling (mode 3): windows keep the slots they had.
    static void TileWindows(QObject* owner, bool uniform, bool show);
    // Grid tiling (mode 4).
    static void ArrangeWindows(QObject* owner, bool uniform, bool show);
    // Re-arranges an owner's windows by the mode of its display target (nothing for mode 0).
    static void Rearrange(QObject* owner, bool uniform);
    static void Arrange(QObject* owner, int mode, bool uniform);
    // Repaints the frame of every viewer and video window of the owner.
    static void RefreshFrames(QObject* owner);
    // Raises the desktop's viewers and videos (on) or the main window (off); while the
    // full-screen window is shown, also brings the main window up over it with the keys (on,
    // moved to (x, y) when both are 0 or more) or puts it back under it (WindowStack).
    static void SetStayOnTop(bool on, int x, int y);
    // Raises the main window above the other windows that do not stay on top: the full-screen
    // window (while shown, unless the main window is brought up over it), the windows above it
    // and the magnifiers stay above it.
    static void RaiseMainWindow();

    // 1 the preview pane, 2 the full-screen window, 3 the desktop (also no owner); 0 for any
    // other window.
    static int OwnerKind(const QObject* owner);
    // The owner's area: its client rectangle, or the screen's work area for the desktop.
    static WinRect OwnerArea(const QObject* owner);
    // The room one window has (its width and height) when `count` windows of the owner are
    // tiled by the mode: the largest of their cells for slot and grid tiling, else the owner's
    // whole area. For reading a picture no larger than its window will show it.
    static WinRect TileRoom(const QObject* owner, int mode, int count);
    // The next cascade position for a new window of the owner: one step on from the last
    // (the first time: as many steps as the owner holds windows), wrapping after the area's
    // steps; sets the owner's layout value to 1.
    static void NextCascadePosition(QObject* owner, int& x, int& y);
    // The owner's next window takes the first cascade position.
    static void RestartCascade(QObject* owner);
};

struct ActivePictureWindow {
    static QWidget* Get();
    static void Set(QWidget* window);
    // Makes the window the active picture window (the others lose the active look).
    static void Activate(QWidget* window);
    // When the point (screen coordinates; negative: the cursor's) lies outside the held
    // window, lets it go. Answers the window still held.
    static QWidget* ReleaseIfOutside(int x, int y);
};

} // namespace quarn
