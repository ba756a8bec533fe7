/*
 * Walks a folder tree depth first and hands out one matching entry per call, keeping its place in
 * a stack of levels instead of recursing. Each level holds the sorted names of one folder and the
 * index of the next to look at. Starting a walk pushes the start folder, and from then on
 * advance() does the work for both first() and next(). What cannot be read goes to an error list
 * and the walk goes on. The name, folder and path handed out point into members that the next step
 * overwrites, so a caller must copy what it keeps.
 */
#include "catalogue/dir_scanner.h"

#include "core/debug_printf.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quarn {

namespace {

// The space, '-' and '_' separate too, so an extension containing one of them cannot be asked for.
constexpr const char* kFilterSeparators = ",:; \t\n|+&-_\\/'";

std::string currentFolderText()
{
    std::string buffer(4096, '\0');
    // ERANGE means the buffer was too small, so it is doubled and tried again; any other error, or
    // a buffer already past 1 MiB, gives the root.
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return "/";
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
}

std::string normaliseStart(const char* text)
{
    std::string folder = text != nullptr ? text : "";
    if (folder.empty() || folder == "." || folder == "./")
        folder = currentFolderText();
    else if (folder[0] != '/')
        folder = currentFolderText() + "/" + folder;
    // joinPath() adds the slash itself and knows the root by its single character, so trailing
    // slashes go but a lone "/" stays.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::string joinPath(const std::string& folder, const std::string& name)
{
    return folder.size() == 1 && folder[0] == '/' ? folder + name : folder + "/" + name;
}

// The names in a folder, sorted; false (and the errno) when it cannot be read. A link in
// place of the folder is refused (O_NOFOLLOW), so a folder swapped for a link meanwhile is
// not followed either.
bool listFolder(const std::string& folder, std::vector<std::string>& names, int& error)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    // On success the stream owns the descriptor and closedir() closes it; on failure it is still
    // ours to close.
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        error = errno;
        ::close(fd);
        return false;
    }
    // readdir() returns null both at the end and on failure, and only errno tells them apart, so
    // it is cleared before each call.
    errno = 0;
    while (const dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
        errno = 0;
    }
    // Taken before closedir(), which may change errno.
    error = errno;
    closedir(dir);
    std::sort(names.begin(), names.end());
    return error == 0;
}

} // namespace

std::string DirScanner::ScanError::text() const
{
    return std::error_code(error, std::generic_category()).message();
}

// The first match is already current once this returns. Options set later act from the next step
// on; first(nullptr) walks again from the start with them.
DirScanner::DirScanner(const char* startFolder, const char* extensionFilter, bool recursive)
    : recursive_(recursive)
{
    filter_ = parseFilter(extensionFilter);
    start_ = normaliseStart(startFolder);
    first(nullptr);
}

DirScanner::~DirScanner() = default;

// With the start folder emptied, first(nullptr) finds nothing until a folder is given again. The
// mode options and the error lists stay.
void DirScanner::close()
{
    stack_.clear();
    filter_.clear();
    start_.clear();
    hasCurrent_ = false;
    currentFolder_.clear();
    currentName_.clear();
    currentPath_.clear();
}

// Keeps what follows the last dot of each token: "*.jpg;tar.gz" gives "jpg" and "gz". A token
// ending in a dot gives nothing, and an empty result lets every name pass.
std::vector<std::string> DirScanner::parseFilter(const char* text)
{
    std::vector<std::string> extensions;
    if (text == nullptr)
        return extensions;
    const std::string limited(text, strnlen(text, kMaxFilterText));
    size_t start = 0;
    while (start < limited.size()) {
        const size_t end = limited.find_first_of(kFilterSeparators, start);
        const std::string token
            = limited.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!token.empty()) {
            const size_t dot = token.rfind('.');
            std::string extension = dot == std::string::npos ? token : token.substr(dot + 1);
            if (!extension.empty())
                extensions.push_back(std::move(extension));
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return extensions;
}

bool DirScanner::passes(const std::string& name) const
{
    if (filter_.empty())
        return true;
    // A name without a dot counts as extension "*", so a filter entry "*" matches "README" but not
    // "a.txt". For ".profile" the extension is "profile".
    const size_t dot = name.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string("*") : name.substr(dot + 1);
    return std::any_of(filter_.begin(), filter_.end(),
        [&](const std::string& wanted) { return strcasecmp(wanted.c_str(), extension.c_str()) == 0; });
}

void DirScanner::addError(const std::string& path, int error)
{
    errors_.push_back({ path, error });
    DebugPrintf("DirScanner: %s: %s\n", path.c_str(), errors_.back().text().c_str());
}

// Pushes a level even when the folder cannot be listed; it has no names then, so advance() pops it
// at its next turn and decides there whether to report it.
void DirScanner::enter(const std::string& folder, const std::string& name)
{
    Level level;
    level.folder = folder;
    level.name = name;
    if (static_cast<int>(stack_.size()) >= kMaxDepth) {
        addError(folder, ELOOP);
    } else {
        int error = 0;
        if (!listFolder(folder, level.names, error)) {
            addError(folder, error);
            // A folder that is gone is not reported afterwards; one that cannot be read
            // still exists and counts as empty.
            level.vanished = error == ENOENT || error == ENOTDIR || error == ELOOP;
            level.names.clear();
        }
    }
    stack_.push_back(std::move(level));
}

void DirScanner::report(const std::string& folder, const std::string& name, bool isFolder)
{
    hasCurrent_ = true;
    currentIsFolder_ = isFolder;
    currentFolder_ = folder;
    currentName_ = name;
    currentPath_ = joinPath(folder, name);
}

const char* DirScanner::first(const char* folder)
{
    stack_.clear();
    errors_.clear();
    passedOver_.clear();
    hasCurrent_ = false;
    if (folder != nullptr)
        start_ = normaliseStart(folder);
    if (start_.empty())
        return nullptr;
    enter(start_, std::string());
    return advance();
}

const char* DirScanner::next()
{
    return advance();
}

// A folder comes after its contents: with recursion on and both kinds wanted, a start folder
// holding "a" (with "x.jpg" inside) and "b.jpg" gives x.jpg, a, b.jpg.
const char* DirScanner::advance()
{
    hasCurrent_ = false;
    const bool wantFiles = !directoriesOnly_ || filesAndDirectories_;
    const bool wantFolders = directoriesOnly_ || filesAndDirectories_;
    while (!stack_.empty()) {
        Level& level = stack_.back();
        if (level.next >= level.names.size()) {
            // The folder is done; it is reported now, after its contents.
            const std::string name = level.name;
            // Copied with the name because the pop destroys the level they belong to.
            const bool vanished = level.vanished;
            stack_.pop_back();
            // The last level is the start folder, which is never reported itself.
            if (stack_.empty())
                break;
            if (wantFolders && !vanished && passes(name)) {
                report(stack_.back().folder, name, true);
                return currentName_.c_str();
            }
            continue;
        }
        // The index moves on before the entry is examined, so whatever happens to this one, the
        // next call resumes after it.
        const std::string name = level.names[level.next++];
        const std::string path = joinPath(level.folder, name);
        struct stat st { };
        // lstat() looks at a link itself, so a link to a folder is never entered and cannot lead
        // the walk in a circle.
        if (lstat(path.c_str(), &st) != 0) {
            addError(path, errno);
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // The filter is not asked here: a folder whose name fails it is still searched, and
            // only its own report depends on it.
            if (recursive_) {
                enter(path, name); // invalidates level
                continue;
            }
            if (wantFolders && passes(name)) {
                report(level.folder, name, true);
                return currentName_.c_str();
            }
            continue;
        }
        bool isFile = S_ISREG(st.st_mode);
        bool toFolder = false;
        int linkError = 0;
        if (S_ISLNK(st.st_mode)) {
            struct stat target { };
            // Following the link now lets one that leads to a regular file be reported as a file
            // under the link's own name.
            if (stat(path.c_str(), &target) == 0) {
                isFile = S_ISREG(target.st_mode);
                toFolder = S_ISDIR(target.st_mode);
            } else {
                linkError = errno;
            }
        }
        if (!wantFiles || !passes(name))
            continue;
        if (isFile) {
            report(level.folder, name, false);
            return currentName_.c_str();
        }
        // Links to folders are dropped silently; broken links are noted with their errno, and
        // other things such as sockets with 0.
        if (!toFolder) {
            passedOver_.push_back({ path, linkError });
            DebugPrintf("DirScanner: %s: not a regular file\n", path.c_str());
        }
    }
    return nullptr;
}

const char* DirScanner::currentName() const
{
    return hasCurrent_ ? currentName_.c_str() : nullptr;
}

const char* DirScanner::currentFolder() const
{
    return hasCurrent_ ? currentFolder_.c_str() : nullptr;
}

const char* DirScanner::currentPath() const
{
    return hasCurrent_ ? currentPath_.c_str() : nullptr;
}

// Returns 1 for a known code, 0 otherwise; only kSetFilter reads the value, and a null there
// clears the filter. The walk is not restarted: with recursion turned off midway, folders already
// entered are still finished.
int DirScanner::setOption(int code, const char* value)
{
    switch (code) {
    case kRecursionOff:
        recursive_ = false;
        return 1;
    case kRecursionOn:
        recursive_ = true;
        return 1;
    case kFilesOnly:
        directoriesOnly_ = false;
        filesAndDirectories_ = false;
        return 1;
    case kDirectoriesOnly:
        directoriesOnly_ = true;
        filesAndDirectories_ = false;
        return 1;
    case kFilesAndDirectories:
        directoriesOnly_ = false;
        filesAndDirectories_ = true;
        return 1;
    case kSetFilter:
        filter_ = parseFilter(value);
        return 1;
    case kClearFilter:
        filter_.clear();
        return 1;
    default:
        return 0;
    }
}

} // namespace quarn
