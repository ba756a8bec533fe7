/*
 * Formats one trace line in a stack buffer and passes it on with its length.
 */
#include "core/debug_printf.h"

#include <cstdarg>
#include <cstdio>

namespace quarn {

void DebugPrintf(const char* format, ...)
{
    // Nothing is formatted while the trace is off.
    if (format == nullptr || !TraceOutputEnabled())
        return;
    char buffer[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0)
        return;
    // vsnprintf returns the length before cutting: 600 gives a len of 511, without the terminating
    // null.
    size_t len = static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1;
    WriteTraceOutput(buffer, len);
}

} // namespace quarn
