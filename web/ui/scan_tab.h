// ScanTab: the "Web" page of the left pane. The user types a web address, scans the site with
// the application's site scanner, sees the site as a tree (by folders or by links) with the
// scan's progress (files saved, bytes, rate, queue and one bar per connection), and downloads
// what was found; each file that arrives complete is handed to the application's cataloguing
// worker (DownloadCataloguer), which catalogues it into the open volume under its host's
// category, with its thumbnail made in the same pass, in batches off this thread; the page takes
// the outcomes back as values (DownloadCataloguer::kMsgCatalogued) and shows a large run's cataloguing in a
// progress window beside the main window, which stays usable throughout.
//
// Every listed file a download leaves out is told with its reason (in the list's "State", the
// page's failure line and its list of files left out, opened with the page's "Left out ..."
// button); so is every download that failed and every file that could not be catalogued. Cut
// status lines show their whole text as their tooltip.
//
// The scanner's notices (message 1051) and the pool's per-connection progress (message 1052)
// arrive through the page's own message target on the user-interface thread.
//
// The page is the face of its parts: the site tree is run by its ScanTabTree (siteTree()), the
// file view's web list by its WebFileListPane (files()), the connection bars by ConnectionBars;
// its own code lies in scan_tab.cpp (scan and download control, notices, layout) and
// scan_tab_address.cpp (the address box and its history).
//
// Ownership: the left pane owns the page; the page uses the application's WebScanService,
// which outlives it, and detaches from it (workers stopped, targets cleared) when it goes.
// Threads: user-interface thread only (checked: UiThreadOnly). The page never takes the scanner's lock nor
// keeps a pointer into it: notices and tree items name entries and nodes by their ids, looked up again
// through a SiteScanView, which hands back copies.
#pragma once

#include "platform/qt/qt_message_target.h"
#include "platform/qt/ui_thread.h"
#include "web/site_scan_view.h"
#include "web/ui/connection_bars.h"
#include "web/ui/scan_tab_tree.h"
#include "web/ui/web_file_list_pane.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QComboBox;
class QMimeData;
class QPoint;
class QUrl;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace quarn {

class CMainFrame;
class CQelApp;
class DownloadCataloguer;
class ProgressState;
struct DownloadPlan;
class SiteScanner;
class DownloadWorkers;
class WebScanService;

class ScanTab : public QWidget {
    UiThreadOnly uiThread_;

public:
    static constexpr int kTimerPeriodMs = 1000;
    static constexpr int kMaxHistory = 20;
    // The web toolbar (toolbar mode 4) and its commands.
    static constexpr int kWebToolbarMode = 4;
    static constexpr const char* kWebVolumeText = "Implement WEB_VOLUME";
    static constexpr int kCmdSettings = 17161;
    static constexpr int kCmdScanWebSite = 17162;
    static constexpr int kCmdStopWebScan = 17163;
    // The site tree's pop-up menu.
    static constexpr int kCmdScanItem = 34022;
    static constexpr int kCmdDisplayPage = 34032;
    static constexpr int kCmdTreeProperties = 34122;
    static constexpr int kCmdExpandTree = 34123;
    static constexpr int kCmdCollapseTree = 34124;
    static constexpr int kCmdMarkTree = 34118;
    static constexpr int kCmdUnmarkTree = 34119;
    static constexpr int kCmdMarkAllTree = 34120;
    static constexpr int kCmdUnmarkAllTree = 34121;
    static constexpr int kCmdDeleteSubtree = 34026;
    static constexpr int kCmdDeleteAllTree = 34069;
    // The web file list: the longest text a row shows in a column.
    static constexpr int kMaxRowText = 259;
    // The web file list's filter (the file view's choice 0 to 7).
    enum ListFilter {
        kAllEntries = 0,
        kFlaggedOnly = 1,
        kImages = 2,
        kSounds = 3,
        kMovies = 4,
        kDataFiles = 5,
        kExecutables = 6,
        kTextOrOther = 7
    };
    // The columns of the web file list.
    enum ListColumn { kColumnFile = 0, kColumnSize = 1, kColumnState = 2, kColumnType = 3, kColumnUrl = 4 };

    enum PageState { kNoAddress = 0, kAddressEntered = 1, kScanStarted = 2, kDownloadStarted = 3 };

    ScanTab(CQelApp& app, WebScanService& web, QWidget* parent = nullptr);
    ~ScanTab() override;
    ScanTab(const ScanTab&) = delete;
    ScanTab& operator=(const ScanTab&) = delete;

    // The one page (null when none exists).
    static ScanTab* instance();

    // The address box's Enter: the address goes into the history, then the scan starts.
    void OnOk();
    // An address picked from the box's history (its index): it is scanned.
    void OnUrlSelected(int index);
    // Checks the address, asks what to do ("Scan"), and starts the scan.
    void OnScan();
    // Asks what to download ("Downloading") and starts it.
    void OnDownload();
    // Stops the workers: every request ends, nothing half-downloaded stays.
    void OnCancel();
    // The web toolbar's "Scan Web Site": a scan, or after a scan the download of what it found
    // (a scan again when the box holds another address than the one scanned).
    void OnScanOrDownload();
    // The "WEB-Scan Settings" sheet, modal; the page is laid out again after OK.
    void ShowSettings();
    // Downloads the marked files (onlyMarked) or every listed file that passes the filters.
    void StartDownload(bool onlyMarked);
    // What a download that was just started queued and left out: the files left out are listed
    // with their reasons; when nothing was queued the user is told why (queued: whether anything
    // is on its way).
    void noteDownloadPlan(const DownloadPlan& plan, bool queued);
    // The files the last download left out, failed or could not catalogue: (address, reason).
    struct LeftOutFile {
        std::string address;
        std::string reason;
    };
    const std::vector<LeftOutFile>& leftOutFiles() const { return leftOut_; }
    // Opens the list of files left out.
    void ShowLeftOut();
    QPushButton* leftOutButton() const { return leftOutButton_; }

    // The page's parts: the site tree, and the file view's web list as this page runs it.
    ScanTabTree& siteTree() { return siteTree_; }
    WebFileListPane& files() const { return *files_; }

    // A bookmark dropped on the page, its tree or its address box: its text becomes the address.
    void DropBookmark(const QMimeData* data);

    // Opens a web address with the desktop's browser: http and https only; false for any other.
    static bool OpenWebAddress(const std::string& address);
    // Replaces the desktop's opener (journeys that must not start a browser); empty: the desktop.
    static void SetDesktopOpener(std::function<bool(const QUrl&)> opener);
    void CreateProgressBars();
    // A connection's progress (message 1052); shown at most every kPercentEveryMs.
    void ShowDownloadPercent(int connection, int percent);
    static constexpr int kPercentEveryMs = 100;
    // A notice of the scanner: its code and the id of the entry or node it names (0 for none).
    void OnScanProgress(int code, intptr_t id);
    // The completed address, or empty (and the user told) when it does not parse.
    std::string NormalizeUrl(const std::string& text);
    // The same without a word to the user.
    std::string CompleteUrl(const std::string& text);

    QComboBox* addressBox() const { return address_; }
    QTreeWidget* tree() const { return tree_; }
    QPushButton* cancelButton() const { return cancel_; }
    QLabel* activityLine() const { return activity_; }
    QLabel* failureLine() const { return failure_; }
    const std::vector<QProgressBar*>& progressBars() const { return bars_.bars(); }
    int pageState() const { return pageState_; }
    // The workers have work (as last shown).
    bool isWorking() const { return lastWorking_; }
    // Files catalogued by this page since it was made.
    int filesCatalogued() const { return catalogued_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class ScanTabTree;

    LParam onMessage(const Message& message);
    void UpdateRunningState(bool force);
    void Relayout();
    // Hands a downloaded entry to the cataloguing worker with the page that linked it (empty:
    // none known).
    void catalogueEntry(const WebEntryFields& entry, const std::string& page);
    // The cataloguing worker's outcomes: rows and entries brought up to date, what could not be
    // catalogued told, the last file catalogued shown.
    void onCatalogued();
    // The progress window of a large run's cataloguing: opened, brought up to date, closed.
    void updateCatalogueProgress();
    // A file left out of a download, failed, or not catalogued: listed with its reason.
    void noteLeftOut(const std::string& address, const std::string& reason);
    // The failure line's text (its whole text also its tooltip).
    void showFailure(const QString& text);
    // A download that ended (notice 1 for a file): catalogued and its row brought up to date, or,
    // when it failed, its row shows so and its entry can be fetched again.
    void noteDownloadEnd(uint64_t entryId);
    void noteDownloadFailure(WebEntryFields entry);
    // The downloads of a run that failed, told to the user once the run is over.
    void reportDownloadFailures();
    // A site answered 401 for an address: the user is asked once per site and scan for a login,
    // which then goes with every request to that site, and the address is fetched again.
    void noteLoginRefusal(const std::string& address, bool page);
    void askLogin(const std::string& site, const std::string& address, bool page);
    // The end of a run once no login is being asked for: the download that "scan and download"
    // waits for, or the volume's categories brought up to date.
    void finishRun();
    void forgetUrlHistory(const std::string& address);
    void showActivity();
    void showDownloadPercents();
    void SaveUrlHistory();
    // Fills the address box from the history and makes each address a root of the site tree.
    void LoadUrlHistory();

    CQelApp& app_;
    WebScanService& web_;
    SiteScanner& scanner_;
    SiteScanView view_ { scanner_ };
    DownloadWorkers& workers_;
    std::unique_ptr<QtMessageTarget> target_;
    QGroupBox* urlGroup_ = nullptr;
    QComboBox* address_ = nullptr;
    // The frame of the address box's drop-down list, and whether it is open.
    QWidget* popupFrame_ = nullptr;
    bool popupOpen_ = false;
    QPushButton* scan_ = nullptr;
    QPushButton* download_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    QGroupBox* modeGroup_ = nullptr;
    QRadioButton* directories_ = nullptr;
    QRadioButton* pages_ = nullptr;
    QGroupBox* activityGroup_ = nullptr;
    QLabel* activity_ = nullptr;
    QLabel* failure_ = nullptr;
    QPushButton* leftOutButton_ = nullptr;
    ConnectionBars bars_ { this };
    // The file view's web list, as this page runs it.
    std::unique_ptr<WebFileListPane> files_;
    ScanTabTree siteTree_ { *this };
    QTimer timer_;
    // The last percentage each connection reported and not shown yet (-1: none), and the timer
    // that shows them.
    std::array<int, DownloadWorkers::kMaxConnections> shownPercents_ {};
    QTimer percentTimer_;
    // Set while the page itself changes the tree's check boxes or expansion.
    bool treeQuiet_ = false;
    // Set when the workers start; the first node notice after it fits the columns.
    bool firstListNotice_ = false;
    int pageState_ = kNoAddress;
    int rebuildCountdown_ = -1;
    bool lastWorking_ = false;
    bool downloadAfterScan_ = false;
    // The node last double-clicked for a one-page fetch, and whether it is kept open through the
    // tree's rebuilds (until the workers' notice that all work is done).
    uint64_t expandNode_ = 0;
    bool expandNodeSet_ = false;
    // The file view's two web-form values, per tree mode (0 links, 1 folders).
    std::array<std::array<int, 2>, 2> formValues_ {};
    int catalogued_ = 0;
    int failures_ = 0;
    // The application's cataloguing worker and this page's place among its clients.
    DownloadCataloguer& cataloguer_;
    uint64_t catalogueClient_ = 0;
    // This run's files handed to the cataloguing and catalogued (whatever the outcome), the
    // downloads it queued, and the progress window of its cataloguing (none while small).
    int runToCatalogue_ = 0;
    int runCatalogued_ = 0;
    int runPlanned_ = 0;
    std::unique_ptr<ProgressState> catalogueProgress_;
    // The files the last download left out, failed or could not catalogue, with their reasons.
    std::vector<LeftOutFile> leftOut_;
    // Entries whose failed size answer was told already.
    std::set<uint64_t> sizeFailuresTold_;
    // The bytes and the moment of the last rate measured, and the rate shown (bytes a second).
    int64_t rateBytes_ = 0;
    int64_t rateAtMs_ = -1;
    int64_t rate_ = 0;
    // The address the last scan started from, as completed.
    std::string scannedAddress_;
    // "address: why" of every download of the running work that failed.
    std::vector<std::string> downloadFailures_;
    QString lastPageFailure_;
    std::set<std::string> loginAsked_;
    int loginPending_ = 0;
    // The entries found before the running scan began: a stop counts only this scan's own.
    ScanFoundMark foundBefore_;
    // What a stop said ("Scan stopped. ..."); the activity line keeps it until work runs again.
    QString stopped_;
};

// Shows the dial-up state in a frame's File menu: Offline Mode checked while offline, and why
// Connect and Hang Up are grey where dial-up is unavailable.
void ShowDialUpState(CMainFrame& frame);

// Puts the web scan page into every main frame that the application makes, with the web
// commands (the web toolbar, Tools, Options, Web, and the File menu's dial-up commands); call once
// before the frame is built (the program's main, a journey).
void InstallWebTab();

} // namespace quarn
