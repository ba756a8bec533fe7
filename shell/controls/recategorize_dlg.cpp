/*
 * Builds two dialogs in code and turns their controls into plain answers when OK is pressed. The
 * OK buttons lead to accept, whose overrides copy the controls into members before the base class
 * closes the dialog; cancelling leaves those members as they were. The rename dialog tests the
 * name first and may stay open. The re-categorize dialog gathers the chosen ids into a list, which
 * the caller then walks with a cursor held at file scope.
 */
#include "shell/controls/recategorize_dlg.h"

#include "shell/controls/category_tree.h"
#include "shell/controls/pane_prompts.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quarn {

namespace {

// One read cursor over the chosen categories, shared by every dialog.
size_t g_targetCursor = 0;

constexpr int kGap = 6;

} // namespace

// ---------------------------------------------------------------------------------------------
// RenameFileDlg

RenameFileDlg::RenameFileDlg(QWidget* parent)
    : cdxCSizingDialog(parent, 0, false)
{
    setObjectName(QString::number(kTemplate));
    setWindowTitle(QStringLiteral("Rename File"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QString::number(kNameEdit));
    ok_ = new QPushButton(QStringLiteral("&OK"), this);
    ok_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("&Cancel"), this);
    // accept is virtual, so the click runs the override below with its name check.
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kGap, kGap, kGap, kGap);
    layout->addWidget(edit_);
    layout->addLayout(buttons);
    resize(sizeHint().expandedTo(QSize(300, 0)));
}

// Also clears accepted_, so a dialog used again does not report an earlier OK. The whole name is
// selected so that typing replaces it.
void RenameFileDlg::SetFileName(const QString& name)
{
    name_ = name;
    accepted_ = false;
    edit_->setText(name);
    edit_->selectAll();
}

// Reports the first fault found. Trimming serves only the test for emptiness: "  " is refused,
// while " a" passes and keeps its space.
QString RenameFileDlg::NameFault(const QString& name)
{
    if (name.trimmed().isEmpty())
        return QStringLiteral("No name entered");
    if (name == QStringLiteral(".") || name == QStringLiteral(".."))
        return QStringLiteral("\"%1\" cannot name a file").arg(name);
    for (const QChar c : name)
        if (c == QLatin1Char('/') || c.category() == QChar::Other_Control)
            return QStringLiteral("A file name may not hold \"/\" or control characters");
    return {};
}

// On a fault it returns before the base class is called, which keeps the dialog open with name_
// and accepted_ untouched.
void RenameFileDlg::accept()
{
    const QString name = edit_->text();
    const QString fault = NameFault(name);
    if (!fault.isEmpty()) {
        GetPanePrompts().Message(
            windowTitle().toStdString(), fault.toStdString(), PanePrompts::Icon::Exclamation);
        return;
    }
    accepted_ = true;
    name_ = name;
    cdxCSizingDialog::accept();
}

// ---------------------------------------------------------------------------------------------
// RecategorizeDlg

RecategorizeDlg::RecategorizeDlg(const QString& prompt, Volume* volume, QWidget* parent)
    : cdxCSizingDialog(parent, 0, false)
{
    setObjectName(QString::number(kTemplate));
    setWindowTitle(QStringLiteral("Re-Categorize Files"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    tree_ = new CategoryTree(this);
    tree_->setObjectName(QString::number(kTree));
    tree_->CreateImageLists();
    tree_->SetMode(1);
    tree_->FillTree(volume);
    // Several categories may be chosen: a press on an item's box or label turns its check.
    auto toggle = [](QTreeWidgetItem* item) {
        // An item with a negative id stands for no category and cannot be checked.
        if (item && CategoryTree::categoryId(item) >= 0)
            CheckTreeWidget::setChecked(item, !CheckTreeWidget::isChecked(item), true);
    };
    connect(tree_, &CheckTreeWidget::stateClicked, this, toggle);
    connect(tree_, &CheckTreeWidget::labelClicked, this,
        [toggle](QTreeWidgetItem* item, Qt::KeyboardModifiers, bool) { toggle(item); });

    auto* operationLabel = new QLabel(QStringLiteral("Operation:"), this);
    combo_ = new QComboBox(this);
    combo_->setObjectName(QString::number(kOperation));
    // The order of these two items must match kMove (0) and kCopy (1), since accept compares the
    // index with them.
    combo_->addItem(QStringLiteral("Move Files to Selected Categories"));
    combo_->addItem(QStringLiteral("Copy Files to Selected Categories"));
    combo_->setCurrentIndex(kMove);

    // Only the exact kNoPrompt text drops the name; an empty prompt still shows the edit, under a
    // blank label.
    const bool wantsName = prompt != QLatin1String(kNoPrompt);
    label_ = new QLabel(wantsName ? prompt : QString(), this);
    label_->setObjectName(QString::number(kPromptLabel));
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QString::number(kNameEdit));
    label_->setVisible(wantsName);
    edit_->setVisible(wantsName);

    ok_ = new QPushButton(QStringLiteral("&Re-Categorize"), this);
    ok_->setObjectName(QString::number(kRecategorize));
    ok_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("&Cancel"), this);
    cancel_->setObjectName(QString::number(kCancel));
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    auto* operation = new QHBoxLayout;
    operation->addWidget(operationLabel);
    operation->addWidget(combo_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kGap, kGap, kGap, kGap);
    layout->addWidget(tree_, 1);
    layout->addLayout(operation);
    layout->addWidget(label_);
    layout->addWidget(edit_);
    layout->addLayout(buttons);
    resize(QSize(360, 420));
    raise();
}

RecategorizeDlg::~RecategorizeDlg() = default;

// Copies the choices out of the controls without testing them: with no category chosen the dialog
// still closes, and targets_ is empty.
void RecategorizeDlg::accept()
{
    // Without this, a second OK on the same dialog would append to the earlier ids.
    targets_.clear();
    for (int id = tree_->GetNextSelected(true); id >= 0; id = tree_->GetNextSelected(false))
        targets_.push_back(id);
    // isVisibleTo ignores whether the dialog itself is on screen, so the name is read whenever the
    // prompt asked for one.
    name_ = edit_->isVisibleTo(this) ? edit_->text() : QString();
    operation_ = combo_->currentIndex() == kCopy ? kCopy : kMove;
    cdxCSizingDialog::accept();
}

// Start each walk with restart true, as accept does not reset the cursor, and finish it before
// walking another dialog. With targets 4 and 9 the calls give 4, 9, then -1 until the next
// restart.
int RecategorizeDlg::NextTargetCategory(bool restart)
{
    if (restart)
        g_targetCursor = 0;
    if (g_targetCursor >= targets_.size())
        return -1;
    return targets_[g_targetCursor++];
}

} // namespace quarn
