// Where the program's trace lines go. The trace is a developer's channel, never the user's
// terminal: it is off unless the environment variable QUARN_TRACE is set. "-" sends it to
// standard error; any other text names a file that the lines are appended to (created readable
// and writable by its owner only). The variable is read when the first line is written; a file
// that cannot be opened is reported once on standard error and the trace stays off.
//
// The core's DebugPrintf formats its lines and writes them here; the platform layer, which sits
// below the core, writes its own lines here directly.
//
// Threads: any thread may call every function. Each text is written with one write(), so lines
// of different threads do not interleave.
#pragma once

#include <cstddef>

namespace quarn {

// Writes the text as it stands (the caller ends it with a line feed); nothing when the trace is
// off. Failures of the write are ignored.
void WriteTraceOutput(const char* text, size_t length);

// Whether a line written now would go anywhere (reads QUARN_TRACE when that has not happened yet).
bool TraceOutputEnabled();

// Where the trace goes regardless of QUARN_TRACE: FromEnvironment (the normal case),
// StandardError or Off. For tests that read trace lines; answers the previous choice.
enum class TraceDestination { FromEnvironment, StandardError, Off };
TraceDestination SetTraceDestination(TraceDestination destination);

// Forgets what QUARN_TRACE said (closing a trace file), so that the next line reads it again.
void ReloadTraceOutput();

} // namespace quarn
