// ScanTab: the "Web" page of the left pane. The user types a web address, scans the site with
// the application's site scanner, sees the site as a tree (by folders or by links) with the
// scan's progress (files, bytes, rate, queue and one bar per connection), and downloads what
// was found; each file that arrives complete is catalogued into the open volume under its
// host's category, with its thumbnail made in the same pass.
//
// The scanner's notices (message 1051) and the pool's per-connection progress (message 1052)
// arrive through the page's own message target on the user-interface thread.
//
// Ownership: the left pane owns the page; the page uses the application's WebScanService,
// which outlives it, and detaches from it (workers stopped, targets cleared) when it goes.
// Threads: user-interface thread only.
#pragma once

#include "platform/qt/qt_message_target.h"

#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QComboBox;
class QPoint;
class QUrl;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace quarn {

class CMainFrame;
class CQelApp;
class SiteScanner;
class DownloadWorkers;
class WebScanService;
struct WebEntry;

class ScanTab : public QWidget {
public:
    static constexpr uint32_t kNoticeMessage = 1051;
    static constexpr uint32_t kPercentMessage = 1052;
    static constexpr int kTimerPeriodMs = 1000;
    static constexpr int kMaxHistory = 20;
    static constexpr int kMaxHostName = 119;
    // The web toolbar (toolbar mode 4) and its commands.
    static constexpr int kWebToolbarMode = 4;
    static constexpr int kCmdSettings = 17161;
    static constexpr int kCmdScanWebSite = 17162;
    static constexpr int kCmdStopWebScan = 17163;
    static constexpr int kCmdOptionsWeb = 34017; // Tools, Options, Web
    // The site tree's pop-up menu.
    static constexpr int kCmdScanItem = 34022;
    static constexpr int kCmdDisplayPage = 34032;
    static constexpr int kCmdTreeProperties = 34122;
    static constexpr int kCmdExpandTree = 34123;
    static constexpr int kCmdCollapseTree = 34124;

    enum PageState { kNoAddress = 0, kAddressEntered = 1, kScanStarted = 2, kDownloadStarted = 3 };

    ScanTab(CQelApp& app, WebScanService& web, QWidget* parent = nullptr);
    ~ScanTab() override;
    ScanTab(const ScanTab&) = delete;
    ScanTab& operator=(const ScanTab&) = delete;

    // The one page (null when none exists).
    static ScanTab* instance();

    // The address box's Enter: the address goes into the history, then the scan starts.
    void OnOk();
    // Checks the address, asks what to do ("Scan"), and starts the scan.
    void OnScan();
    // Asks what to download ("Downloading") and starts it.
    void OnDownload();
    // Stops the workers: every request ends, nothing half-downloaded stays.
    void OnCancel();
    // The web toolbar's "Scan Web Site": a scan, or after a scan the download of what it found.
    void OnScanOrDownload();
    // The "WEB-Scan Settings" sheet, modal; the page is laid out again after OK.
    void ShowSettings();
    // Downloads the marked files (onlyMarked) or every listed file that passes the filters.
    void StartDownload(bool onlyMarked);
    void RebuildTree();
    // The tree's pop-up menu at a point of the tree's viewport (the item there is selected).
    void OnContextMenu(const QPoint& point);
    // The pop-up's commands, on the selected node.
    void RunTreeCommand(int id);
    void ExpandTreeItem(bool expand);
    void ScanTreeItem();
    void DisplayTreePage();
    void ShowTreeItemProperties();
    // Opens a web address with the desktop's browser: http and https only; false for any other.
    static bool OpenWebAddress(const std::string& address);
    // Replaces the desktop's opener (journeys that must not start a browser); empty: the desktop.
    static void SetDesktopOpener(std::function<bool(const QUrl&)> opener);
    void CreateProgressBars();
    void ShowDownloadPercent(int connection, int percent);
    void OnScanProgress(int code, intptr_t item);
    // The completed address, or empty (and the user told) when it does not parse.
    std::string NormalizeUrl(const std::string& text);

    QComboBox* addressBox() const { return address_; }
    QTreeWidget* tree() const { return tree_; }
    QPushButton* cancelButton() const { return cancel_; }
    QLabel* activityLine() const { return activity_; }
    QLabel* failureLine() const { return failure_; }
    const std::vector<QProgressBar*>& progressBars() const { return bars_; }
    int pageState() const { return pageState_; }
    // The workers have work (as last shown).
    bool isWorking() const { return lastWorking_; }
    // Files catalogued by this page since it was made.
    int filesCatalogued() const { return catalogued_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    LParam onMessage(const Message& message);
    void UpdateRunningState(bool force);
    void Relayout();
    void catalogueEntry(const WebEntry& entry);
    // A site answered 401 for an address: the user is asked once per site and scan for a login,
    // which then goes with every request to that site, and the address is fetched again.
    void noteLoginRefusal(const std::string& address, bool page);
    void askLogin(const std::string& site, const std::string& address, bool page);
    // The end of a run once no login is being asked for: the download that "scan and download"
    // waits for, or the volume's categories brought up to date.
    void finishRun();
    // The selected node's address (a folder's with its trailing '/'), empty when none is live.
    std::string selectedAddress(bool folderSlash);
    void showActivity();
    void SaveUrlHistory();
    void LoadUrlHistory();

    CQelApp& app_;
    WebScanService& web_;
    SiteScanner& scanner_;
    DownloadWorkers& workers_;
    std::unique_ptr<QtMessageTarget> target_;
    QGroupBox* urlGroup_ = nullptr;
    QComboBox* address_ = nullptr;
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
    std::vector<QProgressBar*> bars_;
    QTimer timer_;
    int pageState_ = kNoAddress;
    int rebuildCountdown_ = -1;
    bool lastWorking_ = false;
    bool downloadAfterScan_ = false;
    int catalogued_ = 0;
    int failures_ = 0;
    QString lastPageFailure_;
    std::set<std::string> loginAsked_;
    int loginPending_ = 0;
    int64_t lastBytes_ = 0;
};

// Shows the dial-up state in a frame's File menu: Offline Mode checked while offline, and why
// Connect and Hang Up are grey where dial-up is unavailable.
void ShowDialUpState(CMainFrame& frame);

// Puts the web scan page into every main frame that the application makes, with the web
// commands (the web toolbar, Tools, Options, Web, and the File menu's dial-up commands); call once
// before the frame is built (the program's main, a journey).
void InstallWebTab();

} // namespace quarn
