/*
 * Reads the system wall clock as fractional seconds and sleeps the calling thread.
 */
#include "net/net_clock.h"

#include <chrono>
#include <thread>

namespace quarn {

double NetTimeSeconds()
{
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    // 12345 ms gives 12 + 345 * 0.001 = 12.345.
    return static_cast<double>(ms / 1000) + static_cast<double>(ms % 1000) * 0.001;
}

void NetSleepMs(int milliseconds)
{
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace quarn
