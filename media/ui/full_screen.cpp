#include "media/ui/full_screen.h"

#include "media/settings/display_mode.h"
#include "media/ui/target_step.h"
#include "media/ui/viewer_host.h"
#include "media/ui/window_layout.h"
#include "media/ui/window_stack.h"
#include "platform/qt/ui_thread.h"

#include <QAction>
#include <QApplication>
#include <QBackingStore>
#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cstdint>

namespace quarn {

namespace {

bool answersEscape(const QWidget* window);

// The Escape key's state: counts Escape presses anywhere in the application (the stand-in for
// the system's asynchronous key state). A key press travels from the focus widget to its
// parents; it is counted once, where it starts. An Escape that answers a dialog standing above
// the full screen (a message box) is that dialog's, not the full screen's.
//
// The same filter lifts the program's windows that come up while the full screen is shown.
class EscapeState : public QObject {
public:
    std::uint16_t state = 0;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (FullScreen::IsShown() && WindowStack::StandsAbove(w))
                WindowStack::Lift(w);
            return false;
        }
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        auto* e = static_cast<QKeyEvent*>(event);
        // An Escape that closes a menu is the menu's.
        if (e->key() != Qt::Key_Escape || e->isAutoRepeat() || QApplication::activePopupWidget() != nullptr)
            return false;
        auto* w = static_cast<QWidget*>(watched);
        QWidget* focus = QApplication::focusWidget();
        if ((focus ? w == focus : w->isWindow()) && !answersEscape(w->window()))
            ++state;
        return false;
    }
};

class FullScreenWindow : public QWidget {
public:
    FullScreenWindow()
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool)
    {
        setObjectName(QStringLiteral("FullScreen"));
        setCursor(Qt::ForbiddenCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_OpaquePaintEvent, true);
        escapeTimer.setInterval(FullScreen::kEscapeInterval);
        QObject::connect(
            &escapeTimer, &QTimer::timeout, this, [] { FullScreen::OnTimer(FullScreen::kEscapeTimerId); });
    }

    QTimer escapeTimer;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton) {
            FullScreen::End();
        } else if (e->button() == Qt::RightButton) {
            WindowLayout::SetStayOnTop(false, -1, -1);
            QMenu menu(this);
            FullScreen::BuildMenu(menu);
            QAction* chosen = menu.exec(e->globalPosition().toPoint());
            if (chosen && chosen->data().isValid())
                FullScreen::OnCommand(chosen->data().toInt());
        }
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton)
            FullScreen::End();
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::RightButton)
            FullScreen::End();
    }
    // The file keys reach the thumbnail browser or the slide show.
    void keyPressEvent(QKeyEvent* e) override
    {
        int vk = 0;
        switch (e->key()) {
        case Qt::Key_Right:
            vk = kVkRight;
            break;
        case Qt::Key_Left:
            vk = kVkLeft;
            break;
        case Qt::Key_Home:
            vk = kVkHome;
            break;
        case Qt::Key_End:
            vk = kVkEnd;
            break;
        case Qt::Key_Space:
            vk = kVkSpace;
            break;
        default:
            QWidget::keyPressEvent(e);
            return;
        }
        // The file stepped to is shown in place of what the window shows.
        const TargetStep step(kWhereFullScreen);
        ViewerHost::Get().Notify(vk, kWhereFullScreen);
    }
};

struct State {
    FullScreenWindow* window = nullptr;
    EscapeState* escape = nullptr;
    std::uint16_t savedEscape = 0;
    bool watching = false;
    bool manualTimers = false;
    int preparedBands = -1; // Prepare's bands painted so far (-1 not begun)
};

// Bands the backing store is painted in by Prepare: a few milliseconds each.
constexpr int kPrepareBands = 8;

State& state()
{
    AssertOnUiThread();
    static State s;
    return s;
}

// A dialog or a modal window above the full screen takes an Escape as its answer (Cancel).
bool answersEscape(const QWidget* window)
{
    return WindowStack::StandsAbove(window)
        && (qobject_cast<const QDialog*>(window) != nullptr || window->isModal());
}

void hideWindow()
{
    State& s = state();
    if (!s.window)
        return;
    const bool hadKeys = s.window->isActiveWindow();
    s.window->hide();
    s.window->escapeTimer.stop();
    s.watching = false;
    WindowStack::FullScreenHidden(hadKeys);
    ViewerHost::Get().RestoreSplitterPlacement();
}

void closeContents()
{
    State& s = state();
    WindowLayout::ClosePictures(s.window);
    ViewerHost::Get().CloseVideoWindows(s.window, nullptr);
}

} // namespace

QWidget* FullScreen::Get(bool show)
{
    State& s = state();
    if (!s.window) {
        s.window = new FullScreenWindow;
        QScreen* screen = QGuiApplication::primaryScreen();
        if (screen)
            s.window->setGeometry(screen->geometry());
        s.escape = new EscapeState;
        QCoreApplication::instance()->installEventFilter(s.escape);
        WindowLayout::SetFullScreenWindow(s.window);
        WindowStack::SetFullScreenWindow(s.window);
    }
    ViewerHost& host = ViewerHost::Get();
    if (show) {
        if (!s.window->isVisible()) {
            if (QScreen* screen = QGuiApplication::primaryScreen())
                s.window->setGeometry(screen->geometry());
            s.window->show();
            s.savedEscape = s.escape->state;
            s.watching = true;
            if (!s.manualTimers)
                s.window->escapeTimer.start();
            host.SetPlacementPending();
        }
        // The display covers the screen and takes the keys (and from it the pictures in it),
        // under what stands above it.
        WindowStack::FullScreenShown();
    } else if (s.window->isVisible()) {
        hideWindow();
    }
    return s.window;
}

namespace {

// Paints the next of Prepare's bands black and asks for the one after on the next turn of the
// event loop; stops once the window is shown (its own paint takes over) or gone.
void prepareNextBand()
{
    State& s = state();
    if (s.window == nullptr || s.window->isVisible() || s.preparedBands < 0
        || s.preparedBands >= kPrepareBands)
        return;
    QBackingStore* store = s.window->backingStore();
    const QSize size = s.window->size();
    if (store == nullptr || store->size() != size)
        return;
    const int top = size.height() * s.preparedBands / kPrepareBands;
    const int bottom = size.height() * (s.preparedBands + 1) / kPrepareBands;
    const QRect band(0, top, size.width(), bottom - top);
    store->beginPaint(QRegion(band));
    if (QPaintDevice* device = store->paintDevice()) {
        QPainter painter(device);
        painter.fillRect(band, Qt::black);
    }
    store->endPaint();
    if (++s.preparedBands < kPrepareBands)
        QTimer::singleShot(0, s.window, prepareNextBand);
}

} // namespace

void FullScreen::Prepare()
{
    State& s = state();
    if (s.preparedBands >= 0 || (s.window != nullptr && s.window->isVisible()))
        return;
    QWidget* window = Get(false);
    // The native window, and with it the backing store Qt keeps for it.
    window->winId();
    QBackingStore* store = window->backingStore();
    if (store == nullptr)
        return;
    store->resize(window->size());
    s.preparedBands = 0;
    QTimer::singleShot(0, window, prepareNextBand);
}

bool FullScreen::Prepared()
{
    return state().preparedBands >= kPrepareBands;
}

QWidget* FullScreen::Window()
{
    return state().window;
}

bool FullScreen::IsShown()
{
    return state().window && state().window->isVisible();
}

void FullScreen::End()
{
    if (!IsShown())
        return;
    closeContents();
    hideWindow();
}

void FullScreen::Destroy()
{
    State& s = state();
    if (!s.window)
        return;
    closeContents();
    s.window->escapeTimer.stop();
    s.watching = false;
    WindowStack::SetFullScreenWindow(nullptr);
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(s.escape);
    delete s.escape;
    s.escape = nullptr;
    WindowLayout::SetFullScreenWindow(nullptr);
    delete s.window;
    s.window = nullptr;
    s.preparedBands = -1;
}

void FullScreen::SetManualTimers(bool manual)
{
    state().manualTimers = manual;
}

bool FullScreen::EscapeWatchArmed()
{
    return state().watching;
}

void FullScreen::OnTimer(int id)
{
    State& s = state();
    if (id != kEscapeTimerId || !s.window || !s.watching || !s.escape)
        return;
    if (s.escape->state != s.savedEscape) {
        closeContents();
        hideWindow();
    }
}

void FullScreen::BuildMenu(QMenu& menu)
{
    AssertOnUiThread();
    auto add
        = [&](const char* text, int command) { menu.addAction(QString::fromLatin1(text))->setData(command); };
    add("&Thumbnails", 1);
    add("&Retile", 2);
    menu.addSeparator();
    add("&Next File", 3);
    add("&Prev File", 4);
    add("&First File", 5);
    add("&Last File", 6);
    add("R&andom File", 7);
    menu.addSeparator();
    add("&Close", 0);
}

void FullScreen::OnCommand(int command)
{
    AssertOnUiThread();
    QWidget* w = Window();
    if (!w)
        return;
    static const int keys[5] = { Qt::Key_Right, Qt::Key_Left, Qt::Key_Home, Qt::Key_End, Qt::Key_Space };
    switch (command) {
    case 0:
        End();
        break;
    case 1: {
        const QPoint corner = w->mapToGlobal(QPoint(0, 0));
        WindowLayout::SetStayOnTop(true, corner.x(), corner.y());
        break;
    }
    case 2:
        WindowLayout::Rearrange(w, !WindowLayout::AnySmallerThanWindow(w));
        break;
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
        QCoreApplication::postEvent(w, new QKeyEvent(QEvent::KeyPress, keys[command - 3], Qt::NoModifier));
        break;
    default:
        break;
    }
}

} // namespace quarn
