/*
 * Keeps one password in a file of its own, named by ProxySecretPath beside the settings file.
 * Writing replaces or removes that file; reading opens it once and does every check on the open
 * descriptor. An empty path makes a write fail but a read answer an empty password.
 */
#include "shell/app/proxy_secret.h"

#include "platform/atomic_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn {
namespace {

constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;
constexpr size_t kMaxPassword = 4096;

} // namespace

std::filesystem::path ProxySecretPath(const std::filesystem::path& settingsFile)
{
    if (settingsFile.empty())
        return {};
    return settingsFile.parent_path() / "proxy-password";
}

bool WriteProxySecret(const std::filesystem::path& file, const std::string& password)
{
    if (file.empty())
        return false;
    std::error_code error;
    if (password.empty()) {
        // Removing a file that is not there sets no error, so clearing twice still succeeds.
        std::filesystem::remove(file, error);
        return !error;
    }
    // Owner-only from the start, whole or not at all.
    AtomicFile::Options options;
    options.createFolders = true;
    return WriteFileAtomically(file, password, options);
}

std::optional<std::string> ReadProxySecret(const std::filesystem::path& file)
{
    if (file.empty())
        return std::string();
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link; that answers
    // nullopt, not an empty password.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? std::optional<std::string>(std::string()) : std::nullopt;
    struct stat info = {};
    // Checked through fd, not the path, so the file examined is the one read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        return std::nullopt;
    }
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        // Tightened when it can be; the password is read either way, its file being this user's
        // own.
        (void)::fchmod(fd, kOwnerOnly);
    std::string password;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        password.append(buffer, static_cast<size_t>(n));
        // Tested after each chunk: 4096 bytes are accepted, 4097 refused, and a huge file is not
        // read to its end.
        if (password.size() > kMaxPassword) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return password;
}

} // namespace quarn
