/*
 * Shows the choice of import method and target categories, and keeps the answer for the caller to
 * fetch once the dialog has closed. The constructor fills the controls from the stored setting;
 * accept copies their state into automaticChosen_ and chosen_ and writes the method back.
 * GetNextCategory reads only those copies, so it has ids to give only after OK.
 */
#include "shell/controls/add_files_to_volume_dlg.h"

#include "core/settings/app_settings.h"
#include "platform/registry.h"
#include "shell/controls/category_tree.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace quarn {

AddFilesToVolumeDlg::AddFilesToVolumeDlg(
    Volume* volume, AppSettings* settings, Profile* profile, QWidget* parent)
    : QDialog(parent)
    , settings_(settings)
    , profile_(profile)
{
    setObjectName(QString::number(kTemplate));
    setWindowTitle(QStringLiteral("Add Files to Volume"));

    auto* treeGroup = new QGroupBox(QStringLiteral("Select Target Categories:"), this);
    tree_ = new CategoryTree(treeGroup);
    tree_->setObjectName(QString::number(kTree));
    auto* treeLayout = new QVBoxLayout(treeGroup);
    treeLayout->addWidget(tree_);
    automatic_ = new QCheckBox(QStringLiteral("Use Automatic Categorisation"), this);
    automatic_->setObjectName(QString::number(kAutomatic));
    automatic_->setChecked(true);
    auto* methodGroup = new QGroupBox(QStringLiteral("Select Import Method:"), this);
    method_ = new QComboBox(methodGroup);
    method_->setObjectName(QString::number(kMethod));
    method_->addItems({ QStringLiteral("Copy File into Volume (Keep Original)"),
        QStringLiteral("Move File into Volume (Delete Original)"),
        QStringLiteral("Copy Shortcut into Volume (Link to Original)") });
    auto* methodLayout = new QVBoxLayout(methodGroup);
    methodLayout->addWidget(method_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(treeGroup, 1);
    layout->addWidget(automatic_);
    layout->addWidget(methodGroup);
    layout->addWidget(buttons);

    tree_->CreateImageLists();
    tree_->SetMode(1);
    tree_->FillTree(volume);
    const int copyFiles = settings_ != nullptr ? settings_->volume.copyFiles : 3;
    // The setting counts from 1 and the combo from 0, so 3 (link) selects index 2. A setting out
    // of range goes to the nearest entry: 0 selects copy, 7 selects link.
    method_->setCurrentIndex(std::clamp(copyFiles - 1, 0, 2));
    tree_->setEnabled(!automatic_->isChecked());
    // clicked tells of user clicks, not of setChecked, so the starting state is set by hand above.
    connect(automatic_, &QCheckBox::clicked, this, [this] { tree_->setEnabled(!automatic_->isChecked()); });
    resize(360, 420);
}

void AddFilesToVolumeDlg::accept()
{
    // Copied before QDialog::accept ends the dialog; clearing the list and the cursor drops what
    // an earlier OK left.
    automaticChosen_ = automatic_->isChecked();
    chosen_.clear();
    next_ = 0;
    if (!automaticChosen_)
        for (int id = tree_->GetNextSelected(true); id != -1; id = tree_->GetNextSelected(false))
            chosen_.push_back(id);
    const int copyFiles = method_->currentIndex() + 1;
    if (settings_ != nullptr)
        settings_->volume.copyFiles = copyFiles;
    if (profile_ != nullptr)
        profile_->WriteProfileInt("Settings", "copyFiles", copyFiles);
    QDialog::accept();
}

// Walks the copied ids with next_ as the cursor: for 4 and 9 the calls answer 4, 9, then -1. Both
// end values are below 1, so a loop on ids of at least 1 stops on either.
int AddFilesToVolumeDlg::GetNextCategory(bool restart)
{
    if (automaticChosen_)
        return kAutomaticMarker;
    if (restart)
        next_ = 0;
    if (next_ >= chosen_.size())
        return -1;
    return chosen_[next_++];
}

} // namespace quarn
