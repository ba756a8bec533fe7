/*
 * Carries SIGTERM and SIGHUP out of signal context through a pipe. The signal handler writes the
 * number as one byte; the notifier on the read end then runs readSignals(), which drains the pipe
 * and passes each byte to handler_. The ends are process-wide atomics because a signal handler
 * gets no object.
 */
#include "platform/qt/end_signals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace quarn {

namespace {

constexpr int kSignals[] = { SIGTERM, SIGHUP };

// The pipe's ends; -1 while no EndSignals has the signals.
std::atomic<int> gReadEnd { -1 };
std::atomic<int> gWriteEnd { -1 };

extern "C" void onEndSignal(int signal)
{
    const int saved = errno;
    const int fd = gWriteEnd.load();
    if (fd >= 0) {
        const unsigned char number = static_cast<unsigned char>(signal);
        // A full pipe already holds a wish to end; one more changes nothing.
        [[maybe_unused]] const ssize_t written = ::write(fd, &number, 1);
    }
    errno = saved;
}

void setHandling(void (*handler)(int))
{
    struct sigaction action { };
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
}

} // namespace

EndSignals::EndSignals(Handler handler)
    : handler_(std::move(handler))
{
    // notifier_ stays null here, so this object's destructor leaves the first one's pipe and
    // handling alone.
    if (gReadEnd.load() >= 0)
        return;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    gReadEnd.store(ends[0]);
    gWriteEnd.store(ends[1]);
    notifier_ = std::make_unique<QSocketNotifier>(ends[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { readSignals(); });
    setHandling(&onEndSignal);
}

EndSignals::~EndSignals()
{
    ui_thread_.AssertOn();
    if (!notifier_)
        return;
    // Default actions return first, so a signal arriving later does not run the handler on closed
    // ends.
    setHandling(SIG_DFL);
    notifier_.reset();
    ::close(gWriteEnd.exchange(-1));
    ::close(gReadEnd.exchange(-1));
}

void EndSignals::readSignals()
{
    ui_thread_.AssertOn();
    unsigned char numbers[16];
    for (;;) {
        const ssize_t n = ::read(gReadEnd.load(), numbers, sizeof numbers);
        // The non-blocking read fails once the pipe is empty: 20 waiting bytes take reads of 16, 4
        // and a failing one.
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n; ++i)
            if (handler_)
                handler_(numbers[i]);
    }
}

} // namespace quarn
