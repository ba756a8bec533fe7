/*
 * Destroys, re-stamps and re-marks one file through its path. For deletion, the wipe settings
 * fixed at construction give a pass count; wipe() checks what the path leads to, has Overwrite()
 * fill the opened file, and only then renames and unlinks it, with each failure recorded through
 * fail(). restoreTimes() depends on an earlier successful readTimes(). Renaming never replaces an
 * existing file, and path_ stays as it was given even when setHidden() moves the file.
 */
#include "security/secure_file.h"

#include "core/crypto/random.h"
#include "core/crypto/secured_name.h"
#include "core/debug_printf.h"
#include "core/files/fd_io.h"
#include "core/files/file_rename.h"
#include "security/secured_volume.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quarn {
namespace {

constexpr int kBufferWords = int(SecureFile::kBufferBytes / 4);

uint32_t rotateLeft(uint32_t value, int bits)
{
    // Zero is handled apart because shifting a 32-bit value right by 32 is undefined.
    bits &= 31;
    return bits == 0 ? value : (value << bits) | (value >> (32 - bits));
}

uint32_t nowSeconds()
{
    return uint32_t(::time(nullptr));
}

// Writes the low byte first, so the bytes do not depend on the machine's byte order; `bytes` needs
// room for 4 * count.
void storeWords(const uint32_t* words, uint8_t* bytes, int count)
{
    for (int i = 0; i < count; ++i) {
        bytes[4 * i] = uint8_t(words[i]);
        bytes[4 * i + 1] = uint8_t(words[i] >> 8);
        bytes[4 * i + 2] = uint8_t(words[i] >> 16);
        bytes[4 * i + 3] = uint8_t(words[i] >> 24);
    }
}

// The settings are taken once, at construction, so a later change of the volume's options does not
// reach an existing SecureFile.
std::optional<WipeSettings> settingsOf(const SecuredVolume* volume)
{
    if (volume == nullptr)
        return std::nullopt;
    return wipeSettingsOf(*volume);
}

} // namespace

int WipeSettings::passesFor(int level)
{
    switch (level) {
    case 1:
        return 1;
    case 2:
        return 3;
    case 3:
        return 5;
    case 4:
        return 35;
    // Any level outside 1 to 4 gives no passes, and wipe() then deletes without overwriting.
    default:
        return 0;
    }
}

SecureFile::SecureFile(std::string path, std::optional<WipeSettings> wipe)
    : path_(std::move(path))
    , wipe_(wipe)
{ }

SecureFile::SecureFile(std::string path, const SecuredVolume* volume)
    : SecureFile(std::move(path), settingsOf(volume))
{ }

bool SecureFile::readTimes()
{
    // Cleared first, so that after a failed read restoreTimes() refuses instead of applying times
    // kept from an earlier one.
    timesValid_ = false;
    if (path_.empty())
        return false;
    struct statx sx { };
    if (::statx(AT_FDCWD, path_.c_str(), 0, STATX_ATIME | STATX_MTIME | STATX_BTIME, &sx) != 0)
        return false;
    // statx can succeed without a creation time; the returned mask tells whether the field was
    // filled.
    creationTime_ = (sx.stx_mask & STATX_BTIME) ? int64_t(sx.stx_btime.tv_sec) : 0;
    accessTime_ = { time_t(sx.stx_atime.tv_sec), long(sx.stx_atime.tv_nsec) };
    modificationTime_ = { time_t(sx.stx_mtime.tv_sec), long(sx.stx_mtime.tv_nsec) };
    timesValid_ = true;
    return true;
}

bool SecureFile::restoreTimes()
{
    if (path_.empty() || !timesValid_)
        return false;
    // The owner may set the times of a file whatever its write bits say.
    const timespec times[2] = { accessTime_, modificationTime_ };
    return ::utimensat(AT_FDCWD, path_.c_str(), times, 0) == 0;
}

bool SecureFile::fail(WipeFailure failure, int error)
{
    wipeFailure_ = failure;
    lastError_ = error;
    return false;
}

std::string SecureFile::ScrubbedPath(std::string_view path)
{
    std::string scrubbed(path);
    // Only the last component changes, so the file stays in its folder, and the length is kept:
    // "/a/my.txt" becomes "/a/__.___". Replacement goes byte by byte, so a UTF-8 letter of two
    // bytes gives two underscores.
    const size_t start = path.size() - lastPathComponent(path).size();
    for (size_t i = start; i < scrubbed.size(); ++i) {
        if (scrubbed[i] != '.')
            scrubbed[i] = '_';
    }
    return scrubbed;
}

bool SecureFile::Overwrite(int fd, int64_t size, int passes, int fillPattern,
    const std::function<void(int pass)>& afterPass, int* error)
{
    int ignored = 0;
    if (error == nullptr)
        error = &ignored;
    *error = 0;
    if (passes < 1)
        return true;

    Random random;
    random.Seed(nowSeconds());
    std::vector<uint32_t> words(size_t(kBufferWords), 0);
    std::vector<uint8_t> bytes(kBufferBytes, 0);
    const bool randomFill = fillPattern == 2;
    if (randomFill) {
        // Wander a clock-dependent distance into the sequence, then restart it from a draw.
        for (uint32_t drawn = 0; drawn < nowSeconds() % 23; ++drawn)
            random.Next();
        random.FillState(uint32_t(random.Next()));
        for (uint32_t& w : words)
            w = uint32_t(random.Next());
        random.Next();
        storeWords(words.data(), bytes.data(), kBufferWords);
    } else {
        // Pattern 0 fills with zero bytes; every other value except 2 fills with 0xFF.
        std::fill(bytes.begin(), bytes.end(), fillPattern == 0 ? 0x00 : 0xFF);
    }

    for (int pass = 0; pass < passes; ++pass) {
        int64_t done = 0;
        while (done < size) {
            // The last chunk may be short, so the file never grows: 10000 bytes go out as 4096,
            // 4096 and 1808.
            const size_t chunk = size_t(std::min<int64_t>(int64_t(kBufferBytes), size - done));
            if (randomFill) {
                // One draw alters the whole chunk, turned by a different amount for neighbouring
                // words: with n = 1024, word 0 is turned by 0 bits, word 1 by 15, word 2 by 14.
                // The XOR builds on the previous chunk's words, so the data keeps changing across
                // chunks and passes. One to three bytes beyond the last whole word keep what the
                // buffer already held.
                const uint32_t d = uint32_t(random.Next());
                const int n = int(chunk / 4);
                for (int k = 0; k < n; ++k)
                    words[size_t(k)] ^= rotateLeft(d, (n - k) % 16);
                storeWords(words.data(), bytes.data(), n);
            }
            if (!writeExactlyAt(fd, bytes.data(), chunk, int64_t(done), error))
                return false;
            done += int64_t(chunk);
        }
        // Without a sync after each pass, the page cache could merge the passes and send only the
        // last one to the disk.
        if (::fsync(fd) != 0) {
            *error = errno;
            return false;
        }
        if (afterPass)
            afterPass(pass);
    }
    return true;
}

bool SecureFile::wipe()
{
    wipeFailure_ = WipeFailure::None;
    lastError_ = 0;
    if (path_.empty())
        return fail(WipeFailure::NoPath, ENOENT);

    struct stat st { };
    // lstat describes a symbolic link itself, not its target. With passes to do, a link is refused
    // below; without them, the link alone is deleted.
    if (::lstat(path_.c_str(), &st) != 0)
        return fail(WipeFailure::NotDeleted, errno);
    if (S_ISDIR(st.st_mode))
        return fail(WipeFailure::NotDeleted, EISDIR);

    const int passes = wipe_ ? wipe_->passes() : 0;
    const mode_t mode = st.st_mode & 07777;
    bool modeChanged = false;
    // Works through path_, so it must run while the file bears its own name.
    auto restoreMode = [&] {
        if (modeChanged)
            ::chmod(path_.c_str(), mode);
    };

    if (passes > 0) {
        if (!S_ISREG(st.st_mode))
            return fail(WipeFailure::NotOverwritten, EINVAL);
        if (st.st_nlink > 1)
            return fail(WipeFailure::OtherLinks, EMLINK);
        // A read-only file is made writable; its mode is not restored when it goes away.
        if ((mode & S_IWUSR) == 0 && ::chmod(path_.c_str(), mode | S_IWUSR) == 0)
            modeChanged = true;
        // There is no O_TRUNC, since truncating would release the old blocks before they are
        // overwritten. O_NONBLOCK keeps the open from hanging should the name now lead to a FIFO.
        const int fd = ::open(path_.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            // Saved first because the chmod in restoreMode() may change errno.
            const int error = errno;
            restoreMode();
            return fail(WipeFailure::NotOverwritten, error);
        }
        struct stat opened { };
        // The name may have come to lead elsewhere between lstat and open; device and inode must
        // agree before a byte is written.
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_ino != st.st_ino
            || opened.st_dev != st.st_dev || opened.st_nlink > 1) {
            ::close(fd);
            restoreMode();
            return fail(WipeFailure::NotOverwritten, EINVAL);
        }
        int error = 0;
        const bool overwritten
            = Overwrite(fd, int64_t(opened.st_size), passes, wipe_->fillPattern, passHook_, &error);
        // A failed close counts as a failed overwrite, but it does not replace the error of an
        // earlier failed write or sync.
        if (::close(fd) != 0 && overwritten)
            error = errno;
        if (!overwritten || error != 0) {
            restoreMode();
            DebugPrintf("SecureFile: overwriting failed (errno %d); the file is kept", error);
            return fail(WipeFailure::NotOverwritten, error);
        }
    }

    // Rename to a name that tells nothing, then delete; a taken scrubbed name means deleting
    // under the file's own name.
    const std::string scrubbed = ScrubbedPath(path_);
    const bool moved = RenameNoReplace(path_, scrubbed) == 0;
    const std::string& victim = moved ? scrubbed : path_;
    if (::unlink(victim.c_str()) != 0) {
        // The user's name is put back before the mode, because restoreMode() looks the file up by
        // path_. By now the contents may already be overwritten, so a file left in place is not
        // necessarily intact.
        const int error = errno;
        if (moved)
            RenameNoReplace(scrubbed, path_);
        restoreMode();
        return fail(WipeFailure::NotDeleted, error);
    }
    return true;
}

std::string SecureFile::failureText() const
{
    switch (wipeFailure_) {
    case WipeFailure::None:
        return {};
    case WipeFailure::NoPath:
        return "no file name";
    case WipeFailure::OtherLinks:
        return "its contents have another name (hard link)";
    case WipeFailure::NotOverwritten:
        return "it cannot be overwritten (" + std::string(std::strerror(lastError_)) + ")";
    case WipeFailure::NotDeleted:
        return "it cannot be deleted (" + std::string(std::strerror(lastError_)) + ")";
    }
    return {};
}

bool SecureFile::setHidden(bool marked, std::string* newName)
{
    if (newName != nullptr)
        newName->clear();
    if (path_.empty())
        return false;
    // The state doubles as an index into kMarks below: 0 no mark, 1 ".se!", 2 ".sx!", 3 ".sm!".
    // States 2 and 3 change only into each other, so a packed name never turns into a plain one
    // here.
    const int state = hiddenStateOfPath(path_);
    int target;
    switch (state) {
    case 2:
        if (marked)
            return true;
        target = 3;
        break;
    case 3:
        if (!marked)
            return true;
        target = 2;
        break;
    default:
        target = marked ? 1 : 0;
        break;
    }
    if (target == state)
        return true;

    std::string renamed = path_;
    // The old mark is cut off at the last dot before the new one is added: "a.txt.se!" becomes
    // "a.txt" when unmarked, and "x.sx!" becomes "x.sm!".
    if (state != 0)
        renamed.resize(renamed.rfind('.'));
    static constexpr std::string_view kMarks[] = { "", ".se!", ".sx!", ".sm!" };
    renamed.append(kMarks[target]);
    if (RenameNoReplace(path_, renamed) != 0)
        return false;
    // path_ still holds the old name after the rename; a caller that goes on using this object
    // must pass the new path to setPath().
    if (newName != nullptr)
        *newName = std::move(renamed);
    return true;
}

} // namespace quarn
