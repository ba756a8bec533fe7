/*
 * Finds the first obstacle on the way to a file, and works out a serial number for the disk that
 * holds it. The access check settles the disk first when a serial is expected, then tries the
 * whole path, and walks the folders only once that has failed. A serial comes from a chain of
 * lookups: path to device, device to mount entry, mount source to UUID link, with the device
 * number as last resort. Nothing is kept between calls, so an answer reflects the file system at
 * that moment.
 */
#include "catalogue/path_access.h"

#include "core/files/file_util.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace quarn {

namespace {

// Indexed by PathAccessStatus, so the order of the texts must follow the enum; accessStatusText
// checks the range before reading here.
constexpr const char* kStatusTexts[] = {
    "No File Path",
    "Invalid Drive Letter",
    "No Disk in Drive",
    "Wrong disk in Drive",
    "Directory does not exist",
    "File does not exist",
    "Directory access denied",
    "File access denied",
    "File contails no data",
    "Access OK",
};

bool isEmpty(const char* text)
{
    return text == nullptr || *text == '\0';
}

// Access as the process's effective user (the one that would open the file).
bool mayAccess(const char* path, int mode)
{
    return faccessat(AT_FDCWD, path, mode, AT_EACCESS) == 0;
}

// The device of the path, or of the nearest existing folder above it.
bool deviceOf(const char* path, dev_t& device)
{
    std::string probe = path;
    // A missing "/a/b/c" is retried as "/a/b", "/a" and "/", after which the probe becomes empty
    // and ends the loop. A name without a slash becomes ".", which would repeat itself if stat
    // failed on it, so the step limit ends that case.
    for (int step = 0; step < PATH_MAX && !probe.empty(); ++step) {
        struct stat st { };
        if (stat(probe.c_str(), &st) == 0) {
            device = st.st_dev;
            return true;
        }
        while (probe.size() > 1 && probe.back() == '/')
            probe.pop_back();
        const size_t slash = probe.rfind('/');
        if (slash == std::string::npos)
            probe = ".";
        else if (slash == 0)
            probe = probe == "/" ? std::string() : "/";
        else
            probe.resize(slash);
    }
    return false;
}

// Gives the absolute path with links resolved, or an empty text when realpath fails. serialOf
// rules out an empty device before uuidOf compares, so a broken link cannot match it.
std::string canonical(const std::string& path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// The UUID of a device: the name of its link in the by-uuid folder, or "".
std::string uuidOf(const std::string& device, const char* diskLinks)
{
    const std::string folder = std::string(diskLinks) + "/by-uuid";
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return {};
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.')
            names.emplace_back(entry->d_name);
    closedir(dir);
    for (const auto& name : names)
        if (canonical(folder + "/" + name) == device)
            return name;
    return {};
}

// Hyphens drop out first, so "1234-ABCD" gives 0x1234ABCD. Of 9 to 16 digits the last 8 count, of
// more the first 8, which keeps the value within 32 bits.
std::uint32_t serialFromUuid(const std::string& uuid)
{
    std::string digits;
    for (char c : uuid)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits.push_back(c);
    if (digits.empty())
        return 0;
    const std::string part = digits.size() <= 16 ? digits.substr(digits.size() > 8 ? digits.size() - 8 : 0)
                                                 : digits.substr(0, 8);
    return static_cast<std::uint32_t>(std::strtoul(part.c_str(), nullptr, 16));
}

std::uint32_t serialOf(dev_t device, const FileUtil::MountEntry* mount, const char* diskLinks)
{
    // Only a source that is a path can match a disk link; one such as "tmpfs" goes straight to the
    // device number.
    if (mount != nullptr && !mount->source.empty() && mount->source[0] == '/') {
        const std::string resolved = canonical(mount->source);
        if (!resolved.empty()) {
            const std::uint32_t serial = serialFromUuid(uuidOf(resolved, diskLinks));
            if (serial != 0)
                return serial;
        }
    }
    // Both halves of the device number are folded together. The result is kept from being 0,
    // because 0 already means an unreadable disk to callers and no expected serial to
    // checkPathAccess.
    const auto fallback = static_cast<std::uint32_t>(device ^ (device >> 32));
    return fallback != 0 ? fallback : 1;
}

} // namespace

const char* accessStatusText(int status)
{
    if (status < 0 || status > kAccessOk)
        return "Unknown";
    return kStatusTexts[status];
}

int checkPathAccess(std::string& text, const char* path, std::uint32_t expectedSerial)
{
    text.clear();
    if (isEmpty(path))
        return kNoFilePath;
    if (expectedSerial == 0 && mayAccess(path, R_OK)) {
        text = path;
        return kAccessOk;
    }
    if (expectedSerial != 0) {
        // A path that is missing altogether still gets the serial of its nearest existing folder,
        // so an absent disk usually shows up as the wrong one.
        const std::uint32_t serial = volumeSerialOfPath(path);
        if (serial == 0) {
            text = path;
            return kNoDiskInDrive;
        }
        if (serial != expectedSerial) {
            text = path;
            return kWrongDiskInDrive;
        }
        if (mayAccess(path, R_OK)) {
            text = path;
            return kAccessOk;
        }
    }
    // The first folder along the path that may not be entered.
    const std::string full(path);
    // For "/a/b/c" this tests "/", "/a/" and "/a/b/"; the last name is left to the lstat below.
    // Parents come first, so the part reported is the outermost obstacle.
    for (size_t slash = full.find('/'); slash != std::string::npos; slash = full.find('/', slash + 1)) {
        const std::string part = full.substr(0, slash + 1);
        if (mayAccess(part.c_str(), X_OK))
            continue;
        struct stat st { };
        text = part;
        return stat(part.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? kDirectoryAccessDenied
                                                                   : kDirectoryMissing;
    }
    text = full;
    struct stat st { };
    // lstat does not follow a final link, so a link whose target is gone counts as present and
    // gives kFileAccessDenied.
    return lstat(path, &st) == 0 ? kFileAccessDenied : kFileMissing;
}

int pathAccessStatus(const char* path, std::uint32_t expectedSerial)
{
    std::string text;
    return checkPathAccess(text, path, expectedSerial);
}

std::string existingPathPart(const char* path, std::uint32_t expectedSerial)
{
    std::string text;
    checkPathAccess(text, path, expectedSerial);
    if (!text.empty() && text.back() != '/')
        text.push_back('/');
    return text;
}

std::uint32_t volumeSerialOfPath(const char* path, const char* mountInfo, const char* diskLinks)
{
    dev_t device = 0;
    if (isEmpty(path) || !deviceOf(path, device))
        return 0;
    FileUtil::MountEntry mount;
    // Without a mount table or a matching entry the serial falls back on the device number and the
    // label line starts with an empty type.
    const bool found = mountInfo != nullptr && FileUtil::findMount(device, mountInfo, mount);
    return serialOf(device, found ? &mount : nullptr, diskLinks != nullptr ? diskLinks : "/dev/disk");
}

std::string formatVolumeLabel(const char* path, const char* mountInfo, const char* diskLinks)
{
    dev_t device = 0;
    if (isEmpty(path) || !deviceOf(path, device))
        return {};
    FileUtil::MountEntry mount;
    const bool found = mountInfo != nullptr && FileUtil::findMount(device, mountInfo, mount);
    const char* links = diskLinks != nullptr ? diskLinks : "/dev/disk";
    const std::uint32_t serial = serialOf(device, found ? &mount : nullptr, links);
    const std::string label = FileUtil::diskLabel(path, mountInfo != nullptr ? mountInfo : "", links);
    char buffer[1024];
    // The cast makes serials from 0x80000000 up print as negative: 0xFFFFFFFE appears as -2. Text
    // beyond the buffer is cut off.
    std::snprintf(buffer, sizeof buffer, "%s Volume:\"%s\", Serialno:%d", found ? mount.type.c_str() : "",
        label.c_str(), static_cast<int>(serial));
    return buffer;
}

} // namespace quarn
