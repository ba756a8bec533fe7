#include "core/store/volume_file.h"

#include "core/crypto/blowfish.h"
#include "core/debug_printf.h"
#include "core/store/volume_io_hook.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quarn {

namespace {

// Chunk size in which straight writes are enciphered (on the stack, so writing allocates
// nothing and threads working on different volumes never share it).
constexpr uint32_t kScratchBytes = 1024;
constexpr uint32_t kSector = VolumeJournal::kSectorBytes;
// Overwrites kept in memory before they are journaled and written without waiting for a commit
// (a long save, such as re-enciphering a whole volume, keeps memory bounded so).
constexpr size_t kKeptSectorLimit = 2048;
// Room taken ahead by a journaled file when it grows, so that a run of appends grows it rarely.
constexpr uint64_t kReserveStep = 256 * 1024;
constexpr uint64_t kReserveStepMax = 16 * 1024 * 1024;
// Reads shorter than this are served from (and fill) the read-ahead.
constexpr uint32_t kReadAheadBytes = 32 * 1024;

uint32_t clampSize(off_t size)
{
    if (size < 0)
        return 0;
    if (static_cast<uint64_t>(size) >= VolumeFile::kInvalidSize)
        return VolumeFile::kInvalidSize - 1;
    return static_cast<uint32_t>(size);
}

uint64_t sizeOnDisk(int fd)
{
    struct stat st { };
    return fd >= 0 && fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

} // namespace

// The parts' functions run with the file's disk lock held by the face's call that reached them
// (the parts are fields guarded by it); those that do not take it again say so first
// (file_.diskLock_.AssertHeld()), since the analysis cannot tell that their file_ is the face
// whose lock is held.

VolumeFile::VolumeFile(const std::string& path, int mode)
{
    open(path, mode);
}

VolumeFile::~VolumeFile()
{
    // The parts work only under the disk lock (freeWindow asserts it), the last ones too.
    RecursiveLockGuard disk(diskLock_);
    close();
    path_.clear();
    windowing_.freeWindow();
    cipher_ = nullptr;
}

bool VolumeFile::open(const std::string& path, int mode)
{
    RecursiveLockGuard disk(diskLock_);
    if (fd_ >= 0)
        close();
    path_.clear();
    size_ = 0;
    position_ = 0;
    readOnly_ = false;
    folderReadOnly_ = false;
    openError_ = 0;
    diskSize_ = 0;
    wrote_ = false;
    journaled_ = recovered_ = pendingSave_ = journalMismatch_ = false;
    journalSetAside_.clear();
    replaced_ = overwritten_ = false;
    resting_ = Resting();
    movePart_.clear();
    committedSize_ = 0;
    kept_.clear();
    keeping_.forgetJournaled();
    disk_.dropReadAhead();
    if (path.empty())
        return false;
    path_ = path;
    const bool writable = (mode & kModeReadWrite) || (mode & kModeReadWriteAlt);
    fd_ = ::open(path.c_str(), (writable ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC, 0600);
    if (fd_ < 0 && writable && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        // A file (or a medium) that may not be written is still read.
        openError_ = errno;
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ >= 0)
            readOnly_ = true;
        else if (errno != ENOENT)
            openError_ = errno;
    } else if (fd_ < 0) {
        openError_ = errno;
    }
    if (fd_ < 0) {
        size_ = kInvalidSize;
        return false;
    }
    if (!writable)
        readOnly_ = true;
    posix_fadvise(fd_, 0, 0, POSIX_FADV_RANDOM);
    disk_.takeSizeFromDisk();
    return true;
}

void VolumeFileDisk::takeSizeFromDisk()
{
    file_.diskLock_.AssertHeld();
    // Both sizes from one look at the file: another process that grows it meanwhile must never
    // make the two differ, or closing would cut its bytes off.
    struct stat st { };
    const bool known = fstat(file_.fd_, &st) == 0;
    file_.size_ = known ? clampSize(st.st_size) : 0;
    file_.diskSize_ = known && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    file_.committedSize_ = file_.size_;
}

void VolumeFile::markReadOnly(int why, bool folder)
{
    RecursiveLockGuard disk(diskLock_);
    if (fd_ < 0)
        return;
    readOnly_ = true;
    folderReadOnly_ = folder;
    openError_ = why;
}

VolumeFile::LockStatus VolumeFile::lock()
{
    if (fd_ < 0)
        return LockStatus::NotOpen;
    const int op = (readOnly_ ? LOCK_SH : LOCK_EX) | LOCK_NB;
    for (;;) {
        if (flock(fd_, op) == 0) {
            // The writer that held the file before may have grown it since it was opened here.
            RecursiveLockGuard disk(diskLock_);
            disk_.takeSizeFromDisk();
            return LockStatus::Held;
        }
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK)
            return LockStatus::Busy;
        DebugPrintf("Volume file %s cannot be locked: %s\n", path().c_str(), std::strerror(errno));
        return LockStatus::Unsupported;
    }
}

void VolumeFile::close()
{
    RecursiveLockGuard disk(diskLock_);
    if (fd_ < 0)
        return;
    if (replaced_ && journaled_ && !overwritten_) {
        // Another file has the path now: this one (unlinked, or moved elsewhere) gets back its last
        // save, and the journal beside the path, which is this file's, goes. A file another
        // program wrote over is that program's: nothing is written back into it.
        rollback();
    }
    flushWindow();
    if (journaled_) {
        // What was not committed stays for the journal to undo at the next open.
        journal_.abandon();
        kept_.clear();
    } else if (!readOnly_ && wrote_) {
        // Only a file written through this object is trimmed and synced: one opened and
        // refused (another program writes it) is left exactly as it is.
        disk_.trimReserve();
        volumeIoEvent(VolumeIoEvent::VolumeSync);
        fsync(fd_);
    }
    ::close(fd_);
    fd_ = -1;
    size_ = 0;
    diskSize_ = 0;
    journaled_ = false;
    pendingSave_ = false;
}

bool VolumeFileWindow::windowPending() const
{
    file_.diskLock_.AssertHeld();
    return dirtyStart_ >= 0 && static_cast<uint32_t>(dirtyStart_) < windowLength_;
}

bool VolumeFileWindow::unmarked() const
{
    file_.diskLock_.AssertHeld();
    return windowLength_ == 0 || dirtyStart_ < 0;
}

bool VolumeFileWindow::windowHolds(uint32_t offset) const
{
    file_.diskLock_.AssertHeld();
    return windowCapacity_ > 0 && offset >= windowStart_ && offset - windowStart_ < windowLength_;
}

void VolumeFileWindow::freeWindow()
{
    file_.diskLock_.AssertHeld();
    window_.clear();
    window_.shrink_to_fit();
    windowStart_ = windowCapacity_ = windowLength_ = 0;
    dirtyStart_ = -1;
}

void VolumeFileWindow::resize(uint32_t n)
{
    file_.diskLock_.AssertHeld();
    window_.resize(static_cast<size_t>(n));
    windowCapacity_ = n;
    windowLength_ = std::min(windowLength_, windowCapacity_);
    if (dirtyStart_ > static_cast<int32_t>(windowLength_))
        dirtyStart_ = static_cast<int32_t>(windowLength_);
}

void VolumeFileWindow::restartAt(uint32_t offset)
{
    file_.diskLock_.AssertHeld();
    windowStart_ = offset;
    windowLength_ = 0;
    dirtyStart_ = -1;
}

void VolumeFileWindow::put(uint32_t at, const uint8_t* from, uint32_t count)
{
    file_.diskLock_.AssertHeld();
    const uint32_t rel = at - windowStart_;
    std::memcpy(window_.data() + rel, from, count);
    if (file_.cipher_)
        cryptStreamAt(window_.data() + rel, window_.data() + rel, count, file_.cipher_, at);
    if (dirtyStart_ < 0 || static_cast<uint32_t>(dirtyStart_) > rel)
        dirtyStart_ = static_cast<int32_t>(rel);
    windowLength_ = std::max(windowLength_, rel + count);
}

void VolumeFileWindow::flush()
{
    file_.diskLock_.AssertHeld();
    if (dirtyStart_ < 0 || windowLength_ == 0 || static_cast<uint32_t>(dirtyStart_) >= windowLength_)
        return;
    const uint32_t from = static_cast<uint32_t>(dirtyStart_);
    const uint32_t written
        = rawWrite(windowStart_ + from, window_.data() + from, windowLength_ - from, false);
    // What could not be written stays pending, so a later flush tries again.
    dirtyStart_ = static_cast<int32_t>(from + written);
}

void VolumeFileDisk::dropReadAhead()
{
    RecursiveLockGuard guard(file_.diskLock_);
    readAheadLength_ = 0;
}

bool VolumeFile::forgetCachedBytes()
{
    RecursiveLockGuard disk(diskLock_);
    if (windowing_.windowPending())
        return false;
    windowing_.restartAt(0);
    disk_.dropReadAhead();
    return kept_.empty() || readOnly_;
}

bool VolumeFile::storedOnDisk() const
{
    RecursiveLockGuard disk(diskLock_);
    return fd_ >= 0 && kept_.empty() && windowing_.unmarked();
}

int64_t VolumeFile::readDisk(uint32_t offset, uint8_t* out, uint32_t n) const
{
    const uint32_t size = size_;
    if (fd_ < 0 || offset >= size)
        return 0;
    n = std::min(n, size - offset);
    ssize_t got;
    do {
        got = pread(fd_, out, n, static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    return got;
}

bool VolumeFile::copyStoredBytes(int targetFd, int& error)
{
    RecursiveLockGuard disk(diskLock_);
    error = 0;
    if (fd_ < 0) {
        error = EBADF;
        return false;
    }
    const uint64_t size = size_;
    uint64_t done = 0;
    bool plain = false; // copy_file_range is not there for these files: read and write
    std::vector<uint8_t> buffer;
    while (done < size) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(size - done, 8u << 20));
        ssize_t n = -1;
        if (!plain) {
            off_t from = static_cast<off_t>(done);
            off_t to = static_cast<off_t>(done);
            n = copy_file_range(fd_, &from, targetFd, &to, want, 0);
            if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                plain = true;
                buffer.resize(1u << 20);
                continue;
            }
        } else {
            n = pread(fd_, buffer.data(), std::min(want, buffer.size()), static_cast<off_t>(done));
            if (n > 0) {
                size_t written = 0;
                while (written < static_cast<size_t>(n)) {
                    const ssize_t w = pwrite(targetFd, buffer.data() + written,
                        static_cast<size_t>(n) - written, static_cast<off_t>(done + written));
                    if (w < 0 && errno == EINTR)
                        continue;
                    if (w <= 0) {
                        error = w < 0 ? errno : EIO;
                        return false;
                    }
                    written += static_cast<size_t>(w);
                }
            }
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<uint64_t>(n);
    }
    return true;
}

bool VolumeFile::setWindowSize(int n)
{
    RecursiveLockGuard disk(diskLock_);
    flushWindow();
    if (n > 0) {
        windowing_.resize(static_cast<uint32_t>(n));
        return true;
    }
    windowing_.freeWindow();
    return false;
}

int VolumeFile::setCipher(const Blowfish* cipher)
{
    assertHeldIfGiven(positionOwner_);
    RecursiveLockGuard disk(diskLock_);
    cipher_ = cipher;
    return 1;
}

void VolumeFileDisk::raiseSize(uint64_t end)
{
    file_.diskLock_.AssertHeld();
    if (end > file_.size_)
        file_.size_
            = end >= VolumeFile::kInvalidSize ? VolumeFile::kInvalidSize - 1 : static_cast<uint32_t>(end);
}

bool VolumeFileDisk::fail(int error)
{
    file_.diskLock_.AssertHeld();
    file_.ioError_ = true;
    file_.lastError_ = error != 0 ? error : EIO;
    return false;
}

void VolumeFile::refuseGrowth()
{
    RecursiveLockGuard disk(diskLock_);
    full_ = true;
    disk_.writeFailed(EFBIG);
}

bool VolumeFileDisk::writeFailed(int error)
{
    file_.diskLock_.AssertHeld();
    fail(error);
    if (writeFailureListener_)
        writeFailureListener_(file_.lastError_);
    return false;
}

// ---------------------------------------------------------------------------------------------
// Room on disk

bool VolumeFileDisk::reserve(uint64_t from, uint64_t end)
{
    file_.diskLock_.AssertHeld();
    if (end <= file_.diskSize_)
        return true;
    // A gap before the write stays a hole: only what is written takes room.
    const uint64_t first = std::max(from, file_.diskSize_);
    if (!file_.keeping_.journalReady())
        return false;
    if (!writableInPlace())
        return false;
    uint64_t target = end;
    if (file_.journaled_)
        target = std::max(
            end, file_.diskSize_ + std::clamp<uint64_t>(file_.diskSize_ / 16, kReserveStep, kReserveStepMax));
    target = std::min<uint64_t>(std::max(target, end), VolumeFile::kSizeLimit);
    // The room taken ahead is a wish; the room the write needs is not.
    for (uint64_t want : { target, end }) {
        if (want < end)
            continue;
        volumeIoEvent(VolumeIoEvent::VolumeReserve);
        int r = volumeRoomRefusal();
        if (r == 0) {
            do
                r = posix_fallocate(file_.fd_, static_cast<off_t>(first), static_cast<off_t>(want - first));
            while (r == EINTR);
        }
        if (r == EOPNOTSUPP || r == EINVAL || r == ENOSYS) {
            // A file system that cannot allocate ahead: grow the file at least, so that a size
            // limit shows now.
            r = ftruncate(file_.fd_, static_cast<off_t>(want)) == 0 ? 0 : errno;
        }
        if (r == 0) {
            file_.wrote_ = true;
            file_.diskSize_ = sizeOnDisk(file_.fd_);
            if (file_.diskSize_ < want)
                file_.diskSize_ = want;
            noteOwnChange(file_.diskSize_);
            return true;
        }
        if (want == end) {
            if (r != file_.lastError_)
                DebugPrintf("Volume file %s cannot grow to %llu bytes: %s\n", file_.path_.c_str(),
                    static_cast<unsigned long long>(end), std::strerror(r));
            // Room that a failed allocation took half-way is given back.
            if (sizeOnDisk(file_.fd_) > file_.diskSize_
                && ftruncate(file_.fd_, static_cast<off_t>(file_.diskSize_)) != 0)
                file_.diskSize_ = sizeOnDisk(file_.fd_);
            noteOwnChange(file_.diskSize_);
            return writeFailed(r);
        }
    }
    return false;
}

bool VolumeFileDisk::trimReserve()
{
    file_.diskLock_.AssertHeld();
    if (file_.fd_ < 0 || file_.readOnly_ || file_.diskSize_ <= file_.size_)
        return true;
    volumeIoEvent(VolumeIoEvent::VolumeTruncate);
    dropReadAhead();
    if (!writableInPlace())
        return false;
    if (ftruncate(file_.fd_, static_cast<off_t>(file_.size_)) != 0)
        return writeFailed(errno);
    file_.diskSize_ = file_.size_;
    noteOwnChange(file_.diskSize_);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Disk transfers

uint32_t VolumeFileDisk::directWrite(uint64_t offset, const uint8_t* data, uint32_t n)
{
    file_.diskLock_.AssertHeld();
    dropReadAhead();
    if (!writableInPlace())
        return 0;
    file_.wrote_ = true;
    volumeWriteWatch(offset, n, file_.size_);
    const uint32_t allowed = volumeIoEvent(VolumeIoEvent::VolumeWrite, n);
    bool torn = allowed < n;
    uint32_t done = 0;
    while (done < n) {
        const uint32_t want = torn ? allowed - done : n - done;
        const ssize_t w = pwrite(file_.fd_, data + done, want, static_cast<off_t>(offset + done));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            const int error = w < 0 ? errno : EIO;
            DebugPrintf("Volume file write failed at %llu: %s\n",
                static_cast<unsigned long long>(offset + done), std::strerror(error));
            writeFailed(error);
            break;
        }
        done += static_cast<uint32_t>(w);
        if (torn && done >= allowed) {
            torn = false;
            volumeIoEvent(VolumeIoEvent::TornWriteDone);
        }
    }
    if (offset + done > file_.diskSize_)
        file_.diskSize_ = offset + done;
    if (done > 0)
        noteOwnChange(file_.diskSize_);
    return done;
}

bool VolumeFileJournalKeeping::sectorJournaled(uint32_t sector) const
{
    file_.diskLock_.AssertHeld();
    const size_t word = sector / 64;
    return word < journaledSectors_.size() && (journaledSectors_[word] >> (sector % 64) & 1) != 0;
}

void VolumeFileJournalKeeping::markJournaled(uint32_t sector)
{
    file_.diskLock_.AssertHeld();
    const size_t word = sector / 64;
    if (word >= journaledSectors_.size())
        journaledSectors_.resize(word + 1, 0);
    journaledSectors_[word] |= uint64_t(1) << (sector % 64);
}

void VolumeFileJournalKeeping::forgetJournaled()
{
    file_.diskLock_.AssertHeld();
    journaledSectors_.clear();
}

std::vector<uint32_t> VolumeFileJournalKeeping::journaledSample(size_t most) const
{
    file_.diskLock_.AssertHeld();
    std::vector<uint32_t> all;
    for (size_t word = 0; word < journaledSectors_.size(); ++word)
        for (uint32_t bit = 0; bit < 64; ++bit)
            if ((journaledSectors_[word] >> bit & 1) != 0)
                all.push_back(static_cast<uint32_t>(word * 64 + bit));
    if (all.size() <= most)
        return all;
    std::vector<uint32_t> spread;
    for (size_t i = 0; i < most; ++i)
        spread.push_back(all[i * (all.size() - 1) / (most - 1)]);
    return spread;
}

bool VolumeFileJournalKeeping::journalReady()
{
    file_.diskLock_.AssertHeld();
    if (!file_.journaled_ || file_.journal_.isOpen())
        return true;
    // A save begins: it writes only into the file that has the volume's name, as this object
    // left it.
    if (const VolumeFileDisk::AtPath at = file_.disk_.fileIsOwn(false); at != VolumeFileDisk::AtPath::Own)
        return file_.disk_.fileReplaced(at);
    // The journal names this file as the save finds it (the last save's bytes are on disk).
    VolumeJournal::Identity identity;
    if (!VolumeJournal::identityOf(file_.fd_, file_.committedSize_, identity))
        return file_.disk_.writeFailed(errno != 0 ? errno : EIO);
    if (!file_.journal_.create(VolumeJournal::pathFor(file_.path_), file_.committedSize_, &identity))
        return file_.disk_.writeFailed(file_.journal_.error());
    file_.pendingSave_ = true;
    return true;
}

void VolumeFileJournalKeeping::keepWrite(uint32_t sector, uint32_t within, const uint8_t* data, uint32_t n)
{
    file_.diskLock_.AssertHeld();
    auto it = file_.kept_.find(sector);
    if (it == file_.kept_.end()) {
        VolumeFileState::Sector s;
        s.bytes = std::make_unique<uint8_t[]>(kSector);
        std::memset(s.bytes.get(), 0, kSector);
        // The sector as it is on disk (the last save's bytes, or nothing past the end).
        uint32_t got = 0;
        while (got < kSector) {
            const ssize_t r = pread(file_.fd_, s.bytes.get() + got, kSector - got,
                static_cast<off_t>(static_cast<uint64_t>(sector) * kSector + got));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            got += static_cast<uint32_t>(r);
        }
        s.length = got;
        it = file_.kept_.emplace(sector, std::move(s)).first;
    }
    std::memcpy(it->second.bytes.get() + within, data, n);
    it->second.length = std::max(it->second.length, within + n);
}

uint32_t VolumeFileDisk::diskWrite(uint32_t offset, const uint8_t* data, uint32_t n)
{
    RecursiveLockGuard disk(file_.diskLock_);
    if (!file_.journaled_)
        return directWrite(offset, data, n);
    file_.pendingSave_ = true;
    uint32_t done = 0;
    while (done < n) {
        const uint32_t at = offset + done;
        const uint32_t sector = at / kSector;
        const uint64_t sectorStart = static_cast<uint64_t>(sector) * kSector;
        uint32_t take = std::min<uint32_t>(n - done, static_cast<uint32_t>(sectorStart + kSector - at));
        // Bytes of the last save wait in memory until their originals are journaled.
        if (file_.kept_.count(sector)
            || (sectorStart < file_.committedSize_ && !file_.keeping_.sectorJournaled(sector))) {
            file_.keeping_.keepWrite(sector, static_cast<uint32_t>(at - sectorStart), data + done, take);
            done += take;
            continue;
        }
        // Past the last save's end every sector goes straight to the file.
        if (sectorStart >= file_.committedSize_)
            take = n - done;
        if (!file_.keeping_.journalReady())
            break;
        const uint32_t written = directWrite(at, data + done, take);
        done += written;
        if (written < take)
            break;
    }
    if (file_.kept_.size() > kKeptSectorLimit)
        file_.keeping_.spill();
    return done;
}

int64_t VolumeFileDisk::diskRead(uint32_t offset, uint8_t* out, uint32_t n)
{
    RecursiveLockGuard disk(file_.diskLock_);
    uint32_t want = n;
    if (!file_.kept_.empty()) {
        const uint32_t sector = offset / kSector;
        auto it = file_.kept_.find(sector);
        const uint32_t within = offset - sector * kSector;
        if (it != file_.kept_.end() && within < it->second.length) {
            const uint32_t take = std::min(n, it->second.length - within);
            std::memcpy(out, it->second.bytes.get() + within, take);
            return take;
        }
        // Up to the next kept sector.
        auto next = file_.kept_.upper_bound(sector);
        if (next != file_.kept_.end()) {
            const uint64_t nextStart = static_cast<uint64_t>(next->first) * kSector;
            want = static_cast<uint32_t>(std::min<uint64_t>(want, nextStart - offset));
        }
    }
    if (offset >= readAheadStart_ && offset - readAheadStart_ < readAheadLength_) {
        const uint32_t take = std::min(want, readAheadLength_ - (offset - readAheadStart_));
        std::memcpy(out, readAhead_.data() + (offset - readAheadStart_), take);
        return take;
    }
    const bool ahead = want < kReadAheadBytes;
    if (ahead && readAhead_.size() < kReadAheadBytes)
        readAhead_.resize(kReadAheadBytes);
    ssize_t got;
    do {
        got = ahead ? pread(file_.fd_, readAhead_.data(), kReadAheadBytes, static_cast<off_t>(offset))
                    : pread(file_.fd_, out, want, static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    if (got < 0)
        fail(errno);
    if (!ahead || got <= 0) {
        if (ahead)
            readAheadLength_ = 0;
        return got;
    }
    readAheadStart_ = offset;
    readAheadLength_ = static_cast<uint32_t>(got);
    const uint32_t take = std::min(want, readAheadLength_);
    std::memcpy(out, readAhead_.data(), take);
    return take;
}

uint32_t VolumeFileWindow::rawWrite(uint32_t offset, const uint8_t* data, uint32_t n, bool encipher)
{
    file_.diskLock_.AssertHeld();
    if (file_.fd_ < 0)
        return 0;
    uint8_t scratch[kScratchBytes];
    uint32_t done = 0;
    while (done < n) {
        const uint8_t* from = data + done;
        uint32_t chunk = n - done;
        if (encipher && file_.cipher_) {
            chunk = std::min(chunk, kScratchBytes);
            cryptStreamAt(from, scratch, chunk, file_.cipher_, offset + done);
            from = scratch;
        }
        const uint32_t written = file_.disk_.diskWrite(offset + done, from, chunk);
        done += written;
        if (written < chunk)
            break;
    }
    file_.disk_.raiseSize(static_cast<uint64_t>(offset) + done);
    return done;
}

void VolumeFile::flushWindow()
{
    RecursiveLockGuard disk(diskLock_);
    windowing_.flush();
}

// ---------------------------------------------------------------------------------------------
// Journaled saves

bool VolumeFileJournalKeeping::spill()
{
    RecursiveLockGuard disk(file_.diskLock_);
    if (file_.kept_.empty())
        return true;
    if (!journalReady())
        return false;
    std::vector<uint8_t> original(kSector);
    for (const auto& [sector, kept] : file_.kept_) {
        if (sectorJournaled(sector))
            continue;
        const uint64_t start = static_cast<uint64_t>(sector) * kSector;
        const auto length = static_cast<uint32_t>(std::min<uint64_t>(kSector, file_.committedSize_ - start));
        uint32_t got = 0;
        while (got < length) {
            const ssize_t r
                = pread(file_.fd_, original.data() + got, length - got, static_cast<off_t>(start + got));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            got += static_cast<uint32_t>(r);
        }
        file_.journal_.add(static_cast<uint32_t>(start), original.data(), got);
    }
    if (!file_.journal_.sync())
        return file_.disk_.writeFailed(file_.journal_.error());
    for (const auto& entry : file_.kept_)
        markJournaled(entry.first);
    // The originals are safe: the sectors may be overwritten now.
    bool ok = true;
    for (auto it = file_.kept_.begin(); it != file_.kept_.end();) {
        const uint64_t start = static_cast<uint64_t>(it->first) * kSector;
        if (file_.disk_.directWrite(start, it->second.bytes.get(), it->second.length) != it->second.length) {
            ok = false;
            ++it;
            continue;
        }
        it = file_.kept_.erase(it);
    }
    return ok;
}

bool VolumeFile::commit()
{
    RecursiveLockGuard disk(diskLock_);
    if (fd_ < 0)
        return false;
    if (readOnly_)
        return true;
    if (writesHeld_)
        return !changedSinceCommit();
    flushWindow();
    if (windowing_.windowPending())
        return false;
    if (!journaled_) {
        if (!disk_.trimReserve())
            return false;
        volumeIoEvent(VolumeIoEvent::VolumeSync);
        if (fdatasync(fd_) != 0)
            return disk_.writeFailed(errno);
        return true;
    }
    if (!pendingSave_ && kept_.empty() && !journal_.isOpen())
        return true;
    // A save is made durable only in the file that has the volume's name, and only while that
    // file holds what this object left there.
    if (const VolumeFileDisk::AtPath at = disk_.fileIsOwn(true); at != VolumeFileDisk::AtPath::Own)
        return disk_.fileReplaced(at);
    if (!keeping_.spill())
        return false;
    if (!disk_.trimReserve())
        return false;
    volumeIoEvent(VolumeIoEvent::VolumeSync);
    if (fdatasync(fd_) != 0)
        return disk_.writeFailed(errno);
    if (!journal_.retire(scrubJournal_))
        return disk_.writeFailed(journal_.error());
    scrubJournal_ = false;
    committedSize_ = size_;
    const std::vector<uint32_t> saved = keeping_.journaledSample(VolumeJournal::kSamples);
    keeping_.forgetJournaled();
    pendingSave_ = false;
    disk_.noteResting(saved);
    return true;
}

bool VolumeFileJournalKeeping::applyJournal(const VolumeJournal::Contents& contents)
{
    file_.diskLock_.AssertHeld();
    const std::string journalPath = VolumeJournal::pathFor(file_.path_);
    if (file_.readOnly_) {
        // The last good state, in memory: the earliest record of a sector wins.
        for (auto r = contents.records.rbegin(); r != contents.records.rend(); ++r) {
            VolumeFileState::Sector s;
            s.bytes = std::make_unique<uint8_t[]>(kSector);
            std::memset(s.bytes.get(), 0, kSector);
            if (!contents.bytesOf(*r, s.bytes.get())) {
                file_.kept_.clear();
                return file_.disk_.fail(EIO);
            }
            s.length = r->length;
            file_.kept_[r->offset / kSector] = std::move(s);
        }
        file_.size_ = std::min(file_.size_.load(), contents.sizeBefore);
        return true;
    }
    // Written back from the last record to the first, so that the earliest (the original
    // bytes) of a sector journaled twice is what stays. Each record's bytes are read from the
    // journal as it is put back: the journal may be as large as the volume.
    uint8_t original[kSector];
    for (auto r = contents.records.rbegin(); r != contents.records.rend(); ++r) {
        if (!contents.bytesOf(*r, original))
            return file_.disk_.fail(EIO);
        if (file_.disk_.directWrite(r->offset, original, r->length) != r->length)
            return false;
    }
    if (sizeOnDisk(file_.fd_) > contents.sizeBefore) {
        volumeIoEvent(VolumeIoEvent::VolumeTruncate);
        file_.disk_.dropReadAhead();
        if (ftruncate(file_.fd_, static_cast<off_t>(contents.sizeBefore)) != 0)
            return file_.disk_.fail(errno);
        file_.diskSize_ = contents.sizeBefore;
        file_.disk_.noteOwnChange(file_.diskSize_);
    }
    volumeIoEvent(VolumeIoEvent::VolumeSync);
    if (fdatasync(file_.fd_) != 0)
        return file_.disk_.fail(errno);
    volumeIoEvent(VolumeIoEvent::JournalRetire);
    if (::unlink(journalPath.c_str()) != 0 && errno != ENOENT)
        return file_.disk_.fail(errno);
    syncFolderOf(journalPath);
    struct stat st { };
    file_.size_ = fstat(file_.fd_, &st) == 0 ? clampSize(st.st_size) : 0;
    file_.diskSize_ = sizeOnDisk(file_.fd_);
    return true;
}

bool VolumeFileJournalKeeping::journalChanges(
    const VolumeJournal::Contents& contents, uint32_t offset, uint32_t length) const
{
    file_.diskLock_.AssertHeld();
    const uint64_t end = uint64_t(offset) + length;
    std::set<uint32_t> seen;
    std::vector<uint8_t> now;
    uint8_t original[kSector];
    for (const VolumeJournal::Record& r : contents.records) {
        // The first record of a stretch holds its original bytes; later ones only states between.
        if (!seen.insert(r.offset).second)
            continue;
        const uint64_t from = std::max<uint64_t>(offset, r.offset);
        const uint64_t to = std::min<uint64_t>(end, uint64_t(r.offset) + r.length);
        if (from >= to)
            continue;
        now.assign(to - from, 0);
        // What cannot be read is not told as changed: the words would be a guess.
        const ssize_t got = pread(file_.fd_, now.data(), now.size(), static_cast<off_t>(from));
        if (got == static_cast<ssize_t>(now.size()) && contents.bytesOf(r, original)
            && std::memcmp(now.data(), original + (from - r.offset), now.size()) != 0)
            return true;
    }
    return false;
}

bool VolumeFile::startJournal()
{
    RecursiveLockGuard disk(diskLock_);
    if (fd_ < 0)
        return false;
    journaled_ = true;
    recovered_ = false;
    watchChanged_ = false;
    journalMismatch_ = false;
    journalSetAside_.clear();
    const std::string journalPath = VolumeJournal::pathFor(path_);
    const VolumeJournal::Contents contents = VolumeJournal::read(journalPath);
    const uint64_t onDisk = sizeOnDisk(fd_);
    // A journal that names its file is applied only to that file; one of version 1 names none,
    // and is judged by the size alone.
    const VolumeJournal::Owner owner = !contents.valid ? VolumeJournal::Owner::This
        : contents.named                               ? VolumeJournal::ownerOf(contents, fd_, onDisk)
        : contents.sizeBefore > onDisk                 ? VolumeJournal::Owner::ThisCutShort
                                                       : VolumeJournal::Owner::This;
    if (owner == VolumeJournal::Owner::Another) {
        // Another file's: the one that was at this name when the save began was replaced since.
        // Its bytes are written nowhere; it goes aside, so that the file here opens as it is.
        DebugPrintf("Volume %s: its journal belongs to another file; not applied\n", path_.c_str());
        keeping_.setJournalAside(journalPath);
    } else if (owner == VolumeJournal::Owner::ThisCutShort) {
        // A save only ever grows the file, so the file is never shorter than before the save
        // its journal undoes: this file was cut since, and the journal's bytes belong to
        // another state of it. Nothing is written back.
        DebugPrintf("Volume %s: its journal is of a file of %u bytes, longer than this one; not applied\n",
            path_.c_str(), contents.sizeBefore);
        journalMismatch_ = true;
    } else if (contents.valid) {
        DebugPrintf("Volume %s: a save was cut short; the last good state is restored (%zu records)\n",
            path_.c_str(), contents.records.size());
        watchChanged_ = watchLength_ > 0 && keeping_.journalChanges(contents, watchOffset_, watchLength_);
        if (!keeping_.applyJournal(contents)) {
            DebugPrintf("Volume %s: the unfinished save cannot be undone: %s\n", path_.c_str(),
                std::strerror(lastError_));
            return false;
        }
        recovered_ = true;
    } else if (contents.present && !readOnly_) {
        // A journal whose header was cleared (or never written whole) undoes nothing. Its records
        // may still hold what its save overwrote (the volume's bytes in plain, when a kill cut the
        // scrub of a save that set a password short): they are overwritten before it goes.
        VolumeJournal::scrubAndRemove(journalPath);
    }
    committedSize_ = size_;
    keeping_.forgetJournaled();
    pendingSave_ = false;
    disk_.noteResting();
    return true;
}

bool VolumeFileDisk::stillNamed() const
{
    file_.diskLock_.AssertHeld();
    struct stat mine { };
    struct stat there { };
    if (file_.fd_ < 0 || fstat(file_.fd_, &mine) != 0)
        return true; // nothing to tell by
    if (mine.st_nlink == 0)
        return false;
    if (::stat(file_.path_.c_str(), &there) != 0)
        return errno != ENOENT && errno != ENOTDIR;
    return mine.st_dev == there.st_dev && mine.st_ino == there.st_ino;
}

bool VolumeFile::pathTakenByAnother() const
{
    RecursiveLockGuard disk(diskLock_);
    struct stat there { };
    return !path_.empty() && ::stat(path_.c_str(), &there) == 0 && !disk_.stillNamed();
}

bool VolumeFile::linkOpenFile(const std::string& to, int& error) const
{
    RecursiveLockGuard disk(diskLock_);
    error = 0;
    if (fd_ < 0) {
        error = EBADF;
        return false;
    }
    // The descriptor's own file, by its entry in /proc: whatever the path names meanwhile.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    error = errno;
    if (error != ENOENT || ::access("/proc/self/fd", F_OK) == 0)
        return false;
    // Without /proc: the path, then proof that it led to this file.
    if (::link(path_.c_str(), to.c_str()) != 0) {
        error = errno;
        return false;
    }
    struct stat mine { };
    struct stat there { };
    if (fstat(fd_, &mine) == 0 && ::stat(to.c_str(), &there) == 0 && mine.st_dev == there.st_dev
        && mine.st_ino == there.st_ino)
        return true;
    ::unlink(to.c_str());
    error = ESTALE;
    return false;
}

bool VolumeFile::isFileAt(const std::string& other) const
{
    RecursiveLockGuard disk(diskLock_);
    struct stat mine { };
    struct stat there { };
    return fd_ >= 0 && fstat(fd_, &mine) == 0 && ::stat(other.c_str(), &there) == 0
        && mine.st_dev == there.st_dev && mine.st_ino == there.st_ino;
}

bool VolumeFile::unlinked() const
{
    struct stat st { };
    return fd_ >= 0 && fstat(fd_, &st) == 0 && st.st_nlink == 0;
}

void VolumeFileDisk::noteResting(const std::vector<uint32_t>& saved)
{
    file_.diskLock_.AssertHeld();
    VolumeFileState::Resting& resting = file_.resting_;
    resting = VolumeFileState::Resting();
    struct stat st { };
    if (file_.fd_ < 0 || fstat(file_.fd_, &st) != 0)
        return;
    resting.size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
    resting.modifiedSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
    resting.modifiedNanoseconds = static_cast<int64_t>(st.st_mtim.tv_nsec);
    resting.committedSize = file_.committedSize_;
    resting.known = true;
    // Sectors that cannot be read tell nothing.
    if (!VolumeJournal::identityOf(file_.fd_, resting.committedSize, resting.identity))
        resting.identity.samples = 0;
    for (const uint32_t k : saved) {
        uint32_t crc = 0;
        if (static_cast<uint64_t>(k) * kSector < resting.committedSize
            && VolumeJournal::sectorCrc(file_.fd_, resting.committedSize, k, crc))
            resting.lastSaved.emplace_back(k, crc);
    }
}

void VolumeFileDisk::noteOwnChange(uint64_t sizeNow)
{
    file_.diskLock_.AssertHeld();
    // A save writes many sectors: none of its writes looks at the disk again for what it
    // changed. The size is known from the change; the time is taken once, at the next look.
    VolumeFileState::Resting& resting = file_.resting_;
    if (!resting.known)
        return;
    resting.size = sizeNow;
    resting.timeTakenBeforeOwnChange = true;
}

bool VolumeFileDisk::contentsAsLeft() const
{
    file_.diskLock_.AssertHeld();
    VolumeFileState::Resting& resting = file_.resting_; // not const: the checker loses a const alias's lock
    // The sectors noted when the file was last left: the samples, then where the last save wrote.
    std::vector<std::pair<uint32_t, uint32_t>> noted;
    for (uint32_t i = 0; i < resting.identity.samples; ++i)
        noted.emplace_back(VolumeJournal::sampleSector(resting.committedSize, i), resting.identity.crc[i]);
    for (const auto& [k, crc] : resting.lastSaved)
        noted.emplace_back(k, crc);
    for (const auto& [k, crc] : noted) {
        // Sectors the save under way wrote (journaled first) hold its bytes now, not those noted.
        if (file_.keeping_.sectorJournaled(k))
            continue;
        uint32_t now = 0;
        if (!VolumeJournal::sectorCrc(file_.fd_, resting.committedSize, k, now) || now != crc)
            return false;
    }
    return true;
}

VolumeFileDisk::AtPath VolumeFileDisk::fileIsOwn(bool thorough)
{
    file_.diskLock_.AssertHeld();
    VolumeFileState::Resting& resting = file_.resting_; // not const: the checker loses a const alias's lock
    struct stat st { };
    if (resting.known && fstat(file_.fd_, &st) == 0) {
        // Nothing but this object changes the file's size: another size says another program
        // wrote it.
        const auto size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
        if (size != resting.size)
            return AtPath::Overwritten;
        // Another modification time says only that something set it: a touch, or a backup tool
        // that copied the same bytes over the file, leave the volume whole. Its contents decide:
        // where the last save wrote and the samples spread over the file. An older copy of the
        // volume differs from it where the saves since wrote, another volume almost everywhere.
        // During a save, before it is made durable, they are read whatever the time says.
        // After this object's own change the time on disk is the one it set: taken now.
        const bool timeKept = resting.timeTakenBeforeOwnChange
            || (st.st_mtim.tv_sec == resting.modifiedSeconds
                && st.st_mtim.tv_nsec == resting.modifiedNanoseconds);
        if ((!timeKept || (thorough && file_.journal_.isOpen())) && !contentsAsLeft())
            return AtPath::Overwritten;
        if (!timeKept)
            DebugPrintf("Volume %s: its modification time was set by another program; its contents are "
                        "as they were\n",
                file_.path_.c_str());
        resting.modifiedSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
        resting.modifiedNanoseconds = static_cast<int64_t>(st.st_mtim.tv_nsec);
        resting.timeTakenBeforeOwnChange = false;
    }
    return stillNamed() ? AtPath::Own : AtPath::Moved;
}

bool VolumeFileDisk::writableInPlace()
{
    file_.diskLock_.AssertHeld();
    // A file another program wrote over is never written again. A file moved away from the
    // path still is, up to its end: it is this object's own (a rollback puts it back).
    if (file_.overwritten_)
        return false;
    if (!file_.journaled_ || fileIsOwn(false) != AtPath::Overwritten)
        return true;
    fileReplaced(AtPath::Overwritten);
    return false;
}

bool VolumeFileDisk::fileReplaced(AtPath what)
{
    file_.diskLock_.AssertHeld();
    if (!file_.replaced_)
        DebugPrintf("Volume %s: %s; nothing is written\n", file_.path_.c_str(),
            what == AtPath::Overwritten ? "another program wrote over the open file"
                                        : "the path no longer names the open file");
    file_.replaced_ = true;
    if (what == AtPath::Overwritten && !file_.overwritten_) {
        file_.overwritten_ = true;
        // The file is another program's now: its lock is not this object's to hold (the file
        // may be opened again as what it is now).
        flock(file_.fd_, LOCK_UN);
    }
    // A file no name leads to any more ends with this object: the journal of its unfinished save
    // serves no one, and would only lie beside the file now at the path. Nor does the journal of
    // a file another program wrote over: the bytes it would put back are not that program's.
    struct stat st { };
    if (file_.journal_.isOpen() && (file_.overwritten_ || (fstat(file_.fd_, &st) == 0 && st.st_nlink == 0)))
        file_.journal_.retire(false);
    return writeFailed(VolumeFile::kFileReplaced);
}

bool VolumeFile::confirmOwnFile()
{
    RecursiveLockGuard disk(diskLock_);
    if (fd_ < 0 || !journaled_ || readOnly_)
        return true;
    if (replaced_)
        return false;
    const VolumeFileDisk::AtPath at = disk_.fileIsOwn(true);
    if (at == VolumeFileDisk::AtPath::Own)
        return true;
    disk_.fileReplaced(at);
    return false;
}

bool VolumeFile::beginMove(const std::string& newPath, int& error)
{
    RecursiveLockGuard disk(diskLock_);
    error = 0;
    struct stat st { };
    if (fd_ < 0 || ::lstat(newPath.c_str(), &st) == 0) {
        error = fd_ < 0 ? EBADF : EEXIST;
        return false;
    }
    if (overwritten_) {
        // Its bytes are another program's now: a copy of them would not be this volume.
        error = kFileReplaced;
        return false;
    }
    const std::string part = newPath + ".part";
    const int to = ::open(part.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (to < 0) {
        error = errno;
        return false;
    }
    // Locked from the start, as the volume it becomes: a copy under way is told from one that a
    // program ended before it was done (which no one holds).
    (void)flock(to, LOCK_EX | LOCK_NB);
    // Every byte as it is now: the disk's, the overwrites kept in memory, the window's.
    std::vector<uint8_t> chunk(1u << 20);
    const uint32_t size = size_;
    bool ok = true;
    for (uint32_t at = 0; ok && at < size;) {
        const uint32_t want = std::min<uint32_t>(static_cast<uint32_t>(chunk.size()), size - at);
        const uint32_t got = windowing_.readStored(at, chunk.data(), want);
        ok = got == want;
        for (uint32_t done = 0; ok && done < got;) {
            // The copy takes new room on the disk: the test seam of a full disk refuses it.
            if (const int refusal = volumeRoomRefusal(); refusal != 0) {
                errno = refusal;
                ok = false;
                break;
            }
            const ssize_t w = pwrite(to, chunk.data() + done, got - done, static_cast<off_t>(at + done));
            if (w < 0 && errno == EINTR)
                continue;
            ok = w > 0;
            done += w > 0 ? static_cast<uint32_t>(w) : 0;
        }
        at += got;
        if (!ok)
            error = errno != 0 ? errno : EIO;
    }
    if (!ok) {
        ::close(to);
        ::unlink(part.c_str());
        return false;
    }
    // The file left behind gets its last save back (it may live on under another name).
    if (journaled_)
        rollback();
    if (journal_.isOpen())
        journal_.abandon();
    ::close(fd_);
    fd_ = to;
    path_ = newPath;
    movePart_ = part;
    journaled_ = false;
    replaced_ = false;
    resting_ = Resting();
    readOnly_ = false;
    folderReadOnly_ = false;
    writesHeld_ = false;
    kept_.clear();
    keeping_.forgetJournaled();
    windowing_.restartAt(0);
    disk_.dropReadAhead();
    size_ = size;
    diskSize_ = size;
    committedSize_ = 0;
    wrote_ = true;
    clearErrors();
    return true;
}

bool VolumeFile::finishMove(int& error)
{
    RecursiveLockGuard disk(diskLock_);
    error = 0;
    if (fd_ < 0 || movePart_.empty()) {
        error = EBADF;
        return false;
    }
    flushWindow();
    if (ioError_ || !disk_.trimReserve() || fdatasync(fd_) != 0) {
        error = lastError_ != 0 ? lastError_.load() : errno;
        return false;
    }
    if (::link(movePart_.c_str(), path_.c_str()) != 0) {
        error = errno;
        return false;
    }
    ::unlink(movePart_.c_str());
    syncFolderOf(path_);
    movePart_.clear();
    if (lock() == LockStatus::Busy) {
        error = EBUSY;
        return false;
    }
    return startJournal();
}

void VolumeFileJournalKeeping::setJournalAside(const std::string& journalPath)
{
    file_.diskLock_.AssertHeld();
    // "<volume>.journal.not-applied", numbered when that is taken; a folder that cannot be
    // written keeps it where it is, and the next open that can write puts it aside.
    file_.journalSetAside_ = journalPath;
    if (file_.readOnly_)
        return;
    for (int n = 1; n < 1000; ++n) {
        const std::string aside = journalPath + ".not-applied" + (n == 1 ? "" : "-" + std::to_string(n));
        if (::link(journalPath.c_str(), aside.c_str()) == 0) {
            ::unlink(journalPath.c_str());
            syncFolderOf(journalPath);
            file_.journalSetAside_ = aside;
            return;
        }
        if (errno != EEXIST)
            return;
    }
}

bool VolumeFile::discardJournal()
{
    RecursiveLockGuard disk(diskLock_);
    if (!journalMismatch_ || readOnly_)
        return !journalMismatch_;
    // What it kept (bytes in plain, perhaps) does not outlive it.
    if (!VolumeJournal::scrubAndRemove(VolumeJournal::pathFor(path_)))
        return disk_.writeFailed(errno != 0 ? errno : EIO);
    journalMismatch_ = false;
    return true;
}

bool VolumeFile::rollback()
{
    RecursiveLockGuard disk(diskLock_);
    if (fd_ < 0)
        return false;
    windowing_.restartAt(0);
    disk_.dropReadAhead();
    if (readOnly_)
        return true;
    if (overwritten_) {
        // The file is another program's now: only what this object kept in memory goes.
        kept_.clear();
        keeping_.forgetJournaled();
        pendingSave_ = false;
        scrubJournal_ = false;
        size_ = committedSize_;
        return true;
    }
    if (!journaled_) {
        size_ = committedSize_;
        return disk_.trimReserve();
    }
    kept_.clear();
    bool ok = true;
    if (journal_.isOpen()) {
        journal_.abandon();
        ok = keeping_.applyJournal(VolumeJournal::read(VolumeJournal::pathFor(path_)));
    } else if (sizeOnDisk(fd_) > committedSize_) {
        volumeIoEvent(VolumeIoEvent::VolumeTruncate);
        ok = ftruncate(fd_, static_cast<off_t>(committedSize_)) == 0 || disk_.writeFailed(errno);
        diskSize_ = sizeOnDisk(fd_);
        disk_.noteOwnChange(diskSize_);
    }
    size_ = committedSize_;
    diskSize_ = sizeOnDisk(fd_);
    keeping_.forgetJournaled();
    pendingSave_ = false;
    scrubJournal_ = false;
    if (ok && !replaced_)
        disk_.noteResting();
    return ok;
}

uint32_t VolumeFile::Seek(uint32_t offset)
{
    assertHeldIfGiven(positionOwner_);
    RecursiveLockGuard disk(diskLock_);
    if (offset == position_)
        return position_;
    if ((offset & 0x80000000u) == 0 && windowing_.windowHolds(offset)) {
        position_ = offset;
        return position_;
    }
    flushWindow();
    position_ = (offset & 0x80000000u) ? size_.load() : offset;
    return position_;
}

uint32_t VolumeFile::tell() const
{
    assertHeldIfGiven(positionOwner_);
    RecursiveLockGuard disk(diskLock_);
    return position_;
}

uint32_t VolumeFileWindow::readStored(uint32_t p, uint8_t* out, uint32_t n)
{
    file_.diskLock_.AssertHeld();
    // A volume's bytes end at its size: what lies past it on disk (room taken ahead) is not
    // part of it.
    if (file_.endGuard_)
        n = p >= file_.size_ ? 0 : std::min(n, file_.size_ - p);
    uint32_t done = 0;
    while (done < n) {
        const uint64_t at = static_cast<uint64_t>(p) + done;
        if (at >= VolumeFile::kInvalidSize)
            break;
        const auto cur = static_cast<uint32_t>(at);
        if (windowHolds(cur)) {
            const uint32_t take = std::min(n - done, windowStart_ + windowLength_ - cur);
            std::memcpy(out + done, window_.data() + (cur - windowStart_), take);
            done += take;
            continue;
        }
        if (file_.fd_ < 0)
            break;
        uint32_t want = n - done;
        // Bytes inside the window are always taken from the window in the next pass.
        if (windowCapacity_ > 0 && windowLength_ > 0
            && cur<windowStart_&& static_cast<uint64_t>(cur) + want> windowStart_)
            want = windowStart_ - cur;
        const int64_t got = file_.disk_.diskRead(cur, out + done, want);
        if (got <= 0)
            break;
        done += static_cast<uint32_t>(got);
    }
    return done;
}

uint32_t VolumeFile::read(void* buffer, uint32_t n)
{
    assertHeldIfGiven(positionOwner_);
    if (!buffer || n == 0)
        return 0;
    RecursiveLockGuard disk(diskLock_);
    auto* out = static_cast<uint8_t*>(buffer);
    const uint32_t p = position_;
    const uint32_t done = windowing_.readStored(p, out, n);
    if (cipher_ && done > 0)
        cryptStreamAt(out, out, done, cipher_, p);
    position_ = p + done;
    disk_.raiseSize(position_);
    return done;
}

uint32_t VolumeFile::readAt(uint32_t offset, void* buffer, uint32_t n)
{
    if (!buffer || n == 0)
        return 0;
    RecursiveLockGuard disk(diskLock_);
    return windowing_.readStored(offset, static_cast<uint8_t*>(buffer), n);
}

bool VolumeFile::readWordAt(uint32_t offset, uint32_t& word)
{
    uint8_t bytes[4];
    if (readAt(offset, bytes, 4) != 4)
        return false;
    word = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8
        | static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return true;
}

uint32_t VolumeFile::write(const void* buffer, uint32_t n)
{
    assertHeldIfGiven(positionOwner_);
    if (!buffer || n == 0)
        return 0;
    RecursiveLockGuard disk(diskLock_);
    if (fd_ < 0)
        return 0;
    if (readOnly_ || writesHeld_ || replaced_) {
        lastError_ = readOnly_ ? EROFS : replaced_ ? kFileReplaced : EPERM;
        if (writeRefusalListener_)
            writeRefusalListener_();
        return 0;
    }
    const auto* data = static_cast<const uint8_t*>(buffer);
    const uint32_t p = position_;
    if (endGuard_ && p > size_) {
        // Every block of a volume is written inside it or at its end: an offset past the end
        // comes from a link that does not belong to this file, and nothing is written there.
        DebugPrintf("Error, volume %s: a write of %u bytes at offset %u, past the end at %u, was refused\n",
            path_.c_str(), n, p, size_.load());
        disk_.writeFailed(kWritePastEnd);
        return 0;
    }
    if (static_cast<uint64_t>(p) + n > kSizeLimit) {
        if (!full_)
            DebugPrintf(
                "Error, volume full: %u bytes at offset %u would pass the %u-byte limit\n", n, p, kSizeLimit);
        full_ = true;
        disk_.writeFailed(EFBIG);
        return 0;
    }
    // The room the bytes need on disk is taken now, so that a full disk refuses this write
    // rather than a later flush of the window.
    if (!disk_.reserve(p, static_cast<uint64_t>(p) + n))
        return 0;

    const uint32_t capacity = windowing_.capacity();
    if (capacity == 0) {
        const uint32_t written = windowing_.rawWrite(p, data, n, true);
        position_ = p + written;
        disk_.raiseSize(position_);
        return written;
    }

    // The window continues from its end or restarts at p.
    if (windowing_.empty()) {
        windowing_.restartAt(p);
    } else if (p < windowing_.start() || p > windowing_.end()) {
        flushWindow();
        // Bytes the window could not write stay in it (a later save or a move takes them).
        if (windowing_.windowPending())
            return 0;
        windowing_.restartAt(p);
    }

    const uint32_t windowStart = windowing_.start();
    const uint64_t capacityEnd = static_cast<uint64_t>(windowStart) + capacity;
    if (p >= windowStart && static_cast<uint64_t>(p) + n <= capacityEnd) {
        windowing_.put(p, data, n);
        position_ = p + n;
        disk_.raiseSize(position_);
        return n;
    }

    uint32_t taken = 0;
    if (p >= windowStart && p < capacityEnd) {
        const auto first = static_cast<uint32_t>(capacityEnd - p);
        windowing_.put(p, data, first);
        taken = first;
    }
    if (n - taken > capacity) {
        flushWindow();
        if (windowing_.windowPending()) {
            position_ = p + taken;
            disk_.raiseSize(position_);
            return taken;
        }
        while (n - taken > capacity) {
            const uint32_t written = windowing_.rawWrite(p + taken, data + taken, capacity, true);
            taken += written;
            if (written < capacity) {
                position_ = p + taken;
                disk_.raiseSize(position_);
                return taken;
            }
        }
    }
    if (taken < n) {
        flushWindow();
        if (windowing_.windowPending()) {
            position_ = p + taken;
            disk_.raiseSize(position_);
            return taken;
        }
        windowing_.restartAt(p + taken);
        windowing_.put(p + taken, data + taken, n - taken);
        taken = n;
    }
    position_ = p + taken;
    disk_.raiseSize(position_);
    return taken;
}

uint32_t VolumeFile::writeWords(const uint32_t* words, int count)
{
    if (!words || count <= 0 || count > 1024)
        return 0;
    uint8_t bytes[4096];
    RecursiveLockGuard disk(diskLock_);
    for (int i = 0; i < count; ++i) {
        bytes[4 * i] = static_cast<uint8_t>(words[i]);
        bytes[4 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
        bytes[4 * i + 2] = static_cast<uint8_t>(words[i] >> 16);
        bytes[4 * i + 3] = static_cast<uint8_t>(words[i] >> 24);
    }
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
    RecursiveLockGuard disk(diskLock_);
    const Blowfish* saved = cipher_;
    cipher_ = nullptr;
    const uint32_t got = read(bytes, static_cast<uint32_t>(count) * 4);
    cipher_ = saved;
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
