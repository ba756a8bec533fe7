// WebFileListPane: the web scan page's side of the file view's web list. It takes the list over
// once the view exists (columns, marks, the view's hooks), lists the entries of the marked tree
// nodes that pass the list's filter, acts on clicks, double clicks and Enter (a file is
// downloaded or shown, a page fetched or opened), runs the list's pop-up commands (marks,
// downloads, properties, resets) and keeps the "Web Downloader" window.
//
// Ownership: the page (ScanTab) owns the pane and gives it what it asks of the page as hooks;
// the application, the scanner and the workers outlive the page. The file view owns its web
// list; the pane owns the rows' records and the downloader window, and on its way detaches the
// view's hooks from itself.
// Threads: user-interface thread only (checked: UiThreadOnly). The pane names the scanner's entries and nodes
// by id and reads them as copies through a SiteScanView: it never takes the scanner's lock.
#pragma once

#include "platform/qt/ui_thread.h"
#include "web/site_scan_downloads.h"
#include "web/site_scan_view.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QWidget;

namespace quarn {

class CQelApp;
class DownloadWorkers;
class SiteScanner;
class WebDownloaderDlg;
class WebListCtrl;

class WebFileListPane {
    UiThreadOnly uiThread_;

public:
    // What the pane asks of its page.
    struct PageHooks {
        // The workers' state changed (work queued, stopped): the page shows it again.
        std::function<void()> runningChanged;
        // A line for the page's failure line, or its activity line.
        std::function<void(const QString&)> failure;
        std::function<void(const QString&)> activity;
        // A download of the list's files was started.
        std::function<void()> downloadStarted;
        // The list was taken over (the page shows its folder tree then).
        std::function<void()> listTaken;
        // Whether the site tree shows nothing at all.
        std::function<bool()> treeEmpty;
        // The ids of the nodes of the marked tree items in display order, collapsed branches
        // included.
        std::function<std::vector<uint64_t>()> markedNodes;
        // A download of the list's files was asked for: what it queued and left out, and
        // whether anything is on its way (the page tells why when nothing is).
        std::function<void(const DownloadPlan& plan, bool queued)> planned;
    };
    // One row of the list: the id of the scanner's entry, the catalogued file made from it (its
    // id, -1 for none or not looked up yet) and that file's path.
    struct FileRow {
        uint64_t entryId = 0;
        int fileId = -1;
        std::string path;
    };

    // page: the parent of the pane's dialogs.
    WebFileListPane(
        CQelApp& app, SiteScanner& scanner, DownloadWorkers& workers, QWidget* page, PageHooks hooks);
    ~WebFileListPane();
    WebFileListPane(const WebFileListPane&) = delete;
    WebFileListPane& operator=(const WebFileListPane&) = delete;

    // Takes the file view's web list over; acts once, when the view exists.
    void SetupFileList();
    bool ready() const { return listReady_; }
    WebListCtrl* list() const { return list_; }
    // The filter 0 to 7 (ScanTab::ListFilter); the list is refreshed at once.
    void SetListMode(int choice);
    int listMode() const { return listFilter_; }
    // Lists the entries of the marked tree nodes that pass the filter.
    void RefreshFileList();
    // Adds the rows of a node's entry and of its children without children; the rows added.
    int AddFileRows(uint64_t nodeId, bool scrollIntoView);
    void UpdateFileRow(const WebEntryFields& entry);
    void clearRows();
    // The record of a row (null for none), the row of an entry by its id (-1 for none).
    FileRow* rowRecord(int row) const;
    int rowOf(uint64_t entryId) const;
    // How many rows are marked.
    int markedRowCount() const;

    void OnFileListClick(int row, bool onCheckBox, Qt::KeyboardModifiers modifiers);
    void OnFileListDblClick(int row, Qt::KeyboardModifiers modifiers);
    void OnFileListKey();
    // The list's pop-up commands (ThumbnailView::kWeb...).
    void RunFileCommand(int id);
    void MarkAllFiles();
    void UnmarkAllFiles();
    void ForSelectedFiles(bool mark);
    void OpenSelectedFiles();
    void ShowFileProperties();
    void DownloadMarked();
    void DownloadAll();
    void ResetSelectedDownloads();
    void ResetAllDownloads();
    void ShowDownloader();
    WebDownloaderDlg* downloader() const;
    // The address of the first selected row, empty when none.
    std::string SelectedFileAddress() const;
    // Deletes a file that a reset gives up; false (and why) when it stays.
    static bool deleteDownloadedFile(const std::string& path, std::string* why);

private:
    // What a row's entry says; empty when the entry is gone.
    struct RowState {
        std::string address;
        bool page = false;
        bool done = false;
    };
    std::optional<RowState> rowState(const FileRow& record);
    // Brings every row up to date where it stands when the rows are those a refresh would make;
    // false (nothing done) otherwise.
    bool refreshInPlace();
    // Shows or downloads one row's file as a click on its label does.
    void actOnRow(int row, bool fromClick);
    // Asks about a reset and resets the rows' downloads.
    void resetRows(const std::vector<int>& rows, const char* question);
    // Marks (or unmarks) every file of the scan, in the scanner and in the list's boxes.
    void setAllFileMarks(bool mark);
    void showDownloaderLists();
    // Downloads the entries of the rows (every row, or the marked ones) that are not done,
    // whatever the scanner's size and kind filters say.
    void downloadRows(bool everyRow);

    CQelApp& app_;
    SiteScanner& scanner_;
    SiteScanView view_ { scanner_ };
    DownloadWorkers& workers_;
    QWidget* page_;
    PageHooks hooks_;
    WebListCtrl* list_ = nullptr;
    QPointer<WebDownloaderDlg> downloader_;
    std::vector<std::unique_ptr<FileRow>> rows_;
    // The entries the listing has met since it was last made again, each with the row it was
    // given (-1 when the filter left it out; the row may have moved since, by a sort).
    std::unordered_map<uint64_t, int> listed_;
    int listFilter_ = 0;
    bool listReady_ = false;
};

} // namespace quarn
