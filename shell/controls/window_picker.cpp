/*
 * Puts a Qt-friendly front on X11WindowPicker, which does the actual picking. Both Start overloads
 * end in the private start, which checks for an X server, creates the picker on first use and
 * translates its result into a Picked. Failures reach the user in a message box and the caller as
 * false.
 */
#include "shell/controls/window_picker.h"

#include "core/debug_printf.h"
#include "platform/qt/x11_window_picker.h"
#include "shell/controls/pane_prompts.h"

#include <QGuiApplication>

namespace quarn {

WindowPicker::WindowPicker(QObject* parent)
    : QObject(parent)
{ }

// Defined here because the header only declares X11WindowPicker, and unique_ptr needs the full
// type to delete it.
WindowPicker::~WindowPicker() = default;

bool WindowPicker::available()
{
    return X11WindowPicker::available();
}

bool WindowPicker::Start(uint32_t argument, Callback callback)
{
    // A null callback still starts a pick; its result is then dropped.
    return start([argument, callback](const Picked& picked) {
        if (callback != nullptr)
            callback(argument, picked.point.x(), picked.point.y());
    });
}

bool WindowPicker::Start(Handler handler)
{
    return start(std::move(handler));
}

bool WindowPicker::start(Handler handler)
{
    if (!X11WindowPicker::available()) {
        GetPanePrompts().Message("", kUnavailableText, PanePrompts::Icon::Exclamation);
        return false;
    }
    // Kept for later picks once it is made.
    if (!picker_)
        picker_ = std::make_unique<X11WindowPicker>();
    std::string error;
    const bool started = picker_->start(
        [handler = std::move(handler)](const std::optional<PickedWindow>& window) {
            // An empty optional stands for a cancelled pick.
            if (!window || !handler)
                return; // cancelled: no callback
            Picked picked;
            picked.window = window->id;
            picked.title
                = QString::fromUtf8(window->title.data(), static_cast<qsizetype>(window->title.size()));
            picked.rect = QRect(window->x, window->y, window->width, window->height);
            picked.point = QPoint(window->pointX, window->pointY);
            picked.pressPoint = QPoint(window->pressX, window->pressY);
            picked.rectangle = window->shift;
            handler(picked);
        },
        &error);
    if (!started) {
        // The reason also goes to the trace.
        DebugPrintf("window picker: %s\n", error.c_str());
        GetPanePrompts().Message(
            "", "Picking a window is not possible now: " + error + ".", PanePrompts::Icon::Exclamation);
    }
    return started;
}

void WindowPicker::Cancel()
{
    // Before the first start there is no picker, and nothing to cancel.
    if (picker_)
        picker_->cancel();
}

bool WindowPicker::picking() const
{
    return picker_ && picker_->active();
}

} // namespace quarn
