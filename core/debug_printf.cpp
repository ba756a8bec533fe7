#include "core/debug_printf.h"

#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace quarn {

void DebugPrintf(const char* format, ...)
{
    if (format == nullptr)
        return;
    // No console: the descriptor is closed or was never opened.
    if (fcntl(STDERR_FILENO, F_GETFD) == -1)
        return;
    char buffer[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0)
        return;
    size_t len = static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1;
    ssize_t written = ::write(STDERR_FILENO, buffer, len);
    (void)written; // failures of the trace are ignored
}

} // namespace quarn
