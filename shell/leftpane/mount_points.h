// The mounted file systems that the folder tree shows as drives: read from /proc/self/mountinfo,
// the root folder and every file system a user keeps files on, without the machine's own mounts
// (the kernel's views, memory file systems, start-up partitions, packaged images, what lies under
// /proc, /sys, /dev, /run but /run/media, /boot, /efi, /snap, /var and /tmp), bind mounts of a
// folder, and second mounts of a device already shown. A drive's label is the file system's label,
// else its UUID, else its mount point.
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
