// The signals by which a desktop session or the system asks a program to end (SIGTERM, and
// SIGHUP when the terminal or the session goes), turned into a call on the user-interface
// thread, so that the program ends as its own Exit ends it (what it keeps saved first) instead
// of being killed. The signal handler only writes the signal's number into a pipe of its own,
// the one thing a handler may safely do; a QSocketNotifier on the pipe's other end calls the
// handler from the event loop.
//
// Ownership: one EndSignals per process (a second one installs nothing). It owns its pipe and
// the signals' handling; the destructor gives the signals back their default action.
// Threads: construct, use and destroy on the user-interface thread only (checked: UiThreadOnly);
// needs a QCoreApplication.
// The handler is called on that thread.
#pragma once

#include "platform/qt/ui_thread.h"

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace quarn {

class EndSignals : public QObject {
public:
    using Handler = std::function<void(int signal)>;

    explicit EndSignals(Handler handler);
    ~EndSignals() override;
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

    // Whether the signals are handled (false when another EndSignals has them, or the pipe
    // could not be made: the signals then end the program as before).
    bool installed() const
    {
        ui_thread_.AssertOn();
        return notifier_ != nullptr;
    }

private:
    void readSignals();

    UiThreadOnly ui_thread_;
    Handler handler_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace quarn
