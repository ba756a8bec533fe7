// The end of a desktop session as the program meets it. SIGTERM and SIGHUP (a session ending, a
// terminal closed, the system going down) call `end` on the user-interface thread, where the
// program ends as its own Exit ends it (platform/qt/end_signals.h). When the X server goes away,
// Qt ends the process itself (exit() from within its event handling, past the program's own
// shutdown): `save` then still runs, from the process's exit handlers, so that what the program
// keeps is written; should it hang, the process ends after kSaveSeconds all the same.
//
// Ownership: one SessionEnd at a time; `end` and `save` must stay callable while it lives. Once it
// is destroyed (the program's own shutdown has run) the exit handler does nothing.
// Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "platform/qt/ui_thread.h"

#include <functional>
#include <memory>

namespace quarn {

class EndSignals;

class SessionEnd {
    UiThreadOnly uiThread_;

public:
    static constexpr int kSaveSeconds = 30;

    SessionEnd(std::function<void(int signal)> end, std::function<void()> save);
    ~SessionEnd();
    SessionEnd(const SessionEnd&) = delete;
    SessionEnd& operator=(const SessionEnd&) = delete;

    // Whether SIGTERM and SIGHUP reach `end` (false when they could not be taken: they then end
    // the program at once, as before).
    bool signalsHandled() const;

private:
    std::unique_ptr<EndSignals> signals_;
};

} // namespace quarn
