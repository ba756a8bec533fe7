// "File Access Error" (template 506): the volume could not reach a linked file. The dialog says
// why (the path's access status), suggests what to do, lets the user type or browse for the
// file's new place and offers "Repair ..." (the "Volume Link Repair" dialog) for this link or all
// links under the old folder.
//
// AskCallback is the volume's file-access callback: it runs the dialog and answers the path to
// try again (the file's stored path after the repair), or nothing when the user cancelled or
// chose to delete the link (a deleted record is never tried again).
//
// Ownership: the dialog keeps its own copies of the paths; the file handle (may be null) must
// outlive the dialog. Threads: user-interface thread only (checked: UiThreadOnly). Modal.
#pragma once

#include "platform/qt/ui_thread.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quarn {

class FileItem;
class Volume;

class FileAccessErrorDlg : public QDialog {
    UiThreadOnly uiThread_;

public:
    static constexpr int kTemplate = 506;
    static constexpr int kPathEdit = 2020;
    static constexpr int kErrorText = 2021;
    static constexpr int kBrowse = 2022;
    static constexpr int kRepair = 2023;
    static constexpr int kActionText = 2024;
    static constexpr int kStatusPicture = 2025;
    // The status pictures: a folder, a file, a disk.
    static constexpr int kFolderPicture = 507;
    static constexpr int kFilePicture = 508;
    static constexpr int kDiskPicture = 509;
    static constexpr const char* kCaption = "File Access Error";
    static constexpr const char* kBrowseTitle = "Browse for new file location";
    static constexpr const char* kOnlyVolumeFiles = "Can only repair a file in the volume.";
    // Told when the file now named could not be secured as the volume's options ask.
    static constexpr const char* kNotSecured
        = "The file was found, but it could not be secured as the volume's security options ask.";
    // Told when Apply / Retry names no file that can be read: nothing changes and the dialog
    // stays for another path.
    static constexpr const char* kNotReadable = "No file can be read at the path given; nothing was changed.";
    // Told when the file was found but reading it failed.
    static constexpr const char* kReadFailed = "The file was found, but it could not be read.";

    FileAccessErrorDlg(FileItem* file, int status, QWidget* parent = nullptr);

    // The path shown (and kept as the old path when none is kept yet).
    void SetPath(const std::string& path) { path_ = path; }
    void SetOldPath(const std::string& path) { oldPath_ = path; }

    // Runs the dialog for the volume's file-access callback. `repaired` runs after OK (the
    // category tree shows what the repair changed). A record to delete is removed from the
    // event loop once the reader that asked has let go of it, and only while `currentVolume`
    // still answers the file's volume.
    static std::optional<std::string> AskCallback(FileItem* file, const std::string& path, int status,
        QWidget* parent, const std::function<void()>& repaired,
        const std::function<Volume*()>& currentVolume);

    // The picture and action text of an access status.
    static int pictureOf(int status);
    static const char* actionTextOf(int status);
    // The file dialog's filters for a path: "Files: *.ext" (when it has an extension) and
    // "All Files: *.*".
    static QString browseFilters(const std::string& path);
    // Why the path names no file that can be read ("No File Path", "File does not exist", a
    // folder, ...); empty when it names a readable regular file. Reads the file system.
    static std::string unreadableReason(const std::string& path);

    // How a file is browsed for (default: the open-file dialog); empty text when none chosen.
    using FileChooser
        = std::function<std::string(QWidget* parent, const QString& start, const QString& filters)>;
    void setFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }
    // How the repair dialog is run (default: VolumeLinkRepairDlg, modal). Gets the old folder,
    // the new folder (empty when none) and the file name; answers the result code, the folder
    // and file name it returned. Tests give their own.
    struct RepairAnswer {
        int choice = 0;
        bool accepted = false;
        std::string folder;
        std::string fileName;
    };
    using RepairRunner = std::function<RepairAnswer(QWidget* parent, const std::string& oldFolder,
        const std::string& newFolder, const std::string& name)>;
    void setRepairRunner(RepairRunner runner) { runRepair_ = std::move(runner); }

    QLineEdit* pathEdit() const { return edit_; }
    QPushButton* retryButton() const { return retry_; }
    QPushButton* browseButton() const { return browse_; }
    QPushButton* repairButton() const { return repair_; }
    int repairChoice() const { return choice_; }
    // What OK left to delete: this link, every missing link, or nothing.
    static constexpr int kNoRemoval = 0;
    static constexpr int kDeleteThisLink = 1;
    static constexpr int kDeleteAllLinks = 2;
    int pendingRemoval() const { return removal_; }

    int exec() override;
    void accept() override;

private:
    void browse();
    void runRepair();
    // Tells the user why the path given could not be used; the dialog stays, the path selected.
    void tellNotUsed(const char* what, const std::string& why);

    FileItem* file_;
    int status_;
    std::string path_;
    std::string oldPath_;
    std::optional<std::string> newPath_;
    bool pathEdited_ = false;
    int choice_ = 0;
    int removal_ = kNoRemoval;
    FileChooser chooseFile_;
    RepairRunner runRepair_;
    QLineEdit* edit_ = nullptr;
    QLabel* picture_ = nullptr;
    QLabel* action_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* retry_ = nullptr;
    QPushButton* browse_ = nullptr;
    QPushButton* repair_ = nullptr;
};

} // namespace quarn
