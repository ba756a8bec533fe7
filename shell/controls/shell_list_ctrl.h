// ShellListCtrl: a list of files, each shown by its name with the desktop's icon for its kind of
// file (found from the name, so the file need not exist). Every row keeps its own copy of the
// file handle, catalogued or by path. The list hands the file of a row that becomes selected to
// whoever listens (fileSelected), and lets its owner walk the selected rows.
//
// Ownership: the list owns its file copies (dropped with DeleteAllItemsData or with the list); a
// catalogued copy refers to its volume, which must outlive the rows. Threads: user-interface
// thread only (checked: UiThreadOnly).
#pragma once

#include "platform/qt/ui_thread.h"

#include <QListWidget>

#include <memory>
#include <vector>

namespace quarn {

class FileItem;

class ShellListCtrl : public QListWidget {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    explicit ShellListCtrl(QWidget* parent = nullptr);
    ~ShellListCtrl() override;

    // Inserts a row for a copy of the file at the top: its name and its kind's icon.
    void AddFile(const FileItem& file);
    // Drops every row and its file copy.
    void DeleteAllItemsData();
    // The next selected row from the top (its file in *file when given), -1 at the end; the
    // walk starts over after it has answered -1.
    int GetNextSelected(FileItem** file = nullptr);
    // Painting off while many rows go in, on again afterwards.
    void SetRedraw(bool on);
    // The file of a row; null outside the list.
    FileItem* fileAt(int row) const;
    // The row showing the file of that name (the first from the top), -1 when none.
    int findName(const QString& name) const;

signals:
    // A row became selected; the file is the row's copy (valid while the row lives).
    void fileSelected(FileItem* file);

private:
    std::vector<std::unique_ptr<FileItem>> files_;
    int walk_ = 0;
};

} // namespace quarn
