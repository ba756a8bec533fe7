/*
 * Runs the password dialog in its two modes and turns its outcome into an answer for code that may
 * be on another thread. The constructor builds only the widgets of the chosen mode, so the other
 * mode's pointers stay null and the setters test for that. OK passes through accept, which clears
 * the previous outcome, checks the input and closes the dialog only on success; the accepted text
 * is then moved out with takePassPhrase. QtPasswordPrompt::ask brings the call to the
 * user-interface thread, where askHere shows a new dialog and reads its result flags before the
 * phrase.
 */
#include "shell/controls/pass_phrase_dlg.h"

#include "platform/qt/ui_thread.h"
#include "shell/controls/pane_prompts.h"
#include "shell/controls/password_wait_label.h"
#include "shell/controls/phrase_count_label.h"
#include "shell/controls/secret_line_edit.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

namespace quarn {

PassPhraseDlg::PassPhraseDlg(Mode mode, QWidget* parent)
    : QDialog(parent)
    , mode_(mode)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* layout = new QVBoxLayout(this);
    password_ = new SecretLineEdit(this);
    if (mode == Mode::NewPassPhrase) {
        // Object names carry the numeric control ids, so a widget can be looked up by its id.
        setObjectName(QString::number(kNewTemplate));
        setWindowTitle(QStringLiteral("Enter Password:"));
        passwordLabel_ = new QLabel(QStringLiteral(" Password:"), this);
        passwordLabel_->setObjectName(QString::number(kPasswordLabel));
        password_->setObjectName(QString::number(kPasswordEdit));
        confirmLabel_ = new QLabel(QStringLiteral(" Confirm:"), this);
        confirmLabel_->setObjectName(QString::number(kConfirmLabel));
        confirm_ = new SecretLineEdit(this);
        confirm_->setObjectName(QString::number(kConfirmEdit));
        passwordLabel_->setBuddy(password_);
        confirmLabel_->setBuddy(confirm_);
        useVolume_ = new QCheckBox(QStringLiteral("Use `Volume Password'"), this);
        useVolume_->setObjectName(QString::number(kUseVolumeBox));
        // Stays disabled until AllowVolumePassword(true) is called.
        useVolume_->setEnabled(false);
        auto* form = new QFormLayout;
        form->addRow(passwordLabel_, password_);
        form->addRow(QString(), new PhraseCountLabel(password_, kMinimumLength, this));
        form->addRow(confirmLabel_, confirm_);
        form->addRow(QString(), new PhraseCountLabel(confirm_, kMinimumLength, this));
        layout->addLayout(form);
        layout->addWidget(useVolume_);
        connect(useVolume_, &QCheckBox::toggled, this, [this](bool on) { onUseVolumeToggled(on); });
    } else {
        setObjectName(QString::number(kVolumeTemplate));
        setWindowTitle(QStringLiteral("Volume Requires a Password"));
        auto* volumeGroup = new QGroupBox(QStringLiteral(" Volume "), this);
        volumeName_ = new QLineEdit(volumeGroup);
        volumeName_->setObjectName(QString::number(kVolumeNameEdit));
        volumeName_->setReadOnly(true);
        (new QVBoxLayout(volumeGroup))->addWidget(volumeName_);
        auto* passwordGroup = new QGroupBox(QStringLiteral(" Password "), this);
        // The edit was created as a child of the dialog before the mode was known; here it moves
        // into the group that shows it.
        password_->setParent(passwordGroup);
        password_->setObjectName(QString::number(kVolumePasswordEdit));
        retry_ = new QLabel(QStringLiteral("Password incorrect. Try again."), passwordGroup);
        retry_->hide();
        auto* inside = new QVBoxLayout(passwordGroup);
        inside->addWidget(retry_);
        inside->addWidget(password_);
        inside->addWidget(new PhraseCountLabel(password_, 0, passwordGroup));
        layout->addWidget(volumeGroup);
        layout->addWidget(passwordGroup);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    if (mode == Mode::VolumePassword) {
        // The wait label works on the OK button, so it can only be made once the button box
        // exists; adding it to the layout first puts it above the buttons.
        waitLabel_ = new PasswordWaitLabel(ok_, this);
        layout->addWidget(waitLabel_);
    }
    // accept and reject are virtual, so these connections reach the overrides below and OK cannot
    // bypass their checks.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Keeps the window from being smaller than its contents, also when a hidden line such as the
    // retry text appears later.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    password_->setFocus();
}

PassPhraseDlg::~PassPhraseDlg() = default;

void PassPhraseDlg::SetLongest(int characters)
{
    // Kept here as well as in the edits, because accept checks the length again and names this
    // limit in its message.
    longest_ = characters;
    password_->setLongest(characters);
    if (confirm_ != nullptr)
        confirm_->setLongest(characters);
}

void PassPhraseDlg::AllowVolumePassword(bool allow)
{
    allowVolume_ = allow;
    if (useVolume_ != nullptr)
        useVolume_->setEnabled(allow);
}

void PassPhraseDlg::SetVolumeName(const QString& name)
{
    if (volumeName_ != nullptr) {
        volumeName_->setText(name);
        volumeName_->setCursorPosition(0);
    }
}

void PassPhraseDlg::SetRetry(bool again)
{
    if (retry_ != nullptr)
        retry_->setVisible(again);
}

void PassPhraseDlg::onUseVolumeToggled(bool on)
{
    // Both edits are wiped whichever way the box changes, so no phrase typed earlier lingers
    // behind disabled edits or returns when the box is cleared. confirm_ needs no null test: the
    // signal is connected only in the mode that creates it.
    password_->clear();
    confirm_->clear();
    for (QWidget* widget : { static_cast<QWidget*>(password_), static_cast<QWidget*>(confirm_),
             static_cast<QWidget*>(passwordLabel_), static_cast<QWidget*>(confirmLabel_) })
        widget->setEnabled(!on);
}

SecretText PassPhraseDlg::takePassPhrase()
{
    return std::move(acceptedText_);
}

void PassPhraseDlg::accept()
{
    // The outcome is reset before any check, so an attempt that fails leaves neither a flag nor a
    // text from an earlier one.
    accepted_ = false;
    usesVolume_ = false;
    acceptedText_.clear();
    PanePrompts& prompts = GetPanePrompts();
    if (mode_ == Mode::VolumePassword) {
        acceptVolumePassword();
        return;
    }
    // The ticked box is tested first: its edits are empty by then and would fail the length check.
    if (useVolume_->isChecked()) {
        accepted_ = true;
        usesVolume_ = true;
        QDialog::accept();
        return;
    }
    // Equality comes before length, so "abc" typed twice is reported as too short, while "abc"
    // against "abcd" is reported as a mismatch. These early returns leave both edits as typed, for
    // the user to correct.
    if (!password_->sameText(*confirm_)) {
        // What is missing is told by the confirmation: typed, it does not match; empty, it is
        // still to be typed.
        if (!confirm_->isEmpty())
            prompts.Message(
                "", "Password does not match Confirmation - retype.", PanePrompts::Icon::Exclamation);
        else
            prompts.Message("", "Please confirm password.", PanePrompts::Icon::Information);
        return;
    }
    if (password_->length() < kMinimumLength) {
        prompts.Message("", kTooShort, PanePrompts::Icon::Exclamation);
        return;
    }
    if (password_->length() > longest_) {
        prompts.Message(
            "", QString::fromLatin1(kTooLong).arg(longest_).toStdString(), PanePrompts::Icon::Exclamation);
        return;
    }
    // The text leaves its edit only after every check has passed.
    acceptedText_ = password_->takeText();
    confirm_->clear();
    accepted_ = true;
    QDialog::accept();
}

int PassPhraseDlg::currentWait() const
{
    return waitLabel_ != nullptr ? waitLabel_->seconds() : 0;
}

void PassPhraseDlg::acceptVolumePassword()
{
    // Tested here as well as through the button, so a call to accept by another route does nothing
    // during the wait.
    if (waitLabel_->waiting())
        return; // still waiting after wrong passwords
    PanePrompts& prompts = GetPanePrompts();
    if (password_->isEmpty()) {
        prompts.Message(
            "Password Entry Error", "Please enter a password or select Cancel.", PanePrompts::Icon::Stop);
        return;
    }
    SecretText typed = password_->takeText();
    // Without a check, any text that is not empty goes on to be accepted.
    if (check_ && !check_(typed)) {
        typed.clear(); // the wrong text is dropped at once; the edit is empty for the next try
        // The message comes before the wait is started, so with the modal Qt box the countdown
        // does not run out while the message is still being read.
        prompts.Message("Password Entry Error", "Invalid password - try again.", PanePrompts::Icon::Stop);
        // Guessing is slowed down after a few wrong tries, never stopped: the owner must always
        // be able to get in with the right password.
        waitLabel_->start(tries_.wrong());
        password_->setFocus();
        return;
    }
    acceptedText_ = std::move(typed);
    accepted_ = true;
    QDialog::accept();
}

void PassPhraseDlg::endWait()
{
    if (waitLabel_ != nullptr)
        waitLabel_->end();
}

void PassPhraseDlg::reject()
{
    // Cancelling wipes the edits at once instead of leaving the text until the dialog is
    // destroyed.
    accepted_ = false;
    usesVolume_ = false;
    acceptedText_.clear();
    password_->clear();
    if (confirm_ != nullptr)
        confirm_->clear();
    QDialog::reject();
}

// ---------------------------------------------------------------------------------------------
// QtPasswordPrompt

QtPasswordPrompt::QtPasswordPrompt(std::function<QWidget*()> parent)
    : parent_(std::move(parent))
{ }

PasswordAnswer QtPasswordPrompt::ask(PassPhraseUse use)
{
    QCoreApplication* app = QCoreApplication::instance();
    // With no application object there is no thread to show a dialog on, so the request counts as
    // cancelled.
    if (app == nullptr)
        return PasswordAnswer(PasswordAnswer::Outcome::Cancel);
    // The direct call is required on this thread: a blocking queued call to one's own thread would
    // deadlock.
    if (QThread::currentThread() == app->thread())
        return askHere(use);
    // From a worker: the question goes to the user-interface thread, which answers it.
    PasswordAnswer answer;
    // Capturing the local answer by reference works because the blocking connection holds this
    // function until the lambda has finished.
    QMetaObject::invokeMethod(
        app,
        [this, &answer, use] {
            AssertOnUiThread();
            answer = askHere(use);
        },
        Qt::BlockingQueuedConnection);
    return answer;
}

PasswordAnswer QtPasswordPrompt::askHere(PassPhraseUse)
{
    // The use passed in is ignored, so the same dialog appears for each kind of request. An empty
    // parent function gives a dialog without a parent.
    PassPhraseDlg dialog(PassPhraseDlg::Mode::NewPassPhrase, parent_ ? parent_() : nullptr);
    dialog.AllowVolumePassword(true);
    if (dialog.exec() != QDialog::Accepted || !dialog.accepted())
        return PasswordAnswer(PasswordAnswer::Outcome::Cancel);
    // Must come before the phrase is taken: with the box ticked the phrase is empty, and the test
    // below would turn the choice into Cancel.
    if (dialog.UsesVolumePassword())
        return PasswordAnswer(PasswordAnswer::Outcome::UseVolumeProtection);
    SecretText phrase = dialog.takePassPhrase();
    if (phrase.empty())
        return PasswordAnswer(PasswordAnswer::Outcome::Cancel);
    return PasswordAnswer(PasswordAnswer::Outcome::PassPhrase, std::move(phrase));
}

} // namespace quarn
