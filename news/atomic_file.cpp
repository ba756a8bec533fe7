/*
 * Builds the new text under a temporary name and swaps it in with one rename. Between open(), the
 * caller's writing and commit(), stream_ is set while the file is open and temp_ while a temporary
 * file may need removing. discard() undoes whichever is set, so it can run at any stage.
 */
#include "news/atomic_file.h"

#include "core/files/file_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn {

NewsAtomicFile::NewsAtomicFile(std::string path, mode_t mode)
    : path_(std::move(path))
    , mode_(mode)
{ }

NewsAtomicFile::~NewsAtomicFile()
{
    discard();
}

void NewsAtomicFile::discard()
{
    if (stream_)
        std::fclose(stream_);
    stream_ = nullptr;
    if (!temp_.empty())
        ::unlink(temp_.c_str());
    temp_.clear();
}

bool NewsAtomicFile::open(bool createFolders, bool keepOld)
{
    discard();
    if (path_.empty() || path_.back() == '/')
        return false;
    if (createFolders && !FileUtil::createPath(path_.c_str()))
        return false;
    // In the target's own folder, so that the rename in commit() stays within one file system and
    // replaces the target in one step.
    std::string temp = path_ + ".new-XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        return false;
    temp_ = temp;
    // mkstemp creates the file for its owner alone; fchmod sets mode_ without regard to the umask.
    fchmod(fd, mode_);
    stream_ = fdopen(fd, "w");
    if (!stream_) {
        ::close(fd);
        discard();
        return false;
    }
    if (keepOld) {
        if (std::FILE* old = std::fopen(path_.c_str(), "r")) {
            char buffer[65536];
            size_t n;
            bool ok = true;
            while ((n = std::fread(buffer, 1, sizeof buffer, old)) > 0)
                ok = ok && std::fwrite(buffer, 1, n, stream_) == n;
            // fread gives 0 at the end and on an error alike; ferror tells a whole copy from a cut
            // one.
            const bool read = !std::ferror(old);
            std::fclose(old);
            if (!ok || !read) {
                discard();
                return false;
            }
        }
    }
    return true;
}

bool NewsAtomicFile::commit()
{
    if (!stream_)
        return false;
    const bool written = !std::ferror(stream_) && std::fflush(stream_) == 0 && fsync(fileno(stream_)) == 0;
    // Closed even after a failed write; clearing stream_ keeps discard() from closing it twice.
    const bool closed = std::fclose(stream_) == 0;
    stream_ = nullptr;
    if (!written || !closed || std::rename(temp_.c_str(), path_.c_str()) != 0) {
        discard();
        return false;
    }
    temp_.clear();
    // The rename itself is made durable with the folder.
    const size_t slash = path_.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : path_.substr(0, slash + 1);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace quarn
