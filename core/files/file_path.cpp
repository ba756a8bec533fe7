/*
 * Splits a path by its text alone; only Exists asks the file system.
 */
#include "core/files/file_path.h"

#include <sys/stat.h>

namespace quarn {

FilePath::FilePath(const char* path)
    : path_(path ? path : "")
{ }

std::string FilePath::Split()
{
    drive_.clear();
    const size_t slash = path_.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    dir_ = path_.substr(0, nameStart);
    const std::string name = path_.substr(nameStart);
    const size_t dot = name.rfind('.');
    // Without a dot, npos takes the whole name; "/a/b.tar.gz" gives "/a/", "b.tar" and ".gz".
    fileName_ = name.substr(0, dot);
    ext_ = dot == std::string::npos ? std::string() : name.substr(dot);
    return drive_ + dir_;
}

bool FilePath::Exists() const
{
    std::string copy = path_;
    // With a closing slash lstat would follow a symbolic link; "/" alone is kept.
    if (copy.size() > 1 && copy.back() == '/')
        copy.pop_back();
    struct stat st;
    return !copy.empty() && lstat(copy.c_str(), &st) == 0;
}

} // namespace quarn
