// "Confirm Volume Files Security Change" (template 5008): before the files of a category are
// secured or unsecured, the user confirms and chooses the scope: the sub-categories, the files
// kept inside the volume, the linked files (all three ticked when it opens). The caller sets the
// caption ("Enable category file security" / "Disable category file security").
//
// Threads: user-interface thread only (checked: UiThreadOnly). Modal.
#pragma once

#include "platform/qt/ui_thread.h"

#include <QDialog>

#include <string>

class QCheckBox;

namespace quarn {

class ConfirmVolSecurityDlg : public QDialog {
    UiThreadOnly uiThread_;

public:
    static constexpr int kTemplate = 5008;
    static constexpr int kCategoryPath = 5185;
    static constexpr int kSubCategories = 5179;
    static constexpr int kInternalFiles = 5180;
    static constexpr int kLinkedFiles = 5174;
    static constexpr const char* kEnableTitle = "Enable category file security";
    static constexpr const char* kDisableTitle = "Disable category file security";

    ConfirmVolSecurityDlg(const QString& title, const std::string& categoryPath, QWidget* parent = nullptr);

    bool includeSubCategories() const;
    bool applyToInternal() const;
    bool applyToLinked() const;

    QCheckBox* subCategoriesBox() const { return sub_; }
    QCheckBox* internalBox() const { return internal_; }
    QCheckBox* linkedBox() const { return linked_; }

private:
    QCheckBox* sub_ = nullptr;
    QCheckBox* internal_ = nullptr;
    QCheckBox* linked_ = nullptr;
};

} // namespace quarn
