/*
 * Keeps the original bytes of volume sectors in a side file and reads such a file back, with the
 * test hook its writes pass through. On the writing side, create() puts down a header, add()
 * gathers records in memory, sync() appends them and makes them durable, and retire() or abandon()
 * ends the journal; one nonce ties the records to their header. On the reading side, read() walks
 * the file once and keeps only the place of each record, ownerOf() compares the volume with the
 * sampled checksums, and Contents::bytesOf() fetches and checks the bytes again when they are
 * wanted.
 */
#include "core/store/volume_journal.h"

#include "core/debug_printf.h"
#include "core/little_endian.h"
#include "core/store/volume_io_hook.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn {

// ---------------------------------------------------------------------------------------------
// The crash tests' hook

namespace {

std::atomic<VolumeIoHook> gHook { nullptr };
std::atomic<VolumeWriteWatch> gWriteWatch { nullptr };

} // namespace

void setVolumeIoHook(VolumeIoHook hook)
{
    gHook.store(hook);
}

int volumeRoomRefusal()
{
    // The variable and the file are looked up at each call, so a test can fill and free the disk
    // while the program runs, by making and deleting the file.
    const char* flag = std::getenv("QUARN_TEST_NO_ROOM");
    if (flag == nullptr || *flag == 0)
        return 0;
    struct stat st { };
    return ::stat(flag, &st) == 0 ? ENOSPC : 0;
}

void setVolumeWriteWatch(VolumeWriteWatch watch)
{
    gWriteWatch.store(watch);
}

void volumeWriteWatch(uint64_t offset, uint32_t bytes, uint64_t volumeEnd)
{
    // The pointer is loaded once into a local: with a second load, a watch removed between the
    // test and the call would be called through null.
    if (VolumeWriteWatch watch = gWriteWatch.load(std::memory_order_relaxed))
        watch(offset, bytes, volumeEnd);
}

uint32_t volumeIoEvent(VolumeIoEvent event, uint32_t bytes)
{
    VolumeIoHook hook = gHook.load(std::memory_order_relaxed);
    if (!hook)
        return bytes;
    // The hook's answer is capped at the count offered, so no hook can make a caller write past
    // the end of its buffer.
    return std::min(hook(event, bytes), bytes);
}

// ---------------------------------------------------------------------------------------------

namespace {

// Byte offsets in the header. Offset 28 holds the checksum in version 1 and the first sample in
// version 2, so the version must be known before anything from offset 24 on is read.
constexpr uint32_t kNonceAt = 8;
constexpr uint32_t kSizeAt = 16;
constexpr uint32_t kSectorAt = 20;
constexpr uint32_t kHeaderCrcAt = 28; // version 1
constexpr uint32_t kSampleCountAt = 24; // version 2
constexpr uint32_t kSamplesAt = 28;
constexpr uint32_t kInodeAt = 92;
constexpr uint32_t kDeviceAt = 100;
constexpr uint32_t kNamedHeaderCrcAt = 108;
// 28 + 4 × 16 = 92: changing the number of samples moves every later field, and these checks stop
// the build until the offsets agree again.
static_assert(kSamplesAt + 4 * VolumeJournal::kSamples == kInodeAt);
static_assert(kNamedHeaderCrcAt + 4 == VolumeJournal::kNamedHeaderBytes);

// Reads n bytes at an offset; false when they cannot all be read.
bool readAllAt(int fd, uint8_t* out, size_t n, uint64_t at)
{
    size_t got = 0;
    while (got < n) {
        const ssize_t r = pread(fd, out + got, n - got, static_cast<off_t>(at + got));
        if (r < 0 && errno == EINTR)
            continue;
        // A return of 0 is the end of the file: a short read counts as a failure, and errno then
        // says nothing about it.
        if (r <= 0)
            return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

// The bytes of sector k of a volume of `size` bytes.
uint32_t sectorBytes(uint32_t size, uint32_t k)
{
    // Computed in 64 bits, since k × 4096 can pass 32 bits. With size 10000, sector 2 starts at
    // 8192 and has 1808 bytes; sector 3 starts at 12288, past the end, and has 0.
    const uint64_t start = static_cast<uint64_t>(k) * VolumeJournal::kSectorBytes;
    return start >= size
        ? 0
        : static_cast<uint32_t>(std::min<uint64_t>(VolumeJournal::kSectorBytes, size - start));
}

const uint32_t* crcTable()
{
    // The table is filled on the first call; the language makes this initialisation run once even
    // when threads arrive together.
    static const auto* table = [] {
        static uint32_t t[256];
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

void putU64(uint8_t* p, uint64_t v)
{
    putU32(p, static_cast<uint32_t>(v));
    putU32(p + 4, static_cast<uint32_t>(v >> 32));
}

uint64_t getU64(const uint8_t* p)
{
    return static_cast<uint64_t>(getU32(p)) | static_cast<uint64_t>(getU32(p + 4)) << 32;
}

// The checksum runs over the 16 bytes of nonce, offset and length, then on over the data. A record
// with the right bytes but a wrong place, or one written under another journal's nonce, therefore
// does not check out.
uint32_t recordCrc(uint64_t nonce, uint32_t offset, uint32_t length, const uint8_t* bytes)
{
    uint8_t head[16];
    putU64(head, nonce);
    putU32(head + 8, offset);
    putU32(head + 12, length);
    return VolumeJournal::crc32(bytes, length, VolumeJournal::crc32(head, sizeof head));
}

// Writes all n bytes at an offset through the hook (which may tear the write). False with errno
// set when a write failed.
bool writeAllAt(int fd, const uint8_t* data, size_t n, uint64_t at, VolumeIoEvent event)
{
    struct stat st { };
    // Only a write that would end past the file's present size is refused; overwriting bytes
    // already there, as retire() does with zeros, takes no new room and goes on.
    if (const int refusal = volumeRoomRefusal();
        refusal != 0 && fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) < at + n) {
        errno = refusal;
        return false;
    }
    size_t allowed = n;
    // The hook counts in 32 bits, so a larger write goes ahead without being reported to it.
    if (n <= UINT32_MAX)
        allowed = volumeIoEvent(event, static_cast<uint32_t>(n));
    size_t done = 0;
    bool torn = allowed < n;
    while (done < n) {
        // A torn write goes out in two parts. With n = 4096 and allowed = 1000, the first pwrite
        // asks for 1000 bytes, TornWriteDone is reported once they are written, and the loop goes
        // on with the other 3096.
        const size_t want = torn && done < allowed ? allowed - done : n - done;
        const ssize_t w = pwrite(fd, data + done, want, static_cast<off_t>(at + done));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            // A write of 0 bytes sets no errno, yet callers copy errno into error_, so a value is
            // given here.
            if (w == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<size_t>(w);
        if (torn && done >= allowed) {
            torn = false;
            volumeIoEvent(VolumeIoEvent::TornWriteDone);
        }
    }
    return true;
}

uint64_t newNonce()
{
    uint64_t nonce = 0;
    // The nonce has to differ between journals, not to be secret, so the time mixed with the
    // process id will do when getrandom gives less than 8 bytes.
    if (getrandom(&nonce, sizeof nonce, 0) != static_cast<ssize_t>(sizeof nonce))
        nonce = static_cast<uint64_t>(time(nullptr)) ^ (static_cast<uint64_t>(getpid()) << 32);
    return nonce;
}

} // namespace

uint32_t VolumeJournal::crc32(const uint8_t* data, size_t n, uint32_t crc)
{
    const uint32_t* table = crcTable();
    // Inverting on the way in and again on the way out lets calls be chained: passing the result
    // for one block as crc for the next gives the checksum of both joined. recordCrc() relies on
    // this.
    crc = ~crc;
    for (size_t i = 0; i < n; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

bool syncFolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    // "a.journal" gives ".", "/a.journal" gives "/", and "/d/a.journal" gives "/d".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // EINVAL means that the file system cannot sync a folder at all; that counts as success, or no
    // save could ever complete there.
    const bool ok = fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return ok;
}

// The journal's descriptor, open for reading while contents read from it live.
struct VolumeJournal::OpenJournal {
    explicit OpenJournal(int descriptor)
        : fd(descriptor)
    { }
    // Contents holds this through a shared_ptr, so the descriptor is closed when the last copy
    // goes. Copying the object itself is barred because two owners would close the same
    // descriptor.
    ~OpenJournal() { ::close(fd); }
    OpenJournal(const OpenJournal&) = delete;
    OpenJournal& operator=(const OpenJournal&) = delete;
    const int fd;
};

bool VolumeJournal::Contents::bytesOf(const Record& r, uint8_t* out) const
{
    // The length is checked before the read, because out needs room for no more than kSectorBytes.
    // The checksum is taken again since the file may have changed after read(); on false, out may
    // already be partly overwritten.
    return file && r.length > 0 && r.length <= kSectorBytes && readAllAt(file->fd, out, r.length, r.at)
        && recordCrc(nonce, r.offset, r.length, out) == r.crc;
}

VolumeJournal::Contents VolumeJournal::read(const std::string& path)
{
    Contents contents;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return contents;
    // Set before any check, so a caller can tell a garbled journal (present, not valid) from none
    // at all.
    contents.present = true;
    // From here on the descriptor has an owner, so each early return below closes it.
    auto file = std::make_shared<const OpenJournal>(fd);
    struct stat st { };
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return contents;
    // A journal never holds more than the volume's 2 GB and its record heads.
    const uint64_t size = static_cast<uint64_t>(std::min<off_t>(st.st_size, off_t(1) << 32));
    // Read in pieces of a mebibyte: the records are only walked here, their bytes stay in the file.
    std::vector<uint8_t> piece(std::min<uint64_t>(size, 1u << 20));
    uint64_t pieceAt = 0;
    uint64_t pieceLength = 0;
    // The n bytes at `at`, or null past what can be read.
    auto view = [&](uint64_t at, uint64_t n) -> const uint8_t* {
        // The window holds the bytes from pieceAt on. A miss refills it starting exactly at the
        // offset asked for, so a record that straddles the end of one window is read whole in the
        // next.
        if (at >= pieceAt && at + n <= pieceAt + pieceLength)
            return piece.data() + (at - pieceAt);
        if (n > piece.size() || at + n > size)
            return nullptr;
        const uint64_t want = std::min<uint64_t>(piece.size(), size - at);
        // The window is emptied before the read: a read that fails midway leaves mixed bytes in
        // the buffer, which no later call may take for the old window.
        pieceLength = 0;
        if (!readAllAt(fd, piece.data(), static_cast<size_t>(want), at))
            return nullptr;
        pieceAt = at;
        pieceLength = want;
        return piece.data();
    };
    // Asks for no more than the file has, since a version 1 journal without records is only 32
    // bytes long.
    const uint8_t* h = view(0, std::min<uint64_t>(size, kNamedHeaderBytes));
    if (size < kHeaderBytes || h == nullptr)
        return contents;
    const uint32_t version = getU32(h + 4);
    // A version 2 file shorter than 112 bytes is not named, and the test below then rejects it,
    // because the unnamed branch accepts version 1 alone.
    const bool named = version == kVersion && size >= kNamedHeaderBytes;
    if (getU32(h) != kMagic || (version != kVersion && version != kUnnamedVersion)
        || getU32(h + kSectorAt) != kSectorBytes
        || (named ? getU32(h + kNamedHeaderCrcAt) != crc32(h, kNamedHeaderCrcAt)
                  : version != kUnnamedVersion || getU32(h + kHeaderCrcAt) != crc32(h, kHeaderCrcAt)))
        return contents;
    contents.valid = true;
    contents.named = named;
    if (named) {
        // The count comes from the file and is used as an index bound, so it is held to the size
        // of the array.
        contents.identity.samples = std::min(getU32(h + kSampleCountAt), kSamples);
        for (uint32_t i = 0; i < kSamples; ++i)
            contents.identity.crc[i] = getU32(h + kSamplesAt + 4 * i);
        contents.identity.inode = getU64(h + kInodeAt);
        contents.identity.device = getU64(h + kDeviceAt);
    }
    contents.sizeBefore = getU32(h + kSizeAt);
    contents.nonce = getU64(h + kNonceAt);
    contents.file = std::move(file);
    uint64_t at = named ? kNamedHeaderBytes : kHeaderBytes;
    for (;;) {
        const uint8_t* head = view(at, kRecordHeadBytes);
        if (head == nullptr)
            break;
        // These are copied out because the next view() may refill the buffer that head points
        // into.
        const uint32_t offset = getU32(head);
        const uint32_t length = getU32(head + 4);
        const uint32_t crc = getU32(head + 8);
        // A zero length must end the walk, as a stretch of zeros would otherwise pass for a
        // record. The sum is taken in 64 bits so that a large offset cannot wrap round and seem to
        // lie inside the volume.
        if (length == 0 || length > kSectorBytes
            || static_cast<uint64_t>(offset) + length > contents.sizeBefore)
            break;
        const uint8_t* r = view(at, kRecordHeadBytes + length);
        if (r == nullptr || crc != recordCrc(contents.nonce, offset, length, r + kRecordHeadBytes))
            break;
        contents.records.push_back({ offset, length, at + kRecordHeadBytes, crc });
        at += kRecordHeadBytes + length;
    }
    return contents;
}

VolumeJournal::~VolumeJournal()
{
    // A journal destroyed without retire() stays on disk, so a save left early can still be
    // undone.
    abandon();
}

uint32_t VolumeJournal::sampleCount(uint32_t size)
{
    // Rounds up without the overflow that size + 4095 could have: 10000 bytes give 9999 / 4096 + 1
    // = 3 sectors. Zero is set apart because size - 1 would wrap.
    const uint32_t sectors = size == 0 ? 0 : (size - 1) / kSectorBytes + 1;
    return std::min(sectors, kSamples);
}

uint32_t VolumeJournal::sampleSector(uint32_t size, uint32_t i)
{
    const uint32_t sectors = size == 0 ? 0 : (size - 1) / kSectorBytes + 1;
    const uint32_t n = sampleCount(size);
    // Spreads the samples from the first sector to the last. With 100 sectors and 16 samples,
    // number 1 is 99 / 15 = 6 and number 15 is 99; with 16 sectors or fewer, number i is sector i.
    // One sample or none would divide by zero, hence the test. Changing this formula would make
    // journals already on disk name other sectors.
    return n <= 1 ? 0 : static_cast<uint32_t>(static_cast<uint64_t>(i) * (sectors - 1) / (n - 1));
}

bool VolumeJournal::identityOf(int fd, uint32_t size, Identity& identity)
{
    identity = Identity();
    identity.samples = sampleCount(size);
    struct stat st { };
    // A failed fstat leaves inode and device at 0 and is no failure here; only a sample that
    // cannot be read makes the call return false.
    if (fstat(fd, &st) == 0) {
        identity.inode = static_cast<uint64_t>(st.st_ino);
        identity.device = static_cast<uint64_t>(st.st_dev);
    }
    for (uint32_t i = 0; i < identity.samples; ++i)
        if (!sectorCrc(fd, size, sampleSector(size, i), identity.crc[i]))
            return false;
    return true;
}

bool VolumeJournal::sectorCrc(int fd, uint32_t size, uint32_t k, uint32_t& crc)
{
    uint8_t sector[kSectorBytes];
    const uint32_t n = sectorBytes(size, k);
    if (!readAllAt(fd, sector, n, static_cast<uint64_t>(k) * kSectorBytes))
        return false;
    crc = crc32(sector, n);
    return true;
}

VolumeJournal::Owner VolumeJournal::ownerOf(const Contents& contents, int fd, uint64_t fileSize)
{
    // Only sectors the save never journaled are sure to hold what they held when it began.
    std::vector<uint32_t> journaled;
    // Takes for granted that a record lies within one sector: only the sector its offset falls in
    // is marked.
    for (const Record& r : contents.records)
        journaled.push_back(r.offset / kSectorBytes);
    std::sort(journaled.begin(), journaled.end());
    const uint32_t size = contents.sizeBefore;
    uint8_t sector[kSectorBytes];
    int matched = 0;
    bool unreadable = false;
    for (uint32_t i = 0; i < contents.identity.samples && i < sampleCount(size); ++i) {
        const uint32_t k = sampleSector(size, i);
        if (std::binary_search(journaled.begin(), journaled.end(), k))
            continue;
        const uint32_t n = sectorBytes(size, k);
        const uint64_t start = static_cast<uint64_t>(k) * kSectorBytes;
        // A sector past the present end is missing, not different. It is noted and the loop goes
        // on, because a later decision needs to know whether the readable samples agree.
        if (start + n > fileSize || !readAllAt(fd, sector, n, start)) {
            unreadable = true;
            continue;
        }
        if (crc32(sector, n) != contents.identity.crc[i])
            return Owner::Another;
        ++matched;
    }
    if (unreadable || fileSize < size) {
        // Shorter than before the save: its own file cut since, when the samples that can be read
        // agree and it is the same file (an older copy of the volume agrees as far as it goes).
        struct stat st { };
        const bool same = fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_ino) == contents.identity.inode
            && static_cast<uint64_t>(st.st_dev) == contents.identity.device;
        // Of a 10-sector volume cut to 5, samples 0 to 4 can be compared and 5 to 9 cannot. At
        // least one must have matched, or the inode, which may be reused, would decide alone.
        return matched > 0 && same ? Owner::ThisCutShort : Owner::Another;
    }
    // A save that journaled every sample leaves nothing to tell by but the size.
    return Owner::This;
}

bool VolumeJournal::create(const std::string& path, uint32_t sizeBefore, const Identity* identity)
{
    // Closes a journal still open from before, whose descriptor would otherwise be lost.
    abandon();
    path_ = path;
    error_ = 0;
    pending_.clear();
    folderSynced_ = false;
    volumeIoEvent(VolumeIoEvent::JournalCreate);
    // O_TRUNC empties a journal already at this path, so one left by an unfinished save must be
    // dealt with before this call. Mode 0600 keeps the volume's bytes readable by its owner only,
    // and O_NOFOLLOW refuses a symbolic link.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        error_ = errno;
        DebugPrintf("Volume journal %s cannot be made: %s\n", path.c_str(), std::strerror(error_));
        return false;
    }
    nonce_ = newNonce();
    headerBytes_ = identity ? kNamedHeaderBytes : kHeaderBytes;
    // Starts as zeros so that the reserved field of version 1, which the checksum covers, has a
    // known value.
    uint8_t header[kNamedHeaderBytes] = {};
    putU32(header, kMagic);
    putU32(header + 4, identity ? kVersion : kUnnamedVersion);
    putU64(header + kNonceAt, nonce_);
    putU32(header + kSizeAt, sizeBefore);
    putU32(header + kSectorAt, kSectorBytes);
    if (identity) {
        putU32(header + kSampleCountAt, std::min(identity->samples, kSamples));
        for (uint32_t i = 0; i < kSamples; ++i)
            putU32(header + kSamplesAt + 4 * i, identity->crc[i]);
        putU64(header + kInodeAt, identity->inode);
        putU64(header + kDeviceAt, identity->device);
        putU32(header + kNamedHeaderCrcAt, crc32(header, kNamedHeaderCrcAt));
    } else {
        putU32(header + kHeaderCrcAt, crc32(header, kHeaderCrcAt));
    }
    if (!writeAllAt(fd_, header, headerBytes_, 0, VolumeIoEvent::JournalWrite)) {
        // Kept at once, since the trace, close and unlink below may each change errno.
        error_ = errno;
        DebugPrintf("Volume journal %s cannot be written: %s\n", path.c_str(), std::strerror(error_));
        ::close(fd_);
        fd_ = -1;
        ::unlink(path.c_str());
        return false;
    }
    end_ = headerBytes_;
    return true;
}

void VolumeJournal::add(uint32_t offset, const uint8_t* bytes, uint32_t n)
{
    // read() stops at a record with a length outside this range and would lose those after it, so
    // none is ever added.
    if (n == 0 || n > kSectorBytes)
        return;
    const size_t at = pending_.size();
    pending_.resize(at + kRecordHeadBytes + n);
    // Taken after the resize, which may move the buffer. The checksum below uses the nonce set by
    // create(), which must therefore come first.
    uint8_t* r = pending_.data() + at;
    putU32(r, offset);
    putU32(r + 4, n);
    putU32(r + 8, recordCrc(nonce_, offset, n, bytes));
    std::memcpy(r + kRecordHeadBytes, bytes, n);
}

bool VolumeJournal::sync()
{
    if (fd_ < 0)
        return false;
    if (!pending_.empty()) {
        if (!writeAllAt(fd_, pending_.data(), pending_.size(), end_, VolumeIoEvent::JournalWrite)) {
            error_ = errno;
            DebugPrintf("Volume journal %s cannot be written: %s\n", path_.c_str(), std::strerror(error_));
            // What reached the file is overwritten by the next attempt from the same place.
            return false;
        }
        // Moves only after the whole batch is written, so end_ stays the end of complete records.
        end_ += pending_.size();
        pending_.clear();
    }
    volumeIoEvent(VolumeIoEvent::JournalSync);
    // fdatasync also flushes the file's new length, without which the appended records could not
    // be read back.
    if (fdatasync(fd_) != 0) {
        error_ = errno;
        DebugPrintf("Volume journal %s cannot be synced: %s\n", path_.c_str(), std::strerror(error_));
        return false;
    }
    // Once is enough: the file keeps its name for as long as this journal is open.
    if (!folderSynced_) {
        if (!syncFolderOf(path_)) {
            error_ = errno;
            return false;
        }
        folderSynced_ = true;
    }
    return true;
}

bool VolumeJournal::retire(bool scrub)
{
    if (fd_ < 0)
        return true;
    volumeIoEvent(VolumeIoEvent::JournalRetire);
    // A cleared header makes the file meaningless even if its removal should not survive a power
    // loss; then it goes.
    static const uint8_t kZeros[kSectorBytes] = {};
    bool cleared = true;
    // Without scrub this is the header alone, 32 or 112 bytes in one pass. With scrub and end_ at
    // 10000, the passes write 4096, 4096 and 1808 bytes.
    const uint64_t clearTo = scrub ? end_ : headerBytes_;
    for (uint64_t at = 0; at < clearTo && cleared; at += kSectorBytes) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kSectorBytes, clearTo - at));
        cleared = writeAllAt(fd_, kZeros, n, at, VolumeIoEvent::JournalWrite);
    }
    // The zeros are synced before the unlink below, so the header is already void on disk if the
    // removal is lost.
    cleared = cleared && fdatasync(fd_) == 0;
    if (!cleared)
        error_ = errno;
    ::close(fd_);
    fd_ = -1;
    pending_.clear();
    const bool removed = ::unlink(path_.c_str()) == 0 || errno == ENOENT;
    if (!removed) {
        error_ = errno;
        DebugPrintf("Volume journal %s cannot be removed: %s\n", path_.c_str(), std::strerror(error_));
    }
    // Either is enough: read() finds no magic in a cleared header, and no file after a removal.
    return cleared || removed;
}

bool VolumeJournal::scrubAndRemove(const std::string& path)
{
    bool scrubbed = false;
    // Opened without O_TRUNC, as the zeros are meant to go over the bytes the file holds, up to
    // its present length.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    struct stat st { };
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        static const uint8_t kZeros[kSectorBytes] = {};
        const uint64_t size = static_cast<uint64_t>(st.st_size);
        scrubbed = true;
        for (uint64_t at = 0; at < size && scrubbed; at += kSectorBytes)
            scrubbed
                = writeAllAt(fd, kZeros, static_cast<size_t>(std::min<uint64_t>(kSectorBytes, size - at)), at,
                    VolumeIoEvent::JournalWrite);
        scrubbed = scrubbed && fdatasync(fd) == 0;
    }
    if (fd >= 0)
        ::close(fd);
    if (!scrubbed)
        DebugPrintf("Volume journal %s: what it held could not be overwritten\n", path.c_str());
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        // Saved and put back, because the trace may change the errno promised to the caller.
        const int error = errno;
        DebugPrintf("Volume journal %s cannot be removed: %s\n", path.c_str(), std::strerror(error));
        errno = error;
        return false;
    }
    syncFolderOf(path);
    return true;
}

void VolumeJournal::abandon()
{
    if (fd_ >= 0)
        ::close(fd_);
    // Marks the journal closed, so a second call, such as the destructor's, does not close a
    // descriptor number that may since belong to another file.
    fd_ = -1;
    pending_.clear();
}

} // namespace quarn
