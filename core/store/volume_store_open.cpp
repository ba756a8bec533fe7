// Opening a volume: a missing path made a new volume (whole beside it, then moved there), the file
// locked against a second writer, its journal started and its header checked; and the sentences
// that say why a volume is not open or cannot be written.
#include "core/store/volume_store.h"
#include "core/store/volume_store_files.h"
#include "core/store/volume_store_flags.h"
#include "core/store/volume_store_keys.h"
#include "core/store/volume_store_opening.h"
#include "core/store/volume_store_password.h"
#include "core/store/volume_store_rekey.h"
#include "core/store/volume_store_repair.h"
#include "core/store/volume_store_saving.h"
#include "core/store/volume_store_sentences.h"

#include "core/debug_printf.h"
#include "core/store/volume_journal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace quarn {

namespace {

// volume and is reported, not made a new one.
std::set<std::string>& knownVolumes()
{
    static std::set<std::string> paths;
    return paths;
}

// 0 when files can be made and removed in the folder of path, else the errno that refuses it.
int folderRefusal(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0)
        return 0;
    return errno == ENOENT ? 0 : errno;
}

} // namespace

bool VolumeStoreOpening::makeNewVolumeFile(bool replaceEmpty)
{
    state_.volumeLock.AssertHeld();
    // The new volume is made whole beside its path and only then given the path, so that a
    // crash while it is made leaves no file that is half a volume.
    const std::string fresh = state_.path() + ".new";
    ::unlink(fresh.c_str()); // left by a making that was cut short
    VolumeFile file;
    if (!file.open(fresh, VolumeFile::kModeReadWrite) || file.readOnly()) {
        openErrno_ = file.openError() != 0 ? file.openError() : EACCES;
        ::unlink(fresh.c_str());
        return false;
    }
    file.setWindowSize(VolumeStore::kWindowBytes);
    VolumeHeader header;
    const bool made = createVolume(file, header) && file.commit();
    const int error = file.lastError();
    file.close();
    bool placed = false;
    if (made) {
        struct stat st { };
        if (replaceEmpty)
            placed = stat(state_.path().c_str(), &st) == 0 && st.st_size == 0
                && ::rename(fresh.c_str(), state_.path().c_str()) == 0;
        else
            placed = ::link(fresh.c_str(), state_.path().c_str()) == 0; // never over a file made meanwhile
        openErrno_ = placed ? 0 : errno;
        syncFolderOf(state_.path());
    } else {
        openErrno_ = error != 0 ? error : EIO;
    }
    ::unlink(fresh.c_str());
    if (!placed)
        DebugPrintf("Error, volume cannot be created: %s\n", std::strerror(openErrno_));
    return placed;
}

void VolumeStoreOpening::openOrCreate(uint32_t flags)
{
    state_.volumeLock.AssertHeld();
    state_.flushing.changeCounter = 0;
    store_.flags().setTreeChanged(1);
    state_.status = VolumeCheck::CannotOpen;
    openErrno_ = 0;
    struct stat st { };
    const bool existed = !state_.path().empty() && stat(state_.path().c_str(), &st) == 0;
    const bool readOnly = (flags & VolumeStore::kOpenReadOnly) != 0;
    if (!state_.path().empty() && (!existed || (S_ISREG(st.st_mode) && st.st_size == 0))) {
        if (!existed && (flags & VolumeStore::kOpenExisting)) {
            // Never made where a volume was expected.
            openErrno_ = ENOENT;
            DebugPrintf("Error, not a VOLUME file\n");
            return;
        }
        if (existed && ((flags & VolumeStore::kOpenExisting) || knownVolumes().count(state_.path()) > 0)) {
            // An empty file where a volume was is reported and left as it is.
            DebugPrintf("Error, %s is empty where a volume was expected\n", state_.path().c_str());
            state_.status = VolumeCheck::Emptied;
            return;
        }
        if (readOnly) {
            openErrno_ = existed ? EROFS : ENOENT;
            return;
        }
        if (!makeNewVolumeFile(existed))
            return;
    }
    const int mode = readOnly ? 0 : VolumeFile::kModeReadWrite;
    if (!state_.file.open(state_.path(), mode)) {
        openErrno_ = state_.file.openError();
        DebugPrintf("Error, not a VOLUME file\n");
        DebugPrintf("Volume %s cannot be opened: %s\n", state_.path().c_str(), std::strerror(openErrno_));
        return;
    }
    // One writer at a time; the lock is taken before anything is read or undone.
    if (state_.file.lock() == VolumeFile::LockStatus::Busy) {
        DebugPrintf("Volume %s is in use by another program or window\n", state_.path().c_str());
        state_.status = VolumeCheck::Locked;
        state_.file.close();
        return;
    }
    // Every save needs its journal beside the volume: where it cannot be made, no save could
    // be made safe, and the volume is only read (a save cut short is then undone in memory).
    if (!state_.file.readOnly()) {
        const int why = folderRefusal(state_.path());
        if (why != 0) {
            DebugPrintf("Volume %s: its folder cannot be written (%s); opened for reading only\n",
                state_.path().c_str(), std::strerror(why));
            state_.file.markReadOnly(why, true);
        }
    }
    state_.file.setEndGuard(true);
    // Whether a save undone below had changed the password is told in words (openNotices).
    state_.file.watchUndoneStretch(VolumeHeader::kPasswordAt, VolumeHeader::kPasswordBytes);
    if (!state_.file.startJournal()) {
        openErrno_ = state_.file.lastError();
        state_.file.close();
        return;
    }
    state_.file.setWindowSize(VolumeStore::kWindowBytes);
    state_.status = checkVolumeFile(state_.file, state_.header);
    // The password field is only trusted once its keys are proven below.
    state_.passwordMarks.fieldBroken = false;
    state_.publishHeader();
    if (state_.status == VolumeCheck::Empty) {
        // Emptied between the check above and the open.
        DebugPrintf("Error, %s is empty where a volume was expected\n", state_.path().c_str());
        state_.status = VolumeCheck::Emptied;
    }
    if (state_.status != VolumeCheck::Ok) {
        state_.file.close();
        return;
    }
    knownVolumes().insert(state_.path());
    state_.header.setDamageListener(&VolumeStoreSentences::onDamage, &state_);
    state_.header.setStructurePlaces(&state_.places);
    // A password field whose volume's keys read in plain holds no password: it was damaged, and
    // asking for a password no one set would lock the user out of a volume that has none.
    if (store_.password().HasPassword() && store_.password().proveVolumeKey(nullptr)) {
        DebugPrintf(
            "Volume %s: its password field is not empty, but its keys are in plain\n", state_.path().c_str());
        state_.passwordMarks.fieldBroken = true;
        state_.publishHeader();
    }
    state_.passwordMarks.hasPassword = store_.password().HasPassword() ? 1 : 0;
    if (!state_.passwordMarks.hasPassword)
        store_.load(nullptr);
}

std::string VolumeStoreSentences::openProblem() const
{
    const std::string name = "\"" + state_.path() + "\"";
    switch (state_.status) {
    case VolumeCheck::Ok:
        return {};
    case VolumeCheck::CannotOpen:
        return "The volume " + name + " cannot be opened: "
            + (opening_.openErrno() != 0 ? std::strerror(opening_.openErrno()) : "unknown error") + ".";
    case VolumeCheck::Locked:
        return "The volume " + name + " is in use: another program or window has it open.";
    case VolumeCheck::Emptied:
        return "The volume " + name + " is an empty file: what it held is gone. It was left as it is.";
    case VolumeCheck::Empty:
        return "The file " + name + " is empty.";
    case VolumeCheck::NotVolume:
        return "The file " + name + " is not a volume: it is too short.";
    case VolumeCheck::NotValid:
        return "The file " + name + " is not a volume: its header is not a volume's.";
    case VolumeCheck::TooLarge:
        return "The file " + name + " is too large to be a volume.";
    case VolumeCheck::UnknownVersion:
        return "The file " + name + " is a volume of version "
            + std::to_string(state_.headerValues().versionMajor) + "."
            + std::to_string(state_.headerValues().versionMinor)
            + ", which this program does not know (it knows version " + std::to_string(kVolumeVersionMajor)
            + "." + std::to_string(kVolumeVersionMinor)
            + "): it was not opened, and nothing was written to it.";
    }
    return {};
}
std::string VolumeStoreSentences::writeRefusal() const
{
    const std::string name = "\"" + state_.path() + "\"";
    if (!store_.isOpen())
        return "The volume " + name + " is not open.";
    if (state_.file.readOnly()) {
        const int why = state_.file.openError();
        if (state_.file.folderReadOnly())
            return "The volume " + name
                + " is open for reading only: its folder cannot be written, so no change could be saved"
                  " safely.";
        if (why == EROFS)
            return "The volume " + name + " is open for reading only: its medium is read-only.";
        if (why == EACCES || why == EPERM)
            return "The volume " + name + " is open for reading only: the file is read-only.";
        return "The volume " + name + " is open for reading only.";
    }
    if (state_.file.overwritten())
        return "The volume " + name + " was written over by another program: nothing more is written to it.";
    if (state_.file.replaced())
        return "The volume " + name + " was replaced by another file: nothing more is written to it.";
    if (state_.file.writesHeld())
        return "The volume " + name + " is damaged (" + state_.damage()
            + "): nothing is written to it until it is repaired.";
    return {};
}

bool VolumeStoreSentences::passwordChangeUndone() const
{
    return store_.isOpen() && state_.file.recoveredSave() && state_.file.undoneStretchChanged();
}

std::string VolumeStoreSentences::cutShortNotice() const
{
    if (!store_.isOpen() || !state_.file.recoveredSave())
        return {};
    const bool password = passwordChangeUndone();
    std::string text = "The last save of the volume \"" + state_.path() + "\" was cut short";
    text += password ? " while its password was being changed." : ".";
    if (state_.file.readOnly())
        text += " The volume is shown as it was before that save; it cannot be written, so it stays as it "
                "is on disk until it can.";
    else
        text += " The volume is as it was before that save.";
    if (password) {
        text += " The change of its password was undone with it: the volume ";
        text += store_.password().HasPassword() ? "opens with the password it had before."
                                                : "has no password, as before.";
    }
    return text;
}

std::vector<std::string> VolumeStoreSentences::openNotices() const
{
    std::vector<std::string> notices;
    if (!store_.isOpen())
        return notices;
    const std::string name = "\"" + state_.path() + "\"";
    if (std::string cutShort = cutShortNotice(); !cutShort.empty())
        notices.push_back(std::move(cutShort));
    if (const std::string& aside = state_.file.journalSetAside(); !aside.empty()) {
        const bool moved = aside != VolumeJournal::pathFor(state_.path());
        notices.push_back("A journal beside the volume " + name
            + " was left by an unfinished save of another file that had its name before (the volume was "
              "replaced"
              " by another file since). It belongs to that file, so it was not applied: "
            + (moved ? "it was set aside as \"" + aside + "\"." : std::string("it was left where it is."))
            + " The volume is as it is on disk.");
    }
    if (state_.file.readOnly())
        notices.push_back(writeRefusal());
    return notices;
}

} // namespace quarn
