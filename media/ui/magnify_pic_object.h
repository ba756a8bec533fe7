// MagnifyPicObject: the magnifier - a small topmost window, round by default, showing an enlarged
// view of what lies under it (or under the cursor, or following the cursor). Any number may be
// open; each refreshes itself on a 150 ms timer while it magnifies what is under the cursor.
//
// Over a picture viewer it enlarges the picture's own pixels, at the picture's resolution
// rather than as the viewer shows them on the screen: the part of the viewer's picture
// rectangle under the magnifier is mapped into picture pixels and drawn from the picture, the
// parts of the magnifier beyond the picture black. It follows the viewer's moves and sizes and
// paints black when the viewer closes, until the next refresh picks a new source. Elsewhere it
// enlarges a grab of the screen.
//
// The screen is grabbed through Qt. Where the session cannot grab the screen (no window system
// access, an offscreen platform), the magnifier draws Quarn's own windows only and says so in its
// title and tooltip.
//
// The context menu offers the zoom factors, the three modes, Refresh and Close; Escape closes,
// Page Up and Page Down put the picture windows on top or not.
//
// Ownership: each magnifier deletes itself when closed; the list of open magnifiers is
// process-wide. Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "media/ui/device_bitmap.h"
#include "platform/qt/ui_thread.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

class QMenu;

namespace quarn {

class ShowPicObject;

class MagnifyPicObject : public QWidget {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    static constexpr int kTimerMilliseconds = 150;
    static constexpr int kMinSize = 30;
    static constexpr int kMaxSize = 500;
    static constexpr int kRim = 5;
    // How long the magnifier stays out of the way while the screen under it is grabbed.
    static constexpr int kStepAsideMilliseconds = 40;
    static constexpr int kZoomCount = 12;
    // The zoom items: the part of the window's size that is shown (0.5: twice as large).
    static constexpr double kZoomRatios[kZoomCount]
        = { 0.0625, 0.07143, 0.08333, 0.1, 0.125, 0.16667, 0.2, 0.25, 0.33333, 0.5, 0.66667, 1.0 };
    static constexpr const char* kZoomTexts[kZoomCount] = { "Zoom 16x", "Zoom 14x", "Zoom 12x", "Zoom 10x",
        "Zoom 8x", "Zoom 6x", "Zoom 5x", "Zoom 4x", "Zoom 3x", "Zoom 2x", "Zoom 1.5x", "Zoom Normal" };
    static constexpr const char* kOwnWindowsText = "Magnify (Quarn windows only)";

    // Menu commands: 0..11 the zooms, then these.
    static constexpr int kCmdUnderWindow = 12;
    static constexpr int kCmdUnderCursor = 13;
    static constexpr int kCmdFollowCursor = 14;
    static constexpr int kCmdRefresh = 15;
    static constexpr int kCmdClose = 16;

    // Makes and shows a magnifier at the cursor with the magnifier settings, wholly on the
    // screen's work area: where it cannot be centred on the cursor, just below it (or above).
    static MagnifyPicObject* Create();
    // The Magnify command: turns the magnifier on (Create) or, when one is open, off (every
    // one open closes), so there is one at a time.
    static void Toggle();
    static void CloseAll();
    static void RefreshAll();
    static void RaiseAll();
    static const std::vector<MagnifyPicObject*>& All();

    ~MagnifyPicObject() override;

    void SetMagnification(double ratio);
    double magnification() const { return ratio_; }
    // Picks what to show, grabs it and draws.
    void Refresh();
    // Runs a menu command.
    void OnCommand(int command);
    // The context menu with the current zoom and mode checked.
    QMenu* BuildMenu(QWidget* parent);

    bool underCursor() const { return underCursor_; }
    bool followCursor() const { return follow_; }
    bool circle() const { return circle_; }
    // The last capture (the source area, before scaling to the window).
    const QImage& capture() const { return capture_; }
    // True when the screen could not be grabbed and only Quarn's windows were drawn.
    bool ownWindowsOnly() const { return ownOnly_; }
    // The source area of the last refresh, in screen coordinates.
    QRect sourceRect() const { return source_; }
    // The viewer under a screen point (a negative coordinate: the magnifier's centre): the
    // newest viewer with a picture whose window contains the point; none elsewhere.
    ShowPicObject* FindViewerAt(int x, int y) const;
    // The viewer magnified now; none while the screen is.
    ShowPicObject* viewer() const { return viewer_; }
    // Over a viewer: the part of its picture shown (picture pixels), and where in the
    // magnifier it is drawn; both empty when nothing of the picture is under the magnifier.
    QRect pictureSource() const { return pictureSource_; }
    QRect pictureTarget() const { return pictureTarget_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    MagnifyPicObject();
    void tick();
    QImage grabArea(const QRect& area);
    void showCapture();
    static bool realScreen();
    void rebuildMask();
    bool onRim(QPoint local) const;
    // Takes the viewer as the source (none: the screen), moving the magnifier's callback.
    void setViewer(ShowPicObject* viewer);
    // The part of the viewer's picture under the magnifier, centred on the screen point.
    void magnifyViewer(QPoint centre);
    static void viewerMessage(
        ShowPicObject* viewer, int message, quintptr wParam, qintptr lParam, void* context);

    QTimer timer_;
    QImage capture_;
    QRect source_;
    double ratio_ = 0.5;
    bool circle_ = true;
    bool border_ = true;
    bool title_ = true;
    bool follow_ = false;
    bool underCursor_ = true;
    bool busy_ = false;
    bool resizing_ = false;
    bool ownOnly_ = false;
    bool capturing_ = false;
    bool closed_ = false; // closed by the user: it stays closed (it goes once events allow)
    QPoint grabOffset_;
    QPoint lastCursor_ { -1, -1 };
    ShowPicObject* viewer_ = nullptr;
    std::unique_ptr<DeviceBitmap> device_;
    const void* devicePicture_ = nullptr;
    QRect pictureSource_;
    QRect pictureTarget_;
};

} // namespace quarn
