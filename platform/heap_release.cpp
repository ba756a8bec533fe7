#include "platform/heap_release.h"

#include <cassert>
#include <dirent.h>

// Any C library header says whether the C library is glibc (through its <features.h>).
#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quarn {

namespace {

#if defined(__GLIBC__)
constexpr int kMapThresholdBytes = 1 << 20;
constexpr int kTrimThresholdBytes = 8 << 20;
#endif

// The number of threads the process has now (0 when it cannot be told).
[[maybe_unused]] int processThreadCount()
{
    // Each thread of the process is a folder of /proc/self/task.
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr)
        return 0;
    int count = 0;
    while (const dirent* entry = ::readdir(tasks))
        if (entry->d_name[0] != '.')
            ++count;
    ::closedir(tasks);
    return count;
}

} // namespace

void KeepHeapThresholdsFixed()
{
    // Before any thread: 0 (no /proc to ask) passes.
    assert(processThreadCount() <= 1 && "KeepHeapThresholdsFixed before any thread is made");
#if defined(__GLIBC__)
    // Setting either threshold turns the allocator's own adjustment of both off.
    (void)mallopt(M_MMAP_THRESHOLD, kMapThresholdBytes);
    (void)mallopt(M_TRIM_THRESHOLD, kTrimThresholdBytes);
#endif
}

} // namespace quarn
