/*
 * Changes, tests and copies file attributes held as mode bits and extended attributes. The setters
 * work with errno values and pass the outcome through report(), which hands the raw code to the
 * caller and sorts it into an AttributeResult. The two tests answer false when the file cannot be
 * examined.
 */
#include "security/file_attributes.h"

#include <cerrno>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <vector>

namespace quarn {
namespace {

constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

bool notSupported(int error)
{
    return error == ENOTSUP || error == EOPNOTSUPP;
}

int changeHidden(const std::string& path, bool hidden)
{
    if (hidden) {
        if (::setxattr(path.c_str(), kHiddenAttributeName, "1", 1, 0) == 0)
            return 0;
        return errno;
    }
    // ENODATA means the mark was already absent, which is the state asked for.
    if (::removexattr(path.c_str(), kHiddenAttributeName) == 0 || errno == ENODATA)
        return 0;
    return errno;
}

AttributeResult report(int code, int* error)
{
    if (error != nullptr)
        *error = code;
    if (code == 0)
        return AttributeResult::Done;
    return notSupported(code) ? AttributeResult::NotSupported : AttributeResult::Failed;
}

} // namespace

AttributeResult SetFileHidden(const std::string& path, bool hidden, int* error)
{
    int code = changeHidden(path, hidden);
    if (code == EACCES || code == EPERM) {
        struct stat st { };
        if (::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0
            && ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0) {
            // The second try's result is kept while the old mode returns either way: 0444 becomes
            // 0644, then 0444 again.
            code = changeHidden(path, hidden);
            ::chmod(path.c_str(), st.st_mode & 07777);
        }
    }
    return report(code, error);
}

bool IsFileHidden(const std::string& path)
{
    return ::getxattr(path.c_str(), kHiddenAttributeName, nullptr, 0) >= 0;
}

AttributeResult SetFileReadOnly(const std::string& path, bool readOnly, int* error)
{
    struct stat st { };
    if (::stat(path.c_str(), &st) != 0)
        return report(errno, error);
    const mode_t mode = st.st_mode & 07777;
    // Not symmetrical: 0664 becomes 0444 when set, and clearing then gives 0644, without the
    // group's write bit.
    const mode_t wanted = readOnly ? (mode & ~kWriteBits) : (mode | S_IWUSR);
    if (wanted != mode && ::chmod(path.c_str(), wanted) != 0)
        return report(errno, error);
    return report(0, error);
}

bool IsFileReadOnly(const std::string& path)
{
    struct stat st { };
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0;
}

void CopyExtendedAttributes(int fromFd, int toFd)
{
    const ssize_t listSize = ::flistxattr(fromFd, nullptr, 0);
    if (listSize <= 0)
        return;
    std::vector<char> names(size_t(listSize) + 1, '\0');
    const ssize_t got = ::flistxattr(fromFd, names.data(), names.size() - 1);
    if (got <= 0)
        return;
    std::vector<char> value;
    for (ssize_t at = 0; at < got;) {
        const char* name = names.data() + at;
        // Moves on before any continue below, so a skipped attribute cannot stall the loop.
        at += ssize_t(std::char_traits<char>::length(name)) + 1;
        const ssize_t valueSize = ::fgetxattr(fromFd, name, nullptr, 0);
        if (valueSize < 0)
            continue;
        // The extra byte keeps the buffer size above zero; with size zero fgetxattr would only
        // report the length, so an empty value still copies properly.
        value.resize(size_t(valueSize) + 1);
        const ssize_t read = ::fgetxattr(fromFd, name, value.data(), value.size());
        if (read < 0)
            continue;
        ::fsetxattr(toFd, name, value.data(), size_t(read), 0);
    }
}

} // namespace quarn
