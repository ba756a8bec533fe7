// VolumeFileState: what a VolumeFile shares with the parts that work on it (the descriptor, size
// and cipher, the errors, the journal and the sectors kept for it, the file as it was last left
// at rest) and those parts, which it hands itself to. What one of them alone keeps is its own:
// the face's position, open verdict and writes held back (VolumeFile), the read-ahead and the
// write failure listener (VolumeFileDisk), the journaled sectors (VolumeFileJournalKeeping), the
// write-behind window (VolumeFileWindow).
//
// Ownership: the private base of VolumeFile, which owns it; the parts hold a reference to it and
// touch only what it holds besides their own. It does not own the cipher.
// Threads: the fields marked GUARDED_BY(diskLock_) only with the disk lock held (every call of
// the file takes it); the parts begin by stating that it is held (diskLock_.AssertHeld()). The
// fields asked about by any thread without the lock are atomic, and written with it held.
#pragma once

#include "core/store/volume_file_disk.h"
#include "core/store/volume_file_journal_keeping.h"
#include "core/store/volume_file_window.h"
#include "core/store/volume_journal.h"
#include "core/threads/recursive_lock.h"
#include "core/threads/thread_annotations.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quarn {

class Blowfish;

struct VolumeFileState {
    VolumeFileState() = default;
    VolumeFileState(const VolumeFileState&) = delete;
    VolumeFileState& operator=(const VolumeFileState&) = delete;

    // A 4096-byte sector of the file kept in memory: its bytes, valid up to length.
    struct Sector {
        std::unique_ptr<uint8_t[]> bytes;
        uint32_t length = 0;
    };

    // Written under the disk lock; read without it by isOpen() and by readDisk() (readers on
    // other threads, see VolumeFile::readDisk), hence atomic.
    std::atomic<int> fd_ { -1 };
    std::atomic<uint32_t> size_ { 0 };
    std::string path_ GUARDED_BY(diskLock_);
    const Blowfish* cipher_ GUARDED_BY(diskLock_) = nullptr;
    // Every call takes this lock: the volume's own thread (tables, saves) and readers of
    // stored data on other threads meet here. Re-entrant because the file's calls build on each
    // other and each also stands alone: close rolls back and flushes the window, commit flushes
    // and spills the kept sectors, write and setWindowSize flush, Seek flushes, and the disk
    // part's reads and writes (diskRead, diskWrite, spill, dropReadAhead) take it again under
    // them.
    mutable RecursiveLock diskLock_;
    // Written under the disk lock, read by any thread without it (whether the file is open,
    // read-only, replaced or failed is asked where waiting for a long write or sync must not be
    // made), hence atomic.
    std::atomic<bool> ioError_ { false };
    std::atomic<int> lastError_ { 0 };
    std::atomic<bool> readOnly_ { false };
    std::atomic<bool> endGuard_ { false };
    bool wrote_ GUARDED_BY(diskLock_) = false; // this object changed the file
    uint64_t diskSize_ GUARDED_BY(diskLock_) = 0; // the file's size on disk (room taken ahead included)

    // Atomic as those above.
    std::atomic<bool> journaled_ { false };
    std::string journalSetAside_ GUARDED_BY(diskLock_);
    std::atomic<bool> replaced_ { false };
    std::atomic<bool> overwritten_ { false };
    // The file as this object last left it at rest (opened, saved, rolled back): what the
    // checks of the file at the path compare with (VolumeFileDisk::fileIsOwn).
    struct Resting {
        bool known = false;
        uint64_t size = 0; // on disk
        int64_t modifiedSeconds = 0;
        int64_t modifiedNanoseconds = 0;
        // This object changed the file since its time was taken: the size above is the one its
        // change left, its time the disk's, taken at the next look at the file.
        bool timeTakenBeforeOwnChange = false;
        uint32_t committedSize = 0; // what the samples were taken over
        VolumeJournal::Identity identity;
        // Sectors the last save wrote over (some of them, spread over the save), by number, with
        // the CRC-32 it left there: where an older copy of the file differs from it.
        std::vector<std::pair<uint32_t, uint32_t>> lastSaved;
    };
    Resting resting_ GUARDED_BY(diskLock_);
    bool pendingSave_ GUARDED_BY(diskLock_) = false;
    uint32_t committedSize_ GUARDED_BY(diskLock_) = 0; // the file's size at the last commit
    std::map<uint32_t, Sector> kept_ GUARDED_BY(diskLock_); // overwrites waiting for the journal, by sector
    VolumeJournal journal_ GUARDED_BY(diskLock_);

    // The parts that do the file's jobs over this state (see their headers); reached only with
    // the disk lock held.
    VolumeFileDisk disk_ GUARDED_BY(diskLock_) { *this };
    VolumeFileJournalKeeping keeping_ GUARDED_BY(diskLock_) { *this };
    VolumeFileWindow windowing_ GUARDED_BY(diskLock_) { *this };
};

} // namespace quarn
