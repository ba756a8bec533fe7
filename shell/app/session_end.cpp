#include "shell/app/session_end.h"

#include "core/debug_printf.h"
#include "platform/qt/end_signals.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace quarn {

namespace {

// What the exit handler runs; empty while no SessionEnd lives.
std::mutex gSaveMutex;
std::function<void()> gSave;

void saveAtExit()
{
    std::function<void()> save;
    {
        std::lock_guard<std::mutex> lock(gSaveMutex);
        save = std::move(gSave);
        gSave = nullptr;
    }
    if (!save)
        return;
    // A save that waits for something that will never come (the user-interface thread is here)
    // must not keep a process without a display alive.
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(SessionEnd::kSaveSeconds));
        std::_Exit(EXIT_FAILURE);
    }).detach();
    DebugPrintf("the process ends outside the program's shutdown: what it keeps is written\n");
    save();
}

} // namespace

SessionEnd::SessionEnd(std::function<void(int signal)> end, std::function<void()> save)
    : signals_(std::make_unique<EndSignals>(std::move(end)))
{
    if (!signals_->installed())
        DebugPrintf("the end signals are not taken: they end the program at once\n");
    static const bool registered = std::atexit(&saveAtExit) == 0;
    if (!registered)
        DebugPrintf("no exit handler: the files are not written when Qt ends the process\n");
    std::lock_guard<std::mutex> lock(gSaveMutex);
    gSave = std::move(save);
}

SessionEnd::~SessionEnd()
{
    std::lock_guard<std::mutex> lock(gSaveMutex);
    gSave = nullptr;
}

bool SessionEnd::signalsHandled() const
{
    return signals_->installed();
}

} // namespace quarn
