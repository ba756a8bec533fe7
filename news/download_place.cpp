#include "news/download_place.h"

#include "catalogue/download_dirs.h"
#include "catalogue/file_action_settings.h"
#include "core/files/file_util.h"
#include "news/news_names.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quarn {
namespace {

// Opens (making it when missing) the named subfolder of an open folder, never through a link.
int openSubfolder(int parent, const char* name)
{
    if (mkdirat(parent, name, 0755) != 0 && errno != EEXIST)
        return -1;
    return openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

} // namespace

std::string DownloadPlace::numberedName(const std::string& name, int number)
{
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos)
        return name + std::to_string(number);
    return name.substr(0, dot) + std::to_string(number) + name.substr(dot);
}

DownloadPlace::ClashAction DownloadPlace::effectiveClashAction() const
{
    if (clashAction_ != kFollowSettings)
        return clashAction_;
    switch (FileActionSettings::shared().clashAction()) {
    case FileActionSettings::kReplace:
        return kReplace;
    case FileActionSettings::kNewName:
        return kRename;
    default:
        return kSkip;
    }
}

void DownloadPlace::setLevels(const DownloadDirs& record)
{
    auto copy = std::make_shared<DownloadDirs>(record);
    base_ = copy->base();
    levels_ = std::move(copy);
}

std::string DownloadPlace::folderFor(const char* group) const
{
    if (base_.empty())
        return {};
    if (levels_ && !staging_) {
        if (!NewsNames::isValidGroupName(group))
            return {};
        if (!levels_->kindFlag2(DownloadDirs::kSourceLevel)
            || !levels_->kindFlag1(DownloadDirs::kSourceLevel))
            return base_;
        return NewsNames::joinPath(base_, DownloadDirs::plainName(group, DownloadDirs::kMaxSourceName));
    }
    if (!groupFolders_)
        return base_;
    if (!NewsNames::isValidGroupName(group))
        return {};
    return NewsNames::joinPath(base_, group);
}

std::string DownloadPlace::folderFor(const char* group, const std::string& fileName) const
{
    if (!levels_ || staging_)
        return folderFor(group);
    const std::string name = NewsNames::attachmentName(fileName.c_str());
    std::string path;
    if (base_.empty() || name.empty() || !NewsNames::isValidGroupName(group)
        || !levels_->targetFolder(group, name.c_str(), path))
        return {};
    return path.substr(0, path.rfind('/'));
}

int DownloadPlace::openGroupFolder(
    const char* group, const std::string& fileName, std::string* folderPath) const
{
    if (base_.empty())
        return -1;
    if ((groupFolders_ || levels_) && !staging_ && !NewsNames::isValidGroupName(group))
        return -1;
    std::string baseFolder = base_;
    if (baseFolder.back() != '/')
        baseFolder += '/';
    if (!FileUtil::createPath(baseFolder.c_str()))
        return -1;
    int folder = ::open(base_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return -1;
    if (levels_ && !staging_) {
        // The record's levels below the base, each component opened on its own: a link in the
        // way is refused, never followed.
        const std::string path = folderFor(group, fileName);
        if (path.empty() || (path != base_ && !DownloadDirs::liesInside(base_, path))) {
            ::close(folder);
            return -1;
        }
        std::string rest = path.size() > base_.size() ? path.substr(base_.size() + 1) : std::string();
        while (!rest.empty() && folder >= 0) {
            const size_t slash = rest.find('/');
            const std::string part = rest.substr(0, slash);
            rest = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
            const int sub = openSubfolder(folder, part.c_str());
            ::close(folder);
            folder = sub;
        }
        if (folder >= 0 && folderPath)
            *folderPath = path;
        return folder;
    }
    if (groupFolders_ && !staging_) {
        int sub = openSubfolder(folder, group);
        ::close(folder);
        folder = sub;
    }
    if (folder >= 0 && folderPath)
        *folderPath = staging_ ? base_ : folderFor(group);
    return folder;
}

std::FILE* DownloadPlace::open(
    const char* group, const char* fileName, const char* mode, std::string* finalPath) const
{
    const std::string name = NewsNames::attachmentName(fileName);
    if (name.empty() || !mode)
        return nullptr;
    std::string folderPath;
    int folder = openGroupFolder(group, name, &folderPath);
    if (folder < 0)
        return nullptr;
    std::string chosen = name;
    std::string sub;
    int fd = -1;
    if (staging_) {
        // Every file in a subfolder of its own: no clash, and the name stays as asked.
        sub = std::to_string(++stagedCount_);
        const int inner = openSubfolder(folder, sub.c_str());
        ::close(folder);
        if (inner < 0)
            return nullptr;
        folder = inner;
        fd = openat(folder, chosen.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    } else {
        const ClashAction action = effectiveClashAction();
        bool replaceTried = false;
        for (int number = 1; number <= kMaxClashNumber;) {
            chosen = number > 1 ? numberedName(name, number) : name;
            fd = openat(folder, chosen.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd >= 0 || errno != EEXIST || action == kSkip)
                break;
            if (action == kReplace && !replaceTried) {
                // The file (or a link, itself) goes and the name is tried again; a folder of
                // that name stays, and so does a file that cannot be removed: a new name then.
                replaceTried = true;
                if (unlinkat(folder, chosen.c_str(), 0) == 0 || errno == ENOENT)
                    continue;
            }
            ++number;
        }
    }
    ::close(folder);
    if (fd < 0)
        return nullptr;
    std::FILE* stream = fdopen(fd, mode[0] == 'a' ? "a" : "w");
    if (!stream) {
        ::close(fd);
        return nullptr;
    }
    if (finalPath) {
        if (staging_)
            *finalPath = NewsNames::joinPath(NewsNames::joinPath(base_, sub), chosen);
        else
            *finalPath = NewsNames::joinPath(folderPath, chosen);
    }
    return stream;
}

DownloadPlace DownloadPlace::staging(const std::string& folder)
{
    DownloadPlace place(folder, false);
    place.staging_ = true;
    return place;
}

namespace {

constexpr char kStagingPrefix[] = ".quarn-decoding-";
constexpr size_t kStagingRandomLength = 6;
// A staging folder in the form without a pid is taken as left behind once unchanged this long.
constexpr time_t kOldFormStaleSeconds = 3600;
// Deeper than any staging folder goes (folder / numbered subfolder / file); a deeper tree is
// not one this program made and is left.
constexpr int kMostStagingDepth = 8;

bool isRandomPart(const std::string& text)
{
    if (text.size() != kStagingRandomLength)
        return false;
    for (const char c : text)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

// True only when no process has the pid; a process of another user (EPERM) is alive.
bool processIsGone(int pid)
{
    return ::kill(pid, 0) == -1 && errno == ESRCH;
}

// Removes the entry name of the open folder and, for a folder, everything in it; links are
// removed as links, never followed. False when something could not be removed.
bool removeTreeAt(int parent, const char* name, int depth)
{
    struct stat st { };
    if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return unlinkat(parent, name, 0) == 0 || errno == ENOENT;
    if (depth >= kMostStagingDepth)
        return false;
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    DIR* dir = fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool whole = true;
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        whole = removeTreeAt(dirfd(dir), entry->d_name, depth + 1) && whole;
    }
    closedir(dir);
    return whole && (unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT);
}

// The bases this process has cleared of leftovers: one look per base and run is enough.
bool firstStagingInBase(const std::string& base)
{
    static std::mutex* const mutex = new std::mutex; // never destroyed: decodes may come late
    static std::set<std::string>* const seen = new std::set<std::string>;
    std::lock_guard lock(*mutex);
    if (seen->size() >= 4096)
        seen->clear();
    return seen->insert(base).second;
}

} // namespace

bool DownloadPlace::isStagingFolderName(const std::string& name, int* pid)
{
    const size_t prefix = sizeof(kStagingPrefix) - 1;
    if (name.size() < prefix + kStagingRandomLength || name.compare(0, prefix, kStagingPrefix) != 0)
        return false;
    if (!isRandomPart(name.substr(name.size() - kStagingRandomLength)))
        return false;
    const std::string between = name.substr(prefix, name.size() - prefix - kStagingRandomLength);
    int found = 0;
    if (!between.empty()) {
        // "<digits>-": a positive pid without a leading zero.
        if (between.size() < 2 || between.size() > 11 || between.back() != '-' || between.front() == '0')
            return false;
        long long value = 0;
        for (size_t i = 0; i + 1 < between.size(); ++i) {
            if (between[i] < '0' || between[i] > '9')
                return false;
            value = value * 10 + (between[i] - '0');
        }
        if (value <= 0 || value > INT_MAX)
            return false;
        found = static_cast<int>(value);
    }
    if (pid)
        *pid = found;
    return true;
}

int DownloadPlace::removeStaleStagingFolders(const std::string& base)
{
    if (base.empty())
        return 0;
    const int folder = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return 0;
    DIR* dir = fdopendir(folder);
    if (!dir) {
        ::close(folder);
        return 0;
    }
    // The names first, then the removals: the listing is not changed while it is read.
    std::vector<std::string> stale;
    const time_t now = ::time(nullptr);
    while (const dirent* entry = readdir(dir)) {
        int pid = 0;
        if (!isStagingFolderName(entry->d_name, &pid))
            continue;
        struct stat st { };
        if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
            continue;
        if (pid != 0 ? processIsGone(pid) : now - st.st_mtime >= kOldFormStaleSeconds)
            stale.emplace_back(entry->d_name);
    }
    int removed = 0;
    for (const std::string& name : stale)
        if (removeTreeAt(dirfd(dir), name.c_str(), 0))
            ++removed;
    closedir(dir);
    return removed;
}

std::string DownloadPlace::makeStagingFolder() const
{
    if (base_.empty() || staging_)
        return {};
    std::string baseFolder = base_;
    if (baseFolder.back() != '/')
        baseFolder += '/';
    if (!FileUtil::createPath(baseFolder.c_str()))
        return {};
    if (firstStagingInBase(baseFolder))
        (void)removeStaleStagingFolders(baseFolder);
    std::string path = baseFolder + kStagingPrefix + std::to_string(::getpid()) + "-"
        + std::string(kStagingRandomLength, 'X');
    if (!mkdtemp(path.data()))
        return {};
    return path;
}

namespace {

// Whether the file of the folder under the name (never reached through a link) holds exactly
// the bytes of the file at the path.
bool sameBytes(const std::string& path, int folder, const char* name)
{
    const int mine = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (mine < 0)
        return false;
    const int theirs = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    bool same = false;
    struct stat a { };
    struct stat b { };
    if (theirs >= 0 && fstat(mine, &a) == 0 && fstat(theirs, &b) == 0 && S_ISREG(a.st_mode)
        && S_ISREG(b.st_mode) && a.st_size == b.st_size) {
        std::unique_ptr<char[]> left(new char[65536]);
        std::unique_ptr<char[]> right(new char[65536]);
        same = true;
        for (off_t done = 0; same && done < a.st_size;) {
            const ssize_t got = ::read(mine, left.get(), 65536);
            if (got <= 0) {
                same = false;
                break;
            }
            ssize_t had = 0;
            while (had < got) {
                const ssize_t more = ::read(theirs, right.get() + had, static_cast<size_t>(got - had));
                if (more <= 0)
                    break;
                had += more;
            }
            same = had == got && std::memcmp(left.get(), right.get(), static_cast<size_t>(got)) == 0;
            done += got;
        }
    }
    if (theirs >= 0)
        ::close(theirs);
    ::close(mine);
    return same;
}

// Copies a file into a new file of the folder (when a move cannot cross file systems).
bool copyInto(const std::string& from, int folder, const char* name, bool* exists)
{
    *exists = false;
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    const int out = openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0) {
        *exists = errno == EEXIST;
        ::close(in);
        return false;
    }
    std::unique_ptr<char[]> buffer(new char[1 << 20]);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buffer.get(), 1 << 20);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer.get() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok)
            break;
    }
    ::close(in);
    if (::close(out) != 0)
        ok = false;
    if (!ok)
        unlinkat(folder, name, 0);
    return ok;
}

// Moves a file to a name in the folder that must not exist yet: 0 moved, EEXIST taken, or
// another errno.
int moveNew(const std::string& from, int folder, const char* name)
{
    if (renameat2(AT_FDCWD, from.c_str(), folder, name, RENAME_NOREPLACE) == 0)
        return 0;
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // A file system without the no-replace rename: a new link cannot replace a file either.
        if (linkat(AT_FDCWD, from.c_str(), folder, name, 0) == 0) {
            ::unlink(from.c_str());
            return 0;
        }
        error = errno;
    }
    if (error == EXDEV) {
        bool exists = false;
        if (copyInto(from, folder, name, &exists)) {
            ::unlink(from.c_str());
            return 0;
        }
        return exists ? EEXIST : EIO;
    }
    return error;
}

// Moves a file over the name in the folder, replacing a file or link there in one step: 0 moved,
// EEXIST when a folder holds the name or what is there cannot be replaced, or another errno.
int moveReplacing(const std::string& from, int folder, const char* name)
{
    struct stat st { };
    if (fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        return EEXIST;
    if (renameat(AT_FDCWD, from.c_str(), folder, name) == 0)
        return 0;
    const int error = errno;
    if (error == EXDEV) {
        // Across file systems the old file goes first, then the copy takes its name.
        if (unlinkat(folder, name, 0) != 0 && errno != ENOENT)
            return EEXIST;
        return moveNew(from, folder, name);
    }
    return error == EISDIR || error == ENOTEMPTY || error == EBUSY ? EEXIST : error;
}

} // namespace

DownloadPlace::Published DownloadPlace::publish(
    const char* group, const std::string& stagedPath, std::string* finalPath) const
{
    if (staging_)
        return Published::kFailed;
    const size_t slash = stagedPath.find_last_of('/');
    const std::string name = NewsNames::attachmentName(
        slash == std::string::npos ? stagedPath.c_str() : stagedPath.c_str() + slash + 1);
    if (name.empty())
        return Published::kFailed;
    std::string folderPath;
    const int folder = openGroupFolder(group, name, &folderPath);
    if (folder < 0)
        return Published::kFailed;
    const ClashAction action = effectiveClashAction();
    std::string chosen = name;
    int result = EEXIST;
    for (int number = 1; number <= kMaxClashNumber; ++number) {
        chosen = number > 1 ? numberedName(name, number) : name;
        // Replacing: the name asked for only; what cannot be replaced gets a new name.
        result = number == 1 && action == kReplace ? moveReplacing(stagedPath, folder, chosen.c_str())
                                                   : moveNew(stagedPath, folder, chosen.c_str());
        // A file already there with the very same bytes is this file, saved before (a download
        // asked again, or one whose state was lost when the program was killed): it is taken as
        // it stands, and no copy of it is made.
        if (result == EEXIST && sameBytes(stagedPath, folder, chosen.c_str())) {
            ::unlink(stagedPath.c_str());
            ::close(folder);
            if (finalPath)
                *finalPath = NewsNames::joinPath(folderPath, chosen);
            return Published::kSame;
        }
        if (result != EEXIST || action == kSkip)
            break;
    }
    ::close(folder);
    if (result == EEXIST && action == kSkip)
        return Published::kKept;
    if (result != 0)
        return Published::kFailed;
    if (finalPath)
        *finalPath = NewsNames::joinPath(folderPath, chosen);
    return Published::kMoved;
}

} // namespace quarn
