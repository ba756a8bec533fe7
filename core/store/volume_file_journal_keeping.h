// VolumeFileJournalKeeping: how a journaled volume file keeps the sectors a save overwrites in
// memory until their originals are in the journal, spills them, marks the sectors journaled, and
// applies or sets aside a journal found at the open (volume_file.cpp).
//
// Ownership: a part of VolumeFile, held by it and living as long as it; the kept sectors and the
// journal are the file's.
// Threads: under the file's disk lock, like every call of the file. The face's calls take it and
// the thread-rule build proves that for them; it cannot tell that file_ is the object whose lock
// is held, so the functions that do not take the lock themselves are left out of its check
// (NO_THREAD_SAFETY_ANALYSIS on their definitions).
#pragma once

#include "core/store/volume_journal.h"

#include <cstdint>
#include <string>

namespace quarn {

class VolumeFile;

class VolumeFileJournalKeeping {
public:
    explicit VolumeFileJournalKeeping(VolumeFile& file)
        : file_(file)
    { }
    VolumeFileJournalKeeping(const VolumeFileJournalKeeping&) = delete;
    VolumeFileJournalKeeping& operator=(const VolumeFileJournalKeeping&) = delete;

    void keepWrite(uint32_t sector, uint32_t within, const uint8_t* data, uint32_t n);
    // The journal exists (made with its header) before the file's bytes change.
    bool journalReady();
    // Journals the originals of the kept sectors, syncs the journal and writes the sectors.
    bool spill();
    bool sectorJournaled(uint32_t sector) const;
    void markJournaled(uint32_t sector);
    // Moves a journal of another file aside (see VolumeFile::journalSetAside).
    void setJournalAside(const std::string& journalPath);
    // Applies a journal found at open (or our own, for rollback).
    bool applyJournal(const VolumeJournal::Contents& contents);

private:
    VolumeFile& file_;
};

} // namespace quarn
