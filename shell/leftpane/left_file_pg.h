// LeftFilePg: the "Files " page of the left pane. It shows the computer's folders as a
// ShellFolderTree; choosing a folder lists its files in the file view. The page copies, moves,
// deletes, renames and makes folders through the program's own file operations
// (shell/files/file_ops.h): a drop onto a folder row moves the dropped files there when they lie
// on the same file system and copies them otherwise (Ctrl copies, Shift moves, Ctrl+Shift and
// Alt refuse); Copy, Cut and Paste go through the clipboard in the formats file managers read.
// Every operation reports each file it could not handle, and goes on with the next.
//
// Ownership: Qt parent/child; the page owns its tree and its file operations. The services'
// targets must outlive the page. Threads: user-interface thread only (checked: UiThreadOnly).
#pragma once

#include "platform/message_target.h"
#include "platform/qt/ui_thread.h"
#include "shell/files/file_ops.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMenu;
class QMimeData;
class QTreeWidgetItem;

namespace quarn {

class ShellFolderTree;
class ShellItem;
class Volume;

struct LeftFilePgServices {
    // The open volume, or null (catalogued files move and rename through it).
    std::function<Volume*()> volume;
    // The file view's folder list (kMsgEmptyFolderList, kMsgAddFolderFile, kMsgFolderListFilled).
    MessageTarget* view = nullptr;
    // The tab was activated, or a folder chosen: the file view goes to list mode 1.
    std::function<void()> tabActivated;
    // Whether hidden files are listed.
    std::function<bool()> showHidden;
    // The up button follows whether the chosen folder has a parent.
    std::function<void(bool)> upEnabled;
    // Asks for a name (title, label, proposal); none when cancelled. Without it a Qt input box.
    std::function<std::optional<std::string>(const std::string&, const std::string&, const std::string&)>
        askText;
    // Commands of other parts offered in a folder's menu (Secure All, Unsecure All), and whether
    // one can run now; without `command` they are not offered.
    std::function<void(int)> command;
    std::function<bool(int)> commandEnabled;
};

class LeftFilePg : public QWidget {
    UiThreadOnly uiThread_;

public:
    static constexpr int kDialogId = 170;
    // The context menu's commands.
    static constexpr int kSecureAll = 32849;
    static constexpr int kUnsecureAll = 32850;
    static constexpr int kDeleteFolder = 32851;
    static constexpr int kRenameFolder = 32852;
    static constexpr int kNewFolder = 34129;
    static constexpr const char* kNewFolderName = "New Folder";
    static constexpr int kMostNewFolderTries = 8;

    explicit LeftFilePg(LeftFilePgServices services, QWidget* parent = nullptr);
    ~LeftFilePg() override;

    ShellFolderTree* tree() const { return tree_; }
    FileOps& fileOps() { return ops_; }
    // The caret folder's full path, empty when none.
    std::string GetSelectedPath() const;
    // Fills the tree the first time; the file view goes to the folder list.
    void Activate();

    // The commands (the caret folder).
    void DeleteFolder();
    void BeginRename();
    // After a label edit: renames the folder on disk.
    bool EndRename(QTreeWidgetItem* row, const std::string& newName);
    // The new folder's path, empty when none was made.
    std::string NewFolder();
    void CopyFolder();
    void CutFolder();
    // Pastes the clipboard's files into the caret folder; the report of every file.
    FileReport PasteFiles();
    void RefreshBranch(QTreeWidgetItem* row);

    // Drag and drop onto the folder rows. OnDragOver answers the effect for a point in the
    // tree's viewport (none where nothing may land).
    Qt::DropAction OnDragOver(const QMimeData* data, const QPoint& point, Qt::KeyboardModifiers modifiers);
    bool OnDrop(const QMimeData* data, const QPoint& point, Qt::DropAction effect);
    // Copies (or moves) files into a folder; the report of every file, failures told to the user.
    FileReport PutFiles(const std::vector<std::string>& paths, const std::string& folder, bool copy);

    // Copies or moves the files into the chosen folder (the file view's drop and paste).
    FileReport PutIntoChosenFolder(const std::vector<std::string>& paths, bool copy);
    // Deletes files of the file view: to the trash, or for good with permanent; asks first.
    // The report of every file (empty when the user said No).
    FileReport DeleteFiles(const std::vector<std::string>& paths, bool permanent);
    // Renames a file of the file view, asking for the new name when none is given; the outcome.
    std::optional<FileOutcome> RenameFile(
        const std::string& path, std::optional<std::string> newName = std::nullopt);

    // The context menu of a row (the last one built, for tests).
    QMenu* ShowContextMenu(QTreeWidgetItem* row, const QPoint& globalPoint);
    QMenu* contextMenu() const { return menu_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void report(const FileReport& report);
    std::optional<std::string> askText(
        const std::string& title, const std::string& label, const std::string& proposal);

    LeftFilePgServices services_;
    FileOps ops_;
    ShellFolderTree* tree_ = nullptr;
    QMenu* menu_ = nullptr;
    QTreeWidgetItem* dropRow_ = nullptr;
    std::string editingPath_;
};

} // namespace quarn
