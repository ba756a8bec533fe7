#include "shell/app/user_prompts.h"

#include "resources/string_table.h"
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

const QString kVolumeFilter = QStringLiteral("Quarn volumes (*.vol);;All files (*)");

} // namespace

void QtUserPrompts::message(MessageKind kind, const std::string& text)
{
    QMessageBox::Icon icon = kind == MessageKind::Stop ? QMessageBox::Critical
        : kind == MessageKind::Warning                 ? QMessageBox::Warning
                                                       : QMessageBox::Information;
    QMessageBox box(icon, caption(), fromStd(text), QMessageBox::Ok, parent_);
    box.exec();
}

bool QtUserPrompts::askYesNo(const std::string& text)
{
    QMessageBox box(
        QMessageBox::Question, caption(), fromStd(text), QMessageBox::Yes | QMessageBox::No, parent_);
    return box.exec() == QMessageBox::Yes;
}

VolumeChoice QtUserPrompts::chooseVolume(const std::string& problem, const std::filesystem::path& folder)
{
    QMessageBox box(QMessageBox::Warning, caption(), fromStd(problem), QMessageBox::NoButton, parent_);
    QPushButton* open = box.addButton(QStringLiteral("&Open Volume..."), QMessageBox::AcceptRole);
    QPushButton* create = box.addButton(QStringLiteral("&New Volume..."), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(open);
    box.exec();
    VolumeChoice choice;
    const QString start = QString::fromStdString(folder.string());
    if (box.clickedButton() == open) {
        QString name = QFileDialog::getOpenFileName(
            parent_, QStringLiteral("Open Volume"), start, kVolumeFilter, nullptr, dialogOptions());
        if (!name.isEmpty())
            choice = { VolumeChoice::Action::Open, name.toStdString() };
    } else if (box.clickedButton() == create) {
        QFileDialog dialog(parent_, QStringLiteral("New Volume"), start, kVolumeFilter);
        dialog.setOptions(dialogOptions());
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("vol"));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            choice = { VolumeChoice::Action::Create, dialog.selectedFiles().front().toStdString() };
    }
    return choice;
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
    auto* layout = new QVBoxLayout(&wait);
    layout->addWidget(
        new QLabel(QStringLiteral("Too many incorrect passwords. Please wait %1 seconds before trying again.")
                       .arg(seconds),
            &wait));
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
    dialog.setOptions(dialogOptions() | QFileDialog::DontConfirmOverwrite);
    dialog.setAcceptMode(kind == FileDialogKind::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(kind == FileDialogKind::Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().front().toStdString());
}

} // namespace quarn
