// The pass-phrase prompt: the dialog that takes a password or pass phrase from the user, and
// QtPasswordPrompt, the user interface's PasswordPrompt (core/crypto/password_prompt.h) through which
// the volume store asks for a new pass phrase when it makes a key from one.
//
// PassPhraseDlg has two modes:
//   - Mode::NewPassPhrase ("Enter Password:"): the pass phrase and its confirmation, and the box
//     "Use `Volume Password'" (enabled only when the caller allows that choice). OK needs two equal
//     texts of at least 5 characters, or the box ticked; ticking or clearing the box wipes both
//     edits. This is the prompting mode of the set-password dialog.
//   - Mode::VolumePassword ("Volume Requires a Password"): the volume's name and one password edit;
//     OK needs a text. With a volume check given (SetVolume), OK also needs the check to take the
//     text: a wrong one is "Invalid password - try again." and the dialog stays open for the next
//     try, OK held back for a while after a few wrong ones (PasswordRetry), with a line that says
//     why and counts down the seconds (PasswordWaitLabel); without one, any text is taken and the
//     caller checks it.
//   - The set-password mode tells a password that differs from its confirmation by what the
//     confirmation holds: a typed confirmation does not match, an empty one is still to be typed.
//
// Both modes take what is typed whole (core/crypto/pass_phrase_rules.h): each edit holds at most
// the longest phrase (phrase::kLongest characters unless the caller sets fewer) and a line under
// it counts the characters typed and tells the limits, before OK.
//
// Secrets: the edits are SecretLineEdits, so the text never lives in a QString. OK moves the
// accepted text out of its edit into the dialog (no copy) and wipes the confirmation; the caller
// takes it with takePassPhrase (moved again) and the dialog holds nothing after that. Whatever is
// left is wiped when the dialog goes. Nothing typed is ever traced or shown.
//
// Threads: PassPhraseDlg on the user-interface thread only (checked: UiThreadOnly). QtPasswordPrompt::ask
// from any thread: from another one it runs the dialog on the user-interface thread and waits for it, so the
// user-interface thread must be running its event loop meanwhile (a worker asks while its progress window is
// up), never waiting for that worker.
#pragma once

#include "core/crypto/pass_phrase_rules.h"
#include "core/crypto/password_prompt.h"
#include "platform/qt/ui_thread.h"
#include "security/password_retry.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quarn {

class PasswordWaitLabel;
class SecretLineEdit;

class PassPhraseDlg : public QDialog {
    UiThreadOnly uiThread_;

public:
    enum class Mode { NewPassPhrase, VolumePassword };

    // Template and control ids.
    static constexpr int kNewTemplate = 5000;
    static constexpr int kPasswordLabel = 5101;
    static constexpr int kPasswordEdit = 5103;
    static constexpr int kConfirmLabel = 5102;
    static constexpr int kConfirmEdit = 5100;
    static constexpr int kUseVolumeBox = 5104;
    static constexpr int kVolumeTemplate = 616;
    static constexpr int kVolumeNameEdit = 2137;
    static constexpr int kVolumePasswordEdit = 2135;
    static constexpr int kMinimumLength = phrase::kShortestNew;
    static constexpr const char* kTooShort = "Password must be at least 5 characters in length.";
    // %1: the longest length, in characters.
    static constexpr const char* kTooLong = "Password must be at most %1 characters in length.";

    explicit PassPhraseDlg(Mode mode, QWidget* parent = nullptr);
    ~PassPhraseDlg() override;

    // NewPassPhrase: whether "Use `Volume Password'" may be ticked (set before showing).
    void AllowVolumePassword(bool allow);
    // The most characters a phrase may have (phrase::kLongest unless set; set before showing).
    void SetLongest(int characters);
    int longest() const { return longest_; }
    // VolumePassword: the volume's name, and a line saying the last password was wrong.
    void SetVolumeName(const QString& name);
    void SetRetry(bool again);
    // VolumePassword: what proves a typed password right (the volume's check; it must live
    // while the dialog runs). Empty: any non-empty text is taken.
    using VolumeCheck = std::function<bool(const SecretText& typed)>;
    void SetVolume(VolumeCheck check) { check_ = std::move(check); }
    // Seconds OK is held back for after the last wrong password (0: none), and ending that wait
    // at once (tests; it is a plain timer otherwise).
    int currentWait() const;
    void endWait();
    PasswordWaitLabel* waitLabel() const { return waitLabel_; }

    // After OK: the accepted text, handed over (the dialog keeps none), and whether the volume
    // password was chosen instead.
    SecretText takePassPhrase();
    bool UsesVolumePassword() const { return usesVolume_; }
    bool accepted() const { return accepted_; }

    SecretLineEdit* passwordEdit() const { return password_; }
    QPushButton* okButton() const { return ok_; }
    SecretLineEdit* confirmEdit() const { return confirm_; }
    QCheckBox* useVolumeBox() const { return useVolume_; }

    void accept() override;
    void reject() override;

private:
    void onUseVolumeToggled(bool on);
    // OK in the VolumePassword mode.
    void acceptVolumePassword();

    Mode mode_;
    SecretLineEdit* password_ = nullptr;
    SecretLineEdit* confirm_ = nullptr;
    QLabel* passwordLabel_ = nullptr;
    QLabel* confirmLabel_ = nullptr;
    QCheckBox* useVolume_ = nullptr;
    QLineEdit* volumeName_ = nullptr;
    QLabel* retry_ = nullptr;
    QPushButton* ok_ = nullptr;
    VolumeCheck check_;
    PasswordRetry tries_;
    PasswordWaitLabel* waitLabel_ = nullptr; // VolumePassword only
    SecretText acceptedText_;
    bool accepted_ = false;
    bool usesVolume_ = false;
    bool allowVolume_ = false;
    int longest_ = phrase::kLongest;
};

// The prompt the application installs: the pass-phrase dialog in its prompting mode, with the
// volume password allowed. OK with the box ticked answers UseVolumeProtection; OK with a pass
// phrase answers it (moved, never copied); Cancel answers Cancel. A phrase of any length up to
// phrase::kLongest characters is taken, for a new key as for one made before.
class QtPasswordPrompt : public PasswordPrompt {
public:
    // parent: the window the dialog is centred on (may answer null).
    explicit QtPasswordPrompt(std::function<QWidget*()> parent = {});
    PasswordAnswer ask(PassPhraseUse use) override;

private:
    PasswordAnswer askHere(PassPhraseUse use);

    std::function<QWidget*()> parent_;
};

} // namespace quarn
