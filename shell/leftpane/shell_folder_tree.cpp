/*
 * Shows folders as a lazily read tree and feeds the chosen folder's files to the file view. Each
 * real row is paired in items_ with the shell item it owns; a row without one is the placeholder
 * that marks a branch not yet read. Clicks and expansions both go through SelectFolder, which
 * reads the branch, watches the folder and, for a choice, sends the view an empty message, one
 * message per file and a filled message. Change notices from the watcher lead to RefreshBranch,
 * which replaces rows and finds them again by path. A row must be passed to forget before it is
 * deleted.
 */
#include "shell/leftpane/shell_folder_tree.h"

#include "catalogue/media_type.h"
#include "core/debug_printf.h"
#include "shell/engine/shell_messages.h"
#include "shell/leftpane/mount_points.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QScrollBar>
#include <QStandardPaths>

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include <unistd.h>

namespace quarn {

namespace fs = std::filesystem;

namespace {

constexpr int kPathRole = Qt::UserRole + 1;
// Upper limit on the open folders RefreshBranch notes; past it, rows of the branch being read
// again may come back closed.
constexpr int kMostRemembered = 100;

QString qs(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// ShellItem

ShellItem::ShellItem(std::string name, std::string path, Kind kind, ShellItem* parent)
    : name_(std::move(name))
    , path_(std::move(path))
    , kind_(kind)
    , parent_(parent)
{
    readFlags();
}

// Reads the flags once from the disk, so they are a snapshot until the item is renamed or built
// again. A path that does not exist counts as read-only, because access fails for it too. The
// parent's write permission is kept apart, since renaming or removing an entry changes the folder
// that holds it.
void ShellItem::readFlags()
{
    hidden_ = !name_.empty() && name_[0] == '.';
    readOnly_ = ::access(path_.c_str(), W_OK) != 0;
    const std::string folder = fs::path(path_).parent_path().string();
    parentWritable_ = !folder.empty() && ::access(folder.c_str(), W_OK) == 0;
}

// Stops at the first subfolder, so that a large folder need not be read whole just to decide on an
// expansion arrow. A folder that cannot be opened counts as having none.
bool ShellItem::hasSubfolders() const
{
    if (!IsFolder())
        return false;
    std::error_code error;
    fs::directory_iterator it(path_, error);
    if (error)
        return false;
    for (const fs::directory_entry& entry : it) {
        std::error_code statError;
        if (entry.is_directory(statError))
            return true;
    }
    return false;
}

// Updates this item alone: the row's text, tooltip and stored path, and the items below it, keep
// the old path until they are set or read again.
void ShellItem::Renamed(const std::string& newPath)
{
    path_ = newPath;
    name_ = fs::path(newPath).filename().string();
    readFlags();
}

// Returns files and folders together, sorted by the user's locale; callers pick what they need by
// kind. The children point back to this item without owning it, so it must outlive any use of that
// pointer.
ShellItem::Children ShellItem::EnumChildren()
{
    Children out;
    std::error_code error;
    fs::directory_iterator it(path_, error);
    if (error) {
        out.ok = false;
        out.why = error.message();
        return out;
    }
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) {
            out.ok = false;
            out.why = error.message();
            break;
        }
        std::error_code statError;
        // The test follows links, so a link to a folder is a folder. An entry that cannot be
        // examined, such as a broken link, yields false and is listed as kOther.
        const bool folder = it->is_directory(statError);
        out.items.push_back(std::make_unique<ShellItem>(
            it->path().filename().string(), it->path().string(), folder ? kFolder : kOther, this));
    }
    std::sort(out.items.begin(), out.items.end(), [](const auto& a, const auto& b) {
        return QString::localeAwareCompare(qs(a->GetName()), qs(b->GetName())) < 0;
    });
    return out;
}

// ---------------------------------------------------------------------------------------------
// ShellFolderTree

ShellFolderTree::ShellFolderTree(QWidget* parent)
    : QTreeWidget(parent)
    , watcher_(new QFileSystemWatcher(this))
{
    setObjectName(QStringLiteral("ShellFolderTree"));
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // While refreshing_ is set, rows are opened by code that reads the branches itself; handling
    // the signal as well would read and watch them a second time.
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* row) {
        if (!refreshing_)
            SelectFolder(row, false);
    });
    // A closed folder needs no change notices; SelectFolder adds the watch again when it is opened
    // or clicked.
    connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* row) {
        if (ShellItem* item = itemOf(row))
            watcher_->removePath(qs(item->GetPath()));
    });
    connect(this, &QTreeWidget::itemClicked, this,
        [this](QTreeWidgetItem* row, int) { SelectFolder(row, true); });
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this,
        [this](const QString& path) { onFolderChanged(path); });
}

ShellFolderTree::~ShellFolderTree()
{
    // The rows go with the widget; their shell items go with the map.
    lastChosen_ = nullptr;
}

// Null is a normal answer: it is how the other methods recognise the placeholder child of an
// unread branch.
ShellItem* ShellFolderTree::itemOf(QTreeWidgetItem* row) const
{
    auto it = items_.find(row);
    return it == items_.end() ? nullptr : it->second.get();
}

QTreeWidgetItem* ShellFolderTree::rowOf(const std::string& path) const
{
    for (const auto& [row, item] : items_)
        if (item->GetPath() == path)
            return row;
    return nullptr;
}

QStringList ShellFolderTree::watchedFolders() const
{
    return watcher_->directories();
}

QTreeWidgetItem* ShellFolderTree::InsertItem(QTreeWidgetItem* parentRow, std::unique_ptr<ShellItem> item)
{
    auto* row = parentRow != nullptr ? new QTreeWidgetItem(parentRow) : new QTreeWidgetItem(this);
    const bool top = parentRow == nullptr;
    row->setText(0, qs(top && item->kind() == ShellItem::kRoot ? item->GetName() : item->GetName()));
    row->setData(0, kPathRole, qs(item->GetPath()));
    row->setIcon(0, icons_.icon(QFileInfo(qs(item->GetPath()))));
    row->setToolTip(0, qs(item->GetPath()));
    if (item->hidden())
        row->setForeground(0, palette().brush(QPalette::Disabled, QPalette::Text));
    // The placeholder gives the row its expansion arrow without reading the subfolders' rows. It
    // gets no entry in items_, which is what marks the branch as unread.
    if (item->hasSubfolders())
        new QTreeWidgetItem(row, QStringList(QString::fromLatin1(kDummy)));
    row->setFlags(row->flags() | (item->canRename() ? Qt::ItemIsEditable : Qt::NoItemFlags));
    items_[row] = std::move(item);
    return row;
}

void ShellFolderTree::FillInitial()
{
    refreshing_ = true;
    for (int i = topLevelItemCount() - 1; i >= 0; --i) {
        // forget walks the row's children and uses its address as the key, so it has to run while
        // the row still exists.
        forget(topLevelItem(i));
        delete takeTopLevelItem(i);
    }
    const std::string home = QDir::homePath().toStdString();
    QTreeWidgetItem* homeRow = InsertItem(nullptr,
        std::make_unique<ShellItem>(fs::path(home).filename().string(), home, ShellItem::kRoot, nullptr));
    // Only the displayed text changes; the item's name stays the last part of the home path, for
    // example "ann" for /home/ann.
    homeRow->setText(0, QStringLiteral("Home"));
    for (const MountPoint& mount : ReadMountPoints()) {
        QTreeWidgetItem* row = InsertItem(
            nullptr, std::make_unique<ShellItem>(mount.label, mount.path, ShellItem::kRoot, nullptr));
        row->setText(0, mount.path == "/" && mount.label == "/" ? QStringLiteral("/") : qs(mount.label));
    }
    filled_ = true;
    refreshing_ = false;
    // Must come after refreshing_ is cleared: the expansion signal then reaches SelectFolder,
    // which replaces the placeholder with the real subfolders.
    homeRow->setExpanded(true);
}

void ShellFolderTree::deleteChildren(QTreeWidgetItem* row)
{
    while (row->childCount() > 0) {
        QTreeWidgetItem* child = row->child(0);
        forget(child);
        delete row->takeChild(0);
    }
}

// Drops everything that refers to the row and the rows below it: the choice, the watch and the
// shell item. Children go first, while their parent's item is still there. The row itself is left
// for the caller to delete.
void ShellFolderTree::forget(QTreeWidgetItem* row)
{
    for (int i = 0; i < row->childCount(); ++i)
        forget(row->child(i));
    if (row == lastChosen_)
        lastChosen_ = nullptr;
    auto it = items_.find(row);
    if (it != items_.end()) {
        watcher_->removePath(qs(it->second->GetPath()));
        items_.erase(it);
    }
}

// Replaces all rows below this one, so pointers to former descendants are invalid afterwards,
// while the row itself stays valid. Hidden folders are inserted too, in the disabled colour,
// whatever the hidden-file setting says.
void ShellFolderTree::fillBranch(QTreeWidgetItem* row)
{
    ShellItem* folder = itemOf(row);
    deleteChildren(row);
    if (folder == nullptr)
        return;
    ShellItem::Children children = folder->EnumChildren();
    if (!children.ok) {
        DebugPrintf("folder tree: cannot read %s\n", folder->GetPath().c_str());
        if (message_)
            message_("Cannot read the folder '" + folder->GetPath() + "': " + children.why);
    }
    for (auto& child : children.items)
        if (child->IsFolder())
            InsertItem(row, std::move(child));
    watcher_->addPath(qs(folder->GetPath()));
}

// With withFiles false the branch is merely opened: lastChosen_, the chosen_ callback and the file
// view are untouched. With true the row becomes the choice, even when noFiles_ or a missing view
// keeps the files from being listed.
void ShellFolderTree::SelectFolder(QTreeWidgetItem* row, bool withFiles)
{
    ShellItem* folder = itemOf(row);
    if (folder == nullptr)
        return;
    if (withFiles)
        lastChosen_ = row;
    const bool listing = withFiles && !noFiles_ && view_ != nullptr;
    if (listing)
        view_->send(kMsgEmptyFolderList, 0, 0);
    if (withFiles && chosen_)
        chosen_(folder);
    std::error_code error;
    if (!fs::is_directory(folder->GetPath(), error)) {
        if (message_)
            message_("The folder '" + folder->GetPath() + "' is no longer there");
        QTreeWidgetItem* parentRow = row->parent();
        // Reading the parent again deletes this row and its item, so neither row nor folder may be
        // used after this call. A top-level row has no parent to read again and stays.
        if (parentRow != nullptr)
            RefreshBranch(parentRow);
        return;
    }
    // An unread branch (its first child is the placeholder, or it has none yet) is read now.
    if (row->childCount() == 0 || itemOf(row->child(0)) == nullptr)
        fillBranch(row);
    else
        watcher_->addPath(qs(folder->GetPath()));
    if (!listing)
        return;
    std::vector<std::unique_ptr<ShellItem>> files;
    listFiles(folder, files);
    // The message carries a bare pointer into the item's path, which is valid only while files
    // holds the item, that is, until this method returns.
    for (const auto& file : files)
        view_->send(kMsgAddFolderFile, toWParam(file->GetPath().c_str()), 0);
    view_->send(kMsgFolderListFilled, 0, 0);
}

void ShellFolderTree::listFiles(ShellItem* folder, std::vector<std::unique_ptr<ShellItem>>& files)
{
    ShellItem::Children children = folder->EnumChildren();
    if (!children.ok && message_)
        message_("Cannot read the folder '" + folder->GetPath() + "': " + children.why);
    // Without a showHidden_ callback hidden files are left out.
    const bool all = showHidden_ && showHidden_();
    for (auto& child : children.items) {
        if (child->IsFolder() || (!all && child->hidden()))
            continue;
        // The kind filter's modes are the type classes: 1 images, 2 audio, 3 movies.
        if (kindFilter_ != 0 && fileTypeClass(fileTypeFromExtension(child->GetPath().c_str())) != kindFilter_)
            continue;
        files.push_back(std::move(child));
    }
}

void ShellFolderTree::RelistFiles()
{
    if (lastChosen_ != nullptr)
        SelectFolder(lastChosen_, true);
}

void ShellFolderTree::GoUp()
{
    if (lastChosen_ == nullptr || lastChosen_->parent() == nullptr)
        return;
    QTreeWidgetItem* up = lastChosen_->parent();
    // Setting the current row does not choose it here, because the tree listens to clicks and
    // expansions; hence the explicit SelectFolder.
    setCurrentItem(up);
    SelectFolder(up, true);
}

// Opens the tree down to a path, makes that row current and returns it, or null when no top row
// covers the path or a part is not found. It does not choose the folder, so lastChosen_ and the
// file view stay as they are.
QTreeWidgetItem* ShellFolderTree::expandTo(const std::string& path)
{
    const fs::path target = fs::path(path).lexically_normal();
    QTreeWidgetItem* best = nullptr;
    size_t bestLength = 0;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        ShellItem* top = itemOf(topLevelItem(i));
        if (top == nullptr)
            continue;
        const std::string root = top->GetPath();
        const std::string t = target.string();
        // The longest matching root wins: for /home/ann/Docs, the root /home/ann (9 characters)
        // beats / (1). The added slash keeps /home/ann from matching /home/anna. On equal lengths
        // the later row wins.
        if ((t == root || t.rfind(root == "/" ? root : root + "/", 0) == 0) && root.size() >= bestLength) {
            best = topLevelItem(i);
            bestLength = root.size();
        }
    }
    if (best == nullptr)
        return nullptr;
    QTreeWidgetItem* row = best;
    const fs::path relative = target.lexically_relative(fs::path(itemOf(best)->GetPath()));
    for (const fs::path& part : relative) {
        // A target equal to the root gives the relative path ".", so the root's own row is the
        // result.
        if (part == ".")
            continue;
        row->setExpanded(true);
        // Expanding usually reads the branch through the signal, but a row that was already open
        // sends none.
        if (row->childCount() == 0 || itemOf(row->child(0)) == nullptr)
            fillBranch(row);
        const auto childNamed = [this, &part](QTreeWidgetItem* parent) -> QTreeWidgetItem* {
            for (int i = 0; i < parent->childCount(); ++i)
                if (ShellItem* child = itemOf(parent->child(i));
                    child != nullptr && child->GetName() == part.string())
                    return parent->child(i);
            return nullptr;
        };
        QTreeWidgetItem* next = childNamed(row);
        // A folder made since the branch was read, whose change notice has not come yet: the
        // branch is read again.
        if (std::error_code ec;
            next == nullptr && fs::is_directory(fs::path(itemOf(row)->GetPath()) / part, ec)) {
            fillBranch(row);
            next = childNamed(row);
        }
        if (next == nullptr)
            return nullptr;
        row = next;
    }
    setCurrentItem(row);
    scrollToItem(row);
    return row;
}

// Reads one branch again, or the whole tree when row is null, and restores the open rows, the
// choice and the scroll position. Rows are remembered by path because their pointers do not
// survive the reading.
void ShellFolderTree::RefreshBranch(QTreeWidgetItem* row)
{
    // What was open and current, by path, so that it can be opened again.
    std::vector<std::string> open;
    const std::string current = lastChosen_ != nullptr && itemOf(lastChosen_) != nullptr
        ? itemOf(lastChosen_)->GetPath()
        : std::string();
    for (const auto& [r, item] : items_)
        if (r->isExpanded() && static_cast<int>(open.size()) < kMostRemembered)
            open.push_back(item->GetPath());
    // Puts parents before their children: /home sorts before /home/ann, so reading /home creates
    // the row that the search for /home/ann then finds. In the other order the inner folder would
    // stay closed.
    std::sort(open.begin(), open.end());
    // The row at the top of the view, by path: the tree keeps its place while the branch is
    // read again, so that a click aimed at a row still lands on it.
    QTreeWidgetItem* topRow = itemAt(QPoint(1, 1));
    const std::string top
        = topRow != nullptr && itemOf(topRow) != nullptr ? itemOf(topRow)->GetPath() : std::string();
    const int scrolled = verticalScrollBar()->value();
    const bool autoScrolls = hasAutoScroll();
    // With automatic scrolling on, setCurrentItem below would move the view to the current row.
    setAutoScroll(false);
    refreshing_ = true;
    setUpdatesEnabled(false);
    if (row == nullptr) {
        FillInitial();
        // FillInitial clears the flag at its end, but the reopening below still needs the
        // expansion signal ignored.
        refreshing_ = true;
    } else {
        fillBranch(row);
    }
    for (const std::string& path : open) {
        QTreeWidgetItem* r = rowOf(path);
        if (r != nullptr) {
            // Since the signal is ignored during a refresh, a placeholder has to be replaced here
            // before the row is opened.
            if (r->childCount() > 0 && itemOf(r->child(0)) == nullptr)
                fillBranch(r);
            r->setExpanded(true);
            watcher_->addPath(qs(path));
        }
    }
    refreshing_ = false;
    if (!current.empty()) {
        if (QTreeWidgetItem* r = rowOf(current)) {
            // forget cleared the choice if its row was in the branch; it is set to the new row
            // with the same path, or stays null when the folder is gone.
            lastChosen_ = r;
            setCurrentItem(r);
        }
    }
    if (QTreeWidgetItem* r = top.empty() ? nullptr : rowOf(top))
        scrollToItem(r, QAbstractItemView::PositionAtTop);
    else
        verticalScrollBar()->setValue(scrolled);
    setAutoScroll(autoScrolls);
    setUpdatesEnabled(true);
}

void ShellFolderTree::onFolderChanged(const QString& path)
{
    QTreeWidgetItem* row = rowOf(path.toStdString());
    if (row == nullptr) {
        watcher_->removePath(path);
        return;
    }
    // A vanished folder is handled by its parent, whose new listing no longer has the row.
    if (!QFileInfo(path).isDir()) {
        QTreeWidgetItem* parentRow = row->parent();
        if (parentRow != nullptr)
            RefreshBranch(parentRow);
        return;
    }
    RefreshBranch(row);
    // The chosen folder's files changed: the file view lists them again.
    if (lastChosen_ == row)
        RelistFiles();
}

} // namespace quarn
