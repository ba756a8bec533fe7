// The password dialogs that check what the user types:
//   - PasswordDlg (template 288, "Enter QUARN Password:"): the open volume's password, checked with
//     the volume (CheckPassword).
//   - StartupPasswordDlg (template 30000, "Password"): the start-up password, checked against the
//     hash the settings keep.
// The set-password dialog (two edits and "Use `Volume Password'") and the named-volume dialog are
// the pass-phrase dialog (shell/controls/pass_phrase_dlg.h) in its two modes.
//
// Each box takes what is typed whole, at most phrase::kLongest characters
// (core/crypto/pass_phrase_rules.h), and a line under it counts them. The start-up password is
// set at most phrase::kLongestStartup characters long; its box takes longer ones too, so that one
// set longer by an earlier build still opens.
//
// Both end with Accepted when the right password was typed and Rejected on Cancel. A wrong
// password keeps the dialog open; after PasswordRetry::kFreeTries wrong ones, OK is held back
// for a wait that doubles up to 30 seconds, and a line in the dialog says so and counts the
// seconds down (the dialog stays open, so the owner is never locked out). Typed texts live only in
// SecretLineEdits and are wiped once checked; nothing typed is traced or shown.
//
// Threads: user-interface thread only (checked: UiThreadOnly). The volume must outlive the dialog.
#pragma once

#include "core/crypto/pass_phrase_rules.h"
#include "core/crypto/password_prompt.h"
#include "platform/qt/ui_thread.h"
#include "security/password_retry.h"

#include <QDialog>

#include <functional>
#include <string_view>

class QPushButton;
class QShowEvent;

namespace quarn {

class PasswordWaitLabel;
class SecretLineEdit;
class StartupPassword;
class Volume;

// What both dialogs share: the edit, OK and the retry wait.
class CheckedPasswordDlg : public QDialog {
    UiThreadOnly uiThread_;

public:
    SecretLineEdit* passwordEdit() const { return edit_; }
    QPushButton* okButton() const { return ok_; }
    // Seconds OK is held back for after the last wrong password (0: none).
    int currentWait() const;
    PasswordWaitLabel* waitLabel() const { return waitLabel_; }
    int wrongTries() const { return retry_.wrongTries(); }
    // Ends the current wait at once (tests; the wait is a plain timer otherwise).
    void endWait();

    void accept() override;

protected:
    CheckedPasswordDlg(const QString& title, const QString& group, int editId, QWidget* parent);
    // True when the typed text is the password.
    virtual bool check(const SecretText& typed) = 0;
    virtual void tellWrong() = 0;
    // True when a wrong password stays in the edit, wholly selected, so the next key replaces
    // it; false when it is wiped.
    virtual bool keepsWrongText() const { return false; }
    void showEvent(QShowEvent* event) override;
    // True when the dialog is put in the middle of the screen's work area each time it is shown.
    virtual bool centredOnWorkArea() const { return false; }

private:
    SecretLineEdit* edit_ = nullptr;
    QPushButton* ok_ = nullptr;
    PasswordWaitLabel* waitLabel_ = nullptr;
    PasswordRetry retry_;
};

class PasswordDlg : public CheckedPasswordDlg {
public:
    static constexpr int kTemplate = 288;
    static constexpr int kPasswordEdit = 1246;
    static constexpr const char* kIncorrect = "Incorrect Password";

    PasswordDlg(Volume& volume, QWidget* parent = nullptr);

    // Only proves the typed password (VerifyPassword) and loads nothing: for asking the current
    // password before it may be changed or deleted. Set before showing.
    void setVerifyOnly(bool verifyOnly) { verifyOnly_ = verifyOnly; }

protected:
    bool check(const SecretText& typed) override;
    void tellWrong() override;
    bool keepsWrongText() const override { return true; }
    bool centredOnWorkArea() const override { return true; }

private:
    Volume& volume_;
    bool verifyOnly_ = false;
};

// Asks for the open volume's present password (PasswordDlg, proving only) when it has one; true
// when it has none or the right one was typed, false when the user cancelled.
bool AskCurrentVolumePassword(Volume& volume, QWidget* parent);

class StartupPasswordDlg : public CheckedPasswordDlg {
public:
    static constexpr int kTemplate = 30000;
    static constexpr int kPasswordEdit = 1000;
    // The longest start-up password that is set, in characters.
    static constexpr int kMaximumLength = phrase::kLongestStartup;
    static constexpr const char* kIncorrect = "Incorrect password.";

    StartupPasswordDlg(const StartupPassword& password, QWidget* parent = nullptr);

protected:
    bool check(const SecretText& typed) override;
    void tellWrong() override;

private:
    const StartupPassword& password_;
};

} // namespace quarn
