// What the program keeps of a volume whose file another program replaced while it was open, and
// how the next open finds it when the program could not say where it is.
//
// While a volume's file holds files moved into it (their originals deleted), that file has a
// second, hidden name beside the volume, ".<name>.keep": a hard link of the open file itself
// (VolumeFile::linkOpenFile), made before the first original goes. Another program that moves a
// file of its own over the volume's name, or removes it, then still leaves the file that holds
// the only copies a name that leads to it, whatever becomes of this program afterwards (a kill,
// a power loss). When a volume is kept beside a replaced one ("<name> (kept).vol", made by
// Volume::keepReplaced), the hidden name of the replaced volume is moved to the kept file, and
// it stays until the user has been told where the kept volume is.
//
// The next open of a volume settles the hidden names in its folder first (settleLinks):
//   - the volume's own hidden name, when the file at the volume's name is the one it names:
//     nothing happened to it; the hidden name goes;
//   - the volume's own hidden name, when another file is at the volume's name (or none): the
//     file it names gets a visible name beside the volume, a kept name that names it already, or
//     the next free "<name> (kept).vol"; the journal of a save it was in the middle of goes with
//     it (the journal is the file's, never the other one's); the user is told where it is;
//   - a hidden name of another volume that names the file being opened: that file is a volume
//     kept beside the other one; the user is told which;
//   - any other hidden name is another volume's, left for its own open;
//   - before the volume's own hidden name gives its file a kept name, a copy to a kept volume
//     that a program did not finish ("<name> (kept).vol.part" that no program holds) goes: it is
//     a piece of that file.
// A hidden name whose file a running program holds (its lock) is left as it is. What the user is
// to be told comes back as sentences; once they have been shown, the caller removes the hidden
// names they tell of (removeLink), so a program ended before it could show them tells them at the
// next open again.
//
// A kept name is never one that is taken: "<name> (kept).vol", "<name> (kept 2).vol" and so on,
// passing over every name at which a file, its ".part" (a save under way) or its ".journal" is.
//
// Threads: any; the calls touch only the disk, and the folder of one volume.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quarn {

// A hidden name as it was made: its path and the file it named (device and inode).
struct KeptLink {
    std::string path;
    uint64_t device = 0;
    uint64_t inode = 0;

    bool empty() const { return path.empty(); }
};

// What keeping a replaced volume did (Volume::keepReplaced).
struct KeptCopy {
    enum class Outcome {
        NothingToKeep, // not replaced, or nothing waited to be saved and nothing was moved in
        Kept, // saved beside it at `to`, which is the volume's file from then on
        Failed, // could not be saved (`problem` says why); nothing changed
        WrittenOver, // another program wrote over the file itself: nothing of it can be kept
    };
    Outcome outcome = Outcome::NothingToKeep;
    std::string from; // the volume's path before
    std::string to; // where it was kept, or was to be
    std::string problem; // why it failed, in words
    size_t movedIn = 0; // files moved into it since it was opened, held only there
    bool changes = false; // changes made since its last save

    bool kept() const { return outcome == Outcome::Kept; }
};

class KeptVolumes {
public:
    // The hidden name of a volume's file: ".<name>.keep" beside it.
    static std::string linkPathFor(const std::string& volumePath);
    // The volume a hidden name belongs to (".<name>.keep", or ".<name>.keep.new" while it is
    // being moved to another file); empty when the path is not one.
    static std::string volumeOfLink(const std::string& linkPath);
    // The first free kept name beside the volume; empty when none of them is free.
    static std::string nextKeptPath(const std::string& volumePath);
    // The kept name beside the volume that names the file of the hidden name; empty when none.
    static std::string keptPathNaming(const std::string& volumePath, const KeptLink& link);

    // The hidden name at path as it is on disk (empty when there is none, or it is not a file).
    static KeptLink identify(const std::string& path);
    // Removes the hidden name while it still names the file it named. False when it could not
    // be removed (a hidden name that names another file now is left, and counts as removed).
    static bool removeLink(const KeptLink& link);
    // Gives the file of a hidden name of volumePath a visible kept name beside the volume (the
    // one that names it already, else the next free one), with the journal of a save the file
    // was in the middle of. The kept name; empty when none could be given (errno in `error`).
    // The hidden name stays (see above).
    static std::string giveKeptName(const KeptLink& link, const std::string& volumePath, int& error);

    struct Settled {
        std::vector<std::string> notices; // what the user is to be told, one sentence each
        std::vector<KeptLink> toldThen; // the hidden names to remove once they were shown
    };
    // Settles the hidden names of the volume's folder before the volume at volumePath is opened.
    static Settled settleLinks(const std::string& volumePath);

    // The user's words for a replaced volume that was kept (outcome Kept) ...
    static std::string keptText(const KeptCopy& kept);
    // ... and for one that could not be kept (outcome Failed). movedInOnDisk: the files moved in
    // are in the replaced file, which has its hidden name.
    static std::string keepFailedText(const KeptCopy& kept, bool movedInOnDisk);
    // A replaced volume closed without being saved elsewhere, whose file (as it was last saved,
    // with the files moved in) was given the kept name `kept`.
    static std::string keptAtCloseText(
        const std::string& volumePath, const std::string& kept, size_t movedIn);
};

} // namespace quarn
