/*
 * Tells the user why a file cannot be reached and turns the answer into a change of the volume's
 * record. AskCallback runs the dialog: exec fills the controls from the status and the path, then
 * typing, browse and runRepair set newPath_, pathEdited_ and choice_ without changing the volume.
 * accept acts on these, and keeps the dialog open when the new path cannot be used. Removals are
 * merely noted there; AskCallback carries them out later from the event loop. oldPath_ keeps the
 * path that failed, as the starting point for browsing and repair.
 */
#include "shell/app/file_access_error_dlg.h"

#include "catalogue/file_item.h"
#include "catalogue/path_access.h"
#include "catalogue/volume.h"
#include "core/debug_printf.h"
#include "shell/app/volume_link_repair_dlg.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <sys/stat.h>
#include <unistd.h>

namespace quarn {

namespace {

// The folder of a path (up to its last separator, without it) and its file name.
std::string folderOf(const std::string& path)
{
    // Both separators count, so "C:\docs\a.txt" gives "C:\docs". A bare name and a file directly
    // under the root both give an empty folder: in "/a.txt" the cut is at 0.
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

std::string nameOf(const std::string& path)
{
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

QStyle::StandardPixmap standardPictureOf(int picture)
{
    switch (picture) {
    case FileAccessErrorDlg::kFolderPicture:
        return QStyle::SP_DirIcon;
    case FileAccessErrorDlg::kDiskPicture:
        return QStyle::SP_DriveFDIcon;
    default:
        return QStyle::SP_FileIcon;
    }
}

} // namespace

int FileAccessErrorDlg::pictureOf(int status)
{
    switch (status) {
    case kInvalidDriveLetter:
    case kNoDiskInDrive:
    case kWrongDiskInDrive:
        return kDiskPicture;
    case kDirectoryMissing:
    case kDirectoryAccessDenied:
        return kFolderPicture;
    default:
        return kFilePicture;
    }
}

const char* FileAccessErrorDlg::actionTextOf(int status)
{
    switch (status) {
    case kNoFilePath:
        return " No file path exists - select `Repair ...' to delete.";
    case kInvalidDriveLetter:
        return " Select another drive letter.";
    case kNoDiskInDrive:
        return " Place disk in drive and select `Retry'.";
    case kWrongDiskInDrive:
        return " Wrong disk in drive - try another and select `Retry'.";
    case kDirectoryMissing:
        return " Browse for the new directory location and `Retry'.";
    case kFileMissing:
        return " Browse for an alternate location or select `Repair ...' to delete.";
    case kDirectoryAccessDenied:
    case kFileAccessDenied:
        return " Login as a different user, or display another file.";
    case kFileHasNoData:
        return " Browse for another file to display, or select `Repair ...' to delete.";
    case kAccessOk:
        return " File path is OK, retry.";
    default:
        return " Check location of file path with Explorer.";
    }
}

QString FileAccessErrorDlg::browseFilters(const std::string& path)
{
    // Only the name is searched, so a dot in a folder does not count. "/a.b/notes.txt" gives
    // "Files: *.txt (*.txt);;All Files: *.* (*)", while a name without a dot gets the general
    // filter alone. Qt separates filters by ";;" and reads the patterns from the parentheses.
    const std::string name = nameOf(path);
    const size_t dot = name.rfind('.');
    const QString all = QStringLiteral("All Files: *.* (*)");
    if (dot == std::string::npos)
        return all;
    const QString pattern = QStringLiteral("*") + QString::fromStdString(name.substr(dot));
    return QStringLiteral("Files: %1 (%1);;").arg(pattern) + all;
}

std::string FileAccessErrorDlg::unreadableReason(const std::string& path)
{
    if (path.empty())
        return accessStatusText(kNoFilePath);
    struct stat st { };
    if (stat(path.c_str(), &st) != 0) {
        // The first obstacle on the way: a missing or closed folder, or the file itself.
        std::string where;
        const int status = checkPathAccess(where, path.c_str(), 0);
        // If checkPathAccess finds no obstacle although stat failed, the file is reported missing,
        // so the user is not told that the path is fine.
        const int shown = status == kAccessOk ? kFileMissing : status;
        std::string why = accessStatusText(shown);
        if ((shown == kDirectoryMissing || shown == kDirectoryAccessDenied) && !where.empty())
            why += " (" + where + ")";
        return why;
    }
    // stat follows symbolic links, so a link is judged by its target. The type is tested before
    // the permission because a readable folder would pass access as well.
    if (S_ISDIR(st.st_mode))
        return "it is a folder, not a file";
    if (!S_ISREG(st.st_mode))
        return "it is not a regular file";
    if (access(path.c_str(), R_OK) != 0)
        return accessStatusText(kFileAccessDenied);
    return {};
}

FileAccessErrorDlg::FileAccessErrorDlg(FileItem* file, int status, QWidget* parent)
    : QDialog(parent)
    , file_(file)
    , status_(status)
{
    setObjectName(QString::number(kTemplate));
    setWindowTitle(QString::fromLatin1(kCaption));
    // browse and runRepair open their dialogs through these two functions. A cancelled file dialog
    // returns a null string, which becomes the empty string that browse takes as no choice.
    chooseFile_ = [](QWidget* owner, const QString& start, const QString& filters) {
        return QFileDialog::getOpenFileName(owner, QString::fromLatin1(kBrowseTitle), start, filters)
            .toStdString();
    };
    runRepair_ = [](QWidget* owner, const std::string& oldFolder, const std::string& newFolder,
                     const std::string& name) {
        VolumeLinkRepairDlg repair(owner);
        repair.SetOldPath(oldFolder);
        if (!newFolder.empty())
            repair.SetNewPath(newFolder);
        repair.SetFileName(name);
        RepairAnswer answer;
        answer.accepted = repair.exec() == QDialog::Accepted;
        answer.choice = repair.result();
        answer.folder = repair.GetNewPath();
        answer.fileName = repair.GetFileName();
        return answer;
    };

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    picture_ = new QLabel(this);
    picture_->setObjectName(QString::number(kStatusPicture));
    error_ = new QLabel(this);
    error_->setObjectName(QString::number(kErrorText));
    action_ = new QLabel(this);
    action_->setObjectName(QString::number(kActionText));
    action_->setWordWrap(true);
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QString::number(kPathEdit));
    grid->addWidget(picture_, 0, 0, 3, 1, Qt::AlignTop);
    grid->addWidget(new QLabel(QStringLiteral("Error:"), this), 0, 1);
    grid->addWidget(error_, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Path:"), this), 1, 1);
    grid->addWidget(edit_, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Action:"), this), 2, 1);
    grid->addWidget(action_, 2, 2);
    grid->setColumnStretch(2, 1);
    layout->addLayout(grid);

    auto* buttons = new QDialogButtonBox(this);
    retry_ = buttons->addButton(QStringLiteral("Apply / Retry"), QDialogButtonBox::AcceptRole);
    retry_->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    // Buttons with ActionRole raise neither accepted nor rejected, so Browse and Repair need their
    // own connections and leave the dialog open.
    browse_ = buttons->addButton(QStringLiteral("Browse ..."), QDialogButtonBox::ActionRole);
    browse_->setObjectName(QString::number(kBrowse));
    repair_ = buttons->addButton(QStringLiteral("Repair ..."), QDialogButtonBox::ActionRole);
    repair_->setObjectName(QString::number(kRepair));
    connect(buttons, &QDialogButtonBox::accepted, this, &FileAccessErrorDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &FileAccessErrorDlg::reject);
    connect(browse_, &QPushButton::clicked, this, [this] { browse(); });
    connect(repair_, &QPushButton::clicked, this, [this] { runRepair(); });
    layout->addWidget(buttons);
    resize(520, sizeHint().height());
}

int FileAccessErrorDlg::exec()
{
    const int picture = pictureOf(status_);
    const int side = style()->pixelMetric(QStyle::PM_LargeIconSize);
    picture_->setPixmap(style()->standardIcon(standardPictureOf(picture)).pixmap(side, side));
    picture_->setProperty("picture", picture);
    {
        const QSignalBlocker quiet(edit_);
        edit_->setText(QString::fromStdString(path_));
    }
    // Has to be filled before the user can press Browse or Repair, which both start from it; a
    // value set earlier is kept.
    if (oldPath_.empty())
        oldPath_ = path_;
    action_->setText(QString::fromLatin1(actionTextOf(status_)));
    error_->setText(QStringLiteral(" ") + QString::fromLatin1(accessStatusText(status_)));
    repair_->setEnabled(file_ != nullptr);
    // Typing in the path makes it the new path.
    connect(edit_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // textEdited comes from the user's typing and not from setText, so the path shown at first
        // does not count as an edit. Clearing the field does: newPath_ then holds an empty string,
        // which unreadableReason reports as no path.
        newPath_ = text.toStdString();
        pathEdited_ = true;
    });
    return QDialog::exec();
}

void FileAccessErrorDlg::browse()
{
    const QString start = QString::fromStdString(existingPathPart(oldPath_.c_str(), 0));
    const std::string chosen = chooseFile_(this, start, browseFilters(oldPath_));
    if (chosen.empty())
        return;
    newPath_ = chosen;
    pathEdited_ = true;
    const QSignalBlocker quiet(edit_);
    edit_->setText(QString::fromStdString(chosen));
}

void FileAccessErrorDlg::runRepair()
{
    if (file_ == nullptr) {
        QMessageBox::warning(this, windowTitle(), QString::fromLatin1(kOnlyVolumeFiles));
        return;
    }
    const std::string oldFolder = folderOf(oldPath_);
    std::string newFolder;
    // With "/a/x.txt" as the old path and "/b/y.txt" typed, the repair dialog gets "/a", "/b" and
    // the old name "x.txt". If the folder is unchanged, newFolder stays empty and no new folder is
    // preset.
    if (pathEdited_ && newPath_) {
        std::string edited = folderOf(*newPath_);
        if (edited != oldFolder)
            newFolder = std::move(edited);
    }
    RepairAnswer answer = runRepair_(this, oldFolder, newFolder, nameOf(oldPath_));
    if (!answer.accepted)
        return;
    // The choice is only remembered until accept. It is kept even if the answer lacks a folder or
    // a name, and newPath_ then stays as it was.
    choice_ = answer.choice;
    if (!answer.folder.empty() && !answer.fileName.empty()) {
        newPath_ = answer.folder + "/" + answer.fileName;
        pathEdited_ = true;
        const QSignalBlocker quiet(edit_);
        edit_->setText(QString::fromStdString(*newPath_));
    }
}

void FileAccessErrorDlg::tellNotUsed(const char* what, const std::string& why)
{
    // newPath_ must hold a value here; accept calls this only after testing it.
    QString text = QString::fromLatin1(what) + QStringLiteral("\n\n\"") + QString::fromStdString(*newPath_)
        + QStringLiteral("\"");
    if (!why.empty())
        text += QStringLiteral(": ") + QString::fromStdString(why);
    QMessageBox::warning(this, windowTitle(), text);
    edit_->setFocus();
    edit_->selectAll();
}

void FileAccessErrorDlg::accept()
{
    // Without a file there is no record to change, and choices of 5 and above change nothing
    // either: the dialog just closes as accepted.
    if (file_ != nullptr && choice_ < 5) {
        Volume* volume = file_->volume();
        switch (choice_) {
        case 0:
        case 3:
            if (pathEdited_ && newPath_) {
                // A path naming no readable file changes nothing: the user is told why and may
                // give another.
                const std::string why = unreadableReason(*newPath_);
                if (!why.empty()) {
                    tellNotUsed(kNotReadable, why);
                    return;
                }
                // An answer of 1 is success; 2 means that the record follows the new file but the
                // file was not secured, which still counts as accepted after a warning. Any other
                // answer, or 2 without a volume, keeps the dialog open.
                const int pointed = file_->loadFromFile(newPath_->c_str());
                if (pointed == 2 && volume != nullptr) {
                    // The record follows the new file, which stays in the clear: the user is told.
                    QMessageBox::warning(this, windowTitle(),
                        QString::fromLatin1(kNotSecured) + QStringLiteral("\n\n")
                            + QString::fromStdString(volume->lastAddError()));
                } else if (pointed != 1) {
                    DebugPrintf("file access: the file could not be pointed at its new path\n");
                    // The path passed this check just before the load, so it is examined again: if
                    // it still looks readable, the message says that the read failed instead.
                    const std::string later = unreadableReason(*newPath_);
                    tellNotUsed(later.empty() ? kReadFailed : kNotReadable, later);
                    return;
                }
            }
            break;
        case 1:
            // Only noted, since the reader that asked may still hold handles; AskCallback
            // schedules the removal.
            removal_ = kDeleteThisLink;
            break;
        case 2:
            if (newPath_)
                removal_ = kDeleteAllLinks;
            break;
        case 4:
            // Works on the volume's links by folder rather than on this one record; without a new
            // path or a volume nothing is changed and the dialog still closes.
            if (newPath_ && volume != nullptr)
                volume->links().repairLinkPaths(
                    (folderOf(oldPath_) + "/").c_str(), folderOf(*newPath_).c_str());
            break;
        default:
            break;
        }
    }
    QDialog::accept();
}

std::optional<std::string> FileAccessErrorDlg::AskCallback(FileItem* file, const std::string& path,
    int status, QWidget* parent, const std::function<void()>& repaired,
    const std::function<Volume*()>& currentVolume)
{
    FileAccessErrorDlg dialog(file, status, parent);
    dialog.SetPath(path);
    if (dialog.exec() != QDialog::Accepted || file == nullptr)
        return std::nullopt;
    const int removal = dialog.pendingRemoval();
    if (removal == kNoRemoval) {
        // accept has already pointed the record at any new path, so the text read below is current
        // and the caller can retry with it.
        if (repaired)
            repaired();
        return file->recordText();
    }
    // The record goes once the reader that asked has finished with its handles: the read gives
    // up now and is not tried again.
    Volume* volume = file->volume();
    // Taken as a number now, because file may no longer exist when the timer fires.
    const int fileId = file->fileId();
    QObject* context = parent != nullptr ? static_cast<QObject*>(parent) : qApp;
    // A zero timer fires from the event loop, after this function has returned. If context is
    // destroyed first, Qt drops the call.
    QTimer::singleShot(0, context, [volume, fileId, removal, repaired, currentVolume] {
        // The pointer is compared before it is used, as a closed volume must not be touched;
        // without currentVolume this cannot be established and nothing is removed.
        if (volume == nullptr || !currentVolume || currentVolume() != volume)
            return; // the volume was closed meanwhile
        if (removal == kDeleteThisLink) {
            FileItem gone = volume->fileItem(fileId);
            if (!gone.removeFromVolume())
                DebugPrintf("file access: file %d could not be removed\n", fileId);
        } else {
            volume->links().removeMissingLinks();
        }
        if (repaired)
            repaired();
    });
    return std::nullopt;
}

} // namespace quarn
