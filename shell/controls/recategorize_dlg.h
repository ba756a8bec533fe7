// The two small dialogs asked before files are changed: RenameFileDlg ("Rename File") asks for a
// new file name, RecategorizeDlg ("Re-Categorize Files") for target categories, whether the files
// are moved or copied into them, and, when the caller gives a prompt, a name (for a new
// collection). They only collect answers; the caller renames, moves or copies.
//
// RenameFileDlg refuses, with a message and the dialog left open, a name that is empty, "." or
// "..", or holds "/" or a control character: such a name cannot stand for one file in its
// folder.
//
// Ownership: built on the caller's stack (Qt parent/child for the controls), run modally. The
// volume given to RecategorizeDlg is read only while the dialog opens. Threads: user-interface
// thread only (checked: UiThreadOnly, which each holds as a cdxCSizingDialog). NameFault is a pure
// function of its argument: any thread.
#pragma once

#include "shell/controls/sizing_layout.h"

#include <QString>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quarn {

class CategoryTree;
class Volume;

class RenameFileDlg : public cdxCSizingDialog {
public:
    static constexpr int kTemplate = 516;
    static constexpr int kNameEdit = 1254;

    explicit RenameFileDlg(QWidget* parent = nullptr);

    // The name shown when the dialog opens (call before running it).
    void SetFileName(const QString& name);
    // True after OK.
    bool WasAccepted() const { return accepted_; }
    // The name confirmed with OK; the given name otherwise.
    const QString& GetFileName() const { return name_; }
    // Why a name cannot be a file name ("" when it can).
    static QString NameFault(const QString& name);

    QLineEdit* nameEdit() const { return edit_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

    void accept() override;

private:
    QString name_;
    bool accepted_ = false;
    QLineEdit* edit_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

class RecategorizeDlg : public cdxCSizingDialog {
public:
    static constexpr int kTemplate = 285;
    static constexpr int kTree = 1212;
    static constexpr int kRecategorize = 1217;
    static constexpr int kCancel = 1218;
    static constexpr int kNameEdit = 1230;
    static constexpr int kPromptLabel = 1233;
    static constexpr int kOperation = 2108;
    // The operations of the combo.
    static constexpr int kMove = 0;
    static constexpr int kCopy = 1;
    // The prompt that asks for no name.
    static constexpr const char* kNoPrompt = "UNDEFINED";

    // Fills the tree with the volume's categories (null: an empty tree).
    explicit RecategorizeDlg(const QString& prompt, Volume* volume, QWidget* parent = nullptr);
    ~RecategorizeDlg() override;

    // Over the chosen categories in the tree's order: with restart from the first; -1 after the
    // last (and at once when none was chosen).
    int NextTargetCategory(bool restart);
    // The chosen ids, in the tree's order.
    const std::vector<int>& targetCategories() const { return targets_; }
    const QString& GetName() const { return name_; }
    // kMove or kCopy.
    int operation() const { return operation_; }

    CategoryTree* tree() const { return tree_; }
    QComboBox* operationCombo() const { return combo_; }
    QLineEdit* nameEdit() const { return edit_; }
    QLabel* promptLabel() const { return label_; }
    QPushButton* recategorizeButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

    void accept() override;

private:
    std::vector<int> targets_;
    QString name_;
    int operation_ = kMove;
    CategoryTree* tree_ = nullptr;
    QComboBox* combo_ = nullptr;
    QLineEdit* edit_ = nullptr;
    QLabel* label_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

} // namespace quarn
