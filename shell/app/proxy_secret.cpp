#include "shell/app/proxy_secret.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn {
namespace {

constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;
constexpr size_t kMaxPassword = 4096;

bool writeAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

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
        std::filesystem::remove(file, error);
        return !error;
    }
    std::filesystem::create_directories(file.parent_path(), error);
    // A new file of its own, owner-only from the start, then renamed over the old one.
    const std::filesystem::path temporary = file.string() + ".new";
    std::filesystem::remove(temporary, error);
    const int fd
        = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerOnly);
    if (fd < 0)
        return false;
    const bool written = ::fchmod(fd, kOwnerOnly) == 0 && writeAll(fd, password) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), file.c_str()) != 0) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

std::optional<std::string> ReadProxySecret(const std::filesystem::path& file)
{
    if (file.empty())
        return std::string();
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? std::optional<std::string>(std::string()) : std::nullopt;
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        return std::nullopt;
    }
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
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
        if (password.size() > kMaxPassword) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return password;
}

} // namespace quarn
