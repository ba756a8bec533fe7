#include "shell/leftpane/mount_points.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

namespace quarn {

namespace fs = std::filesystem;

namespace {

// Mountinfo escapes blanks, tabs, new lines and backslashes as three octal digits.
std::string unescape(const std::string& field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
                out += static_cast<char>(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// File systems that hold no files of the user's: the kernel's own views, memory that is gone at
// the next start (tmpfs, ramfs), packaged read-only images (squashfs: snaps, live systems) and the
// desktop's own helper mounts.
bool machineFileSystem(const std::string& type)
{
    static const std::set<std::string> machine = { "proc", "sysfs", "cgroup", "cgroup2", "devpts", "devtmpfs",
        "mqueue", "debugfs", "tracefs", "securityfs", "pstore", "bpf", "configfs", "fusectl", "hugetlbfs",
        "autofs", "binfmt_misc", "efivarfs", "rpc_pipefs", "nsfs", "selinuxfs", "ramfs", "tmpfs", "squashfs",
        "overlay_internal", "fuse.gvfsd-fuse", "fuse.portal", "fuse.lxcfs" };
    return machine.count(type) != 0;
}

bool under(const std::string& path, const std::string& folder)
{
    return path == folder || path.rfind(folder + "/", 0) == 0;
}

// Places where the system mounts what it needs for itself (the kernel's views, start-up
// partitions, packaged programs, services' own data); removable drives below /run/media are the
// user's.
bool machinePlace(const std::string& path)
{
    if (under(path, "/run/media"))
        return false;
    for (const char* folder : { "/proc", "/sys", "/dev", "/run", "/boot", "/efi", "/snap", "/var", "/tmp" })
        if (under(path, folder))
            return true;
    return false;
}

// The name of the link in folder that points at device, empty when none.
std::string linkNameFor(const std::string& folder, const std::string& device)
{
    std::error_code error;
    if (device.empty() || device[0] != '/')
        return {};
    const fs::path target = fs::weakly_canonical(device, error);
    if (error)
        return {};
    fs::directory_iterator it(folder, error);
    if (error)
        return {};
    for (const fs::directory_entry& entry : it) {
        std::error_code linkError;
        if (fs::weakly_canonical(entry.path(), linkError) == target && !linkError)
            return unescape(entry.path().filename().string());
    }
    return {};
}

} // namespace

std::vector<MountPoint> ParseMountInfo(std::string_view text, const std::string& diskFolder)
{
    std::vector<MountPoint> out;
    std::set<std::string> seen;
    std::set<std::string> devices;
    std::istringstream lines { std::string(text) };
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string word; fields >> word;)
            words.push_back(word);
        // id parent major:minor root mount-point options [optional...] - type source super-options
        size_t dash = 0;
        for (size_t i = 6; i < words.size(); ++i)
            if (words[i] == "-") {
                dash = i;
                break;
            }
        if (dash == 0 || dash + 1 >= words.size())
            continue;
        MountPoint mount;
        mount.path = unescape(words[4]);
        mount.type = words[dash + 1];
        mount.source = dash + 2 < words.size() ? unescape(words[dash + 2]) : std::string();
        if (mount.path.empty() || mount.path[0] != '/')
            continue;
        // The root folder is always there, whatever holds it (a container's overlay included).
        const bool root = mount.path == "/";
        if (!root && (machineFileSystem(mount.type) || machinePlace(mount.path)))
            continue;
        // A folder of a file system mounted again elsewhere (a bind mount) shows its files where
        // they already are; so does a file system mounted a second time ("same drive" is the same
        // device number).
        const std::string& device = words[2];
        if (!root && (unescape(words[3]) != "/" || devices.count(device) != 0))
            continue;
        if (!seen.insert(mount.path).second)
            continue;
        devices.insert(device);
        mount.label = linkNameFor(diskFolder + "/by-label", mount.source);
        if (mount.label.empty())
            mount.label = linkNameFor(diskFolder + "/by-uuid", mount.source);
        if (mount.label.empty())
            mount.label = mount.path;
        out.push_back(std::move(mount));
    }
    return out;
}

std::vector<MountPoint> ReadMountPoints()
{
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    std::vector<MountPoint> mounts = ParseMountInfo(text.str());
    // Single files mounted in place (a container's /etc/hosts) are no drives.
    std::erase_if(mounts, [](const MountPoint& mount) {
        std::error_code error;
        return !fs::is_directory(mount.path, error);
    });
    return mounts;
}

} // namespace quarn
