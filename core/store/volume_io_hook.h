// A process-wide observer of every operation that changes a volume or its journal on disk.
//
// It exists for crash tests: a test process installs a hook that counts the operations and ends
// the process (SIGKILL) at a chosen one, so a kill can be placed at every point of a save, which
// no kill from outside can do at will. Nothing else installs one; without a hook each call costs
// one load and one compare.
//
// The hook is called before the operation. For a write it gets the byte count and returns how
// many of them to write: fewer makes a torn write (those bytes are written, then the hook is
// called once more with TornWriteDone, and is expected to end the process there; when it returns,
// the rest is written as usual). For the other events the count is 0 and the result is ignored.
//
// Threads: the hook is one atomic pointer to a plain function: it may be set or removed from any
// thread at any time (a write already past its call is not told of the change); it is called on
// whichever thread writes, so what it keeps is its own to guard.
#pragma once

#include <cstdint>

namespace quarn {

enum class VolumeIoEvent {
    VolumeWrite, // bytes written to the volume file
    VolumeReserve, // the volume file grown to make room for writes to come
    VolumeTruncate, // the volume file cut to a size
    VolumeSync, // the volume file's data made durable
    JournalCreate, // a journal made, its header written
    JournalWrite, // records written to the journal
    JournalSync, // the journal made durable
    JournalRetire, // the journal's header cleared and the file removed
    TornWriteDone, // the first part of a torn write is on disk
};

using VolumeIoHook = uint32_t (*)(VolumeIoEvent event, uint32_t bytes);

// Installs a hook (nullptr removes it).
void setVolumeIoHook(VolumeIoHook hook);

// Called by the volume file and the journal. Returns the bytes to write (bytes without a hook).
uint32_t volumeIoEvent(VolumeIoEvent event, uint32_t bytes = 0);

// Tests of the program as a whole cannot always fill a disk (a small file system needs mounting):
// when the environment variable QUARN_TEST_NO_ROOM names a file, then while that file exists
// every write that would take new room on disk (the volume growing, a journal made or written)
// fails with ENOSPC, exactly where a full disk makes it fail. Returns that errno, or 0.
int volumeRoomRefusal();

// A second observer for crash tests: told of every write that reaches a volume file, with its
// offset, its length and where the volume ends at that moment (its size, bytes still in memory
// included), so a test can prove that no write ever lands past the end of the volume. Same
// rules as the hook: an atomic pointer, set or removed at any time; called on the writing thread.
using VolumeWriteWatch = void (*)(uint64_t offset, uint32_t bytes, uint64_t volumeEnd);
void setVolumeWriteWatch(VolumeWriteWatch watch);
void volumeWriteWatch(uint64_t offset, uint32_t bytes, uint64_t volumeEnd);

} // namespace quarn
