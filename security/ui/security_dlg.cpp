#include "security/ui/security_dlg.h"

#include "catalogue/volume.h"
#include "catalogue/volume_security_ops.h"
#include "core/crypto/pass_phrase_rules.h"
#include "core/crypto/startup_password.h"
#include "security/security_options.h"
#include "security/ui/password_dlgs.h"
#include "security/ui/sec_prop_sheet.h"
#include "security/ui/security_commands.h"
#include "security/ui/volume_password_job.h"
#include "shell/app/qel_app.h"
#include "shell/controls/pass_phrase_dlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <initializer_list>

namespace quarn {

namespace {

QCheckBox* box(const char* text, int id, QWidget* parent)
{
    auto* check = new QCheckBox(QString::fromLatin1(text), parent);
    check->setObjectName(QString::number(id));
    return check;
}

} // namespace

SecurityDlg::SecurityDlg(Volume& volume, QWidget* parent)
    : QDialog(parent)
    , volume_(volume)
{
    setObjectName(QString::number(kTemplate));
    setWindowTitle(QStringLiteral("Security"));
    auto* layout = new QVBoxLayout(this);
    auto* passwordGroup = new QGroupBox(QStringLiteral(" Password "), this);
    auto* passwordRow = new QHBoxLayout(passwordGroup);
    auto* setPassword = new QPushButton(QStringLiteral("Set / Change Password ..."), passwordGroup);
    setPassword->setObjectName(QString::number(kSetPassword));
    deletePassword_ = new QPushButton(QStringLiteral("Delete Password"), passwordGroup);
    deletePassword_->setObjectName(QString::number(kDeletePassword));
    passwordRow->addWidget(setPassword);
    passwordRow->addWidget(deletePassword_);
    layout->addWidget(passwordGroup);

    // The program's own start-up password, beside the volume's.
    auto* startupGroup = new QGroupBox(QStringLiteral(" Startup Password "), this);
    auto* startupRow = new QHBoxLayout(startupGroup);
    auto* setStartup = new QPushButton(QStringLiteral("Set / Change ..."), startupGroup);
    setStartup->setObjectName(QString::number(kSetStartupPassword));
    clearStartup_ = new QPushButton(QStringLiteral("Delete"), startupGroup);
    clearStartup_->setObjectName(QString::number(kClearStartupPassword));
    startupStatus_ = new QLabel(startupGroup);
    startupStatus_->setObjectName(QString::number(kStartupStatus));
    startupRow->addWidget(setStartup);
    startupRow->addWidget(clearStartup_);
    startupRow->addWidget(startupStatus_, 1);
    layout->addWidget(startupGroup);
    connect(setStartup, &QPushButton::clicked, this, &SecurityDlg::OnSetStartupPassword);
    connect(clearStartup_, &QPushButton::clicked, this, &SecurityDlg::OnClearStartupPassword);

    auto* optionsGroup = new QGroupBox(QStringLiteral(" Options "), this);
    auto* options = new QVBoxLayout(optionsGroup);
    encryption_ = box("Enable Encryption of Files managed by this Volume", kEncryptionBox, optionsGroup);
    mangling_ = box("Enable Name Mangling of Files managed by this Volume", kManglingBox, optionsGroup);
    secureDeletion_ = box("Enable Secure Deletion", kSecureDeletionBox, optionsGroup);
    restorePassword_ = box("Enable Password on un-iconize", kRestorePasswordBox, optionsGroup);
    for (QCheckBox* check : { encryption_, mangling_, secureDeletion_, restorePassword_ }) {
        options->addWidget(check);
        connect(check, &QCheckBox::clicked, this, [this] { changed_ = true; });
    }
    connect(encryption_, &QCheckBox::clicked, this, [this] { encryptionTouched_ = true; });
    layout->addWidget(optionsGroup);
    auto* advanced = new QPushButton(QStringLiteral("Advanced ..."), this);
    advanced->setObjectName(QString::number(kAdvanced));
    layout->addWidget(advanced);
    connect(advanced, &QPushButton::clicked, this, &SecurityDlg::OnAdvanced);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &SecurityDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SecurityDlg::reject);
    layout->addWidget(buttons);
    connect(setPassword, &QPushButton::clicked, this, &SecurityDlg::OnSetPassword);
    connect(deletePassword_, &QPushButton::clicked, this, &SecurityDlg::OnDeletePassword);

    refresh();
    rememberStates();
}

void SecurityDlg::rememberStates()
{
    openEncryption_ = encryption_->isChecked();
    openMangling_ = mangling_->isChecked();
    openSecureDeletion_ = secureDeletion_->isChecked();
    openRestore_ = restorePassword_->isChecked();
}

void SecurityDlg::refresh()
{
    const VolumeSecuritySettings settings = ReadVolumeSecuritySettings(volume_);
    const int access = settings.accessMode;
    bool protectedNow = false;
    if (deletePending_) {
        for (QWidget* w :
            std::initializer_list<QWidget*> { encryption_, mangling_, restorePassword_, deletePassword_ })
            w->setEnabled(false);
        encryption_->setChecked(false);
    } else {
        protectedNow = settings.hasPassword
            || (hasNewPassword_ && newPassword_.size() >= size_t(kMinimumPendingLength));
        for (QWidget* w :
            std::initializer_list<QWidget*> { encryption_, mangling_, restorePassword_, deletePassword_ })
            w->setEnabled(protectedNow);
        // What the user chose in this showing stays; else the box shows the volume's state, and
        // a password given to a volume without one comes with encryption, as on a new volume.
        const bool newlyProtected = !settings.hasPassword && protectedNow;
        if (!encryptionTouched_ || !protectedNow)
            encryption_->setChecked(
                protectedNow && (newlyProtected || (access & (kAccessInternal | kAccessLinked)) != 0));
    }
    mangling_->setChecked(protectedNow && settings.securedFilesMode != 0);
    secureDeletion_->setChecked(settings.wipeLevel != 0);
    restorePassword_->setChecked(protectedNow && (access & kAccessPasswordOnRestore) != 0);
    const bool startup = startupPasswordSet();
    startupStatus_->setText(startup ? QStringLiteral("set") : QStringLiteral("not set"));
    clearStartup_->setEnabled(startup);
}

bool SecurityDlg::startupPasswordSet() const
{
    if (startupChange_)
        return !newStartup_.empty();
    CQelApp* app = CQelApp::instance();
    return app != nullptr && app->settings().volume.password.isSet();
}

bool SecurityDlg::proveStartupPassword()
{
    CQelApp* app = CQelApp::instance();
    if (app == nullptr)
        return false;
    const StartupPassword& stored = app->settings().volume.password;
    if (startupProven_ || !stored.isSet())
        return true;
    StartupPasswordDlg dialog(stored, this);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    startupProven_ = true;
    return true;
}

void SecurityDlg::OnSetStartupPassword()
{
    if (!proveStartupPassword())
        return;
    PassPhraseDlg dialog(PassPhraseDlg::Mode::NewPassPhrase, this);
    dialog.AllowVolumePassword(false);
    dialog.SetLongest(phrase::kLongestStartup);
    if (dialog.exec() != QDialog::Accepted || !dialog.accepted())
        return;
    SecretText typed = dialog.takePassPhrase();
    if (typed.empty())
        return;
    newStartup_ = std::move(typed);
    startupChange_ = true;
    changed_ = true;
    refresh();
}

void SecurityDlg::OnClearStartupPassword()
{
    if (QMessageBox::question(this, QString::fromLatin1(kConfirmCaption),
            QString::fromLatin1(kConfirmStartupClear), QMessageBox::Ok | QMessageBox::Cancel)
        != QMessageBox::Ok)
        return;
    if (!proveStartupPassword())
        return;
    newStartup_.clear();
    startupChange_ = true;
    changed_ = true;
    refresh();
}

bool SecurityDlg::storeStartupPassword()
{
    CQelApp* app = CQelApp::instance();
    if (!startupChange_ || app == nullptr)
        return true;
    StartupPassword& stored = app->settings().volume.password;
    const StartupPassword before = stored;
    // Only the hash is kept; the typed text goes as soon as it is hashed.
    const bool hashed = newStartup_.empty() ? (stored.clear(), true) : stored.set(newStartup_.view());
    newStartup_.clear();
    if (!hashed || !app->SaveSettings()) {
        stored = before;
        startupChange_ = false;
        QMessageBox::warning(this, windowTitle(), QString::fromLatin1(kStartupSaveFailed));
        refresh();
        return false;
    }
    startupChange_ = false;
    return true;
}

void SecurityDlg::OnSetPassword()
{
    // Whoever changes the password must know the present one.
    if (!currentProven_ && !AskCurrentVolumePassword(volume_, this))
        return;
    currentProven_ = true;
    PassPhraseDlg dialog(PassPhraseDlg::Mode::NewPassPhrase, this);
    dialog.AllowVolumePassword(false);
    if (dialog.exec() != QDialog::Accepted || !dialog.accepted())
        return;
    newPassword_ = dialog.takePassPhrase();
    hasNewPassword_ = !newPassword_.empty();
    deletePending_ = !hasNewPassword_;
    changed_ = true;
    refresh();
}

void SecurityDlg::OnAdvanced()
{
    SecPropSheet sheet(volume_, this);
    if (sheet.exec() != QDialog::Accepted)
        return;
    // The sheet has stored everything: what was pending here is forgotten.
    changed_ = false;
    deletePending_ = false;
    newPassword_.clear();
    hasNewPassword_ = false;
    encryptionTouched_ = false;
    refresh();
    rememberStates();
}

void SecurityDlg::forgetPending()
{
    deletePending_ = false;
    newPassword_.clear();
    hasNewPassword_ = false;
    encryptionTouched_ = false;
    changed_ = startupChange_;
    refresh();
    rememberStates();
}

void SecurityDlg::OnDeletePassword()
{
    if (QMessageBox::question(this, QString::fromLatin1(kConfirmCaption), QString::fromLatin1(kConfirmDelete),
            QMessageBox::Ok | QMessageBox::Cancel)
        != QMessageBox::Ok)
        return;
    if (!currentProven_ && !AskCurrentVolumePassword(volume_, this))
        return;
    currentProven_ = true;
    changed_ = true;
    deletePending_ = true;
    newPassword_.clear();
    hasNewPassword_ = false;
    refresh();
}

void SecurityDlg::accept()
{
    uiThread_.AssertOn();
    if (!changed_) {
        QDialog::accept();
        return;
    }
    if (!storeStartupPassword())
        return; // told; the dialog stays open
    // The whole change of the password, with the passes over the linked files before or after
    // it, is recorded as one: a change cut short is told as such at the next start.
    std::optional<PasswordChange> change;
    if (deletePending_)
        change = PasswordChange::Remove;
    else if (hasNewPassword_)
        change
            = ReadVolumeSecuritySettings(volume_).hasPassword ? PasswordChange::Change : PasswordChange::Set;
    const PasswordChangeScope recorded(volume_, change);
    // Before the password goes, the linked files are unsecured where they lie (each one that
    // cannot be is told); a cancel there keeps the password.
    if (deletePending_ && !SecureVolumeFiles(volume_, false, false, true, this)) {
        forgetPending();
        QMessageBox::warning(this, windowTitle(), QString::fromLatin1(kRemovalCancelled));
        return;
    }
    const bool passwordSet = hasNewPassword_ && !deletePending_;
    // The password first: re-enciphering the volume reads its records again, so the options
    // are stored on the volume as it is afterwards.
    if (deletePending_ || hasNewPassword_) {
        // The volume's files are enciphered anew: the main window's lists draw no cells meanwhile
        // and are loaded again afterwards.
        bool ok = false;
        {
            const MainListsPaused paused;
            ok = RunVolumePasswordJob(volume_, deletePending_ ? nullptr : newPassword_.c_str(), this);
        }
        newPassword_.clear(); // the volume has made its keys: no copy stays
        hasNewPassword_ = false;
        if (!ok) {
            forgetPending();
            QMessageBox::warning(this, windowTitle(), QString::fromLatin1(kPasswordJobFailed));
            return; // nothing else changes; the dialog stays open
        } else {
            passwordChanged_ = true;
        }
    }
    // A key the volume could not take (it cannot be written now) is told; one kept in memory
    // whose save failed is told by the volume's own notice.
    // The keys of the options come from the volume password (set first, above).
    SecurityChoices choices;
    choices.passwordRemoved = deletePending_;
    if (restorePassword_->isChecked() != openRestore_)
        choices.passwordOnRestore = restorePassword_->isChecked();
    if (encryption_->isChecked() != openEncryption_)
        choices.encryption = encryption_->isChecked();
    choices.packNames = mangling_->isChecked();
    if (secureDeletion_->isChecked() != openSecureDeletion_)
        choices.secureDeletion = secureDeletion_->isChecked();
    const bool keysNotSet = ApplySecurityChoices(volume_, choices);
    // A save that fails is told by the volume's own notice, once per cause.
    (void)SaveVolumeNow(volume_);
    if (keysNotSet)
        QMessageBox::warning(this, windowTitle(),
            QStringLiteral("The keys of the volume's secured files could not be set: files are not encrypted "
                           "or packed until they are."));
    // The password enciphered what the volume holds; the linked files lie outside it and are
    // secured now, as the options just stored say: after a new password, and whenever encryption
    // or name packing was ticked here.
    else if (!deletePending_
        && (passwordSet || choices.encryption.value_or(false) || (choices.packNames && !openMangling_)))
        (void)SecureVolumeFiles(volume_, true, false, true, this);
    QDialog::accept();
}

} // namespace quarn
