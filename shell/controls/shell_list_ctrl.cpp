/*
 * Keeps a list of file rows beside a vector of file copies and ties the two by an index stored in
 * each row. New rows go in at the top while their copies go to the end of the vector, so rows and
 * copies run in opposite orders and fileAt translates between them. Selection changes and the
 * selection walk both reach a file through fileAt. Emptying the list drops rows and copies
 * together and restarts the walk.
 */
#include "shell/controls/shell_list_ctrl.h"

#include "catalogue/file_item.h"

#include <QFileIconProvider>
#include <QIcon>
#include <QItemSelectionModel>
#include <QMimeDatabase>

namespace quarn {

namespace {

constexpr int kFileRole = Qt::UserRole;

// The desktop's icon for the kind of file the name says (the file itself is not read).
QIcon kindIcon(const QString& path)
{
    static QMimeDatabase mimes;
    static QFileIconProvider provider;
    const QMimeType mime = mimes.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    const QIcon fallback = provider.icon(QFileIconProvider::File);
    if (!mime.isValid())
        return fallback;
    return QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName(), fallback));
}

} // namespace

ShellListCtrl::ShellListCtrl(QWidget* parent)
    : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setIconSize(QSize(16, 16));
    setUniformItemSizes(true);
    connect(this, &QListWidget::itemSelectionChanged, this, [this] {
        // The newest selected row (the current one when it is selected) goes to the preview.
        QListWidgetItem* chosen = currentItem();
        // A Ctrl-click that deselects a row leaves it current, so the current item alone does not
        // prove a selection.
        if (chosen == nullptr || !chosen->isSelected()) {
            const QList<QListWidgetItem*> selected = selectedItems();
            chosen = selected.isEmpty() ? nullptr : selected.back();
        }
        if (chosen != nullptr)
            if (FileItem* file = fileAt(row(chosen)))
                emit fileSelected(file);
    });
}

ShellListCtrl::~ShellListCtrl() = default;

void ShellListCtrl::AddFile(const FileItem& file)
{
    files_.push_back(std::make_unique<FileItem>(file));
    const FileItem& copy = *files_.back();
    auto* row = new QListWidgetItem(
        kindIcon(QString::fromStdString(copy.recordText())), QString::fromStdString(copy.name()));
    // After files A, B and C, row 0 shows C and holds 2, row 2 shows A and holds 0. The vector
    // only grows or is emptied whole, so a stored index stays right.
    row->setData(kFileRole, static_cast<int>(files_.size() - 1));
    insertItem(0, row);
}

void ShellListCtrl::DeleteAllItemsData()
{
    clear();
    files_.clear();
    walk_ = 0;
}

int ShellListCtrl::GetNextSelected(FileItem** file)
{
    for (; walk_ < count(); ++walk_) {
        if (item(walk_)->isSelected()) {
            if (file != nullptr)
                *file = fileAt(walk_);
            // Answers this row but steps past it, so the next call resumes below; a caller that
            // stops before -1 leaves the next walk starting there.
            return walk_++;
        }
    }
    walk_ = 0;
    if (file != nullptr)
        *file = nullptr;
    return -1;
}

void ShellListCtrl::SetRedraw(bool on)
{
    setUpdatesEnabled(on);
}

FileItem* ShellListCtrl::fileAt(int row) const
{
    const QListWidgetItem* at = item(row);
    if (at == nullptr)
        return nullptr;
    const int index = at->data(kFileRole).toInt();
    return index >= 0 && index < static_cast<int>(files_.size()) ? files_[static_cast<size_t>(index)].get()
                                                                 : nullptr;
}

int ShellListCtrl::findName(const QString& name) const
{
    for (int i = 0; i < count(); ++i)
        if (item(i)->text() == name)
            return i;
    return -1;
}

} // namespace quarn
