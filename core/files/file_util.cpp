/*
 * Wraps POSIX calls for walking, deleting, measuring, copying and moving files, with small
 * heap-text and stream helpers beside them. The tree walks work relative to an open folder:
 * listFolder collects the names, fstatat classifies each entry, and subfolders recurse with a
 * depth count. A disk label comes from a chain: the path's device number selects a mount table
 * line, the source named there is resolved to a real path, and linkNameFor seeks a link leading to
 * the same device. Failures come back as false, 0, null or an empty text.
 */
#include "core/files/file_util.h"

#include "core/debug_printf.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace quarn {

namespace {

// Deeper trees are not walked (a bind mount can make a folder contain itself).
constexpr int kMaxTreeDepth = 256;

bool isEmpty(const char* text)
{
    return !text || !*text;
}

// Closes a descriptor when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd)
        : fd_(fd)
    { }
    ~Fd()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    // A copy would close the same number twice, perhaps after another open had reused it.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

// The names in an open folder, "." and ".." left out. False when it cannot be read.
bool listFolder(int dirFd, std::vector<std::string>& names)
{
    // closedir also closes the descriptor given to fdopendir, so a duplicate is handed over and
    // dirFd stays open for the caller's fstatat and unlinkat calls.
    int copy = dup(dirFd);
    if (copy < 0)
        return false;
    DIR* dir = fdopendir(copy);
    if (!dir) {
        close(copy);
        return false;
    }
    // readdir returns null both at the end and on error. Only errno tells them apart, so it is
    // cleared first and read before closedir can change it.
    errno = 0;
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    const bool ok = errno == 0;
    closedir(dir);
    return ok;
}

int openSubfolder(int dirFd, const std::string& name)
{
    // O_NOFOLLOW makes the open fail if the entry became a symbolic link since fstatat, so a walk
    // cannot leave the tree through it.
    return openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The choice of files for one deleteTree call. now is taken once, so that all ages are measured
// from the same moment; fileName is borrowed and must outlive the walk.
struct TreeFilter {
    bool removeSubfolders;
    int minAgeDays;
    const char* fileName;
    bool onlyThatName;
    time_t now;

    bool shouldDelete(const std::string& name, const struct stat& st) const
    {
        const bool named = !isEmpty(fileName) && name == fileName;
        // fileName has two opposite roles: with onlyThatName it is the one name to delete,
        // otherwise the one to spare.
        if (onlyThatName)
            return named;
        if (named)
            return false;
        if (minAgeDays == 0)
            return true;
        // Whole days, the rest cut off: with minAgeDays 2, a file 200000 seconds old counts as 2
        // days and stays, while one of 259200 seconds counts as 3 and goes.
        const long long ageDays = (static_cast<long long>(now) - st.st_mtime) / 86400;
        return ageDays > minAgeDays;
    }
};

// Returns whether every step succeeded. A failure is remembered in ok but does not stop the loop,
// so the remaining entries are still tried.
bool deleteTreeAt(int dirFd, const TreeFilter& filter, int depth)
{
    if (depth > kMaxTreeDepth)
        return false;
    std::vector<std::string> names;
    // The names are collected before anything is removed, so deleting cannot disturb a listing in
    // progress. After a read error the names already found are still handled.
    bool ok = listFolder(dirFd, names);
    for (const auto& name : names) {
        struct stat st;
        if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = ok && errno == ENOENT; // gone meanwhile
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            Fd sub(openSubfolder(dirFd, name));
            // The contents go first, since only an empty folder can be removed. subOk is kept
            // apart from ok so that an earlier sibling's failure does not keep this subfolder from
            // being removed.
            const bool subOk = sub.ok() && deleteTreeAt(sub.get(), filter, depth + 1);
            ok = ok && subOk;
            if (subOk && filter.removeSubfolders && unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0) {
                // A folder that still holds spared files stays without failing the walk.
                if (errno != ENOTEMPTY && errno != EEXIST)
                    ok = false;
            }
            continue;
        }
        if (filter.shouldDelete(name, st) && unlinkat(dirFd, name.c_str(), 0) != 0 && errno != ENOENT)
            ok = false;
    }
    return ok;
}

// Sums what it can reach: unreadable folders and vanished entries add nothing instead of failing
// the count. A file with two hard links in the tree counts once for each name.
uint64_t folderSizeAt(int dirFd, int depth)
{
    if (depth > kMaxTreeDepth)
        return 0;
    std::vector<std::string> names;
    listFolder(dirFd, names);
    uint64_t total = 0;
    for (const auto& name : names) {
        struct stat st;
        if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            Fd sub(openSubfolder(dirFd, name));
            if (sub.ok())
                total += folderSizeAt(sub.get(), depth + 1);
        } else if (S_ISREG(st.st_mode)) {
            total += static_cast<uint64_t>(st.st_size);
        }
    }
    return total;
}

bool isFolder(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Copies a regular file to a new target (never replacing one), keeping its mode and
// modification time; a partial copy is removed.
bool copyNewFile(const char* from, const char* to)
{
    Fd in(open(from, O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat st;
    if (!in.ok() || fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // O_EXCL fails when anything exists at the target, so past this point the file that a failure
    // unlinks was created here.
    Fd out(open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777));
    if (!out.ok())
        return false;
    bool ok = true;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t got = read(in.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        // write may take fewer bytes than asked: after 65536 read and 40000 written, the next
        // round offers the remaining 25536.
        for (ssize_t done = 0; ok && done < got;) {
            ssize_t put = write(out.get(), buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            ok = put > 0;
            done += put > 0 ? put : 0;
        }
        if (!ok)
            break;
    }
    // The times are set after the last write, which would otherwise renew the modification time.
    // Failing to set them does not fail the copy.
    const struct timespec times[2] = { st.st_atim, st.st_mtim };
    // fsync brings out write errors still held back by caching; RenameFile deletes the source on
    // the strength of this result.
    ok = ok && fsync(out.get()) == 0;
    futimens(out.get(), times);
    if (!ok)
        unlink(to);
    return ok;
}

// Undoes the escapes of /proc/self/mountinfo fields ("\040" for a blank and so on).
std::string unescapeOctal(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))
            && std::isdigit(static_cast<unsigned char>(text[i + 2]))
            && std::isdigit(static_cast<unsigned char>(text[i + 3]))) {
            // The three digits are read as octal: 040 gives 32, the blank. With the loop's own
            // ++i, four characters are passed.
            out.push_back(static_cast<char>(std::strtol(text.substr(i + 1, 3).c_str(), nullptr, 8)));
            i += 3;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Undoes the "\x20" escapes in the names of /dev/disk/by-label links.
std::string unescapeHex(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x'
            && std::isxdigit(static_cast<unsigned char>(text[i + 2]))
            && std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
            out.push_back(static_cast<char>(std::strtol(text.substr(i + 2, 2).c_str(), nullptr, 16)));
            i += 3;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string canonical(const std::string& path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// The name of the link in the folder that leads to the device, or "".
std::string linkNameFor(const std::string& folder, const std::string& device)
{
    std::vector<std::string> names;
    Fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.ok() || !listFolder(dir.get(), names))
        return {};
    // readdir promises no order; sorting makes the choice repeatable when several links lead to
    // the device.
    std::sort(names.begin(), names.end());
    // A broken link resolves to "", so device must not be empty or such a link would match.
    for (const auto& name : names)
        if (canonical(folder + "/" + name) == device)
            return unescapeHex(name);
    return {};
}

} // namespace

namespace FileUtil {

// Takes the first line whose third field is the device's major:minor pair. entry is untouched
// unless a line matches.
bool findMount(dev_t device, const char* mountInfo, MountEntry& entry)
{
    if (mountInfo == nullptr || *mountInfo == '\0')
        return false;
    std::ifstream in(mountInfo);
    const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
    std::string line;
    while (std::getline(in, line)) {
        // id parent major:minor root mountpoint options [optional...] - type source super
        const size_t a = line.find(' ');
        const size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
        const size_t c = b == std::string::npos ? b : line.find(' ', b + 1);
        // In "25 1 8:2 / / rw - ext4 /dev/sda2 rw" the blanks a, b and c are at 2, 4 and 8, so the
        // three characters from 5 on, "8:2", are compared.
        if (c == std::string::npos || line.compare(b + 1, c - b - 1, wanted) != 0)
            continue;
        // The number of optional fields varies, so the type is found from the lone dash, not by
        // counting. Blanks inside paths are escaped and cannot imitate it.
        const size_t dash = line.find(" - ");
        if (dash == std::string::npos)
            continue;
        const size_t typeEnd = line.find(' ', dash + 3);
        if (typeEnd == std::string::npos)
            continue;
        const size_t sourceEnd = line.find(' ', typeEnd + 1);
        entry.type = unescapeOctal(line.substr(dash + 3, typeEnd - dash - 3));
        entry.source = unescapeOctal(line.substr(
            typeEnd + 1, sourceEnd == std::string::npos ? std::string::npos : sourceEnd - typeEnd - 1));
        return true;
    }
    return false;
}

uint64_t freeDiskSpace(const char* path)
{
    std::string probe = isEmpty(path) ? std::string(".") : std::string(path);
    // Each round drops one name: for "/data/new/a.bin" with only /data present, it tries the full
    // path, "/data/new", then "/data". The step limit ends the loop if even "/" or "." keeps
    // failing.
    for (int step = 0; step < PATH_MAX; ++step) {
        struct statvfs info;
        // f_bavail leaves out blocks reserved for privileged users, and f_frsize is the unit it is
        // counted in.
        if (statvfs(probe.c_str(), &info) == 0)
            return static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
        if (errno != ENOENT && errno != ENOTDIR)
            return 0;
        // Trailing slashes go first, or rfind would stop at one of them and drop no name.
        while (probe.size() > 1 && probe.back() == '/')
            probe.pop_back();
        const size_t slash = probe.rfind('/');
        if (slash == std::string::npos)
            probe = ".";
        else if (slash == 0)
            probe = "/";
        else
            probe.resize(slash);
    }
    return 0;
}

bool hasFreeSpace(const char* path, uint32_t amount, int unit)
{
    int shift = 0;
    switch (unit) {
    case kKilobytes:
        shift = 10;
        break;
    case kMegabytes:
        shift = 20;
        break;
    case kGigabytes:
        shift = 30;
        break;
    default:
        break;
    }
    // Widened before shifting: 4 gigabytes is 4 << 30 = 4294967296, which 32 bits cannot hold.
    // Even the largest amount shifted by 30 fits in 64.
    return freeDiskSpace(path) > (static_cast<uint64_t>(amount) << shift);
}

bool makeDir(const char* path)
{
    return !isEmpty(path) && mkdir(path, 0777) == 0;
}

bool createPath(const char* path)
{
    if (isEmpty(path))
        return true;
    const std::string text(path);
    // Starting at 1 passes a leading slash. "a/b/c.txt" gives "a", then "a/b", so each parent
    // exists before its child is made.
    for (size_t slash = text.find('/', 1); slash != std::string::npos; slash = text.find('/', slash + 1)) {
        const std::string part = text.substr(0, slash);
        struct stat st;
        if (stat(part.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return false;
            continue;
        }
        // Another thread or process may create the folder between stat and mkdir; EEXIST is
        // accepted if a folder is there now.
        if (mkdir(part.c_str(), 0777) != 0 && !(errno == EEXIST && isFolder(part.c_str())))
            return false;
    }
    return true;
}

bool deleteTree(
    const char* folder, bool removeSubfolders, int minAgeDays, const char* fileName, bool onlyThatName)
{
    if (isEmpty(folder))
        return false;
    Fd dir(open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.ok())
        return false;
    const TreeFilter filter { removeSubfolders, minAgeDays, fileName, onlyThatName, std::time(nullptr) };
    return deleteTreeAt(dir.get(), filter, 0);
}

bool exists(const char* path)
{
    struct stat st;
    return !isEmpty(path) && lstat(path, &st) == 0;
}

// The later of the two kinds of separator decides: "a/b\c.jpg" gives "c.jpg".
const char* fileNamePart(const char* path)
{
    thread_local std::string part;
    if (isEmpty(path))
        return nullptr;
    const char* slash = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    const char* last = std::max(slash ? slash : path - 1, backslash ? backslash : path - 1);
    if (last < path || last[1] == '\0')
        return nullptr;
    part.assign(last + 1);
    return part.c_str();
}

bool containsNoCase(const char* text, const char* part)
{
    if (isEmpty(part))
        return text != nullptr;
    if (isEmpty(text))
        return false;
    // Lowers byte by byte under the current locale. The cast matters because tolower does not
    // accept negative values other than EOF.
    auto lower = [](const char* s) {
        std::string copy(s);
        for (auto& c : copy)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return copy;
    };
    return lower(text).find(lower(part)) != std::string::npos;
}

bool sameDrive(const char* first, const char* second)
{
    struct stat a, b;
    return !isEmpty(first) && !isEmpty(second) && stat(first, &a) == 0 && stat(second, &b) == 0
        && a.st_dev == b.st_dev;
}

std::string diskLabel(const char* path, const char* mountInfo, const char* diskLinks)
{
    struct stat st;
    if (isEmpty(path) || !mountInfo || !diskLinks || stat(path, &st) != 0)
        return {};
    MountEntry mount;
    const std::string source = findMount(st.st_dev, mountInfo, mount) ? mount.source : std::string();
    if (source.empty() || source[0] != '/')
        return {};
    // linkNameFor compares resolved paths, so a source that is itself a link must be resolved too.
    // An empty result stops here, as it would match broken links.
    const std::string device = canonical(source);
    if (device.empty())
        return {};
    std::string label = linkNameFor(std::string(diskLinks) + "/by-label", device);
    if (label.empty())
        label = linkNameFor(std::string(diskLinks) + "/by-uuid", device);
    return label;
}

} // namespace FileUtil

double GetTimeSeconds()
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // Nanoseconds are cut to whole milliseconds: 1999999 ns adds 0.001. The clock follows changes
    // of the system time, so a later call may return less.
    return static_cast<double>(now.tv_sec) + 0.001 * static_cast<double>(now.tv_nsec / 1000000);
}

void SetStringCopy(HeapText& slot, const char* text)
{
    if (!text) {
        slot.reset();
        return;
    }
    const size_t length = std::strlen(text);
    // The copy is complete before the old text is freed, so text may point into the slot itself.
    HeapText copy(new char[length + 1]);
    std::memcpy(copy.get(), text, length + 1);
    slot = std::move(copy);
}

void AppendWithSeparator(HeapText& slot, const char* text, const char* separator)
{
    // joined is a separate copy, so text may point into the slot. Even with nothing to join, the
    // slot ends up holding an empty text, not null.
    std::string joined = slot ? std::string(slot.get()) : std::string();
    if (!joined.empty() && separator)
        joined += separator;
    if (text)
        joined += text;
    SetStringCopy(slot, joined.c_str());
}

HeapText ReadKeyValue(const char* key, const char* buffer)
{
    constexpr size_t kValueSize = 1000;
    if (!key || !buffer)
        return nullptr;
    const char* found = std::strstr(buffer, key);
    if (!found)
        return nullptr;
    // The value starts right behind the key, so the key must bring its own delimiter: "Name=" in
    // "Name=Bob\r\nAge=5" gives "Bob".
    const char* value = found + std::strlen(key);
    size_t length = std::strcspn(value, "\r");
    length = std::min(length, kValueSize - 1);
    // The block is zeroed and at most 999 bytes are copied, so a terminator always remains.
    HeapText out(new char[kValueSize]());
    std::memcpy(out.get(), value, length);
    return out;
}

bool DeleteFileIn(const char* folder, const char* name)
{
    if (isEmpty(folder))
        return false;
    std::string path(folder);
    if (name)
        path += name;
    return unlink(path.c_str()) == 0;
}

bool RemoveDirectoryUp(const char* folder)
{
    if (isEmpty(folder))
        return false;
    struct stat target, current;
    // Device and inode together identify a folder, whichever path or link names it.
    if (stat(folder, &target) == 0 && stat(".", &current) == 0 && target.st_dev == current.st_dev
        && target.st_ino == current.st_ino) {
        const std::string up = std::string(folder) + "/..";
        if (chdir(up.c_str()) != 0)
            DebugPrintf("RemoveDirectoryUp: cannot leave %s\n", folder);
    }
    return rmdir(folder) == 0;
}

bool DeleteDirectoryTree(const char* folder, bool removeSubfolders)
{
    return FileUtil::deleteTree(folder, removeSubfolders, 0, nullptr, false);
}

bool RenameFile(const char* from, const char* to)
{
    if (isEmpty(from) || isEmpty(to))
        return false;
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EINVAL || errno == ENOSYS) {
        // A file system without the no-replace move.
        struct stat st;
        if (lstat(to, &st) == 0)
            return false;
        return rename(from, to) == 0;
    }
    // Other errors, EEXIST included, end here with the source untouched. Folders are not carried
    // across file systems, since copyNewFile takes regular files only.
    if (errno != EXDEV)
        return false;
    // Another file system: a file is copied, and the source goes only after a full copy.
    return copyNewFile(from, to) && unlink(from) == 0;
}

std::FILE* OpenDataFile(const char* path, const char* mode, bool createFolders)
{
    if (isEmpty(path) || isEmpty(mode))
        return nullptr;
    if (createFolders && !FileUtil::createPath(path))
        return nullptr;
    return std::fopen(path, mode);
}

bool CloseDataFile(std::FILE* stream)
{
    if (!stream)
        return false;
    // Buffered data may fail to be written only now. fclose stands first in the && so that it runs
    // even after a failed flush.
    const bool flushed = std::fflush(stream) == 0;
    return std::fclose(stream) == 0 && flushed;
}

bool FileExistsAt(const char* path)
{
    return FileUtil::exists(path);
}

uint64_t FolderSize(const char* folder)
{
    if (isEmpty(folder))
        return 0;
    Fd dir(open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir.ok() ? folderSizeAt(dir.get(), 0) : 0;
}

const char* FormatFolderSize(const char* folder)
{
    thread_local char text[64];
    const uint64_t size = FolderSize(folder);
    // The unit changes at 1024 and 1048576 bytes: 1600 prints as "2 KB" and 1572864 as "1.50 MB".
    if (size == 1)
        std::snprintf(text, sizeof text, "%d byte", 1);
    else if (size < 1024)
        std::snprintf(text, sizeof text, "%d bytes", static_cast<int>(size));
    else if (size < 1048576)
        std::snprintf(text, sizeof text, "%.0f KB", static_cast<double>(size) / 1024);
    else
        std::snprintf(text, sizeof text, "%.2f MB", static_cast<double>(size) / 1048576);
    return text;
}

} // namespace quarn
