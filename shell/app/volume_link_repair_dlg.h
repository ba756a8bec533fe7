// "Volume Link Repair" (template 615): what to do with a linked file whose path no longer
// exists. The user deletes the link or repairs its path, for this link only or for every link
// under the old folder; a repair of all links needs a new folder (browsed for).
//
// Result codes after OK: 1 delete this link, 2 delete every link that references the old
// folder, 3 repair this link's path, 4 repair the path of every link under the old folder
// (0: nothing chosen yet).
//
// Threads: user-interface thread only (checked: UiThreadOnly). Modal.
#pragma once

#include "platform/qt/ui_thread.h"

#include <QDialog>

#include <functional>
#include <string>

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace quarn {

class VolumeLinkRepairDlg : public QDialog {
    UiThreadOnly uiThread_;

public:
    static constexpr int kTemplate = 615;
    static constexpr int kNothing = 0;
    static constexpr int kDeleteThisLink = 1;
    static constexpr int kDeleteAllLinks = 2;
    static constexpr int kRepairThisLink = 3;
    static constexpr int kRepairAllLinks = 4;
    static constexpr const char* kCaption = "Volume Link Repair";
    static constexpr const char* kBrowseTitle = "Select New Directory for Repair Action";
    static constexpr const char* kNoNewDirectory = "Must first Browse for New Directory location";
    static constexpr const char* kNoNewDirectoryCaption = "No New Directory Specified";

    explicit VolumeLinkRepairDlg(QWidget* parent = nullptr);

    void SetOldPath(const std::string& folder) { oldPath_ = folder; }
    void SetNewPath(const std::string& folder) { newPath_ = folder; }
    void SetFileName(const std::string& name) { fileName_ = name; }
    const std::string& GetNewPath() const { return newPath_; }
    const std::string& GetFileName() const { return fileName_; }
    int result() const { return result_; }

    // How a folder is browsed for: by default the folder dialog (file-system folders only);
    // empty text when none was chosen. Tests give their own.
    using FolderChooser = std::function<std::string(QWidget* parent, const std::string& start)>;
    void setFolderChooser(FolderChooser chooser) { chooseFolder_ = std::move(chooser); }

    QRadioButton* deleteChoice() const { return delete_; }
    QRadioButton* repairChoice() const { return repair_; }
    QRadioButton* selectedOnlyChoice() const { return selectedOnly_; }
    QRadioButton* allLinksChoice() const { return allLinks_; }
    QPushButton* browseButton() const { return browse_; }
    QLineEdit* newPathEdit() const { return newEdit_; }

    int exec() override;
    void accept() override;

private:
    void browseFolder();

    std::string oldPath_;
    std::string newPath_;
    std::string fileName_;
    int result_ = kNothing;
    FolderChooser chooseFolder_;
    QRadioButton* delete_ = nullptr;
    QRadioButton* repair_ = nullptr;
    QRadioButton* selectedOnly_ = nullptr;
    QRadioButton* allLinks_ = nullptr;
    QPushButton* browse_ = nullptr;
    QLineEdit* oldEdit_ = nullptr;
    QLineEdit* newEdit_ = nullptr;
    QLineEdit* nameEdit_ = nullptr;
};

} // namespace quarn
