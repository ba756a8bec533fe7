// VolumeFileWindow: a volume file's write-behind window: whether the window holds
// an offset or bytes not yet on disk, writing through it (enciphered when a cipher is set),
// reading the stored bytes (the window's, the kept ones, the disk's), and freeing it
// (volume_file.cpp).
//
// Ownership: a part of VolumeFile, held in its state (VolumeFileState) and living as long as it;
// it keeps the window and its bytes (the descriptor, size and cipher are the state's, which it
// is handed).
// Threads: under the file's disk lock, like every call of the file. The state holds this part in a
// field guarded by that lock, so the thread-rule build proves that every call reaching the part
// holds it; the part's functions, which cannot name file_'s lock to the checker otherwise, begin
// by stating it (file_.diskLock_.AssertHeld(), also checked while the program runs in builds with
// assertions).
#pragma once

#include <cstdint>
#include <vector>

namespace quarn {

struct VolumeFileState;

class VolumeFileWindow {
public:
    explicit VolumeFileWindow(VolumeFileState& file)
        : file_(file)
    { }
    VolumeFileWindow(const VolumeFileWindow&) = delete;
    VolumeFileWindow& operator=(const VolumeFileWindow&) = delete;

    // Bytes in the window not yet written to the file.
    bool windowPending() const;
    // Empty, or nothing written into it since it was restarted (a flushed window keeps the mark
    // of its last write at its end, so it does not count as unmarked).
    bool unmarked() const;
    bool windowHolds(uint32_t offset) const;
    // The window's size in bytes (0: writes go straight through), and where it starts and ends
    // in the file.
    uint32_t capacity() const { return windowCapacity_; }
    bool empty() const { return windowLength_ == 0; }
    uint32_t start() const { return windowStart_; }
    uint32_t end() const { return windowStart_ + windowLength_; }
    // Gives the window n bytes (n > 0), keeping what it holds up to them.
    void resize(uint32_t n);
    // Empties the window (what it held pending is dropped) and starts it at an offset.
    void restartAt(uint32_t offset);
    // Puts bytes for a file offset inside the window's capacity from its start, enciphered when a
    // cipher is set.
    void put(uint32_t at, const uint8_t* from, uint32_t count);
    // Writes the pending bytes to the file; what could not be written stays pending.
    void flush();
    // Writes bytes at a file offset, enciphering them first when asked and a cipher is set.
    uint32_t rawWrite(uint32_t offset, const uint8_t* data, uint32_t n, bool encipher);
    // The stored bytes at an offset: the window's, the kept ones, the disk's.
    uint32_t readStored(uint32_t p, uint8_t* out, uint32_t n);
    void freeWindow();

private:
    VolumeFileState& file_;
    // Only this part's functions touch these, and they run under the file's disk lock: the part
    // is a field guarded by it, so every call that reaches them holds it.
    uint32_t windowStart_ = 0;
    uint32_t windowCapacity_ = 0;
    uint32_t windowLength_ = 0;
    int32_t dirtyStart_ = -1;
    std::vector<uint8_t> window_;
};

} // namespace quarn
