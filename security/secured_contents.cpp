#include "security/secured_contents.h"

#include "core/crypto/blowfish.h"
#include "core/crypto/secured_name.h"
#include "core/debug_printf.h"
#include "core/files/fd_io.h"
#include "core/files/file_rename.h"
#include "security/crypt_header.h"
#include "security/file_attributes.h"
#include "security/secure_file.h"
#include "security/securing_instants.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quarn {
namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr int64_t kHeader = int64_t(CryptHeader::kSize);

// Closes a descriptor when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd = -1)
        : fd_(fd)
    { }
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    // Closes now and reports a failed close.
    int close()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd >= 0 && ::close(fd) != 0 ? errno : 0;
    }

private:
    int fd_;
};

// Opens the old file for reading and, when it can, for writing (to overwrite its old contents
// later). A read-only file is made writable for the time of opening.
int openOld(const std::string& path, const struct stat& st, bool& writable)
{
    writable = true;
    int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
        return fd;
    if ((errno == EACCES || errno == EPERM) && (st.st_mode & S_IWUSR) == 0
        && ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0) {
        fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        ::chmod(path.c_str(), st.st_mode & 07777);
        if (fd >= 0)
            return fd;
    }
    writable = false;
    return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

ContentsOutcome outcome(ContentsResult result, int error = 0)
{
    ContentsOutcome o;
    o.result = result;
    o.error = error;
    return o;
}

// Writes the new form of the old file into `out`. False on an error (in *error) or when the
// check record does not match (*wrongKey).
bool transform(
    int in, int out, int64_t oldSize, bool encrypt, const Blowfish& cipher, bool* wrongKey, int* error)
{
    std::vector<uint8_t> buffer(kChunk);
    const int64_t plainSize = encrypt ? oldSize : oldSize - kHeader;
    const int64_t inBase = encrypt ? 0 : kHeader;
    const int64_t outBase = encrypt ? kHeader : 0;

    // The check record covers the first plain bytes.
    const size_t covered = size_t(std::min<int64_t>(plainSize, int64_t(CryptHeader::kCoveredBytes)));
    if (!readExactlyAt(in, buffer.data(), covered, inBase, error))
        return false;
    CryptHeader header;
    if (encrypt) {
        header.init(buffer.data(), int64_t(covered));
        errno = 0;
        if (!header.writeTo(out)) {
            *error = errno != 0 ? errno : EIO;
            return false;
        }
    } else {
        errno = 0;
        if (!header.readFrom(in)) {
            *error = errno != 0 ? errno : EIO;
            return false;
        }
        cryptStreamAt(buffer.data(), buffer.data(), int64_t(covered), &cipher, 0);
        if (!header.matches(buffer.data(), int64_t(covered))) {
            DebugPrintf("Checksum failure");
            *wrongKey = true;
            return false;
        }
    }

    for (int64_t done = 0; done < plainSize;) {
        const size_t n = size_t(std::min<int64_t>(int64_t(kChunk), plainSize - done));
        if (!readExactlyAt(in, buffer.data(), n, inBase + done, error))
            return false;
        cryptStreamAt(buffer.data(), buffer.data(), int64_t(n), &cipher, uint32_t(done));
        if (!writeExactlyAt(out, buffer.data(), n, outBase + done, error))
            return false;
        done += int64_t(n);
    }
    return true;
}

// Takes a lock of the kind asked on a descriptor, waiting through signals. `wait` false: fails
// at once (EWOULDBLOCK) when another holds a lock that conflicts.
int lockFd(int fd, int kind, bool wait)
{
    for (;;) {
        if (::flock(fd, kind | (wait ? 0 : LOCK_NB)) == 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

// Makes the new copy from the template `temp` (its name filled in) and locks it before anyone
// can take it for a leftover: the folder's shared lock is held from before the name exists until
// the copy is locked, and a clearing lists and tries the copies of the folder under its exclusive
// lock. Both hold the folder's lock only for these few calls, which never wait, so neither can
// keep the other waiting for long. The copy's lock lasts as long as its descriptor is open. A
// file system without these locks still gets its files secured: the clearing, which cannot lock
// there either, then leaves every copy of the folder alone. -1 with the errno in *error.
int makeLockedCopy(int dir, std::string& temp, int* error)
{
    const bool folderLocked = dir >= 0 && lockFd(dir, LOCK_SH, true) == 0;
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    const int made = fd < 0 ? errno : 0;
    // Nobody else can have locked a copy that was just made while the folder is held.
    if (fd >= 0)
        if (const int e = lockFd(fd, LOCK_EX, false); e != 0)
            DebugPrintf("FileSecurity: the new file could not be locked (errno %d)", e);
    if (folderLocked)
        (void)lockFd(dir, LOCK_UN, true);
    *error = made;
    return fd;
}

// The new form of a file, complete and synced beside it under a temp name, and what is kept
// of the old file while the new one takes its place.
struct NewForm {
    Fd old;
    Fd dir;
    Fd fresh;
    std::string temp;
    struct stat opened { };
    bool writable = false;
};

// Writes the new form of the file at `path` (which must be `expected` when given) into a temp
// file beside it. Done with everything in `form`; otherwise nothing of it is left.
ContentsOutcome makeNewForm(const std::string& path, bool encrypt, const Blowfish& cipher,
    const FileIdentity* expected, NewForm& form)
{
    struct stat st { };
    if (::lstat(path.c_str(), &st) != 0)
        return outcome(ContentsResult::Failed, errno);
    if (!S_ISREG(st.st_mode))
        return outcome(ContentsResult::Refused, EINVAL);
    if (st.st_nlink > 1) {
        DebugPrintf(
            "FileSecurity: a file with %lu names is not changed", static_cast<unsigned long>(st.st_nlink));
        return outcome(ContentsResult::Refused, EMLINK);
    }
    if (expected != nullptr
        && (uint64_t(st.st_dev) != expected->device || uint64_t(st.st_ino) != expected->inode))
        return outcome(ContentsResult::Failed, EAGAIN);

    form.old.reset(openOld(path, st, form.writable));
    if (form.old.get() < 0)
        return outcome(ContentsResult::Failed, errno);
    struct stat& opened = form.opened;
    if (::fstat(form.old.get(), &opened) != 0)
        return outcome(ContentsResult::Failed, errno);
    if (!S_ISREG(opened.st_mode) || opened.st_ino != st.st_ino || opened.st_dev != st.st_dev
        || opened.st_nlink > 1)
        return outcome(ContentsResult::Refused, EINVAL);
    const int64_t oldSize = int64_t(opened.st_size);
    if (!encrypt && oldSize < kHeader)
        return outcome(ContentsResult::NotEnciphered, EINVAL);

    const std::string folder(pathFolderPart(path));
    // A folder that cannot be opened for reading is neither locked nor synced; no clearing can
    // list it either.
    form.dir.reset(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    form.temp = (folder.empty() ? std::string("./") : folder) + std::string(kSecuringTempPrefix) + "XXXXXX";
    int madeError = 0;
    form.fresh.reset(makeLockedCopy(form.dir.get(), form.temp, &madeError));
    if (form.fresh.get() < 0)
        return outcome(ContentsResult::Failed, madeError);
    // The copy is unlinked while it is still locked, so that a clearing never takes a name that
    // is about to go as a leftover.
    auto abandon = [&](ContentsResult result, int error) {
        ::unlink(form.temp.c_str());
        form.fresh.reset();
        return outcome(result, error);
    };
    // Until it is complete the new file is its owner's only, whatever the old file's mode: an
    // unfinished copy left by a crash may hold plain bytes.
    if (::fchmod(form.fresh.get(), S_IRUSR | S_IWUSR) != 0)
        return abandon(ContentsResult::Failed, errno);

    bool wrongKey = false;
    int error = 0;
    if (!transform(form.old.get(), form.fresh.get(), oldSize, encrypt, cipher, &wrongKey, &error))
        return abandon(wrongKey ? ContentsResult::WrongKey : ContentsResult::Failed, error);

    // The new file takes the old one's place with everything but its contents: owner,
    // attributes, times, mode.
    if (::fchown(form.fresh.get(), opened.st_uid, opened.st_gid) != 0 && errno != EPERM)
        DebugPrintf("FileSecurity: owner not kept (errno %d)", errno);
    CopyExtendedAttributes(form.old.get(), form.fresh.get());
    const timespec times[2] = { opened.st_atim, opened.st_mtim };
    if (::futimens(form.fresh.get(), times) != 0)
        DebugPrintf("FileSecurity: times not kept (errno %d)", errno);
    if (::fchmod(form.fresh.get(), opened.st_mode & 07777) != 0)
        return abandon(ContentsResult::Failed, errno);
    if (::fsync(form.fresh.get()) != 0)
        return abandon(ContentsResult::Failed, errno);
    return outcome(ContentsResult::Done);
}

// Overwrites the old contents through the descriptor kept since the new form was made.
bool overwriteOld(NewForm& form, const WipeSettings& wipe)
{
    int wipeError = 0;
    const bool wiped = form.writable
        && SecureFile::Overwrite(form.old.get(), int64_t(form.opened.st_size), wipe.passes(),
            wipe.fillPattern, nullptr, &wipeError);
    if (!wiped)
        DebugPrintf("FileSecurity: the old contents could not be overwritten (errno %d)",
            form.writable ? wipeError : EACCES);
    return wiped;
}

} // namespace

ContentsOutcome TransformFileContents(
    const std::string& path, bool encrypt, const Blowfish& cipher, const WipeSettings& wipe)
{
    NewForm form;
    const ContentsOutcome made = makeNewForm(path, encrypt, cipher, nullptr, form);
    if (made.result != ContentsResult::Done)
        return made;
    auto abandon = [&](ContentsResult result, int error) {
        ::unlink(form.temp.c_str());
        form.fresh.reset();
        return outcome(result, error);
    };
    // The old name must still be the file that was read.
    struct stat now { };
    if (::lstat(path.c_str(), &now) != 0 || now.st_ino != form.opened.st_ino
        || now.st_dev != form.opened.st_dev)
        return abandon(ContentsResult::Failed, EAGAIN);
    if (::rename(form.temp.c_str(), path.c_str()) != 0)
        return abandon(ContentsResult::Failed, errno);
    // The copy holds its lock until it has its final name; its contents are already synced.
    if (const int closeError = form.fresh.close(); closeError != 0)
        DebugPrintf("FileSecurity: closing the new file failed after its sync (errno %d)", closeError);
    if (form.dir.get() >= 0)
        ::fsync(form.dir.get());

    ContentsOutcome result = outcome(ContentsResult::Done);
    if (wipe.passes() > 0)
        result.oldContentsWiped = overwriteOld(form, wipe);
    return result;
}

// ---------------------------------------------------------------------------------------------
// ContentsCopy

struct ContentsCopy::Held : NewForm {
    std::string from;
    std::string to;
    struct stat placed { };
};

ContentsCopy::ContentsCopy() = default;
ContentsCopy::~ContentsCopy() = default;

ContentsOutcome ContentsCopy::place(const std::string& from, const std::string& to, bool encrypt,
    const Blowfish& cipher, const FileIdentity& expected)
{
    held_ = std::make_unique<Held>();
    Held& form = *held_;
    form.from = from;
    form.to = to;
    ContentsOutcome made = makeNewForm(from, encrypt, cipher, &expected, form);
    if (made.result != ContentsResult::Done) {
        held_.reset();
        return made;
    }
    securingInstant(SecuringInstant::CopyWritten);
    int error = ::fstat(form.fresh.get(), &form.placed) == 0 ? 0 : errno;
    if (error == 0)
        error = RenameNoReplace(form.temp, to);
    if (error != 0) {
        ::unlink(form.temp.c_str());
        held_.reset();
        return outcome(ContentsResult::Failed, error);
    }
    // The copy holds its lock until it has its final name; its contents are already synced.
    if (const int closeError = form.fresh.close(); closeError != 0)
        DebugPrintf("FileSecurity: closing the new file failed after its sync (errno %d)", closeError);
    if (form.dir.get() >= 0)
        ::fsync(form.dir.get());
    securingInstant(SecuringInstant::CopyNamed);
    return made;
}

void ContentsCopy::withdraw(bool plainBytes, const WipeSettings& wipe)
{
    if (!held_)
        return;
    Held& form = *held_;
    struct stat now { };
    if (::lstat(form.to.c_str(), &now) == 0 && now.st_ino == form.placed.st_ino
        && now.st_dev == form.placed.st_dev) {
        if (plainBytes) {
            const int fd = ::open(form.to.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            const WipeSettings pass = wipe.passes() > 0 ? wipe : WipeSettings { 1, 0 };
            int error = 0;
            if (fd < 0
                || !SecureFile::Overwrite(
                    fd, int64_t(now.st_size), pass.passes(), pass.fillPattern, nullptr, &error))
                DebugPrintf("FileSecurity: the withdrawn copy could not be overwritten (errno %d)",
                    fd < 0 ? errno : error);
            if (fd >= 0)
                ::close(fd);
        }
        ::unlink(form.to.c_str());
        if (form.dir.get() >= 0)
            ::fsync(form.dir.get());
    }
    held_.reset();
}

bool ContentsCopy::retire(const WipeSettings& wipe, bool* wiped)
{
    if (wiped != nullptr)
        *wiped = true;
    if (!held_)
        return false;
    Held& form = *held_;
    if (wipe.passes() > 0) {
        const bool done = overwriteOld(form, wipe);
        if (wiped != nullptr)
            *wiped = done;
        securingInstant(SecuringInstant::OldOverwritten);
    }
    // The old name goes only while it still leads to the old file.
    struct stat now { };
    bool removed = false;
    if (::lstat(form.from.c_str(), &now) != 0)
        removed = errno == ENOENT;
    else if (now.st_ino == form.opened.st_ino && now.st_dev == form.opened.st_dev)
        removed = ::unlink(form.from.c_str()) == 0;
    if (removed && form.dir.get() >= 0)
        ::fsync(form.dir.get());
    securingInstant(SecuringInstant::OldRemoved);
    held_.reset();
    return removed;
}

bool IsSecuringTempName(std::string_view name)
{
    if (name.size() != kSecuringTempPrefix.size() + 6
        || name.substr(0, kSecuringTempPrefix.size()) != kSecuringTempPrefix)
        return false;
    for (const char c : name.substr(kSecuringTempPrefix.size())) {
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit)
            return false;
    }
    return true;
}

void RemoveSecuringLeftovers(
    const std::string& folder, const WipeSettings& wipe, bool keepAll, LeftoverSweep& sweep)
{
    const std::string base = folder.empty() ? std::string(".") : folder;
    Fd dir(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0)
        return;
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    struct Leftover {
        std::string name;
        std::unique_ptr<Fd> fd; // locked
        struct stat st { };
    };
    std::vector<Leftover> found;
    {
        // Under the folder's exclusive lock no pass is between making a copy and locking it, so
        // every copy that a running pass is writing is locked, and a copy this can lock is one
        // whose pass has ended: a leftover. Only calls that never wait are made while it is held.
        // Without the lock nothing of the folder is touched.
        if (const int e = lockFd(dir.get(), LOCK_EX, true); e != 0) {
            DebugPrintf("FileSecurity: a folder could not be locked to clear leftovers (errno %d)", e);
            return;
        }
        DIR* listing = ::fdopendir(::dup(dir.get()));
        while (listing != nullptr) {
            const dirent* entry = ::readdir(listing);
            if (entry == nullptr)
                break;
            if (!IsSecuringTempName(entry->d_name))
                continue;
            const std::string name(entry->d_name);
            struct stat st { };
            if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)
                || st.st_uid != ::geteuid() || st.st_nlink != 1)
                continue; // not one the program left: a link, a folder, another user's file
            auto leftover = std::make_unique<Fd>(
                ::openat(dir.get(), name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            // A name that went or changed meanwhile was a pass's copy taking the file's name.
            if (leftover->get() < 0 && errno == ENOENT)
                continue;
            struct stat opened { };
            if (leftover->get() < 0 || ::fstat(leftover->get(), &opened) != 0) {
                sweep.kept.push_back(prefix + name);
                continue;
            }
            if (opened.st_ino != st.st_ino || opened.st_dev != st.st_dev)
                continue;
            // Locked by a pass that is still writing it (or locks that cannot be had here): not
            // a leftover, left alone and not told.
            if (lockFd(leftover->get(), LOCK_EX, false) != 0)
                continue;
            // A pass lets go of its copy only once the copy has the file's own name (or none):
            // a copy locked here whose name has gone is that file now, and is never touched.
            struct stat named { };
            if (::fstatat(dir.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0
                || named.st_ino != opened.st_ino || named.st_dev != opened.st_dev)
                continue;
            found.push_back({ name, std::move(leftover), opened });
        }
        if (listing != nullptr)
            ::closedir(listing);
        (void)lockFd(dir.get(), LOCK_UN, true);
    }

    bool removedAny = false;
    for (const Leftover& leftover : found) {
        const std::string path = prefix + leftover.name;
        if (keepAll) {
            sweep.kept.push_back(path);
            continue;
        }
        // At least one pass, even when the volume asks for no wipe: the copy was never the
        // user's file and may hold its plain bytes.
        const WipeSettings pass = wipe.passes() > 0 ? wipe : WipeSettings { 1, 0 };
        int wipeError = 0;
        if (!SecureFile::Overwrite(leftover.fd->get(), int64_t(leftover.st.st_size), pass.passes(),
                pass.fillPattern, nullptr, &wipeError))
            DebugPrintf("FileSecurity: a leftover could not be overwritten (errno %d)", wipeError);
        // The name must still be the file that was overwritten.
        struct stat now { };
        if (::fstatat(dir.get(), leftover.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0
            || now.st_ino != leftover.st.st_ino || now.st_dev != leftover.st.st_dev
            || ::unlinkat(dir.get(), leftover.name.c_str(), 0) != 0) {
            sweep.kept.push_back(path);
            continue;
        }
        removedAny = true;
        sweep.removed.push_back(path);
    }
    if (removedAny)
        ::fsync(dir.get());
}

LeftoverSweep ClearSecuringLeftovers(
    const std::vector<std::string>& filePaths, const WipeSettings& wipe, const std::atomic<bool>* stop)
{
    std::map<std::string, bool> folders; // folder -> a file expected there is missing
    // A volume's worth of files is looked at on the disk one by one: a stop is asked every few
    // hundred, so that a program ending soon after its start does not wait for the whole look.
    constexpr size_t kLooksBetweenStops = 512;
    size_t looked = 0;
    for (const std::string& path : filePaths) {
        if (stop != nullptr && ++looked % kLooksBetweenStops == 0 && stop->load(std::memory_order_acquire))
            return {};
        bool& missing = folders[std::string(pathFolderPart(path))];
        struct stat st { };
        missing = missing || ::lstat(path.c_str(), &st) != 0;
    }
    LeftoverSweep sweep;
    for (const auto& [folder, missing] : folders) {
        if (stop != nullptr && stop->load(std::memory_order_acquire))
            break;
        RemoveSecuringLeftovers(folder, wipe, missing, sweep);
    }
    for (const std::string& path : sweep.removed)
        DebugPrintf("securing: removed the unfinished copy %s\n", path.c_str());
    return sweep;
}

std::string LeftoversKeptText(const std::vector<std::string>& kept)
{
    if (kept.empty())
        return {};
    std::string text = kLeftoversKept;
    for (const std::string& path : kept)
        text += "\n" + path;
    return text;
}

} // namespace quarn
