// The application's hold on the open volume. Start-up, the volume commands and shut-down go
// through this small owner only: `VolumeType` names what is held, the catalogue's Volume (built
// on the volume store, with its categories, selection and add roads). Callers that use it include
// "catalogue/volume.h" themselves.
//
// Opening checks the path before the store sees it (the store would create a missing file):
// it must exist and be a regular file the user may read; an empty file is made a new volume only
// when the user agrees; then the store checks the header. A volume with a password is loaded only
// after the password is given (UserPrompts::askVolumePassword, which asks until the volume takes
// it or the user gives up). A volume whose stored chains are damaged opens only when the user agrees to use
// what can be read (and is then only read). Every refusal comes with a sentence for the user,
// the store's own where it knows why (a volume in use is never called damaged); what the user
// should hear about a volume that did open (a save cut short and undone, why it can only be
// read) the held volume tells (VolumeStore::openNotices); nothing here ends the process.
//
// Every volume held gets the notice callback: failed saves and damage found later are told
// through it (VolumeStore::setNoticeListener; called on any thread).
//
// Ownership: the holder owns the open volume; pointers from get() live until close() or the next
// open/create. Threads: user-interface thread; the volume itself is shared with workers under its
// own locks, and every worker must be stopped before close().
#pragma once

#include "core/store/volume_store.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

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

struct VolumeOpenResult {
    VolumeProblem problem = VolumeProblem::None;
    bool created = false; // a new volume was made
    std::string message; // for the user; empty on success

    bool ok() const { return problem == VolumeProblem::None; }
};

class VolumeHolder {
public:
    using VolumeType = Volume;

    VolumeHolder();
    ~VolumeHolder();
    VolumeHolder(const VolumeHolder&) = delete;
    VolumeHolder& operator=(const VolumeHolder&) = delete;

    // Opens the volume at path (made absolute) and, once it is ready, closes the one held and
    // holds the new one; on any refusal the volume held stays open. `prompts` asks for a
    // password and about damage; null refuses such volumes.
    [[nodiscard]] VolumeOpenResult open(const std::filesystem::path& path, UserPrompts* prompts);
    // Creates a new, empty volume at path and then replaces the one held by it (which stays
    // open on a refusal): nothing may be there yet (an empty file is taken over), and its
    // folder must exist.
    [[nodiscard]] VolumeOpenResult create(const std::filesystem::path& path);
    // Flushes and closes the volume; false when its last writes failed. Nothing held: true.
    bool close();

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

    // The file-access callback every volume held gets (Volume::setFileAccessCallback): given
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

    FileAccessCallback fileAccess_;
    NoticeCallback notice_;
    std::unique_ptr<VolumeType> volume_;
    std::string path_;
};

} // namespace quarn
