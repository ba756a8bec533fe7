// "Confirm Directory Security Changes" (template 5007): before the files of a folder are secured
// or unsecured, the user confirms and chooses the scope: the sub-folders, the linked files (the
// volume's files kept in the folder), the external files (the folder's other files), and of
// those either only the files of a kind the program knows or all of them. Everything is ticked
// when it opens, "supported external files only" chosen; the two choices are offered only while
// external files are ticked. The caller sets the caption ("Enable directory security" /
// "Disable directory security").
//
// Threads: user-interface thread only (checked: UiThreadOnly). Modal.
#pragma once

#include "platform/qt/ui_thread.h"

#include <QDialog>

#include <string>

class QCheckBox;
class QRadioButton;

namespace quarn {

class ConfirmDirSecurityDlg : public QDialog {
    UiThreadOnly uiThread_;

public:
    static constexpr int kTemplate = 5007;
    static constexpr int kDirectoryPath = 5184;
    static constexpr int kSubDirectories = 5173;
    static constexpr int kLinkedFiles = 5175;
    static constexpr int kExternalFiles = 5176;
    static constexpr int kSupportedOnly = 5177;
    static constexpr int kAllExternal = 5178;
    static constexpr const char* kEnableTitle = "Enable directory security";
    static constexpr const char* kDisableTitle = "Disable directory security";

    ConfirmDirSecurityDlg(const QString& title, const std::string& directory, QWidget* parent = nullptr);

    bool includeSubDirectories() const;
    bool applyToLinked() const;
    bool applyToExternal() const;
    // Only files of a known kind among the external files (meaningful while they apply).
    bool supportedOnly() const;

    QCheckBox* subDirectoriesBox() const { return sub_; }
    QCheckBox* linkedBox() const { return linked_; }
    QCheckBox* externalBox() const { return external_; }
    QRadioButton* supportedOnlyChoice() const { return supported_; }
    QRadioButton* allExternalChoice() const { return all_; }

private:
    QCheckBox* sub_ = nullptr;
    QCheckBox* linked_ = nullptr;
    QCheckBox* external_ = nullptr;
    QRadioButton* supported_ = nullptr;
    QRadioButton* all_ = nullptr;
};

} // namespace quarn
