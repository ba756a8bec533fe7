// The watching side of the program's event mechanism: a Subject calls Update on every observer
// registered for an aspect that changed.
//
// Update runs synchronously on whichever thread called Subject::Notify (for the news engine
// that is a worker thread), with no lock of the subject held, so an observer may attach,
// detach (itself or others) and notify from inside Update. An observer whose Update must reach
// the user interface hands the event over (for example through a MessageTarget); it must not
// wait there for a thread that could itself be waiting on this notification.
#pragma once

namespace quarn {

class Subject;

class Observer {
public:
    Observer() = default;
    Observer(const Observer&) = default;
    Observer& operator=(const Observer&) = default;
    virtual ~Observer() = default;

    // subject: the notifying subject; className: its class name ("NNTPGroup" ...); aspect: the
    // aspect attached with (null when the observer attached for every aspect). The texts belong
    // to the subject and stay valid during the call only. The default writes a line to the
    // standard output.
    virtual void Update(Subject* subject, const char* className, const char* aspect);
};

} // namespace quarn
