// "Select Volume" (template 15245): the volume to work with, chosen at start-up when the last
// one cannot be opened. It proposes the last used volume ("Found last used volume.") or, when that
// file cannot be read, the installation folder's default volume ("Volume not found."); when the
// program tells it why the volume could not be opened, that reason is shown instead; "New..."
// creates a volume under a chosen name, "&Open..." picks another volume file; a volume with a
// password is opened only with the password typed in the dialog's password box ("Password
// incorrect. Try again." keeps it open). After OK the slot holds the open volume and the settings'
// "VolumeLocation" its path.
//
// Wrong passwords are slowed down, never stopped: after a few the OK button waits a while, a
// little longer after each further one (PasswordRetry), while a line says why and counts the
// seconds down; the right one always opens.
//
// The password box takes what is typed whole, at most phrase::kLongestSelectVolume characters
// (core/crypto/pass_phrase_rules.h), and a line under it counts them.
//
// Secrets: the typed password lives in a SecretLineEdit, never in a QString; it goes to the
// volume's check and is wiped; it is never traced.
// Ownership: the slot and the settings must outlive the dialog. Threads: user-interface thread only
// (checked: UiThreadOnly). Modal.
#pragma once

#include "core/crypto/pass_phrase_rules.h"
#include "platform/qt/ui_thread.h"
#include "security/password_retry.h"

#include <QDialog>

#include <filesystem>
#include <functional>
#include <string>

class QLabel;
class QPushButton;

namespace quarn {

struct AppSettings;
class PasswordWaitLabel;
class SecretLineEdit;
class VolumeHolder;

class SelectVolumeDlg : public QDialog {
    UiThreadOnly uiThread_;

public:
    static constexpr int kTemplate = 15245;
    static constexpr int kPathStatic = 15216;
    static constexpr int kNewButton = 2110;
    static constexpr int kOpenButton = 2111;
    static constexpr int kPasswordEdit = 2112;
    static constexpr int kStatus = 2113;
    static constexpr int kMaxPassword = phrase::kLongestSelectVolume; // characters
    static constexpr const char* kCaption = "Select Volume";
    static constexpr const char* kFoundLast = "Found last used volume.";
    static constexpr const char* kNotFound = "Volume not found.";
    static constexpr const char* kCreated = "Create new volume.";
    static constexpr const char* kOpened = "Open new volume.";
    static constexpr const char* kWrongPassword = "Password incorrect. Try again.";
    static constexpr const char* kChooseAnother = "Choose another volume, or create a new one.";
    static constexpr const char* kFilter = "Quarn Volumes *.vol (*.vol)";

    SelectVolumeDlg(VolumeHolder& slot, AppSettings& settings, QWidget* parent = nullptr);
    ~SelectVolumeDlg() override;

    // How a file name is asked for ("New Volume" saves, "Open Volume" opens): by default the
    // program's file dialog; empty when none was given. Tests give their own.
    using FileChooser = std::function<std::string(QWidget* parent, const QString& title, bool save)>;
    void setFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }

    // Why the volume the program started with could not be opened: shown in the place of what
    // the dialog found, before anything else is asked, so that the user chooses knowing it.
    void setProblem(const std::string& problem);

    const std::filesystem::path& volumePath() const { return path_; }
    bool newVolume() const { return newVolume_; }
    SecretLineEdit* passwordEdit() const { return password_; }
    QLabel* statusLabel() const { return status_; }
    QPushButton* newButton() const { return new_; }
    QPushButton* openButton() const { return open_; }
    QPushButton* okButton() const { return ok_; }

    void OnNew();
    void OnOpen();
    void accept() override;

private:
    void showPath();
    void usePasswordOf(const std::filesystem::path& path);
    std::string askName(const QString& title, bool save);

    VolumeHolder& slot_;
    AppSettings& settings_;
    std::filesystem::path path_;
    bool newVolume_ = false;
    PasswordRetry retry_;
    FileChooser chooseFile_;
    QLabel* pathLabel_ = nullptr;
    QLabel* status_ = nullptr;
    SecretLineEdit* password_ = nullptr;
    QPushButton* new_ = nullptr;
    QPushButton* open_ = nullptr;
    QPushButton* ok_ = nullptr;
    PasswordWaitLabel* waitLabel_ = nullptr;
};

} // namespace quarn
