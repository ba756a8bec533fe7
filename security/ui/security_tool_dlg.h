// The security tool (template 618): explicit security actions on chosen files, whatever the
// volume's per-kind options say: encipher or decipher the contents, pack or restore the names,
// hide or unhide, make read-only or read-write. Each action has a three-state box: ticked does
// it, clear undoes it, the middle state (how every box opens) leaves it. The caller names the
// files (AddFile, SetTarget) or a whole volume (AddVolume) and sets the caption ("Volume Security
// Tool", "File Security Tool", ...). "Apply" runs the actions behind "Securing Progress", says
// file by file what was done and what could not be done, with the reason, and closes; "Options
// ..." opens the "Security" dialog.
//
// When enciphering or packing is asked and the volume has no linked-file or packing password
// yet, the volume password takes that place (and enciphering switches linked and external files
// to the volume password), so what the tool did can be undone later.
//
// Ownership: the volume must outlive the dialog; a list given with SetList must too. Threads:
// user-interface thread only (checked: UiThreadOnly). Modal.
#pragma once

#include "catalogue/file_item.h"
#include "platform/qt/ui_thread.h"

#include <QCheckBox>
#include <QDialog>

#include <string>
#include <vector>

class QLabel;
class QPlainTextEdit;

namespace quarn {

class ThumbnailListCtrl;
class Volume;

// A three-state box that goes from "no change" to "do it" to "undo it" and round again.
class ToolCheckBox : public QCheckBox {
    UiThreadOnly uiThread_;

public:
    using QCheckBox::QCheckBox;

protected:
    void nextCheckState() override;
};

class SecurityToolDlg : public QDialog {
    UiThreadOnly uiThread_;

public:
    static constexpr int kTemplate = 618;
    static constexpr int kEncryptBox = 2151;
    static constexpr int kMangleBox = 2165;
    static constexpr int kHiddenBox = 2163;
    static constexpr int kReadOnlyBox = 2164;
    static constexpr int kEncryptText = 2166;
    static constexpr int kMangleText = 2167;
    static constexpr int kHiddenText = 2168;
    static constexpr int kReadOnlyText = 2169;
    static constexpr int kNotes = 2155;
    static constexpr int kOptions = 2156;

    static constexpr const char* kVolumeToolTitle = "Volume Security Tool";
    static constexpr const char* kFileToolTitle = "File Security Tool";
    static constexpr const char* kSelectedFilesTitle = "Secure Tool for Selected Files";
    static constexpr const char* kListedFilesTitle = "Secure Tool for All Listed Files";
    static constexpr const char* kVolumeFilesTitle = "Secure Tool for All Volume Files";
    static constexpr const char* kNoFilesSelected = "No files selected - select files first.";
    static constexpr const char* kNoActionSelected = "No security action selected.";
    static constexpr const char* kNoPasswordSet = "No security password has been set - set security options.";
    static constexpr const char* kNoFilesFound = "No files found to process.";
    static constexpr const char* kOperationFailed = "Operation failed";
    static constexpr const char* kOperationFailedCaps = "Operation Failed";
    static constexpr const char* kReportHeading = "What was done, file by file:\n\n";

    explicit SecurityToolDlg(Volume& volume, QWidget* parent = nullptr);

    void SetTitle(const QString& title) { title_ = title; }
    void AddFile(const FileItem& file) { files_.push_back(file); }
    // A path to act on; `flag` is kept with it for the caller.
    void SetTarget(const std::string& path, bool flag) { targets_.push_back({ path, flag }); }
    void AddVolume(Volume* volume) { volumes_.push_back(volume); }
    // The list whose items show the files: item `indexes[i]` shows the i-th added file or target
    // (targets first) and gets its new name after Apply.
    void SetList(ThumbnailListCtrl* list, std::vector<int> indexes);

    // The action bits of the boxes as they stand (SecurityToolJob's bits).
    int actionBits() const;
    QString notesText() const;

    int exec() override;
    // "Apply".
    void accept() override;
    void OnOptions();

private:
    struct Target {
        std::string path;
        bool flag = false;
    };
    void updateTexts();
    bool preparePasswords(int actions);

    Volume& volume_;
    QString title_;
    std::vector<FileItem> files_;
    std::vector<Target> targets_;
    std::vector<Volume*> volumes_;
    ThumbnailListCtrl* list_ = nullptr;
    std::vector<int> indexes_;
    ToolCheckBox* encrypt_ = nullptr;
    ToolCheckBox* mangle_ = nullptr;
    ToolCheckBox* hidden_ = nullptr;
    ToolCheckBox* readOnly_ = nullptr;
    QLabel* encryptText_ = nullptr;
    QLabel* mangleText_ = nullptr;
    QLabel* hiddenText_ = nullptr;
    QLabel* readOnlyText_ = nullptr;
    QPlainTextEdit* notes_ = nullptr;
};

} // namespace quarn
