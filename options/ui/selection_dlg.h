// SelectionDlg: "Volume / File Selection", where the user picks files from the file system
// ("Filesystem": a folder tree, its files listed by kind) or from the open volume ("Volume":
// the categories ticked in a tree, their files listed as the chosen mode combines them),
// optionally with a preview of the file last selected and its description beside the pages.
// After OK the caller asks where the choice came from and pops the chosen paths or volume files
// one by one.
//
// Ownership: a modal dialog on the caller's stack; it keeps the chosen files and paths until they
// are popped or the dialog goes. The volume (may be null: the Volume page lists nothing) must stay
// open while the dialog lives. Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "catalogue/file_item.h"
#include "platform/qt/ui_thread.h"

#include <QDialog>
#include <QWidget>

#include <deque>
#include <memory>
#include <optional>
#include <string>

class QComboBox;
class QLabel;
class QTabWidget;

namespace quarn {

class CategoryTreeCtrl;
class FilePreviewBox;
class ShellFolderTree;
class ShellListCtrl;
class Volume;

// The preview beside the pages (110 by 110 pixels) with the file's description below it.
class SelectionPreview : public QWidget {
    UiThreadOnly uiThread_;

public:
    static constexpr int kPreviewId = 4096;
    static constexpr int kDescriptionId = 4097;
    static constexpr int kSide = 110;
    static constexpr int kPicture = 100;

    explicit SelectionPreview(QWidget* parent = nullptr);
    // Shows a copy of the file: its thumbnail (pictures and movies) or its kind's picture, and
    // its description.
    void ShowItem(const FileItem& file);
    const FileItem& item() const { return item_; }
    FilePreviewBox* box() const { return box_; }
    QLabel* description() const { return description_; }

private:
    FileItem item_;
    FilePreviewBox* box_ = nullptr;
    QLabel* description_ = nullptr;
};

class SelectionDlg;

class SelectionDlgFilePg : public QWidget {
    UiThreadOnly uiThread_;

public:
    static constexpr int kTreeId = 1987;
    static constexpr int kListId = 1988;
    static constexpr int kKindComboId = 1989;
    enum Clicked { kNothing = 0, kTree = 1, kList = 2 };

    SelectionDlgFilePg(SelectionDlg& sheet, QWidget* parent = nullptr);
    ~SelectionDlgFilePg() override;
    // Fills the folder tree the first time the page is shown and applies the kind.
    void Activate();
    void SetFileKindMode(int mode);
    int fileKindMode() const { return kindMode_; }
    // The chosen paths when the list was clicked last.
    void OnOK();

    ShellFolderTree* tree() const { return tree_; }
    ShellListCtrl* list() const { return list_; }
    QComboBox* kindCombo() const { return kind_; }
    int lastClicked() const { return lastClicked_; }

private:
    class ListTarget;
    SelectionDlg& sheet_;
    ShellFolderTree* tree_ = nullptr;
    ShellListCtrl* list_ = nullptr;
    QComboBox* kind_ = nullptr;
    std::unique_ptr<ListTarget> target_;
    int kindMode_ = 0;
    int lastClicked_ = kNothing;
    bool activated_ = false;
};

class SelectionDlgVolPg : public QWidget {
    UiThreadOnly uiThread_;

public:
    static constexpr int kTreeId = 1984;
    static constexpr int kListId = 1985;
    static constexpr int kModeComboId = 1986;

    SelectionDlgVolPg(SelectionDlg& sheet, QWidget* parent = nullptr);
    // Fills the category tree the first time the page is shown; the mode is the box's third
    // entry, "Including Any".
    void Activate();
    // A copy of every selected listed file goes to the chosen files.
    void OnOK();
    void ShowPreview(FileItem file);

    CategoryTreeCtrl* tree() const { return tree_; }
    ShellListCtrl* list() const { return list_; }
    QComboBox* modeCombo() const { return mode_; }

private:
    SelectionDlg& sheet_;
    CategoryTreeCtrl* tree_ = nullptr;
    ShellListCtrl* list_ = nullptr;
    QComboBox* mode_ = nullptr;
    bool activated_ = false;
};

class SelectionDlg : public QDialog {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    static constexpr const char* kCaption = "Volume / File Selection";
    enum Source { kNone = 0, kFilesystem = 1, kVolume = 2 };
    // The texts of the Filesystem page's kind combo, by mode.
    static constexpr const char* kKindTexts[4] = { "All Files", "Images", "Audio", "Movies" };

    SelectionDlg(Volume* volume, bool withPreview, QWidget* parent = nullptr);
    ~SelectionDlg() override;

    // Set before showing: a non-empty caption or tab text replaces the standard one.
    void SetCaption(const QString& caption);
    void SetTabTexts(const QString& filesystem, const QString& volume);
    void SetFileKindMode(int mode);

    int GetSelectionSource() const { return source_; }
    // The first chosen volume file, removed from the choice; none when none is left.
    std::optional<FileItem> PopSelectedItem();
    // The first chosen path, removed from the choice; empty when none is left.
    std::string PopSelectedPath();

    Volume* volume() const { return volume_; }
    bool withPreview() const { return preview_ != nullptr && !preview_->isHidden(); }
    SelectionPreview* preview() const { return preview_; }
    QTabWidget* tabs() const { return tabs_; }
    SelectionDlgFilePg* filePage() const { return filePage_; }
    SelectionDlgVolPg* volumePage() const { return volumePage_; }

    void accept() override;
    int exec() override;

private:
    friend class SelectionDlgFilePg;
    friend class SelectionDlgVolPg;
    void activate(int index);

    Volume* volume_;
    QTabWidget* tabs_ = nullptr;
    SelectionPreview* preview_ = nullptr;
    SelectionDlgFilePg* filePage_ = nullptr;
    SelectionDlgVolPg* volumePage_ = nullptr;
    std::deque<FileItem> items_;
    std::deque<std::string> paths_;
    int source_ = kNone;
};

} // namespace quarn
