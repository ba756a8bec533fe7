// VolumeFileWindow: a volume file's write-behind window and read-ahead: whether the window holds
// an offset or bytes not yet on disk, writing through it (enciphered when a cipher is set),
// reading the stored bytes (the window's, the kept ones, the disk's), and freeing it
// (volume_file.cpp).
//
// Ownership: a part of VolumeFile, held in its state (VolumeFileState) and living as long as it;
// the window's bytes are the state's, which it is handed.
// Threads: under the file's disk lock, like every call of the file. The state holds this part in a
// field guarded by that lock, so the thread-rule build proves that every call reaching the part
// holds it; the part's functions, which cannot name file_'s lock to the checker otherwise, begin
// by stating it (file_.diskLock_.AssertHeld(), also checked while the program runs in builds with
// assertions).
#pragma once

#include <cstdint>

namespace quarn {

struct VolumeFileState;

class VolumeFileWindow {
public:
    explicit VolumeFileWindow(VolumeFileState& file)
        : file_(file)
    { }
    VolumeFileWindow(const VolumeFileWindow&) = delete;
    VolumeFileWindow& operator=(const VolumeFileWindow&) = delete;

    bool windowPending() const;
    bool windowHolds(uint32_t offset) const;
    // Writes bytes at a file offset, enciphering them first when asked and a cipher is set.
    uint32_t rawWrite(uint32_t offset, const uint8_t* data, uint32_t n, bool encipher);
    // The stored bytes at an offset: the window's, the kept ones, the disk's.
    uint32_t readStored(uint32_t p, uint8_t* out, uint32_t n);
    void freeWindow();
    void dropReadAhead();

private:
    VolumeFileState& file_;
};

} // namespace quarn
