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

bool kernelFileSystem(const std::string& type)
{
    static const std::set<std::string> kernel
        = { "proc", "sysfs", "cgroup", "cgroup2", "devpts", "devtmpfs", "mqueue", "debugfs", "tracefs",
              "securityfs", "pstore", "bpf", "configfs", "fusectl", "hugetlbfs", "autofs", "binfmt_misc",
              "efivarfs", "rpc_pipefs", "nsfs", "selinuxfs", "ramfs", "squashfs", "overlay_internal" };
    return kernel.count(type) != 0;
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
        if (kernelFileSystem(mount.type) || mount.path.empty() || mount.path[0] != '/')
            continue;
        if (mount.path.rfind("/proc", 0) == 0 || mount.path.rfind("/sys", 0) == 0
            || mount.path.rfind("/dev", 0) == 0
            || (mount.path.rfind("/run", 0) == 0 && mount.path.rfind("/run/media/", 0) != 0))
            continue;
        if (!seen.insert(mount.path).second)
            continue;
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
