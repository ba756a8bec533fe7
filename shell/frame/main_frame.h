// The main window: the menu, the pane toolbar of the left page, a splitter of three columns (the
// left pane, the file view and the preview), the status bar with the inactivity countdown, and
// the notification-area (tray) icon through which the user captures a screen dump or a bookmark.
//
// It receives the messages of its own (through messageTarget(), from any thread; named in
// shell/engine/shell_messages.h): kMsgFrameUser1 (answered 0), kMsgDownloadPercent (for the web
// tab), kMsgTrayIcon (with kTrayLeftButtonUp it starts the window picker), kMsgCaptureHandOver (the
// address waiting in the hand-over value is announced as a bookmark) and kMsgReadHandOver1/2 (the
// hand-over value is read again). Hand-overs from other programs arrive on the capture socket
// (platform/capture_hand_over.h), which the frame listens on while it exists; each accepted
// address is written as the hand-over value, queued, and kMsgCaptureHandOver posted; the frame
// stores every queued address as a bookmark before its peer is acknowledged, and announces them in
// turn.
//
// It saves its placement and column widths into the settings when it is closed, counts down the
// volume's automatic minimising once a second (the volume's inactivity period, shown in red in
// the status bar), locks the volume's view while minimised by that count or, with the volume's
// password-on-restore option, by any means (access_lock.h: the password is asked when the window
// comes back), and offers the splitter placement services that the picture windows' layout uses.
//
// Ownership: the application object owns the frame and is its host (frame_host.h); the frame owns
// its panes, its message target and its parts: the placement (frame_placement.h), the menu and
// toolbars (frame_bars.h) and the tray icon with the hand-over listener (frame_hand_over.h; stopped
// and joined in the destructor, before the target goes). A process-wide pointer gives the one frame. Threads:
// user-interface thread only (checked: UiThreadOnly), except messageTarget()->post()/send().
//
// The frame is built in several files, each with one job: main_frame.cpp (its life, the panes it
// builds, its messages and the volume's coming and going), main_frame_commands.cpp (the one
// command table that both enables and runs every command), main_frame_bars.cpp (FrameBars: menu,
// toolbars; and the frame's status bar), main_frame_pictures.cpp (the picture viewers' host, the
// arrangement of their windows, the slide show), main_frame_hand_over.cpp (FrameHandOver: tray
// icon, capture picker, hand-over of addresses) and main_frame_placement.cpp (FramePlacement:
// window and splitter placement, user layouts).
#pragma once

#include "platform/message_target.h"
#include "platform/qt/ui_thread.h"
#include "shell/controls/mo_tool_bar.h"
#include "shell/engine/shell_messages.h"
#include "shell/frame/frame_bars.h"
#include "shell/frame/frame_hand_over.h"
#include "shell/frame/frame_placement.h"

#include <QMainWindow>
#include <QSplitter>

#include <array>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace quarn {

class AccessLock;
class CMRQThumbnailEngine;
class FileOpener;
class ViewerHost;
class MediaPanel;
class ViewerRemovalWatch;
class ExchangeCommands;
class FrameHost;
class ThumbnailView;
class LeftCat;
class LeftFilePg;
class QtProgressHost;
class Stoppable;
class LeftCtrl;
class MainSplitterWnd;
class PreviewView;
class QtMessageTarget;
struct WindowPaneSettings;

class SlideShowPlayer;

class CMainFrame : public QMainWindow {
    UiThreadOnly uiThread_;

public:
    // The tray icon.
    static constexpr int kTrayIconId = 1234;
    static constexpr const char* kTrayTip = "Quarn screen/bookmark capture";
    // The name of a screen dump of a rectangle marked out with the picker.
    static constexpr const char* kRectangleTitle = "Screen rectangle";
    // Registry values that let other programs find the frame.
    static constexpr const char* kActiveWindowValue = "Active Window";
    static constexpr const char* kHandOverKey = "Active Window Xfer";
    static constexpr size_t kHandOverBytes = 260;
    // How long a peer of the hand-over socket waits for its address to be stored.
    static constexpr int kHandOverStoreWaitMs = 10000;
    // Minimum column widths of the splitter.
    static constexpr std::array<int, 3> kMinimumWidths = { 100, 5, 5 };

    explicit CMainFrame(FrameHost& host);
    ~CMainFrame() override;

    static CMainFrame* instance();

    // Builds the panes, bars, status bar, tray icon and hand-over listener. False (after telling
    // the user) when the program cannot run with this window.
    [[nodiscard]] bool create();

    MessageTarget& messageTarget();
    LParam OnMessage(const Message& message);

    // The window's and the splitter's placement, the user layouts of the columns.
    FramePlacement& placement() { return placement_; }
    // The menu and the pane toolbars.
    FrameBars& bars() { return bars_; }
    // The tray icon, the capture picker and the hand-over of addresses from other programs.
    FrameHandOver& handOver() { return handOver_; }

    // Applies the colour scheme to the panes that show its colours.
    void ApplyColourScheme();
    // The status bar's media panel follows the players (their panel refresh).
    // A message box with an OK button, through the application.
    void tell(const std::string& text);
    void UpdateMediaPanel();
    MediaPanel* mediaPanel() const { return mediaPanel_; }
    // The media panel's play with no sound players: the selected sounds of the file list, or
    // all it lists; false when there were none (the user was told).
    bool PlayListedSounds();

    // The inactivity countdown (seconds since the last input). Each tick shows the seconds left
    // of the volume's inactivity period in the status bar ("OFF " without one) and minimises the
    // window, locked, when none are left; it pauses while the lock asks for the password.
    int inactivityCounter() const { return inactivity_; }
    void resetInactivity() { inactivity_ = 0; }
    void OnInactivityTick();
    // The lock on the volume's view (locked while minimised by the count or, with the volume's
    // password-on-restore option, at all; unlocked by the volume's password).
    AccessLock& accessLock() const { return *accessLock_; }

    bool closing() const { return closing_; }
    // The program ends: the thumbnail engine stops drawing (and storing) cells, its threads
    // joined, before what the program keeps is written for the last time. The window stays
    // until it is destroyed; requests to the stopped engine are dropped.
    void StopBackgroundWork();

    MainSplitterWnd* splitter() const { return splitter_; }
    LeftCtrl* leftPane() const { return left_; }
    // The "Volume" tab of the left pane.
    LeftCat* categoryPage() const { return categories_; }
    // The "Files " tab: the folder page.
    LeftFilePg* folderPage() const { return folderPage_; }
    // The host of the progress windows of long operations.
    QtProgressHost* progressHost() const { return progressHost_.get(); }
    // "Import Files into Volume": the import dialog, then the adding of the chosen files.
    void OnImportFiles();
    // The right-hand file view and the thumbnail engine that draws its cells.
    ThumbnailView* fileView() const { return files_; }
    CMRQThumbnailEngine* thumbnailEngine() const { return engine_.get(); }
    PreviewView* previewView() const { return preview_; }
    QLabel* inactivityPane() const { return inactivityPane_; }

    void ShowAbout();
    // The commands of the exchange with other programs (file lists, album, bookmarks, captures).
    ExchangeCommands* exchangeCommands() const { return exchange_.get(); }

    // ---- volume changes ----
    // The panes let go of the open volume: the category search stops, the tree and both
    // thumbnail lists empty and every picture window closes. Called before the volume changes.
    void VolumeClosing();
    // The panes take the volume now open (the host's), the category tree is built afresh, the
    // File menu's recent volumes are shown again and the commands' states follow.
    void VolumeOpened();

    // ---- commands ----
    // The arrangement command of the Tile buttons (res::kTileSingleImage..kTileDynamic: the
    // arrangements 0..4), checked in their drop-down menus.
    int arrangeCommand() const { return arrangeCommand_; }
    // The owners whose picture and video windows the Tile buttons arrange: each of the preview
    // pane, the full-screen window (while it is shown) and the desktop that holds any. A
    // picture's own Tile arranges the windows of its owner, so both arrange the same pictures,
    // whichever display target opened them.
    std::vector<QObject*> ArrangementOwners() const;
    // A picture viewer or video window opened or closed: the Tile buttons follow (once, when
    // control returns to the event loop).
    void PictureWindowsChanged();
    // Whether command id can run now (menu entries, toolbar buttons and drop-down entries).
    bool CommandEnabled(int id) const;
    // Enables or greys every menu entry and toolbar button by CommandEnabled().
    void UpdateCommandStates();
    // Runs command id as its menu entry or button does.
    void OnCommand(int id);
    // The pane the edit commands act on: the one holding the focus, else the one last used.
    enum class Pane { None = 0, Folders = 1, Categories = 2, Files = 3 };
    Pane ActivePane() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Minimised and restored: the access lock locks and asks for the password.
    void changeEvent(QEvent* event) override;

private:
    // The steps of create(), in their order: the splitter with its three panes (the file view and
    // its engine among them), the picture viewers' host, the players and the slide show, the
    // category and folder pages, the hosts of long operations and of the exchange, and the column
    // widths of the settings.
    void createPanes();
    void createFileView();
    void createViewers();
    void createCategoryPage();
    void createOperationHosts();
    // The command table (main_frame_commands.cpp): per command id, whether it can run now and
    // what running it does.
    class CommandTable;
    // Select All: every category when the category tree has the focus, else every listed file.
    void SelectAllInFocus();
    void buildStatusBar();
    // A Tile button (the next arrangement) or a drop-down entry (its own): stores and saves the
    // arrangement and arranges the picture and video windows of ArrangementOwners() by it.
    void nextArrangement(int commandId);
    // Whether there is a picture or video window to arrange.
    bool canArrange() const;
    void updateTileButtons();
    // Shows the selected files of the file list (all of them when none is selected) as a slide
    // show.
    void StartSlideShowOfSelection();
    // Tools, Slideshow, Random Play and Sequential Play: the listed files (the selected ones when
    // some are), or with the slide-show prompt setting the categories chosen in "Random Play".
    void PlaySlideShow(bool random);
    void createFolderPage();
    // The file view's folder commands on disk (delete, rename) for its selected files.
    void folderFileCommand(int id);
    // A folder file's label was edited: renamed on disk (asking first when its extension
    // changes).
    void renameFolderFile(int item, const std::string& newName);
    // Folder files for the volume (the file view's add and paste).
    void addFilesToVolume(const std::vector<std::string>& paths, bool ask);
    // The edit commands: whether they can run on the active pane, and running them.
    bool EditCommandEnabled(int id) const;
    void OnEditCommand(int id);

    // The bars' drop-down menus show the slide show's state.
    friend class FrameBars;

    FrameHost& host_;
    std::unique_ptr<QtMessageTarget> target_;
    FramePlacement placement_;
    FrameBars bars_;
    FrameHandOver handOver_;
    MainSplitterWnd* splitter_ = nullptr;
    LeftCtrl* left_ = nullptr;
    LeftCat* categories_ = nullptr;
    LeftFilePg* folderPage_ = nullptr;
    ThumbnailView* files_ = nullptr;
    std::unique_ptr<CMRQThumbnailEngine> engine_;
    std::unique_ptr<QtProgressHost> progressHost_;
    std::unique_ptr<ExchangeCommands> exchange_;
    std::unique_ptr<Stoppable> categoryWork_;
    bool ownTreeRefresh_ = false;
    bool ownDefineCollection_ = false;
    // The pane last told active (clicks, tabs), for when none has the focus.
    Pane lastPane_ = Pane::None;
    // The folder page's chosen folder has a parent (the Up button).
    bool upEnabled_ = false;
    // Files were added while the file view listed folders: the category query runs again when
    // it shows the volume.
    bool queryPending_ = false;
    PreviewView* preview_ = nullptr;
    // The file view's opener (picture viewers) and the viewers' host, installed while the frame
    // has its panes.
    std::unique_ptr<FileOpener> opener_;
    std::unique_ptr<ViewerHost> viewerHost_;
    // Closes the viewers of a file that leaves the volume.
    std::unique_ptr<ViewerRemovalWatch> removalWatch_;
    // The program's slide show, on the slide-show display target.
    std::unique_ptr<SlideShowPlayer> slideShow_;
    QLabel* inactivityPane_ = nullptr;
    MediaPanel* mediaPanel_ = nullptr;
    QTimer* inactivityTimer_ = nullptr;
    std::unique_ptr<AccessLock> accessLock_;
    bool closing_ = false;
    int inactivity_ = 0;
    int arrangeCommand_ = 0;
    bool tileStatePending_ = false;
};

// The main splitter: one row of three columns, with no handling of its own.
class MainSplitterWnd : public QSplitter {
    UiThreadOnly uiThread_;

public:
    explicit MainSplitterWnd(QWidget* parent = nullptr);
};

} // namespace quarn
