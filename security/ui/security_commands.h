// The security commands of the main window and the file view's lists:
//   - Tools, Security, "Security Settings" (and Options, "Security"): the "Security" dialog on
//     the open volume;
//   - "Secure" / "Unsecure" of the volume list (internal and linked files) and of the file
//     browser list (external and linked files): the selected files, secured or unsecured as the
//     volume's options say, behind "Securing Progress". The list shows every new name at once,
//     and files that failed are listed at the end with the reason (each left as it was).
//   - "Secure All ..." / "Unsecure All ..." of the category tree: every file of the category
//     (and, as confirmed, its sub-categories; internal and linked files), behind "Securing
//     Progress", then the volume list is reloaded;
//   - "Secure All ..." / "Unsecure All ..." of the folder tree: every file of the folder (and, as
//     confirmed, its sub-folders): the volume's linked files and the folder's other files (all of
//     them, or only those of a kind the program knows), behind "Securing Progress"; one
//     pass-phrase question for the whole folder; the folder is listed again afterwards;
//   - Tools, Security, "Secure Volume" / "Unsecure Volume": every file of the volume, the same way;
//   - "Security Tool ..." of both lists and Tools, Security, "Security Tool on Selected Files
//     ...", "... on Listed Files ..." and "... on Volume Files ...": the security tool on those
//     files (SecurityToolDlg);
//   - the start-up password: the "Password" dialog, asked before the volume opens when the
//     settings hold a start-up password;
//   - the volume's password when the locked main window comes back (shell/frame/access_lock.h):
//     "Enter QUARN Password:".
//
// Install once before the main window is built. Threads: user-interface thread only (checked on
// entry: AssertOnUiThread; MainListsPaused: UiThreadOnly).
#pragma once

#include "platform/qt/ui_thread.h"

#include <string>
#include <vector>

class QWidget;

namespace quarn {

class ThumbnailListCtrl;
class Volume;

void InstallSecurityCommands();

// Secures (secure) or unsecures the selected files of a list: the body of the four list
// commands. `browser` selects the file browser's kinds (external and linked) over the volume
// list's (internal and linked). Messages go to boxes on `parent`.
void SecureSelectedFiles(Volume& volume, ThumbnailListCtrl& list, bool secure, bool browser, QWidget* parent);

// Secures (secure) or unsecures every catalogued file of the volume, internal and linked as asked
// (when securing, only the kinds the volume's options let be secured), behind "Securing Progress"
// on `parent`: the body of "Secure Volume" and "Unsecure Volume", and what follows a password set or
// removed in the security dialogs. The pass phrase is asked once when the options prompt for
// one; the main window's lists stop loading thumbnails meanwhile and show the new names after;
// the files that could not be done are told file by file. False when the user cancelled (the
// question or the job); the files done until then stay done.
bool SecureVolumeFiles(Volume& volume, bool secure, bool internal, bool linked, QWidget* parent);

// While it lives, both thumbnail lists of the main window (the volume's and the folder's) draw no
// cells: they stop at its making and are loaded again at its end, so a job that re-enciphers the
// volume's files meets no cell being read from them. Nothing without a main window. User-interface
// thread only (checked: UiThreadOnly).
class MainListsPaused {
    UiThreadOnly uiThread_;

public:
    MainListsPaused();
    ~MainListsPaused();
    MainListsPaused(const MainListsPaused&) = delete;
    MainListsPaused& operator=(const MainListsPaused&) = delete;
};

// Texts of the commands.
inline constexpr const char* kNoFilesToEncrypt = "No files selected for encryption.";
inline constexpr const char* kNoFilesToDecrypt = "No files selected for decryption.";
inline constexpr const char* kOperationFailed = "Operation failed";
inline constexpr const char* kSecurityNotEnabled = "Security Not Enabled";
inline constexpr const char* kCannotSecureFiles = "Cannot secure files - check security options.";
inline constexpr const char* kCannotSecureAll = "Cannot secure all files";
inline constexpr const char* kCannotSecureAnyFiles = "Cannot secure any files - check security options.";
inline constexpr const char* kMustSelectDirectory = "Must first select a directory";
inline constexpr const char* kToolNotSupported = "Security Tool not supported on this view.";
inline constexpr const char* kNoVolumeActive = "No current volume active.";

} // namespace quarn
