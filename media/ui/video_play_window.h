// VideoPlayWindow: the window a movie plays in. It shows the frames of its VideoPlayObject
// (decoded on GStreamer's threads, handed over through the player's message window), takes
// the graph's events (the end of the clip, a failure), and lets the user zoom by dragging a
// rectangle, pan, size the window to the video or to the owner, go full screen, and drive
// the clip from its context menu and keys.
//
// A window lives in an owner: the preview pane or the full-screen window (a child of that
// widget), or the desktop (a frameless top-level window).
//
// Ownership: the player owns the link to its window and the window deletes itself (later)
// when the player lets it go; while the window's menu or a command of it runs (they may run an
// event loop in which the player goes) it is deleted once they have returned, and the menu
// closes with the clip. Closing the window, its context menu's "&Close" and the end of a
// clip with close-at-end delete the player, once: the player first unbinds its window, so a
// window destroyed by its parent deletes a player only while it still holds one.
// Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "media/playback/media_graph.h"
#include "platform/qt/ui_thread.h"

#include <QImage>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <atomic>
#include <memory>
#include <vector>

class QMenu;

namespace quarn {

class NotifyWindow;
class VideoPlayObject;
struct Message;

// Context-menu command ids of the play window.
namespace video_cmd {
constexpr int kZoomBack = 1;
constexpr int kPan = 2;
constexpr int kFullSize = 3;
constexpr int kOriginalSize = 4;
constexpr int kPlay = 5;
constexpr int kPause = 6;
constexpr int kStop = 7;
constexpr int kRepeatOn = 8;
constexpr int kRepeatOff = 9;
constexpr int kToolbar = 10;
constexpr int kKeepImage = 11;
constexpr int kKeepAll = 12;
constexpr int kTile = 13;
constexpr int kProperties = 14;
constexpr int kClose = 15;
constexpr int kCloseAll = 16;
constexpr int kNextFile = 17;
constexpr int kPrevFile = 18;
constexpr int kFirstFile = 19;
constexpr int kLastFile = 20;
constexpr int kRandomFile = 21;
} // namespace video_cmd

class VideoPlayWindow : public QWidget, public FrameSink {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    // Sizing modes: 0 the window keeps the video's aspect, 2 the video fills the window.
    static constexpr int kSizeAspect = 0;
    static constexpr int kSizeFill = 2;
    // A quick right click: released within this time of the last control operation.
    static constexpr int kQuickClickMs = 500;

    // Makes the play window of an opened player in the owner (a widget, or none for the
    // desktop) at the requested rectangle (an empty one: a third of the area, cascaded from
    // the owner's last window), binds it to the player and shows it. The player keeps the
    // window; none when the player has nothing open.
    static VideoPlayWindow* Create(
        VideoPlayObject* player, QWidget* owner, const QRect& requested, const QString& title, int where);
    ~VideoPlayWindow() override;

    VideoPlayObject* player() const { return player_; }
    QWidget* ownerWidget() const { return owner_; }
    int where() const { return where_; }
    int serial() const { return serial_; }
    // The frame on screen (null before the first one) and how many frames arrived.
    QImage currentFrame() const { return frame_; }
    int framesShown() const { return framesShown_; }
    // The part of the window the video is drawn into.
    QRect videoRect() const;
    int sizingMode() const { return sizingMode_; }
    void SetSizingMode(int mode);

    // Runs a context-menu command (video_cmd); 0 only plays a suspended clip again.
    void Command(int id);
    // Full screen on (a top-level window over the screen) or off; true when it switched.
    bool SetFullScreen(bool on);
    bool isFullScreenWindow() const { return fullScreen_; }
    // Deletes the player (and so, later, this window).
    void ClosePlayer();

    // A movie never hides the main window's menu: a window rectangle on the desktop (screen
    // coordinates; `frameAbove` pixels of window frame over its top) that would cover the main
    // window's menu bar is moved down below it. Anything else is given back as it is.
    static QRect ClearOfMainMenu(QRect window, int frameAbove = 0);

    // Fits a size to the aspect (width over height) keeping its diagonal, then into the
    // area (the area's size keeping the aspect when larger).
    static QSize FitToAspect(QSize size, double aspect, QSize area);

    // The play windows of an owner (none: all) that hold a player, oldest first.
    static std::vector<VideoPlayWindow*> WindowsOf(QObject* owner);
    // Closes every play window of an owner (none: all) except one, deleting their players.
    static void CloseAllExcept(QObject* owner, QWidget* keep);
    // Whether a play window of the owner (none: any) shows its video larger than the video's
    // own size.
    static bool AnySmallerThanWindow(QObject* owner);

    void OnFrame(const std::shared_ptr<const VideoFrame>& frame) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    class Link;
    friend class Link;
    class HandlerScope;

    VideoPlayWindow(VideoPlayObject* player, QWidget* owner, int where);
    void onMessage(const Message& message);
    void takeGraphEvents();
    void takeFrame();
    void forgetPlayer();
    // Deletes the window later, or once its own handling has returned.
    void releaseLater();
    // Source rectangle in video pixels (inclusive edges as the zoom stack keeps them).
    QRect sourceRect() const;
    QPoint toVideo(QPoint at) const;
    void panTo(QPoint at);
    QRect ownerArea() const;
    void showMenu(QPoint at);
    void resumeSuspended();

    VideoPlayObject* player_ = nullptr;
    Link* link_ = nullptr;
    std::unique_ptr<NotifyWindow> notify_;
    QPointer<QWidget> owner_;
    int where_ = 0;
    int serial_ = 0;
    int sizingMode_ = kSizeFill;
    bool fullScreen_ = false;
    QWidget* savedParent_ = nullptr;
    QRect savedGeometry_;
    QImage frame_;
    int framesShown_ = 0;
    std::atomic<bool> framePending_ { false };
    QPoint dragStart_;
    QRect dragRect_;
    bool dragging_ = false;
    bool panning_ = false;
    QPoint lastRightClick_;
    int inHandler_ = 0;
    bool deleteWhenDone_ = false;
    // The context menu while it is open.
    QPointer<QMenu> menu_;
};

} // namespace quarn
