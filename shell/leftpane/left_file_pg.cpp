/*
 * Shows a folder tree and carries out file work on it: folders are created, renamed, deleted,
 * copied, cut and pasted, files moved, copied, deleted or renamed by path. Folder commands act on
 * the tree's current row. Pastes and drops end in PutFiles, which runs the paths through ops_ as a
 * batch, reports failures and hands back the outcomes. Renaming a folder takes two steps joined by
 * editingPath_: BeginRename opens the editor, and the tree's itemChanged signal leads to
 * EndRename. Drags, drops and context menus arrive through eventFilter.
 */
#include "shell/leftpane/left_file_pg.h"

#include "core/debug_printf.h"
#include "shell/controls/drop_data_qt.h"
#include "shell/controls/pane_prompts.h"
#include "shell/leftpane/shell_folder_tree.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QInputDialog>
#include <QMenu>
#include <QMimeData>
#include <QVBoxLayout>

#include <filesystem>
#include <system_error>
#include <utility>

#include <sys/stat.h>

namespace quarn {

namespace fs = std::filesystem;

namespace {

constexpr const char* kOperationTitle = "File Operation";

// A path that stat cannot read counts as a different file system, so OnDragOver then proposes a
// copy, which leaves the source in place.
bool sameFileSystem(const std::string& a, const std::string& b)
{
    struct stat sa { };
    struct stat sb { };
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

std::vector<std::string> droppedPaths(const QMimeData* data, Volume* volume)
{
    DropData received;
    AttachMimeData(received, data, volume);
    std::vector<std::string> paths;
    while (auto path = received.NextFile())
        paths.push_back(*path);
    return paths;
}

} // namespace

LeftFilePg::LeftFilePg(LeftFilePgServices services, QWidget* parent)
    : QWidget(parent)
    , services_(std::move(services))
    , ops_(services_.volume)
{
    setObjectName(QStringLiteral("LeftFilePg"));
    tree_ = new ShellFolderTree(this);
    tree_->setView(services_.view);
    tree_->setShowHidden(services_.showHidden);
    tree_->setMessage([](const std::string& text) {
        GetPanePrompts().Message(kOperationTitle, text, PanePrompts::Icon::Exclamation);
    });
    // Going up is possible only from a row that has a parent, so choosing a top-level row turns it
    // off.
    tree_->setFolderChosen([this](ShellItem* folder) {
        if (services_.tabActivated)
            services_.tabActivated();
        if (services_.upEnabled)
            services_.upEnabled(
                tree_->lastChosenRow() != nullptr && tree_->lastChosenRow()->parent() != nullptr);
        (void)folder;
    });
    tree_->setAcceptDrops(true);
    tree_->viewport()->setAcceptDrops(true);
    // Drag and drop events reach the viewport, not the tree widget itself, so eventFilter has to
    // watch both: the viewport for drags, the tree for context menus.
    tree_->viewport()->installEventFilter(this);
    tree_->setContextMenuPolicy(Qt::DefaultContextMenu);
    tree_->installEventFilter(this);
    // itemChanged fires for other changes of a row's data too, not just for a finished edit. Only
    // the row whose path BeginRename put into editingPath_ is taken as renamed; the rest is
    // ignored.
    connect(tree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* row, int) {
        if (editingPath_.empty())
            return;
        ShellItem* item = tree_->itemOf(row);
        if (item == nullptr || item->GetPath() != editingPath_)
            return;
        EndRename(row, row->text(0).toStdString());
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->addWidget(tree_);
    menu_ = new QMenu(this);
}

LeftFilePg::~LeftFilePg() = default;

std::string LeftFilePg::GetSelectedPath() const
{
    ShellItem* item = tree_->itemOf(tree_->currentItem());
    return item != nullptr ? item->GetPath() : std::string();
}

void LeftFilePg::Activate()
{
    if (!tree_->filled())
        tree_->FillInitial();
    if (services_.tabActivated)
        services_.tabActivated();
}

void LeftFilePg::report(const FileReport& result)
{
    if (result.allOk())
        return;
    GetPanePrompts().Message(kOperationTitle, result.failureText(), PanePrompts::Icon::Exclamation);
}

std::optional<std::string> LeftFilePg::askText(
    const std::string& title, const std::string& label, const std::string& proposal)
{
    // An askText service replaces the dialog. From the dialog, nullopt means cancelled, while an
    // empty string is an answer the user confirmed.
    if (services_.askText)
        return services_.askText(title, label, proposal);
    bool ok = false;
    const QString text = QInputDialog::getText(this, QString::fromStdString(title),
        QString::fromStdString(label), QLineEdit::Normal, QString::fromStdString(proposal), &ok);
    if (!ok)
        return std::nullopt;
    return text.toStdString();
}

// ---------------------------------------------------------------------------------------------
// Folder commands

void LeftFilePg::DeleteFolder()
{
    QTreeWidgetItem* row = tree_->currentItem();
    ShellItem* item = tree_->itemOf(row);
    if (item == nullptr || !item->canDelete())
        return;
    const std::string path = item->GetPath();
    // A folder is never deleted unasked: the question says how much goes with it.
    const long files = FileOps::CountFiles(path);
    std::string question = "Are you sure you want to move the folder '" + path + "'";
    // Three files in /a/b give "... the folder '/a/b' and the 3 files it holds to the trash?";
    // with a count of zero the middle part falls away.
    if (files > 0)
        question += " and the " + std::to_string(files) + (files == 1 ? " file" : " files") + " it holds";
    question += " to the trash?";
    if (!GetPanePrompts().AskYesNo("Confirm Folder Delete", question))
        return;
    FileReport result;
    result.outcomes.push_back(ops_.DeleteFile(path, false));
    report(result);
    if (result.allOk() && row->parent() != nullptr)
        RefreshBranch(row->parent());
}

void LeftFilePg::BeginRename()
{
    QTreeWidgetItem* row = tree_->currentItem();
    ShellItem* item = tree_->itemOf(row);
    if (item == nullptr || !item->canRename())
        return;
    // Set before the editor opens, since the itemChanged handler compares the row's path with it
    // when the edit is committed.
    editingPath_ = item->GetPath();
    tree_->editItem(row, 0);
}

// Carries a committed edit over to the disk. The row already shows the new text, so a refused
// rename has to put the old name back. False means nothing was renamed.
bool LeftFilePg::EndRename(QTreeWidgetItem* row, const std::string& newName)
{
    ShellItem* item = tree_->itemOf(row);
    // Cleared before anything here changes the row, so that a further itemChanged is not taken for
    // a second rename.
    editingPath_.clear();
    if (item == nullptr)
        return false;
    const FileOutcome outcome = ops_.RenameFile(item->GetPath(), newName);
    if (!outcome.ok) {
        GetPanePrompts().Message(kOperationTitle, outcome.message, PanePrompts::Icon::Exclamation);
        // Setting the text would emit itemChanged again. The item can still supply the old name,
        // as Renamed has not been called.
        const QSignalBlocker block(tree_);
        row->setText(0, QString::fromStdString(item->GetName()));
        return false;
    }
    item->Renamed(outcome.newPath);
    if (row->parent() != nullptr) {
        // The new path is kept because the refresh may replace the rows: afterwards the folder is
        // looked up by path, not through row or item.
        const std::string renamed = outcome.newPath;
        RefreshBranch(row->parent());
        if (QTreeWidgetItem* now = tree_->rowOf(renamed))
            tree_->setCurrentItem(now);
    }
    return true;
}

// Creates a folder below the current one under the first name that works, makes it current and
// starts renaming it. Returns the path as created, before any rename, or an empty string if
// nothing was made.
std::string LeftFilePg::NewFolder()
{
    QTreeWidgetItem* row = tree_->currentItem();
    ShellItem* item = tree_->itemOf(row);
    if (item == nullptr || !item->IsFolder()) {
        GetPanePrompts().Message(
            kOperationTitle, "Cannot create dir in a virtual folder", PanePrompts::Icon::Stop);
        return {};
    }
    std::string made;
    for (int n = 1; n <= kMostNewFolderTries; ++n) {
        const std::string name = n == 1 ? std::string(kNewFolderName)
                                        : std::string(kNewFolderName) + " (" + std::to_string(n) + ")";
        const std::string path = (fs::path(item->GetPath()) / name).string();
        std::error_code error;
        // create_directory returns false without an error when the directory is already there, so
        // both that and a real error lead to the next name: the plain name first, then with "
        // (2)", " (3)" and so on up to kMostNewFolderTries.
        if (fs::create_directory(path, error) && !error) {
            made = path;
            break;
        }
        DebugPrintf("Create of %s failed\n", path.c_str());
    }
    if (made.empty()) {
        DebugPrintf("too many versions, abandon\n");
        return {};
    }
    row->setExpanded(true);
    RefreshBranch(row);
    if (QTreeWidgetItem* fresh = tree_->rowOf(made)) {
        tree_->setCurrentItem(fresh);
        BeginRename();
    }
    return made;
}

void LeftFilePg::CopyFolder()
{
    const std::string path = GetSelectedPath();
    if (path.empty())
        return;
    DropData data;
    data.AddPath(path);
    CopyToClipboard(data);
}

void LeftFilePg::CutFolder()
{
    const std::string path = GetSelectedPath();
    if (path.empty())
        return;
    DropData data;
    data.AddPath(path);
    CutToClipboard(data);
}

FileReport LeftFilePg::PasteFiles()
{
    const std::string folder = GetSelectedPath();
    if (folder.empty())
        return {};
    DropData received;
    AttachClipboard(received, services_.volume ? services_.volume() : nullptr);
    const bool move = received.IsMovePreferred();
    std::vector<std::string> paths;
    bool folders = false;
    // Whether a folder is among the paths is asked before PutFiles, because after a move the
    // source paths no longer exist.
    while (auto path = received.NextFile()) {
        std::error_code error;
        folders = folders || fs::is_directory(*path, error);
        paths.push_back(*path);
    }
    FileReport result = PutFiles(paths, folder, !move);
    if (folders)
        RefreshBranch(tree_->currentItem());
    else
        tree_->RelistFiles();
    return result;
}

void LeftFilePg::RefreshBranch(QTreeWidgetItem* row)
{
    tree_->RefreshBranch(row);
}

// ---------------------------------------------------------------------------------------------
// Files in and out

FileReport LeftFilePg::PutFiles(const std::vector<std::string>& paths, const std::string& folder, bool copy)
{
    if (paths.empty() || folder.empty())
        return {};
    // The wait cursor is taken off again before report, so that a message box appears with the
    // normal one.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    for (const std::string& path : paths)
        ops_.AddToBatch(path, folder, copy);
    FileReport result = ops_.FlushBatch(copy);
    QApplication::restoreOverrideCursor();
    report(result);
    return result;
}

FileReport LeftFilePg::PutIntoChosenFolder(const std::vector<std::string>& paths, bool copy)
{
    // The target is the folder last chosen, not the current row, which OnDragOver moves along with
    // the pointer.
    ShellItem* chosen = tree_->lastChosen();
    if (chosen == nullptr)
        return {};
    FileReport result = PutFiles(paths, chosen->GetPath(), copy);
    tree_->RelistFiles();
    return result;
}

FileReport LeftFilePg::DeleteFiles(const std::vector<std::string>& paths, bool permanent)
{
    if (paths.empty()) {
        GetPanePrompts().Message(
            kOperationTitle, "No files selected for deletion.", PanePrompts::Icon::Exclamation);
        return {};
    }
    const std::string where = permanent ? " for good?" : " to the trash?";
    // One path is named by its last part, /a/b.txt as 'b.txt'; three permanent deletions ask "...
    // delete these 3 items for good?".
    const std::string question = paths.size() == 1
        ? "Are you sure you want to delete '" + fs::path(paths.front()).filename().string() + "'" + where
        : "Are you sure you want to delete these " + std::to_string(paths.size()) + " items" + where;
    if (!GetPanePrompts().AskYesNo(
            paths.size() == 1 ? "Confirm File Delete" : "Confirm Multiple File Delete", question))
        return {};
    FileReport result;
    for (const std::string& path : paths) {
        DebugPrintf("DELETE: %s\n", path.c_str());
        result.outcomes.push_back(ops_.DeleteFile(path, permanent));
    }
    report(result);
    tree_->RelistFiles();
    return result;
}

std::optional<FileOutcome> LeftFilePg::RenameFile(const std::string& path, std::optional<std::string> newName)
{
    // Without a name the user is asked, with the present file name proposed. nullopt comes back
    // only if that question is cancelled; a failed rename returns its outcome with ok false.
    if (!newName) {
        newName = askText("Rename File", "New name", fs::path(path).filename().string());
        if (!newName)
            return std::nullopt;
    }
    FileOutcome outcome = ops_.RenameFile(path, *newName);
    if (!outcome.ok)
        GetPanePrompts().Message(kOperationTitle, outcome.message, PanePrompts::Icon::Exclamation);
    tree_->RelistFiles();
    return outcome;
}

// ---------------------------------------------------------------------------------------------
// Drag and drop

Qt::DropAction LeftFilePg::OnDragOver(
    const QMimeData* data, const QPoint& point, Qt::KeyboardModifiers modifiers)
{
    QTreeWidgetItem* row = tree_->itemAt(point);
    DebugPrintf("OVER ditem= %p\n", static_cast<void*>(row));
    ShellItem* target = tree_->itemOf(row);
    if (target == nullptr || !target->IsFolder() || target->readOnly() || data == nullptr)
        return Qt::IgnoreAction;
    const bool ctrl = (modifiers & Qt::ControlModifier) != 0;
    const bool shift = (modifiers & Qt::ShiftModifier) != 0;
    // Ctrl asks for a copy and Shift for a move; both together, or Alt, refuse the drop.
    if ((modifiers & Qt::AltModifier) != 0 || (ctrl && shift))
        return Qt::IgnoreAction;
    const std::vector<std::string> paths
        = droppedPaths(data, services_.volume ? services_.volume() : nullptr);
    if (paths.empty())
        return Qt::IgnoreAction;
    dropRow_ = row;
    tree_->setCurrentItem(row, 0, QItemSelectionModel::NoUpdate);
    if (ctrl) {
        DebugPrintf("COPY\n");
        return Qt::CopyAction;
    }
    if (shift) {
        DebugPrintf("MOVE\n");
        return Qt::MoveAction;
    }
    // Neither key: within one file system a move, across file systems a copy.
    return sameFileSystem(paths.front(), target->GetPath()) ? Qt::MoveAction : Qt::CopyAction;
}

// Puts the dropped files into the folder at the point. eventFilter runs OnDragOver for the same
// point first, which is where read-only folders are turned away. True as soon as one file got
// through: of three outcomes, two failures still give true, three give false, and so does an empty
// report.
bool LeftFilePg::OnDrop(const QMimeData* data, const QPoint& point, Qt::DropAction effect)
{
    DebugPrintf("OnDrop: Dropeffect = %d\n", static_cast<int>(effect));
    dropRow_ = nullptr;
    ShellItem* target = tree_->itemOf(tree_->itemAt(point));
    if (target == nullptr || !target->IsFolder() || effect == Qt::IgnoreAction)
        return false;
    const std::vector<std::string> paths
        = droppedPaths(data, services_.volume ? services_.volume() : nullptr);
    if (paths.empty())
        return false;
    const FileReport result = PutFiles(paths, target->GetPath(), effect == Qt::CopyAction);
    if (tree_->lastChosen() == target)
        tree_->RelistFiles();
    return result.failures() < static_cast<int>(result.outcomes.size());
}

// Refills the one menu_ for the row and pops it up. It is returned even when empty and not shown,
// as for a null item.
QMenu* LeftFilePg::ShowContextMenu(QTreeWidgetItem* row, const QPoint& globalPoint)
{
    ShellItem* item = tree_->itemOf(row);
    menu_->clear();
    if (item == nullptr)
        return menu_;
    // The handlers below take their folder from the current row, not from a parameter, so the
    // clicked row must become current first.
    tree_->setCurrentItem(row);
    auto add = [this](const char* text, int id, void (LeftFilePg::*handler)()) {
        QAction* action = menu_->addAction(QString::fromLatin1(text));
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    };
    // The securing of the folder's files first, then what changes the folder itself.
    if (item->IsFolder() && services_.command) {
        for (const auto& [text, id] :
            { std::pair { "Secure All ...", kSecureAll }, std::pair { "Unsecure All ...", kUnsecureAll } }) {
            QAction* action = menu_->addAction(QString::fromLatin1(text));
            action->setData(id);
            action->setEnabled(!services_.commandEnabled || services_.commandEnabled(id));
            // id = id copies the number into the handler, which runs after the loop variable is
            // gone.
            connect(action, &QAction::triggered, this, [this, id = id] { services_.command(id); });
        }
        menu_->addSeparator();
    }
    if (item->IsFolder()) {
        QAction* action = menu_->addAction(QStringLiteral("Create New &Folder"));
        action->setData(kNewFolder);
        // NewFolder tells why a folder could not be made itself.
        connect(action, &QAction::triggered, this, [this] { (void)NewFolder(); });
    }
    if (item->canDelete())
        add("&Delete", kDeleteFolder, &LeftFilePg::DeleteFolder);
    if (item->canRename())
        add("&Rename", kRenameFolder, &LeftFilePg::BeginRename);
    // popup returns at once, so an entry's handler runs after this method has ended; menu_ belongs
    // to the page and outlives the call.
    if (!menu_->isEmpty())
        menu_->popup(globalPoint);
    return menu_;
}

// Returning true keeps an event from the tree's own handling; whatever is not dealt with here goes
// on to QWidget.
bool LeftFilePg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == tree_->viewport()) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* move = static_cast<QDragMoveEvent*>(event);
            const Qt::DropAction action
                = OnDragOver(move->mimeData(), move->position().toPoint(), move->modifiers());
            if (action == Qt::IgnoreAction) {
                if (event->type() == QEvent::DragEnter)
                    move->accept(); // keep the moves coming so other rows can be tried
                else
                    move->ignore();
            } else {
                move->setDropAction(action);
                move->accept();
            }
            return true;
        }
        case QEvent::DragLeave:
            dropRow_ = nullptr;
            return true;
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            // The action is worked out afresh, since the keys held at the drop may differ from
            // those at the last move.
            const Qt::DropAction action
                = OnDragOver(drop->mimeData(), drop->position().toPoint(), drop->modifiers());
            if (action != Qt::IgnoreAction && OnDrop(drop->mimeData(), drop->position().toPoint(), action)) {
                drop->setDropAction(action);
                drop->accept();
            } else {
                drop->ignore();
            }
            return true;
        }
        default:
            break;
        }
    }
    if (watched == tree_ && event->type() == QEvent::ContextMenu) {
        auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        // A menu opened by key belongs to the current row, wherever the pointer is; otherwise it
        // belongs to the row at the event's position, for which itemAt needs viewport coordinates.
        QTreeWidgetItem* row = menuEvent->reason() == QContextMenuEvent::Keyboard
            ? tree_->currentItem()
            : tree_->itemAt(tree_->viewport()->mapFromGlobal(menuEvent->globalPos()));
        ShowContextMenu(row, menuEvent->globalPos());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quarn
