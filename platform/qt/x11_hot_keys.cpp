/*
 * Grabs keys on the X root window and turns their presses into handler calls carrying the id given
 * at registration. registerHotKey() takes a virtual key code through keysym to keycode, grabs it
 * and records the pair; the first success also installs the object as a native event filter.
 * nativeEventFilter() then looks presses up among the recorded grabs, and unregisterAll() undoes
 * both the grabs and the filter.
 */
#include "platform/qt/x11_hot_keys.h"

#include "platform/virtual_keys.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <cstdlib>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace quarn {

namespace {

// The lock states grabbed beside the bare key.
constexpr uint16_t kLockStates[]
    = { 0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2 };

xcb_connection_t* connection()
{
#if QT_CONFIG(xcb)
    if (auto* app = qGuiApp; app != nullptr) {
        if (auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>())
            return x11->connection();
    }
#endif
    return nullptr;
}

xcb_window_t rootWindow(xcb_connection_t* c)
{
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    return it.rem > 0 ? it.data->root : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
}

} // namespace

X11HotKeys::X11HotKeys(Handler handler)
    : handler_(std::move(handler))
{ }

X11HotKeys::~X11HotKeys()
{
    unregisterAll();
}

bool X11HotKeys::available()
{
    return connection() != nullptr;
}

bool X11HotKeys::registerHotKey(int id, int virtualKey)
{
    xcb_connection_t* c = connection();
    // Only the low byte counts: 'K' | 0x300 is 0x34B and is looked up as 0x4B.
    uint32_t keysym = KeysymForVirtualKey(virtualKey & 0xFF);
    if (c == nullptr || keysym == 0)
        return false;
    xcb_window_t root = rootWindow(c);
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
    if (symbols == nullptr || root == XCB_WINDOW_NONE) {
        xcb_key_symbols_free(symbols);
        return false;
    }
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
    xcb_key_symbols_free(symbols);
    if (codes == nullptr)
        return false;
    // The list ends with XCB_NO_SYMBOL, so finding that first means no key; of several keys with
    // this keysym just the first is grabbed.
    const uint8_t keycode = codes[0];
    free(codes);
    if (keycode == XCB_NO_SYMBOL)
        return false;

    bool ok = true;
    // A grab matches one exact modifier state, hence four per key. unregisterAll() must walk the
    // same list, or some grabs would stay behind.
    for (uint16_t state : kLockStates) {
        xcb_void_cookie_t cookie
            = xcb_grab_key_checked(c, 1, root, state, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
            ok = false;
            free(error);
        }
    }
    if (!ok) {
        // One refused state fails the whole key, so the states that did succeed are given back.
        for (uint16_t state : kLockStates)
            xcb_ungrab_key(c, keycode, root, state);
        xcb_flush(c);
        return false;
    }
    grabs_.push_back({ id, keycode });
    root_ = root;
    if (!installed_) {
        qGuiApp->installNativeEventFilter(this);
        installed_ = true;
    }
    return true;
}

void X11HotKeys::unregisterAll()
{
    if (xcb_connection_t* c = connection(); c != nullptr && !grabs_.empty()) {
        xcb_window_t root = rootWindow(c);
        for (const Grab& grab : grabs_)
            for (uint16_t state : kLockStates)
                xcb_ungrab_key(c, grab.keycode, root, state);
        xcb_flush(c);
    }
    grabs_.clear();
    if (installed_ && qGuiApp != nullptr)
        qGuiApp->removeNativeEventFilter(this);
    installed_ = false;
}

bool X11HotKeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || message == nullptr)
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    if ((event->response_type & ~0x80) != XCB_KEY_PRESS)
        return false;
    auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
    if (press->event != root_)
        return false; // a key of one of the program's own windows, not a grabbed one
    // Caps Lock with Num Lock gives state 0x12, which becomes 0 and passes; Control leaves 0x04
    // and is turned away. The second mask drops the mouse button bits that state also carries.
    const uint16_t modifiers = press->state & ~(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2);
    const uint16_t held = modifiers
        & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_3 | XCB_MOD_MASK_4
            | XCB_MOD_MASK_5);
    if (held != 0)
        return false;
    for (const Grab& grab : grabs_) {
        if (grab.keycode == press->detail) {
            if (handler_)
                handler_(grab.id);
            // True keeps Qt from handling the press as well. Leaving right after the call also
            // lets a handler change grabs_ without upsetting this loop.
            return true;
        }
    }
    return false;
}

} // namespace quarn
