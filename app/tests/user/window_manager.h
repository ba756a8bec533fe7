// A window manager on a user session's X server, for the journeys that need what one gives a
// desktop: windows that can be minimised and restored, stacked and given the focus. It is openbox
// with its stock settings, started on the session's display; the journey acts on windows only as
// a task bar does (the requests a task bar sends to the window manager through the X server) and
// reads the window manager's own account of the windows (their stacking, whether minimised, which
// is active).
//
// Ownership: the object owns the openbox process (started by the constructor, ended and waited
// for by the destructor, and ended with the test program however it ends) and its settings
// folder. The session must outlive it. Threads: no lock of its own; a test drives it from its own
// thread.
#pragma once

#include "app/tests/user/user_session.h"

#include <QRect>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarn::user {

class WindowManager {
public:
    // A top-level window the window manager manages.
    struct Client {
        uint32_t id = 0; // the X window
        QString title;
        bool minimised = false; // iconic
        bool above = false; // kept above the other windows
        QRect rect; // where the window is on the screen (without the window manager's frame)
    };

    // Starts openbox on the session's screen and waits until it manages it; failed when it did
    // not come up.
    explicit WindowManager(const UserSession& session);
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    bool running() const { return pid_ > 0; }

    // The managed windows from the bottom of the stack to its top.
    std::vector<Client> clients() const;
    // The managed window whose title contains the part (the topmost of several); none when none.
    std::optional<Client> client(const QString& titlePart) const;
    // The window that has the focus (0 when none).
    uint32_t activeWindow() const;
    // Watches the window manager for the span: how many times it set its stacking order anew
    // (it does so for every request of a program to raise, lower or restack a window, whether
    // or not the order changes).
    int stackingChanges(std::chrono::milliseconds span) const;

    // As a task bar does: asks the window manager to minimise the window, and to bring it back
    // (restored, raised and given the focus).
    void minimise(uint32_t window);
    void restore(uint32_t window);

    // Whether the title bar of the window (which must be the active one) shows its title whole,
    // read from the screen: the title as the window manager draws it on a bar wide enough (on a
    // window of the check's own, as wide as the screen, shown for the moment and gone again) must
    // stand in the window's title bar pixel for pixel. "" when it does, else what was seen; the
    // window is active again afterwards.
    std::string titleCut(uint32_t window, UserSession& session) const;

private:
    std::string display_;
    fs::path folder_;
    int pid_ = -1;
};

} // namespace quarn::user
