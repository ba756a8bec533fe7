#include "media/ui/bitmap_class_win.h"

#include "media/ui/bitmap_window_class.h"
#include "media/ui/kept_image_memory.h"

#include "media/readers/dib_image.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <qdrawutil.h>
#include <thread>
#include <utility>

namespace quarn {

namespace {

int serialCounter = 0;

// Space between a message and the window's edges (inside the edge frame).
constexpr int kMessageMargin = 16;
constexpr int kMessageFlags = Qt::AlignCenter | Qt::TextWordWrap;

} // namespace

// Paints the window for every paint event (owned or adopted): subclassing becomes an event
// filter.
class BitmapClassWin::PaintFilter : public QObject {
public:
    explicit PaintFilter(BitmapClassWin* win)
        : win_(win)
    { }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == win_->window_ && event->type() == QEvent::Paint) {
            QPainter painter(win_->window_);
            win_->Paint(painter, static_cast<QPaintEvent*>(event)->rect());
            return true;
        }
        return false;
    }

private:
    BitmapClassWin* win_;
};

BitmapClassWin::BitmapClassWin(QWidget* owner, const QString& title, int x, int y, int width, int height,
    int kind, bool framed, const QCursor* cursor)
    : serial_(++serialCounter)
    , kind_(kind)
{
    const BitmapWindowClass::Settings& s = BitmapWindowClass::Current();
    if (s.displayDepth == 0)
        BitmapWindowClass::ReadDisplayDepth();
    geometry_.fixedWidth = s.fixedWidth;
    geometry_.fixedHeight = s.fixedHeight;
    geometry_.fill = s.fill;
    geometry_.edgeWidth = s.edge;

    if (kind == kAdopt && owner) {
        window_ = owner;
        ownsWindow_ = false;
    } else {
        // Child windows of the main window's pane or of the full-screen window; free windows
        // (and children of nothing) are frameless top-level windows.
        const bool child = owner && (kind == kInMainWindow || kind == kInFullScreen || !framed);
        window_ = new QWidget(child ? owner : nullptr,
            child ? Qt::Widget
                  : (Qt::Window | Qt::FramelessWindowHint
                      | (kind == kOnDesktop ? Qt::WindowFlags() : Qt::Tool)));
        ownsWindow_ = true;
        window_->setProperty(BitmapWindowClass::kClassProperty, s.name);
        // The window's class name is also its object name: what tells a picture window apart
        // among the program's windows to tools that read the widget tree.
        window_->setObjectName(s.name);
        window_->setWindowTitle(title);
        window_->setFocusPolicy(Qt::StrongFocus);
        window_->setMouseTracking(true);
        window_->setAttribute(Qt::WA_OpaquePaintEvent, true);
        window_->setGeometry(x, y, std::max(1, width), std::max(1, height));
    }
    filter_ = std::make_unique<PaintFilter>(this);
    window_->installEventFilter(filter_.get());
    cursor_ = cursor ? *cursor : QCursor(Qt::ArrowCursor);
    if (ownsWindow_) {
        window_->setCursor(cursor_);
        if (s.showOnCreate)
            window_->show();
        else
            hidden_ = true;
    }
    updateClientRect();
    geometry_.dest = geometry_.client;
    // Picture windows of the panes, the full screen and the desktop are black behind the
    // picture; an adopted window keeps its owner's background.
    classBrush_ = kind != kAdopt ? QBrush(Qt::black) : QBrush(window_->palette().color(QPalette::Window));
    if (owner && kind != kAdopt)
        window_->raise();
}

BitmapClassWin::~BitmapClassWin()
{
    if (!window_)
        return;
    window_->removeEventFilter(filter_.get());
    if (!window_->updatesEnabled())
        window_->setUpdatesEnabled(true);
    if (ownsWindow_)
        delete window_;
    else
        window_->update();
    window_ = nullptr;
}

void BitmapClassWin::updateClientRect()
{
    if (!window_)
        return;
    geometry_.client.fromSize(window_->width(), window_->height());
    geometry_.window = geometry_.client;
}

void BitmapClassWin::SetClientSize(int width, int height)
{
    if (window_ && ownsWindow_)
        window_->resize(std::max(1, width), std::max(1, height));
    updateClientRect();
}

Rect16 BitmapClassWin::GetRect() const
{
    Rect16 r;
    if (window_) {
        QRect g = window_->geometry();
        r.fromOriginSize(g.x(), g.y(), g.width(), g.height());
    }
    return r;
}

void BitmapClassWin::GetFrameSize(int& width, int& height) const
{
    width = 0;
    height = 0;
}

void BitmapClassWin::SubtractFrame(int& width, int& height) const
{
    int fw = 0, fh = 0;
    GetFrameSize(fw, fh);
    if (width >= 1 && height >= 1) {
        width -= fw;
        height -= fh;
    }
}

void BitmapClassWin::GetClientSize(int& width, int& height) const
{
    width = window_ ? window_->width() : 0;
    height = window_ ? window_->height() : 0;
}

void BitmapClassWin::MoveResize(int x, int y, int width, int height)
{
    if (!window_)
        return;
    QRect g = window_->geometry();
    if (x < 0)
        x = g.x();
    if (y < 0)
        y = g.y();
    if (width < 1)
        width = g.width();
    if (height < 1)
        height = g.height();
    if (ownsWindow_)
        window_->setGeometry(x, y, width, height);
    updateClientRect();
    window_->update();
}

void BitmapClassWin::MoveTo(int x, int y)
{
    if (window_ && ownsWindow_)
        window_->move(x, y);
}

void BitmapClassWin::ShowHidden(bool hide)
{
    if (!window_ || hide == hidden_)
        return;
    hidden_ = hide;
    if (ownsWindow_)
        window_->setVisible(!hide);
}

void BitmapClassWin::SetFrameFlags(int flags)
{
    const bool edgeOn = (flags & kFrameEdge) != 0, wasOn = (frameFlags_ & kFrameEdge) != 0;
    if (edgeOn && !wasOn && geometry_.edgeWidth < 1)
        geometry_.edgeWidth = 8;
    else if (!edgeOn && wasOn)
        geometry_.edgeWidth = 0;
    frameFlags_ = flags;
    if (window_)
        window_->update();
}

int BitmapClassWin::SetEdgeWidth(int width)
{
    return std::exchange(geometry_.edgeWidth, width);
}

bool BitmapClassWin::SetKeepAspect(bool on)
{
    return std::exchange(geometry_.keepAspect, on);
}

void BitmapClassWin::SetUseWindowRect(bool on, const Rect16* rect)
{
    geometry_.useWindowRect = on;
    if (rect) {
        geometry_.dest = *rect;
        geometry_.fixedRect = true;
    } else {
        geometry_.fixedRect = false;
    }
}

void BitmapClassWin::SetFixedSize(int width, int height)
{
    geometry_.fixedWidth = width;
    geometry_.fixedHeight = height;
}

void BitmapClassWin::SetActiveLook(bool active)
{
    if (active_ == active)
        return;
    active_ = active;
    if (window_ && geometry_.edgeWidth > 0)
        window_->update();
}

void BitmapClassWin::LockUpdate(bool on)
{
    if (window_)
        window_->setUpdatesEnabled(!on);
}

Rect16 BitmapClassWin::ComputeDestRect(double aspect)
{
    updateClientRect();
    return geometry_.ComputeDestRect(aspect);
}

Rect16 BitmapClassWin::PictureArea()
{
    updateClientRect();
    return geometry_.PictureArea();
}

void BitmapClassWin::DrawDib(const DibImage* picture, const Rect16* source, bool noErase)
{
    (void)noErase; // every paint repaints its whole area
    if (picture != picture_ || view_.isNull()) {
        picture_ = picture;
        view_ = picture ? DibImageView(*picture) : DibImageView();
    }
    // Its pixels or the part shown may have changed: scaled again at the next paint.
    scaled_ = QImage();
    if (picture) {
        const int w = picture->width(), h = picture->height();
        Rect16 src;
        src.fromSize(w, h);
        if (source) {
            // A source larger than the picture is cut to it and moved inside.
            src = *source;
            if (src.width() > w)
                src.setWidth(w);
            if (src.height() > h)
                src.setHeight(h);
            int l = std::clamp<int>(src.left, 0, std::max(0, w - src.width()));
            int t = std::clamp<int>(src.top, 0, std::max(0, h - src.height()));
            src.moveTo(l, t);
        }
        source_ = src;
        ComputeDestRect(static_cast<double>(src.width()) / src.height());
    }
    if (window_)
        window_->update();
}

void BitmapClassWin::ForgetPicture()
{
    picture_ = nullptr;
    view_ = DibImageView();
    scaled_ = QImage();
}

void BitmapClassWin::SetMessage(const QString& text)
{
    message_ = text;
    if (window_) {
        // The words drawn in place of the picture are also its description for accessibility
        // tools, which cannot read what is painted.
        window_->setAccessibleDescription(text);
        window_->update();
    }
}

QSize BitmapClassWin::MessageSize(const QString& text, int maxWidth)
{
    const QFontMetrics metrics(QApplication::font());
    const int wrap = std::max(1, maxWidth - 2 * kMessageMargin);
    const QRect bounds = metrics.boundingRect(QRect(0, 0, wrap, 100000), kMessageFlags, text);
    return QSize(bounds.width() + 2 * kMessageMargin, bounds.height() + 2 * kMessageMargin);
}

void BitmapClassWin::drawMessage(QPainter& painter)
{
    if (message_.isEmpty() || !window_)
        return;
    const QColor behind = backgroundBrush().color();
    painter.setPen(behind.lightness() < 128 ? QColor(Qt::white) : QColor(Qt::black));
    painter.setFont(QApplication::font());
    const int inset = std::max(0, geometry_.edgeWidth) + kMessageMargin;
    painter.drawText(window_->rect().adjusted(inset, inset, -inset, -inset), kMessageFlags, message_);
}

QBrush BitmapClassWin::backgroundBrush() const
{
    if (frameFlags_ & kFillFace)
        return window_ ? window_->palette().brush(QPalette::Button) : QBrush(Qt::lightGray);
    if (frameFlags_ & kFillWorkspace)
        return window_ ? window_->palette().brush(QPalette::Dark) : QBrush(Qt::darkGray);
    if (frameFlags_ & kFillBlack)
        return QBrush(Qt::black);
    return classBrush_;
}

void BitmapClassWin::EraseBackground()
{
    if (window_)
        window_->update();
}

void BitmapClassWin::drawFrame(QPainter& painter)
{
    const int n = geometry_.edgeWidth;
    if (n <= 0 || !window_)
        return;
    QRect inner;
    if (frameFlags_ & kFrameEdge) {
        QRect c = window_->rect();
        inner
            = QRect(QPoint(c.left() + n - 1, c.top() + n - 1), QPoint(c.right() - n - 1, c.bottom() - n - 1));
    } else {
        const Rect16& d = geometry_.dest;
        inner = QRect(QPoint(d.left, d.top), QPoint(d.right, d.bottom));
    }
    const QPalette& pal = window_->palette();
    const QBrush face = active_ ? pal.brush(QPalette::Highlight) : pal.brush(QPalette::Button);
    QRect outer = inner.adjusted(-n, -n, n, n);
    painter.fillRect(QRect(outer.left(), outer.top(), n, outer.height()), face);
    painter.fillRect(QRect(outer.left(), outer.top(), outer.width(), n), face);
    painter.fillRect(QRect(inner.right() + 1, outer.top(), n, outer.height()), face);
    painter.fillRect(QRect(outer.left(), inner.bottom() + 1, outer.width(), n), face);
    qDrawShadeRect(&painter, outer, pal, (frameFlags_ & kFrameEdge) != 0, 1, 0, nullptr);
}

void BitmapClassWin::Paint(QPainter& painter, const QRect& area)
{
    painter.fillRect(area, backgroundBrush());
    drawFrame(painter);
    if (!picture_ || view_.isNull()) {
        drawMessage(painter);
        return;
    }
    const Rect16& d = geometry_.dest;
    drawPicture(painter, QRect(d.left, d.top, d.width(), d.height()));
}

namespace {

// How many stripes a kept copy of that size is scaled in at once: a copy of a screen's size
// takes tens of milliseconds on one core, which the user waits for before the window shows
// anything; a small one is not worth a thread.
int scalingBands(const QSize& size)
{
    constexpr qint64 kPixelsPerBand = 256LL * 1024;
    constexpr int kMostBands = 4;
    const qint64 pixels = static_cast<qint64>(size.width()) * size.height();
    const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    return static_cast<int>(std::clamp<qint64>(pixels / kPixelsPerBand, 1, std::min(kMostBands, cores)));
}

} // namespace

void BitmapClassWin::drawPicture(QPainter& painter, const QRect& target)
{
    // A kept copy costs its target's pixels: up to a few screens' worth.
    constexpr qint64 kMostScaledPixels = 16LL * 1024 * 1024;
    const bool ownSize = target.width() == source_.width() && target.height() == source_.height();
    if (target.isEmpty() || ownSize
        || static_cast<qint64>(target.width()) * target.height() > kMostScaledPixels) {
        scaled_ = QImage();
        view_.paint(painter, target, source_);
        return;
    }
    if (scaled_.size() != target.size() || !(scaledSource_ == source_)) {
        // See-through parts stay see-through in the copy and are laid on the background as the
        // picture itself would be.
        const bool seeThrough = view_.image().hasAlphaChannel();
        // The copy before gives its memory back first: a copy of the same size is made in it.
        scaled_ = QImage();
        scaled_ = KeptImageMemory::Make(
            target.size(), seeThrough ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        if (scaled_.isNull()) {
            view_.paint(painter, target, source_);
            return;
        }
        scaled_.fill(Qt::transparent);
        view_.paintScaled(scaled_, source_, scalingBands(target.size()));
        scaledSource_ = source_;
    }
    painter.drawImage(target.topLeft(), scaled_);
}

} // namespace quarn
