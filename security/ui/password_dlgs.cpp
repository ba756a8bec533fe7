/*
 * Asks for a password and stays open until the right one is typed or the user cancels. The base
 * dialog holds the common course: accept hands the typed text to the derived check, and after a
 * wrong answer calls tellWrong and starts the wait that retry_ gives. One derived dialog checks
 * against a volume, the other against the startup password.
 */
#include "security/ui/password_dlgs.h"

#include "catalogue/volume_security_ops.h"
#include "core/crypto/startup_password.h"
#include "shell/controls/password_wait_label.h"
#include "shell/controls/phrase_count_label.h"
#include "shell/controls/secret_line_edit.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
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
    // Needs ok_, so it is made after the button box, though it is placed above it.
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
    uiThread_.AssertOn();
    // accept can be reached without a click on OK, so the wait is tested here too.
    if (waitLabel_->waiting())
        return; // still waiting after wrong passwords
    const bool right = check(edit_->secret());
    if (right) {
        // The typed password is wiped from the edit before the dialog closes, and the count of
        // wrong tries starts afresh.
        edit_->clear();
        retry_.reset();
        QDialog::accept(); // the right password: Accepted, as every caller reads it
        return;
    }
    if (keepsWrongText())
        edit_->selectAll();
    else
        edit_->clear();
    // Counted before the words are told: the dialog is active again while the box closes.
    const int wait = retry_.wrong();
    tellWrong();
    // The message box in tellWrong blocks until it is closed, so the wait begins after the user
    // has read it.
    waitLabel_->start(wait);
    edit_->setFocus();
}

void CheckedPasswordDlg::showEvent(QShowEvent* event)
{
    if (centredOnWorkArea()) {
        // The middle of the screen less its panels, whatever window asked; the size stays.
        const QScreen* screen = this->screen() != nullptr ? this->screen() : QGuiApplication::primaryScreen();
        if (screen != nullptr) {
            const QRect work = screen->availableGeometry();
            // Before the first show the frame may not be known yet, so the larger of the two sizes
            // is taken.
            const QSize outer = frameGeometry().size().expandedTo(size());
            // A work area starting at x = 60 and 1860 wide puts a 400 wide dialog at 60 + 730 =
            // 790.
            move(work.x() + (work.width() - outer.width()) / 2,
                work.y() + (work.height() - outer.height()) / 2);
        }
    }
    QDialog::showEvent(event);
}

PasswordDlg::PasswordDlg(Volume& volume, QWidget* parent)
    : CheckedPasswordDlg(QStringLiteral("Enter QUARN Password:"), {}, kPasswordEdit, parent)
    , volume_(volume)
{
    setObjectName(QString::number(kTemplate));
}

bool PasswordDlg::check(const SecretText& typed)
{
    // verifyOnly_ picks a plain comparison over opening the volume with the password.
    return verifyOnly_ ? VerifyVolumePassword(volume_, typed.c_str())
                       : OpenWithVolumePassword(volume_, typed.c_str());
}

bool AskCurrentVolumePassword(Volume& volume, QWidget* parent)
{
    // Without a password there is nothing to ask, so the answer is yes and no dialog appears.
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
    // Any result other than Match counts as a wrong password.
    return password_.check(typed.view()) == PasswordCheck::Match;
}

void StartupPasswordDlg::tellWrong()
{
    QApplication::beep();
    QMessageBox::warning(this, windowTitle(), QString::fromLatin1(kIncorrect));
}

} // namespace quarn
