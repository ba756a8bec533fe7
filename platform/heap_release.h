// How the program's heap gives memory back to the system.
//
// Work spread over many threads (an import decoding photos on every core) frees its large buffers
// in the allocator's per-thread arenas. By default the allocator raises its thresholds as it sees
// large buffers freed: later ones then come from the arenas, and each arena keeps up to 64 MB of
// free memory at its top, so hundreds of megabytes stayed resident after an import although
// nothing used them. KeepHeapThresholdsFixed fixes the thresholds instead: a buffer of 1 MB or more
// is mapped for itself and unmapped when freed, and an arena gives back a free top above 8 MB.
//
// Threads: called once at the program's start, before any thread is made, so that no arena has
// grown by the allocator's own thresholds first (checked where assertions are on: the process
// must have one thread).
#pragma once

namespace quarn {

void KeepHeapThresholdsFixed();

} // namespace quarn
