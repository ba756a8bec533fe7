/*
 * Builds two modal-style question dialogs from one shared helper, which lays out two radio buttons
 * in a group above OK and Cancel. Each constructor passes its own button pointers to be filled in,
 * and the getters later read the live state of the first button. Cancel does not undo a changed
 * choice, so a caller has to look at the dialog's result before using a getter.
 */
#include "web/ui/web_choice_dialogs.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

namespace quarn {
namespace {

// A group of two choices with OK and Cancel; the second choice is pre-selected when asked.
void buildChoice(QDialog* dialog, const char* caption, const char* group, QRadioButton*& first,
    QRadioButton*& second, const char* firstText, const char* secondText, bool secondSelected)
{
    dialog->setWindowTitle(QString::fromLatin1(caption));
    auto* layout = new QVBoxLayout(dialog);
    auto* box = new QGroupBox(QString::fromLatin1(group), dialog);
    auto* inner = new QVBoxLayout(box);
    // The pointers are references to the dialog's members, so the getters work once this has run;
    // the group box owns the buttons and makes them exclude each other.
    first = new QRadioButton(QString::fromLatin1(firstText), box);
    second = new QRadioButton(QString::fromLatin1(secondText), box);
    inner->addWidget(first);
    inner->addWidget(second);
    (secondSelected ? second : first)->setChecked(true);
    layout->addWidget(box);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
}

} // namespace

ScanChoiceDlg::ScanChoiceDlg(QWidget* parent)
    : QDialog(parent)
{
    buildChoice(
        this, "Scan", "When scanning", scanOnly_, scanAndDownload_, "scan only", "scan and download", false);
}

bool ScanChoiceDlg::scanOnly() const
{
    return scanOnly_->isChecked();
}

DownloadChoiceDlg::DownloadChoiceDlg(QWidget* parent)
    : QDialog(parent)
{
    // The second choice starts selected, so downloadAll() is false until the user changes it.
    buildChoice(this, "Downloading", "When downloading files", all_, selected_, "download all (apply filter)",
        "download selected only", true);
}

bool DownloadChoiceDlg::downloadAll() const
{
    return all_->isChecked();
}

} // namespace quarn
