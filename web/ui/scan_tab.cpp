#include "web/ui/scan_tab.h"

#include "catalogue/download_catalogue.h"
#include "catalogue/file_item.h"
#include "catalogue/media_type.h"
#include "catalogue/volume.h"
#include "core/debug_printf.h"
#include "core/settings/app_settings.h"
#include "media/file_pictures.h"
#include "resources/resource_ids.h"
#include "shell/app/qel_app.h"
#include "shell/app/web_scan_service.h"
#include "shell/fileview/thumbnail_view.h"
#include "shell/fileview/thumbnail_view_commands.h"
#include "shell/fileview/web_list_ctrl.h"
#include "shell/frame/frame_commands.h"
#include "shell/frame/left_ctrl.h"
#include "shell/frame/main_frame.h"
#include "shell/frame/preview_view.h"
#include "shell/thumbnails/file_opener.h"
#include "web/auth_store.h"
#include "web/scan_media_types.h"
#include "web/site_scan_downloads.h"
#include "web/ui/http_options_sheet.h"
#include "web/ui/scan_address.h"
#include "web/ui/scan_tab_parts.h"
#include "web/ui/web_choice_dialogs.h"
#include "web/ui/web_dialogs.h"
#include "web/ui/web_file_rows.h"
#include "web/ui/web_pictures.h"
#include "web/web_messages.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStringDecoder>
#include <QStyleOptionViewItem>
#include <QTreeView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <strings.h>
#include <unordered_map>

namespace quarn {

using namespace scan_tab_parts;

namespace {

ScanTab* gScanTab = nullptr;
constexpr int kHttpUnauthorized = 401;

// The source host a downloaded file is catalogued under: the host name, with its port where the
// address names one other than the default 80, so that two sites on one host stay apart.
std::string sourceHost(const Url& url)
{
    const char* hostPort = url.getHostPort();
    if (hostPort == nullptr)
        return url.hostName();
    const std::string text(hostPort);
    const size_t colon = text.rfind(':');
    return colon != std::string::npos && text.substr(colon + 1) == "80" ? text.substr(0, colon) : text;
}

constexpr int kUrlGroupHeight = 42;
constexpr int kModeGroupHeight = 35;
constexpr int kActivityLines = 2;
constexpr int kLineHeight = 16;

} // namespace

ScanTab::ScanTab(CQelApp& app, WebScanService& web, QWidget* parent)
    : QWidget(parent)
    , app_(app)
    , web_(web)
    , scanner_(web.scanner())
    , workers_(web.workers())
{
    gScanTab = this;
    setObjectName(QStringLiteral("ScanTab"));
    urlGroup_ = new QGroupBox(QStringLiteral(" URL to scan "), this);
    address_ = new QComboBox(this);
    address_->setEditable(true);
    address_->setInsertPolicy(QComboBox::NoInsert);
    address_->setMaxCount(kMaxHistory);
    scan_ = new QPushButton(QStringLiteral("Scan"), this);
    download_ = new QPushButton(QStringLiteral("Download"), this);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    tree_ = new QTreeWidget(this);
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(true);
    tree_->setIndentation(12);
    tree_->setIconSize(QSize(kTreeImageSize, kTreeImageSize));
    // The marks of the tree's nodes are the page's own pictures, where a check box would be.
    tree_->setStyle(new MarkStyle(WebBitmap(webbmp::kTreeUnmarked), WebBitmap(webbmp::kTreeMarked), tree_));
    tree_->viewport()->installEventFilter(this);
    modeGroup_ = new QGroupBox(QStringLiteral(" Tree view shows "), this);
    directories_ = new QRadioButton(QStringLiteral("Directories"), this);
    pages_ = new QRadioButton(QStringLiteral("Pages"), this);
    directories_->setChecked(true);
    activityGroup_ = new QGroupBox(QStringLiteral(" Current activity "), this);
    activity_ = new QLabel(QStringLiteral("Ready"), this);
    failure_ = new QLabel(this);
    failure_->setObjectName(QStringLiteral("WebFailureLine"));
    WebFileListPane::PageHooks pageHooks;
    pageHooks.runningChanged = [this] { UpdateRunningState(true); };
    pageHooks.failure = [this](const QString& text) { failure_->setText(text); };
    pageHooks.activity = [this](const QString& text) { activity_->setText(text); };
    pageHooks.downloadStarted = [this] { pageState_ = kDownloadStarted; };
    pageHooks.listTaken = [this] { directories_->setChecked(true); };
    pageHooks.treeEmpty = [this] { return tree_->topLevelItemCount() == 0; };
    pageHooks.markedNodes = [this] {
        std::vector<uint64_t> nodes;
        for (QTreeWidgetItemIterator it(tree_); *it != nullptr; ++it)
            if ((*it)->checkState(0) == Qt::Checked)
                nodes.push_back(siteTree_.nodeIdOf(*it));
        return nodes;
    };
    files_ = std::make_unique<WebFileListPane>(app_, scanner_, workers_, this, std::move(pageHooks));

    // Enter (the main keyboard's or the keypad's) in the address box sends its address: the box
    // itself has the keyboard's keys (its line edit only shows them), the line edit those sent to
    // it alone. The filter takes the key where it arrives first, so one Enter starts one scan.
    address_->installEventFilter(this);
    // The page, its tree and its address box take dropped bookmarks.
    setAcceptDrops(true);
    tree_->viewport()->setAcceptDrops(true);
    address_->lineEdit()->setAcceptDrops(true);
    address_->lineEdit()->installEventFilter(this);
    // An address picked from the history's drop-down list is scanned. The box also reports an
    // activation when it loses the focus holding an entry's text (and for the arrow keys); those
    // choose nothing: only what comes while the list is open counts.
    popupFrame_ = address_->view()->window();
    popupFrame_->installEventFilter(this);
    connect(address_, &QComboBox::activated, this, [this](int index) {
        if (popupOpen_)
            OnUrlSelected(index);
    });
    // An address typed is an address entered.
    connect(address_->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        if (pageState_ == kNoAddress && !text.trimmed().isEmpty())
            pageState_ = kAddressEntered;
    });
    connect(scan_, &QPushButton::clicked, this, [this] { OnScan(); });
    connect(download_, &QPushButton::clicked, this, [this] { OnDownload(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(directories_, &QRadioButton::toggled, this, [this] { siteTree_.switchTreeMode(); });
    // A click on an item's check box marks or unmarks it and everything below it.
    connect(tree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (treeQuiet_ || column != 0)
            return;
        siteTree_.setTreeMark(item, item->checkState(0) == Qt::Checked, true);
        files_->RefreshFileList();
    });
    connect(tree_, &QTreeWidget::itemExpanded, this,
        [this](QTreeWidgetItem* item) { siteTree_.noteExpanded(item, true); });
    connect(tree_, &QTreeWidget::itemCollapsed, this,
        [this](QTreeWidgetItem* item) { siteTree_.noteExpanded(item, false); });
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree_, &QTreeWidget::customContextMenuRequested, this,
        [this](const QPoint& p) { siteTree_.OnContextMenu(p); });

    target_ = std::make_unique<QtMessageTarget>([this](const Message& m) { return onMessage(m); });
    scanner_.setNotifyTarget(target_.get(), kMsgScanNotice);
    workers_.setNotify(target_.get(), kMsgDownloadPercent);

    connect(&timer_, &QTimer::timeout, this, [this] {
        UpdateRunningState(false);
        if (rebuildCountdown_ > 0 && --rebuildCountdown_ == 0)
            siteTree_.RebuildTree();
        if (bars_.count() != workers_.connectionCount())
            CreateProgressBars();
        showActivity();
    });
    timer_.start(kTimerPeriodMs);
    LoadUrlHistory();
    CreateProgressBars();
    UpdateRunningState(true);
}

ScanTab::~ScanTab()
{
    timer_.stop();
    files_.reset();
    // Nothing may post to this page once it is gone.
    workers_.stop();
    scanner_.setNotifyTarget(nullptr);
    workers_.setNotify(nullptr, kMsgDownloadPercent);
    target_->close();
    if (gScanTab == this)
        gScanTab = nullptr;
}

bool ScanTab::OpenWebAddress(const std::string& address)
{
    return ThumbnailFileCommands::openWebAddress(address);
}

void ScanTab::SetDesktopOpener(std::function<bool(const QUrl&)> opener)
{
    ThumbnailFileCommands::setDesktopOpener(std::move(opener));
}

ScanTab* ScanTab::instance()
{
    return gScanTab;
}

LParam ScanTab::onMessage(const Message& message)
{
    if (message.id == kMsgScanNotice)
        OnScanProgress(static_cast<int>(message.wParam), message.lParam);
    else if (message.id == kMsgDownloadPercent)
        ShowDownloadPercent(static_cast<int>(message.wParam), static_cast<int>(message.lParam));
    return 0;
}

void ScanTab::OnScan()
{
    const std::string text = address_->currentText().trimmed().toStdString();
    if (text.empty()) {
        app_.prompts().message(MessageKind::Information, "Please enter a URL first!");
        return;
    }
    const std::string address = NormalizeUrl(text);
    if (address.empty()) {
        failure_->setText(QStringLiteral("Invalid URL: %1").arg(fromUtf8(text)));
        return;
    }
    address_->setEditText(fromUtf8(address));
    ScanChoiceDlg choice(this);
    if (choice.exec() != QDialog::Accepted)
        return;
    // What the user chose is what the scan does: "scan and download" downloads, once the scan
    // has ended, every listed file that passes the filters.
    downloadAfterScan_ = !choice.scanOnly();
    // Always true: any mode is taken.
    (void)scanner_.setTreeMode(directories_->isChecked() ? SiteScanner::kFolderTree : SiteScanner::kLinkTree);
    failures_ = 0;
    failure_->clear();
    lastPageFailure_.clear();
    loginAsked_.clear();
    // What earlier scans found is not this scan's to count.
    foundBefore_ = view_.foundMark();
    showStatus(QStringLiteral("Scanning %1 ...").arg(fromUtf8(address)));
    // False only when no thread can be made; the queued work then waits for the next start.
    (void)workers_.start();
    if (!scanner_.queuePage(address.c_str(), false)) {
        failure_->setText(QStringLiteral("%1: nothing to scan").arg(fromUtf8(address)));
        downloadAfterScan_ = false;
        return;
    }
    pageState_ = kScanStarted;
    scannedAddress_ = address;
    UpdateRunningState(true);
}

void ScanTab::OnDownload()
{
    DownloadChoiceDlg choice(this);
    if (choice.exec() != QDialog::Accepted)
        return;
    StartDownload(!choice.downloadAll());
}

void ScanTab::StartDownload(bool onlyMarked)
{
    // Nothing marked, nothing to download: the user is told, and nothing changes.
    if (onlyMarked && files_->markedRowCount() == 0) {
        app_.prompts().message(MessageKind::Warning, "No files have been marked for download.");
        return;
    }
    workers_.stop();
    bool queued = false;
    showStatus(QStringLiteral("Downloading selected files ..."));
    // False only when no thread can be made; the queued work then waits for the next start.
    (void)workers_.start();
    if (onlyMarked) {
        // Exactly the marked files, whatever the filters say.
        view_.chooseFlaggedForDownload();
        queued = scanner_.downloads().downloadFiles(nullptr, true, true);
    } else {
        // "Download all (apply filter)": every listed file that the size and kind filters let
        // through; the filters stay on.
        queued = scanner_.downloads().downloadFiles(nullptr, false, true);
    }
    DebugPrintf("ScanTab: download %s, queued %d\n", onlyMarked ? "marked" : "all", queued ? 1 : 0);
    pageState_ = kDownloadStarted;
    UpdateRunningState(true);
    if (!queued) {
        // Every file chosen is here already, or none passed the filters: nothing downloads.
        showStatus(QStringLiteral("Ready"));
        app_.prompts().message(MessageKind::Warning, "No files available for download.");
    }
}

void ScanTab::OnCancel()
{
    const bool wasWorking = lastWorking_;
    downloadAfterScan_ = false;
    workers_.stop();
    // How many jobs were cancelled: none is no failure.
    (void)workers_.cancelJobs(0);
    UpdateRunningState(true);
    // What was found so far stays shown: the tree and the list as the stop left them.
    siteTree_.RebuildTree();
    files_->RefreshFileList();
    if (!wasWorking) {
        showStatus(QStringLiteral("Ready"));
        return;
    }
    if (pageState_ == kDownloadStarted) {
        stopped_ = QStringLiteral("Download stopped.");
    } else {
        const ScanFound found = view_.found(foundBefore_);
        stopped_
            = QStringLiteral("Scan stopped. %1 and %2 found so far.")
                  .arg(found.pagesFetched == 1 ? QStringLiteral("1 page scanned")
                                               : QStringLiteral("%1 pages scanned").arg(found.pagesFetched))
                  .arg(found.files == 1 ? QStringLiteral("1 file")
                                        : QStringLiteral("%1 files").arg(found.files));
    }
    showStatus(stopped_);
    activity_->setText(stopped_);
}

void ScanTab::OnScanOrDownload()
{
    switch (pageState_) {
    case kNoAddress:
        app_.prompts().message(MessageKind::Warning, "First enter a URL, and then select Scan.");
        break;
    case kScanStarted: {
        // After a scan the button downloads what it found, unless another address has been put
        // into the box since: that one is scanned.
        const std::string text = address_->currentText().trimmed().toStdString();
        if (!text.empty() && CompleteUrl(text) != scannedAddress_)
            OnScan();
        else
            OnDownload();
        break;
    }
    default:
        OnScan();
        break;
    }
}

void ScanTab::ShowSettings()
{
    // The sheet saves through SaveSettings, which tells a failure itself, once.
    HTTPOptionsSheet sheet(
        app_.settings().web, web_, [this] { (void)app_.SaveSettings(); }, [this] { CreateProgressBars(); },
        window());
    if (sheet.exec() == QDialog::Accepted)
        Relayout();
}

void ScanTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (CMainFrame* frame = CMainFrame::instance()) {
        frame->bars().SetToolbarMode(kWebToolbarMode);
        frame->UpdateCommandStates();
    }
    files_->SetupFileList();
    if (files_->ready()) {
        if (ThumbnailView* view = ThumbnailView::instance())
            view->SetListMode(ThumbnailView::kWebMode);
        // The preview shows pictures again (another page may have left it showing text).
        if (PreviewView* preview = PreviewView::instance())
            preview->SetMode(1);
        UpdateRunningState(true);
    }
}

void ScanTab::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // The other pages of the left pane use the volume's toolbar.
    if (CMainFrame* frame = CMainFrame::instance();
        frame != nullptr && frame->bars().toolbarMode() == kWebToolbarMode)
        frame->bars().SetToolbarMode(1);
}

void ScanTab::UpdateRunningState(bool force)
{
    const bool working
        = workers_.isRunning() && (workers_.isWorking() || workers_.isBusy() || workers_.hasQueued());
    if (working == lastWorking_ && !force)
        return;
    lastWorking_ = working;
    if (working) {
        firstListNotice_ = true;
        stopped_.clear();
    }
    download_->setEnabled(!working);
    tree_->setEnabled(!working);
    if (WebListCtrl* list = files_->list(); list != nullptr)
        list->setEnabled(!working);
    if (!working)
        bars_.clear();
    // Stop is enabled exactly while the workers work; Settings and Scan exactly while they do not.
    if (CMainFrame* frame = CMainFrame::instance())
        frame->UpdateCommandStates();
}

void ScanTab::OnScanProgress(int code, intptr_t id)
{
    UpdateRunningState(false);
    switch (code) {
    case SiteScanner::kPageFetched: {
        if (rebuildCountdown_ < 0)
            siteTree_.RebuildTree();
        rebuildCountdown_ = 1;
        const std::optional<WebEntryFields> entry = view_.entry(static_cast<uint64_t>(id));
        if (entry && entry->url.getText() != nullptr)
            showStatus(
                QStringLiteral("Scanned file %1").arg(QString::fromUtf8(entry->url.getText()).left(70)));
        // A page without an entry of its own (the page a scan starts from) that could not be
        // fetched; pages with an entry report through their entry.
        if (id != 0)
            break;
        const ScanActivity run = view_.activity();
        const QString failed = fromUtf8(run.lastPageFailure);
        if (!failed.isEmpty() && failed != lastPageFailure_) {
            lastPageFailure_ = failed;
            ++failures_;
            failure_->setText(failed);
            if (run.lastFailedPageCode == kHttpUnauthorized)
                noteLoginRefusal(run.lastFailedPage, true);
        }
        break;
    }
    case SiteScanner::kEntryChanged: {
        const std::optional<WebEntryFields> entry = view_.entry(static_cast<uint64_t>(id));
        if (!entry)
            break;
        if (entry->type != ScanMediaTypes::kPageType) {
            noteDownloadEnd(entry->id);
            break;
        }
        if (!entry->failure.empty()) {
            ++failures_;
            failure_->setText(fromUtf8(entry->failure));
        } else if (entry->status > 0 && (entry->status < 200 || entry->status > 299)) {
            // A server's refusal (a missing page, a proxy that wants another login).
            ++failures_;
            failure_->setText(QStringLiteral("%1: HTTP %2")
                                  .arg(QString::fromUtf8(entry->url.getText() ? entry->url.getText() : ""))
                                  .arg(entry->status));
        }
        if (entry->status == kHttpUnauthorized && entry->url.getText() != nullptr)
            noteLoginRefusal(entry->url.getText(), true);
        break;
    }
    case SiteScanner::kAllWorkDone:
        // The end of work that the user stopped keeps saying that it stopped.
        showStatus(stopped_.isEmpty() ? QStringLiteral("Ready") : stopped_);
        siteTree_.RebuildTree();
        files_->RefreshFileList();
        files_->UnmarkAllFiles();
        rebuildCountdown_ = -1;
        expandNodeSet_ = false;
        // While a login is asked for, the run goes on once it is given (or refused).
        if (loginPending_ == 0)
            finishRun();
        else
            UpdateRunningState(true);
        break;
    case SiteScanner::kStoppedAfterError:
        workers_.stop();
        app_.prompts().message(MessageKind::Stop, "Disk Full - download cancelled.");
        UpdateRunningState(true);
        break;
    case SiteScanner::kNodeChanged: {
        // A node's files are listed as they are found.
        WebListCtrl* list = files_->list();
        if (list == nullptr)
            break;
        // Every node shows an entry: none means the node is gone.
        if (!view_.entryOfNode(static_cast<uint64_t>(id)))
            break;
        // How many rows were added: none is no failure.
        (void)files_->AddFileRows(static_cast<uint64_t>(id), true);
        if (!firstListNotice_) {
            list->EnsureMinWidths(100, 50, 50, 40, 150);
        } else {
            if (!list->WidthsChangedByUser())
                list->FitColumns();
            firstListNotice_ = false;
        }
        break;
    }
    default:
        break;
    }
    showActivity();
}

void ScanTab::noteDownloadEnd(uint64_t entryId)
{
    std::optional<WebEntryFields> entry = view_.entry(entryId);
    if (!entry)
        return;
    const char* address = entry->url.getText() != nullptr ? entry->url.getText() : "";
    if (!entry->failure.empty() || (entry->status > 0 && (entry->status < 200 || entry->status > 299))) {
        noteDownloadFailure(*entry);
        return;
    }
    if (!entry->done || entry->localPath.empty())
        return;
    catalogueEntry(*entry, view_.pageAddressOf(entryId));
    // The entry takes the size of the file catalogued from it (the server may not have told it),
    // and the row that lists it shows it downloaded, with its catalogued file.
    int fileId = -1;
    std::string path;
    int64_t size = 0;
    if (Volume* volume = app_.openVolume(); volume != nullptr && *address != '\0') {
        fileId = volume->links().fileIdForAddress(address);
        if (fileId >= 0) {
            const FileItem file = volume->fileItem(fileId);
            path = file.recordText();
            size = file.fileSize();
        }
    }
    if (size <= 0) {
        std::error_code error;
        const auto onDisk = std::filesystem::file_size(entry->localPath, error);
        size = error ? 0 : static_cast<int64_t>(onDisk);
    }
    if (size > 0 && !view_.setSize(entryId, size))
        return;
    entry = view_.entry(entryId);
    const int row = entry ? files_->rowOf(entryId) : -1;
    if (row < 0)
        return;
    WebFileListPane::FileRow* record = files_->rowRecord(row);
    record->fileId = fileId;
    record->path = path;
    files_->list()->SetItemText(row, kColumnSize, std::to_string(entry->size));
    files_->list()->SetItemText(row, kColumnState, webRowStateText(*entry));
}

void ScanTab::noteDownloadFailure(WebEntryFields entry)
{
    // Nothing was downloaded: the entry waits to be fetched again, and its row says why.
    if (!view_.makeFetchable(entry.id))
        return;
    entry.done = 0;
    ++failures_;
    const char* address = entry.url.getText() != nullptr ? entry.url.getText() : "";
    const std::string why = !entry.failure.empty()
        ? entry.failure
        : HttpClient::failureText(entry.status, entry.url.getHostPort() ? entry.url.getHostPort() : "");
    downloadFailures_.push_back(std::string(address) + ": " + why);
    failure_->setText(fromUtf8(downloadFailures_.back()));
    if (entry.status == kHttpUnauthorized && *address != '\0')
        noteLoginRefusal(address, false);
    if (const int row = files_->rowOf(entry.id); row >= 0)
        files_->list()->SetItemText(row, kColumnState, webRowStateText(entry));
}

void ScanTab::reportDownloadFailures()
{
    if (downloadFailures_.empty())
        return;
    // How many, and why: the first few causes as they came, each with its address.
    constexpr size_t kMostNamed = 5;
    std::string text = std::to_string(downloadFailures_.size())
        + (downloadFailures_.size() == 1 ? " file could not be downloaded:"
                                         : " files could not be downloaded:");
    for (size_t i = 0; i < downloadFailures_.size() && i < kMostNamed; ++i)
        text += "\n" + downloadFailures_[i];
    if (downloadFailures_.size() > kMostNamed)
        text += "\n... and " + std::to_string(downloadFailures_.size() - kMostNamed) + " more.";
    downloadFailures_.clear();
    app_.prompts().message(MessageKind::Warning, text);
}

void ScanTab::finishRun()
{
    reportDownloadFailures();
    if (downloadAfterScan_) {
        downloadAfterScan_ = false;
        StartDownload(false);
        return;
    }
    if (app_.hooks().refreshCategoryTree)
        // Whether it rebuilt now: the idle handler rebuilds later otherwise.
        (void)app_.hooks().refreshCategoryTree();
    UpdateRunningState(true);
}

void ScanTab::noteLoginRefusal(const std::string& address, bool page)
{
    const std::string site = siteOfAddress(address);
    if (site.empty() || !loginAsked_.insert(site).second)
        return;
    ++loginPending_;
    // Asked from the event loop, not from inside the notice being handled.
    QTimer::singleShot(0, this, [this, site, address, page] { askLogin(site, address, page); });
}

void ScanTab::askLogin(const std::string& site, const std::string& address, bool page)
{
    WebLoginDlg dialog(site, this);
    const bool given = dialog.exec() == QDialog::Accepted && !dialog.userField()->text().isEmpty();
    --loginPending_;
    if (!given) {
        if (loginPending_ == 0 && !workers_.isWorking() && !workers_.hasQueued())
            finishRun();
        return;
    }
    AuthRecord record;
    record.server = site;
    record.user = dialog.user();
    record.password = dialog.password();
    record.urlPrefix = site;
    AuthStore::replace(record);
    dialog.passwordField()->clear();
    // False only when no thread can be made; the queued work then waits for the next start.
    (void)workers_.start();
    const bool queued = page ? scanner_.queuePage(address.c_str(), false)
                             : scanner_.downloads().queueDownload(address.c_str(), true);
    if (!queued && loginPending_ == 0 && !workers_.isWorking() && !workers_.hasQueued())
        finishRun();
    UpdateRunningState(true);
}

void ScanTab::catalogueEntry(const WebEntryFields& entry, const std::string& page)
{
    Volume* volume = app_.openVolume();
    const char* address = entry.url.getText();
    if (volume == nullptr || address == nullptr)
        return;
    DownloadedFile download;
    download.kind = Volume::kSourceWeb;
    download.path = entry.localPath;
    download.host = sourceHost(entry.url);
    download.address = address;
    download.page = page;
    DownloadCatalogueResult result = catalogueDownload(*volume, download);
    switch (result.outcome) {
    case DownloadCatalogued::kNoFile:
        DebugPrintf("ScanTab: no file at the download's path\n");
        return;
    case DownloadCatalogued::kAlreadyCatalogued:
        // A file already catalogued from that address is not added twice.
        DebugPrintf("ScanTab: already catalogued\n");
        return;
    case DownloadCatalogued::kNotAdded:
        DebugPrintf("ScanTab: not catalogued: %s\n", result.error.c_str());
        failure_->setText(QStringLiteral("%1: could not be catalogued").arg(QString::fromUtf8(address)));
        return;
    case DownloadCatalogued::kAdded:
        break;
    }
    FileItem& item = result.file;
    const ThumbnailDisplaySettings& thumbs = app_.settings().thumbnails;
    std::string why;
    // A file without a thumbnail is still catalogued; its cell shows the file's kind.
    (void)getImage(item, thumbs.thumbnailSizeX, thumbs.thumbnailSizeY, &why);
    // What arrives is shown as a single click shows a file.
    if (ThumbnailView* view = ThumbnailView::instance())
        view->opener().playRefByMode(item, 0);
    volume->flush(-1);
    ++catalogued_;
    app_.scheduleIdle();
}

void ScanTab::showActivity()
{
    // After a stop the line says so until work runs again.
    if (!stopped_.isEmpty()) {
        activity_->setText(stopped_);
        return;
    }
    const ScanActivity run = view_.activity();
    const int files = run.filesQueued;
    const int64_t bytes = run.bytes;
    const int64_t rate = std::max<int64_t>(bytes - lastBytes_, 0) * 1000 / kTimerPeriodMs;
    lastBytes_ = bytes;
    QString text = QStringLiteral("Files %1, bytes %2, %3 KB/s, queued %4")
                       .arg(files)
                       .arg(bytes)
                       .arg(rate / 1024)
                       .arg(workers_.queuedCount());
    if (failures_ > 0)
        text += QStringLiteral(", failed %1").arg(failures_);
    activity_->setText(text);
}

void ScanTab::CreateProgressBars()
{
    bars_.create(std::clamp(workers_.connectionCount(), 1, DownloadWorkers::kMaxConnections));
    Relayout();
}

void ScanTab::ShowDownloadPercent(int connection, int percent)
{
    if (!bars_.setPercent(connection, tree_->isEnabled() ? 0 : percent))
        return;
    WebListCtrl* list = files_->list();
    if (list == nullptr)
        return;
    // The row of the file that the connection is downloading.
    const int row = files_->rowOf(view_.entryOfConnection(connection));
    if (row >= 0)
        list->SetItemText(row, kColumnState, std::to_string(percent) + "%");
}

bool ScanTab::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == popupFrame_) {
        // The list reports its pick right after it has closed: the pick still finds it open.
        if (event->type() == QEvent::Show)
            popupOpen_ = true;
        else if (event->type() == QEvent::Hide)
            QTimer::singleShot(0, this, [this] { popupOpen_ = false; });
    }
    if (watched == tree_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && siteTree_.OnTreeDblClick(mouse->position().toPoint()) == 1)
            return true;
    }
    if (watched == tree_->viewport() || watched == address_->lineEdit()) {
        switch (event->type()) {
        case QEvent::DragEnter:
            dragEnterEvent(static_cast<QDragEnterEvent*>(event));
            return true;
        case QEvent::DragMove:
            dragMoveEvent(static_cast<QDragMoveEvent*>(event));
            return true;
        case QEvent::Drop:
            dropEvent(static_cast<QDropEvent*>(event));
            return true;
        default:
            break;
        }
    }
    if ((watched == address_ || watched == address_->lineEdit()) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            OnOk();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ScanTab::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Relayout();
}

void ScanTab::Relayout()
{
    const QRect client = rect().adjusted(2, 2, -2, -2);
    const int L = client.left();
    const int T = client.top();
    const int R = client.right();
    const int B = client.bottom();
    const int W = R - L;
    const int A = bars_.areaHeight() + kActivityLines * kLineHeight;
    for (QPushButton* button : { scan_, download_, cancel_ })
        button->hide();
    urlGroup_->setGeometry(L, T + 1, W, kUrlGroupHeight);
    address_->setGeometry(L + 4, T + 17, W - 8, address_->sizeHint().height());
    const int Y = B - A - 35;
    tree_->setGeometry(L, T + 47, W, std::max(Y - (T + 47), 0));
    modeGroup_->setGeometry(L, Y + 2, W, kModeGroupHeight);
    const int half = (W - 16) / 2;
    directories_->setGeometry(L + 4, Y + 14, W - half - 8, 19);
    pages_->setGeometry(R - half, Y + 14, half, 19);
    activityGroup_->setGeometry(L, Y + 37, W, A);
    const int y = bars_.place(L + 4, Y + 53, W - 8);
    activity_->setGeometry(L + 4, y, W - 8, kLineHeight);
    failure_->setGeometry(L + 4, y + kLineHeight, W - 8, kLineHeight);
}

} // namespace quarn
