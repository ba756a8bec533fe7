// ShellFolderTree: the tree of the computer's folders in the folder page. Its top rows are the
// home folder (first) and the mounted drives (shell/leftpane/mount_points.h); every folder below
// them is read the first time its row is opened (a "dummy" child gives an unread folder with
// subfolders its expand button). Each row carries a ShellItem. Icons come from
// QFileIconProvider. The folders of the opened rows are watched (QFileSystemWatcher): when one
// changes on disk its branch is read again, keeping what was open.
//
// Choosing a folder (SelectFolder with files) lists its files in the file view through the file
// view's messages (kMsgEmptyFolderList, kMsgAddFolderFile, kMsgFolderListFilled); hidden files
// only while the show-hidden switch says so. A folder that vanished or cannot be read is
// reported through the message function and listed empty.
//
// Ownership: the tree owns its ShellItems. The file view target, when given, must outlive the
// tree or be cleared with setView. Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "platform/message_target.h"
#include "platform/qt/ui_thread.h"

#include <QFileIconProvider>
#include <QTreeWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QFileSystemWatcher;

namespace quarn {

// One folder (or file) of the tree: its name, its full path and what may be done with it.
class ShellItem {
    UiThreadOnly uiThread_;

public:
    enum Kind { kOther = 0, kRoot = 1, kFolder = 2 };

    ShellItem(std::string name, std::string path, Kind kind, ShellItem* parent);

    const std::string& GetName() const { return name_; }
    const std::string& GetPath() const { return path_; }
    ShellItem* parent() const { return parent_; }
    Kind kind() const { return kind_; }
    bool IsFolder() const { return kind_ == kRoot || kind_ == kFolder; }
    // A drive or the home folder: never deleted or renamed from the tree.
    bool isTopLevel() const { return parent_ == nullptr; }
    bool hidden() const { return hidden_; }
    bool readOnly() const { return readOnly_; }
    bool canDelete() const { return !isTopLevel() && parentWritable_; }
    bool canRename() const { return canDelete(); }
    bool hasSubfolders() const;
    // Takes the new name and path after a rename on disk.
    void Renamed(const std::string& newPath);

    // The children of a folder, folders and files (sorted by name), and whether the folder
    // could be read (ok false: the reason in why).
    struct Children {
        std::vector<std::unique_ptr<ShellItem>> items;
        bool ok = true;
        std::string why;
    };
    Children EnumChildren();

private:
    void readFlags();

    std::string name_;
    std::string path_;
    Kind kind_;
    ShellItem* parent_;
    bool hidden_ = false;
    bool readOnly_ = false;
    bool parentWritable_ = false;
};

class ShellFolderTree : public QTreeWidget {
    UiThreadOnly uiThread_;

public:
    static constexpr int kControlId = 1119;
    static constexpr const char* kDummy = "dummy";

    explicit ShellFolderTree(QWidget* parent = nullptr);
    ~ShellFolderTree() override;

    // Where the files of a chosen folder go (null: nowhere).
    void setView(MessageTarget* view) { view_ = view; }
    // Whether hidden files are listed (read at each listing).
    void setShowHidden(std::function<bool()> showHidden) { showHidden_ = std::move(showHidden); }
    // Reports a folder that cannot be read.
    void setMessage(std::function<void(const std::string&)> message) { message_ = std::move(message); }
    // Told of every chosen folder with files (the page switches the view's mode and the up button).
    void setFolderChosen(std::function<void(ShellItem*)> chosen) { chosen_ = std::move(chosen); }
    void SetNoFiles(bool noFiles) { noFiles_ = noFiles; }
    // The kinds of files listed: 0 all, 1 images, 2 audio, 3 movies (any other value: all).
    void setKindFilter(int mode) { kindFilter_ = mode >= 1 && mode <= 3 ? mode : 0; }
    int kindFilter() const { return kindFilter_; }

    // The home folder and the drives as top rows; the home folder is opened.
    void FillInitial();
    bool filled() const { return filled_; }
    // Fills a row's branch when it is unread, and with files lists the folder in the file view.
    void SelectFolder(QTreeWidgetItem* row, bool withFiles);
    // Chooses the parent of the last chosen folder and lists it.
    void GoUp();
    // Reads a branch again (null: the whole tree), keeping the open rows and the current row.
    void RefreshBranch(QTreeWidgetItem* row);
    // Lists the last chosen folder's files again.
    void RelistFiles();

    ShellItem* itemOf(QTreeWidgetItem* row) const;
    QTreeWidgetItem* rowOf(const std::string& path) const;
    // Opens the rows down to a folder below one of the top rows and makes it current; the row,
    // or null when the folder is not below any.
    QTreeWidgetItem* expandTo(const std::string& path);
    ShellItem* lastChosen() const { return itemOf(lastChosen_); }
    QTreeWidgetItem* lastChosenRow() const { return lastChosen_; }
    // Inserts one folder under a row, with its icon and a placeholder when it has subfolders.
    QTreeWidgetItem* InsertItem(QTreeWidgetItem* parentRow, std::unique_ptr<ShellItem> item);
    // The folders being watched (the opened ones).
    QStringList watchedFolders() const;

private:
    void fillBranch(QTreeWidgetItem* row);
    void deleteChildren(QTreeWidgetItem* row);
    void forget(QTreeWidgetItem* row);
    void onFolderChanged(const QString& path);
    void listFiles(ShellItem* folder, std::vector<std::unique_ptr<ShellItem>>& files);

    MessageTarget* view_ = nullptr;
    std::function<bool()> showHidden_;
    std::function<void(const std::string&)> message_;
    std::function<void(ShellItem*)> chosen_;
    std::map<QTreeWidgetItem*, std::unique_ptr<ShellItem>> items_;
    QTreeWidgetItem* lastChosen_ = nullptr;
    QFileSystemWatcher* watcher_ = nullptr;
    QFileIconProvider icons_;
    bool noFiles_ = false;
    int kindFilter_ = 0;
    bool filled_ = false;
    bool refreshing_ = false;
};

} // namespace quarn
