// Picking a window of the X server with the mouse, through Qt's own xcb connection: the pointer is
// grabbed on the root window with the question-arrow cursor; the user presses the left button, drags the
// pointer over a window and releases it there (a plain click does the same). The top-level window
// under the release point is reported with its id, title and rectangle; the right button cancels.
// Off X11 (Wayland, the offscreen platform) nothing can be picked: available() is false.
//
// The window reported is the application's window as the window manager knows it (the window
// holding WM_STATE below a manager's frame; the top-level window itself without a manager), the
// root window when the point lies on no window. Its title is _NET_WM_NAME, else WM_NAME.
//
// Ownership: the picker owns its grab, its cursor and its place among the application's native
// event filters; the destructor gives them back. The handler is called once per pick, on the
// user-interface thread, after the grab has ended.
// Threads: user-interface thread only (checked: UiThreadOnly); needs a QGuiApplication.
#pragma once

#include "platform/qt/ui_thread.h"

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quarn {

struct PickedWindow {
    uint32_t id = 0;
    std::string title; // UTF-8
    int x = 0, y = 0, width = 0, height = 0; // on the root window
    int pointX = 0, pointY = 0; // where the button was released
    int pressX = 0, pressY = 0; // where it was pressed (the release point for a plain click)
    bool shift = false; // the Shift key was held at the press or the release
};

class X11WindowPicker : public QAbstractNativeEventFilter {
    UiThreadOnly uiThread_;

public:
    // nullopt: cancelled (right button, or the picker stopped).
    using Handler = std::function<void(const std::optional<PickedWindow>& picked)>;

    X11WindowPicker();
    ~X11WindowPicker() override;
    X11WindowPicker(const X11WindowPicker&) = delete;
    X11WindowPicker& operator=(const X11WindowPicker&) = delete;

    static bool available();

    // Grabs the pointer. False, with the reason in *error, when unavailable or another program
    // holds the pointer. A pick already running is cancelled first.
    bool start(Handler handler, std::string* error = nullptr);
    // Ends a running pick; its handler hears nullopt.
    void cancel();
    bool active() const { return active_; }

    // The window at a point of the root window, as a pick would report it.
    static std::optional<PickedWindow> windowAt(int x, int y);

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void finish(const std::optional<PickedWindow>& picked);

    Handler handler_;
    uint32_t root_ = 0;
    uint32_t cursor_ = 0;
    bool active_ = false;
    bool installed_ = false;
    bool pressed_ = false;
    bool pressShift_ = false;
    int pressX_ = 0;
    int pressY_ = 0;
};

} // namespace quarn
