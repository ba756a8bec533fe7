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
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace quarn {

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
    // Downloads the marked files (onlyMarked) or every listed file that passes the filters.
    void StartDownload(bool onlyMarked);
    void RebuildTree();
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
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    LParam onMessage(const Message& message);
    void UpdateRunningState(bool force);
    void Relayout();
    void catalogueEntry(const WebEntry& entry);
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
    int64_t lastBytes_ = 0;
};

// Puts the web scan page into every main frame that the application makes; call once before
// the frame is built (the program's main, a journey).
void InstallWebTab();

} // namespace quarn
