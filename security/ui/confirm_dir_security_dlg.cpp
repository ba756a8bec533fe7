/*
 * Builds a form of three tick boxes and two exclusive choices, and gives the answers through
 * getters that read the widgets directly. The constructor names the main widgets after their
 * numeric ids, so they can be found by number. The caller runs the dialog and reads the getters
 * afterwards, while the dialog still exists.
 */
#include "security/ui/confirm_dir_security_dlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace quarn {

ConfirmDirSecurityDlg::ConfirmDirSecurityDlg(
    const QString& title, const std::string& directory, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QString::number(kTemplate));
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    auto* path = new QLabel(QString::fromStdString(directory), this);
    path->setObjectName(QString::number(kDirectoryPath));
    layout->addWidget(path);
    // Adds a ticked box to the layout; the order of the calls is the order on screen.
    auto box = [&](const char* text, int id) {
        auto* check = new QCheckBox(QString::fromLatin1(text), this);
        check->setObjectName(QString::number(id));
        check->setChecked(true);
        layout->addWidget(check);
        return check;
    };
    sub_ = box("Apply to sub-directories", kSubDirectories);
    linked_ = box("Apply to Linked Files", kLinkedFiles);
    external_ = box("Apply to External Files", kExternalFiles);
    // Radio buttons with the same parent exclude one another, so no button group is needed.
    auto choice = [&](const char* text, int id) {
        auto* radio = new QRadioButton(QString::fromLatin1(text), this);
        radio->setObjectName(QString::number(id));
        layout->addWidget(radio);
        return radio;
    };
    supported_ = choice("Apply to supported external files only", kSupportedOnly);
    all_ = choice("Apply to All external files", kAllExternal);
    supported_->setChecked(true);
    // Unticking disables the two choices but keeps the selection, so ticking again brings it back.
    connect(external_, &QCheckBox::toggled, this, [this](bool on) {
        supported_->setEnabled(on);
        all_->setEnabled(on);
    });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

bool ConfirmDirSecurityDlg::includeSubDirectories() const
{
    return sub_->isChecked();
}

bool ConfirmDirSecurityDlg::applyToLinked() const
{
    return linked_->isChecked();
}

bool ConfirmDirSecurityDlg::applyToExternal() const
{
    return external_->isChecked();
}

bool ConfirmDirSecurityDlg::supportedOnly() const
{
    // With external files unticked this is true even if all_ is selected, so the wider choice has
    // no effect while it is disabled.
    return !external_->isChecked() || supported_->isChecked();
}

} // namespace quarn
