#include "platform/qt/ui_thread.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <sys/syscall.h>
#include <unistd.h>

namespace quarn {

bool onUiThread()
{
    // Without an application the thread main() runs on is the one it will be made on.
    if (const QCoreApplication* application = QCoreApplication::instance())
        return QThread::currentThread() == application->thread();
    return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid();
}

namespace ui_thread_detail {

void reportOffUiThread(const char* what, const UiThreadSite& where)
{
    std::fprintf(stderr, "%s:%u: %s: %s off the user-interface thread\n", where.file, where.line,
        where.function, what);
    std::fflush(stderr);
}

} // namespace ui_thread_detail
} // namespace quarn
