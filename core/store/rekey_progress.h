// The progress object that long volume operations (re-enciphering a volume when its password
// is set or removed) report to and ask whether the user cancelled. The shell's progress dialog
// and the security engine's job implement it. Called on the thread that runs the operation.
#pragma once

namespace quarn {

class RekeyProgress {
public:
    virtual ~RekeyProgress() = default;
    // The number of steps the operation will report.
    virtual void setRange(int steps) = 0;
    // One more step is done.
    virtual void step() = 0;
    // True once the user asked to cancel.
    virtual bool cancelled() = 0;
};

} // namespace quarn
