/*
 * Starts an openbox process on a user session's X display, then questions and steers it purely
 * through X properties and client messages. The questions and requests each open a short-lived
 * connection of their own, so the only state kept between calls is the display name, the settings
 * folder and the process id. The window lists, the focus and the frame sizes are read from
 * properties openbox publishes, while requests go to the root window and return before openbox has
 * acted on them. The title check builds on both: it makes openbox draw the same title on a very
 * wide window and searches for those pixels in the real title bar.
 */
#include "app/tests/user/window_manager.h"

#include "app/tests/user/child_process.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <QImage>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/wait.h>
#include <thread>

// POSIX has the program declare this array itself; the constructor copies it as the base of
// openbox's environment.
extern char** environ;

namespace quarn::user {

namespace {

constexpr uint32_t kIconicState = 3; // WM_STATE's IconicState
constexpr uint32_t kSourcePager = 2; // a request from a task bar or pager

// One connection to the X server for one question; closed when it goes.
class Connection {
public:
    // xcb_connect gives back an object even when it fails, so the error has to be asked for before
    // the setup data is read. On failure root_ stays 0, which is what ok() tests. The root is that
    // of the first screen.
    explicit Connection(const std::string& display)
        : connection_(xcb_connect(display.c_str(), nullptr))
    {
        if (xcb_connection_has_error(connection_) == 0)
            root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    // A connection that failed must be released this way too, so there is no condition here.
    ~Connection() { xcb_disconnect(connection_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool ok() const { return root_ != 0; }
    xcb_window_t root() const { return root_; }
    xcb_connection_t* get() const { return connection_; }

    // Asks the server and waits for its answer. The 0 makes the server create a name it does not
    // know yet, so NONE comes back only when the reply fails. xcb allocates replies with malloc,
    // hence free as the deleter, here and below.
    xcb_atom_t atom(const char* name) const
    {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
            xcb_intern_atom_reply(connection_,
                xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
            &free);
        return reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }

    // A property's 32-bit values (windows, atoms, cardinals); empty when it is not set.
    std::vector<uint32_t> values(xcb_window_t window, const char* name, xcb_atom_t type) const
    {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
            xcb_get_property_reply(
                connection_, xcb_get_property(connection_, 0, window, atom(name), type, 0, 4096), nullptr),
            &free);
        // A property that is not set answers with format 0. One of another type than asked for
        // answers with no data, which also ends as an empty list.
        if (reply == nullptr || reply->format != 32)
            return {};
        const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
        // The length is in bytes: three windows are 12 bytes, so 3 values. The request's limit of
        // 4096 counts 32-bit units, so a longer list is cut there.
        return std::vector<uint32_t>(data, data + xcb_get_property_value_length(reply.get()) / 4);
    }

    // Where the window is on the screen; empty when it is gone.
    QRect place(xcb_window_t window) const
    {
        // Geometry alone is not enough: its position is relative to the parent, which is the frame
        // once the window manager has put one around the window. The size comes from here and the
        // position from translating the window's own corner to the root.
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)> geometry(
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr), &free);
        std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&free)> origin(
            xcb_translate_coordinates_reply(
                connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr),
            &free);
        if (geometry == nullptr || origin == nullptr)
            return {};
        return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    }

    QString text(xcb_window_t window, const char* name) const
    {
        // The limit of 1024 counts 32-bit units, so up to 4096 bytes of text are read.
        std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
            xcb_get_property_reply(connection_,
                xcb_get_property(connection_, 0, window, atom(name), atom("UTF8_STRING"), 0, 1024), nullptr),
            &free);
        if (reply == nullptr)
            return {};
        return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply.get())),
            xcb_get_property_value_length(reply.get()));
    }

    // A client message to the root window, as a task bar sends the window manager its requests.
    void tell(xcb_window_t window, const char* message, std::array<uint32_t, 5> data) const
    {
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom(message);
        for (size_t i = 0; i < data.size(); ++i)
            event.data.data32[i] = data[i];
        // The two masks deliver the event to the clients that listen for such requests on the
        // root, which is how a window manager receives them.
        xcb_send_event(connection_, 0, root_,
            XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<const char*>(&event));
        // xcb only queues requests; callers may close the connection right after this, so the
        // message has to be sent out now.
        xcb_flush(connection_);
    }

private:
    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
};

} // namespace

// Nothing is thrown: trouble is recorded as a test failure and the constructor returns. After a
// failed start or an early end pid_ is -1; after the 20 s run out it stays set, so the destructor
// still ends the process.
WindowManager::WindowManager(const UserSession& session)
    : display_(session.display())
    , folder_(session.outputFolder() / "openbox")
{
    std::error_code ec;
    fs::create_directories(folder_, ec);
    // Its settings, caches and log stay in its own folder, never in a user's home.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        env.emplace_back(*e);
    for (const char* name : { "HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME" })
        env.push_back(std::string(name) + "=" + folder_.string());
    env.push_back("DISPLAY=" + display_);
    ChildProgram openbox;
    // The option keeps openbox from connecting to a session manager.
    openbox.arguments = { "openbox", "--sm-disable" };
    openbox.environment = std::move(env);
    const fs::path log = folder_ / "openbox.log";
    openbox.log = log;
    std::string error;
    const pid_t pid = startChild(openbox, error);
    if (pid < 0) {
        ADD_FAILURE() << "openbox could not be started: " << error;
        return;
    }
    pid_ = pid;
    // Up once it says which window proves it runs.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        // A fresh connection each round, as one that failed cannot be used again.
        Connection x(display_);
        if (x.ok() && !x.values(x.root(), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW).empty())
            return;
        int status = 0;
        // WNOHANG only looks, without waiting. If openbox has ended, this call has also reaped it,
        // so the id must be forgotten: the system may give the number to another process, which
        // the destructor would then signal.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            ADD_FAILURE() << "openbox ended at its start (see " << log << ")";
            return;
        }
        std::this_thread::sleep_for(50ms);
    }
    ADD_FAILURE() << "openbox did not take the screen within 20 s (see " << log << ")";
}

WindowManager::~WindowManager()
{
    // The guard matters beyond tidiness: kill with -1 would signal every process the user is
    // allowed to signal.
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    // Blocks until openbox has ended and reaps it, so that no zombie is left.
    waitpid(pid_, &status, 0);
}

// The list and each window's properties are separate questions, so this is no atomic snapshot. A
// window that goes away in between is still listed, with whatever could not be read left empty or
// false.
std::vector<WindowManager::Client> WindowManager::clients() const
{
    std::vector<Client> found;
    Connection x(display_);
    if (!x.ok())
        return found;
    const xcb_atom_t above = x.atom("_NET_WM_STATE_ABOVE");
    const xcb_atom_t hidden = x.atom("_NET_WM_STATE_HIDDEN");
    for (uint32_t window : x.values(x.root(), "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW)) {
        Client client;
        client.id = window;
        client.title = x.text(window, "_NET_WM_NAME");
        const std::vector<uint32_t> state = x.values(window, "WM_STATE", x.atom("WM_STATE"));
        const std::vector<uint32_t> netState = x.values(window, "_NET_WM_STATE", XCB_ATOM_ATOM);
        // Either sign is enough: the older WM_STATE, whose first value is the state, or the hidden
        // entry in _NET_WM_STATE. A WM_STATE of { 3, 0 } counts as minimised by itself.
        client.minimised = (!state.empty() && state.front() == kIconicState)
            || std::find(netState.begin(), netState.end(), hidden) != netState.end();
        client.above = std::find(netState.begin(), netState.end(), above) != netState.end();
        client.rect = x.place(window);
        found.push_back(client);
    }
    return found;
}

std::optional<WindowManager::Client> WindowManager::client(const QString& titlePart) const
{
    const std::vector<Client> all = clients();
    // The list runs from bottom to top, so walking it backwards meets the topmost match first. An
    // empty part matches any title and gives the topmost window.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (it->title.contains(titlePart))
            return *it;
    return std::nullopt;
}

uint32_t WindowManager::activeWindow() const
{
    Connection x(display_);
    const std::vector<uint32_t> active
        = x.ok() ? x.values(x.root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW) : std::vector<uint32_t>();
    // 0 also stands for a failed connection.
    return active.empty() ? 0 : active.front();
}

// Blocks the calling thread for the whole span. -1 means no connection, as distinct from 0 for no
// changes seen.
int WindowManager::stackingChanges(std::chrono::milliseconds span) const
{
    Connection x(display_);
    if (!x.ok())
        return -1;
    const xcb_atom_t stacking = x.atom("_NET_CLIENT_LIST_STACKING");
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // The server reports property changes only to clients that asked for them, so counting starts
    // here. The flush is needed because polling for events does not send queued requests.
    xcb_change_window_attributes(x.get(), x.root(), XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x.get());
    int changes = 0;
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(x.get())) {
            // The top bit of the type marks events sent by another client and is masked off before
            // comparing. The atom test leaves out the root's other properties.
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY
                && reinterpret_cast<xcb_property_notify_event_t*>(event)->atom == stacking)
                ++changes;
            free(event);
        }
        std::this_thread::sleep_for(10ms);
    }
    return changes;
}

// Only sends the request; a caller that needs the window minimised has to wait until clients()
// says so.
void WindowManager::minimise(uint32_t window)
{
    Connection x(display_);
    if (x.ok())
        x.tell(window, "WM_CHANGE_STATE", { kIconicState, 0, 0, 0, 0 });
}

void WindowManager::restore(uint32_t window)
{
    Connection x(display_);
    // Naming a pager as the source marks this as the user's own wish, which window managers grant
    // where they might refuse a program that takes the focus by itself.
    if (x.ok())
        x.tell(window, "_NET_ACTIVE_WINDOW", { kSourcePager, XCB_CURRENT_TIME, 0, 0, 0 });
}

namespace {

// The title bar over a window placed at `place` with the window manager's frame extents (left,
// right, top, bottom); empty without a title bar.
QRect titleBar(const QRect& place, const std::vector<uint32_t>& extents)
{
    // The place leaves out the frame, so the bar lies above it and reaches over both side borders.
    // A window at (100, 80) of 400 by 300 with extents { 1, 1, 20, 5 } has its bar at (99, 60),
    // 402 by 20.
    if (place.isEmpty() || extents.size() != 4 || extents[2] == 0)
        return {};
    const int left = static_cast<int>(extents[0]), right = static_cast<int>(extents[1]);
    const int top = static_cast<int>(extents[2]);
    return QRect(place.x() - left, place.y() - top, place.width() + left + right, top);
}

// The smallest box holding every pixel where the two pictures (of one size) differ.
QRect differences(const QImage& a, const QImage& b)
{
    // Starts empty, and uniting with an empty box gives the other one, so equal pictures return an
    // empty box. Differences at (3, 2) and (7, 4) alone give a box at (3, 2), 5 wide and 3 high.
    QRect box;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

// A result that is not empty may also mean the check could not be carried out. The early returns
// come before the wide window exists; from then on failures are put in cut, so the clean-up at the
// end runs in either case.
std::string WindowManager::titleCut(uint32_t window, UserSession& session) const
{
    Connection x(display_);
    if (!x.ok())
        return "no connection to the X server";
    // 200 tries 10 ms apart, so about 2 s before it gives up.
    const auto waitUntil = [](const std::function<bool()>& done) {
        for (int i = 0; i < 200; ++i) {
            if (done())
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    };
    // A theme may draw active and inactive bars differently, so the pixels compare only when both
    // windows are active while grabbed.
    if (!waitUntil([&] { return activeWindow() == window; }))
        return "the window is not the active one";
    const QString title = x.text(window, "_NET_WM_NAME");
    const QRect bar = titleBar(x.place(window), x.values(window, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL));
    if (bar.isEmpty())
        return "the window has no title bar";
    // Grabbed before the wide window appears, which could cover this bar and takes the focus from
    // it.
    const QImage shown = session.grab(bar);

    // The same title, drawn by the window manager on a window as wide as the screen, active as the
    // window was.
    xcb_connection_t* c = x.get();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t wide = xcb_generate_id(c);
    const uint16_t width = static_cast<uint16_t>(screen->width_in_pixels - 40);
    // No attributes are set, so override-redirect stays off and the window manager frames this
    // window like any other.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, wide, x.root(), 10, 10, width, 40, 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    const auto name = [&](const QString& text) {
        const QByteArray bytes = text.toUtf8();
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, wide, x.atom("_NET_WM_NAME"), x.atom("UTF8_STRING"), 8,
            static_cast<uint32_t>(bytes.size()), bytes.constData());
        xcb_flush(c);
        // No event tells when the bar has been redrawn, so this allows time for it.
        std::this_thread::sleep_for(300ms);
    };
    name(title);
    xcb_map_window(c, wide);
    xcb_flush(c);
    std::string cut;
    QRect wideBar;
    if (!waitUntil([&] {
            // Until the window is framed its extents are unset and the bar comes out empty, which
            // keeps the wait going.
            wideBar = titleBar(x.place(wide), x.values(wide, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL));
            return !wideBar.isEmpty();
        }))
        cut = "the window manager did not frame the wide window";
    if (cut.empty()) {
        x.tell(wide, "_NET_ACTIVE_WINDOW", { kSourcePager, XCB_CURRENT_TIME, 0, 0, 0 });
        if (!waitUntil([&] { return activeWindow() == wide; }))
            cut = "the wide window did not become the active one";
    }
    if (cut.empty()) {
        std::this_thread::sleep_for(300ms);
        const QImage whole = session.grab(wideBar);
        // A space leaves no ink, so what differs between the two pictures is the title alone,
        // without the bar's buttons and borders.
        name(QStringLiteral(" "));
        const QImage blank = session.grab(wideBar);
        const QRect ink = differences(whole, blank);
        // No ink leaves nothing to search for, and ink larger than the bar cannot fit: a title 520
        // pixels wide in a bar of 300 is reported at once.
        if (ink.isEmpty() || ink.width() > shown.width() || ink.height() > shown.height()) {
            cut = "the title is " + std::to_string(ink.width()) + " pixels wide, its bar "
                + std::to_string(shown.width());
        } else {
            const QImage text = whole.copy(ink);
            bool found = false;
            // The text may sit at another place across a bar of another width, so each left offset
            // is tried, and up to 2 pixels up or down. With a bar of 300 and ink of 120, left runs
            // from 0 to 180.
            for (int dy = -2; dy <= 2 && !found; ++dy) {
                const int y = ink.y() + dy;
                if (y < 0 || y + ink.height() > shown.height())
                    continue;
                // The comparison is exact and takes in the background between the letters; a
                // shortened title has no such stretch.
                for (int left = 0; left + ink.width() <= shown.width() && !found; ++left)
                    found = shown.copy(left, y, ink.width(), ink.height()) == text;
            }
            if (!found)
                cut = "the bar " + std::to_string(shown.width()) + " pixels wide does not show the title ("
                    + std::to_string(ink.width()) + " pixels) whole";
        }
    }
    xcb_destroy_window(c, wide);
    xcb_flush(c);
    x.tell(window, "_NET_ACTIVE_WINDOW", { kSourcePager, XCB_CURRENT_TIME, 0, 0, 0 });
    waitUntil([&] { return activeWindow() == window; });
    return cut;
}

} // namespace quarn::user
