// ShowPicObject: a picture viewer. It shows one DibImage (possibly animated) in a
// BitmapClassWin placed in one of three owners: the main window's preview pane, the
// full-screen window, or the desktop (or draws into a window its caller gives). The user
// zooms (a stack of up to 20 shown parts), pans, moves the window, steps through files with
// the keys, and keeps or closes pictures through the mouse, the keys and a context menu.
//
// Every open viewer sits in one process-wide list ordered by age, ViewerList
// (media/ui/viewer_list.h), which also holds what is done to an owner's viewers as a group and
// the viewers' process-wide switches (mouse mode, clock, manual timers). The functions called
// with the window's messages are the viewer's ViewerCallbacks (callbacks()).
//
// Owners: a viewer's window is a child of the preview pane or of the full-screen window, or a
// frameless top-level window for the desktop. Its widget maps back to the viewer
// (ViewerList::FindByWindow): the stand-in for the window property "ShowPicObject".
//
// The viewer sits above the full-screen window and the window layout and uses both; they see
// the viewers as ArrangedPicture, through the list the first viewer hands the layout.
//
// A window of its own is sized by dragging its edges. A window the user moved or sized stores
// its geometry with its file when it closes (PictureInfo::StoreGeometry).
//
// Ownership: a viewer owns its picture, its window and its PictureInfo. It is made with new
// and ends with Close() (or delete from outside its own event handling); Close() from inside
// the viewer's own handling (its window's events, a command, a key; a menu or a dialog opened
// there runs its own event loop) takes it out of the list at once and frees it once the
// outermost of that handling has returned. A context menu open when the viewer closes closes
// with it. Pointers to a viewer are valid while ViewerList::ExistsSerial(serial) holds.
// User-interface thread only (checked: UiThreadOnly).
#pragma once

#include "media/rect16.h"
#include "media/settings/display_mode.h"
#include "media/show/media_messages.h"
#include "media/show/viewer_file.h"
#include "media/show/viewer_geometry.h"
#include "media/ui/viewer_callbacks.h"
#include "media/ui/window_layout.h"
#include "platform/qt/ui_thread.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QWidget;

namespace quarn {

class BitmapClassWin;
class DibImage;
class RubberBand;

// Owner codes of the constructors.
constexpr int kOwnerDesktop = 0;
constexpr int kOwnerFullScreen = 1;
constexpr int kOwnerPreview = 2;

// Context menu commands.
enum ViewerCommand {
    kCmdZoomBack = 0,
    kCmdZoom10 = 1, // 1 .. 11: 10% .. 1600%
    kCmdZoom1600 = 11,
    kCmdPan = 12,
    kCmdFullSize = 13,
    kCmdOriginalSize = 14,
    kCmdRedraw = 15,
    kCmdColourEdit = 16,
    kCmdKeepImage = 17,
    kCmdKeepAll = 18,
    kCmdTile = 19,
    kCmdProperties = 20,
    kCmdClose = 21,
    kCmdCloseAll = 22,
    kCmdNextFile = 23,
    kCmdPrevFile = 24,
    kCmdFirstFile = 25,
    kCmdLastFile = 26,
    kCmdRandomFile = 27,
    kCmdThumbnails = 28,
    kCmdEndFullScreen = 29,
};

class ShowPicObject : public QObject, public ArrangedPicture {
    UiThreadOnly uiThread_;

public:
    // Where a viewer goes: a window of the caller's, or one of the owner codes.
    struct Owner {
        QWidget* window = nullptr;
        int code = kOwnerDesktop;

        static Owner Desktop() { return Owner { nullptr, kOwnerDesktop }; }
        static Owner FullScreen() { return Owner { nullptr, kOwnerFullScreen }; }
        static Owner Preview() { return Owner { nullptr, kOwnerPreview }; }
        static Owner Window(QWidget* w) { return Owner { w, -1 }; }
        // The owner of a display target ("where" of a DisplayMode): 2 the full-screen window,
        // 3 the desktop, anything else the preview pane.
        static Owner ForWhere(int where)
        {
            return where == kWhereFullScreen ? FullScreen() : where == kWhereDesktop ? Desktop() : Preview();
        }
    };

    using MessageCallback = ViewerCallbacks::MessageCallback;

    // A viewer of a picture (owned from here on). displayMode may be none; targeted is true
    // when a display target places the viewer (file player, slide show) and false when it
    // draws into the window it is given. An empty title becomes "Unamed".
    ShowPicObject(Owner owner, const DisplayMode* displayMode, std::unique_ptr<DibImage> picture,
        const QString& title, bool targeted);
    // A viewer of a file's picture: the title is the file's name, the size rule the info's size
    // word (native size for an animation whose info asks for it). One negative coordinate
    // becomes 0; both negative place the window at the owner's next cascade position.
    ShowPicObject(
        Owner owner, std::unique_ptr<DibImage> picture, const PictureInfo& info, bool targeted, int x, int y);
    // A viewer of a file whose picture could not be shown: it shows the words of `message`
    // where the picture would be, in a window sized to them, at the owner's next cascade
    // position. It answers the keys and the menu as any viewer; with no picture it has nothing
    // to zoom or pan.
    ShowPicObject(Owner owner, const PictureInfo& info, const QString& message, bool targeted);
    ~ShowPicObject() override;

    // Closes the viewer (see the ownership note above).
    void Close() override;
    bool closed() const { return closed_; }

    // Callbacks called with the window's messages (media/show/media_messages.h) and with
    // kMsgClose when the viewer goes.
    ViewerCallbacks& callbacks() { return callbacks_; }

    // Drawing, zoom and pan.
    void Redraw(bool erase, const Rect16* clip = nullptr);
    // Holds the picture at percent of its size (the zoom stack emptied): a window of its own
    // takes that size as far as its owner's area allows, about its centre; a picture larger
    // than its window there shows the part the window holds, about the middle of what was
    // shown, and the pan gestures move that part. (x, y), the right-click point, is traced.
    void ZoomPercent(int percent, int x, int y);
    void ZoomBack();
    bool PushZoom(const Rect16& source);
    void Pan(int x, int y);
    void FitSize(int& width, int& height) const override;
    WinRect ClampToArea(const WinRect& rect) const;
    // Moves and sizes the window as a sizing request of the system would: a free-standing
    // window (layout kind 0) keeps the picture's proportions and stays inside its owner.
    void SetWindowRect(const WinRect& rect) override;
    void SetFramed(bool on, int mode) override;
    // The context menu's commands and the keys (kVk codes, on release).
    void OnCommand(int command);
    void OnKey(int key);
    void OnTimer(int id);
    // Fills a menu with the context menu's items for the current state.
    void BuildContextMenu(QMenu& menu);

    // State.
    QWidget* window() const override;
    BitmapClassWin* bitmapWindow() const override { return win_.get(); }
    DibImage* picture() const override { return picture_.get(); }
    // The picture's own size in pixels (0 without a picture). A picture read reduced for the
    // size it is shown at (see DibImage::reduction) counts at its own size: every zoom, pan and
    // shown part is in these pixels.
    int pictureWidth() const;
    int pictureHeight() const;
    // Where the picture's full-size pixels come from when it was read reduced: asked for (once)
    // as soon as what is shown needs more pixels than the reduced picture has (Original Size, a
    // zoom); none keeps the reduced picture.
    using FullPictureSource = std::function<std::unique_ptr<DibImage>()>;
    void SetFullPictureSource(FullPictureSource source) { fullSource_ = std::move(source); }
    QObject* owner() const override { return owner_; }
    int ownerKind() const { return ownerKind_; }
    int layoutKind() const { return layoutKind_; }
    void setLayoutKind(int kind) { layoutKind_ = kind; }
    int serial() const override { return serial_; }
    const QString& title() const { return title_; }
    // The words shown in place of a picture; empty for a viewer of a picture.
    const QString& message() const { return message_; }
    const ZoomStack& zoomStack() const { return zoom_; }
    // The part of the picture on show: the top of the zoom stack; else, while the picture is
    // held at a scale (a zoom percentage, Original Size) and does not fit its window whole at
    // it, the part of it the window holds; else the whole picture.
    Rect16 shownSource() const;
    // The scale the picture is held at (1.0 its own pixels); 0 while it fits its window.
    double heldScale() const { return scale_; }
    int frameIndex() const { return frameIndex_; }
    int timerId() const { return timerId_; }
    int timerInterval() const { return timerInterval_; }
    bool fixedSize() const { return fixedSize_; }
    const DisplayMode& displayMode() const { return displayMode_; }
    PictureInfo& info() { return info_; }
    ViewerFile* file() const { return info_.file.get(); }
    // The owner's area: its client rectangle, or the screen's work area for the desktop.
    WinRect ownerArea() const;
    bool targeted() const { return targeted_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class EventScope;
    enum class Drag { None, ZoomRect, Pan, Move };

    void create(Owner owner, const DisplayMode* mode, const PictureInfo* info, bool targeted, int x, int y,
        bool positionGiven);
    void closeNow();
    void armAnimation();
    // The shown part (in the picture's own pixels) in the pixels of the picture held.
    Rect16 pixelSource(const Rect16& shown) const;
    // Swaps a reduced picture for its full-size pixels when what is shown needs them.
    void takeFullPixelsWhenNeeded();
    void zoomTo(int percent, int x, int y, bool trace);
    void fitPart();
    void drawShown();
    Rect16* movablePart();
    void resizeAboutCentre(int width, int height);
    void sizeToOwner();
    void dragPhase(int phase, QPoint pos);
    void showContextMenu(QPoint pos, QPoint globalPos);
    bool ownsWindow() const;

    int percent_ = 100;
    double zoomFactor_ = 1.0;
    // The scale a zoom percentage or Original Size holds the picture at (0: none, the picture
    // fits its window), and the part of the picture shown at it.
    double scale_ = 0.0;
    Rect16 part_;
    QObject* owner_ = nullptr;
    QPointer<QWidget> ownerWindow_;
    QPoint rightClick_;
    int layoutKind_ = 0;
    ZoomStack zoom_;
    int timerId_ = 0;
    int timerInterval_ = 0;
    bool armedOnce_ = false;
    int frameIndex_ = 0;
    bool drawnOnce_ = false;
    bool dragging_ = false;
    QPoint middlePoint_;
    bool fixedSize_ = false;
    int fixedWidth_ = 0;
    int fixedHeight_ = 0;
    int ownerKind_ = 0;
    int serial_ = 0;
    DisplayMode displayMode_;
    PictureInfo info_;
    QString title_;
    QString message_;
    bool targeted_ = false;
    // The user moved or sized the window: its geometry is stored when it closes.
    bool userPlaced_ = false;
    struct SavedLook {
        bool saved = false;
        int frameFlags = 0;
        int edgeWidth = 0;
        double fill = 1.0;
        int layoutKind = 0;
    } savedLook_;
    ViewerCallbacks callbacks_ { *this };
    Drag drag_ = Drag::None;
    QPoint dragStart_;
    QPoint dragLast_;
    std::unique_ptr<RubberBand> band_;
    std::unique_ptr<BitmapClassWin> win_;
    std::unique_ptr<DibImage> picture_;
    FullPictureSource fullSource_;
    QTimer animationTimer_;
    bool closed_ = false;
    int inEvent_ = 0;
    bool deleteWhenDone_ = false;
    // The context menu while it is open.
    QPointer<QMenu> menu_;
};

} // namespace quarn
