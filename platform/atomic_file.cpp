#include "platform/atomic_file.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn {

namespace {

namespace fs = std::filesystem;

// Longest target name that the temporary file's name is made from (the rest of a name's 255
// bytes is taken by the mark and the random part).
constexpr size_t kLongestNamedTemporary = 200;

// What names a temporary file: ".<mark>.tmp-<pid>-XXXXXX", the mark being the target's name
// (or kLongMark for a long one) and XXXXXX what mkostemp fills in.
constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr std::string_view kLongMark = "quarn";
constexpr size_t kRandomLength = 6;
// A temporary file in the earlier form, without the writer's pid, is taken for a leftover once
// it has not changed for this long: no write of the program lasts an hour without writing.
constexpr time_t kOldFormStaleSeconds = 60 * 60;

// The name a target's temporary files are made under (without the leading dot).
std::string temporaryStem(const std::string& name)
{
    return name.size() <= kLongestNamedTemporary ? name : std::string(kLongMark);
}

// What the name of one of the atomic writer's temporary files says about it.
struct TemporaryName {
    std::string stem; // the target's name, or kLongMark
    pid_t pid = 0; // 0: the earlier form, without the writer's pid
};

bool isRandomPart(std::string_view text)
{
    if (text.size() != kRandomLength)
        return false;
    for (const char c : text)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    return true;
}

// The pid of "<digits>-", the digits a positive pid without a leading zero; nullopt for anything
// else.
std::optional<pid_t> pidPart(std::string_view text)
{
    if (text.size() < 2 || text.size() > 11 || text.back() != '-' || text.front() == '0')
        return std::nullopt;
    long long pid = 0;
    for (const char c : text.substr(0, text.size() - 1)) {
        if (c < '0' || c > '9')
            return std::nullopt;
        pid = pid * 10 + (c - '0');
    }
    if (pid <= 0 || pid > INT_MAX)
        return std::nullopt;
    return static_cast<pid_t>(pid);
}

// Reads a name as one of the atomic writer's temporary files; nullopt for any other name.
std::optional<TemporaryName> parseTemporary(std::string_view name)
{
    if (name.size() < 1 + 1 + kTemporaryMark.size() + kRandomLength || name.front() != '.')
        return std::nullopt;
    const std::string_view random = name.substr(name.size() - kRandomLength);
    if (!isRandomPart(random))
        return std::nullopt;
    const std::string_view head = name.substr(0, name.size() - kRandomLength);
    const size_t mark = head.rfind(kTemporaryMark);
    if (mark == std::string_view::npos || mark < 2)
        return std::nullopt;
    TemporaryName parsed;
    parsed.stem = std::string(head.substr(1, mark - 1));
    const std::string_view between = head.substr(mark + kTemporaryMark.size());
    if (between.empty())
        return parsed;
    const std::optional<pid_t> pid = pidPart(between);
    if (!pid)
        return std::nullopt;
    parsed.pid = *pid;
    return parsed;
}

// True only when no process has the pid; a process of another user (EPERM) is alive.
bool processIsGone(pid_t pid)
{
    return ::kill(pid, 0) == -1 && errno == ESRCH;
}

// ".<stem>.tmp-<pid>-XXXXXX" in the folder, the X's for the random part.
std::string temporaryPattern(const fs::path& folder, const std::string& name)
{
    return (folder
        / ("." + temporaryStem(name) + std::string(kTemporaryMark) + std::to_string(::getpid()) + "-"
            + std::string(kRandomLength, 'X')))
        .string();
}

// The folders this process has cleared of leftovers: one look at a folder per run is enough (a
// folder of thousands of files written one by one is not listed again for each of them).
class SweptFolders {
public:
    // True the first time a folder is asked about.
    bool first(const std::string& folder)
    {
        std::lock_guard lock(mutex_);
        if (folders_.size() >= kMostRemembered)
            folders_.clear();
        return folders_.insert(folder).second;
    }

private:
    static constexpr size_t kMostRemembered = 4096;
    std::mutex mutex_;
    std::set<std::string> folders_;
};

void sweepOnce(const fs::path& folder)
{
    static SweptFolders* const swept = new SweptFolders; // never destroyed: writes may come late
    if (swept->first(folder.lexically_normal().string()))
        (void)RemoveStaleTemporaries(folder);
}

// The process's umask, read without changing it (umask() would change it for every thread for a
// moment); the usual 022 when the system does not say.
mode_t currentUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
    return 022;
}

mode_t fileMode(AtomicFile::Access access)
{
    return access == AtomicFile::Access::OwnerOnly ? 0600 : (0666 & ~currentUmask());
}

fs::path folderOf(const fs::path& file)
{
    fs::path folder = file.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

// Makes each missing folder of the path; false (errno set) when one cannot be made.
bool makeFolders(const fs::path& folder, mode_t mode)
{
    fs::path partial;
    for (const fs::path& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st { };
    if (::stat(folder.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

// Copies the target's present bytes (none when it does not exist) to the stream.
bool copyPresent(const fs::path& target, std::FILE* to)
{
    std::FILE* from = std::fopen(target.c_str(), "rbe");
    if (from == nullptr)
        return errno == ENOENT;
    char buffer[65536];
    size_t n = 0;
    bool ok = true;
    while (ok && (n = std::fread(buffer, 1, sizeof buffer, from)) > 0)
        ok = std::fwrite(buffer, 1, n, to) == n;
    ok = ok && std::ferror(from) == 0;
    const int readError = errno;
    std::fclose(from);
    errno = readError;
    return ok;
}

} // namespace

AtomicFile::~AtomicFile()
{
    discard();
}

bool AtomicFile::fail(int number)
{
    if (!failed_) {
        failed_ = true;
        errorNumber_ = number != 0 ? number : EIO;
        error_ = std::strerror(errorNumber_);
    }
    return false;
}

bool AtomicFile::open(const fs::path& target, Options options)
{
    discard();
    target_ = target;
    failed_ = false;
    error_.clear();
    errorNumber_ = 0;
    const std::string name = target.filename().string();
    if (name.empty() || name == "." || name == "..")
        return fail(EISDIR);
    const fs::path folder = folderOf(target);
    const mode_t mode = fileMode(options.access);
    if (options.createFolders && !makeFolders(folder, mode == 0600 ? 0700 : (mode | 0111)))
        return fail(errno);
    // Leftovers of writers killed before their commit go first; failing to remove one is no
    // reason to fail this write.
    sweepOnce(folder);
    std::string pattern = temporaryPattern(folder, name);
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(errno);
    temporary_ = pattern;
    if (::fchmod(fd, mode) != 0) {
        const int error = errno;
        ::close(fd);
        discard();
        return fail(error);
    }
    stream_ = ::fdopen(fd, "wb");
    if (stream_ == nullptr) {
        const int error = errno;
        ::close(fd);
        discard();
        return fail(error);
    }
    if (options.keepOld && !copyPresent(target, stream_)) {
        const int error = errno;
        discard();
        return fail(error);
    }
    return true;
}

bool AtomicFile::write(std::string_view bytes)
{
    if (stream_ == nullptr || failed_)
        return fail(EBADF);
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size())
        return fail(errno);
    return true;
}

bool AtomicFile::commit()
{
    if (stream_ == nullptr) {
        discard();
        return fail(EBADF);
    }
    std::FILE* stream = stream_;
    stream_ = nullptr;
    // Errors of writes made through stream() show here.
    bool ok = !failed_ && std::ferror(stream) == 0;
    int error = ok ? 0 : (errno != 0 ? errno : EIO);
    if (ok && std::fflush(stream) != 0) {
        ok = false;
        error = errno;
    }
    if (ok && ::fsync(::fileno(stream)) != 0) {
        ok = false;
        error = errno;
    }
    if (std::fclose(stream) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temporary_.c_str(), target_.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        discard();
        return fail(error);
    }
    temporary_.clear();
    // The new name is on the disk only once the folder is.
    if (!SyncFolder(folderOf(target_)))
        return fail(errno);
    return true;
}

void AtomicFile::discard()
{
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

bool WriteFileAtomically(
    const fs::path& target, std::string_view bytes, AtomicFile::Options options, std::string* error)
{
    AtomicFile file;
    const bool ok = file.open(target, options) && file.write(bytes) && file.commit();
    if (!ok && error != nullptr)
        *error = file.error();
    return ok;
}

int RemoveStaleTemporaries(const fs::path& folder, const std::string& targetName)
{
    const std::string wantedStem = targetName.empty() ? std::string() : temporaryStem(targetName);
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return 0;
    const time_t now = ::time(nullptr);
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        const std::optional<TemporaryName> parsed = parseTemporary(name);
        if (!parsed || (!wantedStem.empty() && parsed->stem != wantedStem))
            continue;
        struct stat st { };
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        const bool stale
            = parsed->pid != 0 ? processIsGone(parsed->pid) : now - st.st_mtime >= kOldFormStaleSeconds;
        if (stale && ::unlinkat(::dirfd(dir), entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    if (removed > 0)
        (void)SyncFolder(folder);
    return removed;
}

fs::path TemporaryPathBeside(const fs::path& target)
{
    static constexpr std::string_view kLetters
        = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random { std::random_device {}() };
    const std::string name = target.filename().string();
    const fs::path folder = folderOf(target);
    sweepOnce(folder);
    std::string path = temporaryPattern(folder, name);
    std::uniform_int_distribution<size_t> pick(0, kLetters.size() - 1);
    for (size_t i = path.size() - kRandomLength; i < path.size(); ++i)
        path[i] = kLetters[pick(random)];
    return path;
}

bool SyncFolder(const fs::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return true;
    bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    const int error = errno;
    ::close(fd);
    errno = error;
    return ok;
}

} // namespace quarn
