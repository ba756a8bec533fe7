// The two dialogs that edit category aliases (words that put a file into a user category when
// its name or folder matches): CategoryAliasesDlg ("Category Aliases") lists every user category
// with its aliases and saves all rows at once; EditAliasesDlg edits the aliases of one category
// as a list, and writes them to the volume itself when opened for a category. What they do to
// the volume is the catalogue's (catalogue/category_aliases.h); a right click on either list
// offers its commands.
//
// An alias holding a control character, or longer than an alias can be, is refused with a message
// and nothing is written.
//
// Ownership: built on the caller's stack, run modally; the volume must stay open meanwhile.
// Threads: user-interface thread only (checked: each dialog holds a UiThreadOnly; StoreAliases
// asserts it at its entry).
#pragma once

#include "catalogue/category_aliases.h"
#include "platform/qt/ui_thread.h"

#include <QDialog>

#include <string>
#include <vector>

class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace quarn {

class Volume;

// Replaces every alias of the category (written out at once); a refusal is told in a message box.
// False when nothing was stored.
bool StoreAliases(Volume& volume, int categoryId, const std::vector<std::string>& aliases);

class EditAliasesDlg : public QDialog {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    static constexpr int kTemplate = 398;
    static constexpr int kList = 1867;
    static constexpr const char* kHeader = "Aliases (click on item or list to edit)";
    static constexpr const char* kConfirmDelete = "Confirm deletion of alias";
    static constexpr const char* kConfirmDeleteAll = "Confirm deletion of ALL aliases";

    // categoryId < 0: edits the given text only (the caller stores it); otherwise the category's
    // aliases from the volume, written back on OK.
    EditAliasesDlg(Volume* volume, int categoryId, const std::string& name, const std::string& aliases,
        QWidget* parent = nullptr);
    const std::string& GetAliases() const { return result_; }
    // One row per alias, then the empty row a new alias is typed into.
    QTreeWidget* list() const { return list_; }
    int rowCount() const;
    QString rowText(int row) const;
    // The texts of the non-empty rows.
    std::vector<std::string> rows() const;
    // Sets a row's text as an in-place edit does: empty deletes it; editing the last (empty) row
    // appends a new empty one and starts editing it a moment later.
    void EditRow(int row, const QString& text);
    // The list's commands: edit the selected row; delete it, or every row, once confirmed.
    void EditSelected();
    void DeleteSelected();
    void DeleteAll();
    void accept() override;

private:
    void ensureEmptyLast();
    // The selected row, -1 when none is or it is the empty last row.
    int selectedAliasRow() const;
    void startEditing(int row);
    void showMenu(const QPoint& at);
    Volume* volume_;
    int categoryId_;
    std::string result_;
    QTreeWidget* list_ = nullptr;
    bool editing_ = false;
};

class CategoryAliasesDlg : public QDialog {
    Q_OBJECT
    UiThreadOnly uiThread_;

public:
    static constexpr int kTemplate = 392;
    static constexpr int kList = 1862;
    static constexpr const char* kConfirmDelete = "Confirm deletion of aliases";
    static constexpr int kEdge = 7; // list and buttons from the window's edges
    static constexpr int kSmallGap = 4; // Edit to Delete, Save to Close
    static constexpr int kLargeGap = 18; // Delete to Save
    static constexpr int kListGap = 8; // the list to the bottom edge and to the buttons

    explicit CategoryAliasesDlg(Volume& volume, QWidget* parent = nullptr);

    QTreeWidget* list() const { return list_; }
    QPushButton* editButton() const { return edit_; }
    QPushButton* deleteButton() const { return delete_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* closeButton() const { return close_; }
    bool changed() const { return changed_; }
    // The row of a category, null when it is not listed.
    QTreeWidgetItem* rowOf(int categoryId) const;
    // Sets a row's aliases text (what "Edit" does after the editor's OK).
    void SetRowAliases(QTreeWidgetItem* row, const std::string& aliases);
    void EditSelected();
    void DeleteSelected();
    // Saves every row; false when an alias was refused (nothing is written then).
    bool Save();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showMenu(const QPoint& at);
    void placeControls();
    Volume& volume_;
    QTreeWidget* list_ = nullptr;
    QPushButton* edit_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* close_ = nullptr;
    bool changed_ = false;
};

} // namespace quarn
