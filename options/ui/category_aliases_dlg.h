// The two dialogs that edit category aliases (words that put a file into a user category when
// its name or folder matches): CategoryAliasesDlg ("Category Aliases") lists every user category
// with its aliases and saves all rows at once; EditAliasesDlg edits the aliases of one category
// as a list, and writes them to the volume itself when opened for a category.
//
// Alias text form: aliases joined by exactly ", "; a comma without a following blank is part of
// an alias; empty pieces are dropped. An alias holding a control character, or longer than an
// alias can be, is refused with a message and nothing is written.
//
// Ownership: built on the caller's stack, run modally; the volume must stay open meanwhile.
// Threads: user-interface thread only.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace quarn {

class Volume;

// Splits an aliases text at ", " (empty pieces dropped) and joins a list back.
std::vector<std::string> SplitAliases(const std::string& text);
std::string JoinAliases(const std::vector<std::string>& aliases);
// The aliases of a category in the order the volume lists them.
std::vector<std::string> AliasesOf(Volume& volume, int categoryId);
// Why an alias cannot be stored ("" when it can).
std::string AliasFault(const std::string& alias);
// Replaces every alias of the category, writes the volume out and rebuilds its pattern set.
// False (nothing changed) when an alias is refused.
bool StoreAliases(Volume& volume, int categoryId, const std::vector<std::string>& aliases);

class EditAliasesDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr int kTemplate = 398;
    static constexpr int kList = 1867;

    // categoryId < 0: edits the given text only (the caller stores it); otherwise the category's
    // aliases from the volume, written back on OK.
    EditAliasesDlg(Volume* volume, int categoryId, const std::string& name, const std::string& aliases,
        QWidget* parent = nullptr);
    const std::string& GetAliases() const { return result_; }
    QListWidget* list() const { return list_; }
    // The texts of the non-empty rows.
    std::vector<std::string> rows() const;
    // Sets a row's text as an in-place edit does: empty deletes it; editing the last (empty) row
    // appends a new empty one.
    void EditRow(int row, const QString& text);
    void accept() override;

private:
    void ensureEmptyLast();
    Volume* volume_;
    int categoryId_;
    std::string result_;
    QListWidget* list_ = nullptr;
    bool editing_ = false;
};

class CategoryAliasesDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr int kTemplate = 392;
    static constexpr int kList = 1862;
    static constexpr const char* kConfirmDelete = "Confirm deletion of aliases";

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
    // Saves every row; false when an alias was refused (nothing after it is written).
    bool Save();

private:
    Volume& volume_;
    QTreeWidget* list_ = nullptr;
    QPushButton* edit_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* close_ = nullptr;
    bool changed_ = false;
};

} // namespace quarn
