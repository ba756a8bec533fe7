// System-wide hot keys: a key grabbed on the X11 root window through Qt's own xcb connection, so
// pressing it anywhere in the session reaches the program. Keys are grabbed without modifier keys
// (the Caps Lock and Num Lock states are grabbed too, so the bare key works whatever they are).
// Off X11 (Wayland, the offscreen platform) no key can be grabbed: available() is false and every
// registration fails, which the program treats as "hot key not available".
//
// Ownership: the object owns its grabs and its place among the application's native event
// filters; the destructor ungrabs and removes it. The handler is called on the user-interface
// thread with the hot key's id.
// Threads: user-interface thread only (checked: UiThreadOnly); needs a QGuiApplication.
#pragma once

#include "platform/qt/ui_thread.h"

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <functional>
#include <vector>

namespace quarn {

class X11HotKeys : public QAbstractNativeEventFilter {
    UiThreadOnly uiThread_;

public:
    using Handler = std::function<void(int id)>;

    explicit X11HotKeys(Handler handler);
    ~X11HotKeys() override;
    X11HotKeys(const X11HotKeys&) = delete;
    X11HotKeys& operator=(const X11HotKeys&) = delete;

    // Whether the program runs on X11 with a connection to grab keys on.
    static bool available();

    // Grabs the key of a virtual key code for the id. False when unavailable, the code has no
    // key here, or another program holds the key.
    bool registerHotKey(int id, int virtualKey);
    void unregisterAll();
    int registeredCount() const { return static_cast<int>(grabs_.size()); }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct Grab {
        int id;
        uint8_t keycode;
    };

    Handler handler_;
    std::vector<Grab> grabs_;
    uint32_t root_ = 0; // the root window the keys are grabbed on
    bool installed_ = false;
};

} // namespace quarn
