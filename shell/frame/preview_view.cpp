/*
 * Lays out the preview pane and re-arranges the pictures in its host area once a resize has come
 * to rest. A resize of the view runs layoutControls, which sizes the host; the host's own resize
 * event starts the settle timer, and OnSettleTick then arranges the windows by the mode stored for
 * the preview. The view's last valid mode decides whether the host comes back after the pane was
 * too narrow.
 */
#include "shell/frame/preview_view.h"

#include "media/settings/display_mode.h"
#include "media/ui/show_pic_object.h"
#include "media/ui/video_play_window.h"
#include "media/ui/viewer_list.h"
#include "media/ui/window_layout.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTimer>

namespace quarn {

namespace {

// The view constructed last. The destructor clears it only while it still points to the dying
// view, so an older view going away does not unset a newer one.
PreviewView* gPreviewView = nullptr;

} // namespace

// The lowest byte is red and the top byte is dropped: 0x00FF8000 gives red 0, green 128, blue 255.
QColor ColourFromColorRef(uint32_t colour)
{
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
        static_cast<int>((colour >> 16) & 0xFF));
}

PreviewDisplayArea::PreviewDisplayArea(std::function<uint32_t()> colour, QWidget* parent)
    : QWidget(parent)
    , colour_(std::move(colour))
{
    setObjectName(QStringLiteral("control34005"));
    // Qt does not clear the background with this set, so paintEvent must fill the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    settleTimer_ = new QTimer(this);
    settleTimer_->setInterval(kSettleMs);
    connect(settleTimer_, &QTimer::timeout, this, [this] { OnSettleTick(); });
}

PreviewDisplayArea::~PreviewDisplayArea()
{
    // The pictures shown here go with the area.
    ViewerList::CloseAllFor(this, nullptr);
}

bool PreviewDisplayArea::settling() const
{
    return settleTimer_->isActive();
}

void PreviewDisplayArea::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The timer repeats and later resizes do not restart it; the flag tells each tick whether the
    // size moved since the one before. With resizes at 0 and 200 ms, the ticks at 150 and 300 only
    // clear the flag, and the one at 450 settles.
    if (!settleTimer_->isActive())
        settleTimer_->start();
    resizedSinceTick_ = true;
}

void PreviewDisplayArea::OnSettleTick()
{
    if (resizedSinceTick_) {
        resizedSinceTick_ = false; // still moving: wait for the next tick
        return;
    }
    settleTimer_->stop();
    // Grown in either direction: the pictures are fitted anew, unless one of them is shown
    // smaller than its window (the user zoomed it).
    const bool grew = width() > lastWidth_ || height() > lastHeight_;
    const bool rearrange
        = grew && !ViewerList::AnySmallerThanWindow(this) && !VideoPlayWindow::AnySmallerThanWindow(this);
    // Recorded after shrinking too, so the next growth is measured from this size and not from the
    // largest one seen.
    lastWidth_ = width();
    lastHeight_ = height();
    switch (ViewerLayout::GetValue(kWherePreview)) {
    case kArrangePack:
        WindowLayout::PlaceWindows(this, rearrange, true);
        break;
    case kArrangeSlots:
        WindowLayout::TileWindows(this, rearrange, true);
        break;
    case kArrangeGrid:
        WindowLayout::ArrangeWindows(this, rearrange, true);
        break;
    default:
        WindowLayout::RefreshFrames(this);
        break;
    }
}

void PreviewDisplayArea::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ColourFromColorRef(colour_ ? colour_() : 0x808080));
}

PreviewView::PreviewView(std::function<uint32_t()> previewColour, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PreviewView"));
    setAcceptDrops(true);
    setFocusPolicy(Qt::ClickFocus);
    host_ = new PreviewDisplayArea(std::move(previewColour), this);
    static_ = new QLabel(this);
    static_->setObjectName(QStringLiteral("control1168"));
    edit_ = new QPlainTextEdit(this);
    edit_->setObjectName(QStringLiteral("control8061"));
    edit_->setReadOnly(true);
    for (QWidget* child :
        { static_cast<QWidget*>(host_), static_cast<QWidget*>(static_), static_cast<QWidget*>(edit_) })
        child->installEventFilter(this);
    static_->hide();
    edit_->hide();
    gPreviewView = this;
}

PreviewView::~PreviewView()
{
    if (gPreviewView == this)
        gPreviewView = nullptr;
}

PreviewView* PreviewView::instance()
{
    return gPreviewView;
}

void PreviewView::SetMode(int mode)
{
    if (mode >= 1 && mode <= 3)
        mode_ = mode;
    switch (mode) {
    case 1:
        host_->show();
        static_->hide();
        edit_->hide();
        break;
    case 2:
        host_->hide();
        static_->hide();
        edit_->hide();
        break;
    case 3:
        edit_->show();
        host_->hide();
        static_->hide();
        break;
    default:
        break;
    }
}

// Goes by the width of the last layout, not by the mode; before the first layout the rectangle is
// empty and the answer is 0. In that case *window is left untouched. window may be null.
int PreviewView::GetCurrentItem(QWidget** window) const
{
    if (layout_.width() < kMinimumWidth)
        return 0;
    if (window != nullptr)
        *window = host_;
    return 1;
}

void PreviewView::layoutControls(bool onSize)
{
    QRect client = rect();
    layout_ = client;
    // QRect::right() is left + width - 1, so the sum is the width: 20 pixels pass and leave 10
    // between the margins, while 19 hide the host.
    if (client.right() + 1 < kMinimumWidth) {
        host_->hide();
        if (!onSize) {
            static_->hide();
            edit_->hide();
        }
        return;
    }
    QRect inner = client.adjusted(kMargin, kMargin, -kMargin, -kMargin);
    host_->setGeometry(inner);
    static_->setGeometry(inner);
    edit_->setGeometry(inner);
    if (mode_ == 1)
        host_->show(); // widened again past the limit
    // The pictures that keep a recorded place go back to it in the new size.
    if (onSize)
        ViewerList::RelayoutAll(host_);
}

void PreviewView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutControls(true);
    update();
}

void PreviewView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Dark));
}

bool PreviewView::eventFilter(QObject* watched, QEvent* event)
{
    // Answering true ends the event here, so the watched control never handles the key, not even
    // the edit control when it has the focus.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
        return true;
    return QWidget::eventFilter(watched, event);
}

void PreviewView::keyPressEvent(QKeyEvent* event)
{
    event->accept(); // taken and ignored, so it does not travel to the frame either
}

} // namespace quarn
