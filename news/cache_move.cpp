#include "news/cache_move.h"

#include "catalogue/download_dirs.h"
#include "core/files/file_util.h"
#include "news/news_names.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace quarn {
namespace {

// The temporary name a copied file has beside its target until it is whole.
constexpr char kMovingName[] = ".quarn-moving";
// Deeper than the cache goes (server / group / body); a deeper tree is not the cache's.
constexpr int kMostDepth = 16;
constexpr size_t kCopyBlock = 1 << 20;

std::string describe(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

bool isRealFolder(int parent, const char* name)
{
    struct stat st { };
    return fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// The entry names of an open folder (the listing is read whole before anything changes it).
std::vector<std::string> entryNames(int folder)
{
    std::vector<std::string> names;
    const int copy = dup(folder);
    if (copy < 0)
        return names;
    DIR* dir = fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return names;
    }
    while (const dirent* entry = readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    closedir(dir);
    return names;
}

class Mover {
public:
    CacheMoveResult result;
    std::function<void(int)> onMoved;

    // Moves the entry of the folder from into the folder to under the same name.
    void moveEntry(int from, int to, const std::string& name, const std::string& shown, int depth)
    {
        struct stat st { };
        if (fstatat(from, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                fail(shown, errno);
            return;
        }
        if (S_ISDIR(st.st_mode))
            moveFolder(from, to, name, shown, depth);
        else
            moveFile(from, to, name, shown, S_ISREG(st.st_mode));
    }

    void fail(const std::string& shown, int error)
    {
        if (result.ok) {
            result.ok = false;
            result.errorText = shown + ": " + describe(error);
        }
    }

private:
    void movedOne()
    {
        ++result.moved;
        if (onMoved)
            onMoved(result.moved);
    }

    void moveFolder(int from, int to, const std::string& name, const std::string& shown, int depth)
    {
        if (renameat2(from, name.c_str(), to, name.c_str(), RENAME_NOREPLACE) == 0) {
            movedOne();
            return;
        }
        int error = errno;
        if (error == EINVAL || error == ENOSYS) {
            // A file system without the no-replace rename: an empty place is looked at first.
            struct stat st { };
            if (fstatat(to, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT
                && renameat(from, name.c_str(), to, name.c_str()) == 0) {
                movedOne();
                return;
            }
            error = EEXIST;
        }
        if (error == EXDEV) {
            if (mkdirat(to, name.c_str(), 0755) != 0 && errno != EEXIST) {
                fail(shown, errno);
                return;
            }
        } else if (error != EEXIST && error != ENOTEMPTY) {
            fail(shown, error);
            return;
        }
        // The new root holds a folder of that name (or the move crosses file systems): the two
        // are merged entry by entry.
        if (!isRealFolder(to, name.c_str())) {
            fail(shown, ENOTDIR);
            return;
        }
        if (depth >= kMostDepth) {
            fail(shown, ELOOP);
            return;
        }
        const int inner = openat(from, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int outer = openat(to, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner < 0 || outer < 0) {
            fail(shown, errno);
        } else {
            for (const std::string& entry : entryNames(inner)) {
                if (entry == kMovingName) {
                    // The part of a copy a killed move left: never a whole file.
                    unlinkat(inner, entry.c_str(), 0);
                    continue;
                }
                moveEntry(inner, outer, entry, shown + "/" + entry, depth + 1);
            }
            fsync(outer);
        }
        if (inner >= 0)
            ::close(inner);
        if (outer >= 0)
            ::close(outer);
        // Emptied: it goes; a link left behind keeps it.
        unlinkat(from, name.c_str(), AT_REMOVEDIR);
    }

    void moveFile(int from, int to, const std::string& name, const std::string& shown, bool regular)
    {
        if (name == kMovingName) {
            unlinkat(from, name.c_str(), 0);
            return;
        }
        // The moving file is the newer one: it replaces a file of that name in the new root in
        // one step. A folder there is never replaced.
        if (isRealFolder(to, name.c_str())) {
            fail(shown, EISDIR);
            return;
        }
        if (renameat(from, name.c_str(), to, name.c_str()) == 0) {
            movedOne();
            return;
        }
        const int error = errno;
        if (error != EXDEV) {
            fail(shown, error);
            return;
        }
        if (!regular)
            return; // a link or the like stays in the old root
        if (!copyFile(from, to, name, shown))
            return;
        if (unlinkat(from, name.c_str(), 0) != 0 && errno != ENOENT) {
            fail(shown, errno);
            return;
        }
        movedOne();
    }

    // Copies a file to the temporary name of the folder to, syncs it, then renames it over the
    // name: the target is never a part of a file.
    bool copyFile(int from, int to, const std::string& name, const std::string& shown)
    {
        const int in = openat(from, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (in < 0) {
            fail(shown, errno);
            return false;
        }
        unlinkat(to, kMovingName, 0);
        const int out = openat(to, kMovingName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out < 0) {
            fail(shown, errno);
            ::close(in);
            return false;
        }
        std::vector<char> buffer(kCopyBlock);
        int error = 0;
        off_t copied = 0;
        for (;;) {
            const ssize_t got = ::read(in, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                error = errno;
                break;
            }
            if (got == 0)
                break;
            for (ssize_t done = 0; done < got && error == 0;) {
                const ssize_t put = ::write(out, buffer.data() + done, static_cast<size_t>(got - done));
                if (put < 0 && errno == EINTR)
                    continue;
                if (put <= 0)
                    error = put < 0 ? errno : EIO;
                else
                    done += put;
            }
            if (error != 0)
                break;
            copied += got;
        }
        struct stat source { };
        if (error == 0 && (fstat(in, &source) != 0 || source.st_size != copied))
            error = EIO; // the file changed while it was copied
        if (error == 0) {
            const struct timespec times[2] = { source.st_atim, source.st_mtim };
            futimens(out, times);
            fchmod(out, source.st_mode & 07777);
            if (fsync(out) != 0)
                error = errno;
        }
        if (::close(out) != 0 && error == 0)
            error = errno;
        ::close(in);
        if (error == 0 && renameat(to, kMovingName, to, name.c_str()) != 0)
            error = errno;
        if (error != 0) {
            unlinkat(to, kMovingName, 0);
            fail(shown, error);
            return false;
        }
        return true;
    }
};

bool plainAbsolute(const std::string& path)
{
    return path.size() > 1 && path[0] == '/' && DownloadDirs::liesInside("/", path);
}

} // namespace

CacheMoveResult moveCacheRoot(
    const std::string& from, const std::string& to, const std::function<void(int)>& onMoved)
{
    Mover mover;
    mover.onMoved = onMoved;
    if (!plainAbsolute(from) || !plainAbsolute(to)) {
        mover.fail(to.empty() ? from : to, EINVAL);
        return mover.result;
    }
    if (from == to)
        return mover.result;
    if (DownloadDirs::liesInside(from, to) || DownloadDirs::liesInside(to, from)) {
        mover.result.ok = false;
        mover.result.errorText = "\"" + to + "\" and \"" + from + "\" lie one inside the other";
        return mover.result;
    }
    const int source = ::open(from.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (source < 0) {
        if (errno != ENOENT)
            mover.fail(from, errno);
        return mover.result;
    }
    if (!FileUtil::createPath((to + "/").c_str())) {
        mover.fail(to, errno != 0 ? errno : EACCES);
        ::close(source);
        return mover.result;
    }
    const int target = ::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (target < 0) {
        mover.fail(to, errno);
        ::close(source);
        return mover.result;
    }
    // Only the server folders: a file of the user's whose name could be a host's stays.
    for (const std::string& name : entryNames(source))
        if (NewsNames::isValidCacheFolderName(name) && isRealFolder(source, name.c_str()))
            mover.moveEntry(source, target, name, NewsNames::joinPath(from, name), 0);
    fsync(target);
    fsync(source);
    ::close(target);
    ::close(source);
    if (mover.result.ok)
        ::rmdir(from.c_str()); // only when nothing else is in it
    return mover.result;
}

} // namespace quarn
