// BitmapClassWin: the window a picture viewer draws into. It owns (or adopts) one frameless
// widget, keeps where in it the picture goes (PictureFrameGeometry: edge frame, keep-aspect,
// fill fraction, fixed picture size), and paints a DibImage part into that rectangle with an
// optional bevelled edge frame and a background fill chosen by its frame flags.
//
// Kinds: 0 adopts the given owner widget and draws into it; 1 a child of the main window's
// preview pane; 2 a child of the full-screen window; 3 a free top-level window on the
// desktop. Every window of kinds 1 to 3 is of the class "BitmapClassWin"
// (BitmapWindowClass::IsBitmapWindow, media/ui/bitmap_window_class.h, which also holds the
// settings each new window takes).
//
// Ownership: the object owns its widget (kinds 1 to 3) and deletes it; an adopted widget
// stays its owner's. The picture passed to DrawDib is the caller's and must stay alive while
// it is shown (until the next DrawDib or the object's end). User-interface thread only
// (checked: UiThreadOnly).
#pragma once

#include "media/rect16.h"
#include "media/show/picture_frame_geometry.h"
#include "media/ui/dib_image_view.h"
#include "platform/qt/ui_thread.h"

#include <QBrush>
#include <QCursor>
#include <QSize>
#include <QString>
#include <memory>

class QPainter;
class QRect;
class QWidget;

namespace quarn {

class DibImage;

class BitmapClassWin {
    UiThreadOnly uiThread_;

public:
    enum Kind { kAdopt = 0, kInMainWindow = 1, kInFullScreen = 2, kOnDesktop = 3 };

    // Frame flags: bit 0 the edge frame; bits 1 to 3 the background fill (button face,
    // application workspace, black).
    static constexpr int kFrameEdge = 1;
    static constexpr int kFillFace = 2;
    static constexpr int kFillWorkspace = 4;
    static constexpr int kFillBlack = 8;

    // Makes (or adopts) the window with a client size of width x height at (x, y) in its
    // parent's coordinates (screen coordinates on the desktop).
    BitmapClassWin(QWidget* owner, const QString& title, int x, int y, int width, int height, int kind,
        bool framed, const QCursor* cursor = nullptr);
    ~BitmapClassWin();
    BitmapClassWin(const BitmapClassWin&) = delete;
    BitmapClassWin& operator=(const BitmapClassWin&) = delete;

    bool created() const { return window_ != nullptr; }
    QWidget* window() const { return window_; }
    bool ownsWindow() const { return ownsWindow_; }
    int kind() const { return kind_; }
    int serial() const { return serial_; }

    // Sizes. Windows are frameless: the client size is the window size.
    void SetClientSize(int width, int height);
    // The window rectangle in its parent's coordinates (screen coordinates on the desktop).
    Rect16 GetRect() const;
    void GetFrameSize(int& width, int& height) const;
    void SubtractFrame(int& width, int& height) const;
    void GetClientSize(int& width, int& height) const;

    // Moves and sizes the window: a negative x or y, or a width or height below 1, keeps the
    // current value. An adopted window is only repainted.
    void MoveResize(int x, int y, int width, int height);
    void MoveTo(int x, int y);
    void ShowHidden(bool hide);
    bool hidden() const { return hidden_; }
    bool HasCaption() const { return false; }

    // Frame: turning the edge frame on with an edge width below 1 makes it 8; off makes it 0.
    void SetFrameFlags(int flags);
    void AddFrameFlags(int bits) { SetFrameFlags(frameFlags_ | bits); }
    int frameFlags() const { return frameFlags_; }
    int SetEdgeWidth(int width);
    int edgeWidth() const { return geometry_.edgeWidth; }
    double fill() const { return geometry_.fill; }
    void SetFill(double fill) { geometry_.fill = fill; }

    // Shows the source part of the picture (the whole picture when none; a source larger
    // than the picture is cut to it) and repaints. A null picture shows only the background.
    void DrawDib(const DibImage* picture, const Rect16* source, bool noErase);
    // Forgets the picture (its buffer is about to change or go away).
    void ForgetPicture();
    // Words drawn in the middle of the window while it shows no picture (a picture that could
    // not be shown); empty for none.
    void SetMessage(const QString& text);
    const QString& message() const { return message_; }
    // The window size that shows the words of a message whole, lines wrapped at maxWidth.
    static QSize MessageSize(const QString& text, int maxWidth);
    // The destination rectangle for a picture part of the given ratio.
    Rect16 ComputeDestRect(double aspect);
    // The room the picture has in the window (its client area less the edge frame, scaled by
    // the fill fraction).
    Rect16 PictureArea();
    Rect16 destRect() const { return geometry_.dest; }
    Rect16 sourceRect() const { return source_; }
    const DibImage* picture() const { return picture_; }
    // Paints background, frame and picture; called for paint events of the window.
    void Paint(QPainter& painter, const QRect& area);
    void EraseBackground();
    QBrush backgroundBrush() const;
    // Stops (on) or resumes repainting of the window.
    void LockUpdate(bool on);

    // Settings of this window.
    bool SetKeepAspect(bool on);
    bool keepAspect() const { return geometry_.keepAspect; }
    void SetUseWindowRect(bool on, const Rect16* rect);
    void SetClamp(bool on) { geometry_.clamp = on; }
    bool clamp() const { return geometry_.clamp; }
    void SetFixedSize(int width, int height);
    int fixedWidth() const { return geometry_.fixedWidth; }
    int fixedHeight() const { return geometry_.fixedHeight; }
    void SetMode(int mode) { mode_ = mode; }
    int GetMode() const { return mode_; }
    void SetActiveLook(bool active);

private:
    class PaintFilter;
    void updateClientRect();
    void drawFrame(QPainter& painter);
    void drawMessage(QPainter& painter);
    // Draws the picture's source part into the target, through the scaled copy when it is
    // scaled (see scaled_).
    void drawPicture(QPainter& painter, const QRect& target);

    int serial_ = 0;
    int kind_ = 0;
    int frameFlags_ = 0;
    bool ownsWindow_ = false;
    bool hidden_ = false;
    bool active_ = false;
    int mode_ = 1;
    QWidget* window_ = nullptr;
    std::unique_ptr<PaintFilter> filter_;
    PictureFrameGeometry geometry_;
    const DibImage* picture_ = nullptr;
    DibImageView view_;
    Rect16 source_;
    // The source part as last scaled to its target's size: smooth scaling of a picture many
    // times the window's size takes tens of milliseconds, and a window is painted several
    // times while it opens, is placed and shown. Made at the first paint after the picture or
    // its part changed (every DrawDib call, which is how a change of its pixels is told); none
    // when the picture is shown at its own size or the target is too large to keep twice.
    QImage scaled_;
    Rect16 scaledSource_;
    QBrush classBrush_;
    QCursor cursor_;
    QString message_;
};

} // namespace quarn
