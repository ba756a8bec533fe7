// Letting the user pick a folder.
//
// FolderBrowser: the folder chooser (a folder-mode QFileDialog, not the desktop's own, like the
// program's other file dialogs) with an owner, a root folder (empty: the whole file system; the
// dialog does not leave it), a title from the string table and a status line. Browse runs it; a
// chosen folder becomes the chosen path. While it is open, SetSelection and SetStatusText reach
// it, and OnInitialized and OnSelectionChanged tell a derived class what happens.
// InitialFolderBrowser starts at a given folder and shows the highlighted path as its status.
//
// CFolderDialog: a file dialog reshaped to pick a folder ("Choose folder", OK reads "Select", no
// file-name field, no files listed). OK takes the folder the dialog shows; the last item chosen in
// its list is the selected name, and GetFolderPath gives folder + "/" + name (an empty name when
// nothing was chosen).
//
// Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "platform/qt/ui_thread.h"

#include <QFileDialog>
#include <QPointer>
#include <QString>

class QLabel;

namespace quarn {

class FolderBrowser {
    UiThreadOnly uiThread_;

public:
    // title: a string id; below 1, or one that does not load, leaves the title empty.
    FolderBrowser(QWidget* owner = nullptr, const QString& root = {}, int title = 0);
    virtual ~FolderBrowser();
    FolderBrowser(const FolderBrowser&) = delete;
    FolderBrowser& operator=(const FolderBrowser&) = delete;

    // Ignored while the dialog is open.
    void SetOwner(QWidget* owner);
    void SetRoot(const QString& root);
    void SetFlags(unsigned flags);
    unsigned flags() const { return flags_; }
    const QString& title() const { return title_; }

    // Runs the dialog: true when a folder was chosen (then in chosenPath); the chosen path is
    // empty after a cancel.
    bool Browse();
    const QString& chosenPath() const { return chosen_; }
    bool isOpen() const { return dialog_ != nullptr; }
    // The dialog while it is open (null otherwise).
    QFileDialog* dialog() const { return dialog_; }

    // Only while open.
    void SetSelection(const QString& path);
    void SetStatusText(const QString& text);
    QString statusText() const;

protected:
    virtual void OnInitialized() { }
    virtual void OnSelectionChanged(const QString& path) { (void)path; }

private:
    QWidget* owner_;
    QString root_;
    QString title_;
    unsigned flags_ = 0;
    QString chosen_;
    QPointer<QFileDialog> dialog_;
    QLabel* status_ = nullptr;
};

class InitialFolderBrowser : public FolderBrowser {
public:
    using FolderBrowser::FolderBrowser;
    void SetStartFolder(const QString& path) { start_ = path; }
    const QString& startFolder() const { return start_; }

protected:
    void OnInitialized() override;
    void OnSelectionChanged(const QString& path) override;

private:
    QString start_;
};

class CFolderDialog : public QFileDialog {
    UiThreadOnly uiThread_;

public:
    static constexpr int kMaxName = 99;

    explicit CFolderDialog(QWidget* parent = nullptr, const QString& start = {});

    int DoModal() { return exec(); }
    // The folder shown when OK was pressed, a separator and the selected name.
    QString GetFolderPath() const;
    const QString& folder() const { return folder_; }
    const QString& selectedName() const { return name_; }

    void accept() override;

private:
    QString folder_;
    QString name_;
};

} // namespace quarn
