// Hidden second names of volume files that hold the only copies of files moved in, the kept
// volumes beside replaced ones, and the settling of both at the next open (see kept_volume.h).
#include "catalogue/kept_volume.h"

#include "core/debug_printf.h"
#include "core/store/volume_journal.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn {

namespace {

namespace fs = std::filesystem;

constexpr const char* kLinkEnd = ".keep";
constexpr const char* kNewLinkEnd = ".keep.new";
// Kept names tried beside one volume.
constexpr int kKeptNames = 999;

std::string quoted(const std::string& path)
{
    return "\"" + path + "\"";
}

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A bare name such as "a.vol" has an empty parent path, which opendir would refuse, so "." is
// given instead.
std::string folderOf(const std::string& path)
{
    const std::string folder = fs::path(path).parent_path().string();
    return folder.empty() ? std::string(".") : folder;
}

// The stem drops just the last extension and ".vol" is put on whatever that was: "/d/a.b.vol"
// gives "/d/a.b (kept).vol" for n = 1 and "/d/a.b (kept 2).vol" for n = 2.
std::string keptName(const std::string& volumePath, int n)
{
    const fs::path path(volumePath);
    return (path.parent_path() / path.stem()).string()
        + (n == 1 ? " (kept)" : " (kept " + std::to_string(n) + ")") + ".vol";
}

// In doubt a name counts as taken: lstat sees a symbolic link even when it leads nowhere, and an
// error other than ENOENT counts too. In a folder that may not be searched, nextKeptPath therefore
// comes back empty.
bool present(const std::string& path)
{
    struct stat st { };
    return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

bool names(const struct stat& st, const KeptLink& link)
{
    return static_cast<uint64_t>(st.st_dev) == link.device && static_cast<uint64_t>(st.st_ino) == link.inode;
}

std::string filesWord(size_t n)
{
    return std::to_string(n) + (n == 1 ? " file" : " files");
}

// What a kept volume holds, in words: "its changes ... and the 3 files moved into it ...".
std::string whatWasHeld(const KeptCopy& kept)
{
    const std::string moved = filesWord(kept.movedIn)
        + " moved into it since it was opened (the move deleted their originals, so this is their only copy)";
    if (kept.changes && kept.movedIn > 0)
        return "its changes since its last save and the " + moved;
    if (kept.movedIn > 0)
        return "the " + moved;
    return "its changes since its last save";
}

// Moves the journal of a save cut short beside the volume to the kept file, when the save was
// of that file (its inode, and the sectors it did not write as they were).
void moveJournalAlong(const std::string& volumePath, int fd, const KeptLink& link, const std::string& kept)
{
    const std::string journal = VolumeJournal::pathFor(volumePath);
    const VolumeJournal::Contents contents = VolumeJournal::read(journal);
    // Another file may stand at volumePath by now, so the journal's place does not say whose save
    // it records. Its recorded inode and device must be those of the hidden name's file, or it
    // stays where it is.
    if (!contents.valid || !contents.named || contents.identity.inode != link.inode
        || contents.identity.device != link.device)
        return;
    struct stat st { };
    if (fstat(fd, &st) != 0
        || VolumeJournal::ownerOf(contents, fd, static_cast<uint64_t>(st.st_size))
            != VolumeJournal::Owner::This)
        return;
    const std::string to = VolumeJournal::pathFor(kept);
    // link fails with EEXIST where a rename would replace what is at the new name. The old name
    // goes only after the new one is made, so a stop between the two leaves the journal under both
    // names, not under none.
    if (::link(journal.c_str(), to.c_str()) != 0) {
        DebugPrintf("kept volume: the journal %s could not go with %s: %s\n", journal.c_str(), kept.c_str(),
            std::strerror(errno));
        return;
    }
    ::unlink(journal.c_str());
    syncFolderOf(to);
    DebugPrintf("kept volume: the journal of %s went with it to %s\n", kept.c_str(), to.c_str());
}

// Copies to kept volumes that a program did not finish ("<name> (kept).vol.part" that no one
// holds: the copy holds the file's lock from its start). Each is a piece of the file it was copied
// from, which has its hidden name and is about to be given a kept name whole.
void removeCopiesCutShort(const std::string& volumePath)
{
    for (int n = 1; n <= kKeptNames; ++n) {
        const std::string part = keptName(volumePath, n) + ".part";
        const int fd = ::open(part.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        struct stat st { };
        // The lock taken here is held across the unlink and goes with the close. A program still
        // copying holds it already, so the non-blocking try fails and its file is left.
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
            && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            DebugPrintf("kept volume: %s was left by a copy cut short; removed\n", part.c_str());
            ::unlink(part.c_str());
        }
        ::close(fd);
    }
}

} // namespace

// The whole file name goes in, extension included: "/d/a.vol" gives "/d/.a.vol.keep", and volumes
// that differ only in extension do not share a hidden name.
std::string KeptVolumes::linkPathFor(const std::string& volumePath)
{
    const fs::path path(volumePath);
    return (path.parent_path() / ("." + path.filename().string() + kLinkEnd)).string();
}

// Undoes linkPathFor by text alone, without asking the disk. ".a.vol.keep" has 11 characters; less
// 5 for the ending and 1 for the dot, 5 are taken from position 1: "a.vol".
std::string KeptVolumes::volumeOfLink(const std::string& linkPath)
{
    const fs::path path(linkPath);
    const std::string name = path.filename().string();
    if (name.size() < 2 || name[0] != '.')
        return {};
    for (const std::string_view end : { std::string_view(kNewLinkEnd), std::string_view(kLinkEnd) })
        if (endsWith(name, std::string(end)) && name.size() > end.size() + 1)
            return (path.parent_path() / name.substr(1, name.size() - end.size() - 1)).string();
    return {};
}

// The answer is a candidate and reserves nothing. Another program may take the name before it is
// used, so giveKeptName links in a way that fails on a taken name and asks again.
std::string KeptVolumes::nextKeptPath(const std::string& volumePath)
{
    for (int n = 1; n <= kKeptNames; ++n) {
        const std::string path = keptName(volumePath, n);
        if (!present(path) && !present(path + ".part") && !present(VolumeJournal::pathFor(path)))
            return path;
    }
    return {};
}

// Goes through all the numbers, since gaps or kept names of other files may come first. Finding
// the name given at an earlier open keeps a file whose notice was not shown then from getting a
// second one.
std::string KeptVolumes::keptPathNaming(const std::string& volumePath, const KeptLink& link)
{
    for (int n = 1; n <= kKeptNames; ++n) {
        const std::string path = keptName(volumePath, n);
        struct stat st { };
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && names(st, link))
            return path;
    }
    return {};
}

KeptLink KeptVolumes::identify(const std::string& path)
{
    struct stat st { };
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return { path, static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino) };
}

// Device and inode are compared right before the unlink, so a name since put on another file is
// left. A failed lstat counts as removed; false comes from a failed unlink alone.
bool KeptVolumes::removeLink(const KeptLink& link)
{
    if (link.empty())
        return true;
    struct stat st { };
    if (::lstat(link.path.c_str(), &st) != 0 || !names(st, link))
        return true;
    if (::unlink(link.path.c_str()) != 0) {
        DebugPrintf("kept volume: %s could not be removed: %s\n", link.path.c_str(), std::strerror(errno));
        return false;
    }
    syncFolderOf(link.path);
    return true;
}

// Works in the order name, folder sync, journal, so that the visible name has been synced before
// the journal leaves its old place.
std::string KeptVolumes::giveKeptName(const KeptLink& link, const std::string& volumePath, int& error)
{
    error = 0;
    const int fd = ::open(link.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        error = errno;
        return {};
    }
    std::string kept = keptPathNaming(volumePath, link);
    // EEXIST means the name was taken between nextKeptPath's look and the link, so the next round
    // asks for another; other errors end the loop. If the rounds run out that way, `error` is
    // still 0.
    for (int tries = 0; kept.empty() && tries < kKeptNames; ++tries) {
        const std::string free = nextKeptPath(volumePath);
        if (free.empty()) {
            error = EEXIST;
            break;
        }
        // Never over a file made meanwhile.
        if (::link(link.path.c_str(), free.c_str()) == 0) {
            kept = free;
            syncFolderOf(kept);
        } else if (errno != EEXIST) {
            error = errno;
            break;
        }
    }
    // Also done when the kept name was there already: an earlier run may have stopped after making
    // the name and before moving the journal.
    if (!kept.empty())
        moveJournalAlong(volumePath, fd, link, kept);
    ::close(fd);
    return kept;
}

// Lists the hidden names first and acts on them after closedir, because acting adds and removes
// entries in the folder being read. A folder that cannot be listed gives an empty result.
KeptVolumes::Settled KeptVolumes::settleLinks(const std::string& volumePath)
{
    Settled settled;
    const std::string folder = folderOf(volumePath);
    const std::string volumeName = fs::path(volumePath).filename().string();
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return settled;
    std::vector<std::string> links;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() > 1 && name[0] == '.' && (endsWith(name, kLinkEnd) || endsWith(name, kNewLinkEnd)))
            links.push_back((fs::path(folder) / name).string());
    }
    ::closedir(dir);

    struct stat there { };
    const bool volumeThere = ::stat(volumePath.c_str(), &there) == 0;
    for (const std::string& path : links) {
        const std::string of = volumeOfLink(path);
        if (of.empty())
            continue;
        const KeptLink link = identify(path);
        // Only a hidden name this user made (a file of another user's in a shared folder is left).
        struct stat mine { };
        if (link.empty() || ::lstat(path.c_str(), &mine) != 0 || mine.st_uid != ::geteuid())
            continue;
        // Compared without the folder: for volumePath "a.vol" the folder is ".", so `of` reads
        // "./a.vol" and the full paths would differ.
        const bool own = fs::path(of).filename().string() == volumeName;
        const bool isVolume = volumeThere && names(there, link);
        if (!own && !isVolume)
            continue; // another volume's, for its own open
        // A running program holds the file (its lock): it is that program's to settle.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        // Only EWOULDBLOCK tells of a holder; where locking fails for another reason the settling
        // goes on. A lock gained here lasts until fd is closed, which for a kept name is after
        // giveKeptName has finished.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            ::close(fd);
            DebugPrintf("kept volume: %s is held by a running program; left as it is\n", path.c_str());
            continue;
        }
        if (own && isVolume) {
            // The file at the volume's name is the one it names: nothing happened to it.
            ::close(fd);
            removeLink(link);
            continue;
        }
        if (own) {
            // Must come before a name is chosen, since nextKeptPath passes over a number that has
            // a ".part": with "a (kept).vol.part" left behind, the file would become "a (kept
            // 2).vol" instead of "a (kept).vol".
            removeCopiesCutShort(volumePath);
            int error = 0;
            // Asked before giveKeptName, because after it succeeds a kept name exists either way.
            // It picks the wording of the notice below.
            const bool keptBefore = !keptPathNaming(volumePath, link).empty();
            const std::string kept = giveKeptName(link, volumePath, error);
            ::close(fd);
            // The hidden name is not put in toldThen, so it outlasts the notice and the next open
            // tries again. An `error` of 0, from rounds that ran out, is worded as EIO.
            if (kept.empty()) {
                settled.notices.push_back("The volume " + quoted(volumePath)
                    + " was replaced by another file while the program had it open, and the program ended "
                      "before that was settled. The volume as the program last saved it, with the files "
                      "moved "
                      "into it, is kept beside it under the hidden name "
                    + quoted(path) + ": it could not be given a name of its own ("
                    + std::strerror(error != 0 ? error : EIO) + ").");
                continue;
            }
            DebugPrintf("kept volume: %s is kept as %s\n", path.c_str(), kept.c_str());
            std::string text = "The volume " + quoted(volumePath)
                + (volumeThere ? " was replaced by another file" : " was moved away or removed")
                + " while the program had it open, and the program ended before that was settled.\n";
            text += keptBefore
                ? "What the program held of the volume, the files moved into it included, was saved "
                  "beside it as "
                : "The volume as the program last saved it, the files moved into it included, is "
                  "kept beside it as ";
            text += quoted(kept) + ": open it to go on with it.";
            if (volumeThere)
                text += " The file now at " + quoted(volumePath) + " is left as it is.";
            settled.notices.push_back(std::move(text));
            settled.toldThen.push_back(link);
            continue;
        }
        ::close(fd);
        // Another volume's hidden name that names the file being opened: a volume kept beside it.
        settled.notices.push_back("The volume " + quoted(volumePath) + " holds what the program kept of "
            + quoted(of)
            + " when another file replaced it (or it was moved away, or removed) while the program had it "
              "open (its changes and the files moved into it); the program ended before that was settled.");
        // No name is made here, as the file already has volumePath. Example: opening "a
        // (kept).vol" while ".a.vol.keep" names the same file tells of "a.vol", and that hidden
        // name can go once the notice was shown.
        settled.toldThen.push_back(link);
    }
    return settled;
}

std::string KeptVolumes::keptText(const KeptCopy& kept)
{
    return "The volume " + quoted(kept.from)
        + " was replaced by another file since it was opened (or moved away, or removed). Nothing was "
          "written "
          "there, so what is there now is left as it is.\nWhat the program held of the volume, "
        + whatWasHeld(kept) + ", was saved at once beside it as " + quoted(kept.to)
        + ", which is open now in its place.";
}

std::string KeptVolumes::keepFailedText(const KeptCopy& kept, bool movedInOnDisk)
{
    std::string text = "The volume " + quoted(kept.from)
        + " was replaced by another file since it was opened (or moved away, or removed). Nothing was "
          "written "
          "there, so what is there now is left as it is.\nWhat the program held of the volume, "
        + whatWasHeld(kept) + ", could not be kept beside it. " + kept.problem
        + "\nNothing more is added to the volume, so no other original is deleted.";
    // With 3 files moved in, no changes and movedInOnDisk true, this paragraph ends the text:
    // nothing is held by the program alone, so the user is not asked to save.
    if (kept.movedIn > 0 && movedInOnDisk)
        text += "\nThe " + filesWord(kept.movedIn)
            + " moved into it are safe: they are in the volume's file as it was last saved, which stays on "
              "the "
              "disk; when the volume is closed without being saved elsewhere, that file is kept beside it as "
              "a volume of its own.";
    // Here closing would lose something. With changes the text ends in "its changes."; without
    // them, "them." points back to the moved files that are not on disk.
    if (kept.changes || (kept.movedIn > 0 && !movedInOnDisk))
        text += "\nSave it to a new volume (on a disk with room), or close the volume without "
            + std::string(kept.changes ? "its changes." : "them.");
    return text;
}

std::string KeptVolumes::keptAtCloseText(
    const std::string& volumePath, const std::string& kept, size_t movedIn)
{
    return "The volume " + quoted(volumePath)
        + " was closed after another file replaced it. Its file as it was last saved, with the "
        + filesWord(movedIn) + " moved into it since it was opened, is kept beside it as " + quoted(kept)
        + ".";
}

} // namespace quarn
