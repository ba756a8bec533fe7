// "Advanced Security Options": every security setting of the open volume on five pages. The
// first, "Overall Security", sets or deletes the volume, mangle and linked-file passwords and
// chooses which kinds of file may be secured; the others choose how linked and external files
// are secured, how files are deleted, and when the volume password is asked again. The values
// go into the volume's security option words and access value, which the securing engine and
// the Secure commands read, and are saved with the volume.
//
// Each page reads the volume when the sheet opens and writes back on Apply (or OK) only what
// changed on it. A new volume password re-enciphers the volume, so it runs behind "Securing
// Progress"; the linked files are secured where they lie once every page is stored (and unsecured
// before a removed password goes), each one that cannot be done told by name.
//
// Secrets: each slot's new pass phrase is held in a SecretText until Apply hands it to the
// volume, then wiped (also when the sheet goes). Nothing typed is traced or shown.
// Threads: user-interface thread only (checked: UiThreadOnly). The volume must outlive the sheet.
#pragma once

#include "core/crypto/password_prompt.h"
#include "platform/qt/ui_thread.h"

#include <QDialog>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;
class QTabWidget;

namespace quarn {

class Volume;

class SecPropSheet : public QDialog {
    UiThreadOnly uiThread_;

public:
    static constexpr const char* kCaption = "Advanced Security Options";
    // Page templates, in page order.
    static constexpr int kPasswordPage = 5001;
    static constexpr int kLinkedPage = 5002;
    static constexpr int kExternalPage = 5004;
    static constexpr int kDeletionPage = 5003;
    static constexpr int kAccessPage = 5005;
    // Overall Security.
    static constexpr int kSetPassword[3] = { 5109, 5110, 5111 };
    static constexpr int kDeletePassword[3] = { 5113, 5114, 5115 };
    static constexpr int kPasswordStatus[3] = { 5121, 5122, 5123 };
    static constexpr int kSecureInternal = 5106;
    static constexpr int kSecureLinked = 5107;
    static constexpr int kSecureExternal = 5139;
    // Linked Files.
    static constexpr int kLinkedChoices[5] = { 5131, 5132, 5127, 5128, 5133 }; // by option value
    static constexpr int kLinkedMangle = 5130;
    // External Files.
    static constexpr int kExternalChoices[6] = { 5145, 5146, 5143, 5181, 5182, 5183 };
    static constexpr int kExternalMangle = 5144;
    // Both file pages.
    static constexpr int kHidden = 5141;
    static constexpr int kReadOnly = 5142;
    // Deletion.
    static constexpr int kWipeChoices[5] = { 5134, 5135, 5136, 5137, 5138 }; // by wipe level
    static constexpr int kFillChoices[3] = { 5187, 5188, 5186 }; // zero, set, random
    static constexpr int kRemoveLinkOnly = 5140;
    // Access Control.
    static constexpr int kPasswordWhenIconised = 5154;
    static constexpr int kInactivityBox = 5155;
    static constexpr int kInactivitySlider = 5153;
    static constexpr int kInactivityValue = 5156;
    static constexpr int kMinMinutes = 1;
    static constexpr int kMaxMinutes = 360;
    static constexpr int kProposedSeconds = 600;

    static constexpr const char* kSet = "set";
    static constexpr const char* kNotSet = "not set";
    static constexpr const char* kConfirmCaption = "Confirm Password Deletion";
    static constexpr const char* kPasswordJobFailed
        = "The volume password could not be changed; it is as it was.";

    explicit SecPropSheet(Volume& volume, QWidget* parent = nullptr);
    ~SecPropSheet() override;

    // The steps of the buttons, for tests and the menu.
    void OnSetPassword(int slot);
    void OnDeletePassword(int slot);
    // Writes every modified page to the volume; false when the password job failed (nothing
    // of the password page changed then) or a key slot could not be set or removed (told to the
    // user; the slot then shows what the volume holds).
    bool Apply();
    void accept() override;

    QTabWidget* pages() const { return pages_; }

private:
    enum Page { kOverall, kLinked, kExternal, kDeletion, kAccess, kPageCount };
    struct Slot {
        SecretText newPassPhrase;
        bool hasNew = false;
        bool usesVolume = false;
        bool remove = false;
    };

    void buildPasswordPage();
    void buildFilePage(bool linked);
    void buildDeletionPage();
    void buildAccessPage();
    void load();
    void updateEnabling();
    bool passwordExists(int slot) const;
    void showMinutes(int seconds);
    void touch(Page page) { modified_[page] = true; }
    void applyFilePage(bool linked);
    bool applyPasswordPage();

    Volume& volume_;
    QTabWidget* pages_ = nullptr;
    bool modified_[kPageCount] = {};
    Slot slots_[3];
    int accessBits_ = 0; // bits 1, 2 and 4 of the access mode
    // Overall Security.
    QPushButton* set_[3] = {};
    QPushButton* delete_[3] = {};
    QLabel* status_[3] = {};
    QCheckBox* secureInternal_ = nullptr;
    QCheckBox* secureLinked_ = nullptr;
    QCheckBox* secureExternal_ = nullptr;
    // Linked Files [0] and External Files [1].
    QButtonGroup* howToSecure_[2] = {};
    QCheckBox* mangle_[2] = {};
    QCheckBox* hidden_[2] = {};
    QCheckBox* readOnly_[2] = {};
    // Deletion.
    QButtonGroup* wipeLevel_ = nullptr;
    QButtonGroup* fill_ = nullptr;
    QCheckBox* removeLinkOnly_ = nullptr;
    // Access Control.
    QCheckBox* whenIconised_ = nullptr;
    QCheckBox* inactivity_ = nullptr;
    QSlider* slider_ = nullptr;
    QLabel* minutes_ = nullptr;
    QLabel* minutesUnit_ = nullptr;
    int inactivitySeconds_ = 0;
};

} // namespace quarn
