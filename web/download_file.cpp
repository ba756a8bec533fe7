#include "web/download_file.h"

#include "core/files/file_util.h"
#include "web/url.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn {

DownloadFile::~DownloadFile()
{
    close();
}

std::string_view DownloadFile::LastSegment(std::string_view text)
{
    size_t cut = text.find_last_of("/\\");
    return cut == std::string_view::npos ? text : text.substr(cut + 1);
}

std::string DownloadFile::ValidUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        size_t length = c < 0x80     ? 1
            : c >= 0xC2 && c <= 0xDF ? 2
            : c >= 0xE0 && c <= 0xEF ? 3
            : c >= 0xF0 && c <= 0xF4 ? 4
                                     : 0;
        bool valid = length > 0 && i + length <= text.size();
        for (size_t k = 1; valid && k < length; ++k)
            valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (valid && length >= 3) {
            // No overlong forms, no surrogates, nothing above U+10FFFF.
            auto second = static_cast<unsigned char>(text[i + 1]);
            if ((c == 0xE0 && second < 0xA0) || (c == 0xED && second > 0x9F) || (c == 0xF0 && second < 0x90)
                || (c == 0xF4 && second > 0x8F))
                valid = false;
        }
        if (valid) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
            ++i;
        }
    }
    return out;
}

std::string DownloadFile::NameFromAddress(std::string_view address)
{
    return PlainName(Url::decode(LastSegment(address)));
}

std::string DownloadFile::PlainName(std::string_view original)
{
    const std::string valid = ValidUtf8(original);
    std::string_view text = valid;
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char ch = text[i];
        auto c = static_cast<unsigned char>(ch);
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // The second set of control characters (U+0080 to U+009F).
            out += '_';
            ++i;
        } else if (c < 0x20 || c == 0x7F || ch == '/' || ch == '\\') {
            out += '_';
        } else {
            out += ch;
        }
    }
    // No hidden names, and never "." or "..".
    for (char& ch : out) {
        if (ch != '.')
            break;
        ch = '_';
    }
    // Trailing blanks make names that look alike; drop them.
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    if (out.size() > kMaxNameBytes) {
        // Keep the extension when the name is cut.
        size_t dot = out.rfind('.');
        std::string ext
            = dot != std::string::npos && out.size() - dot <= 16 ? out.substr(dot) : std::string();
        out.resize(kMaxNameBytes - ext.size());
        // Do not leave half of a multi-byte character.
        while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80)
            out.pop_back();
        if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0)
            out.pop_back();
        out += ext;
    }
    bool allUnderscores = true;
    for (char ch : out)
        if (ch != '_')
            allUnderscores = false;
    return allUnderscores && out.size() <= 2 ? std::string() : out;
}

void DownloadFile::closeFolder()
{
    if (folderFd_ >= 0)
        ::close(folderFd_);
    folderFd_ = -1;
}

void DownloadFile::close()
{
    if (fd_ >= 0)
        finish();
    closeFolder();
}

bool DownloadFile::failCreate(const std::string& where)
{
    const int error = errno;
    createFailure_ = where + " (" + std::strerror(error != 0 ? error : EIO) + ")";
    return false;
}

bool DownloadFile::create(
    const std::string& folder, const std::vector<std::string>& subFolders, std::string_view name)
{
    close();
    createFailure_.clear();
    path_.clear();
    namedPath_.clear();
    written_ = 0;
    std::string plain = PlainName(LastSegment(name));
    if (folder.empty() || folder[0] != '/' || plain.empty()) {
        errno = EINVAL;
        return failCreate(folder + "/" + std::string(name));
    }
    std::string base = folder;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    // The download folder itself is the user's choice and may be reached through links.
    if (!FileUtil::createPath((base + "/").c_str()))
        return failCreate(base);
    int dir = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return failCreate(base);
    std::string path = base == "/" ? std::string() : base;
    for (const std::string& sub : subFolders) {
        std::string part = PlainName(sub);
        if (part.empty())
            continue;
        if (::mkdirat(dir, part.c_str(), 0777) != 0 && errno != EEXIST) {
            failCreate(path + "/" + part);
            ::close(dir);
            return false;
        }
        int next = ::openat(dir, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            failCreate(path + "/" + part);
        ::close(dir);
        if (next < 0)
            return false;
        dir = next;
        path += "/" + part;
    }
    size_t dot = plain.rfind('.');
    stem_ = dot == std::string::npos || dot == 0 ? plain : plain.substr(0, dot);
    ext_ = dot == std::string::npos || dot == 0 ? std::string() : plain.substr(dot);
    plain_ = plain;
    folderPath_ = path;
    // The bytes go into a file without a name in the folder, named only once whole (finish):
    // a program killed meanwhile leaves nothing behind, never a piece under the file's name.
    const int unnamed = ::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (unnamed >= 0) {
        // The name it will have, unless another file takes it first.
        for (int number = 1; number <= kMaxNumberedName; ++number) {
            const std::string candidate = numberedName(number);
            struct stat st { };
            if (::fstatat(dir, candidate.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
                fd_ = unnamed;
                folderFd_ = dir;
                unnamed_ = true;
                number_ = number;
                name_ = candidate;
                path_ = path + "/" + candidate;
                namedPath_ = path + "/" + plain;
                return true;
            }
        }
        ::close(unnamed);
        ::close(dir);
        errno = EEXIST;
        return failCreate(path + "/" + plain);
    }
    // A file system without unnamed files: the file is made under its name at once.
    for (int number = 1; number <= kMaxNumberedName; ++number) {
        std::string candidate = numberedName(number);
        int fd = ::openat(dir, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fd_ = fd;
            folderFd_ = dir;
            unnamed_ = false;
            name_ = candidate;
            path_ = path + "/" + candidate;
            namedPath_ = path + "/" + plain;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    failCreate(path + "/" + plain);
    ::close(dir);
    return false;
}

std::string DownloadFile::numberedName(int number) const
{
    return number == 1 ? plain_ : stem_ + std::to_string(number) + ext_;
}

bool DownloadFile::giveName()
{
    if (!unnamed_)
        return true;
    // The first free name from the one chosen on: a file that took it meanwhile is never
    // written over (a link is made, never a rename).
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    for (int number = number_; number <= kMaxNumberedName; ++number) {
        const std::string candidate = numberedName(number);
        if (::linkat(AT_FDCWD, self.c_str(), folderFd_, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            unnamed_ = false;
            name_ = candidate;
            path_ = folderPath_ + "/" + candidate;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

size_t DownloadFile::write(const void* data, size_t length)
{
    if (fd_ < 0)
        return 0;
    const auto* p = static_cast<const char*>(data);
    constexpr size_t kPage = 4096;
    if (length >= kPage && p[0] == 0 && std::memcmp(p, p + 1, length - 1) == 0) {
        // Zeros: a hole in the file, not a write.
        if (::lseek(fd_, static_cast<off_t>(length), SEEK_CUR) < 0)
            return 0;
        written_ += length;
        holeAtEnd_ = true;
        return length;
    }
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::write(fd_, p + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    written_ += done;
    if (done > 0)
        holeAtEnd_ = false;
    return done;
}

bool DownloadFile::restart()
{
    if (fd_ < 0)
        return false;
    written_ = 0;
    holeAtEnd_ = false;
    return ::ftruncate(fd_, 0) == 0 && ::lseek(fd_, 0, SEEK_SET) == 0;
}

bool DownloadFile::finish()
{
    if (fd_ < 0)
        return false;
    bool ok = !holeAtEnd_ || ::ftruncate(fd_, static_cast<off_t>(written_)) == 0;
    holeAtEnd_ = false;
    // Whole: it takes its name now (a file not named is gone once closed).
    ok = ok && giveName();
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    return ok;
}

bool DownloadFile::remove()
{
    bool ok = false;
    const bool named = !unnamed_;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    unnamed_ = false;
    // A file never named is gone with its last handle.
    if (!named)
        ok = true;
    else if (folderFd_ >= 0 && !name_.empty())
        ok = ::unlinkat(folderFd_, name_.c_str(), 0) == 0;
    closeFolder();
    name_.clear();
    return ok;
}

} // namespace quarn
