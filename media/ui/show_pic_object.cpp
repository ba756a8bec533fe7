/*
 * Shows one picture, or a message in its place, in a window placed within its owner's area, and
 * answers the mouse, the keys and the menu there. The constructors end in create, which settles
 * owner, size and place, makes the window and installs this object as its event filter. What is
 * shown comes from the top of the zoom stack, else from a part at a held scale, else it is the
 * whole picture; Redraw and drawShown put it on the window. OnCommand and OnKey run under an
 * EventScope, so a close from inside them waits until the handling has returned.
 */
#include "media/ui/show_pic_object.h"

#include "core/debug_printf.h"
#include "media/readers/dib_image.h"
#include "media/ui/bitmap_class_win.h"
#include "media/ui/bitmap_window_class.h"
#include "media/ui/frame_sizing_filter.h"
#include "media/ui/full_screen.h"
#include "media/ui/menu_mnemonics.h"
#include "media/ui/rubber_band.h"
#include "media/ui/target_step.h"
#include "media/ui/viewer_host.h"
#include "media/ui/viewer_list.h"
#include "media/ui/window_layout.h"

#include <malloc.h>

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QWidget>
#include <algorithm>
#include <chrono>

namespace quarn {

namespace {

// From this many pixels of its own a picture counts as large for the memory it took to read.
constexpr std::int64_t kLargePicturePixels = 4'000'000;

// True while a collection's close is closing its related viewers, so that their own closes do not
// start another round.
bool closingRelated = false;

// Runs parallel to kZoomTexts and to the commands from kCmdZoom10 on: entry i belongs to command
// kCmdZoom10 + i, so all three must keep one order.
const int kZoomPercents[11] = { 10, 25, 50, 75, 100, 125, 150, 200, 400, 800, 1600 };
const char* const kZoomTexts[11]
    = { "1&0%", "25%", "&50%", "&75%", "&100%", "125%", "150%", "&200%", "&400%", "&800%", "1&600%" };

// Answers 0 for a key the viewer does not handle; eventFilter then lets the event travel on.
int virtualKey(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Escape:
        return kVkEscape;
    case Qt::Key_PageUp:
        return kVkPageUp;
    case Qt::Key_PageDown:
        return kVkPageDown;
    case Qt::Key_Space:
        return kVkSpace;
    case Qt::Key_End:
        return kVkEnd;
    case Qt::Key_Home:
        return kVkHome;
    case Qt::Key_Left:
        return kVkLeft;
    case Qt::Key_Up:
        return kVkUp;
    case Qt::Key_Right:
        return kVkRight;
    case Qt::Key_Down:
        return kVkDown;
    default:
        return 0;
    }
}

} // namespace

// Counts the viewer's own handling (an event of its window, a command, a key). A close from
// inside it leaves the object in place until the outermost handling has returned: a menu or a
// dialog opened there runs an event loop of its own, in which anything may close the viewer,
// and the frames below it still use the viewer and its window.
class ShowPicObject::EventScope {
public:
    explicit EventScope(ShowPicObject& viewer)
        : viewer_(viewer)
    {
        ++viewer_.inEvent_;
    }
    // Scopes nest, for instance when OnCommand calls OnKey or a menu's loop delivers further
    // events. Only the end of the outermost one brings the count to 0 and acts on a close.
    ~EventScope()
    {
        // Deleted later, not here: the window whose event is being delivered is the viewer's.
        if (--viewer_.inEvent_ == 0 && viewer_.deleteWhenDone_)
            viewer_.deleteLater();
    }
    EventScope(const EventScope&) = delete;
    EventScope& operator=(const EventScope&) = delete;

private:
    ShowPicObject& viewer_;
};

// Without picture information the size rule comes from the display mode. positionGiven is false,
// so create replaces the two -1s with the next cascade position.
ShowPicObject::ShowPicObject(Owner owner, const DisplayMode* displayMode, std::unique_ptr<DibImage> picture,
    const QString& title, bool targeted)
    : title_(title.isEmpty() ? QStringLiteral("Unamed") : title)
    , picture_(std::move(picture))
{
    create(owner, displayMode, nullptr, targeted, -1, -1, false);
}

ShowPicObject::ShowPicObject(
    Owner owner, std::unique_ptr<DibImage> picture, const PictureInfo& info, bool targeted, int x, int y)
    : picture_(std::move(picture))
{
    const std::string name = info.fileName();
    title_ = name.empty() ? QStringLiteral("Unamed") : QString::fromStdString(name);
    // One coordinate of 0 or more is enough to count as a position, and a negative partner becomes
    // 0: (-1, 40) places the window at (0, 40), while (-1, -1) leaves it to the cascade.
    const bool given = x >= 0 || y >= 0;
    if (given) {
        x = std::max(0, x);
        y = std::max(0, y);
    }
    create(owner, nullptr, &info, targeted, x, y, given);
}

// picture_ stays null here, a case the drawing and zooming methods check for.
ShowPicObject::ShowPicObject(Owner owner, const PictureInfo& info, const QString& message, bool targeted)
    : message_(message)
{
    const std::string name = info.fileName();
    title_ = name.empty() ? QStringLiteral("Unamed") : QString::fromStdString(name);
    create(owner, nullptr, &info, targeted, -1, -1, false);
}

// The order matters: ownerArea needs owner_, the size and the place need that area, and the first
// Redraw needs the window. mode and info may each be null; when info is there, its size rule wins
// over the mode's.
void ShowPicObject::create(Owner owner, const DisplayMode* mode, const PictureInfo* info, bool targeted,
    int x, int y, bool positionGiven)
{
    // From the first viewer on, the window layout and the full-screen window reach the open
    // viewers through this list.
    static const bool listGiven = [] {
        // Runs once, in the initialiser of the static. The function given builds its answer from
        // ViewerList at each call, so it holds no viewers of its own.
        WindowLayout::SetPictureList([] {
            std::vector<ArrangedPicture*> pictures;
            for (ShowPicObject* viewer : ViewerList::All())
                pictures.push_back(viewer);
            return pictures;
        });
        return true;
    }();
    (void)listGiven;
    serial_ = ViewerList::NextSerial();
    zoom_.clear();
    displayMode_ = mode ? *mode : DisplayMode {};
    if (info)
        info_ = *info;
    targeted_ = targeted;
    // Single shot, as frames may differ in their delays: Redraw arms the timer again after a frame
    // is drawn.
    animationTimer_.setSingleShot(true);
    QObject::connect(&animationTimer_, &QTimer::timeout, this, [this] { OnTimer(kAnimationTimerId); });

    // The owner.
    ViewerHost& host = ViewerHost::Get();
    QWidget* ownerWidget = owner.window;
    // 1 is the preview, 2 the full-screen window and 3 the rest. ownerKind_ keeps the value for a
    // targeted viewer and is 0 for the others.
    int kind = 3;
    if (owner.code == kOwnerFullScreen) {
        ownerWidget = FullScreen::Get(true);
        kind = 2;
    } else if (owner.code == kOwnerPreview) {
        // With no current preview item the widget is null, and the lines below turn that into the
        // desktop owner.
        ownerWidget = host.GetPreviewCurrentItem();
        kind = ownerWidget ? 1 : 3;
    } else if (owner.code == kOwnerDesktop) {
        ownerWidget = nullptr;
    }
    ownerWindow_ = ownerWidget;
    owner_ = ownerWidget ? static_cast<QObject*>(ownerWidget) : ViewerList::DesktopOwner();
    ownerKind_ = targeted ? kind : 0;
    const bool onDesktop = owner_ == ViewerList::DesktopOwner();
    // 0 is a window that takes the proportions of what it shows, through FitSize. 2 is one that
    // keeps whatever size it is given and draws the picture inside it with its aspect kept.
    layoutKind_ = (onDesktop || targeted) ? 0 : 2;

    // A picture that cannot be shown is dropped here, so that from now on one that is present
    // measures at least 1 by 1; later code divides by its size.
    if (!picture_ || !picture_->isValid() || picture_->width() < 1 || picture_->height() < 1) {
        DebugPrintf("ShowPicObject: no picture to show\n");
        picture_.reset();
    }

    // The size rule.
    int sizeWord = info ? info->sizeWord : (mode ? mode->size : 0);
    // An animation with native playing asked for is shown at its own size, whatever the size rule
    // says. With neither info nor mode, native playing is assumed.
    const bool nativeAnim = info ? info->nativeAnimations : (!mode || mode->nativeAnimSize != 0);
    if (picture_ && picture_->frameCount() > 1 && nativeAnim)
        sizeWord = 1;
    const WinRect area = ownerArea();
    int cx = 0, cy = 0;
    WindowLayout::NextCascadePosition(owner_, cx, cy);
    int w = 0, h = 0;
    if (!picture_ && !message_.isEmpty()) {
        // Words in place of a picture: a window that shows them whole.
        const QSize words = BitmapClassWin::MessageSize(message_, std::max(1, area.width() * 2 / 3));
        w = words.width();
        h = words.height();
    } else if (sizeWord == 0 || !picture_) {
        // Leaves a margin within the owner: an area of 1000 by 800 gives 960 by 768.
        w = area.width() * 96 / 100;
        h = area.height() * 96 / 100;
    } else {
        w = pictureWidth();
        h = pictureHeight();
        // Kept so that the window can be made with this as its fixed size, and so that SetFramed
        // can set it again.
        fixedSize_ = true;
        fixedWidth_ = w;
        fixedHeight_ = h;
    }
    if (!positionGiven) {
        x = cx;
        y = cy;
    }

    // Place the window.
    ViewerPlacementRequest q;
    q.area = area;
    q.x = x;
    q.y = y;
    q.width = w;
    q.height = h;
    q.positionGiven = positionGiven;
    // Searched from the end for the last listed viewer of the same owner that has a window;
    // PlaceViewerWindow gets its position. This viewer is not listed yet, so it cannot find
    // itself.
    const std::vector<ShowPicObject*> open = ViewerList::All();
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        if ((*it)->owner_ == owner_ && (*it)->window()) {
            q.hasLastWindow = true;
            q.lastX = (*it)->window()->x();
            q.lastY = (*it)->window()->y();
            break;
        }
    }
    q.fitToPicture = layoutKind_ == 0 && picture_ != nullptr;
    // win_ does not exist yet, so FitSize works here without the window's frame size.
    q.fit = [this](int& fw, int& fh) { FitSize(fw, fh); };
    const WinRect placed = PlaceViewerWindow(q);

    // Make the window.
    int winKind = BitmapClassWin::kAdopt;
    if (targeted)
        winKind = ownerKind_ == 1                               ? BitmapClassWin::kInMainWindow
            : (ownerKind_ == 2 && ViewerList::MouseMode() == 1) ? BitmapClassWin::kInFullScreen
                                                                : BitmapClassWin::kOnDesktop;
    // The defaults are shared by all windows of the class. They are changed just for the
    // construction below and then put back, or the next window would be made with this picture's
    // size.
    int oldFixedW = 0, oldFixedH = 0;
    if (fixedSize_) {
        oldFixedW = BitmapWindowClass::SetDefaultFixedWidth(fixedWidth_);
        oldFixedH = BitmapWindowClass::SetDefaultFixedHeight(fixedHeight_);
    }
    win_ = std::make_unique<BitmapClassWin>(ownerWidget, title_, placed.left, placed.top, placed.width(),
        placed.height(), winKind, ViewerList::MouseMode() == 1);
    if (fixedSize_) {
        BitmapWindowClass::SetDefaultFixedWidth(oldFixedW);
        BitmapWindowClass::SetDefaultFixedHeight(oldFixedH);
        win_->SetClamp(!win_->ownsWindow() || layoutKind_ == 2);
    }
    if (!picture_)
        win_->SetMessage(message_);
    QWidget* w0 = win_->window();
    // From here on the window's events pass through eventFilter, and ViewerList can find the
    // viewer by its window. closeNow undoes both.
    w0->installEventFilter(this);
    ViewerList::MapWindow(w0, this);
    // A window of its own is sized by its edges, as the system would size it.
    if (win_->ownsWindow())
        new FrameSizingFilter(w0, [this](const QRect& r) {
            // Makes closeNow store the window's place with the file.
            userPlaced_ = true;
            SetWindowRect(WinRect { r.left(), r.top(), r.left() + r.width(), r.top() + r.height() });
        });
    if (layoutKind_ == 2)
        win_->SetFrameFlags(
            (ownerKind_ == 2 || ownerKind_ == 3) ? BitmapClassWin::kFillBlack : BitmapClassWin::kFillFace);
    win_->SetMode(displayMode_.mode);
    if (targeted && win_->ownsWindow()) {
        const WinRect inside = quarn::ClampToArea(area, placed);
        if (!(inside == placed))
            win_->MoveResize(inside.left, inside.top, inside.width(), inside.height());
    }

    // A picture on the full-screen display takes the keys: the user steps and zooms there.
    if (ownerKind_ == 2 && win_->ownsWindow())
        w0->setFocus(Qt::OtherFocusReason);

    // Into the list, first frame, raise.
    ViewerList::Add(this);
    // Draws the first frame and, for an animation, arms the timer for the second.
    Redraw(true);
    if (onDesktop)
        ViewerList::RaiseAll(ViewerList::DesktopOwner(), true);
    host.RefreshMagnifiers();
    host.PictureWindowsChanged();
    // The window is 2 pixels or more away from the cascade position asked for above, because a
    // place was given or the placing moved it; the cascade is then restarted instead of carried on
    // from a position that was not used.
    if (std::abs(w0->x() - cx) >= 2 || std::abs(w0->y() - cy) >= 2)
        WindowLayout::RestartCascade(owner_);
}

// closeNow returns at once if Close has run it already. win_ goes before picture_, which it was
// given to draw.
ShowPicObject::~ShowPicObject()
{
    closeNow();
    win_.reset();
    // Counted while picture_ is still there, as the sizes answer 0 without it. A picture of 2500
    // by 1600 just reaches the limit.
    const bool large = static_cast<std::int64_t>(pictureWidth()) * pictureHeight() >= kLargePicturePixels;
    picture_.reset();
    fullSource_ = nullptr;
    // The decoders' working memory of a large picture comes in many pieces the allocator keeps
    // for itself when they are freed: it is given back to the system with the picture.
    if (large)
        malloc_trim(0);
}

QWidget* ShowPicObject::window() const
{
    return win_ ? win_->window() : nullptr;
}

bool ShowPicObject::ownsWindow() const
{
    return win_ && win_->ownsWindow();
}

WinRect ShowPicObject::ownerArea() const
{
    return WindowLayout::OwnerArea(owner_);
}

// Takes the viewer out of use without deleting it. closed_ is set before anything else because
// later steps run callbacks and close other viewers, which may lead back here; eventFilter, Redraw
// and OnTimer also go by it.
void ShowPicObject::closeNow()
{
    if (closed_)
        return;
    closed_ = true;
    QWidget* w = window();
    // Closing the menu ends its loop in showContextMenu, which then sees closed_ and returns
    // without running a command.
    if (menu_ != nullptr)
        menu_->close();
    animationTimer_.stop();
    timerId_ = 0;
    if (w) {
        ViewerList::UnmapWindow(w);
        w->removeEventFilter(this);
    }
    // A window the user placed by hand is shown there again next time.
    if (userPlaced_ && win_ && info_.file) {
        // Has to happen before info_ is reset. The owner's size is stored along with the window's
        // rectangle.
        const WinRect area = ownerArea();
        info_.StoreGeometry({ win_->GetRect().toWinRect(), win_->destRect(), area.width(), area.height() });
    }
    // Outlives the reset of info_: the file is needed at the end to tell which viewers are related
    // to it.
    const std::shared_ptr<ViewerFile> file = info_.file;
    info_.reset();
    ViewerList::Remove(this);
    ViewerHost::Get().PictureWindowsChanged();
    // Runs after the viewer has left the list. The callbacks are dropped afterwards, so this is
    // the last message they get from it.
    callbacks_.callCallbacks(kMsgClose, 0, 0);
    callbacks_.clear();
    if (w && QWidget::mouseGrabber() == w)
        w->releaseMouse();
    if (w && ActivePictureWindow::Get() == w)
        ActivePictureWindow::Set(nullptr);
    if (band_)
        band_->SetActive(false);
    if (win_ && win_->ownsWindow())
        win_->ShowHidden(true);
    if (ViewerList::CountFor(owner_) == 0 && ownerWindow_)
        ownerWindow_->update();
    // Closing a picture collection's viewer closes the viewers of its related pictures.
    if (file && file->mediaType() == 27 && !closingRelated) {
        closingRelated = true;
        // Closing one viewer may take others with it, so Listed is asked before each one is
        // touched.
        for (ShowPicObject* v : ViewerList::All())
            if (ViewerList::Listed(v) && v->file() && file->relatedForClosing(*v->file()))
                v->Close();
        closingRelated = false;
    }
}

// Outside an EventScope the object is deleted before this returns, so the caller must not use it
// afterwards and it must have been made with new. Inside one, closeNow still runs at once and just
// the deletion waits. A second call does nothing.
void ShowPicObject::Close()
{
    if (closed_ && deleteWhenDone_)
        return;
    closeNow();
    deleteWhenDone_ = true;
    // From inside its own handling the viewer goes when that has returned (EventScope).
    if (inEvent_ == 0)
        delete this;
}

// ---- drawing, zoom, pan ----

Rect16 ShowPicObject::shownSource() const
{
    // A pushed zoom hides the held scale, and the scale hides the whole picture. The rectangle is
    // in full-size units, even while the picture held is a reduced one.
    if (!zoom_.empty())
        return zoom_.top();
    if (scale_ > 0.0 && picture_)
        return part_;
    Rect16 r;
    if (picture_)
        r.fromSize(pictureWidth(), pictureHeight());
    return r;
}

// The width at full size: a picture held 500 pixels wide at reduction 4 answers 2000. Zooms and
// parts are kept in these units, so they keep their meaning when the full-size pixels replace the
// reduced ones.
int ShowPicObject::pictureWidth() const
{
    return picture_ ? picture_->width() * std::max(1, picture_->reduction()) : 0;
}

int ShowPicObject::pictureHeight() const
{
    return picture_ ? picture_->height() * std::max(1, picture_->reduction()) : 0;
}

// Turns full-size units into the pixels that picture_ holds. At reduction 4 a left edge of 101
// becomes 25 and a width of 50 becomes (50 + 2) / 4 = 13; at least one pixel is left, however
// small the part.
Rect16 ShowPicObject::pixelSource(const Rect16& shown) const
{
    const int r = picture_ ? std::max(1, picture_->reduction()) : 1;
    if (r == 1)
        return shown;
    Rect16 out;
    out.fromOriginSize(shown.left / r, shown.top / r, std::max(1, (shown.width() + r / 2) / r),
        std::max(1, (shown.height() + r / 2) / r));
    return out;
}

// Swaps the reduced picture for the full-size one. The source is taken out of fullSource_ before
// it is called, so a read that fails is not tried again at the next drawing.
void ShowPicObject::takeFullPixelsWhenNeeded()
{
    if (!picture_ || picture_->reduction() <= 1 || !fullSource_ || !win_)
        return;
    // One pixel of the reduced picture covers `reduction` of its own pixels on each side: the
    // full-size pixels are needed once a picture pixel is shown larger than a screen pixel
    // divided by that.
    const double reduction = picture_->reduction();
    double scale = 0.0;
    if (!zoom_.empty()) {
        const Rect16 room = win_->PictureArea();
        const Rect16& part = zoom_.top();
        scale = std::min(static_cast<double>(room.width()) / part.width(),
            static_cast<double>(room.height()) / part.height());
    } else if (scale_ > 0.0) {
        scale = scale_;
    }
    // At reduction 4 a scale of 0.25 gives 1.0 and the reduced pixels will do; 0.5 gives 2.0 and
    // they will not. With neither zoom nor scale the value is 0, and the reduced picture stays.
    if (scale * reduction <= 1.0)
        return;
    FullPictureSource source = std::move(fullSource_);
    fullSource_ = nullptr;
    std::unique_ptr<DibImage> full = source();
    if (!full || !full->isValid() || full->width() < 1 || full->height() < 1) {
        DebugPrintf("ShowPicObject: the full-size picture could not be read; the reduced one stays\n");
        return;
    }
    // Done before the assignment below deletes the old picture, which the window was given to
    // draw.
    win_->ForgetPicture();
    picture_ = std::move(full);
    frameIndex_ = 0;
}

// Works part_ out anew before a drawing, so that a resized window shows more or less of the
// picture at the same scale. Does nothing while scale_ is 0.
void ShowPicObject::fitPart()
{
    if (!(scale_ > 0.0) || !picture_ || !win_)
        return;
    // As much of the picture as the window's room holds at the scale, about the middle of
    // what was shown: the window's size may have changed since.
    const Rect16 room = win_->PictureArea();
    const ScaledPart part = PartAtScale(pictureWidth(), pictureHeight(), scale_, room.width(), room.height(),
        part_.left + part_.width() / 2, part_.top + part_.height() / 2);
    part_ = part.source;
    // A whole picture is held to its size at the scale, in the middle of its window; a part
    // fills the room.
    fixedSize_ = part.whole;
    fixedWidth_ = part.width;
    fixedHeight_ = part.height;
    if (part.whole)
        win_->SetFixedSize(part.width, part.height);
    else
        win_->SetFixedSize(-1, -1);
    win_->SetClamp(true);
}

// The rectangle that panning may shift, or null when there is nothing to move. The pointer leads
// into zoom_ or part_ themselves, so writing through it changes what is shown; use it before the
// zoom stack changes.
Rect16* ShowPicObject::movablePart()
{
    if (!picture_)
        return nullptr;
    if (!zoom_.empty())
        return &zoom_.top();
    if (scale_ > 0.0 && (part_.width() < pictureWidth() || part_.height() < pictureHeight()))
        return &part_;
    return nullptr;
}

// Used after a change of size. Unlike Redraw it does not arm the animation timer, so resizing the
// window does not put off the next frame.
void ShowPicObject::drawShown()
{
    if (!picture_ || !win_)
        return;
    fitPart();
    takeFullPixelsWhenNeeded();
    DibImage* frame = picture_->frame(frameIndex_);
    const Rect16 src = pixelSource(shownSource());
    win_->DrawDib(frame ? frame : picture_.get(), &src, false);
}

void ShowPicObject::Redraw(bool erase, const Rect16* clip)
{
    (void)clip; // the window repaints what the system asks
    if (!picture_ || !win_ || closed_)
        return;
    // Both calls come before the frame is fetched: the first may change the scale's part, and the
    // second may replace picture_ and set frameIndex_ back to 0, which would leave an earlier
    // frame pointer dangling.
    fitPart();
    takeFullPixelsWhenNeeded();
    DibImage* frame = picture_->frame(frameIndex_);
    if (!frame)
        frame = picture_.get();
    if (layoutKind_ == 2)
        win_->SetKeepAspect(true);
    const Rect16 src = pixelSource(shownSource());
    win_->DrawDib(frame, &src, !erase);
    drawnOnce_ = true;
    armAnimation();
}

// Sets the wait before the next frame; a negative delay means the animation rests on this one.
// timerId_ marks the wait as armed, and OnTimer ignores a tick without it. With manual timers no
// QTimer runs, and OnTimer has to be called from elsewhere.
void ShowPicObject::armAnimation()
{
    if (!picture_ || picture_->frameCount() < 2)
        return;
    const int delay = AnimationDelay(*picture_, frameIndex_, !armedOnce_);
    if (delay < 0) {
        animationTimer_.stop();
        timerId_ = 0;
        return;
    }
    armedOnce_ = true;
    timerId_ = kAnimationTimerId;
    timerInterval_ = delay;
    if (!ViewerList::ManualTimers())
        animationTimer_.start(delay);
}

void ShowPicObject::OnTimer(int id)
{
    if (id != kAnimationTimerId || !picture_ || closed_ || timerId_ != kAnimationTimerId)
        return;
    // The step says whether to close, to stop or to draw another frame. Drawing goes through
    // Redraw, which arms the timer again and so keeps the animation going.
    const AnimationStep step = NextAnimationStep(frameIndex_, picture_->frameCount(), picture_->animAction());
    if (step.close) {
        animationTimer_.stop();
        timerId_ = 0;
        // Closing is posted, as a window would post itself WM_CLOSE.
        QPointer<ShowPicObject> self(this);
        // A tick does not run under an EventScope, so a direct Close would delete the viewer, and
        // its timer with it, in the middle of this call.
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self)
                    self->Close();
            },
            Qt::QueuedConnection);
        return;
    }
    if (step.stop) {
        animationTimer_.stop();
        timerId_ = 0;
        return;
    }
    if (step.draw) {
        frameIndex_ = step.frame;
        Redraw(false);
    }
}

// Changes width and height in place to suit the proportions of what is shown, not of the whole
// picture: a zoomed part of 300 by 100 gives a ratio of 3. Without a picture the ratio is 1.
void ShowPicObject::FitSize(int& width, int& height) const
{
    double ratio = 1.0;
    if (picture_) {
        const Rect16 shown = shownSource();
        ratio = static_cast<double>(shown.width()) / shown.height();
    }
    const WinRect area = ownerArea();
    SizeLimits limits;
    limits.areaWidth = area.width();
    limits.areaHeight = area.height();
    if (win_)
        win_->GetFrameSize(limits.frameWidth, limits.frameHeight);
    limits.withFrame = layoutKind_ == 0;
    FitPictureSize(ratio, width, height, limits);
}

WinRect ShowPicObject::ClampToArea(const WinRect& rect) const
{
    return quarn::ClampToArea(ownerArea(), rect);
}

// A free-standing window with a picture keeps the corner asked for, takes a size fitted to the
// picture and is then moved inside the owner's area. Other windows take the rectangle as it comes.
void ShowPicObject::SetWindowRect(const WinRect& rect)
{
    if (!win_)
        return;
    WinRect r = rect;
    if (layoutKind_ == 0 && win_->ownsWindow() && picture_) {
        int w = r.width(), h = r.height();
        FitSize(w, h);
        r = ClampToArea(WinRect { r.left, r.top, r.left + w, r.top + h });
    }
    win_->MoveResize(r.left, r.top, r.width(), r.height());
    drawShown();
}

void ShowPicObject::ZoomPercent(int percent, int x, int y)
{
    if (!picture_ || !win_)
        return;
    zoomTo(percent, x, y, true);
}

// Replaces any zoom with a fixed scale. A 400 by 300 picture at 150 percent asks for 600 by 450;
// if the owner's area is 500 by 400, the window is held to that and shows the part that fits.
void ShowPicObject::zoomTo(int percent, int x, int y, bool trace)
{
    // What is shown at the new scale is centred where what is shown now is; the picture point
    // under (x, y) is only told in the trace.
    const Rect16 shown = shownSource();
    // Taken before zoom_ and scale_ are cleared below, as they decide what shownSource answers.
    const int cx = shown.left + shown.width() / 2, cy = shown.top + shown.height() / 2;
    int px = 0, py = 0;
    const bool onPicture = WindowToPicture(win_->destRect(), shown, x, y, px, py);
    zoom_.clear();
    scale_ = 0.0;
    // Multiplied as long long, since a large width times 1600 can pass the range of int.
    const int w = static_cast<int>(static_cast<long long>(pictureWidth()) * percent / 100);
    const int h = static_cast<int>(static_cast<long long>(pictureHeight()) * percent / 100);
    if (trace)
        DebugPrintf("Window Size w=%d, h=%d ", w, h);
    // A free-standing window takes the picture's size at the scale, as far as its owner's area
    // allows; a picture larger than that shows the part the window holds.
    int cw = std::max(1, w), ch = std::max(1, h);
    const WinRect area = ownerArea();
    if (cw <= area.width() && ch <= area.height()) {
        FitSize(cw, ch);
    } else {
        cw = std::min(cw, std::max(1, area.width()));
        ch = std::min(ch, std::max(1, area.height()));
    }
    if (trace) {
        DebugPrintf(" after correction w=%d, h=%d\n", cw, ch);
        if ((w - cw > 1 || h - ch > 1) && onPicture)
            DebugPrintf("ZOOM: x=%d, y=%d (%d, %d)\n", x, y, px, py);
    }
    percent_ = percent;
    zoomFactor_ = percent / 100.0;
    scale_ = zoomFactor_;
    // Just carries the centre over. Redraw calls fitPart, which takes the middle of this one-pixel
    // part, (cx, cy) itself, and works out the real rectangle from it.
    part_.fromOriginSize(cx, cy, 1, 1);
    win_->EraseBackground();
    // The window is resized before Redraw, because fitPart measures the room it has.
    if (layoutKind_ == 0)
        resizeAboutCentre(cw, ch);
    Redraw(true);
}

// Keeps the middle of the window in place: one of 200 by 100 at (100, 100) that grows to 400 by
// 200 moves to (0, 50), before it is held inside the owner's area.
void ShowPicObject::resizeAboutCentre(int width, int height)
{
    if (!ownsWindow())
        return;
    const QRect g = window()->geometry();
    const int left = g.x() + (g.width() - width) / 2, top = g.y() + (g.height() - height) / 2;
    const WinRect r = ClampToArea(WinRect { left, top, left + width, top + height });
    win_->MoveResize(r.left, r.top, r.width(), r.height());
}

// PushZoom leaves scale_ alone, so when the last zoom is popped a scale held before it applies
// again.
void ShowPicObject::ZoomBack()
{
    if (zoom_.pop())
        Redraw(true);
}

bool ShowPicObject::PushZoom(const Rect16& source)
{
    if (!zoom_.push(source))
        return false;
    Redraw(true);
    return true;
}

// x and y are window coordinates. The picture point under them becomes the middle of the part
// shown; where WindowToPicture finds none, nothing moves.
void ShowPicObject::Pan(int x, int y)
{
    Rect16* part = win_ ? movablePart() : nullptr;
    if (part == nullptr)
        return;
    int px = 0, py = 0;
    if (!WindowToPicture(win_->destRect(), *part, x, y, px, py))
        return;
    *part = CentreSource(*part, pictureWidth(), pictureHeight(), px, py);
    Redraw(false);
}

void ShowPicObject::sizeToOwner()
{
    if (!picture_ || !ownsWindow())
        return;
    // The whole picture as large as the owner allows: nothing zoomed, no scale held.
    zoom_.clear();
    // The zoom and the scale must be gone before FitSize is called below, or the window would take
    // the proportions of the part and not of the whole picture.
    scale_ = 0.0;
    percent_ = 100;
    zoomFactor_ = 1.0;
    fixedSize_ = false;
    win_->SetFixedSize(-1, -1);
    win_->EraseBackground();
    const WinRect area = ownerArea();
    int w = area.width(), h = area.height();
    if (layoutKind_ == 0) {
        // A free-standing window keeps the picture's proportions, in the middle of its owner.
        FitSize(w, h);
        win_->MoveResize(area.left + (area.width() - w) / 2, area.top + (area.height() - h) / 2, w, h);
    } else {
        QWidget* win = window();
        win_->MoveResize(-1, -1, w, h);
        const WinRect r = ClampToArea(WinRect { win->x(), win->y(), win->x() + w, win->y() + h });
        win_->MoveResize(r.left, r.top, r.width(), r.height());
    }
    Redraw(true);
}

// The first switch on saves the present look. Another while it is on must not save again, or the
// framed look would become the one to go back to. Switching off restores the saved look, or sets a
// plain one if none was saved.
void ShowPicObject::SetFramed(bool on, int mode)
{
    if (!win_)
        return;
    if (on) {
        if (!savedLook_.saved)
            savedLook_ = SavedLook { true, win_->frameFlags(), win_->edgeWidth(), win_->fill(), layoutKind_ };
        win_->SetFill(0.96);
        win_->SetEdgeWidth(8);
        layoutKind_ = 2;
        win_->SetFrameFlags(
            (ownerKind_ == 2 || ownerKind_ == 3) ? BitmapClassWin::kFillBlack : BitmapClassWin::kFillFace);
        if (fixedSize_)
            win_->SetFixedSize(fixedWidth_, fixedHeight_);
    } else if (savedLook_.saved) {
        win_->SetFrameFlags(savedLook_.frameFlags);
        win_->SetEdgeWidth(savedLook_.edgeWidth);
        win_->SetFill(savedLook_.fill);
        layoutKind_ = savedLook_.layoutKind;
        savedLook_ = SavedLook {};
    } else {
        win_->SetFrameFlags(0);
        win_->SetEdgeWidth(0);
        win_->SetFill(1.0);
        layoutKind_ = 0;
    }
    win_->SetMode(mode);
    if (ownerWindow_)
        ownerWindow_->update();
    Redraw(true);
    ViewerHost::Get().RefreshMagnifiers();
}

// ---- commands, keys, menu ----

void ShowPicObject::OnKey(int key)
{
    // Escape closes viewers, and this one may be among them; the scope keeps the object in place
    // until the switch is done.
    const EventScope scope(*this);
    ViewerHost& host = ViewerHost::Get();
    switch (key) {
    case kVkEscape:
        ViewerList::CloseAllFor(nullptr, nullptr);
        host.CloseVideoWindows(nullptr, nullptr);
        FullScreen::End();
        if (QWidget* grabber = QWidget::mouseGrabber())
            grabber->releaseMouse();
        break;
    case kVkPageUp:
        WindowLayout::SetStayOnTop(true, -1, -1);
        break;
    case kVkPageDown:
        WindowLayout::SetStayOnTop(false, -1, -1);
        break;
    case kVkSpace:
    case kVkEnd:
    case kVkHome:
    case kVkLeft:
    case kVkUp:
    case kVkRight:
    case kVkDown: {
        // The file stepped to is shown in this viewer's place.
        const TargetStep step(ownerKind_);
        // Has to run while `step` is alive; its scope ends with this case.
        host.Notify(key, ownerKind_);
        break;
    }
    default:
        break;
    }
}

// Zooming and panning act at rightClick_, which showContextMenu and the right button's release set
// before they call this.
void ShowPicObject::OnCommand(int command)
{
    const EventScope scope(*this);
    ViewerHost& host = ViewerHost::Get();
    if (command >= kCmdZoom10 && command <= kCmdZoom1600) {
        ZoomPercent(kZoomPercents[command - kCmdZoom10], rightClick_.x(), rightClick_.y());
        return;
    }
    switch (command) {
    case kCmdZoomBack:
        ZoomBack();
        break;
    case kCmdPan:
        Pan(rightClick_.x(), rightClick_.y());
        break;
    case kCmdFullSize:
        sizeToOwner();
        break;
    case kCmdOriginalSize:
        // The picture's own pixels, one to one: the window takes its size as far as the owner
        // allows, and a larger picture shows the part the window holds (about the middle of what
        // was shown), to be moved around in.
        if (picture_ && ownsWindow())
            zoomTo(100, rightClick_.x(), rightClick_.y(), false);
        break;
    case kCmdRedraw:
        Redraw(true);
        break;
    case kCmdColourEdit:
        if (file())
            host.OpenColourAdjust(file(), this);
        break;
    case kCmdKeepImage:
        ViewerList::Keep(this);
        ViewerList::CallKept(this);
        break;
    case kCmdKeepAll:
        for (ShowPicObject* v : ViewerList::All()) {
            // Asked for each viewer in turn, in case keeping an earlier one has closed it.
            if (!ViewerList::Listed(v) || v->owner_ != owner_)
                continue;
            ViewerList::Keep(v);
            ViewerList::CallKept(v);
        }
        break;
    case kCmdTile:
        WindowLayout::Rearrange(owner_, !ViewerList::AnySmallerThanWindow(owner_));
        break;
    case kCmdProperties:
        host.ShowFileProperties(file(), window());
        break;
    case kCmdClose: {
        // Close takes this viewer off the list, so the rearranging afterwards no longer counts it.
        // The scope keeps the object itself alive until this method returns.
        QObject* owner = owner_;
        Close();
        WindowLayout::Rearrange(owner, !ViewerList::AnySmallerThanWindow(owner));
        break;
    }
    case kCmdCloseAll:
        ViewerList::CloseAllFor(owner_, nullptr);
        break;
    case kCmdNextFile:
        // The stepping commands go through OnKey, so the menu and the keys do the same thing.
        OnKey(kVkRight);
        break;
    case kCmdPrevFile:
        OnKey(kVkLeft);
        break;
    case kCmdFirstFile:
        OnKey(kVkHome);
        break;
    case kCmdLastFile:
        OnKey(kVkEnd);
        break;
    case kCmdRandomFile:
        OnKey(kVkSpace);
        break;
    case kCmdThumbnails:
        if (QWidget* w = window()) {
            const QPoint corner = w->mapToGlobal(QPoint(0, 0));
            WindowLayout::SetStayOnTop(true, corner.x(), corner.y());
        }
        break;
    case kCmdEndFullScreen:
        FullScreen::End();
        break;
    default:
        break;
    }
}

// Only fills the menu. Each action carries its command number as data, which showContextMenu reads
// back and passes to OnCommand.
void ShowPicObject::BuildContextMenu(QMenu& menu)
{
    auto add = [&](QMenu& m, const char* text, int command, bool enabled = true) {
        QAction* a = m.addAction(QString::fromLatin1(text));
        a->setData(command);
        a->setEnabled(enabled);
        return a;
    };
    const bool zoomed = !zoom_.empty();
    menu.setDefaultAction(add(menu, "Zoom &back", kCmdZoomBack, zoomed));
    add(menu, "&Pan", kCmdPan, movablePart() != nullptr);
    if (ownsWindow()) {
        add(menu, "&Original Size", kCmdOriginalSize);
        add(menu, "&Full Size", kCmdFullSize);
    }
    add(menu, "&Redraw", kCmdRedraw);
    QMenu* zoom = menu.addMenu(QStringLiteral("&Zoom"));
    for (int i = 0; i < 11; ++i)
        add(*zoom, kZoomTexts[i], kCmdZoom10 + i);
    menu.addSeparator();
    add(menu, "&Tile", kCmdTile);
    const int show = ViewerHost::Get().SlideShowState();
    const int arranged = win_ ? win_->GetMode() : 0;
    const bool keepable = show == 1 || show == 2 || (arranged >= 1 && arranged <= 4);
    add(menu, "&Keep Image", kCmdKeepImage, keepable);
    add(menu, "Keep &All", kCmdKeepAll, keepable);
    QMenu* display = menu.addMenu(QStringLiteral("&Display"));
    add(*display, "&Next File", kCmdNextFile);
    add(*display, "&Prev File", kCmdPrevFile);
    add(*display, "&First File", kCmdFirstFile);
    add(*display, "&Last File", kCmdLastFile);
    add(*display, "&Random File", kCmdRandomFile);
    if (FullScreen::IsShown() && owner_ == FullScreen::Window()) {
        QMenu* full = menu.addMenu(QStringLiteral("&Full Screen"));
        add(*full, "&Thumbnails", kCmdThumbnails);
        add(*full, "&Close", kCmdEndFullScreen);
    }
    menu.addSeparator();
    add(menu, "Color &Edit", kCmdColourEdit, file() != nullptr);
    menu.addSeparator();
    add(menu, "&Close", kCmdClose);
    add(menu, "Close &All", kCmdCloseAll);
    menu.addSeparator();
    add(menu, "&Properties", kCmdProperties);
}

// Runs under eventFilter's EventScope. The menu's loop may close the viewer, but the object stays
// until that scope ends, so closed_ can still be read after it.
void ShowPicObject::showContextMenu(QPoint pos, QPoint globalPos)
{
    rightClick_ = pos;
    ViewerHost& host = ViewerHost::Get();
    // State 1 is a running show and 2 a paused one. A show that was not running when the menu
    // opened is left alone at the end.
    const bool pause = host.SlideShowState() == 1;
    if (pause)
        host.PauseSlideShow(true);
    // The menu is not a child on this stack frame: whatever its loop does to the viewer's window,
    // the menu is deleted once, here or with its parent.
    menu_ = new QMenu(window());
    const QPointer<QMenu> menu = menu_;
    BuildContextMenu(*menu);
    // "&Pan" and "&Properties" share P: the key steps between them.
    CycleSharedMnemonics(*menu);
    // Qt opens the menu with the default action, "Zoom back", under the pointer.
    QAction* chosen = menu->exec(globalPos, menu->defaultAction());
    // The number is read before the menu is deleted, because its actions go with it.
    const QVariant command = menu != nullptr && chosen != nullptr ? chosen->data() : QVariant();
    delete menu.data();
    // The menu's loop may have closed the viewer (the menu closed with it).
    if (closed_) {
        if (pause)
            host.PauseSlideShow(false);
        return;
    }
    // The command acts on the picture the menu was opened on, so it runs before the show goes
    // on: resuming shows the next file at once, which may take this picture's place (and a
    // dialog the command opens, the file's properties, is read while the show waits).
    if (command.isValid())
        OnCommand(command.toInt());
    // Unless the command or the user ended the show meanwhile.
    if (pause && host.SlideShowState() == 2)
        host.PauseSlideShow(false);
}

// ---- mouse and window messages ----

void ShowPicObject::dragPhase(int phase, QPoint pos)
{
    // Phase 0 is the press, 1 a move, 2 the release, and 3 ends the drag without a zoom. drag_ was
    // chosen at the press and decides what they do.
    QWidget* w = window();
    if (!w)
        return;
    switch (drag_) {
    case Drag::ZoomRect:
        if (phase == 0) {
            dragStart_ = pos;
            if (!band_)
                band_ = std::make_unique<RubberBand>(w);
            band_->SetActive(true);
            band_->SetStart(pos.x(), pos.y());
            band_->SetEnd(pos.x(), pos.y());
            dragging_ = true;
        } else if (phase == 1 && band_) {
            band_->SetEnd(pos.x(), pos.y());
        } else if (phase >= 2) {
            dragging_ = false;
            if (band_)
                band_->SetActive(false);
            if (phase == 3)
                break;
            // A press and a release on the same spot give a rectangle of 1 by 1. Anything under 2
            // pixels either way counts as a click and pans to the point instead of zooming.
            const QRect r = QRect(dragStart_, pos).normalized();
            if (r.width() < 2 || r.height() < 2) {
                Pan(pos.x(), pos.y());
                break;
            }
            Rect16 out;
            if (WindowRectToPicture(
                    win_->destRect(), shownSource(), Rect16(r.left(), r.top(), r.right(), r.bottom()), out))
                PushZoom(out);
        }
        break;
    case Drag::Pan:
        if (phase == 0) {
            dragLast_ = pos;
        } else if (Rect16* part = phase == 1 ? movablePart() : nullptr) {
            const Rect16 d = win_->destRect(), s = *part;
            // Turns screen pixels into picture units: when a part 200 wide is shown 400 wide, 10
            // pixels of movement shift it by 5. The signs are reversed below so that the picture
            // follows the hand.
            const int dx = (pos.x() - dragLast_.x()) * s.width() / std::max(1, d.width());
            const int dy = (pos.y() - dragLast_.y()) * s.height() / std::max(1, d.height());
            // A movement of less than one picture unit in both directions leaves dragLast_ where
            // it was, so slow dragging adds up instead of being lost.
            if (dx != 0 || dy != 0) {
                *part = MoveSource(s, pictureWidth(), pictureHeight(), -dx, -dy);
                dragLast_ = pos;
                Redraw(false);
            }
        }
        break;
    case Drag::Move:
        if (phase == 0) {
            dragStart_ = pos;
            dragging_ = true;
        } else if (phase == 1 && ownsWindow()) {
            // pos is relative to the window, which moves along, so it is first turned into the
            // parent's coordinates; the grabbed point then stays under the pointer.
            w->move(w->mapToParent(pos) - dragStart_);
            userPlaced_ = true;
        } else if (phase >= 2) {
            dragging_ = false;
        }
        break;
    case Drag::None:
        break;
    }
}

// Sees the window's events before the window does: true keeps an event from it, false passes it
// on. Once closed_ is set the viewer no longer reacts to them.
bool ShowPicObject::eventFilter(QObject* watched, QEvent* event)
{
    QWidget* w = window();
    if (watched != w || closed_)
        return false;
    const EventScope scope(*this);
    ViewerHost& host = ViewerHost::Get();
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        const QPoint pos = e->position().toPoint();
        if (e->button() == Qt::LeftButton) {
            if (ownsWindow())
                w->raise();
            // In any other mouse mode the left button does not zoom or drag here; the press begins
            // a rubber band over the owner instead.
            if (ViewerList::MouseMode() != 1) {
                host.StartOwnerRubberBand(owner_, e->globalPosition().toPoint());
                return true;
            }
            const auto mods = e->modifiers();
            // Shift is asked first, so Shift together with Control moves the window.
            drag_ = (mods & Qt::ShiftModifier) ? Drag::Move
                : (mods & Qt::ControlModifier) ? Drag::Pan
                                               : Drag::ZoomRect;
            dragPhase(0, pos);
            return true;
        }
        if (e->button() == Qt::MiddleButton) {
            middlePoint_ = e->globalPosition().toPoint();
            return true;
        }
        if (e->button() == Qt::RightButton) {
            showContextMenu(pos, e->globalPosition().toPoint());
            return true;
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        ActivePictureWindow::Activate(w);
        const QPoint pos = e->position().toPoint();
        if ((e->buttons() & Qt::LeftButton) && drag_ != Drag::None)
            dragPhase(1, pos);
        Rect16* part = (e->buttons() & Qt::MiddleButton) ? movablePart() : nullptr;
        if (part != nullptr) {
            const QPoint g = e->globalPosition().toPoint();
            const Rect16 d = win_->destRect(), s = *part;
            // The same conversion as for a Control drag in dragPhase, but from global positions,
            // which is how middlePoint_ is kept.
            const int dx = (g.x() - middlePoint_.x()) * s.width() / std::max(1, d.width());
            const int dy = (g.y() - middlePoint_.y()) * s.height() / std::max(1, d.height());
            if (dx != 0 || dy != 0) {
                *part = MoveSource(s, pictureWidth(), pictureHeight(), -dx, -dy);
                middlePoint_ = g;
                Redraw(false);
            }
        }
        return drag_ != Drag::None;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        const QPoint pos = e->position().toPoint();
        if (e->button() == Qt::LeftButton) {
            // A Control drag has done its work during the moves, so a release phase is left to the
            // other kinds.
            if (drag_ != Drag::Pan && drag_ != Drag::None)
                dragPhase(2, pos);
            drag_ = Drag::None;
            if (!closed_ && window()) {
                window()->activateWindow();
                window()->setEnabled(true);
                window()->setFocus(Qt::MouseFocusReason);
                window()->setCursor(window()->cursor());
            }
            host.RaiseMagnifiers();
            return true;
        }
        if (e->button() == Qt::MiddleButton) {
            // middlePoint_ is global while Pan expects window coordinates.
            const QPoint p = w->mapFromGlobal(middlePoint_);
            Pan(p.x(), p.y());
            return true;
        }
        if (e->button() == Qt::RightButton) {
            const auto mods = e->modifiers();
            rightClick_ = pos;
            OnCommand((mods & Qt::ShiftModifier)   ? kCmdFullSize
                    : (mods & Qt::ControlModifier) ? kCmdOriginalSize
                                                   : kCmdZoomBack);
            host.RaiseMagnifiers();
            return true;
        }
        break;
    }
    case QEvent::KeyPress: {
        // The viewer acts on the key's release; its press stays here rather than travel on
        // to the owner.
        auto* e = static_cast<QKeyEvent*>(event);
        if (virtualKey(e->key()) == 0)
            return false;
        e->accept();
        return true;
    }
    case QEvent::KeyRelease: {
        auto* e = static_cast<QKeyEvent*>(event);
        // A held key repeats its release too; passing those on unhandled makes one press one step.
        if (e->isAutoRepeat())
            return false;
        const int vk = virtualKey(e->key());
        if (vk == 0)
            return false;
        OnKey(vk);
        return true;
    }
    case QEvent::FocusIn:
        win_->SetActiveLook(true);
        ActivePictureWindow::Set(w);
        break;
    case QEvent::FocusOut:
        win_->SetActiveLook(false);
        break;
    case QEvent::WindowActivate:
        if (owner_ == ViewerList::DesktopOwner())
            ViewerList::RaiseAll(ViewerList::DesktopOwner(), true);
        host.RaiseMagnifiers();
        break;
    case QEvent::Resize:
        // The room has changed, and with it the part that a held scale shows, so it is drawn anew
        // before the callbacks hear of the size.
        drawShown();
        callbacks_.callCallbacks(kMsgSize, 0, 0);
        break;
    case QEvent::Move:
        callbacks_.callCallbacks(kMsgWindowPosChanged, 0, 0);
        break;
    default:
        break;
    }
    return false;
}

} // namespace quarn
