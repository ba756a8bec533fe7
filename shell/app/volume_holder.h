// The application's hold on the open volume. Start-up, the volume commands and shut-down go
// through this small owner only: `VolumeType` names what is held, the catalogue's Volume (built
// on the volume store, with its categories, selection and add roads). Callers that use it include
// "catalogue/volume.h" themselves.
//
// Opening checks the path before the store sees it (the store would create a missing file):
// it must exist and be a regular file the user may read; an empty file is made a new volume only
// when the user agrees; then the store checks the header. A volume with a password is loaded only
// after the password is given (UserPrompts::askVolumePassword, which asks until the volume takes
// it or the user gives up). A volume found damaged is asked about: Repair (RepairVolumeFile on a
// worker behind the program's progress window, with Cancel: a copy beside the volume is repaired
// and takes its place once whole, the damaged file kept beside it; what was kept and lost is told
// by file name, see takeRepairNotice; a cancel or a failure leaves the volume as it was and is
// asked about again), Open Read-Only (what can be read is used, nothing is written), or not
// opened. What a repair cut short left beside a volume is cleared by its next open for writing. Every refusal
// comes with a sentence for the user, the store's own where it knows why (a volume in use is never called
// damaged); what the user should hear about a volume that did open (a save cut short and undone, why it can
// only be read) the held volume tells (VolumeStoreSentences::openNotices); nothing here ends the process.
//
// Before a volume is opened, the hidden second names in its folder are settled (a volume whose
// file another program replaced while a program had it open, kept beside it: see
// catalogue/kept_volume.h); what the user is to be told of them waits in takeKeptNotices, and so
// does what a close of a replaced volume kept.
//
// Every volume held gets the notice callback: failed saves and damage found later are told
// through it (VolumeStore::notices().setListener; called on any thread). The walk of the stored
// thumbnails' chains and of the stored files' chains of data blocks is left out of the open (a
// large volume's longest step) and done later, in the background (runDeferredChecks): a chain
// found cut short then is damage found later, told at once, with Repair Volume offered.
//
// Ownership: the holder owns the open volume; pointers from get() live until close() or the next
// open/create. Threads: user-interface thread only (checked: UiThreadOnly; open, create, repair, save
// as, keep and close assert on entry); the volume itself is shared with workers under its own
// locks, and every worker must be stopped before close().
#pragma once

#include "catalogue/kept_volume.h"
#include "core/store/volume_store.h"
#include "core/threads/task_workers.h"
#include "platform/qt/ui_thread.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quarn {

class FileItem;
class UserPrompts;
class Volume;

enum class VolumeProblem {
    None,
    Missing, // no file at the path
    NotAFile, // a folder, device, pipe ...
    NoAccess, // the file cannot be read and written
    NotAVolume, // too short, or not a volume's header
    TooLarge,
    InUse, // another program or window has it open
    Empty, // an empty file the user did not want made a new volume
    Damaged, // opened, but the user chose not to use a damaged volume
    PasswordCancelled,
    Exists, // create: something is already at the path
    CannotCreate,
};

// What to do with a volume the open finds damaged.
enum class DamagedVolume {
    Ask, // the user chooses (Repair, Open Read-Only, or not open it)
    Repair,
    OpenReadOnly,
};

struct VolumeOpenResult {
    VolumeProblem problem = VolumeProblem::None;
    bool created = false; // a new volume was made
    std::string message; // for the user; empty on success

    bool ok() const { return problem == VolumeProblem::None; }
};

class VolumeHolder {
    UiThreadOnly uiThread_;

public:
    using VolumeType = Volume;

    VolumeHolder();
    ~VolumeHolder();
    VolumeHolder(const VolumeHolder&) = delete;
    VolumeHolder& operator=(const VolumeHolder&) = delete;

    // Opens the volume at path (made absolute) and, once it is ready, closes the one held and
    // holds the new one; on any refusal the volume held stays open. `prompts` asks for a
    // password and about damage; null refuses such volumes.
    [[nodiscard]] VolumeOpenResult open(
        const std::filesystem::path& path, UserPrompts* prompts, DamagedVolume damaged = DamagedVolume::Ask);
    // Closes the volume held and opens it again, repairing it when it is damaged; when the repair
    // cannot be made, it is opened again as it was (damaged, for reading only) and the result
    // says why. Nothing held: refused.
    [[nodiscard]] VolumeOpenResult repairHeld(UserPrompts* prompts);
    // What a repair during the last open has to tell (what was kept and lost, and where the copy
    // of the damaged file is); taken by the call, empty when there is nothing.
    std::string takeRepairNotice() { return std::exchange(repairNotice_, {}); }
    // What the user should hear about the volume just opened (VolumeStoreSentences::openNotices),
    // but for what the open told already (a password change undone, told before the password was
    // asked). Taken by the call: the next call has nothing told already to leave out.
    // A securing pass cut short and settled at the open (SettleCutShortSecuring) is told among
    // them, last.
    std::vector<std::string> takeOpenNotices();
    // The notices taken were shown to the user: the settled securing journal goes (until then a
    // kill makes the next open tell again).
    void openNoticesTold();
    // Creates a new, empty volume at path and then replaces the one held by it (which stays
    // open on a refusal): nothing may be there yet (an empty file is taken over), and its
    // folder must exist.
    [[nodiscard]] VolumeOpenResult create(const std::filesystem::path& path);
    // Saves the volume held to a new file at path and holds it there (VolumeStore::saveAs);
    // false with the words in `problem`.
    [[nodiscard]] bool saveAs(const std::string& path, std::string& problem);
    // Keeps the volume held beside its old name when its file was replaced and it holds what
    // exists nowhere else (Volume::keepReplaced), and holds it there. `run` runs the keep, which
    // may take as long as copying the volume: it calls what it is given once, on any thread, and
    // returns when that has ended (none: here and now).
    using Runner = std::function<void(const std::function<void()>& work)>;
    KeptCopy keepReplaced(const Runner& run = {});
    // What the user is to be told of kept volumes: found by the opens since the last call (a
    // volume kept by a program that ended before it could say where), and kept by a close of a
    // replaced volume. Taken by the call; keptNoticesShown() once they have been shown.
    std::vector<std::string> takeKeptNotices();
    // The kept notices taken have been shown: the hidden names they tell of go.
    void keptNoticesShown();
    // Flushes and closes the volume; false when its last writes failed. Nothing held: true.
    bool close();
    // Has the work the open left for later (the walk of the stored thumbnails' chains, see
    // VolumeStore::kCheckThumbnailsLater) done on a shared worker, once per volume held: for the
    // idle time after the window's start; with setLeftoversAfterStart, the clearing of leftover
    // copies too. close() and the next open stop and wait for them.
    void runDeferredChecks();

    // The copies that cut-short securing passes left beside the open volume's linked files are
    // cleared on a shared worker after each open (ClearLinkedFilesLeftovers); close() and the
    // next open stop and wait for it. Copies kept because they may be the only ones of a missing
    // file are told through this callback (called on the worker; it must post, not show).
    using LeftoversCallback = std::function<void(const std::string& text)>;
    void setLeftoversCallback(LeftoversCallback callback) { leftoversTold_ = std::move(callback); }
    // Returns once the clearing after the last open has ended (tests).
    void waitForLeftovers();
    // With it on, the clearing after an open waits for runDeferredChecks (the idle time after the
    // window's start) instead of starting with the open: the sweep reads every linked file's path
    // and looks at each on the disk, which a start need not wait for nor share the processor
    // with. Off by default.
    void setLeftoversAfterStart(bool on) { leftoversAfterStart_ = on; }

    bool isOpen() const { return volume_ != nullptr; }
    VolumeType* get() const { return volume_.get(); }
    // The absolute path of the open volume; empty when none.
    const std::string& path() const { return path_; }

    // Whether the volume's categories changed since the last call (for the idle refresh).
    bool takeTreeChanged();
    // Seconds of inactivity after which the main window minimises itself, 0 for never: the open
    // volume's inactivity period (its access value, set on the security options' Access Control
    // page); 0 when none is open.
    int autoMinimiseDelay() const;

    // The file-access callback every volume held gets (VolumeLinks::setFileAccessCallback): given
    // to the volume held now and to each one opened or created later.
    using FileAccessCallback
        = std::function<std::optional<std::string>(FileItem& file, const std::string& path, int status)>;
    void setFileAccessCallback(FileAccessCallback callback);
    // The notice callback every volume held gets (see above).
    using NoticeCallback = std::function<void(const VolumeNotice& notice)>;
    void setNoticeCallback(NoticeCallback callback);

private:
    // Hands the callbacks to a volume that is about to be held.
    void adopt(std::unique_ptr<VolumeType> volume, const std::string& path);
    // A volume the open found damaged: asked about (or answered by `damaged`); repaired, with a
    // copy of the damaged file kept beside it, when so chosen. The refusal when it is not to be
    // held.
    std::optional<VolumeOpenResult> answerDamage(std::unique_ptr<VolumeType>& volume, const std::string& name,
        UserPrompts* prompts, DamagedVolume damaged);

    FileAccessCallback fileAccess_;
    NoticeCallback notice_;
    std::unique_ptr<VolumeType> volume_;
    // Starts the clearing of leftover copies for the volume just held.
    void clearLeftovers();
    // Settles the hidden names beside a volume about to be opened or made (KeptVolumes::
    // settleLinks); what is to be told waits in keptNotices_.
    void settleKept(const std::string& path);

    // The deferred checks of the volume held, and whether they were handed to a worker.
    TaskGroup checks_;
    bool checksStarted_ = false;
    // The volume's load count when they were handed over: a load since then (a change undone
    // reads the tables again) has them done once more, or the free lists would wait until the
    // next open.
    uint32_t checkedLoad_ = 0;
    // What repairHeld's volume was found damaged by, for the open that repairs it.
    std::string damageFoundLater_;
    TaskGroup leftovers_;
    LeftoversCallback leftoversTold_;
    bool leftoversAfterStart_ = false;
    // The clearing is due for the volume held (an open left it for runDeferredChecks).
    bool leftoversDue_ = false;
    std::string path_;
    std::string repairNotice_;
    std::vector<std::string> keptNotices_;
    // The hidden names of kept volumes told of in keptNotices_, and of those taken to be shown:
    // removed once they were.
    std::vector<KeptLink> keptToldThen_;
    std::vector<KeptLink> keptBeingShown_;
    std::string toldAtOpen_; // an open notice told while the volume was opened
    std::string securingNotice_; // what settling a cut-short securing pass at the open has to tell
    bool securingToTell_ = false; // taken, and to be retired once shown
};

} // namespace quarn
