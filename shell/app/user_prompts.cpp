/*
 * Puts the program's questions to the user in modal Qt dialogs, and gives the same interface
 * defaults that need no window. A Qt prompt builds its dialog on the stack, runs it to its end and
 * translates the result; an answer other than the expected one becomes false, nothing or -1. Two
 * defaults are loops over simpler virtual calls: selectVolume repeats chooseVolume, and
 * askVolumePassword repeats askPassword with waitBeforeRetry between tries. The Qt class overrides
 * both loops with a single dialog each.
 */
#include "shell/app/user_prompts.h"

#include "core/debug_printf.h"
#include "core/settings/app_settings.h"
#include "resources/string_table.h"
#include "security/password_retry.h"
#include "shell/app/select_volume_dlg.h"
#include "shell/app/volume_holder.h"
#include "shell/controls/pass_phrase_dlg.h"

#include <chrono>
#include <thread>

#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace quarn {

namespace {

QString caption()
{
    // The length is passed along with the pointer, so the conversion does not rely on a
    // terminating zero.
    return QString::fromUtf8(kApplicationName.data(), static_cast<qsizetype>(kApplicationName.size()));
}

QString fromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

// The program's file dialogs: its own (not the desktop's) dialog, with the volume filter.
QFileDialog::Options dialogOptions()
{
    return QFileDialog::DontUseNativeDialog;
}

} // namespace

void QtUserPrompts::message(MessageKind kind, const std::string& text)
{
    QMessageBox::Icon icon = kind == MessageKind::Stop ? QMessageBox::Critical
        : kind == MessageKind::Warning                 ? QMessageBox::Warning
                                                       : QMessageBox::Information;
    QMessageBox box(icon, caption(), fromStd(text), QMessageBox::Ok, parent_);
    if (parent_ == nullptr) {
        // Before the program has a window of its own (at its start) a message stands above
        // every window of the desktop, where it cannot be missed behind another program's.
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
        // raise and activateWindow work on a window that is already shown, so show comes first;
        // exec then waits for the answer.
        box.show();
        box.raise();
        box.activateWindow();
    }
    box.exec();
}

bool QtUserPrompts::askYesNo(const std::string& text)
{
    QMessageBox box(
        QMessageBox::Question, caption(), fromStd(text), QMessageBox::Yes | QMessageBox::No, parent_);
    // Only a click on Yes gives true; a box closed in another way counts as No.
    return box.exec() == QMessageBox::Yes;
}

int UserPrompts::askChoice(
    MessageKind, const std::string& text, const std::vector<std::string>&, int yesButton)
{
    // The kind and the labels are dropped. With yesButton 0 and the buttons "Save to New Volume
    // ..." and "Close Volume", Yes returns 0, which means saving, and No returns -1, not 1.
    return askYesNo(text) ? yesButton : -1;
}

int showChoice(QWidget* parent, const QString& title, MessageKind kind, const std::string& text,
    const std::vector<std::string>& buttons)
{
    QMessageBox box(kind == MessageKind::Stop ? QMessageBox::Critical
            : kind == MessageKind::Warning    ? QMessageBox::Warning
                                              : QMessageBox::Question,
        title, fromStd(text), QMessageBox::NoButton, parent);
    // Keeps the buttons in the caller's order, because the box may lay them out differently and
    // the result must be an index into `buttons`.
    std::vector<QPushButton*> added;
    for (const std::string& label : buttons)
        added.push_back(box.addButton(fromStd(label), QMessageBox::ActionRole));
    // front() needs at least one element; with an empty list Qt adds its own OK button, and the
    // result is -1.
    if (!added.empty())
        box.setDefaultButton(added.front());
    box.exec();
    // exec's return value does not identify custom buttons, so the clicked one is found by
    // pointer: the second of three gives 1. A lone button is also Qt's escape button, so closing
    // such a box returns 0.
    for (size_t i = 0; i < added.size(); ++i)
        if (box.clickedButton() == added[i])
            return static_cast<int>(i);
    return -1;
}

int QtUserPrompts::askChoice(
    MessageKind kind, const std::string& text, const std::vector<std::string>& buttons, int)
{
    // The real buttons are shown, so the index that stands for Yes is not needed.
    return showChoice(parent_, caption(), kind, text, buttons);
}

VolumeChoice UserPrompts::chooseVolume(const std::string&, const std::filesystem::path&)
{
    // A default VolumeChoice carries Action::Cancel, so selectVolume below returns false at once
    // unless chooseVolume is overridden.
    return {};
}

bool UserPrompts::selectVolume(VolumeHolder& slot, AppSettings& settings, const std::string& problem)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path defaultVolume = fs::absolute(fs::path(settings.installationFolder) / "default.vol", ec);
    // Starts as the caller's problem and is replaced after each failed attempt, so the next
    // question tells the latest reason.
    std::string text = problem;
    for (;;) {
        const VolumeChoice choice
            = chooseVolume(text + "\n\n" + SelectVolumeDlg::kChooseAnother, settings.installationFolder);
        // Giving up leaves the settings' volume location as it was.
        if (choice.action == VolumeChoice::Action::Cancel)
            return false;
        if (choice.action == VolumeChoice::Action::Create) {
            const VolumeOpenResult created = slot.create(choice.path);
            if (created.ok())
                break;
            message(MessageKind::Warning, created.message);
        }
        // The installation folder's own volume is made when it is not there; any other missing
        // volume is the user's to find.
        const fs::path path = fs::absolute(choice.path, ec).lexically_normal();
        // Both paths are absolute and normalized, so "/q/./default.vol" matches "/q/default.vol";
        // links are not resolved. Another missing path goes to open, and its failure text becomes
        // the next question. These prompts are passed along to open.
        const VolumeOpenResult result = path == defaultVolume.lexically_normal() && !fs::exists(path, ec)
            ? slot.create(path)
            : slot.open(path, this);
        if (result.ok())
            break;
        text = result.message;
    }
    // Changed in memory only; nothing here writes the settings out. The path is taken from the
    // slot, not from what the user chose.
    settings.volume.volumeLocation = slot.path();
    return true;
}

bool QtUserPrompts::selectVolume(VolumeHolder& slot, AppSettings& settings, const std::string& problem)
{
    DebugPrintf("start-up volume: %s\n", problem.c_str());
    SelectVolumeDlg dialog(slot, settings, parent_);
    dialog.setProblem(problem);
    // Accepting the dialog is not enough: the caller goes on to use the slot, so it must hold an
    // open volume too.
    return dialog.exec() == QDialog::Accepted && slot.isOpen();
}

std::optional<SecretText> QtUserPrompts::askPassword(const std::string& volumeName, bool again)
{
    PassPhraseDlg dialog(PassPhraseDlg::Mode::VolumePassword, parent_);
    dialog.SetVolumeName(fromStd(volumeName));
    dialog.SetRetry(again);
    if (dialog.exec() != QDialog::Accepted || !dialog.accepted())
        return std::nullopt;
    return dialog.takePassPhrase();
}

bool UserPrompts::askVolumePassword(const std::string& volumeName, const VolumePasswordCheck& check)
{
    bool again = false;
    // Lives as long as this call and is told of each wrong password, never of a right one.
    PasswordRetry retry;
    for (;;) {
        std::optional<SecretText> typed = askPassword(volumeName, again);
        if (!typed)
            return false;
        const bool match = check(*typed);
        typed.reset(); // wiped at once
        if (match)
            return true;
        again = true;
        // Guessing is slowed down after a few wrong tries, never stopped: the owner must always
        // be able to get in with the right password.
        if (const int wait = retry.wrong(); wait > 0)
            waitBeforeRetry(wait);
    }
}

bool QtUserPrompts::askVolumePassword(const std::string& volumeName, const VolumePasswordCheck& check)
{
    PassPhraseDlg dialog(PassPhraseDlg::Mode::VolumePassword, parent_);
    dialog.SetVolumeName(fromStd(volumeName));
    // The dialog gets the check itself, so a wrong password is dealt with while it stays open, and
    // this override calls neither askPassword nor waitBeforeRetry.
    dialog.SetVolume(check);
    const bool given = dialog.exec() == QDialog::Accepted && dialog.accepted();
    dialog.takePassPhrase().clear(); // checked already; nothing of it is kept
    return given;
}

void UserPrompts::waitBeforeRetry(int seconds)
{
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

void QtUserPrompts::waitBeforeRetry(int seconds)
{
    if (seconds <= 0)
        return;
    // A small window without buttons that closes itself: the event loop keeps running meanwhile.
    QDialog wait(parent_);
    wait.setWindowTitle(caption());
    // The layout and the label are children of the window and are deleted with it when it leaves
    // scope.
    auto* layout = new QVBoxLayout(&wait);
    layout->addWidget(
        new QLabel(QStringLiteral("Too many incorrect passwords. Please wait %1 seconds before trying again.")
                       .arg(seconds),
            &wait));
    // The window is the timer's context object: if it is destroyed first, Qt drops the call
    // instead of reaching a dead dialog.
    QTimer::singleShot(std::chrono::seconds(seconds), &wait, &QDialog::accept);
    wait.exec();
}

bool QtUserPrompts::askOkCancel(const std::string& text)
{
    QMessageBox box(
        QMessageBox::Question, caption(), fromStd(text), QMessageBox::Ok | QMessageBox::Cancel, parent_);
    return box.exec() == QMessageBox::Ok;
}

std::optional<std::filesystem::path> QtUserPrompts::chooseFile(
    FileDialogKind kind, const std::string& title, const std::string& filter)
{
    QFileDialog dialog(parent_, fromStd(title), QString(), fromStd(filter));
    // setOptions replaces the whole set, so both flags go in one call; a second call would bring
    // the native dialog back.
    dialog.setOptions(dialogOptions() | QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(kind == FileDialogKind::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // AnyFile lets the user type a name that does not exist yet; ExistingFile accepts only one
    // that does.
    dialog.setFileMode(kind == FileDialogKind::Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // The emptiness test guards the front() call below.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().front().toStdString());
}

} // namespace quarn
