// VolumeFile: the buffered file through which a volume (and a few files read in bulk) is read
// and written.
//
// It keeps the file's size and a logical position (both unsigned 32-bit), one write-behind
// window in memory so that many small block writes become few large ones, and an optional
// current cipher: while one is set, bytes are enciphered with the position-dependent keystream
// (cryptStreamAt) on their way to the disk and deciphered on their way back, each byte with
// its own file offset as position, so any byte range can be rewritten alone. The window holds
// bytes exactly as they are to be on disk (already enciphered); reads that touch it are served
// from it, also for bytes that have not reached the disk yet.
//
// Link words and counts of the volume format are always stored in plain: writeWords/readWords
// switch the cipher off for their call.
//
// A volume may not grow past kSizeLimit bytes: Seek treats an offset with the top bit set as
// "end of file", and the keystream repeats past its modulus, so bytes beyond could not be
// stored safely. A write that would end past the limit writes nothing, returns 0 and sets the
// full() flag.
//
// Ownership and threads: the object owns its descriptor, its path copy and its window; it
// does not own the cipher, which must outlive the time it is set. The object takes no lock:
// every user holds the owning volume's file lock around a stretch of calls (including setting
// and restoring the cipher). Not copyable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quarn {

class Blowfish;

class VolumeFile {
public:
    // Mode bits of open: either opens the file for reading and writing.
    static constexpr int kModeReadWrite = 2;
    static constexpr int kModeReadWriteAlt = 256;
    // Seek(kSeekEnd) (any offset with the top bit set) moves to the end of the file.
    static constexpr uint32_t kSeekEnd = 0xFFFFFFFFu;
    // The size reported after a failed open.
    static constexpr uint32_t kInvalidSize = 0xFFFFFFFFu;
    // No byte of a file written through this class lies at or beyond this offset: just under
    // 2^31, where the keystream's positions start to repeat.
    static constexpr uint32_t kSizeLimit = 2147483620u;

    VolumeFile() = default;
    // Opens the path as open() does (an empty path leaves the file closed).
    VolumeFile(const std::string& path, int mode);
    ~VolumeFile();
    VolumeFile(const VolumeFile&) = delete;
    VolumeFile& operator=(const VolumeFile&) = delete;

    // Opens (or creates empty) the file; for reading only unless mode has bit 1 or bit 8 set.
    // Drops a previous path copy; size and position start at 0, then the size is the file's.
    // Returns false (size kInvalidSize) when the file cannot be opened, or closed for an
    // empty path. A file larger than the 32-bit range reports the largest size below it.
    bool open(const std::string& path, int mode);
    // Flushes the window and the system's buffers, then closes; size becomes 0.
    void close();
    bool isOpen() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

    // Flushes the window; n > 0 gives it n bytes (contents kept), n <= 0 removes it.
    // True when a window exists afterwards.
    bool setWindowSize(int n);
    // Replaces the current cipher (nullptr: none). Returns 1. Callers save the old one with
    // cipher() and restore it after their transfer.
    int setCipher(const Blowfish* cipher);
    const Blowfish* cipher() const { return cipher_; }

    uint32_t tell() const { return position_; }
    uint32_t size() const { return size_; }
    // Moves the logical position; an offset with the top bit set means the end of the file.
    // Returns the new position.
    uint32_t Seek(uint32_t offset);
    // Reads up to n bytes at the position; returns the count delivered (short at the end of
    // the file or on an error).
    uint32_t read(void* buffer, uint32_t n);
    // Writes n bytes at the position; returns the count taken (0 when refused).
    uint32_t write(const void* buffer, uint32_t n);
    // Write or read count little-endian 32-bit words in plain, whatever the cipher.
    // Return the number of bytes moved.
    uint32_t writeWords(const uint32_t* words, int count);
    uint32_t readWords(uint32_t* words, int count);
    // Writes the window's pending bytes to the file.
    void flushWindow();

    // The file's last modification time in seconds since 1970 (UTC), 0 when unknown.
    int64_t lastWriteTime() const;

    // Sticky flags: a write was refused because the file would pass kSizeLimit; the system
    // refused a read or write.
    bool full() const { return full_; }
    bool ioError() const { return ioError_; }
    void clearErrors() { full_ = ioError_ = false; }

private:
    bool windowHolds(uint32_t offset) const
    {
        return windowCapacity_ > 0 && offset >= windowStart_ && offset - windowStart_ < windowLength_;
    }
    // Writes bytes at a file offset, enciphering them first when asked and a cipher is set.
    uint32_t rawWrite(uint32_t offset, const uint8_t* data, uint32_t n, bool encipher);
    void raiseSize(uint64_t end);
    void freeWindow();

    int fd_ = -1;
    uint32_t size_ = 0;
    uint32_t position_ = 0;
    std::string path_;
    const Blowfish* cipher_ = nullptr;
    uint32_t windowStart_ = 0;
    uint32_t windowCapacity_ = 0;
    uint32_t windowLength_ = 0;
    int32_t dirtyStart_ = -1;
    std::vector<uint8_t> window_;
    bool full_ = false;
    bool ioError_ = false;
};

// Sets a file's cipher (nullptr: none) for the length of a scope and restores the one it had
// before. The file must outlive the scope; same thread rules as the file.
class CipherScope {
public:
    CipherScope(VolumeFile& file, const Blowfish* cipher)
        : file_(file)
        , saved_(file.cipher())
    {
        file.setCipher(cipher);
    }
    ~CipherScope() { file_.setCipher(saved_); }
    CipherScope(const CipherScope&) = delete;
    CipherScope& operator=(const CipherScope&) = delete;

private:
    VolumeFile& file_;
    const Blowfish* saved_;
};

} // namespace quarn
