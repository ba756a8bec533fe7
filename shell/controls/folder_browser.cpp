/*
 * Runs a folder-mode file dialog modally and keeps the picked folder only when it lies within an
 * optional root. Browse builds the dialog on its stack and publishes it through dialog_ and
 * status_, which serve as the open state that the setters, SetSelection and SetStatusText test.
 * Signals from the dialog and a zero-delay timer call the virtual hooks, through which
 * InitialFolderBrowser feeds its start folder and the highlighted path back in. The root is tested
 * when a folder is entered, on accept and once more on the result. CFolderDialog stands apart from
 * this and records its folder and name in its own accept.
 */
#include "shell/controls/folder_browser.h"

#include "resources/string_table.h"

#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>

namespace quarn {

namespace {

// A status line that cuts a long path in the middle with an ellipsis instead of widening the
// dialog.
class ElidingLabel : public QLabel {
public:
    using QLabel::QLabel;
    // The zero width lets the layout squeeze the label to any size; the height still comes from
    // QLabel so the line keeps its room.
    QSize minimumSizeHint() const override { return { 0, QLabel::minimumSizeHint().height() }; }
    QSize sizeHint() const override { return { 0, QLabel::sizeHint().height() }; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect r = contentsRect();
        painter.drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
            fontMetrics().elidedText(text(), Qt::ElideMiddle, r.width()));
    }
};

QFileDialog::Options folderOptions()
{
    return QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog;
}

// Compares cleaned path text, so "." and ".." parts are resolved first. The slash added to the
// root stops a sibling from passing: with root "/data", "/data/x" is inside but "/data2" is not. A
// root that already ends in a slash, such as "/", gets no second one, since nothing would start
// with "//".
bool inside(const QString& path, const QString& root)
{
    if (root.isEmpty())
        return true;
    const QString clean = QDir::cleanPath(path);
    const QString top = QDir::cleanPath(root);
    return clean == top || clean.startsWith(top.endsWith(u'/') ? top : top + u'/');
}

// The browser's dialog: a folder outside the root is not taken; the dialog goes back to the root.
class RootedFolderDialog : public QFileDialog {
public:
    RootedFolderDialog(QWidget* owner, const QString& title, const QString& root)
        : QFileDialog(owner, title)
        , root_(root)
    { }

    void accept() override
    {
        const QStringList chosen = selectedFiles();
        if (!chosen.isEmpty() && !inside(chosen.front(), root_)) {
            // Returning without calling the base accept keeps the dialog open, so the user can
            // choose again.
            setDirectory(root_);
            return;
        }
        QFileDialog::accept();
    }

private:
    QString root_;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// FolderBrowser

FolderBrowser::FolderBrowser(QWidget* owner, const QString& root, int title)
    : owner_(owner)
    , root_(root)
{
    if (title >= 1) {
        // The text arrives as a view, so its size is passed along rather than relying on a
        // terminating zero.
        const std::string_view text = LoadResourceString(title);
        title_ = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
}

FolderBrowser::~FolderBrowser() = default;

void FolderBrowser::SetOwner(QWidget* owner)
{
    if (!isOpen())
        owner_ = owner;
}

void FolderBrowser::SetRoot(const QString& root)
{
    if (!isOpen())
        root_ = root;
}

void FolderBrowser::SetFlags(unsigned flags)
{
    if (!isOpen())
        flags_ = flags;
}

bool FolderBrowser::Browse()
{
    // Cleared before anything else, so a cancelled run cannot leave the path of an earlier one
    // behind.
    chosen_.clear();
    RootedFolderDialog dialog(owner_, title_, root_);
    dialog.setFileMode(QFileDialog::Directory);
    // Set before the layout is asked for: the grid that takes the status line belongs to Qt's own
    // dialog, not to a native one.
    dialog.setOptions(folderOptions());
    if (!root_.isEmpty())
        dialog.setDirectory(root_);
    // The status line under the dialog's own controls.
    status_ = new ElidingLabel(&dialog);
    status_->setObjectName(QStringLiteral("status"));
    // The label goes in a new last row across all columns. If the layout is not a grid, the label
    // merely stays a child of the dialog.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(status_, grid->rowCount(), 0, 1, grid->columnCount());
    dialog_ = &dialog;
    const QString root = root_;
    QObject::connect(&dialog, &QFileDialog::directoryEntered, &dialog, [&dialog, root](const QString& path) {
        if (!inside(path, root))
            dialog.setDirectory(root); // the dialog stays below its root
    });
    QObject::connect(&dialog, &QFileDialog::currentChanged, &dialog,
        [this](const QString& path) { OnSelectionChanged(path); });
    // The timer fires once exec runs its event loop, so OnInitialized meets a running dialog. With
    // the dialog as context, the call is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, &dialog, [this] {
        if (isOpen())
            OnInitialized();
    });
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    if (chosen) {
        const QString path = dialog.selectedFiles().front();
        chosen_ = inside(path, root_) ? path : QString();
    }
    // The dialog is a local and owns the label, so both pointers must be cleared before it goes
    // out of scope; from here isOpen is false and the setters work again.
    dialog_ = nullptr;
    status_ = nullptr;
    return !chosen_.isEmpty();
}

void FolderBrowser::SetSelection(const QString& path)
{
    if (!isOpen())
        return;
    const QFileInfo info(path);
    if (info.isDir()) {
        // Shows the parent and highlights the folder in it: "/a/b" opens "/a" with "b" selected. A
        // path that is no existing folder changes nothing.
        dialog_->setDirectory(info.absolutePath());
        dialog_->selectFile(info.fileName());
    }
}

void FolderBrowser::SetStatusText(const QString& text)
{
    if (isOpen() && status_ != nullptr)
        status_->setText(text);
}

QString FolderBrowser::statusText() const
{
    return status_ != nullptr ? status_->text() : QString();
}

// ---------------------------------------------------------------------------------------------
// InitialFolderBrowser

void InitialFolderBrowser::OnInitialized()
{
    SetSelection(start_);
    SetStatusText(start_);
}

void InitialFolderBrowser::OnSelectionChanged(const QString& path)
{
    SetStatusText(path);
}

// ---------------------------------------------------------------------------------------------
// CFolderDialog

CFolderDialog::CFolderDialog(QWidget* parent, const QString& start)
    : QFileDialog(parent, QStringLiteral("Choose folder"), start)
{
    setFileMode(QFileDialog::Directory);
    setOptions(folderOptions());
    setLabelText(QFileDialog::Accept, QStringLiteral("Select"));
    // No name to type: the list chooses.
    for (const char* name : { "fileNameEdit", "fileNameLabel" })
        if (QWidget* widget = findChild<QWidget*>(QString::fromLatin1(name)))
            widget->hide();
}

void CFolderDialog::accept()
{
    // The folder the dialog shows, whatever is selected in it, and the last item chosen in its
    // list (none: an empty name).
    folder_ = directory().absolutePath();
    name_.clear();
    const QString shown = QDir::cleanPath(folder_);
    for (const QString& path : selectedFiles()) {
        const QFileInfo info(path);
        // Only direct children of the shown folder count. Qt can report the shown folder itself as
        // selected, and that must not become the name. With "/a" shown and "/a/b" selected, the
        // folder is "/a" and the name "b"; with several selected, the last one wins.
        if (QDir::cleanPath(path) != shown && QDir::cleanPath(info.absolutePath()) == shown)
            name_ = info.fileName().left(kMaxName);
    }
    // Goes to QDialog directly, past QFileDialog's own handling of the selection, so OK closes the
    // dialog even with nothing selected.
    QDialog::accept();
}

QString CFolderDialog::GetFolderPath() const
{
    return folder_ + u'/' + name_;
}

} // namespace quarn
