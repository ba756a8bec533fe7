// Wall-clock time for the socket library's time-outs, idle ticks and traffic statistics:
// seconds since 1970 as a double with millisecond resolution. Any thread may call.
#pragma once

namespace quarn {

double NetTimeSeconds();
// Sleeps the calling thread for the given milliseconds (nothing for 0 or less).
void NetSleepMs(int milliseconds);

} // namespace quarn
