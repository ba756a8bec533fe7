// VolumeFileJournalKeeping: how a journaled volume file keeps the sectors a save overwrites in
// memory until their originals are in the journal, spills them, marks the sectors journaled, and
// applies or sets aside a journal found at the open (volume_file.cpp).
//
// Ownership: a part of VolumeFile, held in its state (VolumeFileState) and living as long as it;
// it keeps which sectors are journaled (the kept sectors and the journal are the state's, which
// it is handed).
// Threads: under the file's disk lock, like every call of the file. The state holds this part in a
// field guarded by that lock, so the thread-rule build proves that every call reaching the part
// holds it; the part's functions, which cannot name file_'s lock to the checker otherwise, begin
// by stating it (file_.diskLock_.AssertHeld(), also checked while the program runs in builds with
// assertions).
#pragma once

#include "core/store/volume_journal.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quarn {

struct VolumeFileState;

class VolumeFileJournalKeeping {
public:
    explicit VolumeFileJournalKeeping(VolumeFileState& file)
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
    // No sector is journaled: the save ended (committed, rolled back) or the file changed.
    void forgetJournaled();
    // Up to `most` of the sectors the save under way journaled, spread evenly over them.
    std::vector<uint32_t> journaledSample(size_t most) const;
    // Moves a journal of another file aside (see VolumeFile::journalSetAside).
    void setJournalAside(const std::string& journalPath);
    // Applies a journal found at open (or our own, for rollback).
    bool applyJournal(const VolumeJournal::Contents& contents);
    // Whether applying the journal would change any byte of the stretch of the file: its
    // original bytes there differ from those on disk now.
    bool journalChanges(const VolumeJournal::Contents& contents, uint32_t offset, uint32_t length) const;

private:
    VolumeFileState& file_;
    // Which sectors below the committed size the save under way journaled, a bit per sector.
    // Only this part's functions touch it, and they run under the file's disk lock (the part is a
    // field guarded by it; each states it or takes it first).
    std::vector<uint64_t> journaledSectors_;
};

} // namespace quarn
