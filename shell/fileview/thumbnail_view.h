// ThumbnailView: the right-hand pane of the main window. It hosts every file list the user
// browses and shows one of them at a time by its list mode: 1 the files of a disk folder, 2 the
// files of the open volume (both thumbnail lists), 3 the news list, 4 the transfer list, 5 the web
// file list. It never decides by itself which files to list: the left pane fills it through
// messages (kMsgVolumeListFilled to kMsgEmptyFolderList). It adds paging with the "<<<" and ">>>" buttons and
// the page label, keyboard stepping through the grid, the context menus, the reaction to clicks (show, play,
// open) and the entry through which picture and video windows step to the next or a random file
// (Notify).
//
// Drag and drop: a drag of thumbnails (item event 4) carries the selection (catalogued files in
// the volume list, paths in the folder list) to wherever it is dropped; a move that took the files
// out of the categories the list shows removes them from the list. Nothing is dropped onto the
// view itself; files dropped onto the folder list go into the folder page's folder.
//
// Downloads: "Accept Download" and "Reject Download" act on the selected download files of the
// volume list (files in the download categories) under a progress window. kMsgDefineCollection
// defines a collection of the open picture windows.
//
// Parts of the program that are not wired in yet are reached through ThumbnailViewHooks (the
// folder filter and folder page, the category query, the news and web tabs, the dialog that names
// a collection, renames on disk); an empty hook makes its step do nothing, and a command that
// would need one is not offered.
//
// Messages (messageTarget(), from any thread; a send from another thread waits for the answer):
// the file view's in shell/engine/shell_messages.h, from kMsgDefineCollection to
// kMsgAddVolumeFiles. The category query hands its matches over in batches: the volume list's
// first page is shown as soon as the list holds a page, and the rest is added behind it (the
// list filled then only brings the page label up to date).
//
// The view is the face its callers use; its work is done by parts it owns, each in its own files
// (thumbnail_view_*.h): ThumbnailPaging (the page strip, the empty list's text), ThumbnailSelection
// (stepping, random picks, select all and none), ThumbnailDrag (drags out, drops in),
// ThumbnailFileCommands (the file commands, thumbnails made afresh, downloads, collections, web
// addresses), ThumbnailContextMenu, ThumbnailFilterBar (the filter and match-mode boxes) and
// ThumbnailKeys (the keyboard, the web file list's mouse). The parts live exactly as long as the
// view; callers reach them through its accessors (paging(), selection(), drag(), commands(),
// menus(), filters(), keys()) and must not keep the references past the view.
//
// Ownership: the view owns its lists, controls and parts. The services (engine, settings, opener,
// volume) must outlive it. One view at a time; instance() finds it while it exists.
// Threads: user-interface thread only (checked: UiThreadOnly), except messageTarget()->post()/send().
#pragma once

#include "platform/message_target.h"
#include "platform/qt/ui_thread.h"
#include "shell/engine/shell_messages.h"
#include "shell/fileview/thumbnail_view_commands.h"
#include "shell/fileview/thumbnail_view_drag.h"
#include "shell/fileview/thumbnail_view_filters.h"
#include "shell/fileview/thumbnail_view_keys.h"
#include "shell/fileview/thumbnail_view_menu.h"
#include "shell/fileview/thumbnail_view_paging.h"
#include "shell/fileview/thumbnail_view_selection.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QMimeData;
class QPushButton;
class QTabBar;
class QUrl;

namespace quarn {

class CMRQThumbnailEngine;
class FileItem;
class FileOpener;
class ListCtrlEx;
class QtMessageTarget;
class ThumbnailContextMenu;
class ThumbnailDrag;
class ThumbnailFileCommands;
class ThumbnailFilterBar;
class ThumbnailKeys;
class ThumbnailListCtrl;
class ThumbnailPaging;
class ThumbnailSelection;
class Volume;
class WebListCtrl;
struct ThumbnailDisplaySettings;

// What the dialog that defines a collection answers: the name and the target categories.
struct CollectionChoice {
    std::string name;
    std::vector<int> categories;
};

struct ThumbnailViewHooks {
    // The folder file-kind filter: 0 all files, 1 images, 2 audio, 3 movies; then the current
    // folder is read again.
    std::function<void(int mode)> setFolderFilter;
    // The show-hidden check box changed; the current folder is read again.
    std::function<void(bool show)> showHiddenChanged;
    // The web file-list choice 0..7.
    std::function<void(int choice)> setWebListMode;
    // The category match mode text for the query worker, which is woken.
    std::function<void(const std::string& text)> setMatchMode;
    // Entering mode 2 runs a pending category query again.
    std::function<void()> runPendingQuery;
    // kMsgDefineCollection: the dialog that names a collection and chooses its categories (caption
    // "Define", heading "Define collection as", the label "Name"); none when cancelled. Without
    // it no collection can be defined.
    std::function<std::optional<CollectionChoice>()> chooseCollection;
    // kMsgLabelEdited: rename a folder file on disk.
    std::function<void(int item, const std::string& newName)> renameOnDisk;
    // Files dropped onto the folder list: copied (copy) or moved into the folder selected in the
    // folder page, which then reads its folder again. Without it the folder list takes no drop.
    std::function<void(const std::vector<std::string>& paths, bool copy)> dropIntoFolder;
    // The news list is set up (columns, report style) on the first layout.
    std::function<void(ListCtrlEx& newsList)> setupNewsList;
    // Enter in the web file list (mode 5).
    std::function<void()> webListEnter;
    // The web file list's click (the row, -1 for none; whether on its check box), double click
    // and keyboard selection, with the modifier keys held; the web scan page sets them when it
    // takes the list over.
    std::function<void(int row, bool onCheckBox, Qt::KeyboardModifiers modifiers)> webListClick;
    std::function<void(int row, Qt::KeyboardModifiers modifiers)> webListDblClick;
    std::function<void()> webListKey;
    // The address of the web file selected in the web file list, empty when none.
    std::function<std::string()> selectedWebAddress;
    // A command chosen in a context menu (its id).
    std::function<void(int id)> command;
    // "Error in left btn" and the like.
    std::function<void(const std::string& text)> message;
    // Folder files for the volume: with ask, "Add Files to Volume" chooses the method and the
    // categories (the selection of the folder list); without, they go under the categories
    // ticked in the category tree (a paste into the volume list). Without it neither is offered.
    std::function<void(const std::vector<std::string>& paths, bool ask)> addToVolume;
    // The volume list lost files after its search had ended (deleted from the volume, moved out
    // of the categories it shows, downloads accepted or rejected): the number it holds now, so
    // that the search's total follows.
    std::function<void(int count)> volumeListShrank;
    // The selection of a thumbnail list changed (once per turn of the event loop, however many
    // changes it saw): the commands that act on the selection follow it.
    std::function<void()> selectionChanged;
    // Asks for a name (title, label, proposal); none when cancelled. Without it a Qt input box.
    std::function<std::optional<std::string>(
        const std::string& title, const std::string& label, const std::string& proposal)>
        askText;
};

struct ThumbnailViewServices {
    CMRQThumbnailEngine* engine = nullptr;
    const ThumbnailDisplaySettings* settings = nullptr; // null: defaults
    FileOpener* opener = nullptr; // null: the desktop opener
    Volume* volume = nullptr;
    ThumbnailViewHooks hooks;
};

class ThumbnailView : public QWidget {
    UiThreadOnly uiThread_;

public:
    // Controls.
    static constexpr int kFolderList = 1262;
    static constexpr int kVolumeList = 1258;
    static constexpr int kNewsList = 10037;
    static constexpr int kTransferList = 1163;
    static constexpr int kWebList = 317;
    static constexpr int kWebChoice = 1990;
    static constexpr int kPrevButton = 1266;
    static constexpr int kNextButton = 1268;
    static constexpr int kPageLabel = 1270;
    static constexpr int kWorkspaceTabs = 1286;
    static constexpr int kFolderFilter = 1126;
    static constexpr int kShowHidden = 1141;
    static constexpr int kMatchMode = 1042;
    static constexpr int kPrevFile = 2203;
    static constexpr int kNextFile = 2202;
    static constexpr int kOption1 = 1367;
    static constexpr int kOption2 = 1368;
    // Commands and menus.
    static constexpr int kSelectAllFiles = 32799;
    static constexpr int kUnselectAllFiles = 32800;
    static constexpr int kAcceptDownload = 34057;
    static constexpr int kDeleteFromDisk = 32809;
    static constexpr int kRenameFolderFile = 34133;
    static constexpr int kRejectDownload = 34059;
    static constexpr int kDisplayVolumeFiles = 32831;
    static constexpr int kDisplaySelected = 32772;
    static constexpr int kDisplayFolderFiles = 32839;
    static constexpr int kDeleteFromVolume = 32827;
    static constexpr int kRenameVolumeFile = 34132;
    static constexpr int kAddToVolume = 32808;
    // The selection's thumbnails made afresh from their pictures: stored with the catalogued
    // files and redrawn ("Update"), or only redrawn ("Recalculate").
    static constexpr int kUpdateStoredThumbnails = 34061;
    static constexpr int kRecalculateThumbnails = 34504;
    static constexpr int kColourAdjust = 32844;
    // A catalogued file's new name is cut to this many characters.
    static constexpr size_t kMaxFileName = 128;
    // Securing the selected files; offered here, run by the command installed under the id
    // (the frame's command table).
    static constexpr int kSecureVolumeFiles = 32845;
    static constexpr int kUnsecureVolumeFiles = 32846;
    static constexpr int kSecureBrowsedFiles = 32847;
    static constexpr int kUnsecureBrowsedFiles = 32848;
    // The security tool on the selected files of the volume list and of the folder list.
    static constexpr int kSecurityToolVolumeFiles = 35015;
    static constexpr int kSecurityToolBrowsedFiles = 35011;
    static constexpr int kFolderMenu = 601;
    static constexpr int kVolumeMenu = 620;
    static constexpr int kWorkspaceMenu = 290;
    static constexpr int kTransferMenu = 219;
    static constexpr int kWebMenu = 10023;
    // The web file list's pop-up (menu 10023); the web scan page runs them.
    static constexpr int kWebMarkAllFiles = 34019;
    static constexpr int kWebUnmarkAllFiles = 34020;
    static constexpr int kWebMarkFiles = 34109;
    static constexpr int kWebUnmarkFiles = 34110;
    static constexpr int kWebDownloadMarked = 34111;
    static constexpr int kWebDownloadAll = 34112;
    static constexpr int kWebDisplayFile = 34113;
    static constexpr int kWebFileProperties = 34114;
    static constexpr int kWebResetDownload = 34115;
    static constexpr int kWebResetAllDownloads = 34116;
    static constexpr int kWebDownloader = 32841;
    static constexpr int kDragCursor = 188;
    // List modes.
    enum Mode {
        kNoMode = 0,
        kFolderMode = 1,
        kVolumeMode = 2,
        kNewsMode = 3,
        kTransferMode = 4,
        kWebMode = 5
    };
    // Keys as the program names them (virtual key codes).
    enum Key {
        kSpace = 32,
        kPageUp = 33,
        kPageDown = 34,
        kEnd = 35,
        kHome = 36,
        kLeft = 37,
        kUp = 38,
        kRight = 39,
        kDown = 40
    };

    explicit ThumbnailView(ThumbnailViewServices services, QWidget* parent = nullptr);
    ~ThumbnailView() override;

    // The one view, null when none exists.
    static ThumbnailView* instance();

    MessageTarget& messageTarget();
    LParam OnMessage(const Message& message);

    // ---- modes and lists ----
    void SetListMode(int mode);
    int GetListMode() const { return mode_; }
    ThumbnailListCtrl* folderList() const { return folders_; }
    ThumbnailListCtrl* volumeList() const { return files_; }
    // The list of the current mode (1 or 2); null in other modes.
    ThumbnailListCtrl* activeList() const;
    ListCtrlEx* newsList() const { return news_; }
    WebListCtrl* webList() const { return web_; }
    // 0 thumbnails (icons), 1 report, 3 list, for the active list.
    void SetViewStyle(int style);
    int volumeViewStyle() const { return volumeViewStyle_; }
    // The cell geometry from the settings, to both lists; then the active list shows its page.
    void ApplyThumbnailGeometry();
    void setVolume(Volume* volume);

    // ---- pages ----
    void UpdatePageLabel(ThumbnailListCtrl* list);

    // ---- selection and stepping ----
    // key: End, Home, Left, Up, Right, Down; any other key takes `index`. The new index, or -1
    // when nothing changed (or the mode has no thumbnail list).
    int MoveSelection(int key, bool exclusive, int index = -1);
    int PickRandomItem(ThumbnailListCtrl* list);
    // Picture and video windows step through the view: key 32 a random item, any other key as
    // MoveSelection with exclusive selection; then the new selection is played in the target
    // (1 main window, 2 viewer, 3 desktop; 0 and 4 play nothing). -1 when there is no view.
    static int Notify(int key, int target);
    // Empties both lists (a volume was opened or created).
    void Reset();
    // The path of the folder list's item after the last one returned (restart: from the first);
    // empty at the end.
    std::string NextPathForSequentialPlay(bool restart);
    void GetFormOptions(int& first, int& second) const;
    void SetFormOptions(int first, int second);
    // The process-wide flag of the "Show hidden files" box.
    static bool showHiddenFiles();
    // Replaces the random source of PickRandomItem (tests); an empty function restores it.
    static void setRandomSource(std::function<unsigned()> source);
    // The last four random picks (-1 for a free slot).
    static std::array<int, 4> recentPicks();
    static void clearRecentPicks();

    // ---- drag and drop ----
    // The drop target: the effect a drop would have (none for a drag that started here, and
    // for anything but files over the folder list when the folder page takes them).
    Qt::DropAction OnDragEnter(const QMimeData* data, Qt::KeyboardModifiers modifiers);
    Qt::DropAction OnDragOver(const QMimeData* data, Qt::KeyboardModifiers modifiers);
    void OnDragLeave();
    // False when nothing was done.
    bool OnDrop(const QMimeData* data);

    // ---- downloads and collections ----
    // kMsgDefineCollection.
    void DefineCollection();

    // ---- file commands (the active list: folder files in mode 1, volume files in mode 2) ----
    // The clipboard's files: into the folder page's folder in mode 1 (moved when they were cut),
    // into the volume under the ticked categories in mode 2. False when nothing was pasted.
    bool PasteFiles();
    // 32844: the colour adjust sheet on the first selected file of the volume list; only in mode
    // 2 and only for a picture, each refusal said in a message box.
    bool ColourAdjust();
    // A command of the view's context menus, run as its entry does (ids the view does not
    // handle itself go to the command hook).
    void RunCommand(int id);
    // 32808: "No files selected - cannot add to volume." without a selection in the folder list;
    // otherwise the selected folder files go to the volume through the "Add Files" dialogs.
    bool AddSelectedToVolume();

    // The number of items of the active list (0 in the modes without thumbnails).
    int ItemCount() const;
    // ---- web addresses ----
    // The hooks, for the parts of the program that take a list over after the view is made
    // (the web scan page).
    ThumbnailViewHooks& hooks() { return services_.hooks; }
    // How the view shows and plays files.
    FileOpener& opener() const { return *opener_; }

    // ---- keys and menus ----
    // Opens the context menu of the current mode at a global point; the menu id shown.
    int ShowContextMenu(const QPoint& globalPoint, bool onTabs = false);

    // What the empty volume list says while no search is under way: how to see files when no
    // category is ticked, that nothing matched when one is.
    static constexpr const char* kTickCategoryText
        = "No files are listed. Tick the box of a category on the Volume tab to list its files.";
    static constexpr const char* kNothingMatchesText = "No files of the ticked categories match.";

    // ---- parts ----
    // The page strip and the empty list's text.
    ThumbnailPaging& paging() const { return *paging_; }
    // Stepping, random picks, select all and none.
    ThumbnailSelection& selection() const { return *selection_; }
    // Drags out of the lists, drops into them.
    ThumbnailDrag& drag() const { return *drag_; }
    // The file commands, thumbnails made afresh, downloads, collections, web addresses.
    ThumbnailFileCommands& commands() const { return *commands_; }
    // The context menus.
    ThumbnailContextMenu& menus() const { return *menu_; }
    // The folder filter, show-hidden and match-mode boxes.
    ThumbnailFilterBar& filters() const { return *filters_; }
    // The keyboard, the web file list's mouse.
    ThumbnailKeys& keys() const { return *keys_; }

    // Controls (for the frame and tests).
    QTabBar* workspaceTabs() const { return tabs_; }
    QComboBox* webChoice() const { return webChoice_; }
    void setWorkspaceCount(int n);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    friend class ThumbnailContextMenu;
    friend class ThumbnailDrag;
    friend class ThumbnailFileCommands;
    friend class ThumbnailFilterBar;
    friend class ThumbnailKeys;
    friend class ThumbnailPaging;
    friend class ThumbnailSelection;

    void layoutControls();
    void firstLayout();
    void OnItemEvent(ThumbnailListCtrl* list);
    void showMessage(const std::string& text);
    void wireList(ThumbnailListCtrl* list);
    bool listViewport(QObject* watched) const;

    // Process-wide: picture and video windows step through the one view (Notify) without a
    // handle to it.
    static ThumbnailView* current_;

    ThumbnailViewServices services_;
    std::unique_ptr<FileOpener> ownOpener_;
    FileOpener* opener_ = nullptr;
    std::unique_ptr<QtMessageTarget> target_;
    ThumbnailListCtrl* folders_ = nullptr;
    ThumbnailListCtrl* files_ = nullptr;
    ListCtrlEx* news_ = nullptr;
    ListCtrlEx* transfers_ = nullptr;
    WebListCtrl* web_ = nullptr;
    QComboBox* webChoice_ = nullptr;
    QTabBar* tabs_ = nullptr;
    // The parts (thumbnail_view_*.h); each holds a reference to this view.
    std::unique_ptr<ThumbnailPaging> paging_;
    std::unique_ptr<ThumbnailFilterBar> filters_;
    std::unique_ptr<ThumbnailSelection> selection_;
    std::unique_ptr<ThumbnailDrag> drag_;
    std::unique_ptr<ThumbnailFileCommands> commands_;
    std::unique_ptr<ThumbnailContextMenu> menu_;
    std::unique_ptr<ThumbnailKeys> keys_;
    // Set as the view begins to go: its lists and bars, deleted by QWidget after the parts above,
    // no longer reach it.
    bool closing_ = false;
    int mode_ = kNoMode;
    int volumeViewStyle_ = 0;
    int workspaces_ = 0;
    int options_[2] = { 0, 0 };
    bool laidOut_ = false;
    int sequentialCursor_ = -1;
};

} // namespace quarn
