// The mounted file systems that the folder tree shows as drives: read from /proc/self/mountinfo,
// without the kernel's own file systems (proc, sysfs, cgroups and the like). A drive's label is the
// file system's label, else its UUID, else its mount point.
//
// Threads: any; no state.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quarn {

struct MountPoint {
    std::string path; // where it is mounted
    std::string type; // the file-system type
    std::string source; // the device or source
    std::string label; // what the tree shows
};

// The user's drives from a mountinfo text (lines that cannot be read are skipped); labels come
// from the /dev/disk/by-label and by-uuid links found under diskFolder.
std::vector<MountPoint> ParseMountInfo(std::string_view text, const std::string& diskFolder = "/dev/disk");
// Those of /proc/self/mountinfo.
std::vector<MountPoint> ReadMountPoints();

} // namespace quarn
