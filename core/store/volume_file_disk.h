// VolumeFileDisk: a volume file's bytes to and from the disk: the room taken ahead on disk, the
// writes and reads every byte goes through (overwrites of the last save kept for the journal),
// the size as the disk has it, whether the path still names the open file, and the record of a
// failed write (volume_file.cpp).
//
// Ownership: a part of VolumeFile, held in its state (VolumeFileState) and living as long as it;
// it keeps the read-ahead and the write failure listener (the descriptor, sizes and errors are
// the state's, which it is handed).
// Threads: under the file's disk lock, like every call of the file. The state holds this part in a
// field guarded by that lock, so the thread-rule build proves that every call reaching the part
// holds it; the part's functions, which cannot name file_'s lock to the checker otherwise, begin
// by stating it (file_.diskLock_.AssertHeld(), also checked while the program runs in builds with
// assertions).
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace quarn {

struct VolumeFileState;

class VolumeFileDisk {
public:
    explicit VolumeFileDisk(VolumeFileState& file)
        : file_(file)
    { }
    VolumeFileDisk(const VolumeFileDisk&) = delete;
    VolumeFileDisk& operator=(const VolumeFileDisk&) = delete;

    // Size, room taken and committed size from one fstat.
    void takeSizeFromDisk();
    void raiseSize(uint64_t end);
    // Takes the room on disk for bytes from `from` to `end` (growing the file to at least `end`).
    // False (nothing changed) when it cannot.
    bool reserve(uint64_t from, uint64_t end);
    // Gives back the room taken ahead: the file on disk is cut to the file's size.
    bool trimReserve();
    // Every byte to and from the disk goes through these: with a journal they keep overwrites
    // of the last save's bytes in memory until the journal holds their originals.
    uint32_t diskWrite(uint32_t offset, const uint8_t* data, uint32_t n);
    int64_t diskRead(uint32_t offset, uint8_t* out, uint32_t n);
    uint32_t directWrite(uint64_t offset, const uint8_t* data, uint32_t n);
    // Whether the path names the open file (see VolumeFile::replaced()).
    bool stillNamed() const;
    // What is at the path, measured against the file as this object last left it: its own file
    // (named by the path, with the size of this object's last change, and either its
    // modification time or, when only that changed, the contents this object left), another
    // file (moved to the name, or none there), or its own file written over by another program.
    // `thorough` also reads the contents during a save, whatever the time says.
    enum class AtPath { Own, Moved, Overwritten };
    AtPath fileIsOwn(bool thorough);
    // Notes the file as it is now as the state it rests in (after an open, a save, a rollback);
    // `saved`: sectors the save just made durable wrote over.
    void noteResting(const std::vector<uint32_t>& saved = {});
    // Notes this object's own change of the file (a write, the room taken or given back) from
    // the change itself, without a look at the disk: `sizeNow` is the size it left the file
    // with. The modification time it set is taken at the next look (fileIsOwn, noteResting).
    void noteOwnChange(uint64_t sizeNow);
    // Whether the file may be changed in place now: false once another program wrote over it
    // (found now, and then told as its replacement).
    bool writableInPlace();
    // The path no longer leads to the file this object wrote: writes stop (see
    // VolumeFile::replaced()).
    bool fileReplaced(AtPath what = AtPath::Moved);
    bool fail(int error);
    // A write failed: fail(), and the listener is told.
    bool writeFailed(int error);
    // Told of every failed write (see VolumeFile::setWriteFailureListener).
    void setWriteFailureListener(std::function<void(int error)> listener)
    {
        writeFailureListener_ = std::move(listener);
    }
    // Forgets the bytes read ahead: the file's bytes changed, or the next reads must come from
    // the disk itself.
    void dropReadAhead();

private:
    // Whether the sectors that identify the file (the samples and the last save's, those the save
    // under way did not write) hold what this object left there.
    bool contentsAsLeft() const;

    VolumeFileState& file_;
    // Only this part's functions touch these, and they run under the file's disk lock (the part
    // is a field guarded by it; each states it or takes it first).
    // Bytes read ahead from the file, so that the many small reads of a load (pages, blocks,
    // their link words) cost few system calls. Dropped whenever the file's bytes change.
    std::vector<uint8_t> readAhead_;
    uint32_t readAheadStart_ = 0;
    uint32_t readAheadLength_ = 0;
    std::function<void(int error)> writeFailureListener_;
};

} // namespace quarn
