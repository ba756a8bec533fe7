#include "security/ui/password_dlgs.h"

#include "catalogue/volume_security_ops.h"
#include "core/crypto/startup_password.h"
#include "shell/controls/password_wait_label.h"
#include "shell/controls/phrase_count_label.h"
#include "shell/controls/secret_line_edit.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace quarn {

CheckedPasswordDlg::CheckedPasswordDlg(
    const QString& title, const QString& group, int editId, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    edit_ = new SecretLineEdit(this);
    edit_->setObjectName(QString::number(editId));
    if (group.isEmpty()) {
        layout->addWidget(edit_);
        layout->addWidget(new PhraseCountLabel(edit_, 0, this));
    } else {
        auto* box = new QGroupBox(group, this);
        auto* inner = new QVBoxLayout(box);
        inner->addWidget(edit_);
        inner->addWidget(new PhraseCountLabel(edit_, 0, box));
        layout->addWidget(box);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    ok_->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &CheckedPasswordDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CheckedPasswordDlg::reject);
    waitLabel_ = new PasswordWaitLabel(ok_, this);
    layout->addWidget(waitLabel_);
    layout->addWidget(buttons);
    edit_->setFocus();
}

int CheckedPasswordDlg::currentWait() const
{
    return waitLabel_->seconds();
}

void CheckedPasswordDlg::endWait()
{
    waitLabel_->end();
}

void CheckedPasswordDlg::accept()
{
    if (waitLabel_->waiting())
        return; // still waiting after wrong passwords
    SecretText typed = edit_->takeText();
    const bool right = check(typed);
    typed.clear();
    if (right) {
        retry_.reset();
        QDialog::accept(); // the right password: Accepted, as every caller reads it
        return;
    }
    // Counted before the words are told: the dialog is active again while the box closes.
    const int wait = retry_.wrong();
    tellWrong();
    waitLabel_->start(wait);
    edit_->setFocus();
}

PasswordDlg::PasswordDlg(Volume& volume, QWidget* parent)
    : CheckedPasswordDlg(QStringLiteral("Enter QUARN Password:"), {}, kPasswordEdit, parent)
    , volume_(volume)
{
    setObjectName(QString::number(kTemplate));
}

bool PasswordDlg::check(const SecretText& typed)
{
    return verifyOnly_ ? VerifyVolumePassword(volume_, typed.c_str())
                       : OpenWithVolumePassword(volume_, typed.c_str());
}

bool AskCurrentVolumePassword(Volume& volume, QWidget* parent)
{
    if (!ReadVolumeSecuritySettings(volume).hasPassword)
        return true;
    PasswordDlg dialog(volume, parent);
    dialog.setVerifyOnly(true);
    return dialog.exec() == QDialog::Accepted;
}

void PasswordDlg::tellWrong()
{
    QMessageBox::warning(this, windowTitle(), QString::fromLatin1(kIncorrect));
}

StartupPasswordDlg::StartupPasswordDlg(const StartupPassword& password, QWidget* parent)
    : CheckedPasswordDlg(
        QStringLiteral("Password"), QStringLiteral("Enter Quarn startup password"), kPasswordEdit, parent)
    , password_(password)
{
    setObjectName(QString::number(kTemplate));
}

bool StartupPasswordDlg::check(const SecretText& typed)
{
    return password_.check(typed.view()) == PasswordCheck::Match;
}

void StartupPasswordDlg::tellWrong()
{
    QApplication::beep();
    QMessageBox::warning(this, windowTitle(), QString::fromLatin1(kIncorrect));
}

} // namespace quarn
