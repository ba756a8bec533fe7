// Volume's side of a file another program replaced while the volume was open: the hidden second
// name of a file that holds files moved in, the volume kept beside its old name at once, and what
// a close keeps (see kept_volume.h and volume.h).
#include "catalogue/volume.h"

#include "core/debug_printf.h"
#include "core/store/volume_journal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace quarn {

namespace {

// A file system that gives no file a second name.
bool noSecondNames(int error)
{
    return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

} // namespace

bool Volume::keepMovedInLink(std::string& why)
{
    RecursiveLockGuard guard(store_.lock());
    const std::string link = KeptVolumes::linkPathFor(path());
    FileLockScope scope(store_, nullptr);
    if (!movedInLink_.empty() && movedInLink_.path == link && store_.file().isFileAt(link))
        return true;
    if (store_.file().isFileAt(link)) {
        movedInLink_ = KeptVolumes::identify(link);
        return true;
    }
    struct stat st { };
    if (::lstat(link.c_str(), &st) == 0) {
        why = "another file has the name " + link + " that the volume's file was to be given as well";
        return false;
    }
    int error = 0;
    if (!store_.file().linkOpenFile(link, error)) {
        if (noSecondNames(error)) {
            DebugPrintf("Volume %s: its file system gives no second names (%s); originals moved in go as "
                        "before\n",
                path().c_str(), std::strerror(error));
            return true;
        }
        why = "the volume's file could not be given a second name beside it ("
            + std::string(std::strerror(error)) + ")";
        return false;
    }
    // The name outlives a power loss before the original goes.
    syncFolderOf(link);
    movedInLink_ = KeptVolumes::identify(link);
    return true;
}

bool Volume::saveElsewhere(const std::string& newPath, std::string& problem, bool untold)
{
    RecursiveLockGuard guard(store_.lock());
    const std::string oldPath = path();
    const KeptLink oldLink = movedInLink_;
    if (!store_.saveAs(newPath, problem))
        return false;
    // The files moved in are in the new file now, which its name leads to.
    movedInLink_ = {};
    if (!untold) {
        KeptVolumes::removeLink(oldLink);
        return true;
    }
    // Until the user has been told where the volume went, the old name's hidden name leads to
    // the new file: a restart that opens the old name finds it there (moved there whole, by a
    // rename over the old hidden name).
    const std::string link = KeptVolumes::linkPathFor(oldPath);
    const std::string fresh = link + ".new";
    ::unlink(fresh.c_str());
    int error = 0;
    bool linked = false;
    {
        FileLockScope scope(store_, nullptr);
        linked = store_.file().linkOpenFile(fresh, error);
    }
    if (linked && ::rename(fresh.c_str(), link.c_str()) == 0) {
        syncFolderOf(link);
        untoldLinks_.push_back(KeptVolumes::identify(link));
    } else {
        if (linked)
            ::unlink(fresh.c_str());
        DebugPrintf("Volume %s: %s could not be made to lead to %s: %s\n", oldPath.c_str(), link.c_str(),
            newPath.c_str(), std::strerror(linked ? errno : error));
        // The old hidden name (the file as last saved, the files moved in with it) is told instead.
        if (!oldLink.empty())
            untoldLinks_.push_back(oldLink);
    }
    return true;
}

bool Volume::saveAs(const std::string& newPath, std::string& problem)
{
    return saveElsewhere(newPath, problem, false);
}

KeptCopy Volume::keepReplaced()
{
    RecursiveLockGuard guard(store_.lock());
    KeptCopy kept;
    kept.from = path();
    if (!loaded() || !replaced())
        return kept;
    if (overwritten()) {
        kept.outcome = KeptCopy::Outcome::WrittenOver;
        return kept;
    }
    kept.movedIn = movedIn().size();
    kept.changes = !store_.nothingUnsaved();
    if (kept.movedIn == 0 && !kept.changes)
        return kept;
    kept.to = KeptVolumes::nextKeptPath(kept.from);
    if (kept.to.empty()) {
        kept.outcome = KeptCopy::Outcome::Failed;
        kept.to = kept.from;
        kept.problem = "Every kept name beside it is taken.";
        return kept;
    }
    if (!saveElsewhere(kept.to, kept.problem, true)) {
        kept.outcome = KeptCopy::Outcome::Failed;
        DebugPrintf("Volume %s: could not be kept as %s: %s\n", kept.from.c_str(), kept.to.c_str(),
            kept.problem.c_str());
        return kept;
    }
    kept.outcome = KeptCopy::Outcome::Kept;
    DebugPrintf("Volume %s: replaced; kept as %s\n", kept.from.c_str(), kept.to.c_str());
    return kept;
}

void Volume::keptTold()
{
    RecursiveLockGuard guard(store_.lock());
    for (const KeptLink& link : untoldLinks_)
        KeptVolumes::removeLink(link);
    untoldLinks_.clear();
}

bool Volume::movedInKeptOnDisk()
{
    RecursiveLockGuard guard(store_.lock());
    return !movedInLink_.empty();
}

bool Volume::close()
{
    RecursiveLockGuard guard(store_.lock());
    const std::string where = path();
    const size_t moved = movedIn().size();
    const bool ok = store_.close();
    if (movedInLink_.empty())
        return ok;
    // Closed, the file is as it was last saved (a save cut short by the replacement was undone).
    // Whether the volume's name still leads to it is read from the disk itself.
    const KeptLink link = std::exchange(movedInLink_, {});
    struct stat there { };
    const bool own = ::stat(where.c_str(), &there) == 0 && static_cast<uint64_t>(there.st_dev) == link.device
        && static_cast<uint64_t>(there.st_ino) == link.inode;
    if (own) {
        KeptVolumes::removeLink(link);
        return ok;
    }
    int error = 0;
    const std::string kept = KeptVolumes::giveKeptName(link, where, error);
    if (kept.empty()) {
        DebugPrintf("Volume %s: its file could not be given a kept name (%s); it stays as %s\n",
            where.c_str(), std::strerror(error), link.path.c_str());
        return ok;
    }
    DebugPrintf("Volume %s: closed after it was replaced; its file, with %zu files moved in, is kept as %s\n",
        where.c_str(), moved, kept.c_str());
    keptAtClose_ = kept;
    keptAtCloseLink_ = link;
    return ok;
}

} // namespace quarn
