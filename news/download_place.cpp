#include "news/download_place.h"

#include "core/file_util.h"
#include "news/news_names.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn {
namespace {

// Opens (making it when missing) the named subfolder of an open folder, never through a link.
int openSubfolder(int parent, const char* name)
{
    if (mkdirat(parent, name, 0755) != 0 && errno != EEXIST)
        return -1;
    return openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

std::string numbered(const std::string& name, int number)
{
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0)
        return name + "_" + std::to_string(number);
    return name.substr(0, dot) + "_" + std::to_string(number) + name.substr(dot);
}

} // namespace

std::string DownloadPlace::folderFor(const char* group) const
{
    if (base_.empty())
        return {};
    if (!groupFolders_)
        return base_;
    if (!NewsNames::isValidGroupName(group))
        return {};
    return NewsNames::joinPath(base_, group);
}

std::FILE* DownloadPlace::open(
    const char* group, const char* fileName, const char* mode, std::string* finalPath) const
{
    const std::string name = NewsNames::attachmentName(fileName);
    if (name.empty() || base_.empty() || !mode)
        return nullptr;
    if (groupFolders_ && !NewsNames::isValidGroupName(group))
        return nullptr;
    std::string baseFolder = base_;
    if (baseFolder.back() != '/')
        baseFolder += '/';
    if (!FileUtil::createPath(baseFolder.c_str()))
        return nullptr;
    int folder = ::open(base_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return nullptr;
    if (groupFolders_) {
        int sub = openSubfolder(folder, group);
        ::close(folder);
        if (sub < 0)
            return nullptr;
        folder = sub;
    }
    std::string chosen = name;
    int fd = -1;
    for (int number = 1; number <= kMaxClashNumber; ++number) {
        if (number > 1)
            chosen = numbered(name, number);
        fd = openat(folder, chosen.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST || clashAction_ == kSkip)
            break;
    }
    ::close(folder);
    if (fd < 0)
        return nullptr;
    std::FILE* stream = fdopen(fd, mode[0] == 'a' ? "a" : "w");
    if (!stream) {
        ::close(fd);
        return nullptr;
    }
    if (finalPath)
        *finalPath = NewsNames::joinPath(folderFor(group), chosen);
    return stream;
}

} // namespace quarn
