// What the application asks and tells the user at start-up and from the main frame: message
// boxes, the Yes/No question, the choice of another volume and a volume's password. An interface,
// so that start-up can be driven without modal windows (tests give their own answers); QtUserPrompts
// is the real one (QMessageBox, QFileDialog, and the pass-phrase dialog for passwords).
//
// Captions are the application name. Secrets: a typed password is returned to the caller only, in
// a SecretText (wiped when it goes), and never traced.
// Threads: user-interface thread only (checked: UiThreadOnly). The prompts object must outlive the
// application object that uses it.
#pragma once

#include "core/crypto/password_prompt.h"
#include "platform/qt/ui_thread.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;
class QString;

namespace quarn {

enum class MessageKind { Information, Warning, Stop };

// What the user chose after a volume could not be opened.
struct AppSettings;
class VolumeHolder;

struct VolumeChoice {
    enum class Action { Cancel, Open, Create };
    Action action = Action::Cancel;
    std::filesystem::path path;
};

// The two file dialogs of the commands: choosing a file to open, or a name to save under.
enum class FileDialogKind { Open, Save };

class UserPrompts {
public:
    virtual ~UserPrompts() = default;

    // A message box with an OK button.
    virtual void message(MessageKind kind, const std::string& text) = 0;
    // A Yes/No question with the question icon; true for Yes.
    [[nodiscard]] virtual bool askYesNo(const std::string& text) = 0;
    // Tells the problem and offers to open another volume or create a new one; `folder` is where
    // the file dialogs start.
    // (Prompts without windows only: the default gives up.)
    [[nodiscard]] virtual VolumeChoice chooseVolume(
        const std::string& problem, const std::filesystem::path& folder);
    // After the last volume could not be opened (`problem` says why): the user picks, opens or
    // creates the volume to use (and gives its password); `slot` holds it afterwards and the
    // settings' volume location its path. False when the user gave up. The default asks
    // chooseVolume until a volume opens; the Qt prompts show the "Select Volume" dialog.
    [[nodiscard]] virtual bool selectVolume(
        VolumeHolder& slot, AppSettings& settings, const std::string& problem);
    // Asks for the password of a volume; nothing when cancelled. `again` is set after a wrong one.
    [[nodiscard]] virtual std::optional<SecretText> askPassword(const std::string& volumeName, bool again)
        = 0;
    // Asks for the password of a volume until `check` takes it (it is wiped once checked); false
    // when the user gave up. The default asks askPassword again after each wrong one, waiting
    // (waitBeforeRetry) after a few; the Qt prompts keep one "Volume Requires a Password" dialog
    // open, which says "Invalid password - try again." after a wrong one.
    using VolumePasswordCheck = std::function<bool(const SecretText& typed)>;
    [[nodiscard]] virtual bool askVolumePassword(
        const std::string& volumeName, const VolumePasswordCheck& check);
    // After several wrong passwords: tells the user to wait and returns once `seconds` have
    // passed. The default blocks the calling thread; the Qt prompts keep the window alive.
    virtual void waitBeforeRetry(int seconds);
    // A question with buttons of its own, the first the default; the index of the button chosen,
    // -1 when the box was closed otherwise. The default (for prompts without windows) asks
    // askYesNo and takes Yes as the button `yesButton`, No as -1.
    [[nodiscard]] virtual int askChoice(
        MessageKind kind, const std::string& text, const std::vector<std::string>& buttons, int yesButton);
    // A question with OK and Cancel and the question icon; true for OK.
    [[nodiscard]] virtual bool askOkCancel(const std::string& text) = 0;
    // A file dialog titled `title` showing the files of `filter` ("Quarn Volumes (*.vol)"); the
    // chosen path, nothing when cancelled. A save dialog does not ask about an existing file:
    // the command that uses the name decides that.
    [[nodiscard]] virtual std::optional<std::filesystem::path> chooseFile(
        FileDialogKind kind, const std::string& title, const std::string& filter)
        = 0;
};

// A message box over `parent` with the buttons given (the first the default); the index of the
// button clicked, -1 when the box was closed otherwise. Shared by the Qt prompts of the shell.
int showChoice(QWidget* parent, const QString& title, MessageKind kind, const std::string& text,
    const std::vector<std::string>& buttons);

class QtUserPrompts : public UserPrompts {
    UiThreadOnly uiThread_;

public:
    // Boxes are centred on the main window when one exists (the parent may change later); a
    // message told while there is none stays above every window of the desktop.
    void setParent(QWidget* parent) { parent_ = parent; }

    void message(MessageKind kind, const std::string& text) override;
    bool askYesNo(const std::string& text) override;
    bool selectVolume(VolumeHolder& slot, AppSettings& settings, const std::string& problem) override;
    std::optional<SecretText> askPassword(const std::string& volumeName, bool again) override;
    bool askVolumePassword(const std::string& volumeName, const VolumePasswordCheck& check) override;
    void waitBeforeRetry(int seconds) override;
    bool askOkCancel(const std::string& text) override;
    int askChoice(MessageKind kind, const std::string& text, const std::vector<std::string>& buttons,
        int yesButton) override;
    std::optional<std::filesystem::path> chooseFile(
        FileDialogKind kind, const std::string& title, const std::string& filter) override;

private:
    QWidget* parent_ = nullptr;
};

} // namespace quarn
