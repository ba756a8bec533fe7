#include "media/ui/window_stack.h"

#include "media/ui/bitmap_window_class.h"
#include "media/ui/viewer_host.h"
#include "media/ui/window_layout.h"
#include "platform/qt/ui_thread.h"

#include <QApplication>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <optional>
#include <vector>

namespace quarn {

namespace {

// A window lifted above the full screen, and the window it stood over before.
struct Lifted {
    QPointer<QWidget> widget;
    QPointer<QWindow> transientParent;
};

struct Stack {
    QPointer<QWidget> full;
    std::vector<Lifted> lifted;
    bool mainAbove = false;
    // Where the main window stood before it was brought up over the full screen.
    std::optional<QPoint> mainPlaceBefore;
};

Stack& stack()
{
    AssertOnUiThread();
    static Stack s;
    return s;
}

bool fullShown()
{
    return stack().full != nullptr && stack().full->isVisible();
}

QWidget* mainWindow()
{
    return ViewerHost::Get().GetMainWindowHandle();
}

// Switches whether the window stays on top, keeping its native window (see the header).
void setStaysOnTop(QWidget* window, bool on)
{
    Qt::WindowFlags flags = window->windowFlags();
    if (flags.testFlag(Qt::WindowStaysOnTopHint) == on)
        return;
    flags.setFlag(Qt::WindowStaysOnTopHint, on);
    window->overrideWindowFlags(flags);
    if (QWindow* handle = window->windowHandle())
        handle->setFlag(Qt::WindowStaysOnTopHint, on);
}

bool isLifted(const QWidget* window)
{
    for (const Lifted& l : stack().lifted)
        if (l.widget == window)
            return true;
    return false;
}

// The lifted windows still on the screen, oldest first.
std::vector<QWidget*> liftedShown()
{
    std::vector<QWidget*> shown;
    for (const Lifted& l : stack().lifted)
        if (l.widget != nullptr && l.widget->isVisible())
            shown.push_back(l.widget);
    return shown;
}

// A picture or a movie on the desktop: the full screen covers it.
bool onDesktop(const QWidget* window)
{
    if (window->property(BitmapWindowClass::kClassProperty).isValid())
        return true;
    for (const VideoWindowInfo& v : ViewerHost::Get().VideoWindowsOf(WindowLayout::DesktopOwner()))
        if (v.window == window)
            return true;
    return false;
}

// Puts the full screen and what stands above it in order, bottom to top; answers the window
// that should have the keys.
QWidget* restack()
{
    Stack& s = stack();
    QWidget* keys = s.full;
    s.full->raise();
    QWidget* main = mainWindow();
    if (s.mainAbove && main != nullptr && main->isVisible()) {
        main->raise();
        keys = main;
    }
    for (QWidget* w : liftedShown()) {
        w->raise();
        keys = w;
    }
    ViewerHost::Get().RaiseMagnifiers();
    return keys;
}

void giveKeys(QWidget* window)
{
    if (window != nullptr && QApplication::activeWindow() != window)
        window->activateWindow();
}

// The main window is no longer kept above the others and stands where it stood before it was
// brought up.
void mainBack()
{
    Stack& s = stack();
    const std::optional<QPoint> place = std::exchange(s.mainPlaceBefore, std::nullopt);
    s.mainAbove = false;
    QWidget* main = mainWindow();
    if (main == nullptr)
        return;
    setStaysOnTop(main, false);
    if (place && !main->isMaximized() && !main->isFullScreen())
        main->move(*place);
}

} // namespace

void WindowStack::SetFullScreenWindow(QWidget* window)
{
    Stack& s = stack();
    if (window == nullptr) {
        for (Lifted& l : s.lifted)
            if (l.widget != nullptr)
                if (QWindow* handle = l.widget->windowHandle()) {
                    handle->setFlag(
                        Qt::WindowStaysOnTopHint, l.widget->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
                    handle->setTransientParent(l.transientParent);
                }
        s.lifted.clear();
        if (s.mainAbove)
            mainBack();
    }
    s.full = window;
}

bool WindowStack::StandsAbove(const QWidget* window)
{
    AssertOnUiThread();
    if (window == nullptr || !window->isWindow() || window == stack().full)
        return false;
    switch (window->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
        break;
    default:
        return false;
    }
    return window != mainWindow() && !onDesktop(window);
}

// The full screen stays on top of the other windows, so a window opened under it would be out of
// sight and out of reach: it is made a window of the full screen that stays on top too, so the
// window manager keeps it over the full screen, and it is raised and activated once it is on the
// screen.
void WindowStack::Lift(QWidget* window)
{
    Stack& s = stack();
    QWindow* handle = window->windowHandle();
    QWindow* full = s.full != nullptr ? s.full->windowHandle() : nullptr;
    if (handle == nullptr || full == nullptr)
        return;
    if (!isLifted(window)) {
        std::erase_if(s.lifted, [](const Lifted& l) { return l.widget == nullptr; });
        s.lifted.push_back(Lifted { window, handle->transientParent() });
    }
    handle->setTransientParent(full);
    handle->setFlag(Qt::WindowStaysOnTopHint, true);
    QTimer::singleShot(0, window, [window] {
        if (!window->isVisible() || !fullShown())
            return;
        window->raise();
        window->activateWindow();
    });
}

void WindowStack::FullScreenShown()
{
    if (!fullShown())
        return;
    // What the program showed before (a message box still open) stays in sight.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !isLifted(w) && StandsAbove(w))
            Lift(w);
    QWidget* keys = restack();
    // A newly lifted window takes the keys once it is on the screen.
    if (keys == stack().full || keys == mainWindow())
        giveKeys(keys);
}

void WindowStack::FullScreenHidden(bool hadKeys)
{
    Stack& s = stack();
    const std::vector<QWidget*> above = liftedShown();
    const bool mainHadKeys = s.mainAbove;
    for (Lifted& l : s.lifted) {
        if (l.widget == nullptr)
            continue;
        if (QWindow* handle = l.widget->windowHandle()) {
            handle->setFlag(
                Qt::WindowStaysOnTopHint, l.widget->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
            handle->setTransientParent(l.transientParent);
        }
    }
    s.lifted.clear();
    mainBack();
    // The keys stay with a window that stood above the display (a message still to be answered),
    // else go back to the main window the display covered.
    if (!above.empty())
        above.back()->activateWindow();
    else if (QWidget* main = mainWindow(); main != nullptr && (hadKeys || mainHadKeys))
        main->activateWindow();
    ViewerHost::Get().RaiseMagnifiers();
}

void WindowStack::SetMainAbove(bool on, int x, int y)
{
    Stack& s = stack();
    QWidget* main = mainWindow();
    if (!fullShown() || main == nullptr)
        return;
    setStaysOnTop(main, on);
    s.mainAbove = on;
    // A maximised main window already fills the screen the full screen covers: it is not moved,
    // which would take it out of its maximised state for good.
    if (x >= 0 && y >= 0 && !main->isMaximized() && !main->isFullScreen()) {
        if (!s.mainPlaceBefore)
            s.mainPlaceBefore = main->pos();
        main->move(x, y);
    }
    main->show();
    // On: the main window over the full screen with the keys. Off: under it again, the keys with
    // the full screen (or a window still above it).
    QWidget* keys = restack();
    if (keys == s.full || keys == main)
        giveKeys(keys);
}

bool WindowStack::MainAbove()
{
    return stack().mainAbove && fullShown();
}

void WindowStack::KeepAbove()
{
    if (fullShown())
        restack();
}

} // namespace quarn
