#include "shell/engine/drag_drop_folder.h"

#include "core/debug_printf.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn {

std::string DragDropFolder(const std::string& programFolder)
{
    std::string folder = programFolder;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder + "/dragdrop";
}

int EmptyDragDropFolder(const std::string& programFolder)
{
    if (programFolder.empty())
        return 0;
    const std::string folder = DragDropFolder(programFolder);
    // The folder is opened without following a link at its own place, and every entry is judged
    // and removed relative to that open folder, so nothing outside it can be reached.
    const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) {
        if (errno != ENOENT)
            DebugPrintf("dragdrop: cannot open %s: %s\n", folder.c_str(), std::strerror(errno));
        return 0;
    }
    DIR* dir = fdopendir(dirFd);
    if (dir == nullptr) {
        close(dirFd);
        return 0;
    }
    int deleted = 0;
    while (dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat st { };
        if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (unlinkat(dirFd, name, 0) == 0)
            ++deleted;
        else
            DebugPrintf("dragdrop: cannot delete %s/%s: %s\n", folder.c_str(), name, std::strerror(errno));
    }
    closedir(dir);
    return deleted;
}

} // namespace quarn
