// "Security" (template 617): the simple front of a volume's security. The user sets, changes or
// deletes the volume password and switches encryption of files, name packing, secure deletion
// and the password on restore; "Advanced ..." opens every option (SecPropSheet). Setting or removing the
// volume password re-enciphers the volume and its files, so it runs as a job behind "Securing Progress":
// the volume's own contents with the password, its linked files where they lie as the options say
// (secured after the options are stored, unsecured before the password goes), each file that cannot
// be done told by name.
//
// Secrets: a new password is kept in a SecretText from the set-password dialog until OK has
// handed it to the volume; it is wiped when the dialog goes. Nothing typed is traced or shown.
// Threads: user-interface thread only (checked: UiThreadOnly). The volume must outlive the dialog.
#pragma once

#include "core/crypto/password_prompt.h"
#include "platform/qt/ui_thread.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

namespace quarn {

class Volume;

class SecurityDlg : public QDialog {
    UiThreadOnly uiThread_;

public:
    static constexpr int kTemplate = 617;
    static constexpr int kSetPassword = 2140;
    static constexpr int kDeletePassword = 2145;
    static constexpr int kEncryptionBox = 2142;
    static constexpr int kManglingBox = 2143;
    static constexpr int kSecureDeletionBox = 2138;
    static constexpr int kRestorePasswordBox = 2139;
    static constexpr int kAdvanced = 2144;
    static constexpr int kSetStartupPassword = 2146;
    static constexpr int kClearStartupPassword = 2147;
    static constexpr int kStartupStatus = 2148;
    static constexpr int kMinimumPendingLength = 3;
    static constexpr const char* kConfirmStartupClear = "Confirm deletion of the startup password.";
    static constexpr const char* kStartupSaveFailed
        = "The startup password could not be saved in the settings; it is as it was.";
    static constexpr const char* kConfirmDelete = "Confirm deletion of password and decryption of files.";
    static constexpr const char* kConfirmCaption = "Confirm operation";
    static constexpr const char* kPasswordJobFailed
        = "The volume password could not be changed; it is as it was.";
    static constexpr const char* kRemovalCancelled
        = "The password was kept. Linked files unsecured before the cancel stay unsecured until the "
          "volume is secured again; the others are as they were.";

    explicit SecurityDlg(Volume& volume, QWidget* parent = nullptr);

    // The steps of the buttons, for the menu and tests.
    void OnSetPassword();
    void OnDeletePassword();
    // "Advanced ...": the full options sheet.
    void OnAdvanced();
    // The program's start-up password (kept in the settings as a hash): set or change it, or
    // clear it; the present one is asked first. Stored at OK.
    void OnSetStartupPassword();
    void OnClearStartupPassword();
    void accept() override;

    // Whether the last OK changed the volume password (and it succeeded).
    bool passwordChanged() const { return passwordChanged_; }

private:
    void refresh();
    bool startupPasswordSet() const;
    bool proveStartupPassword();
    bool storeStartupPassword();
    void rememberStates();
    // After a cancelled or failed change: what was pending is dropped and the window shows the
    // volume as it is.
    void forgetPending();

    Volume& volume_;
    QCheckBox* encryption_ = nullptr;
    QCheckBox* mangling_ = nullptr;
    QCheckBox* secureDeletion_ = nullptr;
    QCheckBox* restorePassword_ = nullptr;
    QPushButton* deletePassword_ = nullptr;
    QPushButton* clearStartup_ = nullptr;
    QLabel* startupStatus_ = nullptr;
    SecretText newStartup_; // a new start-up password waiting for OK
    bool startupChange_ = false; // set or clear the start-up password at OK
    bool startupProven_ = false; // the present start-up password was typed in this showing
    SecretText newPassword_;
    bool hasNewPassword_ = false;
    bool changed_ = false;
    bool deletePending_ = false;
    bool passwordChanged_ = false;
    bool currentProven_ = false; // the present password was typed in this showing
    bool encryptionTouched_ = false; // the user clicked the encryption box in this showing
    bool openEncryption_ = false;
    bool openMangling_ = false;
    bool openSecureDeletion_ = false;
    bool openRestore_ = false;
};

} // namespace quarn
