/*
 * Lets the user choose, with four three-state boxes, which security changes to make to a set of
 * files, and runs them as one job. The box states are the only record of the choice: updateTexts
 * turns them into the texts shown, and actionBits turns them into the job's flags. exec refuses to
 * open with nothing to work on, and accept then checks the flags, prepares the volume's keys,
 * gathers the items, runs the job behind a progress window, saves the volume, renames the list's
 * rows and reports. The encryption and name boxes depend on the volume having a password, so that
 * is read again whenever it may have changed.
 */
#include "security/ui/security_tool_dlg.h"

#include "catalogue/volume.h"
#include "catalogue/volume_security.h"
#include "catalogue/volume_security_ops.h"
#include "core/crypto/security_key.h"
#include "security/security_options.h"
#include "security/security_tool_job.h"
#include "security/ui/securing_progress_dlg.h"
#include "security/ui/security_dlg.h"
#include "shell/thumbnails/thumbnail_list_ctrl.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quarn {

namespace {

// The action texts of one box: ticked, clear, middle.
struct ActionTexts {
    const char* checked;
    const char* unchecked;
    const char* none;
};

constexpr ActionTexts kEncryptTexts
    = { "Action = encrypt file contents", "Action = decrypt file contents", "Action = do nothing" };
constexpr ActionTexts kMangleTexts
    = { "Action = mangle file name", "Action = unmangle file name", "Action = do nothing" };
constexpr ActionTexts kHiddenTexts = { "Action = hide file", "Action = unhide file", "Action = do nothing" };
constexpr ActionTexts kReadOnlyTexts
    = { "Action = make file read-only", "Action = make file read-write", "Action = do nothing" };

QString actionText(const QCheckBox* box, const ActionTexts& texts)
{
    switch (box->checkState()) {
    case Qt::Checked:
        return QString::fromLatin1(texts.checked);
    case Qt::Unchecked:
        return QString::fromLatin1(texts.unchecked);
    case Qt::PartiallyChecked:
        break;
    }
    // Reached only from the middle state, which leaves the switch by break.
    return QString::fromLatin1(texts.none);
}

// The bits of one box: `doBit` when ticked, `undoBit` when clear, none in the middle state.
int bitsOf(const QCheckBox* box, int doBit, int undoBit)
{
    switch (box->checkState()) {
    case Qt::Checked:
        return doBit;
    case Qt::Unchecked:
        return undoBit;
    case Qt::PartiallyChecked:
        break;
    }
    // Zero adds nothing when actionBits combines the boxes, so a box in the middle state asks for
    // neither the change nor its reverse.
    return 0;
}

} // namespace

// From the middle state in which every box opens, the first click asks for the change, the second
// for its reverse and the third for neither again. Each step goes through setCheckState, whose
// stateChanged signal refreshes the texts.
void ToolCheckBox::nextCheckState()
{
    switch (checkState()) {
    case Qt::PartiallyChecked:
        setCheckState(Qt::Checked);
        break;
    case Qt::Checked:
        setCheckState(Qt::Unchecked);
        break;
    case Qt::Unchecked:
        setCheckState(Qt::PartiallyChecked);
        break;
    }
}

SecurityToolDlg::SecurityToolDlg(Volume& volume, QWidget* parent)
    : QDialog(parent)
    , volume_(volume)
{
    setObjectName(QString::number(kTemplate));
    auto* layout = new QVBoxLayout(this);
    auto* action = new QGroupBox(QStringLiteral(" Action "), this);
    auto* grid = new QGridLayout(action);
    int row = 0;
    // Builds one row and returns its box. The label comes back through the reference, and `row` is
    // shared by reference so that each call lands one row lower.
    auto line = [&](const char* text, int boxId, int textId, QLabel*& label) {
        auto* box = new ToolCheckBox(QString::fromLatin1(text), action);
        box->setObjectName(QString::number(boxId));
        box->setTristate(true);
        box->setCheckState(Qt::PartiallyChecked);
        label = new QLabel(QStringLiteral("(no change)"), action);
        label->setObjectName(QString::number(textId));
        grid->addWidget(box, row, 0);
        grid->addWidget(label, row, 1);
        ++row;
        // Connected only after the middle state is set above: updateTexts reads all four boxes,
        // their labels and the notes, which do not exist yet while the first rows are being built.
        connect(box, &QCheckBox::stateChanged, this, [this] { updateTexts(); });
        return box;
    };
    encrypt_ = line("Encrypt Contents", kEncryptBox, kEncryptText, encryptText_);
    mangle_ = line("Mangle Name", kMangleBox, kMangleText, mangleText_);
    hidden_ = line("Hidden Attribute", kHiddenBox, kHiddenText, hiddenText_);
    readOnly_ = line("Read-Only Attribute", kReadOnlyBox, kReadOnlyText, readOnlyText_);
    layout->addWidget(action);

    auto* notesGroup = new QGroupBox(QStringLiteral(" Notes "), this);
    auto* notesLayout = new QVBoxLayout(notesGroup);
    notes_ = new QPlainTextEdit(notesGroup);
    notes_->setObjectName(QString::number(kNotes));
    notes_->setReadOnly(true);
    notes_->setMaximumHeight(notes_->fontMetrics().lineSpacing() * 4);
    notesLayout->addWidget(notes_);
    layout->addWidget(notesGroup);

    auto* buttons = new QDialogButtonBox(this);
    // ActionRole makes the button box emit neither accepted nor rejected for this button, so it
    // needs its own connection and leaves the dialog open.
    QPushButton* options = buttons->addButton(QStringLiteral("Options ..."), QDialogButtonBox::ActionRole);
    options->setObjectName(QString::number(kOptions));
    QPushButton* apply = buttons->addButton(QStringLiteral("Apply"), QDialogButtonBox::AcceptRole);
    apply->setObjectName(QStringLiteral("1"));
    apply->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));
    connect(options, &QPushButton::clicked, this, &SecurityToolDlg::OnOptions);
    connect(buttons, &QDialogButtonBox::accepted, this, &SecurityToolDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Everything updateTexts touches exists now; this first call replaces the "(no change)"
    // labels.
    updateTexts();
}

// Rows are matched to files by position: indexes[i] must be the row of the job's item i, or accept
// writes a new name into the wrong row. With a null list, accept renames nothing.
void SecurityToolDlg::SetList(ThumbnailListCtrl* list, std::vector<int> indexes)
{
    list_ = list;
    indexes_ = std::move(indexes);
}

// For example, encryption ticked, hidden clear and the other two in the middle give kEncrypt |
// kClearHidden. All four in the middle give 0, which accept refuses.
int SecurityToolDlg::actionBits() const
{
    return bitsOf(encrypt_, SecurityToolJob::kEncrypt, SecurityToolJob::kDecrypt)
        | bitsOf(mangle_, SecurityToolJob::kMangle, SecurityToolJob::kUnmangle)
        | bitsOf(hidden_, SecurityToolJob::kSetHidden, SecurityToolJob::kClearHidden)
        | bitsOf(readOnly_, SecurityToolJob::kSetReadOnly, SecurityToolJob::kClearReadOnly);
}

QString SecurityToolDlg::notesText() const
{
    return notes_->toPlainText();
}

// Brings boxes, labels and notes into line with the volume and the choices. Runs after each box
// change, before the dialog is shown and after the options dialog closes.
void SecurityToolDlg::updateTexts()
{
    const bool protectedVolume = ReadVolumeSecuritySettings(volume_).hasPassword;
    const char* notes = "";
    if (!protectedVolume) {
        for (QCheckBox* box : { encrypt_, mangle_ }) {
            // Without the blocker, resetting a ticked or clear box would emit stateChanged and
            // call updateTexts again from inside itself.
            const QSignalBlocker quiet(box);
            box->setCheckState(Qt::PartiallyChecked);
            box->setEnabled(false);
        }
        notes = "Volume does not have a password. Select `Options ...' to enter a password.";
    } else {
        // A password may have been set through "Options ..." since the boxes were disabled; they
        // come back in the middle state forced on them above.
        encrypt_->setEnabled(true);
        mangle_->setEnabled(true);
        const Qt::CheckState e = encrypt_->checkState();
        const Qt::CheckState m = mangle_->checkState();
        // The encryption box picks the branch and the name box the ending: ticked with the name
        // box in the middle gives "Affected files will be encrypted."
        if (e == Qt::Checked) {
            notes = m == Qt::Unchecked ? "Affected files will be encrypted and file names demangled."
                : m == Qt::Checked     ? "Affected files will be encrypted and file names mangled."
                                       : "Affected files will be encrypted.";
        } else if (e == Qt::Unchecked) {
            notes = m == Qt::Unchecked ? "Affected files will be unencrypted and file names demangled."
                : m == Qt::Checked     ? "Affected files will be unencrypted and file names mangled."
                                       : "Affected files will be unencrypted.";
        } else if (m == Qt::Checked) {
            notes = "Affected file names will be mangled.";
        } else if (m == Qt::Unchecked) {
            notes = "Affected file names will be unmangled.";
        } else if (hidden_->checkState() == Qt::PartiallyChecked
            && readOnly_->checkState() == Qt::PartiallyChecked) {
            // When only the hidden or read-only box is set, no branch matches and the notes are
            // left empty.
            notes = "Select file security changes in `Action' above.";
        }
    }
    // The labels come after the boxes have been forced, so without a password the first two read
    // "Action = do nothing".
    encryptText_->setText(actionText(encrypt_, kEncryptTexts));
    mangleText_->setText(actionText(mangle_, kMangleTexts));
    hiddenText_->setText(actionText(hidden_, kHiddenTexts));
    readOnlyText_->setText(actionText(readOnly_, kReadOnlyTexts));
    notes_->setPlainText(QString::fromLatin1(notes));
}

int SecurityToolDlg::exec()
{
    uiThread_.AssertOn();
    setWindowTitle(title_);
    if (files_.empty() && targets_.empty() && volumes_.empty()) {
        // The box goes on the parent because this dialog is not shown yet.
        QMessageBox::information(parentWidget(), title_, QString::fromLatin1(kNoFilesSelected));
        return QDialog::Rejected;
    }
    updateTexts();
    return QDialog::exec();
}

// The dialog's result is not looked at: its "Advanced ..." sheet stores changes by itself, so the
// password may differ even after a cancel.
void SecurityToolDlg::OnOptions()
{
    {
        SecurityDlg dialog(volume_, this);
        dialog.exec();
    }
    updateTexts();
}

// On false the user has been told why, and accept returns with the dialog still open and no file
// touched.
bool SecurityToolDlg::preparePasswords(int actions)
{
    // What the tool does must be undoable later: a missing packing or linked-file password
    // becomes the volume password.
    // A key the volume could not take stops the tool before it starts; one kept in memory whose
    // save failed is told by the volume's own notice and saved later.
    switch (PrepareToolKeys(volume_, actions)) {
    case ToolKeys::kReady:
        return true;
    case ToolKeys::kNoPassword:
        QMessageBox::critical(
            this, QString::fromLatin1(kOperationFailed), QString::fromLatin1(kNoPasswordSet));
        return false;
    case ToolKeys::kKeyNotSet:
        QMessageBox::critical(this, QString::fromLatin1(kOperationFailed),
            QStringLiteral("The key of the volume's secured files could not be set."));
        return false;
    }
    return false;
}

void SecurityToolDlg::accept()
{
    uiThread_.AssertOn();
    const int actions = actionBits();
    if (actions == 0) {
        QMessageBox::warning(
            this, QString::fromLatin1(kOperationFailed), QString::fromLatin1(kNoActionSelected));
        return;
    }
    if (!preparePasswords(actions))
        return;

    // Declared before the job, which holds a pointer to it, so it outlives the job.
    VolumeSecurity secured(volume_);
    SecurityToolJob job;
    job.actions = actions;
    job.volume = &secured;
    // A file kept inside the volume gets its new key in a save of its own before the next file.
    Volume* volume = &volume_;
    job.fileDone = [volume] { (void)SaveVolumeNow(*volume); };
    std::vector<std::string> paths;
    for (const Target& target : targets_)
        if (!target.path.empty())
            paths.push_back(target.path);
    job.items = ItemsToSecure(volume_, paths, files_);
    // These items go after the chosen files, so the positions matched with indexes_ do not shift.
    for (Volume* volume : volumes_)
        if (volume != nullptr)
            for (auto& item : CatalogueFilesToSecure(*volume, {}))
                job.items.push_back(std::move(item));
    // Possible even though exec found something to work on, for instance when every target has an
    // empty path.
    if (job.items.empty()) {
        QMessageBox::warning(
            this, QString::fromLatin1(kOperationFailedCaps), QString::fromLatin1(kNoFilesFound));
        return;
    }
    // The paths are copied before the job can change them. If item 2 goes from a.jpg to b.jpg, the
    // comparison below differs and row indexes_[2] gets the text b.jpg.
    std::vector<std::string> before;
    for (const auto& item : job.items)
        before.push_back(item->path());
    {
        // The inner scope removes the progress window before the report box opens.
        SecuringProgressDlg progress(this);
        progress.SetJob(&SecurityToolJob::Run, &job);
        progress.Run();
    }
    // A save that fails is told by the volume's own notice, once per cause.
    (void)SaveVolumeNow(volume_);
    // Every file whose name changed is shown under its new name.
    if (list_ != nullptr)
        for (size_t i = 0; i < job.items.size() && i < indexes_.size(); ++i)
            if (const std::string now = job.items[i]->path(); now != before[i])
                list_->SetItemText(indexes_[i], now);
    // What was done and what could not be, file by file.
    const std::string report = job.ReportText();
    if (!report.empty()) {
        const QString text = QString::fromLatin1(kReportHeading) + QString::fromStdString(report);
        if (job.anyFailed())
            QMessageBox::warning(this, windowTitle(), text);
        else
            QMessageBox::information(this, windowTitle(), text);
    }
    // Closes as accepted even when some files failed, since the report has named them.
    QDialog::accept();
}

} // namespace quarn
