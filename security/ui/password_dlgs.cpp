#include "security/ui/password_dlgs.h"

#include "catalogue/volume_security_ops.h"
#include "core/crypto/startup_password.h"
#include "shell/controls/secret_line_edit.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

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
    } else {
        auto* box = new QGroupBox(group, this);
        auto* inner = new QVBoxLayout(box);
        inner->addWidget(edit_);
        layout->addWidget(box);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    ok_->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &CheckedPasswordDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CheckedPasswordDlg::reject);
    layout->addWidget(buttons);
    waitTimer_ = new QTimer(this);
    waitTimer_->setSingleShot(true);
    connect(waitTimer_, &QTimer::timeout, this, [this] { endWait(); });
    edit_->setFocus();
}

void CheckedPasswordDlg::endWait()
{
    waitTimer_->stop();
    wait_ = 0;
    ok_->setEnabled(true);
    ok_->setToolTip({});
}

void CheckedPasswordDlg::accept()
{
    if (wait_ > 0)
        return; // still waiting after wrong passwords
    SecretText typed = edit_->takeText();
    const bool right = check(typed);
    typed.clear();
    if (right) {
        retry_.reset();
        QDialog::accept(); // the right password: Accepted, as every caller reads it
        return;
    }
    tellWrong();
    wait_ = retry_.wrong();
    if (wait_ > 0) {
        ok_->setEnabled(false);
        ok_->setToolTip(QStringLiteral("Too many incorrect passwords: wait %1 seconds.").arg(wait_));
        waitTimer_->start(std::chrono::seconds(wait_));
    }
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
    if (typed.size() > size_t(kMaximumLength))
        return false;
    return password_.check(typed.view()) == PasswordCheck::Match;
}

void StartupPasswordDlg::tellWrong()
{
    QApplication::beep();
    QMessageBox::warning(this, windowTitle(), QString::fromLatin1(kIncorrect));
}

} // namespace quarn
