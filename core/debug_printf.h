// The console trace: printf-style diagnostic lines for the program's developers. The trace is off
// unless the environment variable QUARN_TRACE is set ("-" for standard error, else a file that
// the lines are appended to; see platform/trace_output.h). Any thread may call. Lines longer than
// 511 characters are cut to fit a 512-byte buffer. Secrets (pass phrases, keys, passwords) must
// never be passed here.
#pragma once

#include "platform/trace_output.h"

namespace quarn {

void DebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Sends the trace to standard error for as long as it lives, whatever QUARN_TRACE says, then puts
// the previous destination back. For tests that read trace lines (e.g. with GoogleTest's
// CaptureStderr); one at a time.
class ScopedTraceToStandardError {
public:
    ScopedTraceToStandardError()
        : previous_(SetTraceDestination(TraceDestination::StandardError))
    { }
    ~ScopedTraceToStandardError() { SetTraceDestination(previous_); }
    ScopedTraceToStandardError(const ScopedTraceToStandardError&) = delete;
    ScopedTraceToStandardError& operator=(const ScopedTraceToStandardError&) = delete;

private:
    TraceDestination previous_;
};

} // namespace quarn
