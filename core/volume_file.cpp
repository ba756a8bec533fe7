/*
 * Moves bytes between callers and one file through a write-behind window that keeps them in
 * on-disk form. Writes are enciphered as they enter the window or go straight to disk, so a flush
 * copies them out unchanged; reads gather window and disk bytes first and decipher the whole range
 * last. Disk access uses explicit offsets, so the descriptor's own position plays no part and
 * position_ alone says where the next transfer starts. After any full flush dirtyStart_ equals
 * windowLength_, which counts as clean just as -1 does.
 */
#include "core/volume_file.h"

#include "core/blowfish.h"
#include "core/debug_printf.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn {

namespace {

// Chunk size in which straight writes are enciphered (on the stack, so writing allocates
// nothing and threads working on different volumes never share it).
constexpr uint32_t kScratchBytes = 1024;

// Keeps a real size below kInvalidSize, which is reserved for a failed open: a file of
// 5,000,000,000 bytes reports 4,294,967,294.
uint32_t clampSize(off_t size)
{
    if (size < 0)
        return 0;
    if (static_cast<uint64_t>(size) >= VolumeFile::kInvalidSize)
        return VolumeFile::kInvalidSize - 1;
    return static_cast<uint32_t>(size);
}

} // namespace

// A constructor returns no result, so the caller learns from isOpen() whether the open worked.
VolumeFile::VolumeFile(const std::string& path, int mode)
{
    open(path, mode);
}

VolumeFile::~VolumeFile()
{
    flushWindow();
    close();
    path_.clear();
    freeWindow();
    cipher_ = nullptr;
}

bool VolumeFile::open(const std::string& path, int mode)
{
    if (fd_ >= 0)
        close();
    path_.clear();
    size_ = 0;
    position_ = 0;
    if (path.empty())
        return false;
    path_ = path;
    const bool writable = (mode & kModeReadWrite) || (mode & kModeReadWriteAlt);
    // Only a writable open creates a missing file; a read-only open of one fails. O_CLOEXEC keeps
    // the descriptor out of programs this process starts.
    fd_ = ::open(path.c_str(), (writable ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        // Tells a failed open from an empty file, whose size is 0. The path copy stays set.
        size_ = kInvalidSize;
        return false;
    }
    // Tells the kernel to expect scattered access, so it does not spend reads on data ahead of
    // each request.
    posix_fadvise(fd_, 0, 0, POSIX_FADV_RANDOM);
    struct stat st { };
    size_ = fstat(fd_, &st) == 0 ? clampSize(st.st_size) : 0;
    return true;
}

void VolumeFile::close()
{
    if (fd_ < 0)
        return;
    // The window must reach the system before fsync, which can only push out what the system
    // already has.
    flushWindow();
    fsync(fd_);
    ::close(fd_);
    fd_ = -1;
    size_ = 0;
}

void VolumeFile::freeWindow()
{
    window_.clear();
    window_.shrink_to_fit();
    windowStart_ = windowCapacity_ = windowLength_ = 0;
    dirtyStart_ = -1;
}

bool VolumeFile::setWindowSize(int n)
{
    flushWindow();
    if (n > 0) {
        window_.resize(static_cast<size_t>(n));
        windowCapacity_ = static_cast<uint32_t>(n);
        windowLength_ = std::min(windowLength_, windowCapacity_);
        // Shrinking can leave the pending mark beyond the kept bytes; pulling it back keeps
        // dirtyStart_ within windowLength_. A clean window of 300 bytes cut to 200 ends with both
        // at 200.
        if (dirtyStart_ > static_cast<int32_t>(windowLength_))
            dirtyStart_ = static_cast<int32_t>(windowLength_);
        return true;
    }
    freeWindow();
    return false;
}

// No flush is needed on a change of cipher: bytes already in the window were enciphered when they
// were put there.
int VolumeFile::setCipher(const Blowfish* cipher)
{
    cipher_ = cipher;
    return 1;
}

// The size only grows here. The sum comes in as 64 bits so that it cannot wrap before it is
// compared.
void VolumeFile::raiseSize(uint64_t end)
{
    if (end > size_)
        size_ = end >= kInvalidSize ? kInvalidSize - 1 : static_cast<uint32_t>(end);
}

// Returns the bytes that reached the file, which is less than n after a failure; the size is
// raised to cover just those.
uint32_t VolumeFile::rawWrite(uint32_t offset, const uint8_t* data, uint32_t n, bool encipher)
{
    if (fd_ < 0)
        return 0;
    uint8_t scratch[kScratchBytes];
    uint32_t done = 0;
    while (done < n) {
        const uint8_t* from = data + done;
        uint32_t chunk = n - done;
        // Enciphering goes through the scratch copy, so the caller's buffer stays untouched. Each
        // piece uses its own file offset, which makes the keystream run on without a seam: 2500
        // bytes at offset 5000 go out as 1024, 1024 and 452 at 5000, 6024 and 7048.
        if (encipher && cipher_) {
            chunk = std::min(chunk, kScratchBytes);
            cryptStreamAt(from, scratch, chunk, cipher_, offset + done);
            from = scratch;
        }
        uint32_t written = 0;
        while (written < chunk) {
            ssize_t w
                = pwrite(fd_, from + written, chunk - written, static_cast<off_t>(offset) + done + written);
            if (w < 0 && errno == EINTR)
                continue;
            // A result of 0 counts as a failure too; retrying it could loop for ever.
            if (w <= 0) {
                ioError_ = true;
                DebugPrintf(
                    "Volume file write failed at %u: %s\n", offset + done + written, std::strerror(errno));
                raiseSize(static_cast<uint64_t>(offset) + done + written);
                return done + written;
            }
            written += static_cast<uint32_t>(w);
        }
        done += chunk;
    }
    raiseSize(static_cast<uint64_t>(offset) + done);
    return done;
}

void VolumeFile::flushWindow()
{
    if (dirtyStart_ < 0 || windowLength_ == 0 || static_cast<uint32_t>(dirtyStart_) >= windowLength_)
        return;
    const uint32_t from = static_cast<uint32_t>(dirtyStart_);
    const uint32_t written
        = rawWrite(windowStart_ + from, window_.data() + from, windowLength_ - from, false);
    // What could not be written stays pending, so a later flush tries again.
    dirtyStart_ = static_cast<int32_t>(from + written);
}

uint32_t VolumeFile::Seek(uint32_t offset)
{
    if (offset == position_)
        return position_;
    // A move inside the window costs no disk write, so going back to patch a recent block stays
    // cheap.
    if ((offset & 0x80000000u) == 0 && windowHolds(offset)) {
        position_ = offset;
        return position_;
    }
    flushWindow();
    position_ = (offset & 0x80000000u) ? size_ : offset;
    return position_;
}

uint32_t VolumeFile::read(void* buffer, uint32_t n)
{
    if (!buffer || n == 0)
        return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    const uint32_t p = position_;
    uint32_t done = 0;
    while (done < n) {
        const uint64_t at = static_cast<uint64_t>(p) + done;
        if (at >= kInvalidSize)
            break;
        const auto cur = static_cast<uint32_t>(at);
        if (windowHolds(cur)) {
            const uint32_t take = std::min(n - done, windowStart_ + windowLength_ - cur);
            std::memcpy(out + done, window_.data() + (cur - windowStart_), take);
            done += take;
            continue;
        }
        if (fd_ < 0)
            break;
        // Without this cut the disk read would run on into the window's range and deliver old
        // bytes there. With the window starting at 1000, a read of 500 at 800 takes 200 from disk,
        // then the rest from the window as far as it reaches.
        uint32_t want = n - done;
        // Bytes inside the window are always taken from the window in the next pass.
        if (windowCapacity_ > 0 && windowLength_ > 0
            && cur<windowStart_&& static_cast<uint64_t>(cur) + want> windowStart_)
            want = windowStart_ - cur;
        ssize_t got;
        do {
            got = pread(fd_, out + done, want, static_cast<off_t>(cur));
        } while (got < 0 && errno == EINTR);
        if (got < 0)
            ioError_ = true;
        if (got <= 0)
            break;
        done += static_cast<uint32_t>(got);
    }
    // Both sources gave on-disk bytes, so one pass from the starting position p deciphers them
    // all.
    if (cipher_ && done > 0)
        cryptStreamAt(out, out, done, cipher_, p);
    position_ = p + done;
    raiseSize(position_);
    return done;
}

uint32_t VolumeFile::write(const void* buffer, uint32_t n)
{
    if (!buffer || n == 0 || fd_ < 0)
        return 0;
    const auto* data = static_cast<const uint8_t*>(buffer);
    const uint32_t p = position_;
    // The sum is taken in 64 bits so that it cannot wrap past the test. At position 2147483600, 20
    // bytes still fit and 21 are refused. The message appears once until clearErrors().
    if (static_cast<uint64_t>(p) + n > kSizeLimit) {
        if (!full_)
            DebugPrintf(
                "Error, volume full: %u bytes at offset %u would pass the %u-byte limit\n", n, p, kSizeLimit);
        full_ = true;
        return 0;
    }

    if (windowCapacity_ == 0) {
        const uint32_t written = rawWrite(p, data, n, true);
        position_ = p + written;
        raiseSize(position_);
        return written;
    }

    // The window continues from its end or restarts at p.
    if (windowLength_ == 0) {
        windowStart_ = p;
        dirtyStart_ = -1;
    } else if (p < windowStart_ || p > windowStart_ + windowLength_) {
        // The window must be one unbroken run. With start 1000 and length 100, a write at 1100
        // appends, while one at 1101 would leave a gap and so restarts the window.
        flushWindow();
        windowStart_ = p;
        windowLength_ = 0;
        dirtyStart_ = -1;
    }

    // The caller ensures that the bytes fit the capacity and leave no gap. Enciphering happens on
    // the copy, in place. An overwrite in the middle moves the pending mark back, and the next
    // flush writes from there to the window's end.
    auto putInWindow = [&](uint32_t at, const uint8_t* from, uint32_t count) {
        const uint32_t rel = at - windowStart_;
        std::memcpy(window_.data() + rel, from, count);
        if (cipher_)
            cryptStreamAt(window_.data() + rel, window_.data() + rel, count, cipher_, at);
        if (dirtyStart_ < 0 || static_cast<uint32_t>(dirtyStart_) > rel)
            dirtyStart_ = static_cast<int32_t>(rel);
        windowLength_ = std::max(windowLength_, rel + count);
    };

    const uint64_t capacityEnd = static_cast<uint64_t>(windowStart_) + windowCapacity_;
    if (p >= windowStart_ && static_cast<uint64_t>(p) + n <= capacityEnd) {
        putInWindow(p, data, n);
        position_ = p + n;
        raiseSize(position_);
        return n;
    }

    uint32_t taken = 0;
    // Fill the window, send whole windows straight to disk, keep the tail. With capacity 4096,
    // start 0 and 4000 bytes held, a write of 10000 at 4000 puts 96 in the window, writes 4096
    // twice directly and restarts the window at 12288 with the last 1712.
    if (p >= windowStart_ && p < capacityEnd) {
        const auto first = static_cast<uint32_t>(capacityEnd - p);
        putInWindow(p, data, first);
        taken = first;
    }
    if (n - taken > windowCapacity_) {
        flushWindow();
        while (n - taken > windowCapacity_) {
            const uint32_t written = rawWrite(p + taken, data + taken, windowCapacity_, true);
            taken += written;
            // A short write ends the call with the position just after the last byte stored, so
            // the caller can tell how far it got.
            if (written < windowCapacity_) {
                position_ = p + taken;
                raiseSize(position_);
                return taken;
            }
        }
    }
    if (taken < n) {
        flushWindow();
        windowStart_ = p + taken;
        windowLength_ = 0;
        dirtyStart_ = -1;
        putInWindow(p + taken, data + taken, n - taken);
        taken = n;
    }
    position_ = p + taken;
    raiseSize(position_);
    return taken;
}

uint32_t VolumeFile::writeWords(const uint32_t* words, int count)
{
    // The limit matches the 4096-byte buffer below: 1024 words of 4 bytes.
    if (!words || count <= 0 || count > 1024)
        return 0;
    uint8_t bytes[4096];
    for (int i = 0; i < count; ++i) {
        bytes[4 * i] = static_cast<uint8_t>(words[i]);
        bytes[4 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
        bytes[4 * i + 2] = static_cast<uint8_t>(words[i] >> 16);
        bytes[4 * i + 3] = static_cast<uint8_t>(words[i] >> 24);
    }
    // With no cipher set, write() stores the words in plain whether they pass through the window
    // or not; the old cipher is put back afterwards.
    const Blowfish* saved = cipher_;
    cipher_ = nullptr;
    const uint32_t written = write(bytes, static_cast<uint32_t>(count) * 4);
    cipher_ = saved;
    return written;
}

uint32_t VolumeFile::readWords(uint32_t* words, int count)
{
    if (!words || count <= 0 || count > 1024)
        return 0;
    uint8_t bytes[4096];
    const Blowfish* saved = cipher_;
    cipher_ = nullptr;
    const uint32_t got = read(bytes, static_cast<uint32_t>(count) * 4);
    cipher_ = saved;
    // Only whole words are filled in, yet the byte count is returned: 10 bytes read give two words
    // and a result of 10, and later words keep their old values.
    for (uint32_t i = 0; i < got / 4; ++i)
        words[i] = static_cast<uint32_t>(bytes[4 * i]) | static_cast<uint32_t>(bytes[4 * i + 1]) << 8
            | static_cast<uint32_t>(bytes[4 * i + 2]) << 16 | static_cast<uint32_t>(bytes[4 * i + 3]) << 24;
    return got;
}

int64_t VolumeFile::lastWriteTime() const
{
    struct stat st { };
    if (fd_ < 0 || fstat(fd_, &st) != 0)
        return 0;
    return static_cast<int64_t>(st.st_mtime);
}

} // namespace quarn
