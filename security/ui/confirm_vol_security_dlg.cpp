/*
 * Builds a form of three tick boxes under the path of a category and reports their state through
 * getters that read the widgets directly. The caller runs it and reads the getters after it was
 * accepted. The widgets carry their numeric ids as object names, so they can be found by number.
 */
#include "security/ui/confirm_vol_security_dlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace quarn {

ConfirmVolSecurityDlg::ConfirmVolSecurityDlg(
    const QString& title, const std::string& categoryPath, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QString::number(kTemplate));
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    auto* path = new QLabel(QString::fromStdString(categoryPath), this);
    path->setObjectName(QString::number(kCategoryPath));
    layout->addWidget(path);
    // Boxes start ticked, so pressing OK at once means the widest scope.
    auto box = [&](const char* text, int id) {
        auto* check = new QCheckBox(QString::fromLatin1(text), this);
        check->setObjectName(QString::number(id));
        check->setChecked(true);
        layout->addWidget(check);
        return check;
    };
    sub_ = box("Apply to sub-categories", kSubCategories);
    internal_ = box("Apply to Internal Volume Files", kInternalFiles);
    linked_ = box("Apply to Linked Volume Files", kLinkedFiles);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // OK is accepted with any combination, even with no box ticked, so callers must cope with an
    // empty scope.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

bool ConfirmVolSecurityDlg::includeSubCategories() const
{
    return sub_->isChecked();
}

bool ConfirmVolSecurityDlg::applyToInternal() const
{
    return internal_->isChecked();
}

bool ConfirmVolSecurityDlg::applyToLinked() const
{
    return linked_->isChecked();
}

} // namespace quarn
