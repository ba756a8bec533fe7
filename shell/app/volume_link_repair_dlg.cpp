/*
 * Shows the dialog for a link whose path is gone and turns two pairs of radio buttons into one
 * result code. The constructor builds the widgets without any paths; exec copies the stored
 * strings into them, so the paths must be set before it is called. Browsing updates the stored new
 * folder and its display together, and accept works from that stored string, not from the line
 * edit.
 */
#include "shell/app/volume_link_repair_dlg.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace quarn {

VolumeLinkRepairDlg::VolumeLinkRepairDlg(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QString::number(kTemplate));
    setWindowTitle(QString::fromLatin1(kCaption));
    // The folder dialog gives an empty string when the user cancels, which browseFolder takes as
    // no choice.
    chooseFolder_ = [](QWidget* owner, const std::string& start) {
        return QFileDialog::getExistingDirectory(owner, QString::fromLatin1(kBrowseTitle),
            QString::fromStdString(start), QFileDialog::ShowDirsOnly)
            .toStdString();
    };

    auto* layout = new QVBoxLayout(this);
    // Radio buttons exclude each other among siblings of one parent, so each pair needs its own
    // group box; with a shared parent, choosing a scope would clear the action.
    auto* action = new QGroupBox(QStringLiteral(" Action "), this);
    auto* actionLayout = new QHBoxLayout(action);
    delete_ = new QRadioButton(QStringLiteral("Delete Link(s)"), action);
    repair_ = new QRadioButton(QStringLiteral("Repair Link(s) Path"), action);
    actionLayout->addWidget(delete_);
    actionLayout->addWidget(repair_);
    layout->addWidget(action);

    auto* scope = new QGroupBox(QStringLiteral(" Links "), this);
    auto* scopeLayout = new QVBoxLayout(scope);
    selectedOnly_ = new QRadioButton(QStringLiteral("Selected link only"), scope);
    allLinks_ = new QRadioButton(QStringLiteral("All links referencing the 'Old' path"), scope);
    scopeLayout->addWidget(selectedOnly_);
    scopeLayout->addWidget(allLinks_);
    layout->addWidget(scope);

    auto* paths = new QFormLayout;
    auto readOnly = [this] {
        auto* edit = new QLineEdit(this);
        edit->setReadOnly(true);
        return edit;
    };
    oldEdit_ = readOnly();
    newEdit_ = readOnly();
    nameEdit_ = readOnly();
    auto* newRow = new QHBoxLayout;
    newRow->addWidget(newEdit_);
    auto* dots = new QPushButton(QStringLiteral("..."), this);
    newRow->addWidget(dots);
    paths->addRow(QStringLiteral("Old Path:"), oldEdit_);
    paths->addRow(QStringLiteral("New Path:"), newRow);
    paths->addRow(QStringLiteral("Filename:"), nameEdit_);
    layout->addLayout(paths);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // A button with ActionRole emits neither accepted nor rejected, so browsing leaves the dialog
    // open.
    browse_ = buttons->addButton(QStringLiteral("Browse ..."), QDialogButtonBox::ActionRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &VolumeLinkRepairDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &VolumeLinkRepairDlg::reject);
    connect(browse_, &QPushButton::clicked, this, [this] { browseFolder(); });
    connect(dots, &QPushButton::clicked, this, [this] { browseFolder(); });
    layout->addWidget(buttons);
}

int VolumeLinkRepairDlg::exec()
{
    // Each run starts from the mildest choice, repairing the selected link only, whatever was
    // checked in an earlier run.
    repair_->setChecked(true);
    selectedOnly_->setChecked(true);
    oldEdit_->setText(QString::fromStdString(oldPath_));
    newEdit_->setText(QString::fromStdString(newPath_));
    nameEdit_->setText(QString::fromStdString(fileName_));
    return QDialog::exec();
}

void VolumeLinkRepairDlg::browseFolder()
{
    // Browsing starts at the new folder if there is one, otherwise at the old: with "/a" old and
    // none new it starts at "/a", and after "/b" is chosen, at "/b".
    const std::string chosen = chooseFolder_(this, newPath_.empty() ? oldPath_ : newPath_);
    if (chosen.empty())
        return;
    newPath_ = chosen;
    newEdit_->setText(QString::fromStdString(newPath_));
}

void VolumeLinkRepairDlg::accept()
{
    const bool all = allLinks_->isChecked();
    if (delete_->isChecked()) {
        result_ = all ? kDeleteAllLinks : kDeleteThisLink;
    } else if (!all) {
        // Repairing a single link is accepted without a new folder, so the caller must be ready
        // for an empty GetNewPath here.
        result_ = kRepairThisLink;
    } else if (newPath_.empty()) {
        QMessageBox::warning(
            this, QString::fromLatin1(kNoNewDirectoryCaption), QString::fromLatin1(kNoNewDirectory));
        // Leaving before QDialog::accept keeps the dialog open with result_ unchanged, so the user
        // can browse and press OK again.
        return;
    } else {
        result_ = kRepairAllLinks;
    }
    QDialog::accept();
}

} // namespace quarn
