// VolumeFileDisk: a volume file's bytes to and from the disk: the room taken ahead on disk, the
// writes and reads every byte goes through (overwrites of the last save kept for the journal),
// the size as the disk has it, whether the path still names the open file, and the record of a
// failed write (volume_file.cpp).
//
// Ownership: a part of VolumeFile, held by it and living as long as it; it keeps nothing of its
// own (the descriptor, sizes and errors are the file's).
// Threads: under the file's disk lock, like every call of the file. The face's calls take it and
// the thread-rule build proves that for them; it cannot tell that file_ is the object whose lock
// is held, so the functions that do not take the lock themselves are left out of its check
// (NO_THREAD_SAFETY_ANALYSIS on their definitions).
#pragma once

#include <cstdint>

namespace quarn {

class VolumeFile;

class VolumeFileDisk {
public:
    explicit VolumeFileDisk(VolumeFile& file)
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
    // The path no longer names the open file: writes stop (see VolumeFile::replaced()).
    bool fileReplaced();
    bool fail(int error);
    // A write failed: fail(), and the listener is told.
    bool writeFailed(int error);

private:
    VolumeFile& file_;
};

} // namespace quarn
