/*
 * Measures elapsed seconds by subtracting a stored reading of the steady clock from the current
 * one.
 */
#include "core/stop_watch.h"

#include <chrono>

namespace quarn {

namespace {

double secondsNow()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

void StopWatch::Start()
{
    start_ = secondsNow();
}

double StopWatch::Elapsed() const
{
    return secondsNow() - start_;
}

} // namespace quarn
