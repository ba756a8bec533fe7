/*
 * Sends trace text to standard error, to an append-only file or nowhere, and puts off that choice
 * until a caller first needs it. Writers and TraceOutputEnabled go through resolveLocked, which
 * turns the chosen destination into a state and, for a file, an open descriptor.
 * SetTraceDestination and ReloadTraceOutput undo that under the same mutex, so the next call
 * resolves afresh.
 */
#include "platform/trace_output.h"

#include "platform/thread_annotations.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace quarn {

namespace {

constexpr const char* kVariable = "QUARN_TRACE";

// What the trace does now. Unresolved until the first line (or the first question) after a
// start or a reload reads the variable.
enum State : int { kUnresolved, kOff, kStandardError, kFile };

Mutex g_mutex; // guards g_fd and every change of g_state
std::atomic<int> g_state { kUnresolved };
int g_fd GUARDED_BY(g_mutex) = -1;
TraceDestination g_destination GUARDED_BY(g_mutex) = TraceDestination::FromEnvironment;

// Leaves g_fd at -1, so the caller must also reset g_state before unlocking; a state still at
// kFile would send writes to descriptor -1.
void closeFileLocked() REQUIRES(g_mutex)
{
    if (g_fd >= 0)
        ::close(g_fd);
    g_fd = -1;
}

void reportOnStandardError(const std::string& text)
{
    if (fcntl(STDERR_FILENO, F_GETFD) == -1)
        return;
    ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    (void)written;
}

// Settles the state once and returns the stored answer until the next reset. A failed open is
// stored as kOff, which is why its message is not repeated for each line.
int resolveLocked() REQUIRES(g_mutex)
{
    int state = g_state.load(std::memory_order_relaxed);
    if (state != kUnresolved)
        return state;
    switch (g_destination) {
    case TraceDestination::StandardError:
        state = kStandardError;
        break;
    case TraceDestination::Off:
        state = kOff;
        break;
    case TraceDestination::FromEnvironment: {
        const char* value = std::getenv(kVariable);
        if (value == nullptr || *value == '\0') {
            state = kOff;
        } else if (std::strcmp(value, "-") == 0) {
            state = kStandardError;
        } else {
            // O_APPEND makes each write land at the current end of the file, O_CLOEXEC keeps the
            // descriptor out of programs started by exec, and O_NOCTTY stops a terminal path from
            // becoming the controlling terminal.
            g_fd = ::open(value, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
            if (g_fd < 0) {
                reportOnStandardError(std::string(kVariable) + ": cannot open the trace file " + value + ": "
                    + std::strerror(errno) + "; no trace is written\n");
                state = kOff;
            } else {
                state = kFile;
            }
        }
        break;
    }
    }
    g_state.store(state, std::memory_order_release);
    return state;
}

} // namespace

void WriteTraceOutput(const char* text, size_t length)
{
    // With the trace off, callers return here without taking the mutex; an unresolved state passes
    // on to be settled under it.
    if (text == nullptr || length == 0 || g_state.load(std::memory_order_acquire) == kOff)
        return;
    MutexLock lock(g_mutex);
    int fd = -1;
    switch (resolveLocked()) {
    case kStandardError:
        // No console: the descriptor is closed or was never opened.
        if (fcntl(STDERR_FILENO, F_GETFD) == -1)
            return;
        fd = STDERR_FILENO;
        break;
    case kFile:
        fd = g_fd;
        break;
    default:
        return;
    }
    // The mutex is still held, so a reload on another thread cannot close fd during the write.
    ssize_t written = ::write(fd, text, length);
    (void)written; // failures of the trace are ignored
}

bool TraceOutputEnabled()
{
    const int state = g_state.load(std::memory_order_acquire);
    if (state != kUnresolved)
        return state != kOff;
    MutexLock lock(g_mutex);
    return resolveLocked() != kOff;
}

TraceDestination SetTraceDestination(TraceDestination destination)
{
    MutexLock lock(g_mutex);
    const TraceDestination previous = g_destination;
    g_destination = destination;
    closeFileLocked();
    // Without this reset, a change from Off to StandardError would have no effect, as writers
    // would keep returning at the kOff test.
    g_state.store(kUnresolved, std::memory_order_release);
    return previous;
}

void ReloadTraceOutput()
{
    MutexLock lock(g_mutex);
    closeFileLocked();
    g_state.store(kUnresolved, std::memory_order_release);
}

} // namespace quarn
