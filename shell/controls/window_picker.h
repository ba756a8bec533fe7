// WindowPicker: lets the user point at any window on the screen. Start grabs the mouse with the
// question-arrow cursor (an arrow with a question mark); the user presses the left button, drags the pointer
// over a window and releases it (a plain click does the same). The callback then hears the release point and,
// with the richer handler, the window there: its id, title and rectangle, and where the drag began. A drag
// with the Shift key held marks out a rectangle of the screen instead (from the press to the release point,
// both included). The right button cancels without a callback. The main frame uses it to capture a window as
// a screen dump or a bookmark.
//
// Picking needs an X server. Without one (Wayland, the offscreen platform) Start says so plainly
// in a message box ("Picking a window is not available: this session has no X server.") and
// answers false.
//
// Ownership: the owner keeps the picker while it picks; destroying it cancels the pick.
// Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "platform/qt/ui_thread.h"

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>

namespace quarn {

class X11WindowPicker;

class WindowPicker : public QObject {
    UiThreadOnly uiThread_;

public:
    static constexpr const char* kUnavailableText
        = "Picking a window is not available: this session has no X server.";

    // The plain callback: (its argument, x, y) of the release point on the screen.
    using Callback = void (*)(uint32_t argument, int x, int y);
    struct Picked {
        uint32_t window = 0; // the X window id
        QString title;
        QRect rect; // on the screen
        QPoint point; // where the button was released
        QPoint pressPoint; // where it was pressed
        bool rectangle = false; // dragged with Shift: the area from pressPoint to point is meant

        // The rectangle marked out (both corners included); empty unless one was.
        QRect area() const
        {
            if (!rectangle)
                return {};
            return QRect(QPoint(std::min(pressPoint.x(), point.x()), std::min(pressPoint.y(), point.y())),
                QPoint(std::max(pressPoint.x(), point.x()), std::max(pressPoint.y(), point.y())));
        }
    };
    using Handler = std::function<void(const Picked& picked)>;

    explicit WindowPicker(QObject* parent = nullptr);
    ~WindowPicker() override;

    static bool available();

    // Starts picking; false (after telling the user why) when it cannot.
    [[nodiscard]] bool Start(uint32_t argument, Callback callback);
    [[nodiscard]] bool Start(Handler handler);
    // Ends a running pick without a callback.
    void Cancel();
    bool picking() const;

private:
    bool start(Handler handler);

    std::unique_ptr<X11WindowPicker> picker_;
};

} // namespace quarn
