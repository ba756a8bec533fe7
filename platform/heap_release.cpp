#include "platform/heap_release.h"

// Any C library header says whether the C library is glibc (through its <features.h>).
#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quarn {

#if defined(__GLIBC__)
namespace {

constexpr int kMapThresholdBytes = 1 << 20;
constexpr int kTrimThresholdBytes = 8 << 20;

} // namespace
#endif

void KeepHeapThresholdsFixed()
{
#if defined(__GLIBC__)
    // Setting either threshold turns the allocator's own adjustment of both off.
    (void)mallopt(M_MMAP_THRESHOLD, kMapThresholdBytes);
    (void)mallopt(M_TRIM_THRESHOLD, kTrimThresholdBytes);
#endif
}

} // namespace quarn
