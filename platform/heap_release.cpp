#include "platform/heap_release.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quarn {

namespace {

constexpr int kMapThresholdBytes = 1 << 20;
constexpr int kTrimThresholdBytes = 8 << 20;

} // namespace

void KeepHeapThresholdsFixed()
{
#if defined(__GLIBC__)
    // Setting either threshold turns the allocator's own adjustment of both off.
    (void)mallopt(M_MMAP_THRESHOLD, kMapThresholdBytes);
    (void)mallopt(M_TRIM_THRESHOLD, kTrimThresholdBytes);
#endif
}

} // namespace quarn
