#include "security/secured_contents.h"

#include "core/crypto/blowfish.h"
#include "core/crypto/secured_name.h"
#include "core/debug_printf.h"
#include "core/files/fd_io.h"
#include "security/crypt_header.h"
#include "security/file_attributes.h"
#include "security/secure_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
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

} // namespace

ContentsOutcome TransformFileContents(
    const std::string& path, bool encrypt, const Blowfish& cipher, const WipeSettings& wipe)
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

    bool writable = false;
    Fd old(openOld(path, st, writable));
    if (old.get() < 0)
        return outcome(ContentsResult::Failed, errno);
    struct stat opened { };
    if (::fstat(old.get(), &opened) != 0)
        return outcome(ContentsResult::Failed, errno);
    if (!S_ISREG(opened.st_mode) || opened.st_ino != st.st_ino || opened.st_dev != st.st_dev
        || opened.st_nlink > 1)
        return outcome(ContentsResult::Refused, EINVAL);
    const int64_t oldSize = int64_t(opened.st_size);
    if (!encrypt && oldSize < kHeader)
        return outcome(ContentsResult::NotEnciphered, EINVAL);

    const std::string folder(pathFolderPart(path));
    std::string temp
        = (folder.empty() ? std::string("./") : folder) + std::string(kSecuringTempPrefix) + "XXXXXX";
    Fd fresh(::mkostemp(temp.data(), O_CLOEXEC));
    if (fresh.get() < 0)
        return outcome(ContentsResult::Failed, errno);
    // Until it is complete the new file is its owner's only, whatever the old file's mode: an
    // unfinished copy left by a crash may hold plain bytes.
    if (::fchmod(fresh.get(), S_IRUSR | S_IWUSR) != 0) {
        const int chmodError = errno;
        fresh.reset();
        ::unlink(temp.c_str());
        return outcome(ContentsResult::Failed, chmodError);
    }
    auto abandon = [&](ContentsResult result, int error) {
        fresh.reset();
        ::unlink(temp.c_str());
        return outcome(result, error);
    };

    bool wrongKey = false;
    int error = 0;
    if (!transform(old.get(), fresh.get(), oldSize, encrypt, cipher, &wrongKey, &error))
        return abandon(wrongKey ? ContentsResult::WrongKey : ContentsResult::Failed, error);

    // The new file takes the old one's place with everything but its contents.
    if (::fchown(fresh.get(), opened.st_uid, opened.st_gid) != 0 && errno != EPERM)
        DebugPrintf("FileSecurity: owner not kept (errno %d)", errno);
    CopyExtendedAttributes(old.get(), fresh.get());
    if (::fchmod(fresh.get(), opened.st_mode & 07777) != 0)
        return abandon(ContentsResult::Failed, errno);
    if (::fsync(fresh.get()) != 0)
        return abandon(ContentsResult::Failed, errno);
    if (const int closeError = fresh.close(); closeError != 0) {
        ::unlink(temp.c_str());
        return outcome(ContentsResult::Failed, closeError);
    }

    // The old name must still be the file that was read.
    struct stat now { };
    if (::lstat(path.c_str(), &now) != 0 || now.st_ino != opened.st_ino || now.st_dev != opened.st_dev) {
        ::unlink(temp.c_str());
        return outcome(ContentsResult::Failed, EAGAIN);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int renameError = errno;
        ::unlink(temp.c_str());
        return outcome(ContentsResult::Failed, renameError);
    }
    Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());

    ContentsOutcome result = outcome(ContentsResult::Done);
    if (wipe.passes() > 0) {
        int wipeError = 0;
        result.oldContentsWiped = writable
            && SecureFile::Overwrite(
                old.get(), oldSize, wipe.passes(), wipe.fillPattern, nullptr, &wipeError);
        if (!result.oldContentsWiped)
            DebugPrintf("FileSecurity: the old contents could not be overwritten (errno %d)",
                writable ? wipeError : EACCES);
    }
    return result;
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
    std::vector<std::string> names;
    {
        DIR* listing = ::fdopendir(::dup(dir.get()));
        if (listing == nullptr)
            return;
        while (const dirent* entry = ::readdir(listing)) {
            if (IsSecuringTempName(entry->d_name))
                names.emplace_back(entry->d_name);
        }
        ::closedir(listing);
    }
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    for (const std::string& name : names) {
        const std::string path = prefix + name;
        struct stat st { };
        if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)
            || st.st_uid != ::geteuid() || st.st_nlink != 1)
            continue; // not one the program left: a link, a folder, another user's file
        if (keepAll) {
            sweep.kept.push_back(path);
            continue;
        }
        Fd leftover(::openat(dir.get(), name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat opened { };
        if (leftover.get() < 0 || ::fstat(leftover.get(), &opened) != 0 || opened.st_ino != st.st_ino
            || opened.st_dev != st.st_dev) {
            sweep.kept.push_back(path);
            continue;
        }
        // At least one pass, even when the volume asks for no wipe: the copy was never the
        // user's file and may hold its plain bytes.
        const WipeSettings pass = wipe.passes() > 0 ? wipe : WipeSettings { 1, 0 };
        int wipeError = 0;
        if (!SecureFile::Overwrite(leftover.get(), int64_t(opened.st_size), pass.passes(), pass.fillPattern,
                nullptr, &wipeError))
            DebugPrintf("FileSecurity: a leftover could not be overwritten (errno %d)", wipeError);
        // The name must still be the file that was overwritten.
        struct stat now { };
        if (::fstatat(dir.get(), name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_ino != opened.st_ino
            || now.st_dev != opened.st_dev || ::unlinkat(dir.get(), name.c_str(), 0) != 0) {
            sweep.kept.push_back(path);
            continue;
        }
        sweep.removed.push_back(path);
    }
    if (!sweep.removed.empty())
        ::fsync(dir.get());
}

} // namespace quarn
