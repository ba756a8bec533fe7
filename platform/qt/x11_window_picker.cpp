/*
 * Lets the user point at a window: the pointer is grabbed with a question cursor, the left button
 * is followed from press to release, and the handler gets a description of the window under the
 * release point, or nullopt when the pick is cancelled. start() takes the grab,
 * nativeEventFilter() follows the buttons, and an active pick ends in finish(), which gives up the
 * grab and hands over the handler's one call. The cursor and the event filter are made at the
 * first need and kept between picks until the destructor.
 */
#include "platform/qt/x11_window_picker.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <xcb/xcb.h>

namespace quarn {

namespace {

// The arrow with a question mark of the X cursor font: the pointer asks "which one?".
constexpr uint16_t kQuestionArrowGlyph = 92;

// Null without a QGuiApplication or when Qt is not running on X11, which the callers take as "no X
// server".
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

// xcb hands out replies allocated with malloc, so they must go back through free, not delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    // The 1 asks for an existing atom only. A name that no client has interned gives
    // XCB_ATOM_NONE, and then no window can carry such a property.
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

bool hasProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property)
{
    if (property == XCB_ATOM_NONE)
        return false;
    // Asks for zero bytes of the value: the reply's type alone tells whether the property exists.
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
    return reply && reply->type != XCB_ATOM_NONE;
}

std::optional<std::string> textProperty(
    xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    if (property == XCB_ATOM_NONE)
        return std::nullopt;
    // The length counts four-byte units, so at most 4096 bytes are read and a longer text is cut
    // there.
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1024), nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE || reply->format != 8)
        return std::nullopt;
    const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
    // The value has no terminating zero, so its length must be passed along.
    return std::string(bytes, static_cast<size_t>(xcb_get_property_value_length(reply.get())));
}

// Latin-1 (WM_NAME's STRING type) as UTF-8.
std::string latin1ToUtf8(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Two bytes cover all of 0x80 to 0xFF: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 =
            // 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Below a window manager's frame: the window that carries WM_STATE (breadth first); the frame
// itself when none does.
xcb_window_t clientOf(xcb_connection_t* c, xcb_window_t top)
{
    const xcb_atom_t wmState = atom(c, "WM_STATE");
    if (wmState == XCB_ATOM_NONE || hasProperty(c, top, wmState))
        return top;
    std::deque<xcb_window_t> queue { top };
    int visited = 0;
    // The bound counts windows whose children are listed. Each costs a round trip to the server,
    // plus one for every child tested, so a huge tree cannot stall the pick.
    while (!queue.empty() && visited < 256) {
        const xcb_window_t window = queue.front();
        queue.pop_front();
        ++visited;
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        // A window may vanish while the tree is being walked; its branch is skipped and the search
        // goes on.
        if (!tree)
            continue;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        for (int i = 0; i < count; ++i) {
            if (hasProperty(c, children[i], wmState))
                return children[i];
            queue.push_back(children[i]);
        }
    }
    return top;
}

} // namespace

X11WindowPicker::X11WindowPicker() = default;

X11WindowPicker::~X11WindowPicker()
{
    // Dropped before cancel(), so a pick still running gives up its grab without calling the
    // handler during destruction.
    handler_ = nullptr;
    cancel();
    if (installed_ && qGuiApp != nullptr)
        qGuiApp->removeNativeEventFilter(this);
    if (xcb_connection_t* c = connection(); c != nullptr && cursor_ != 0) {
        xcb_free_cursor(c, cursor_);
        xcb_flush(c);
    }
}

bool X11WindowPicker::available()
{
    return connection() != nullptr;
}

bool X11WindowPicker::start(Handler handler, std::string* error)
{
    xcb_connection_t* c = connection();
    if (c == nullptr) {
        if (error != nullptr)
            *error = "this session has no X server";
        return false;
    }
    // An earlier pick still running ends first, and its handler is called with nullopt before the
    // new grab is tried.
    cancel();
    root_ = rootWindow(c);
    if (cursor_ == 0) {
        const xcb_font_t font = xcb_generate_id(c);
        xcb_open_font(c, font, 6, "cursor");
        cursor_ = xcb_generate_id(c);
        // The X cursor font keeps each shape's mask in the glyph after it, here 93 for 92. The
        // colours are a black shape on a white mask, and the font can be closed once the cursor
        // exists.
        xcb_create_glyph_cursor(c, cursor_, font, font, kQuestionArrowGlyph, kQuestionArrowGlyph + 1, 0, 0, 0,
            0xFFFF, 0xFFFF, 0xFFFF);
        xcb_close_font(c, font);
    }
    const uint16_t mask = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE;
    // With owner_events 0 the server reports the grabbed buttons relative to root_, even over the
    // program's own windows; nativeEventFilter() relies on this when it compares the event window.
    Reply<xcb_grab_pointer_reply_t> grab(xcb_grab_pointer_reply(c,
        xcb_grab_pointer(c, 0, root_, mask, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_WINDOW_NONE,
            cursor_, XCB_CURRENT_TIME),
        nullptr));
    if (!grab || grab->status != XCB_GRAB_STATUS_SUCCESS) {
        if (error != nullptr)
            *error = "another program holds the mouse";
        return false;
    }
    // Set only once the grab is held, so after a failed start() the picker stays idle and the new
    // handler is not called.
    handler_ = std::move(handler);
    active_ = true;
    pressed_ = false;
    pressShift_ = false;
    if (!installed_) {
        qGuiApp->installNativeEventFilter(this);
        installed_ = true;
    }
    return true;
}

void X11WindowPicker::cancel()
{
    if (active_)
        finish(std::nullopt);
}

void X11WindowPicker::finish(const std::optional<PickedWindow>& picked)
{
    // Cleared before the handler runs, so a handler that calls start() again does not have its
    // cancel() end this pick a second time.
    active_ = false;
    if (xcb_connection_t* c = connection()) {
        xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
        xcb_flush(c);
    }
    // Moved to a local first: a handler that starts another pick replaces handler_ while this one
    // is still executing.
    Handler handler = std::move(handler_);
    handler_ = nullptr;
    if (handler)
        handler(picked);
}

std::optional<PickedWindow> X11WindowPicker::windowAt(int x, int y)
{
    xcb_connection_t* c = connection();
    if (c == nullptr)
        return std::nullopt;
    const xcb_window_t root = rootWindow(c);
    // Translating from root to root leaves the point as it is; the call is made for its child
    // field, the top-level window under the point, which is often a window manager's frame.
    Reply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(c,
        xcb_translate_coordinates(c, root, root, static_cast<int16_t>(x), static_cast<int16_t>(y)), nullptr));
    if (!at)
        return std::nullopt;
    PickedWindow picked;
    picked.pointX = x;
    picked.pointY = y;
    const xcb_window_t window = at->child == XCB_WINDOW_NONE ? root : clientOf(c, at->child);
    picked.id = window;
    if (auto name = textProperty(c, window, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING")))
        picked.title = *name;
    else if (auto plain = textProperty(c, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING))
        picked.title = latin1ToUtf8(*plain);
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    // Geometry gives a position relative to the parent, so the origin is translated to root
    // instead: a client at (4, 24) inside a borderless frame at (100, 50) gives (104, 74). If
    // either reply fails, the pick still returns, without position and size.
    Reply<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr));
    if (geometry && origin) {
        picked.x = origin->dst_x;
        picked.y = origin->dst_y;
        picked.width = geometry->width;
        picked.height = geometry->height;
    }
    return picked;
}

bool X11WindowPicker::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (!active_ || eventType != "xcb_generic_event_t" || message == nullptr)
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The top bit marks an event made with SendEvent and is not part of the type.
    const uint8_t type = event->response_type & ~0x80;
    if (type != XCB_BUTTON_PRESS && type != XCB_BUTTON_RELEASE)
        return false;
    auto* button = reinterpret_cast<xcb_button_press_event_t*>(event);
    if (button->event != root_)
        return false; // not one of the grab's
    if (type == XCB_BUTTON_PRESS && button->detail == XCB_BUTTON_INDEX_3) {
        finish(std::nullopt);
        return true;
    }
    if (type == XCB_BUTTON_PRESS && button->detail == XCB_BUTTON_INDEX_1) {
        pressed_ = true;
        pressX_ = button->root_x;
        pressY_ = button->root_y;
        // Shift counts if it is down at the press or at the release, so it is remembered here.
        pressShift_ = (button->state & XCB_MOD_MASK_SHIFT) != 0;
        return true;
    }
    if (type == XCB_BUTTON_RELEASE && button->detail == XCB_BUTTON_INDEX_1) {
        // The grab ends before the windows are asked, so the answer sees the windows as they are.
        const int x = button->root_x;
        const int y = button->root_y;
        if (xcb_connection_t* c = connection()) {
            xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
            xcb_flush(c);
        }
        std::optional<PickedWindow> picked = windowAt(x, y);
        if (picked) {
            // A release may come without a press seen by this pick, as when the button was already
            // down at start(); the release point then serves for both.
            picked->pressX = pressed_ ? pressX_ : x;
            picked->pressY = pressed_ ? pressY_ : y;
            picked->shift = pressShift_ || (button->state & XCB_MOD_MASK_SHIFT) != 0;
        }
        pressed_ = false;
        pressShift_ = false;
        // finish() ungrabs once more, which the server ignores when the grab is already gone. A
        // nullopt from windowAt() reaches the handler just like a cancelled pick.
        finish(picked);
        return true;
    }
    return true; // the press that starts the drag, and other buttons
}

} // namespace quarn
