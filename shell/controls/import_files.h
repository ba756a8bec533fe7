// The "Import Files" command: Qt's own (non-native) file dialog, extended below by a panel of the
// program's own: the import method ("Keep original", "Delete original", "Link to original"), a
// category tree for the target categories and the "Automatic Categorisation" switch, with the
// program's "Import" and "Cancel" buttons in place of the dialog's own. Files, or folders, chosen
// there go through the "Adding files" dialog.
//
// ImportFiles is the state the dialog and the command share (one for the program): the automatic
// and include-subdirectories flags, the chosen file type (1-based filter index) and the chosen
// target categories.
//
// Ownership: Qt parent/child; the dialog owns its chosen paths. Threads: user-interface thread only
// (checked: the dialog holds UiThreadOnly; ImportFiles::instance() and ImportFilesCommand assert on
// entry: AssertOnUiThread). The file-type helpers are pure, for any thread.
#pragma once

#include "platform/qt/ui_thread.h"

#include <QFileDialog>

#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace quarn {

class CategoryTree;
class Volume;
struct AddFilesEnvironment;
struct AppSettings;

class ImportFiles {
public:
    static ImportFiles& instance();

    // Automatic on, subdirectories off, file type 1, no targets.
    void Reset();
    // The next chosen category id; -1 after the last, and the following call starts over.
    int GetNextTargetCategory();
    bool automatic() const { return automatic_; }
    bool includeSubdirectories() const { return subdirectories_; }
    int fileType() const { return fileType_; }
    const std::vector<int>& targets() const { return targets_; }

private:
    friend class AddFilesOpenDlg;

    bool automatic_ = true;
    bool subdirectories_ = false;
    int fileType_ = 1;
    std::vector<int> targets_;
    size_t next_ = 0;
    int keepIndex_ = 0;
    int deleteIndex_ = 1;
    int linkIndex_ = 2;
};

// The extension list of a file type of the dialog: 1 pictures, 2 sounds, 3 movies, 4 (and any
// other) every file.
std::string ExtensionListForFileType(int fileType);
// The dialog's filter of a file type: "Picture Files *.jpg,*.gif,*.tif,*.bmp,*.png,*.pcx,*.tga"
// with the patterns of every extension of every kind a picture reader reads, the sound and the
// movie kinds of the catalogue's type table likewise, "All Files (*)" for 4 and any other.
QString NameFilterForFileType(int fileType);
// Names typed each in quotation marks ("a b.jpg" "say "hi".jpg"): each name ends at a quotation
// mark followed by a blank or the end. Empty when the text is not such a list.
QStringList SplitQuotedNames(const QString& text);

class AddFilesOpenDlg : public QFileDialog {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    static constexpr int kTemplatePlaceholder = 1119;
    static constexpr int kImportButton = 1557;
    static constexpr int kCancelButton = 2084;
    static constexpr int kMethodCombo = 1558;
    static constexpr int kSubdirectories = 1559;
    static constexpr int kTree = 1560;
    static constexpr int kAutomatic = 1561;
    static constexpr int kNameBufferBytes = 100000;
    static constexpr const char* kCaption = "Import Files Into Volume";

    // volume: the categories offered; settings: "copyFiles" (read at start, set on Import).
    AddFilesOpenDlg(Volume* volume, AppSettings* settings, QWidget* owner);
    ~AddFilesOpenDlg() override;

    // 0 when the user cancelled (or the names did not fit the name buffer), else 1.
    int DoModal();
    // The next chosen full path; "" after the last.
    std::string GetNextFileName();
    const std::vector<std::string>& chosenPaths() const { return chosen_; }

    CategoryTree* tree() const { return tree_; }
    QComboBox* methodCombo() const { return method_; }
    QCheckBox* automaticCheck() const { return automatic_; }
    QCheckBox* subdirectoriesCheck() const { return subdirectories_; }
    QPushButton* importButton() const { return import_; }
    QPushButton* cancelButton() const { return cancel_; }
    QLineEdit* nameEdit() const;

public slots:
    // Enter, or a file opened in the list: a folder typed into the name field is opened, else
    // the chosen names are imported.
    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnImport();
    // Shows the folder the name field names (true), emptied; false when it names none.
    bool OpenTypedFolder();
    // The names chosen, whole: the list's choice, or what was typed (one name of any
    // characters, several each in quotation marks, or a path).
    std::vector<std::string> namesChosen() const;

    Volume* volume_;
    AppSettings* settings_;
    CategoryTree* tree_ = nullptr;
    QComboBox* method_ = nullptr;
    QCheckBox* automatic_ = nullptr;
    QCheckBox* subdirectories_ = nullptr;
    QPushButton* import_ = nullptr;
    QPushButton* cancel_ = nullptr;
    std::vector<std::string> chosen_;
    size_t next_ = 0;
};

// The command: the open dialog, the extension list of its file type, the chosen categories
// selected in the volume, then the "Adding files" dialog and a refresh of the file view.
// True when files were added (the adding dialog ran).
bool ImportFilesCommand(const AddFilesEnvironment& environment);

} // namespace quarn
