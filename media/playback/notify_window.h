// NotifyWindow: where a player's graph events arrive. The players get their events on the
// user-interface thread as messages (kGraphNotify) to a window of their own: the sound
// players' hidden window, the movie players' play window. The engine cannot make windows,
// so it asks a factory; the user interface installs one that makes a Qt message target
// (media/ui), and until then (engine tests, tools) the default window keeps its messages in
// one process-wide queue that PumpPlayerMessages hands to the handlers on the calling thread.
//
// Ownership: the window belongs to its player. Destroying a window drops its queued messages
// and makes later posts answer false; a handler may destroy its own window (the default and
// the Qt window both finish the running message first).
// Threads: post from any thread. A default window is made, pumped and destroyed on one thread,
// the one that made it (the user-interface thread; checked: OwnerThread, in its destructor and
// as the pump runs each of its messages); handlers run there. The factory is swapped whole
// (SetFactory), so any thread may install one or make a window.
#pragma once

#include "platform/message_target.h"

#include <functional>
#include <memory>

namespace quarn {

class NotifyWindow {
public:
    using Handler = std::function<void(const Message&)>;
    using Factory = std::unique_ptr<NotifyWindow> (*)(Handler handler);

    virtual ~NotifyWindow() = default;
    // Where graph and frame messages are posted.
    virtual MessageTarget& target() = 0;

    // A window made by the installed factory (the default one without).
    static std::unique_ptr<NotifyWindow> Create(Handler handler);
    // Installs a factory (none restores the default).
    static void SetFactory(Factory factory);
};

// Runs the default windows' queued messages on the calling thread, waiting up to the given
// time for the first one; the number run.
int PumpPlayerMessages(int waitMilliseconds);

} // namespace quarn
