// FileProp: the "File Properties" sheet of one catalogued file. "General" shows what the volume
// holds of it (name, type, dates, path, sources, sizes, pixels, how it is stored); "Description"
// edits its title and description (the file's text annotation); "Categories" edits the
// categories it belongs to; "Annotations" lists the audio files attached to it, adds files picked
// in the selection dialog (sounds from the volume, any file from disk), drops them and plays
// them. Every page shows the file's preview picture (its thumbnail, or its kind's picture) beside
// its name, type and author; a sound's or movie's length is probed on one of the shared task
// workers (no sound device is opened) and shown when known. Edits go through the file's own calls
// (setAnnotation, recategorize, removeProperty), so the index categories and the category counts stay right,
// and each applied page writes the volume out at once. A page the user changed nothing on applies nothing.
//
// Ownership: the sheet keeps its own copy of the file handle; the volume must stay open while
// the sheet is shown (a file that left the volume meanwhile is reported, nothing is changed).
// The General page holds its probe's job: it cancels it when the page goes and waits for a probe
// already under way (it reads the file), so the volume is not read after the sheet closes.
// Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "catalogue/file_item.h"
#include "core/threads/task_workers.h"
#include "options/ui/file_preview.h"
#include "platform/qt/ui_thread.h"

#include <QDialog>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QDialogButtonBox;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace quarn {

class FileProp;

// A page of the sheet: filled when first shown, applied on OK or Apply when it was changed.
class FilePropPage : public QWidget {
    UiThreadOnly uiThread_;

public:
    explicit FilePropPage(FileProp& sheet);
    virtual void fill() = 0;
    // False when applying failed (the page says why).
    virtual bool apply() = 0;
    bool filled() const { return filled_; }
    void ensureFilled();

protected:
    FileProp& sheet_;
    bool filled_ = false;
};

class CFilePropGeneral : public FilePropPage {
public:
    enum Field {
        kName,
        kType,
        kAuthor,
        kCreation,
        kModify,
        kImport,
        kPath,
        kDisk,
        kFileUrl,
        kPageUrl,
        kSourceGroup,
        kSourceHost,
        kFileSize,
        kMediaSize,
        kFieldCount
    };
    using FilePropPage::FilePropPage;
    ~CFilePropGeneral() override;
    void fill() override;
    bool apply() override { return true; }
    QString fieldText(Field field) const;
    // "Duration: %d hr, %d min, %.1f sec" for a length in seconds.
    static std::string DurationText(double seconds);
    // True once a sound's or movie's length has been probed and shown (at once for others).
    bool mediaSizeKnown() const { return mediaSizeKnown_; }
    QCheckBox* linkedCheck() const { return linked_; }
    QCheckBox* volumeCheck() const { return inVolume_; }
    QCheckBox* encryptedCheck() const { return encrypted_; }
    QCheckBox* mangledCheck() const { return mangled_; }

private:
    std::vector<QLineEdit*> fields_;
    QCheckBox* linked_ = nullptr;
    QCheckBox* inVolume_ = nullptr;
    QCheckBox* encrypted_ = nullptr;
    QCheckBox* mangled_ = nullptr;
    TaskGroup probe_; // the length probe
    bool mediaSizeKnown_ = false;
};

class CFilePropText : public FilePropPage {
public:
    static constexpr int kTitleEdit = 1915;
    static constexpr int kDescriptionEdit = 1884;
    using FilePropPage::FilePropPage;
    void fill() override;
    bool apply() override;
    QLineEdit* titleEdit() const { return title_; }
    QPlainTextEdit* descriptionEdit() const { return description_; }
    bool changed() const { return changed_; }

private:
    QLineEdit* title_ = nullptr;
    QPlainTextEdit* description_ = nullptr;
    bool changed_ = false;
};

class CFilePropCat : public FilePropPage {
public:
    static constexpr int kList = 1913;
    static constexpr const char* kCannotDeleteDownload = "Cannot delete category (use Download Accept)";
    static constexpr const char* kCannotDelete = "Cannot delete category at this time";
    static constexpr const char* kConfirmRemove = "Confirm removal of file from this category.";
    static constexpr const char* kNoCategories = "No categories to remove.";
    static constexpr const char* kConfirmRemoveAll = "Confirm removal of all categories";
    static constexpr const char* kSomeKept = "Some categories could not be removed.";

    using FilePropPage::FilePropPage;
    void fill() override;
    bool apply() override;

    // Adds rows for categories not listed yet (what the "Select Category" dialog answers).
    void AddCategories(const std::vector<int>& ids);
    void DeleteSelected();
    void DeleteAll();
    // Why the row's category cannot be removed from the file ("" when it can).
    std::string RemovalFault(int categoryId) const;
    std::vector<int> listedCategories() const;

    QTreeWidget* list() const { return list_; }
    QCheckBox* welcomeCheck() const { return welcome_; }
    QCheckBox* displayCheck() const { return display_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* deleteButton() const { return delete_; }
    QPushButton* deleteAllButton() const { return deleteAll_; }

private:
    void addRow(int id);
    void updateChecks();
    void chooseCategories();

    QTreeWidget* list_ = nullptr;
    QCheckBox* welcome_ = nullptr;
    QCheckBox* display_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* deleteAll_ = nullptr;
    bool changed_ = false;
};

class CFilePropAnno : public FilePropPage {
public:
    static constexpr int kList = 1897;
    static constexpr int kAddButton = 1920;
    static constexpr int kDeleteButton = 1910;
    static constexpr const char* kOnlyAudio = "Can only add Audio files.";
    static constexpr const char* kConfirmDelete = "Confirm deletion of annotation";
    static constexpr const char* kNoAnnotations = "No annotations to remove.";
    static constexpr const char* kConfirmDeleteAll = "Confirm removal of all annotations";

    using FilePropPage::FilePropPage;
    void fill() override;
    bool apply() override;
    QTreeWidget* list() const { return list_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* deleteButton() const { return delete_; }
    // The list's popup menu ("&Add", "&Delete", "D&elete All", "&Play"), owned by the caller.
    QMenu* buildMenu();
    // Opens the selection dialog and adds a row for each file taken.
    void AddAnnotation();
    // Adds the rows of files picked in the selection dialog: from the volume only sounds (the
    // others are skipped and the user told once), from disk every path.
    void AddPicked(const std::vector<FileItem>& volumeFiles, const std::vector<std::string>& paths);
    void DeleteSelected();
    void DeleteAll();
    // Plays the selected row's file: from the volume when it is catalogued, else from its path.
    void PlaySelected();

private:
    struct Row {
        int kind = 0; // the attachment's property kind (7 stored, 8 linked)
        int n = 0; // its place among the file's properties of that kind when the page was filled
    };
    void listAttachments();
    void addNewRow(const std::string& path, const FileItem* picked);
    // The file a row names: its picked volume file, else its path looked up in the volume.
    FileItem rowFile(QTreeWidgetItem* row) const;
    void removeRow(QTreeWidgetItem* row);
    void updateButtons();

    QTreeWidget* list_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* delete_ = nullptr;
    std::vector<Row> removed_;
    // Rows added in this sheet and, for those picked from the volume, the file.
    std::map<QTreeWidgetItem*, std::optional<FileItem>> added_;
    bool changed_ = false;
};

class FileProp : public QDialog {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    static constexpr const char* kCaption = "File Properties";
    static constexpr const char* kFileGone = "The file is no longer in the volume.";

    FileProp(Volume& volume, QWidget* parent = nullptr);
    // The largest preview picture.
    static constexpr int kPreviewWidth = 100;
    static constexpr int kPreviewHeight = 120;

    // Keeps a copy of the file, makes its preview and hands it to the pages.
    void SetFile(const FileItem& file);
    const FilePreview& preview() const { return preview_; }
    // What plays a file ("&Play" of the annotations); the program's player when not set.
    using Player = std::function<void(const FileItem&)>;
    static void SetPlayer(Player player);
    static void Play(const FileItem& file);
    // Builds the sheet over the parent, shows it modally for the file (nothing for an empty one).
    static void ShowForFile(Volume& volume, const FileItem& file, QWidget* parent);

    FileItem& file() { return file_; }
    Volume& volume() { return volume_; }
    // False (with a message) when the file has left the volume since the sheet opened.
    bool fileStillThere();

    QTabWidget* tabs() const { return tabs_; }
    CFilePropGeneral* general() const { return general_; }
    CFilePropText* description() const { return text_; }
    CFilePropCat* categories() const { return categories_; }
    CFilePropAnno* annotations() const { return annotations_; }
    QPushButton* applyButton() const;
    // A page's value changed: Apply is enabled until the pages are applied.
    void SetModified();
    QDialogButtonBox* buttons() const { return buttons_; }
    // Applies every page that was shown; false when one failed.
    bool applyAll();
    void accept() override;

private:
    Volume& volume_;
    FileItem file_;
    FilePreview preview_;
    QTabWidget* tabs_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
    CFilePropGeneral* general_ = nullptr;
    CFilePropText* text_ = nullptr;
    CFilePropCat* categories_ = nullptr;
    CFilePropAnno* annotations_ = nullptr;
};

} // namespace quarn
