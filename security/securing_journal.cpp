/*
 * Records changes of files on disk in a volume's append-only journal and, after a run that was cut
 * short, reads it back to finish or undo what was left open and tell the user. While a volume
 * runs, passes nest between begin and end, and stepBegun and stepDone bracket a change; they share
 * one descriptor under the mutex. It closes when no pass or step is open, and the file goes too
 * unless the program was ending. RecoverSecuringJournal replays the entries, settles open steps
 * and words the result; RetireSecuringJournal then removes the file.
 */
#include "security/securing_journal.h"

#include "core/crypto/secured_name.h"
#include "core/debug_printf.h"
#include "core/files/file_rename.h"
#include "core/little_endian.h"
#include "core/store/volume_ciphers.h"
#include "core/store/volume_journal.h"
#include "security/file_attributes.h"
#include "security/secure_file.h"
#include "security/secured_contents.h"
#include "security/secured_volume.h"
#include "security/securing_instants.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace quarn {
namespace {

// The head of an entry as it is laid out in the file (encoded and decoded field by field, never
// copied as a whole).
struct EntryHead {
    // Offsets follow from the field order without padding: number at 12, device at 16, firstBytes
    // at 40, crc at 60. Encoder and reader use these offsets as plain numbers, so a moved field
    // must be changed in both places as well.
    uint32_t magic;
    uint8_t type;
    // For a Begin the purpose, for an End how it ended, for a Step the contents' change, for an
    // ItemDone the result and for a Settled the outcome; otherwise 0.
    uint8_t a;
    uint8_t b;
    uint8_t hidden;
    uint8_t readOnly;
    uint8_t wipeLevel;
    uint8_t fillPattern;
    uint8_t zero;
    // The file count of a Begin, or the serial that ties StepDone and Settled entries to their
    // Step; 0 in the others.
    uint32_t number;
    // Device, inode and size identify the old file, so that removeFile does not wipe another one
    // that has taken its name.
    uint64_t device;
    uint64_t inode;
    uint64_t size;
    // Lengths of the two paths that follow the head, with no terminator: paths of 10 and 13 bytes
    // make an entry of 64 + 10 + 13 = 87 bytes.
    uint32_t firstBytes;
    uint32_t secondBytes;
    uint8_t reserved[12];
    uint32_t crc;
};
static_assert(sizeof(EntryHead) == SecuringJournal::kHeadBytes, "a journal entry's head is 64 bytes");

// Low half first: 0x0000000100000002 is stored as the 32-bit values 2 and then 1, which getU64
// joins again.
void putU64(uint8_t* p, uint64_t v)
{
    putU32(p, static_cast<uint32_t>(v));
    putU32(p + 4, static_cast<uint32_t>(v >> 32));
}

uint64_t getU64(const uint8_t* p)
{
    return static_cast<uint64_t>(getU32(p)) | static_cast<uint64_t>(getU32(p + 4)) << 32;
}

// An attribute action in the file: 0 leave, 1 clear, 2 set.
uint8_t actionByte(int action)
{
    // Shifted by one so that the zeroed bytes of an entry without a step read back as -1, leave
    // alone. An action other than 0 or 1 is stored as leave.
    return action == 0 ? 1 : action == 1 ? 2 : 0;
}

int actionOf(uint8_t stored)
{
    return stored == 1 ? 0 : stored == 2 ? 1 : -1;
}

uint32_t entryCrc(const uint8_t* head, const uint8_t* paths, size_t pathBytes)
{
    // The checksum of the head's first 60 bytes is carried into that of the paths; the last 4
    // bytes hold the result and so cannot be part of it.
    return VolumeJournal::crc32(paths, pathBytes, VolumeJournal::crc32(head, 60));
}

// Syncs the folder that holds the path: a name made or removed is sure to outlast a crash only
// once its folder is synced too. A path without a folder part means the current folder.
bool syncFolder(const std::string& path)
{
    const std::string folder(pathFolderPart(path));
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    const bool ok = ::fsync(dir) == 0;
    ::close(dir);
    return ok;
}

// A regular file at the path (never through a link).
bool isFile(const std::string& path, struct stat* out = nullptr)
{
    // lstat looks at the link itself, so a symbolic link fails the regular-file test just as a
    // missing file does, and `out` stays untouched.
    struct stat st { };
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (out != nullptr)
        *out = st;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Reading

struct Entry {
    SecuringJournal::EntryType type {};
    uint8_t a = 0;
    uint32_t number = 0;
    SecuringJournal::Step step;
};

// The entries of the journal up to the first that does not check out (`good`: the bytes they
// take). `whole` is false when the file could not be read.
std::vector<Entry> readEntries(const std::string& path, bool& found, bool& whole, size_t& good)
{
    good = 0;
    std::vector<Entry> entries;
    found = false;
    whole = true;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // No journal is the normal case and counts as fully read; any other error leaves `found`
        // false too, but also `whole`, so the caller can tell them apart.
        whole = errno == ENOENT;
        return entries;
    }
    found = true;
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            whole = false;
        if (n <= 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);

    size_t at = 0;
    // `at` never passes the end, so the subtraction cannot wrap; fewer than 64 bytes left is a
    // torn head and ends the reading.
    while (bytes.size() - at >= SecuringJournal::kHeadBytes) {
        const uint8_t* h = bytes.data() + at;
        const uint32_t first = getU32(h + 40);
        const uint32_t second = getU32(h + 44);
        // The lengths are checked against the limit and the bytes left before the checksum reads
        // that far, since at this point they may be garbage.
        if (getU32(h) != SecuringJournal::kMagic || first > SecuringJournal::kLongestPath
            || second > SecuringJournal::kLongestPath
            || bytes.size() - at - SecuringJournal::kHeadBytes < size_t(first) + second)
            break;
        const uint8_t* paths = h + SecuringJournal::kHeadBytes;
        if (entryCrc(h, paths, size_t(first) + second) != getU32(h + 60))
            break;
        const uint8_t type = h[4];
        // A type outside this range ends the reading even when its checksum fits, so the switch in
        // RecoverSecuringJournal meets nothing beyond it.
        if (type < uint8_t(SecuringJournal::EntryType::Begin)
            || type > uint8_t(SecuringJournal::EntryType::ItemBegun))
            break;
        Entry e;
        e.type = SecuringJournal::EntryType(type);
        e.a = h[5];
        e.number = getU32(h + 12);
        e.step.catalogued = h[6] != 0;
        // Done for entries of all types, where byte 5 may be a purpose or a result; the limit
        // keeps the cast within 0 to 2. Only Step entries have their contents used.
        e.step.contents = SecuringJournal::Contents(std::min<uint8_t>(h[5], 2));
        e.step.hidden = actionOf(h[7]);
        e.step.readOnly = actionOf(h[8]);
        e.step.wipe = WipeSettings { h[9], h[10] };
        e.step.old = FileIdentity { getU64(h + 16), getU64(h + 24), getU64(h + 32) };
        e.step.from.assign(reinterpret_cast<const char*>(paths), first);
        e.step.to.assign(reinterpret_cast<const char*>(paths) + first, second);
        entries.push_back(std::move(e));
        at += SecuringJournal::kHeadBytes + first + second;
    }
    good = at;
    return entries;
}

// ---------------------------------------------------------------------------------------------
// Settling one step

// Overwrites (at least `minimumPasses` times, more when the settings ask) and removes the file
// at the path, when it is `expected` (any file when null). False when it is still there.
bool removeFile(
    const std::string& path, const WipeSettings& wipe, int minimumPasses, const FileIdentity* expected)
{
    // A path already gone counts as success. Something there that is not a regular file, such as a
    // link or a folder, is left alone and gives false.
    struct stat st { };
    if (!isFile(path, &st))
        return ::lstat(path.c_str(), &st) != 0;
    // Overwriting keeps a file's size: a different size is another file that took the name.
    if (expected != nullptr
        && (uint64_t(st.st_dev) != expected->device || uint64_t(st.st_ino) != expected->inode
            || uint64_t(st.st_size) != expected->size))
        return false;
    // The higher count wins: with no passes set and a minimum of 1 the file is overwritten once,
    // with 3 set three times, and with both 0 it is only unlinked.
    const int passes = std::max(wipe.passes(), minimumPasses);
    if (passes > 0) {
        // O_NOFOLLOW refuses a link that has taken the name, and O_NONBLOCK keeps the open from
        // hanging on a pipe. A file that may not be written gets its owner's write bit and one
        // more try.
        int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && (errno == EACCES || errno == EPERM)
            && ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0)
            fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            struct stat opened { };
            // The name may have passed to another file since lstat; only the inode looked at above
            // is overwritten.
            if (::fstat(fd, &opened) == 0 && opened.st_ino == st.st_ino && opened.st_dev == st.st_dev) {
                int error = 0;
                if (!SecureFile::Overwrite(fd, int64_t(opened.st_size), passes,
                        wipe.passes() > 0 ? wipe.fillPattern : 0, nullptr, &error))
                    DebugPrintf(
                        "securing journal: %s could not be overwritten (errno %d)\n", path.c_str(), error);
            }
            ::close(fd);
            securingInstant(SecuringInstant::OldOverwritten);
        }
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return false;
    syncFolder(path);
    securingInstant(SecuringInstant::OldRemoved);
    return true;
}

void setAttributes(const SecuringJournal::Step& step)
{
    // Negative means leave alone. Results are dropped, as settle has already judged the step taken
    // and a failed attribute does not alter its outcome.
    if (step.hidden >= 0)
        (void)SetFileHidden(step.to, step.hidden == 1);
    if (step.readOnly >= 0)
        (void)SetFileReadOnly(step.to, step.readOnly == 1);
    if (step.hidden >= 0 || step.readOnly >= 0)
        securingInstant(SecuringInstant::AttributesSet);
}

SecuringJournal::Outcome settle(SecuredVolume& volume, const SecuringJournal::Step& step)
{
    using Outcome = SecuringJournal::Outcome;
    // Goes forward or back by what is found now. For an enciphered file outside the record, the
    // new name being there means the step was taken, so the old file is removed: Finished. With
    // only the old one there it is Undone, with neither Kept. For a catalogued file with both
    // present the volume's record decides: naming the new one removes the old, naming the old one
    // removes the new.
    const bool oldThere = isFile(step.from);
    const bool newThere = step.from != step.to && isFile(step.to);
    const bool renameOnly = step.contents == SecuringJournal::Contents::Keep;

    // The moment a step is taken: its record saved naming the new file, or (an outside file)
    // the new file given its name (a rename alone: the old name gone).
    bool taken;
    if (step.catalogued)
        taken = volume.catalogues(step.to);
    else
        taken = renameOnly ? newThere && !oldThere : newThere;

    if (taken) {
        // The old file, if there, must not be removed here: the one the volume names is missing,
        // and the old may be all that is left.
        if (!isFile(step.to)) {
            DebugPrintf("securing journal: the volume names %s, which is not there\n", step.to.c_str());
            return Outcome::Kept;
        }
        // Passes the recorded identity, so a different file under the old name is kept. The step
        // counts as finished either way.
        if (!renameOnly && oldThere && !removeFile(step.from, step.wipe, 0, &step.old))
            DebugPrintf("securing journal: the old file %s was kept\n", step.from.c_str());
        setAttributes(step);
        return Outcome::Finished;
    }
    // A record that names neither file cannot say which copy is the right one, so both stay.
    if (step.catalogued && !volume.catalogues(step.from)) {
        DebugPrintf(
            "securing journal: the volume names neither %s nor %s\n", step.from.c_str(), step.to.c_str());
        return Outcome::Kept;
    }
    if (renameOnly) {
        // Only a rename that has really happened is turned back; while the old name is still
        // there, nothing needs undoing.
        if (newThere && !oldThere && RenameNoReplace(step.to, step.from) != 0)
            return Outcome::Kept;
        syncFolder(step.from);
        return Outcome::Undone;
    }
    // With the old file gone the new copy may be the only one left, so it is not removed.
    if (!oldThere) {
        DebugPrintf("securing journal: %s is gone; %s is kept\n", step.from.c_str(), step.to.c_str());
        return Outcome::Kept;
    }
    // The new copy was made from the old file, which was never touched: it goes. A plain copy
    // (of a file being unsecured) is overwritten first.
    if (newThere
        && !removeFile(
            step.to, step.wipe, step.contents == SecuringJournal::Contents::Decipher ? 1 : 0, nullptr))
        return Outcome::Kept;
    return Outcome::Undone;
}

// ---------------------------------------------------------------------------------------------
// The words

constexpr size_t kNamedFiles = 10;

std::string plural(int n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string passWords(SecuringJournal::Purpose purpose, const std::string& volume)
{
    using P = SecuringJournal::Purpose;
    const std::string of = " of the volume \"" + volume + "\"";
    switch (purpose) {
    case P::SetPassword:
        return "Setting the password" + of;
    case P::ChangePassword:
        return "Changing the password" + of;
    case P::RemovePassword:
        return "Removing the password" + of;
    case P::SecureFiles:
        return "Securing files" + of;
    case P::UnsecureFiles:
        return "Unsecuring files" + of;
    case P::ToolBatch:
        return "The Security Tool's run on files" + of;
    case P::None:
        break;
    }
    return "Securing a file" + of;
}

// What the files of a phase had done to them: "secured", "unsecured", or "done".
const char* doneWord(SecuringJournal::Purpose purpose)
{
    using P = SecuringJournal::Purpose;
    switch (purpose) {
    case P::SecureFiles:
    case P::SetPassword:
        return "secured";
    case P::UnsecureFiles:
    case P::RemovePassword:
        return "unsecured";
    default:
        return "changed";
    }
}

struct Phase {
    SecuringJournal::Purpose purpose = SecuringJournal::Purpose::None;
    int files = 0;
    int changed = 0;
    int unchanged = 0;
    int failed = 0;
    // Files of the phase that were being changed at the end: each open step counts one, and so
    // does a file in flight with no open step.
    int settled = 0;
    // The file begun and not through when the journal ends: its path and its steps.
    bool inFlight = false;
    std::string current;
    // Serials of the steps taken since `current` was begun; they tell whether the file already
    // shows up among the open steps.
    std::vector<uint32_t> currentSteps;
};

struct Settled {
    SecuringJournal::Step step;
    SecuringJournal::Outcome outcome;
    // A file whose steps were all done, or had none yet, but that was not through.
    enum class Kind { Step, StepsDone, NoStep } kind = Kind::Step;
    bool moreAsked = false; // the pass asks several changes of a file (the Security Tool)
};

// A step's file as the user knows it: by its plain name, and by the packed one it has or had.
std::string fileWords(const SecuringJournal::Step& step, const Blowfish* nameCipher)
{
    const auto packed = [](const std::string& path) {
        const int state = hiddenStateOfPath(path);
        return state == 2 || state == 3;
    };
    if (packed(step.from) && !packed(step.to))
        return step.to + " (" + std::string(lastPathComponent(step.from)) + ")";
    if (packed(step.from)) {
        // Packed before and after: its own name, read with the volume's name key.
        const std::string plain = PlainTitleOfSecuredFile(step.from, nameCipher);
        if (plain != step.from && !plain.empty())
            return step.from + " (" + plain + ")";
    }
    return step.from;
}

std::string settledLine(const Settled& s, const Blowfish* nameCipher)
{
    using C = SecuringJournal::Contents;
    const SecuringJournal::Step& step = s.step;
    if (s.kind == Settled::Kind::NoStep)
        return step.from
            + ": nothing of it on disk had been changed yet (a file kept inside the volume is as the "
              "volume's last save left it, whole).";
    const std::string file = fileWords(step, nameCipher);
    if (s.kind == Settled::Kind::StepsDone)
        return settledLine(
            { step, SecuringJournal::Outcome::Finished, Settled::Kind::Step, s.moreAsked }, nameCipher);
    const std::string more = s.moreAsked ? " If more was asked for it, the rest was not done." : "";
    switch (s.outcome) {
    case SecuringJournal::Outcome::Finished:
        if (step.contents == C::Encipher)
            return file + " was secured whole: it is now " + step.to + "." + more;
        if (step.contents == C::Decipher)
            return file + " was unsecured whole: it is now " + step.to + "." + more;
        return file + " was renamed: it is now " + step.to + "." + more;
    case SecuringJournal::Outcome::Undone:
        if (step.contents == C::Encipher)
            return file + " is as it was, not secured (the secured copy that was being made was removed).";
        if (step.contents == C::Decipher)
            return file
                + " is as it was, still secured (the plain copy that was being made was wiped and removed).";
        return file + " keeps its name, as it was.";
    case SecuringJournal::Outcome::Kept:
        break;
    }
    return step.from + " and " + step.to
        + " were both kept as they are: the volume names neither of them, and one of them holds the file "
          "whole.";
}

std::string recoveryText(const std::string& volume, const Blowfish* nameCipher,
    const std::vector<Phase>& phases, SecuringJournal::PassEnd how, const std::vector<Settled>& settled,
    bool hasPassword)
{
    using P = SecuringJournal::Purpose;
    // The first pass gives the title and the password's wording; later ones add their counts and
    // may choose the advice at the end.
    const P purpose = phases.empty() ? P::None : phases.front().purpose;
    // Done whole: every file of every pass reached, none being changed, and the password as
    // the user asked; only the program's end came before it had said so.
    // A pass over the files that began (a password's change runs one after it, or before it).
    bool filesSeen = false;
    bool complete = !phases.empty() && settled.empty();
    bool changedAny = !settled.empty();
    for (const Phase& phase : phases) {
        // Settled files are left out of the sum, since a single one already rules completeness out
        // above. A pass of 3 files with 2 changed and 1 failed is complete; with only the 2
        // changed it is not.
        complete = complete && phase.changed + phase.unchanged + phase.failed >= phase.files;
        changedAny = changedAny || phase.changed > 0 || phase.failed > 0;
        filesSeen = filesSeen || phase.files > 0;
    }
    complete = complete && filesSeen;
    if (purpose == P::SetPassword)
        complete = complete && hasPassword;
    else if (purpose == P::RemovePassword)
        complete = complete && !hasPassword;
    else if (purpose == P::ChangePassword)
        complete = false; // which password the volume has is not known here

    std::string text = passWords(purpose, volume);
    if (complete)
        text += " was done whole; the program ended before it had said so.";
    else if (how == SecuringJournal::PassEnd::ProgramEnding)
        text += " was stopped when the program was asked to end, once the file it was working on was done.";
    else
        text += " was cut short: the program ended during it.";

    if (purpose == P::SetPassword)
        text += hasPassword ? " The volume has its new password." : " The volume has no password.";
    else if (purpose == P::RemovePassword)
        text += hasPassword ? " The volume still has its password." : " The volume has no password now.";
    else if (purpose == P::ChangePassword && !changedAny)
        text += " No file outside the volume was changed by it: the files secured before keep their keys.";
    if ((purpose == P::SetPassword || purpose == P::RemovePassword) && !filesSeen && settled.empty())
        text += " No file outside the volume was changed: it ended before the files were reached.";

    int notReached = 0;
    P notReachedPurpose = P::None;
    for (const Phase& phase : phases) {
        // The passes that follow a changed password only look at each file: told when they
        // changed one.
        if (phase.files <= 0 || (purpose == P::ChangePassword && !changedAny))
            continue;
        // With 5 files to be secured, 2 changed, 1 unchanged, none failed and 1 settled, 4 were
        // reached and 1 is left. The line then reads: 2 were secured, 1 needed nothing, 1 was
        // being changed when it stopped (below) and 1 was not reached and is as it was.
        const int reached = phase.changed + phase.unchanged + phase.failed + phase.settled;
        // Each open step counts as settled, so a file with several of them could push the sum past
        // the file count; the remainder then stops at 0.
        const int left = std::max(0, phase.files - reached);
        const std::string word = doneWord(phase.purpose);
        text += "\n\nOf the " + plural(phase.files, "file", "files") + " to be " + word + ": ";
        std::vector<std::string> parts;
        if (phase.changed > 0)
            parts.push_back(plural(phase.changed, "was ", "were ") + word);
        if (phase.unchanged > 0)
            parts.push_back(plural(phase.unchanged, "needed", "needed") + " nothing");
        if (phase.failed > 0)
            parts.push_back(plural(phase.failed, "could", "could") + " not be " + word);
        if (phase.settled > 0)
            parts.push_back(plural(phase.settled, "was", "were") + " being changed when it stopped (below)");
        if (left > 0)
            parts.push_back(plural(left, "was", "were") + " not reached and " + (left == 1 ? "is" : "are")
                + " as " + (left == 1 ? "it was" : "they were"));
        if (parts.empty())
            parts.emplace_back("none was reached");
        for (size_t i = 0; i < parts.size(); ++i)
            text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
        text += ".";
        if (left > 0) {
            // The counts of all passes told add up, while the purpose kept is that of the last one
            // with files left; the advice below uses both.
            notReached += left;
            notReachedPurpose = phase.purpose;
        }
    }

    if (!settled.empty()) {
        // Up to 10 entries are listed by name; from 11 on only the counts per outcome are told.
        if (settled.size() <= kNamedFiles) {
            text += settled.size() == 1 ? "\n\nThe file being changed when it stopped:"
                                        : "\n\nThe files being changed when it stopped:";
            for (const Settled& s : settled)
                text += "\n" + settledLine(s, nameCipher);
        } else {
            int finished = 0;
            int undone = 0;
            int kept = 0;
            for (const Settled& s : settled)
                (s.outcome == SecuringJournal::Outcome::Finished        ? finished
                        : s.outcome == SecuringJournal::Outcome::Undone ? undone
                                                                        : kept)
                    += 1;
            text += "\n\nOf the " + plural(int(settled.size()), "file", "files")
                + " being changed when it stopped, " + plural(finished, "was", "were")
                + " finished whole and " + plural(undone, "was", "were") + " left as they were";
            text += kept > 0 ? "; " + plural(kept, "file was", "files were")
                    + " kept under both names, as the volume names neither."
                             : ".";
        }
    }

    if (purpose == P::SetPassword && hasPassword && !filesSeen && settled.empty())
        text += "\n\nTo secure the volume's linked files as its options say, choose Tools, Security, Secure "
                "Volume.";
    else if (notReached > 0 || (purpose == P::RemovePassword && hasPassword)) {
        // What the user did decides the way to go on: a password's change, else the pass.
        const bool password = purpose == P::SetPassword || purpose == P::RemovePassword;
        // Setting or removing a password takes its own advice even when the files left belong to
        // another pass: removing one with files left in an UnsecureFiles pass still points to
        // Security Settings.
        switch (password || notReachedPurpose == P::None ? purpose : notReachedPurpose) {
        case P::SetPassword:
        case P::SecureFiles:
            text += "\n\nTo secure the files that were not reached, choose Tools, Security, Secure Volume.";
            break;
        case P::RemovePassword:
            // Every file may have been unsecured before the end came: then only the password is left.
            text += notReached > 0
                ? "\n\nTo unsecure the rest and remove the password, choose Tools, Security, "
                  "Security Settings and delete the password again."
                : "\n\nTo remove the password, choose Tools, Security, Security Settings and "
                  "delete the password again.";
            break;
        case P::ToolBatch:
            text += "\n\nTo finish, choose Tools, Security, Security Tool on the same files again: the files "
                    "that were not reached are as they were.";
            break;
        case P::UnsecureFiles:
            text += "\n\nTo unsecure the files that were not reached, choose Tools, Security, Unsecure "
                    "Volume.";
            break;
        default:
            break;
        }
    }
    return text;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Encoding

std::vector<uint8_t> EncodeJournalEntry(SecuringJournal::EntryType type, uint8_t a, uint32_t number,
    const SecuringJournal::Step* step, const std::string& firstPath)
{
    const std::string& first = step != nullptr ? step->from : firstPath;
    const std::string empty;
    const std::string& second = step != nullptr ? step->to : empty;
    // A path beyond kLongestPath is cut so that the reader's limit holds; stepBegun refuses such
    // paths beforehand, so it never records a step under a cut name.
    const size_t firstBytes = std::min<size_t>(first.size(), SecuringJournal::kLongestPath);
    const size_t secondBytes = std::min<size_t>(second.size(), SecuringJournal::kLongestPath);
    // Zero-filled, so byte 11, bytes 48 to 59 and, without a step, bytes 6 to 10 and the identity
    // have a defined value when the checksum is taken.
    std::vector<uint8_t> out(SecuringJournal::kHeadBytes + firstBytes + secondBytes, 0);
    uint8_t* h = out.data();
    putU32(h, SecuringJournal::kMagic);
    h[4] = uint8_t(type);
    h[5] = a;
    putU32(h + 12, number);
    if (step != nullptr) {
        h[6] = step->catalogued ? 1 : 0;
        h[7] = actionByte(step->hidden);
        h[8] = actionByte(step->readOnly);
        // One byte each: a level of 300 is stored as 255, not wrapped round to 44.
        h[9] = uint8_t(std::clamp(step->wipe.level, 0, 255));
        h[10] = uint8_t(std::clamp(step->wipe.fillPattern, 0, 255));
        putU64(h + 16, step->old.device);
        putU64(h + 24, step->old.inode);
        putU64(h + 32, step->old.size);
    }
    putU32(h + 40, uint32_t(firstBytes));
    putU32(h + 44, uint32_t(secondBytes));
    uint8_t* paths = h + SecuringJournal::kHeadBytes;
    std::copy_n(first.data(), firstBytes, paths);
    std::copy_n(second.data(), secondBytes, paths + firstBytes);
    // Must come last: the checksum covers the fields and both paths, and a byte changed after it
    // would make readEntries stop at this entry.
    putU32(h + 60, entryCrc(h, paths, firstBytes + secondBytes));
    return out;
}

// ---------------------------------------------------------------------------------------------
// The journal of a running volume

SecuringJournal::SecuringJournal(SecuredVolume& volume)
    : volume_(volume)
{ }

// Only closes: a journal still open here keeps its file, so that what was open can be settled
// later.
SecuringJournal::~SecuringJournal()
{
    MutexLock lock(mutex_);
    if (fd_ >= 0)
        ::close(fd_);
}

bool SecuringJournal::openLocked(int* error)
{
    if (fd_ >= 0)
        return true;
    const std::string volumePath = volume_.volumePath();
    if (volumePath.empty()) {
        *error = ENOENT;
        return false;
    }
    path_ = pathFor(volumePath);
    // O_APPEND puts each entry after the ones there, and O_CREAT without O_EXCL accepts an
    // existing file, which is why begin and stepBegun settle a leftover first. Mode 0600 limits a
    // new file to its owner.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        *error = errno;
        DebugPrintf("securing journal: %s cannot be made (errno %d)\n", path_.c_str(), *error);
        return false;
    }
    // The journal's name must reach the disk before any step it names is taken.
    if (!syncFolder(path_)) {
        *error = errno != 0 ? errno : EIO;
        // Removes the file again, so that no empty journal stays behind to be taken for a
        // leftover.
        closeLocked(true);
        return false;
    }
    return true;
}

// Needs the mutex held. True means the entry is wholly written and synced; stepBegun relies on
// this to have the record on disk before its caller changes the file.
bool SecuringJournal::appendLocked(const std::vector<uint8_t>& entry, int* error)
{
    int ignored = 0;
    int& e = error != nullptr ? *error : ignored;
    if (fd_ < 0) {
        e = EBADF;
        return false;
    }
    size_t done = 0;
    while (done < entry.size()) {
        // write may take only part of the entry, so the loop goes on from `done`; a return of 0
        // becomes EIO rather than being tried for ever.
        const ssize_t n = ::write(fd_, entry.data() + done, entry.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            e = n < 0 ? errno : EIO;
            return false;
        }
        done += size_t(n);
    }
    if (::fdatasync(fd_) != 0) {
        e = errno;
        return false;
    }
    securingInstant(SecuringInstant::JournalEntry);
    return true;
}

void SecuringJournal::closeLocked(bool remove)
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (remove && !path_.empty()) {
        ::unlink(path_.c_str());
        syncFolder(path_);
    }
    // Cleared for the next journal. Callers must read it before this point, as end and stepDone do
    // when they pass its negation.
    stoppedForEnd_ = false;
}

void SecuringJournal::settleLeftover()
{
    bool leftover = false;
    {
        MutexLock lock(mutex_);
        // With the descriptor open or anything counted, the file on disk is this object's own live
        // journal and must not be settled under it.
        if (fd_ < 0 && depth_ == 0 && stepsOpen_ == 0 && !volume_.volumePath().empty()) {
            struct stat st { };
            leftover = ::lstat(pathFor(volume_.volumePath()).c_str(), &st) == 0;
        }
    }
    if (!leftover)
        return;
    // Runs without the mutex: the lock above ended with its block and is taken again only to add
    // the words.
    JournalRecovery recovery = RecoverSecuringJournal(volume_);
    RetireSecuringJournal(volume_.volumePath());
    MutexLock lock(mutex_);
    if (!recovery.text.empty())
        earlierReport_ += (earlierReport_.empty() ? "" : "\n\n") + recovery.text;
}

bool SecuringJournal::begin(Purpose purpose, int files)
{
    // A journal that a program ending left, not settled by an open (this volume was opened
    // another way): settled now, before anything new is written to it.
    settleLeftover();
    MutexLock lock(mutex_);
    int error = 0;
    if (!openLocked(&error))
        return false;
    // Passes may nest; the journal stays open until the outermost has ended and no step is open.
    ++depth_;
    DebugPrintf(
        "securing journal: a pass begins (purpose %d, %d files, depth %d)\n", int(purpose), files, depth_);
    if (!appendLocked(EncodeJournalEntry(EntryType::Begin, uint8_t(purpose), uint32_t(std::max(files, 0)),
                          nullptr, volume_.volumePath()),
            &error)) {
        DebugPrintf("securing journal: a pass could not be recorded (errno %d)\n", error);
        --depth_;
        if (depth_ == 0 && stepsOpen_ == 0)
            closeLocked(true);
        return false;
    }
    return true;
}

namespace {

std::atomic<bool> gProgramEnding { false };

} // namespace

void SecuringJournal::NoteProgramEnding()
{
    gProgramEnding.store(true);
}

void SecuringJournal::end(PassEnd how)
{
    MutexLock lock(mutex_);
    if (depth_ <= 0)
        return;
    // The process-wide flag overrides what the caller says, so a pass that ends as finished while
    // the program is ending still leaves its journal.
    if (gProgramEnding.load())
        how = PassEnd::ProgramEnding;
    // Stays set until the journal closes, so an inner pass stopped this way keeps the file even if
    // the outer one ends as finished.
    if (how == PassEnd::ProgramEnding)
        stoppedForEnd_ = true;
    (void)appendLocked(EncodeJournalEntry(EntryType::End, uint8_t(how), 0, nullptr), nullptr);
    --depth_;
    DebugPrintf("securing journal: a pass ends (%d, depth %d%s)\n", int(how), depth_,
        depth_ == 0 && stepsOpen_ == 0 ? (stoppedForEnd_ ? ", kept for the next start" : ", removed") : "");
    if (depth_ == 0 && stepsOpen_ == 0)
        closeLocked(!stoppedForEnd_);
}

uint32_t SecuringJournal::stepBegun(const Step& step, int* error)
{
    int ignored = 0;
    int& e = error != nullptr ? *error : ignored;
    // Refused rather than cut: a shortened path could name another file when the step is settled.
    if (step.from.size() > kLongestPath || step.to.size() > kLongestPath) {
        e = ENAMETOOLONG;
        return 0;
    }
    settleLeftover();
    MutexLock lock(mutex_);
    if (!openLocked(&e))
        return 0;
    // A serial is not given back when the append fails. The 0 returned on failure is ignored by
    // stepDone, so the count of open steps stays right.
    const uint32_t serial = nextSerial_++;
    ++stepsOpen_;
    if (!appendLocked(EncodeJournalEntry(EntryType::Step, uint8_t(step.contents), serial, &step), &e)) {
        DebugPrintf("securing journal: a step could not be recorded (errno %d)\n", e);
        --stepsOpen_;
        if (depth_ == 0 && stepsOpen_ == 0)
            closeLocked(true);
        return 0;
    }
    return serial;
}

void SecuringJournal::stepDone(uint32_t serial)
{
    MutexLock lock(mutex_);
    if (serial == 0 || stepsOpen_ <= 0)
        return;
    (void)appendLocked(EncodeJournalEntry(EntryType::StepDone, 0, serial, nullptr), nullptr);
    --stepsOpen_;
    // A step outside any pass opened the journal itself and closes it here; inside a pass the file
    // waits for end.
    if (depth_ == 0 && stepsOpen_ == 0)
        closeLocked(!stoppedForEnd_);
}

void SecuringJournal::itemBegun(const std::string& path)
{
    MutexLock lock(mutex_);
    if (fd_ < 0 || depth_ <= 0)
        return;
    const std::vector<uint8_t> entry = EncodeJournalEntry(EntryType::ItemBegun, 0, 0, nullptr, path);
    // Written, not synced: a step's entry or the file's end, synced, takes it along; lost, it
    // only leaves the file unnamed in the words.
    size_t done = 0;
    while (done < entry.size()) {
        const ssize_t n = ::write(fd_, entry.data() + done, entry.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

void SecuringJournal::itemDone(ItemResult result)
{
    MutexLock lock(mutex_);
    if (fd_ >= 0 && depth_ > 0)
        (void)appendLocked(EncodeJournalEntry(EntryType::ItemDone, uint8_t(result), 0, nullptr), nullptr);
}

std::string SecuringJournal::takeEarlierReport()
{
    MutexLock lock(mutex_);
    // Hands the words over once; a second call gets an empty text until another leftover is
    // settled.
    return std::exchange(earlierReport_, {});
}

// ---------------------------------------------------------------------------------------------
// Settling at the next open

JournalRecovery RecoverSecuringJournal(SecuredVolume& volume)
{
    JournalRecovery out;
    const std::string volumePath = volume.volumePath();
    if (volumePath.empty())
        return out;
    const std::string path = SecuringJournal::pathFor(volumePath);
    bool whole = true;
    size_t good = 0;
    const std::vector<Entry> entries = readEntries(path, out.found, whole, good);
    if (!out.found) {
        out.settled = whole;
        return out;
    }
    out.settled = whole;

    using Type = SecuringJournal::EntryType;
    std::vector<Phase> phases;
    std::vector<size_t> open; // indexes into phases of the passes not ended
    bool everBegun = false;
    SecuringJournal::PassEnd how = SecuringJournal::PassEnd::Finished;
    struct StepState {
        SecuringJournal::Step step;
        int phase = -1;
        bool done = false;
        bool settled = false;
        SecuringJournal::Outcome outcome {};
    };
    std::map<uint32_t, StepState> steps;
    std::vector<uint32_t> order;
    // Replays the journal into counts. Begin for 3 files, ItemBegun, Step 1, StepDone 1, ItemDone
    // Changed, ItemBegun, Step 2 and then nothing gives changed 1 and one open step; settling that
    // makes settled 1, so 3 - 2 = 1 file was not reached.
    for (const Entry& e : entries) {
        switch (e.type) {
        case Type::Begin:
            everBegun = true;
            phases.emplace_back();
            phases.back().purpose = SecuringJournal::Purpose(e.a);
            phases.back().files = int(e.number);
            // Passes form a stack: the entries that follow belong to the innermost open one, and
            // an End closes that one.
            open.push_back(phases.size() - 1);
            break;
        case Type::End:
            if (e.a == uint8_t(SecuringJournal::PassEnd::ProgramEnding))
                how = SecuringJournal::PassEnd::ProgramEnding;
            if (!open.empty())
                open.pop_back();
            break;
        case Type::Step: {
            StepState& s = steps[e.number];
            s.step = e.step;
            // -1 marks a step taken outside any pass; it is settled but counts towards no phase.
            s.phase = open.empty() ? -1 : int(open.back());
            order.push_back(e.number);
            if (!open.empty() && phases[open.back()].inFlight)
                phases[open.back()].currentSteps.push_back(e.number);
            break;
        }
        case Type::ItemBegun:
            if (!open.empty()) {
                Phase& phase = phases[open.back()];
                phase.inFlight = true;
                phase.current = e.step.from;
                phase.currentSteps.clear();
            }
            break;
        case Type::StepDone:
            // A StepDone whose Step was not read makes a blank state here, but never gets into
            // `order` and so is not settled.
            steps[e.number].done = true;
            break;
        case Type::ItemDone:
            if (!open.empty()) {
                Phase& phase = phases[open.back()];
                phase.inFlight = false;
                (e.a == uint8_t(SecuringJournal::ItemResult::Changed)         ? phase.changed
                        : e.a == uint8_t(SecuringJournal::ItemResult::Failed) ? phase.failed
                                                                              : phase.unchanged)
                    += 1;
            }
            break;
        case Type::Settled: {
            // Left by an earlier recovery whose journal was not removed: the outcome is taken
            // over, not worked out again, but the step is still told.
            StepState& s = steps[e.number];
            s.settled = true;
            s.outcome = SecuringJournal::Outcome(e.a);
            break;
        }
        }
    }
    // Passes that ended as they should, and a step outside them cut short (a file linked with
    // security on): only that step is told.
    if (everBegun && open.empty() && how != SecuringJournal::PassEnd::ProgramEnding) {
        phases.clear();
        everBegun = false;
    }

    // Each step left open is settled, and recorded as settled, in the order it was taken; a
    // torn entry at the end goes first, so that what is recorded now can be read back.
    int fd = whole ? ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
    // `good` is where the last readable entry ends. A journal not wholly read is not opened for
    // writing, since cutting at `good` could throw away entries that were never read.
    if (fd >= 0 && (::ftruncate(fd, off_t(good)) != 0 || ::lseek(fd, 0, SEEK_END) < 0)) {
        ::close(fd);
        fd = -1; // settled all the same; the next open settles again, to the same end
    }
    std::vector<Settled> settled;
    for (uint32_t serial : order) {
        StepState& s = steps[serial];
        if (s.done || s.step.from.empty())
            continue;
        if (!s.settled) {
            s.outcome = settle(volume, s.step);
            s.settled = true;
            // The copies a cut step left in the folder go too, unless a file of it is missing.
            LeftoverSweep sweep;
            // This `whole` is about the step and hides the outer one, which is about the journal.
            const bool whole = s.outcome != SecuringJournal::Outcome::Kept;
            RemoveSecuringLeftovers(std::string(pathFolderPart(s.step.from)), s.step.wipe, !whole, sweep);
            if (fd >= 0) {
                const std::vector<uint8_t> entry
                    = EncodeJournalEntry(Type::Settled, uint8_t(s.outcome), serial, nullptr);
                // Recorded right after each step, so that a recovery cut short does not repeat it.
                // A step whose entry is lost is settled again next time, from the files as they
                // then are.
                if (::write(fd, entry.data(), entry.size()) == ssize_t(entry.size()))
                    (void)::fdatasync(fd);
            }
            securingInstant(SecuringInstant::Settled);
            DebugPrintf("securing journal: %s settled (%d)\n", s.step.from.c_str(), int(s.outcome));
        }
        if (s.phase >= 0)
            ++phases[size_t(s.phase)].settled;
        switch (s.outcome) {
        case SecuringJournal::Outcome::Finished:
            ++out.finished;
            break;
        case SecuringJournal::Outcome::Undone:
            ++out.undone;
            break;
        case SecuringJournal::Outcome::Kept:
            ++out.kept;
            break;
        }
        // A file of the Security Tool may have had more asked of it than this step.
        const bool moreAsked = s.phase >= 0
            && phases[size_t(s.phase)].purpose == SecuringJournal::Purpose::ToolBatch
            && s.outcome == SecuringJournal::Outcome::Finished;
        settled.push_back({ s.step, s.outcome, Settled::Kind::Step, moreAsked });
    }
    if (fd >= 0)
        ::close(fd);

    // The file each pass had begun and not seen through, when none of its steps was left open:
    // its steps were all done (told as done), or it had none yet.
    for (Phase& phase : phases) {
        if (!phase.inFlight)
            continue;
        const SecuringJournal::Step* last = nullptr;
        // Hides the stack of passes named `open` above. True when a step of this file has no
        // StepDone; the loop over `order` has then told it already.
        bool open = false;
        for (uint32_t serial : phase.currentSteps) {
            const StepState& s = steps[serial];
            open = open || !s.done;
            last = &s.step;
        }
        if (open)
            continue; // told with the steps settled above
        // Counted as settled so that the file is not also told as not reached.
        ++phase.settled;
        Settled s;
        s.outcome = SecuringJournal::Outcome::Finished;
        s.moreAsked = phase.purpose == SecuringJournal::Purpose::ToolBatch;
        if (last != nullptr) {
            s.step = *last;
            s.kind = Settled::Kind::StepsDone;
        } else {
            s.step.from = phase.current;
            s.kind = Settled::Kind::NoStep;
        }
        settled.push_back(s);
    }

    // A journal of passes that all ended as they should has nothing to tell.
    if (!everBegun && settled.empty())
        return out;
    const Blowfish* nameCipher = volume.keyCiphers() != nullptr ? volume.keyCiphers()->keySlot(1) : nullptr;
    out.text = recoveryText(volumePath, nameCipher, phases, how, settled, volume.hasVolumePassword());
    if (!whole)
        out.text += "\n\nThe journal of the change could not be read to its end: some files may need to "
                    "be checked by hand.";
    return out;
}

// Removes the record of open steps for good, so it belongs after RecoverSecuringJournal, as in
// settleLeftover. A file already gone is no error.
void RetireSecuringJournal(const std::string& volumePath)
{
    if (volumePath.empty())
        return;
    const std::string path = SecuringJournal::pathFor(volumePath);
    if (::unlink(path.c_str()) == 0)
        syncFolder(path);
}

} // namespace quarn
