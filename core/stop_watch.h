// Measures elapsed time in seconds, for the timing lines of the console trace.
// The clock is monotonic, so a change of the system time does not disturb a measurement.
// Any thread may use its own stopwatch.
#pragma once

namespace quarn {

class StopWatch {
public:
    StopWatch() { Start(); }
    // Starts measuring from now.
    void Start();
    // Seconds since construction or the last Start.
    double Elapsed() const;

private:
    double start_ = 0;
};

} // namespace quarn
